#include "ui/keyboard/stylepickerdialog.h"

#include "core/l10n.h"
#include "ui/keyboard/keyboardcontrolslogic.h"
#include "ui/keyboard/pickerrow.h"
#include "ui/keyboard/pickersupport.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/settingskit.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavren {

using ui::localized;

StylePickerDialog::StylePickerDialog(ShortcutAction current, QWidget* parent)
    : QDialog(parent), m_current(std::move(current)) {
    setObjectName(QStringLiteral("stylePickerDialog"));
    QVBoxLayout* column =
        pickersupport::setUpDialog(this, "paintbrush", "stylePicker.title", "stylePicker.subtitle");

    QWidget* surface = pickersupport::listSurface(440, this);
    auto* surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(0);
    const std::optional<TextStyle> selected = m_current.textStyle();
    for (const StylePickerSection& section : stylePickerSections()) {
        auto* header = SettingsKit::plainLabel(11, QFont::Bold, content);
        header->setText(localized(section.titleKey).toUpper());
        header->setForegroundRole(QPalette::PlaceholderText);
        header->setContentsMargins(10, 8, 10, 4);
        rows->addWidget(header);
        for (std::size_t i = 0; i < section.styles.size(); ++i) {
            const TextStyle style = section.styles[i];
            auto* row = new PickerRow(symbolName(style), 50, content);
            row->setObjectName(
                QString::fromLatin1(rawValue(style).data(), qsizetype(rawValue(style).size())));
            row->setTexts(QString::fromStdString(title(style)),
                          QString::fromStdString(subtitle(style)), {});
            row->setSelected(selected == style);
            connect(row, &QAbstractButton::clicked, this, [this, style] {
                emit chosen(ShortcutAction::style(style));
                accept();
            });
            rows->addWidget(row);
            m_rows.push_back(row);
            if (i + 1 < section.styles.size())
                rows->addWidget(new InsetDivider(content, 43));
        }
    }
    rows->addStretch(1);
    surfaceLayout->addWidget(pickersupport::rowsScrollArea(content, surface));
    column->addWidget(surface);

    pickersupport::addFooter(column, m_count, m_cancel, this);
    m_count->setText(countText());
}

QString StylePickerDialog::countText() const {
    return pickersupport::countText("stylePicker.styleCount", int(m_rows.size()));
}

} // namespace tavren
