// Settings application: the one place every preference change goes through, the start-up steps
// that apply the saved presentation and login settings, the setting-change analytics, and the
// editing of the shortcut configurations.

#include "app/settings/settingsmodel.h"

#include "app/appmodelservices.h"
#include "app/modelfield.h"
#include "app/settings/configurationeditor.h"
#include "app/settings/settingsanalytics.h"
#include "app/settings/settingsdiff.h"
#include "core/defaultsstore.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "platform/autostart.h"

namespace tavren {

SettingsModel::SettingsModel(AppSettingsStore& store, DefaultsStore& defaults,
                             AppAnalytics& analytics, Autostart& autostart, AppShell& shell,
                             Scheduler& mainQueue, AppBuild build, QObject* parent)
    : QObject(parent), m_store(store), m_defaults(defaults), m_analytics(analytics),
      m_autostart(autostart), m_shell(shell), m_mainQueue(mainQueue), m_build(std::move(build)),
      m_settings(store.load()),
      m_hasCompletedOnboarding(defaults.boolValue(kOnboardingCompletedKey).value_or(false)),
      m_loadProblem(store.lastLoadProblem()) {
    L10n::setLanguage(m_settings.language);
    m_settingsSaveProblem = defaults.writeProblem();
    // Writes come from several threads; the problem is published on the main queue.
    auto publish = guarded(this, [this] {
        publishField(*this, m_settingsSaveProblem, m_defaults.writeProblem(),
                     &SettingsModel::settingsSaveProblemChanged);
    });
    defaults.setWriteProblemObserver([queue = &mainQueue, publish] { queue->post(publish); });
}

SettingsModel::~SettingsModel() {
    m_defaults.setWriteProblemObserver({});
}

void SettingsModel::start() {
    applyPresentationSettings();
    applyLaunchAtLoginDefaultIfNeeded();
}

const AppSettings& SettingsModel::defaults() const {
    return m_store.defaults();
}

std::optional<DefaultsReadProblem> SettingsModel::settingsReadProblem() const {
    if (auto problem = m_defaults.readProblem())
        return problem;
    return m_loadProblem;
}

void SettingsModel::setSettings(AppSettings settings) {
    // Normalised before anything sees it, so the value is observed once, against the value it
    // really replaces: every changed behaviour is applied and reported, the configurations'
    // analytics describe the change from the old list to the stored one.
    settings.shortcutConfigurations =
        AppSettings::normalizedShortcutConfigurations(settings.shortcutConfigurations);
    const AppSettings previous = std::move(m_settings);
    m_settings = std::move(settings);
    emit settingsChanged();
    observeSettingsChange(previous);
}

void SettingsModel::observeSettingsChange(const AppSettings& previous) {
    L10n::setLanguage(m_settings.language);
    // The store logs a failed save and the window says so; the value in memory stays in effect.
    static_cast<void>(m_store.save(m_settings));
    if (m_settings.language != previous.language) {
        ++m_localizationRevision;
        emit localizationRevisionChanged();
    }
    if (m_isApplyingSettingsInternally)
        return;
    emit shortcutsApplied();
    applyBehaviorChanges(previous);
}

void SettingsModel::applyBehaviorChanges(const AppSettings& previous) {
    // Each row compares against the live value: an effect may write a field back (a refused
    // autostart entry), and later rows must see that.
    for (const SettingField& field : settingFields()) {
        const std::optional<SettingChange> change = settingChange(field, previous, m_settings);
        if (!change)
            continue;
        if (!change->setting.empty())
            trackSettingChange(change->setting, change->value);
        const SettingEffects& effects = field.effects;
        if (effects.autostart)
            updateLaunchAtLogin(m_settings.launchAtLogin, previous.launchAtLogin);
        if (effects.taskbar)
            m_shell.setShowsInTaskbar(m_settings.showInTaskbar);
        if (effects.trayIcon)
            emit trayIconNeedsUpdate();
        if (effects.hud)
            emit hudNeedsUpdate();
        if (effects.shortcutConfigurations) {
            emit shortcutConfigurationsReplaced();
            trackShortcutConfigurationChanges(previous.shortcutConfigurations,
                                              m_settings.shortcutConfigurations);
        }
    }
}

void SettingsModel::applyPresentationSettings() {
    m_shell.setShowsInTaskbar(m_settings.showInTaskbar);
    emit trayIconNeedsUpdate();
}

void SettingsModel::applyLaunchAtLoginDefaultIfNeeded() {
    if (!m_build.isDirectDistribution || !m_settings.launchAtLogin)
        return;
    // Settings that could not be read give the default, not the user's choice: the autostart
    // entry as it is, or its absence, is then the best word of that choice.
    if (m_defaults.refusesWrites()) {
        DiagnosticLog::settings().notice("launch at login left as it is; settings unreadable");
        return;
    }
    const bool settingsWereLost = settingsReadProblem().has_value();
    const AutostartStatus status = m_autostart.status();
    switch (status) {
    case AutostartStatus::notRegistered:
        if (settingsWereLost) {
            DiagnosticLog::settings().notice(
                "launch at login off as found; the settings were unreadable");
            switchLaunchAtLoginOff();
            return;
        }
        [[fallthrough]];
    case AutostartStatus::enabled:
        // An entry another copy wrote (the build folder's, before an install) would start that
        // copy at login: the entry follows the program that runs.
        if (status == AutostartStatus::enabled && m_autostart.startsThisProgram())
            return;
        [[fallthrough]];
    case AutostartStatus::notFound: {
        const Status registered = m_autostart.registerEntry();
        if (registered.ok()) {
            DiagnosticLog::settings().info(concat(
                "launch at login registered from saved setting previous=", rawValue(status)));
            return;
        }
        const std::string reason = registered.error().analyticsReason();
        DiagnosticLog::settings().error(
            concat("launch at login registration failed reason=", reason));
        m_analytics.track(
            AnalyticsEvent("setting_apply_failed",
                           {{"setting", "launch_at_login"}, {"value", true}, {"reason", reason}}));
        return;
    }
    case AutostartStatus::disabledByUser: {
        // Switched off in the desktop's own settings: that choice stands, and ours shows it.
        DiagnosticLog::settings().info("launch at login switched off by the user; setting off");
        switchLaunchAtLoginOff();
        return;
    }
    case AutostartStatus::requiresApproval:
        return;
    case AutostartStatus::unknown:
        DiagnosticLog::settings().error("launch at login status unknown");
        return;
    }
}

void SettingsModel::switchLaunchAtLoginOff() {
    m_isApplyingSettingsInternally = true;
    AppSettings switchedOff = m_settings;
    switchedOff.launchAtLogin = false;
    setSettings(std::move(switchedOff));
    m_isApplyingSettingsInternally = false;
}

void SettingsModel::updateLaunchAtLogin(bool enabled, bool previousValue) {
    const Status changed = enabled ? m_autostart.registerEntry() : m_autostart.unregisterEntry();
    if (changed.ok())
        return;
    const Error& error = changed.error();
    m_isApplyingSettingsInternally = true;
    AppSettings reverted = m_settings;
    reverted.launchAtLogin = previousValue;
    setSettings(std::move(reverted));
    m_isApplyingSettingsInternally = false;
    m_analytics.track(AnalyticsEvent(
        "setting_change_failed",
        {{"setting", "launch_at_login"}, {"value", enabled}, {"reason", error.analyticsReason()}}));
    emit settingApplyFailed(L10n::formattedString(l10nKey("error.launchAtLoginChangeFailed"),
                                                  {error.localizedDescription}));
}

void SettingsModel::trackSettingChange(const std::string& setting, const AnalyticsValue& value) {
    DiagnosticLog::settings().info(concat("setting changed setting=", setting,
                                          " value=", SettingsAnalytics::valueDescription(value)));
    m_analytics.track(SettingsAnalytics::settingChanged(setting, value));
}

void SettingsModel::trackShortcutConfigurationChanges(
    const std::vector<ShortcutConfiguration>& previous,
    const std::vector<ShortcutConfiguration>& current) {
    DiagnosticLog::settings().info(
        concat("shortcuts changed previousCount=", static_cast<std::int64_t>(previous.size()),
               " currentCount=", static_cast<std::int64_t>(current.size()),
               " aiActions=", SettingsAnalytics::aiActionCount(current)));
    for (AnalyticsEvent& event : SettingsAnalytics::shortcutConfigurationChanges(previous, current))
        m_analytics.track(std::move(event));
}

// --- Shortcut configurations ---------------------------------------------------------------
// Each operation reads the configurations, applies its rule and writes the whole list back
// through setSettings, which saves it, re-registers the shortcuts and reports the change.

bool SettingsModel::canAddShortcutConfiguration() const {
    return ConfigurationEditor::canAdd(m_settings.shortcutConfigurations);
}

void SettingsModel::addShortcutConfiguration() {
    if (auto list = ConfigurationEditor::added(m_settings.shortcutConfigurations))
        assignShortcutConfigurations(std::move(*list));
}

void SettingsModel::updateShortcutConfiguration(const std::string& id,
                                                const KeyboardShortcut& shortcut) {
    if (auto list =
            ConfigurationEditor::withShortcut(m_settings.shortcutConfigurations, id, shortcut))
        assignShortcutConfigurations(std::move(*list));
}

void SettingsModel::updateShortcutConfigurationTriggerMode(const std::string& id,
                                                           DictationTriggerMode triggerMode) {
    if (auto list = ConfigurationEditor::withTriggerMode(m_settings.shortcutConfigurations, id,
                                                         triggerMode))
        assignShortcutConfigurations(std::move(*list));
}

bool SettingsModel::hasAvailableTriggerMode(const KeyboardShortcut& shortcut,
                                            const std::string& replacingId) const {
    return ConfigurationEditor::hasAvailableTriggerMode(m_settings.shortcutConfigurations, shortcut,
                                                        replacingId);
}

void SettingsModel::removeShortcutConfiguration(const std::string& id) {
    if (auto list = ConfigurationEditor::removed(m_settings.shortcutConfigurations, id))
        assignShortcutConfigurations(std::move(*list));
}

void SettingsModel::assignShortcutConfigurations(
    std::vector<ShortcutConfiguration> configurations) {
    AppSettings updated = m_settings;
    updated.shortcutConfigurations = std::move(configurations);
    setSettings(std::move(updated));
}

// --- Onboarding, developer settings, feature flags ------------------------------------------

void SettingsModel::completeOnboarding() {
    publishField(*this, m_hasCompletedOnboarding, true,
                 &SettingsModel::hasCompletedOnboardingChanged);
    if (const Status stored = m_defaults.setValue(kOnboardingCompletedKey, true); !stored.ok())
        DiagnosticLog::app().error(
            concat("onboarding flag not stored reason=", stored.error().analyticsReason()));
}

bool SettingsModel::shouldShowOnboarding() const {
    // Whether the user finished it is in the file that cannot be read; a flow started now could
    // save neither its end nor its restart.
    if (m_defaults.refusesWrites())
        return false;
    if (!m_hasCompletedOnboarding)
        return true;
    if (!m_build.isDirectDistribution)
        return false;
    return m_defaults.boolValue(kKeyboardAccessRestartPendingKey).value_or(false);
}

bool SettingsModel::developerSettingsAreAvailable() const {
    const std::string& flavor = m_build.flavor;
    return flavor == "direct_dev" || flavor == "appstore-local";
}

void SettingsModel::setBoolFeatureFlag(AppFeatureFlag flag, bool value) {
    if (const Status stored = m_defaults.setValue(featureFlagOverrideKey(flag), value);
        !stored.ok())
        DiagnosticLog::app().error(
            concat("feature flag not stored reason=", stored.error().analyticsReason()));
    ++m_featureFlagRevision;
    emit featureFlagRevisionChanged();
    // Every flag is off unless overridden.
    m_analytics.track(
        AnalyticsEvent("feature_flag_override_changed",
                       {{"flag", rawValue(flag)}, {"value", value}, {"default_value", false}}));
}

void SettingsModel::resetFeatureFlag(AppFeatureFlag flag) {
    if (const Status removed = m_defaults.removeValue(featureFlagOverrideKey(flag)); !removed.ok())
        DiagnosticLog::app().error(
            concat("feature flag not reset reason=", removed.error().analyticsReason()));
    ++m_featureFlagRevision;
    emit featureFlagRevisionChanged();
    m_analytics.track(AnalyticsEvent("feature_flag_override_reset",
                                     {{"flag", rawValue(flag)}, {"default_value", false}}));
}

// --- The settings window ---------------------------------------------------------------------

void SettingsModel::showSettingsWindow() {
    if (m_settings.showInTaskbar)
        m_shell.setShowsInTaskbar(true);
    m_shell.activate();
    if (!m_shell.bringMainWindowToFront())
        m_shell.reopenMainWindow();
}

void SettingsModel::showGeneralSettingsWindow(bool scrollToPermissions) {
    showSettingsWindow();
    m_mainQueue.post(guarded(this, [this, scrollToPermissions] {
        emit openGeneralSettingsRequested(scrollToPermissions);
    }));
}

void SettingsModel::showDictationModelsWindow() {
    showSettingsWindow();
    m_mainQueue.post(guarded(this, [this] { emit openDictationModelsRequested(); }));
}

} // namespace tavren
