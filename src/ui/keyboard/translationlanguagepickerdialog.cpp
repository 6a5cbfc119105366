#include "ui/keyboard/translationlanguagepickerdialog.h"

#include "core/l10n.h"
#include "ui/keyboard/keyboardcontrolslogic.h"
#include "ui/keyboard/pickerrow.h"
#include "ui/keyboard/pickersupport.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/taborder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tavren {

using ui::localized;

TranslationLanguagePickerDialog::TranslationLanguagePickerDialog(ShortcutAction current,
                                                                 QWidget* parent)
    : QDialog(parent), m_current(std::move(current)) {
    setObjectName(QStringLiteral("translationLanguagePickerDialog"));
    QVBoxLayout* column = pickersupport::setUpDialog(this, "globe", "translationPicker.title",
                                                     "translationPicker.subtitle");

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("languageSearch"));
    m_search->setFixedHeight(KitFont::pixels(32));
    m_search->setFont(SettingsKit::font(13, QFont::Medium));
    m_search->setClearButtonEnabled(true);
    m_search->setPlaceholderText(localized("translationPicker.searchPlaceholder"));
    m_search->setAccessibleName(m_search->placeholderText());
    column->addWidget(m_search);

    QWidget* surface = pickersupport::listSurface(360, this);
    auto* surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new QStackedWidget(surface);
    m_rowsContent = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rowsContent);
    m_rowsLayout->setContentsMargins(6, 6, 6, 6);
    m_rowsLayout->setSpacing(0);
    m_list->addWidget(pickersupport::rowsScrollArea(m_rowsContent, m_list));
    m_empty = new QWidget(m_list);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto* glass = new SymbolView("magnifyingglass", 22, m_empty);
    glass->setTint(SymbolView::Tint::secondary);
    empty->addWidget(glass, 0, Qt::AlignHCenter);
    auto* noResults = SettingsKit::plainLabel(13, QFont::DemiBold, m_empty);
    noResults->setObjectName(QStringLiteral("noResults"));
    noResults->setText(localized("translationPicker.noResults"));
    noResults->setForegroundRole(QPalette::PlaceholderText);
    empty->addWidget(noResults, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    m_list->addWidget(m_empty);
    surfaceLayout->addWidget(m_list);
    column->addWidget(surface);

    pickersupport::addFooter(column, m_count, m_cancel, this);
    connect(m_search, &QLineEdit::textChanged, this,
            &TranslationLanguagePickerDialog::showLanguages);
    showLanguages();
}

bool TranslationLanguagePickerDialog::showsEmptyState() const {
    return m_list->currentWidget() == m_empty;
}

QString TranslationLanguagePickerDialog::countText() const {
    return m_count->text();
}

void TranslationLanguagePickerDialog::showLanguages() {
    const std::string locale = localeIdentifier(L10n::language());
    m_visible = visibleTranslationLanguages(m_search->text().toStdString(), locale);

    // Rebuilt on every edit: a few hundred light widgets, and no stale row can stay behind.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    const TranslationLanguage* selected = m_current.targetLanguage();
    for (std::size_t i = 0; i < m_visible.size(); ++i) {
        const TranslationLanguage& language = m_visible[i];
        const QString name = QString::fromStdString(language.localizedName(locale));
        const QString english = QString::fromStdString(language.localizedName("en"));
        auto* row = new PickerRow("character.bubble", 46, m_rowsContent);
        row->setObjectName(QString::fromStdString(language.code()));
        row->setTexts(
            name, showsEnglishName(name.toStdString(), english.toStdString()) ? english : QString(),
            QString::fromStdString(language.code()));
        row->setSelected(selected && selected->code() == language.code());
        connect(row, &QAbstractButton::clicked, this, [this, language] {
            emit chosen(ShortcutAction::translate(language));
            accept();
        });
        m_rowsLayout->addWidget(row);
        m_rows.push_back(row);
        if (i + 1 < m_visible.size())
            m_rowsLayout->addWidget(new InsetDivider(m_rowsContent, 43));
    }
    m_rowsLayout->addStretch(1);
    m_list->setCurrentIndex(m_visible.empty() ? 1 : 0);
    m_count->setText(
        pickersupport::countText("translationPicker.languageCount", int(m_visible.size())));
    // The new rows joined the end of the Tab chain, after Cancel: Tab reads search, list, Cancel.
    ui::chainTabOrder(m_search, {m_list, m_cancel});
}

} // namespace tavren
