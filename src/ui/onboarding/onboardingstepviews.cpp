#include "ui/onboarding/onboardingstepviews.h"

#include "app/models/modellibrary.h"
#include "app/permissions/permissionhelp.h"
#include "core/l10n.h"
#include "core/settingsenums.h"
#include "ui/keyboard/shortcutconfigurationrow.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/placeholdertexteditor.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"
#include "ui/kit/symbolicons.h"
#include "ui/kit/taborder.h"
#include "ui/onboarding/onboardingwidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren {

using ui::localized;

namespace {

constexpr int kTryRowHeight = 42;

QLabel* centredText(int pixelSize, QFont::Weight weight, bool secondary, QWidget* parent) {
    auto* label = SettingsKit::plainLabel(pixelSize, weight, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette colors = widget->palette();
    colors.setColor(QPalette::WindowText, color);
    widget->setPalette(colors);
}

QProgressBar* progressBar(int width, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedSize(width, 6);
    return bar;
}

// Title and subtitle under the hero icon, shared by every step.
void addHeading(QVBoxLayout* column, QLabel* title, QLabel* subtitle) {
    auto* block = new QVBoxLayout();
    block->setSpacing(10);
    block->addWidget(title);
    block->addWidget(subtitle);
    column->addLayout(block);
}

} // namespace

// --- Permission step ----------------------------------------------------------------------------

OnboardingPermissionStepView::OnboardingPermissionStepView(PermissionKind kind, QWidget* parent)
    : QWidget(parent), m_kind(kind) {
    setObjectName(QStringLiteral("onboardingPermissionStep"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    m_hero = new OnboardingHeroIcon("mic.fill", 58, 24, 16, this);
    column->addWidget(m_hero, 0, Qt::AlignHCenter);
    m_title = centredText(30, QFont::Bold, false, this);
    m_title->setObjectName(QStringLiteral("onboardingStepTitle"));
    m_subtitle = centredText(15, QFont::Medium, true, this);
    addHeading(column, m_title, m_subtitle);

    m_allowed = new OnboardingPill("checkmark.circle.fill", 15, QFont::Bold, 42, 15, 14, this);
    m_allowed->setObjectName(QStringLiteral("onboardingAllowedPill"));
    column->addWidget(m_allowed, 0, Qt::AlignHCenter);

    auto* actions = new QVBoxLayout();
    actions->setSpacing(18);
    m_instructions = new OnboardingInstructionCard(this);
    actions->addWidget(m_instructions);
    m_permission = onboardingButton(true, true, this);
    m_permission->setObjectName(QStringLiteral("onboardingPermissionButton"));
    actions->addWidget(m_permission, 0, Qt::AlignHCenter);
    m_restart = onboardingButton(false, true, this);
    m_restart->setObjectName(QStringLiteral("onboardingRestartButton"));
    actions->addWidget(m_restart, 0, Qt::AlignHCenter);
    m_status = centredText(12, QFont::Medium, true, this);
    m_status->setObjectName(QStringLiteral("onboardingPermissionStatus"));
    actions->addWidget(m_status);

    m_help = new OnboardingCard(14, this);
    m_help->setObjectName(QStringLiteral("onboardingDesktopHelp"));
    m_help->setProminence(static_cast<int>(AppSurfaceProminence::strong));
    auto* helpColumn = new QVBoxLayout(m_help);
    helpColumn->setContentsMargins(18, 16, 18, 16);
    helpColumn->setSpacing(6);
    actions->addWidget(m_help);
    column->addLayout(actions);

    connect(m_permission, &QPushButton::clicked, this,
            &OnboardingPermissionStepView::permissionPressed);
    connect(m_restart, &QPushButton::clicked, this, &OnboardingPermissionStepView::restartPressed);
}

void OnboardingPermissionStepView::show(const OnboardingPermissionPage& page) {
    m_hero->setSymbol(page.symbol);
    m_title->setText(localized(page.titleKey));
    m_subtitle->setText(localized(page.subtitleKey));
    m_allowed->setText(localized(page.enabledTitleKey).toHtmlEscaped());
    m_allowed->setTint(OnboardingColors::green(palette()), 0.12);
    m_allowed->setVisible(page.isAllowed);

    std::vector<QString> lines;
    for (const auto& key : page.instructionKeys)
        lines.push_back(localized(key));
    m_instructions->setInstructions(lines);
    m_instructions->setVisible(!page.isAllowed && !lines.empty());

    m_permission->setVisible(page.buttonTitleKey.has_value());
    if (page.buttonTitleKey) {
        m_permission->setText(localized(*page.buttonTitleKey));
        m_permission->setAccessibleName(m_permission->text());
        setButtonSymbol(m_permission, page.symbol, Qt::white);
    }
    m_restart->setVisible(page.showsRestartButton);
    m_restart->setText(localized("button.restartTavren"));
    m_restart->setAccessibleName(m_restart->text());
    setButtonSymbol(m_restart, "arrow.clockwise", SettingsKit::primary(palette()));
    m_status->setVisible(page.statusLine.has_value());
    if (page.statusLine)
        m_status->setText(QString::fromStdString(title(*page.statusLine)));

    m_help->setVisible(page.showsDesktopHelp);
    if (!page.showsDesktopHelp)
        return;
    const PermissionHelp help = PermissionHelp::forKind(m_kind);
    const QString key = QString::fromStdString(help.title + "\n" + help.body);
    if (key == m_helpShown)
        return;
    // Labels made with their text wrap to the card's width; a wrapped label whose text changes
    // later keeps the height of its first layout.
    m_helpShown = key;
    QLayout* column = m_help->layout();
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto* title = SettingsKit::plainLabel(14, QFont::Bold, m_help);
    title->setText(QString::fromStdString(help.title));
    column->addWidget(title);
    auto* body = SettingsKit::plainLabel(13, QFont::Medium, m_help);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setText(QString::fromStdString(help.body));
    column->addWidget(body);
    m_help->setAccessibleName(title->text());
    m_help->setAccessibleDescription(body->text());
}

// --- Model step ---------------------------------------------------------------------------------

OnboardingModelStepView::OnboardingModelStepView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("onboardingModelStep"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addWidget(new OnboardingHeroIcon("cpu", 58, 24, 16, this), 0, Qt::AlignHCenter);
    auto* title = centredText(30, QFont::Bold, false, this);
    title->setObjectName(QStringLiteral("onboardingStepTitle"));
    title->setText(localized("onboarding.model.title"));
    auto* subtitle = centredText(15, QFont::Medium, true, this);
    subtitle->setText(localized("onboarding.model.subtitle"));
    addHeading(column, title, subtitle);

    auto* card = new OnboardingCard(14, this);
    card->setObjectName(QStringLiteral("onboardingModelCard"));
    card->setProminence(static_cast<int>(AppSurfaceProminence::strong));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 16, 16, 16);
    cardColumn->setSpacing(14);
    auto* row = new QHBoxLayout();
    row->setSpacing(13);
    auto* tile = new OnboardingHeroIcon("waveform.and.mic", 36, 20, 9, card);
    row->addWidget(tile);
    auto* names = new QVBoxLayout();
    names->setSpacing(3);
    auto* name = SettingsKit::plainLabel(15, QFont::Bold, card);
    name->setText(localized(speechModelTextKey(offeredSpeechModel().id, "title")));
    names->addWidget(name);
    auto* detail = SettingsKit::plainLabel(12, QFont::Medium, card);
    detail->setForegroundRole(QPalette::PlaceholderText);
    detail->setText(localized(speechModelTextKey(offeredSpeechModel().id, "subtitle")));
    names->addWidget(detail);
    row->addLayout(names);
    row->addStretch(1);

    m_ready = new QWidget(card);
    m_ready->setObjectName(QStringLiteral("onboardingModelReady"));
    auto* readyRow = new QHBoxLayout(m_ready);
    readyRow->setContentsMargins(0, 0, 0, 0);
    auto* readyPill =
        new OnboardingPill("checkmark.circle.fill", 12, QFont::DemiBold, 24, 0, 0, m_ready);
    readyPill->setText(localized("modelStatus.ready").toHtmlEscaped());
    readyPill->setTint(OnboardingColors::green(palette()), 0);
    readyRow->addWidget(readyPill);
    m_ready->setAccessibleName(localized("modelStatus.ready"));
    row->addWidget(m_ready);

    m_progress = new QWidget(card);
    m_progress->setObjectName(QStringLiteral("onboardingModelProgress"));
    auto* progressColumn = new QVBoxLayout(m_progress);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(6);
    m_bar = progressBar(136, m_progress);
    m_bar->setAccessibleName(localized("onboarding.model.title"));
    progressColumn->addWidget(m_bar, 0, Qt::AlignRight);
    m_progressText = new TruncatingLabel(Qt::ElideRight, m_progress);
    m_progressText->setFont(SettingsKit::font(11, QFont::Medium));
    m_progressText->setForegroundRole(QPalette::PlaceholderText);
    m_progressText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_progressText->setMaximumWidth(220);
    progressColumn->addWidget(m_progressText, 0, Qt::AlignRight);
    m_cancel = onboardingButton(false, false, m_progress);
    m_cancel->setObjectName(QStringLiteral("onboardingModelCancel"));
    m_cancel->setText(localized("button.cancel"));
    m_cancel->setAccessibleName(m_cancel->text());
    progressColumn->addWidget(m_cancel, 0, Qt::AlignRight);
    row->addWidget(m_progress);

    m_failed = new QWidget(card);
    m_failed->setObjectName(QStringLiteral("onboardingModelFailed"));
    auto* failedColumn = new QVBoxLayout(m_failed);
    failedColumn->setContentsMargins(0, 0, 0, 0);
    failedColumn->setSpacing(7);
    m_failure = new TruncatingLabel(Qt::ElideRight, m_failed);
    m_failure->setFont(SettingsKit::font(11, QFont::Medium));
    m_failure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_failure->setMaximumWidth(260);
    setTextColor(m_failure, OnboardingColors::orange(palette()));
    failedColumn->addWidget(m_failure, 0, Qt::AlignRight);
    m_retry = onboardingButton(false, false, m_failed);
    m_retry->setObjectName(QStringLiteral("onboardingModelRetry"));
    m_retry->setText(localized("button.retry"));
    m_retry->setAccessibleName(m_retry->text());
    failedColumn->addWidget(m_retry, 0, Qt::AlignRight);
    row->addWidget(m_failed);
    m_download = onboardingButton(false, false, card);
    m_download->setObjectName(QStringLiteral("onboardingModelDownload"));
    m_download->setText(localized("onboarding.model.startDownload"));
    m_download->setAccessibleName(m_download->text());
    row->addWidget(m_download);
    cardColumn->addLayout(row);

    m_note = SettingsKit::plainLabel(12, QFont::Medium, card);
    m_note->setObjectName(QStringLiteral("onboardingModelNote"));
    m_note->setForegroundRole(QPalette::PlaceholderText);
    m_note->setWordWrap(true);
    cardColumn->addWidget(m_note);
    column->addWidget(card);

    connect(m_retry, &QPushButton::clicked, this, &OnboardingModelStepView::retryPressed);
    connect(m_download, &QPushButton::clicked, this, &OnboardingModelStepView::retryPressed);
    connect(m_cancel, &QPushButton::clicked, this, &OnboardingModelStepView::cancelPressed);
}

void OnboardingModelStepView::show(const OnboardingModelRow& row, std::string_view noteKey) {
    using Kind = OnboardingModelRow::Kind;
    m_note->setText(localized(noteKey));
    m_ready->setVisible(row.kind == Kind::ready);
    m_progress->setVisible(row.kind == Kind::downloading || row.kind == Kind::preparing);
    m_cancel->setVisible(row.kind == Kind::downloading);
    m_failed->setVisible(row.kind == Kind::failed);
    m_download->setVisible(row.kind == Kind::stopped);
    const QString text = row.kind == Kind::preparing ? localized("download.preparing")
                                                     : QString::fromStdString(row.message);
    m_bar->setValue(static_cast<int>(std::clamp(row.progress, 0.0, 1.0) * 1000));
    m_progressText->setText(text);
    m_bar->setAccessibleDescription(text);
    m_failure->setText(QString::fromStdString(row.message));
    m_failed->setAccessibleDescription(m_failure->text());
}

// --- Banner -------------------------------------------------------------------------------------

OnboardingModelBanner::OnboardingModelBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("onboardingModelBanner"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new OnboardingCard(12, this);
    card->setProminence(static_cast<int>(AppSurfaceProminence::strong));
    outer->addWidget(card);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(11);
    m_icon = new OnboardingHeroIcon("waveform", 28, 15, 8, card);
    row->addWidget(m_icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    m_title = SettingsKit::plainLabel(12, QFont::Bold, card);
    m_title->setObjectName(QStringLiteral("onboardingBannerTitle"));
    texts->addWidget(m_title);
    m_message = SettingsKit::plainLabel(11, QFont::Medium, card);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_message->setWordWrap(true);
    // At most two lines: a long failure is cut rather than pushing the page down.
    m_message->setMaximumHeight(2 * QFontMetrics(m_message->font()).lineSpacing());
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texts->addWidget(m_message);
    row->addLayout(texts, 1);

    auto* trailing = new QWidget(card);
    trailing->setFixedWidth(190);
    auto* trailingColumn = new QVBoxLayout(trailing);
    trailingColumn->setContentsMargins(0, 0, 0, 0);
    m_button = onboardingButton(false, false, trailing);
    m_button->setObjectName(QStringLiteral("onboardingBannerButton"));
    trailingColumn->addWidget(m_button, 0, Qt::AlignRight);
    m_progress = new QWidget(trailing);
    auto* progressColumn = new QVBoxLayout(m_progress);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(6);
    m_progressText = new TruncatingLabel(Qt::ElideRight, m_progress);
    m_progressText->setFont(SettingsKit::font(10, QFont::DemiBold));
    m_progressText->setForegroundRole(QPalette::PlaceholderText);
    m_progressText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progressColumn->addWidget(m_progressText);
    m_bar = progressBar(168, m_progress);
    progressColumn->addWidget(m_bar, 0, Qt::AlignRight);
    trailingColumn->addWidget(m_progress);
    m_current = new OnboardingPill({}, 11, QFont::DemiBold, 24, 9, 12, trailing);
    m_current->setObjectName(QStringLiteral("onboardingBannerCurrent"));
    trailingColumn->addWidget(m_current, 0, Qt::AlignRight);
    row->addWidget(trailing);

    connect(m_button, &QPushButton::clicked, this, &OnboardingModelBanner::downloadPressed);
}

void OnboardingModelBanner::show(const OnboardingBanner& banner) {
    const QColor tint = OnboardingColors::tint(banner.tint, palette());
    m_icon->setSymbol(banner.symbol);
    m_icon->setTint(tint);
    m_title->setText(localized(banner.titleKey));
    QString message = localized(banner.messageKey);
    if (banner.status == OnboardingBannerStatus::failed)
        message = QString::fromStdString(
            L10n::formattedString(banner.messageKey, {banner.downloadMessage}));
    m_message->setText(message);
    setAccessibleName(m_title->text());
    setAccessibleDescription(message);

    const bool starter = banner.status == OnboardingBannerStatus::starter;
    const bool failed = banner.status == OnboardingBannerStatus::failed;
    m_button->setVisible(starter || failed);
    m_button->setText(localized(starter ? "onboarding.model.startDownload" : "button.retry"));
    m_button->setAccessibleName(m_button->text());
    m_progress->setVisible(banner.status == OnboardingBannerStatus::downloading);
    m_progressText->setText(QString::fromStdString(banner.downloadMessage));
    m_bar->setValue(static_cast<int>(std::clamp(banner.progress, 0.0, 1.0) * 1000));
    m_bar->setAccessibleName(m_title->text());
    m_current->setVisible(banner.status == OnboardingBannerStatus::ready);
    m_current->setText(localized("modelStatus.current").toHtmlEscaped());
    m_current->setTint(OnboardingColors::green(palette()), 0.12);
}

// --- Try step -----------------------------------------------------------------------------------

OnboardingTryStepView::OnboardingTryStepView(SettingsModel& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
    setObjectName(QStringLiteral("onboardingTryStep"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(new OnboardingHeroIcon("keyboard", 50, 22, 14, this), 0, Qt::AlignHCenter);
    auto* title = centredText(29, QFont::Bold, false, this);
    title->setObjectName(QStringLiteral("onboardingStepTitle"));
    title->setText(localized("onboarding.try.title"));
    auto* subtitle = centredText(15, QFont::Medium, true, this);
    subtitle->setText(localized("onboarding.try.subtitle"));
    addHeading(column, title, subtitle);

    auto* stack = new QVBoxLayout();
    stack->setSpacing(14);
    m_banner = new OnboardingModelBanner(this);
    stack->addWidget(m_banner);

    // The two modes of a shortcut, and the add button.
    auto* pitch = new OnboardingCard(12, this);
    pitch->setObjectName(QStringLiteral("onboardingTryPitch"));
    const QColor accent = OnboardingColors::accent(palette());
    pitch->setCustomSurface(SurfaceStyle::withOpacity(accent, 0.075),
                            SurfaceStyle::withOpacity(accent, 0.22));
    auto* pitchRow = new QHBoxLayout(pitch);
    pitchRow->setContentsMargins(12, 10, 12, 10);
    pitchRow->setSpacing(14);
    const auto modeLine = [&](std::string_view symbol, std::string_view titleKey,
                              std::string_view messageKey) {
        auto* line = new QWidget(pitch);
        auto* lineRow = new QHBoxLayout(line);
        lineRow->setContentsMargins(0, 0, 0, 0);
        lineRow->setSpacing(9);
        auto* icon = new QLabel(line);
        icon->setFixedSize(20, 20);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(SymbolIcons::tinted(symbol, QSize(13, 13), devicePixelRatioF(), accent));
        lineRow->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* heading = SettingsKit::plainLabel(12, QFont::Bold, line);
        heading->setText(localized(titleKey));
        texts->addWidget(heading);
        auto* message = SettingsKit::plainLabel(11, QFont::Medium, line);
        message->setForegroundRole(QPalette::PlaceholderText);
        message->setWordWrap(true);
        message->setText(localized(messageKey));
        texts->addWidget(message);
        lineRow->addLayout(texts, 1);
        return line;
    };
    pitchRow->addWidget(modeLine("cursorarrow.rays", l10nKey("onboarding.try.cursorModeTitle"),
                                 l10nKey("onboarding.try.cursorModeMessage")),
                        1);
    auto* divider = new VerticalDivider(pitch);
    divider->setObjectName(QStringLiteral("onboardingTryPitchDivider"));
    divider->setFixedHeight(KitFont::pixels(42));
    pitchRow->addWidget(divider);
    pitchRow->addWidget(modeLine("textformat", l10nKey("onboarding.try.selectionModeTitle"),
                                 l10nKey("onboarding.try.selectionModeMessage")),
                        1);
    m_add = onboardingButton(true, false, pitch);
    m_add->setObjectName(QStringLiteral("onboardingAddShortcut"));
    m_add->setText(localized("shortcut.addShortcut"));
    m_add->setAccessibleName(m_add->text());
    m_add->setToolTip(m_add->text());
    m_add->setFixedHeight(KitFont::pixels(30));
    setButtonSymbol(m_add, "plus", Qt::white);
    pitchRow->addWidget(m_add);
    stack->addWidget(pitch);

    m_rowsCard = new OnboardingCard(12, this);
    m_rowsCard->setObjectName(QStringLiteral("onboardingShortcutCard"));
    m_rowsCard->setProminence(static_cast<int>(AppSurfaceProminence::strong));
    m_rows = new QVBoxLayout(m_rowsCard);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    stack->addWidget(m_rowsCard);

    auto* hint = new OnboardingPill("hand.tap.fill", 13, QFont::Medium, 30, 11, 8, this);
    hint->setObjectName(QStringLiteral("onboardingHint"));
    hint->setText(QStringLiteral("<b>%1</b>%2")
                      .arg(localized("keyboard.click").toHtmlEscaped(),
                           localized("keyboard.clickSuffix").toHtmlEscaped()));
    hint->setTint(accent, 0.12);
    stack->addWidget(hint, 0, Qt::AlignLeft);

    m_field = new PlaceholderTextEditor(84, QMargins(14, 8, 14, 8), this);
    m_field->setObjectName(QStringLiteral("onboardingTryField"));
    m_field->setPlaceholder(localized("onboarding.try.sampleText"));
    m_field->editor()->setAccessibleName(localized("onboarding.try.fieldName"));
    stack->addWidget(m_field);
    column->addLayout(stack);

    connect(m_add, &QPushButton::clicked, this, &OnboardingTryStepView::addPressed);
    connect(m_field, &PlaceholderTextEditor::textEdited, this, &OnboardingTryStepView::textEdited);
}

void OnboardingTryStepView::setConfigurations(
    const std::vector<ShortcutConfiguration>& configurations, bool canAdd) {
    m_add->setEnabled(canAdd);
    std::vector<std::string> ids;
    for (const auto& configuration : configurations)
        ids.push_back(configuration.id);
    if (ids == m_shownIds)
        return; // every row follows its own configuration
    m_shownIds = ids;
    for (ShortcutConfigurationRow* row : m_rowWidgets) {
        m_rows->removeWidget(row);
        row->hide();
        row->deleteLater(); // its menu's action may be running right now
    }
    m_rowWidgets.clear();
    for (const std::string& id : ids) {
        auto* row = new ShortcutConfigurationRow(m_settings, id, kTryRowHeight, m_rowsCard);
        connect(row, &ShortcutConfigurationRow::recordShortcutRequested, this,
                &OnboardingTryStepView::recordPressed);
        m_rows->addWidget(row);
        m_rowWidgets.push_back(row);
    }
    // New rows join the end of the window's Tab chain: put them back where they are shown.
    std::vector<QWidget*> tabGroups{m_add};
    tabGroups.insert(tabGroups.end(), m_rowWidgets.begin(), m_rowWidgets.end());
    tabGroups.push_back(m_field);
    ui::chainTabOrder(nullptr, tabGroups);
}

void OnboardingTryStepView::setText(const QString& text) {
    m_field->setText(text);
}

} // namespace tavren
