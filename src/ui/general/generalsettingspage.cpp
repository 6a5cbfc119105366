#include "ui/general/generalsettingspage.h"

#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"
#include "core/l10n.h"
#include "core/scheduler.h"
#include "ui/general/featureflagsdialog.h"
#include "ui/general/generalsettingsrows.h"
#include "ui/general/permissionrows.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/settingsswitch.h"
#include "ui/kit/taborder.h"
#include "ui/kit/uianimation.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren {

using ui::localized;

namespace {

struct BehaviorRowSpec {
    std::string_view icon;
    std::string_view titleKey;
    bool AppSettings::*field;
    bool divider;
};

constexpr BehaviorRowSpec kBehaviorRows[] = {
    {"power", l10nKey("setting.launchAtLogin"), &AppSettings::launchAtLogin, true},
    {"dock.rectangle", l10nKey("setting.showInDock"), &AppSettings::showInTaskbar, true},
    {"menubar.rectangle", l10nKey("setting.showInStatusBar"), &AppSettings::showInTray, true},
    {"arrow.counterclockwise", l10nKey("setting.useEscapeToCancel"),
     &AppSettings::useEscapeToCancelRecording, false},
};

std::string_view blockTitleKey(GeneralSettingsBlock block) {
    switch (block) {
    case GeneralSettingsBlock::permissions:
        return l10nKey("section.permissions");
    case GeneralSettingsBlock::interface:
        return l10nKey("section.interface");
    case GeneralSettingsBlock::behavior:
        return l10nKey("section.behavior");
    case GeneralSettingsBlock::microphone:
        return l10nKey("section.microphone");
    case GeneralSettingsBlock::audioFeedback:
        return l10nKey("section.audioFeedback");
    case GeneralSettingsBlock::developer:
        break;
    }
    return l10nKey("section.developer");
}

template <typename T> int indexOf(const std::vector<T>& values, T value) {
    const auto it = std::find(values.begin(), values.end(), value);
    return it == values.end() ? -1 : static_cast<int>(it - values.begin());
}

} // namespace

GeneralSettingsPage::GeneralSettingsPage(SettingsModel& settings, PermissionsModel& permissions,
                                         GeneralSettingsPageEnvironment environment,
                                         QWidget* parent)
    : QWidget(parent), m_settings(settings), m_permissions(permissions),
      m_environment(std::move(environment)) {
    setObjectName(QStringLiteral("general"));
    build();

    connect(&m_settings, &SettingsModel::settingsChanged, this, &GeneralSettingsPage::showSettings);
    connect(&m_settings, &SettingsModel::localizationRevisionChanged, this,
            &GeneralSettingsPage::retranslate);
    connect(&m_permissions, &PermissionsModel::permissionsChanged, this,
            &GeneralSettingsPage::showPermissions);
    connect(&m_permissions,
            &PermissionsModel::permissionsShouldStayProminentInGeneralSettingsChanged, this,
            &GeneralSettingsPage::arrangeBlocks);
    connect(&m_permissions, &PermissionsModel::inputDevicesChanged, this,
            &GeneralSettingsPage::showMicrophones);
    connect(&m_permissions, &PermissionsModel::outputMuteAvailabilityChanged, this,
            &GeneralSettingsPage::showMute);

    retranslate();
    arrangeBlocks();
}

GeneralSettingsPage::~GeneralSettingsPage() = default;

void GeneralSettingsPage::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scroll = new SettingsScrollView(this);
    column->addWidget(m_scroll);
    m_header = new PageHeader(m_scroll->content());
    m_scroll->addContent(m_header);

    for (GeneralSettingsBlock kind :
         {GeneralSettingsBlock::permissions, GeneralSettingsBlock::interface,
          GeneralSettingsBlock::behavior, GeneralSettingsBlock::microphone,
          GeneralSettingsBlock::audioFeedback, GeneralSettingsBlock::developer}) {
        auto* block = new SettingsSectionBlock(24, m_scroll->content());
        m_blocks[kind] = block;
    }

    // Interface.
    SettingsSectionBlock* interface = m_blocks[GeneralSettingsBlock::interface];
    m_appearance = new SettingsMenuRow("circle.lefthalf.filled", interface->card());
    m_appearance->setShowDivider(true);
    interface->addRow(m_appearance);
    connect(m_appearance, &SettingsMenuRow::chosen, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(allAppAppearances().size()))
            return;
        AppSettings settings = m_settings.settings();
        settings.appearance = allAppAppearances()[static_cast<std::size_t>(index)];
        assign(std::move(settings));
    });
    m_language = new SettingsMenuRow("globe", interface->card());
    interface->addRow(m_language);
    connect(m_language, &SettingsMenuRow::chosen, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(allAppLanguages().size()))
            return;
        AppSettings settings = m_settings.settings();
        settings.language = allAppLanguages()[static_cast<std::size_t>(index)];
        assign(std::move(settings));
    });

    // Behaviour.
    SettingsSectionBlock* behavior = m_blocks[GeneralSettingsBlock::behavior];
    for (const BehaviorRowSpec& spec : kBehaviorRows) {
        auto* row = new SettingsToggleRow(spec.icon, behavior->card());
        row->setShowDivider(spec.divider);
        behavior->addRow(row);
        m_behaviorRows.emplace_back(spec.titleKey, row);
        connect(row, &SettingsToggleRow::toggled, this, [this, field = spec.field](bool on) {
            AppSettings settings = m_settings.settings();
            settings.*field = on;
            assign(std::move(settings));
        });
    }

    // Microphone.
    SettingsSectionBlock* microphone = m_blocks[GeneralSettingsBlock::microphone];
    m_microphone = new MicrophoneSettingsRow(microphone->card());
    microphone->addRow(m_microphone);
    connect(m_microphone, &MicrophoneSettingsRow::chosen, this,
            [this](const std::optional<std::string>& id) {
                assign(choosingMicrophone(m_settings.settings(), id));
            });

    // Audio feedback.
    SettingsSectionBlock* audio = m_blocks[GeneralSettingsBlock::audioFeedback];
    m_sound = new SoundEffectSettingsRow(audio->card());
    m_sound->setShowDivider(true);
    audio->addRow(m_sound);
    const auto play = [this](const SoundRowEffect& effect) {
        assign(effect.settings);
        if (effect.preview && m_environment.previewSound)
            m_environment.previewSound(*effect.preview);
    };
    connect(m_sound, &SoundEffectSettingsRow::switched, this,
            [this, play](bool on) { play(switchingSoundEffects(m_settings.settings(), on)); });
    connect(m_sound, &SoundEffectSettingsRow::chosen, this, [this, play](SoundEffectChoice choice) {
        play(choosingSoundEffect(m_settings.settings(), choice));
    });
    m_mute = new SettingsToggleRow("speaker.slash", audio->card());
    audio->addRow(m_mute);
    connect(m_mute, &SettingsToggleRow::toggled, this, [this](bool on) {
        AppSettings settings = m_settings.settings();
        settings.muteWhileRecording = on;
        assign(std::move(settings));
    });

    // Developer.
    SettingsSectionBlock* developer = m_blocks[GeneralSettingsBlock::developer];
    m_buildRow = new SettingsInfoRow("hammer", developer->card());
    m_buildRow->setShowDivider(true);
    developer->addRow(m_buildRow);
    m_featureFlagsRow = new SettingsButtonRow("flag", developer->card());
    developer->addRow(m_featureFlagsRow);
    connect(m_featureFlagsRow, &SettingsButtonRow::clicked, this,
            &GeneralSettingsPage::presentFeatureFlags);

    // Permissions: a row per kind this build needs, after the warning while one is missing.
    SettingsSectionBlock* permissions = m_blocks[GeneralSettingsBlock::permissions];
    m_warning = new PermissionsWarningRow(permissions->card());
    permissions->addRow(m_warning);
    m_warningDivider = new InsetDivider(permissions->card());
    permissions->addRow(m_warningDivider);
    for (PermissionKind kind : requiredPermissionKinds(m_environment.build.isDirectDistribution)) {
        auto* row = new PermissionSettingsRow(kind, permissions->card());
        permissions->addRow(row);
        m_permissionRows.push_back(row);
        connect(row, &PermissionSettingsRow::pressed, this,
                [this](PermissionKind pressedKind, PermissionStatus status) {
                    const std::string source = "general_settings";
                    if (permissionStatusLook(status).action == PermissionButtonAction::request)
                        m_permissions.requestPermission(pressedKind, source);
                    else
                        m_permissions.openSettings(pressedKind, source);
                });
    }
}

void GeneralSettingsPage::arrangeBlocks() {
    const std::vector<GeneralSettingsBlockPlacement> placements =
        generalSettingsBlocks(m_permissions.permissionsShouldBeShownAtTopInGeneralSettings(),
                              m_settings.developerSettingsAreAvailable());
    std::vector<GeneralSettingsBlock> order;
    for (const GeneralSettingsBlockPlacement& placement : placements)
        order.push_back(placement.block);
    if (order == m_order)
        return;
    m_order = std::move(order);
    for (auto& [kind, block] : m_blocks) {
        m_scroll->contentLayout()->removeWidget(block);
        block->hide();
    }
    int position = 1; // after the header
    for (const GeneralSettingsBlockPlacement& placement : placements) {
        SettingsSectionBlock* block = m_blocks[placement.block];
        block->setTopPadding(placement.topPadding);
        m_scroll->contentLayout()->insertWidget(position++, block);
        block->show();
    }
    updateTabOrder();
}

void GeneralSettingsPage::updateTabOrder() {
    // Tab follows what the eye reads, whichever place the permissions have.
    std::vector<QWidget*> blocks;
    for (GeneralSettingsBlock kind : m_order)
        blocks.push_back(m_blocks[kind]);
    ui::chainTabOrder(nullptr, blocks);
}

std::vector<GeneralSettingsBlock> GeneralSettingsPage::blockOrder() const {
    return m_order;
}

SettingsSectionBlock* GeneralSettingsPage::block(GeneralSettingsBlock block) const {
    return m_blocks.at(block);
}

SettingsToggleRow* GeneralSettingsPage::toggleRow(std::string_view titleKey) const {
    for (const auto& [key, row] : m_behaviorRows) {
        if (key == titleKey)
            return row;
    }
    return titleKey == "setting.muteWhileRecording" ? m_mute : nullptr;
}

void GeneralSettingsPage::retranslate() {
    m_header->setTexts(localized("general.title"), localized("general.subtitle"));
    for (auto& [kind, block] : m_blocks)
        block->setTitle(localized(blockTitleKey(kind)));

    m_appearance->setTitle(localized("setting.appearance"));
    QStringList appearances;
    for (AppAppearance appearance : allAppAppearances())
        appearances << QString::fromStdString(title(appearance));
    m_appearance->setOptions(appearances);
    m_language->setTitle(localized("setting.language"));
    QStringList languages;
    for (AppLanguage language : allAppLanguages())
        languages << QString::fromStdString(title(language));
    m_language->setOptions(languages);

    for (auto& [key, row] : m_behaviorRows)
        row->setTitle(localized(key));
    m_microphone->setTitle(localized("setting.microphone"));
    m_sound->setTitle(localized("setting.playSoundEffects"));
    m_sound->retranslate();
    m_mute->setTitle(localized("setting.muteWhileRecording"));
    m_buildRow->setTitle(localized("developer.build"));
    m_buildRow->setValue(QString::fromStdString(m_environment.build.displayTitle()));
    m_featureFlagsRow->setTitle(localized("developer.featureFlags"));
    m_featureFlagsRow->setValue(localized("developer.featureFlagsOpen"));
    m_warning->retranslate();
    for (PermissionSettingsRow* row : m_permissionRows)
        row->retranslate();

    showSettings();
    showMicrophones();
    showMute();
    showPermissions();
}

void GeneralSettingsPage::showSettings() {
    const AppSettings& settings = m_settings.settings();
    m_appearance->setSelectedIndex(indexOf(allAppAppearances(), settings.appearance));
    m_language->setSelectedIndex(indexOf(allAppLanguages(), settings.language));
    for (std::size_t i = 0; i < m_behaviorRows.size(); ++i)
        m_behaviorRows[i].second->setOn(settings.*kBehaviorRows[i].field);
    m_sound->setState(settings.playSoundEffects, settings.soundEffectChoice);
    showMicrophones();
    showMute();
}

void GeneralSettingsPage::showMicrophones() {
    m_microphone->setMenu(
        microphoneMenu(m_settings.settings().selectedInputDeviceUID, m_permissions.inputDevices()));
}

void GeneralSettingsPage::showMute() {
    const MuteRowState state = muteRowState(m_settings.settings().muteWhileRecording,
                                            m_permissions.outputMuteAvailability());
    m_mute->setOn(state.isOn);
    m_mute->setRowEnabled(state.isEnabled);
    m_mute->setHelpText(state.helpTextKey ? localized(*state.helpTextKey) : QString());
}

void GeneralSettingsPage::showPermissions() {
    const PermissionsCard card =
        permissionsCard(requiredPermissionKinds(m_environment.build.isDirectDistribution),
                        m_permissions.permissions());
    m_warning->setVisible(card.showsWarning);
    m_warningDivider->setVisible(card.showsWarning);
    for (std::size_t i = 0; i < m_permissionRows.size() && i < card.rows.size(); ++i) {
        m_permissionRows[i]->setStatus(card.rows[i].status);
        m_permissionRows[i]->setShowDivider(card.rows[i].showDivider);
    }
    arrangeBlocks();
}

void GeneralSettingsPage::assign(AppSettings settings) {
    // Always assigned, even unchanged: the model saves and reports only real changes.
    m_settings.setSettings(std::move(settings));
}

void GeneralSettingsPage::presentFeatureFlags() {
    if (m_featureFlags || !m_environment.defaults || !m_settings.developerSettingsAreAvailable())
        return;
    auto* dialog = new FeatureFlagsDialog(m_settings, *m_environment.defaults, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Follows the window's appearance while open.
    dialog->setAttribute(Qt::WA_WindowPropagation);
    dialog->setPalette(palette());
    m_featureFlags = dialog;
    dialog->open();
}

void GeneralSettingsPage::setPermissionsScrollRequest(const std::optional<std::string>& request) {
    if (request == m_scrollRequest)
        return;
    m_scrollRequest = request;
    if (m_scrollRequest && isVisible())
        requestScroll();
}

void GeneralSettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_permissions.refreshPermissions();
    m_permissions.refreshInputDevices();
    if (m_scrollRequest)
        requestScroll();
}

void GeneralSettingsPage::requestScroll() {
    if (!m_environment.mainQueue)
        return;
    std::weak_ptr<int> alive = m_alive;
    m_environment.mainQueue->postAfter(kScrollDelay, [this, alive] {
        if (!alive.expired())
            scrollToPermissions();
    });
}

void GeneralSettingsPage::scrollToPermissions() {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int target =
        m_scroll->scrollValueShowingBottomOf(m_blocks[GeneralSettingsBlock::permissions]);
    if (!m_scrollAnimation) {
        m_scrollAnimation = new QPropertyAnimation(bar, "value", this);
        // Close to a critically damped spring of 0.35 s.
        m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    }
    m_scrollAnimation->stop();
    const int duration = ui::animationMilliseconds(0.35);
    if (duration <= 0) {
        bar->setValue(target);
        return;
    }
    m_scrollAnimation->setDuration(duration);
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

} // namespace tavren
