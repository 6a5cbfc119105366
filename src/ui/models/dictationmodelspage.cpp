#include "ui/models/dictationmodelspage.h"

#include "app/models/modellibrary.h"
#include "app/settings/settingsmodel.h"
#include "core/l10n.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/kitpalette.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/paddedpushbutton.h"
#include "ui/kit/popupappearance.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"
#include "ui/kit/symbolicons.h"
#include "ui/models/selectablewrappedtext.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren {

using ui::localized;

namespace {

QColor readyGreen() {
    return KitPalette::forAppearance(false).done;
}

QColor warningOrange() {
    return KitPalette::forAppearance(false).caution;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette colors = widget->palette();
    colors.setColor(QPalette::WindowText, color);
    widget->setPalette(colors);
}

QPushButton* smallButton(const char* objectName, QWidget* parent) {
    auto* button = new PaddedPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFont(SettingsKit::font(12, QFont::Medium));
    button->setAutoDefault(false);
    return button;
}

// A warning dialog, modal to the application but not blocking the caller: the answer arrives
// when it is closed, and a page gone by then takes no answer.
void askWithDialog(const ModelDeleteConfirmation& question,
                   std::function<void(ModelDeleteAnswer)> answer, QWidget* parent) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, QString::fromStdString(question.title),
                        QString::fromStdString(question.title), QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("deleteModelDialog"));
    ui::followOwnerAppearance(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(question.message));
    QPushButton* confirm = box->addButton(QString::fromStdString(question.confirmButton),
                                          QMessageBox::DestructiveRole);
    confirm->setAccessibleName(confirm->text());
    QPushButton* cancel =
        box->addButton(QString::fromStdString(question.cancelButton), QMessageBox::RejectRole);
    cancel->setAccessibleName(cancel->text());
    box->setDefaultButton(confirm);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box, [box, confirm, cancel, answer] {
        const QAbstractButton* clicked = box->clickedButton();
        answer(clicked == confirm  ? ModelDeleteAnswer::confirmed
               : clicked == cancel ? ModelDeleteAnswer::cancelled
                                   : ModelDeleteAnswer::dismissed);
    });
    box->show();
}

} // namespace

// --- DictationModelIcon -----------------------------------------------------------------------

DictationModelIcon::DictationModelIcon(DictationModelKind kind, QWidget* parent)
    : QWidget(parent), m_kind(kind) {
    setFixedSize(34, 34);
}

void DictationModelIcon::setKind(DictationModelKind kind) {
    if (m_kind == kind)
        return;
    m_kind = kind;
    update();
}

void DictationModelIcon::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void DictationModelIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const QColor accent = SurfaceStyle::accent(colors);
    const QColor background = colors.color(QPalette::Window);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter.fillPath(tile, m_selected ? accent : background);
    if (!m_selected) {
        QColor stroke = SettingsKit::secondary(colors);
        stroke.setAlphaF(0.18);
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(tile);
    }
    const qreal ratio = devicePixelRatioF();
    const QPixmap symbol = SymbolIcons::tinted(dictationModelSymbol(m_kind), QSize(16, 16), ratio,
                                               m_selected ? background : accent);
    painter.drawPixmap(QPointF((width() - 16) / 2.0, (height() - 16) / 2.0), symbol);
}

// --- DictationModelRow ------------------------------------------------------------------------

DictationModelRow::DictationModelRow(DictationModelKind kind, bool showDivider, QWidget* parent)
    : QWidget(parent), m_kind(kind) {
    setObjectName(QStringLiteral("modelRow-%1")
                      .arg(QLatin1String(rawValue(kind).data(), qsizetype(rawValue(kind).size()))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(SettingsKit::kRowInset, 11, SettingsKit::kRowInset, 11);
    row->setSpacing(13);
    m_icon = new DictationModelIcon(kind, line);
    row->addWidget(m_icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(7);
    m_title = SettingsKit::plainLabel(14, QFont::DemiBold, line);
    titleLine->addWidget(m_title);
    m_badge = SettingsKit::plainLabel(11, QFont::DemiBold, line);
    m_badge->setObjectName(QStringLiteral("currentBadge"));
    m_badge->setFixedHeight(KitFont::pixels(20));
    m_badge->setContentsMargins(7, 0, 7, 0);
    titleLine->addWidget(m_badge);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    m_subtitle = SettingsKit::plainLabel(12, QFont::Medium, line);
    m_subtitle->setWordWrap(true);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_subtitle);
    m_detail = SettingsKit::plainLabel(11, QFont::Medium, line);
    m_detail->setWordWrap(true);
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    row->addSpacing(18);

    // The trailing controls: one of three boxes shows.
    m_progressBox = new QWidget(line);
    {
        auto* box = new QVBoxLayout(m_progressBox);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
        m_progress = new QProgressBar(m_progressBox);
        m_progress->setRange(0, 1000);
        m_progress->setTextVisible(false);
        m_progress->setFixedSize(128, 8);
        box->addWidget(m_progress, 0, Qt::AlignRight);
        m_progressMessage = new TruncatingLabel(Qt::ElideRight, m_progressBox);
        m_progressMessage->setFont(SettingsKit::font(11, QFont::Medium));
        m_progressMessage->setForegroundRole(QPalette::PlaceholderText);
        m_progressMessage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_progressMessage->setMaximumWidth(320);
        box->addWidget(m_progressMessage, 0, Qt::AlignRight);
        m_cancel = smallButton("cancelButton", m_progressBox);
        box->addWidget(m_cancel, 0, Qt::AlignRight);
    }
    row->addWidget(m_progressBox);
    m_failureBox = new QWidget(line);
    {
        auto* box = new QVBoxLayout(m_failureBox);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(7);
        m_failureMessage = new TruncatingLabel(Qt::ElideRight, m_failureBox);
        m_failureMessage->setFont(SettingsKit::font(11, QFont::Medium));
        m_failureMessage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_failureMessage->setMaximumWidth(320);
        setTextColor(m_failureMessage, warningOrange());
        box->addWidget(m_failureMessage, 0, Qt::AlignRight);
        m_retry = smallButton("retryButton", m_failureBox);
        box->addWidget(m_retry, 0, Qt::AlignRight);
    }
    row->addWidget(m_failureBox);
    m_buttonBox = new QWidget(line);
    {
        auto* box = new QHBoxLayout(m_buttonBox);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);
        m_action = smallButton("actionButton", m_buttonBox);
        box->addWidget(m_action);
        m_delete = smallButton("deleteButton", m_buttonBox);
        setTextColor(m_delete, SettingsKit::destructiveRed());
        QPalette colors = m_delete->palette();
        colors.setColor(QPalette::ButtonText, SettingsKit::destructiveRed());
        m_delete->setPalette(colors);
        box->addWidget(m_delete);
    }
    row->addWidget(m_buttonBox);
    column->addWidget(line);
    // Where the model goes by hand, under the texts, while the shipped model is not usable.
    m_manualBox = new QWidget(this);
    m_manualBox->setObjectName(QStringLiteral("manualInstall"));
    {
        auto* box = new QHBoxLayout(m_manualBox);
        box->setContentsMargins(SettingsKit::kRowInset + 47, 0, SettingsKit::kRowInset, 12);
        box->setSpacing(12);
        m_manualText = new SelectableWrappedText(m_manualBox);
        m_manualText->setObjectName(QStringLiteral("manualInstallText"));
        m_manualText->setFont(SettingsKit::font(11, QFont::Medium));
        box->addWidget(m_manualText, 1);
        m_openFolder = smallButton("openFolderButton", m_manualBox);
        box->addWidget(m_openFolder, 0, Qt::AlignTop);
    }
    column->addWidget(m_manualBox);
    if (showDivider)
        column->addWidget(new InsetDivider(this, 61));

    connect(m_retry, &QPushButton::clicked, this, [this] { emit downloadRequested(m_kind); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { emit cancelRequested(m_kind); });
    connect(m_openFolder, &QPushButton::clicked, this,
            [this] { emit openFolderRequested(m_kind); });
    connect(m_delete, &QPushButton::clicked, this, [this] { emit deleteRequested(m_kind); });
    connect(m_action, &QPushButton::clicked, this, [this] {
        using Action = DictationModelRowControls::Action;
        if (m_controls.action == Action::use)
            emit useRequested(m_kind);
        else if (m_controls.action == Action::download)
            emit downloadRequested(m_kind);
    });
    setState(false, {});
    retranslate();
}

void DictationModelRow::setState(bool isSelected, const DictationModelRowControls& controls,
                                 ModelFileCondition condition, bool inDataFolder) {
    using Layout = DictationModelRowControls::Layout;
    m_selected = isSelected;
    m_condition = condition;
    m_inDataFolder = inDataFolder;
    m_controls = controls;
    m_icon->setSelected(isSelected);
    m_badge->setVisible(isSelected);
    m_progressBox->setVisible(controls.layout == Layout::progress);
    m_failureBox->setVisible(controls.layout == Layout::failure);
    m_buttonBox->setVisible(controls.layout == Layout::buttons);
    m_progress->setValue(static_cast<int>(controls.progress * 1000));
    // One line each: as wide as the message needs up to the column's limit, the rest elided
    // with the whole message as the tooltip (and the description of the bar or Retry).
    const QString message = QString::fromStdString(controls.message);
    for (TruncatingLabel* label : {m_progressMessage, m_failureMessage}) {
        label->setText(message);
        label->setToolTip(message);
        label->setMinimumWidth(std::min(label->fontMetrics().horizontalAdvance(message) + 2, 320));
    }
    m_delete->setVisible(controls.showsDelete);
    m_cancel->setVisible(controls.showsCancel);
    m_manualBox->setVisible(!controls.manualInstallFile.empty());
    m_action->setEnabled(controls.action != DictationModelRowControls::Action::usingNow);
    updateTexts();
}

QString DictationModelRow::messageText() const {
    using Layout = DictationModelRowControls::Layout;
    if (m_controls.layout == Layout::progress)
        return m_progressMessage->text();
    if (m_controls.layout == Layout::failure)
        return m_failureMessage->text();
    return {};
}

void DictationModelRow::retranslate() {
    m_title->setText(localized(dictationModelKey(m_kind, "title")));
    m_badge->setText(localized("modelStatus.current"));
    m_retry->setText(localized("button.retry"));
    m_cancel->setText(localized("button.cancel"));
    m_delete->setText(localized("button.delete"));
    m_openFolder->setText(localized("dictationModels.openFolder"));
    updateTexts();
}

void DictationModelRow::updateTexts() {
    using Action = DictationModelRowControls::Action;
    const QString model = m_title->text();
    m_subtitle->setText(localized(dictationModelSubtitleKey(m_kind, m_condition, m_inDataFolder)));
    m_detail->setText(localized(dictationModelDetailKey(m_kind, m_condition, m_inDataFolder)));
    // The path wraps within the row however deep the data folder.
    const QString manualText = QString::fromStdString(L10n::formattedString(
        l10nKey("dictationModels.manualInstall"), {m_controls.manualInstallFile}));
    m_manualText->setShownText(manualText);
    m_manualText->setAccessibleName(manualText);
    m_openFolder->setAccessibleDescription(manualText);
    switch (m_controls.action) {
    case Action::use:
        m_action->setText(localized("button.use"));
        break;
    case Action::download:
        m_action->setText(localized("button.download"));
        break;
    case Action::usingNow:
    case Action::none:
        m_action->setText(localized("button.using"));
        break;
    }
    // Several rows carry the same button titles: the accessible names say which model.
    for (QPushButton* button : {m_action, m_retry, m_delete, m_cancel, m_openFolder})
        button->setAccessibleName(button->text() + QStringLiteral(" – ") + model);
    m_progress->setAccessibleName(model);
    m_progress->setAccessibleDescription(m_progressMessage->text());
    m_retry->setAccessibleDescription(m_failureMessage->text());
    const QColor accent = SurfaceStyle::accent(palette());
    QColor fill = accent;
    fill.setAlphaF(0.12);
    m_badge->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; }")
            .arg(accent.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
}

// --- DictationModelsPage ----------------------------------------------------------------------

DictationModelsPage::DictationModelsPage(ModelLibrary& models, SettingsModel& settings,
                                         DictationModelsPageEnvironment environment,
                                         QWidget* parent)
    : QWidget(parent), m_models(models), m_settings(settings),
      m_environment(std::move(environment)) {
    setObjectName(QStringLiteral("dictationModels"));
    build();
    connect(&m_models, &ModelLibrary::dictationModelDownloadStatesChanged, this,
            &DictationModelsPage::render);
    connect(&m_models, &ModelLibrary::installedModelsChanged, this, &DictationModelsPage::render);
    connect(&m_settings, &SettingsModel::settingsChanged, this, &DictationModelsPage::render);
    connect(&m_settings, &SettingsModel::localizationRevisionChanged, this,
            &DictationModelsPage::retranslate);
    retranslate();
}

DictationModelsPage::~DictationModelsPage() {
    if (m_watching)
        m_models.stopWatchingModelFiles();
}

void DictationModelsPage::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new SettingsScrollView(this);
    outer->addWidget(m_scroll);
    m_header = new PageHeader(m_scroll->content());
    m_scroll->addContent(m_header);
    QVBoxLayout* column = m_scroll->contentLayout();
    column->insertSpacing(column->count() - 1, 18 - SettingsKit::kPageSpacing);

    auto* card = new SurfacePanel(AppSurfaceProminence::accent, 13, m_scroll->content());
    card->setObjectName(QStringLiteral("currentModelCard"));
    {
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(12);
        m_currentIcon = new DictationModelIcon(shippedSpeechModel().id, card);
        m_currentIcon->setSelected(true);
        row->addWidget(m_currentIcon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        m_currentCaption = SettingsKit::plainLabel(12, QFont::DemiBold, card);
        m_currentCaption->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(m_currentCaption);
        m_currentTitle = SettingsKit::plainLabel(17, QFont::Bold, card);
        m_currentTitle->setObjectName(QStringLiteral("currentModelTitle"));
        texts->addWidget(m_currentTitle);
        m_currentSubtitle = SettingsKit::plainLabel(13, QFont::Medium, card);
        m_currentSubtitle->setWordWrap(true);
        m_currentSubtitle->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(m_currentSubtitle);
        row->addLayout(texts, 1);
        m_currentStatusSymbol = new SymbolView("checkmark.circle.fill", 12, card);
        row->addWidget(m_currentStatusSymbol);
        m_currentStatusText = SettingsKit::plainLabel(12, QFont::DemiBold, card);
        m_currentStatusText->setObjectName(QStringLiteral("currentModelStatus"));
        row->addWidget(m_currentStatusText);
    }
    m_scroll->addContent(card);

    m_available = new SettingsSectionBlock(18, m_scroll->content());
    const auto catalog = speechModels();
    for (const SpeechModelRow& model : catalog) {
        const DictationModelKind kind = model.id;
        const bool last = &model == &catalog.back();
        auto* row = new DictationModelRow(kind, !last, m_available);
        m_available->addRow(row);
        m_rows[kind] = row;
        connect(row, &DictationModelRow::useRequested, this,
                [this](DictationModelKind k) { m_models.useDictationModel(k); });
        connect(row, &DictationModelRow::downloadRequested, this,
                [this](DictationModelKind k) { m_models.downloadDictationModel(k); });
        connect(row, &DictationModelRow::cancelRequested, this,
                [this](DictationModelKind k) { m_models.cancelDictationModelDownload(k); });
        connect(row, &DictationModelRow::deleteRequested, this,
                &DictationModelsPage::requestDeletion);
        connect(row, &DictationModelRow::openFolderRequested, this,
                [this](DictationModelKind k) { m_models.openModelFolder(k); });
    }
    m_scroll->addContent(m_available);
}

DictationModelRow* DictationModelsPage::row(DictationModelKind kind) const {
    const auto it = m_rows.find(kind);
    return it == m_rows.end() ? nullptr : it->second;
}

void DictationModelsPage::render() {
    const DictationModelKind selected = m_settings.settings().dictationModel;
    std::map<DictationModelKind, ModelFileCondition> conditions;
    for (const SpeechModelRow& model : speechModels())
        conditions[model.id] = m_models.dictationModelCondition(model.id);
    // The current-model card.
    m_currentIcon->setKind(selected);
    m_currentTitle->setText(localized(dictationModelKey(selected, "title")));
    m_currentSubtitle->setText(localized(dictationModelSubtitleKey(
        selected, conditions.at(selected), m_models.isDictationModelInDataFolder(selected))));
    const CurrentModelStatus status = currentModelStatus(conditions.at(selected));
    m_currentStatusSymbol->setSymbol(status.symbol);
    const QColor tint = status.isReady ? readyGreen() : warningOrange();
    m_currentStatusSymbol->setTint(SymbolView::Tint::fixed, tint);
    m_currentStatusText->setText(localized(status.textKey));
    setTextColor(m_currentStatusText, tint);

    const auto& states = m_models.dictationModelDownloadStates();
    for (auto& [kind, row] : m_rows) {
        const auto state = states.find(kind);
        const ModelFileCondition condition = conditions.at(kind);
        row->setState(kind == selected,
                      dictationModelRowControls(
                          kind, condition, kind == selected,
                          state == states.end() ? DictationModelDownloadState{} : state->second,
                          m_models.hasDeletableFiles(kind),
                          ModelLibrary::manualModelFile(kind).string()),
                      condition, m_models.isDictationModelInDataFolder(kind));
    }
}

void DictationModelsPage::retranslate() {
    m_header->setTexts(localized("dictationModels.title"), localized("dictationModels.subtitle"));
    m_currentCaption->setText(localized("dictationModels.currentModel"));
    m_available->setTitle(localized("dictationModels.availableModels"));
    for (auto& [kind, row] : m_rows)
        row->retranslate();
    render();
}

void DictationModelsPage::requestDeletion(DictationModelKind kind) {
    const QPointer<DictationModelsPage> self(this);
    const auto ask = [self](const ModelDeleteConfirmation& question,
                            std::function<void(ModelDeleteAnswer)> answer) {
        DictationModelsPage* const page = self.data();
        if (!page)
            return; // the page went away: nothing is deleted
        if (page->m_environment.askDeletion)
            page->m_environment.askDeletion(question, std::move(answer));
        else
            askWithDialog(question, std::move(answer), page->window());
    };
    confirmModelDeletion(kind, ask, [self](DictationModelKind k) {
        DictationModelsPage* const page = self.data();
        if (!page)
            return;
        page->m_models.deleteDictationModel(k);
        page->render(); // the folders are gone: no download state may have changed
    });
}

void DictationModelsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A model put in place by hand while the page shows turns its row at once.
    if (!m_watching) {
        m_watching = true;
        m_models.startWatchingModelFiles();
    }
    m_models.refreshDictationModels();
    for (const SpeechModelRow& model : speechModels()) {
        if (model.isDownloadable())
            m_models.resumeDictationModelDownloadIfNeeded(model.id);
    }
    render();
}

void DictationModelsPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_watching) {
        m_watching = false;
        m_models.stopWatchingModelFiles();
    }
}

// Where the folder cannot be watched (a file system without change notices), coming back to
// the window looks again.
void DictationModelsPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible() && isActiveWindow()) {
        m_models.refreshDictationModels();
        render();
    }
}

} // namespace tavren
