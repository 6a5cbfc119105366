#pragma once

#include "core/analyticsproperties.h"
#include "core/appbuild.h"
#include "core/appsettings.h"
#include "core/defaultsstore.h"
#include "core/keyboardshortcut.h"
#include "core/settingsenums.h"
#include "core/shortcutconfiguration.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

class AppAnalytics;
class AppSettingsStore;
class AppShell;
class DefaultsStore;
class Autostart;
class Scheduler;

// The preferences and what hangs on them: the settings themselves (every change goes through
// setSettings), the shortcut configurations, the interface language's revision, the developer
// feature flags, the onboarding flag, launch at login and the settings window's presence.
//
// What a change means for other areas (the shortcut monitor, the gestures, the HUD, the status
// item) is announced through signals, in the order the changed fields are applied; the
// application model connects them. Main thread.
class SettingsModel final : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view kOnboardingCompletedKey = "tavren.onboardingCompleted.v1";
    static constexpr std::string_view kKeyboardAccessRestartPendingKey =
        "tavren.inputMonitoringRestartPending.v1";

    // Loads the settings and the onboarding flag and sets the interface language.
    SettingsModel(AppSettingsStore& store, DefaultsStore& defaults, AppAnalytics& analytics,
                  Autostart& autostart, AppShell& shell, Scheduler& mainQueue, AppBuild build,
                  QObject* parent = nullptr);
    ~SettingsModel() override;
    SettingsModel(const SettingsModel&) = delete;
    SettingsModel& operator=(const SettingsModel&) = delete;

    // The launch steps: the saved presentation (task bar, tray icon) and the saved launch at
    // login, registered when it was lost.
    void start();

    // --- Settings -------------------------------------------------------------------------
    const AppSettings& settings() const { return m_settings; }
    // What a fresh install starts with; lives as long as the settings store.
    const AppSettings& defaults() const;
    // Every preference change goes through here: normalises, saves, keeps the language in step,
    // and applies and reports each changed behaviour.
    void setSettings(AppSettings settings);
    // Bumped whenever the interface language changes; views retranslate on its signal.
    std::int64_t localizationRevision() const { return m_localizationRevision; }

    // --- Shortcut configurations (refusals are silent) ------------------------------------
    bool canAddShortcutConfiguration() const;
    void addShortcutConfiguration();
    void updateShortcutConfiguration(const std::string& id, const KeyboardShortcut& shortcut);
    void updateShortcutConfigurationTriggerMode(const std::string& id,
                                                DictationTriggerMode triggerMode);
    bool hasAvailableTriggerMode(const KeyboardShortcut& shortcut,
                                 const std::string& replacingId) const;
    void removeShortcutConfiguration(const std::string& id);

    // --- Onboarding -----------------------------------------------------------------------
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void completeOnboarding();
    bool shouldShowOnboarding() const;

    // --- Developer settings and feature flags ----------------------------------------------
    bool developerSettingsAreAvailable() const;
    // Bumped by every override change; views re-read the flags on its signal.
    std::int64_t featureFlagRevision() const { return m_featureFlagRevision; }
    void setBoolFeatureFlag(AppFeatureFlag flag, bool value);
    void resetFeatureFlag(AppFeatureFlag flag);

    // --- Reading ---------------------------------------------------------------------------
    // Why the settings in effect are defaults standing in for the user's: the stored values
    // could not be read at start (the store's problem), or the settings among them could not be
    // decoded. None when the user's own settings were read, or there were none.
    std::optional<DefaultsReadProblem> settingsReadProblem() const;

    // --- Saving ---------------------------------------------------------------------------
    // Why the last write of the stored settings failed (the change then lives only until quit);
    // none once a write succeeds again. Follows every write of the store, not only ours.
    const std::optional<DefaultsWriteProblem>& settingsSaveProblem() const {
        return m_settingsSaveProblem;
    }

    // --- The settings window --------------------------------------------------------------
    // Shows the main window (in the task bar when the setting asks for it), made anew if gone.
    void showSettingsWindow();
    // Shows it and, on the next turn, asks for the General page.
    void showGeneralSettingsWindow(bool scrollToPermissions);
    // Shows it and, on the next turn, asks for the Dictation models page.
    void showDictationModelsWindow();

signals:
    void settingsChanged();
    void localizationRevisionChanged();
    void featureFlagRevisionChanged();
    void hasCompletedOnboardingChanged();
    void settingsSaveProblemChanged();
    // The main window selects the General page and, when asked, scrolls to the permissions.
    void openGeneralSettingsRequested(bool scrollToPermissions);
    // The main window selects the Dictation models page.
    void openDictationModelsRequested();

    // For the other areas, emitted while a change is applied (not for the model's own revert
    // of a refused change):
    // the watched shortcuts may have changed (every applied assignment);
    void shortcutsApplied();
    // the configurations were replaced, so half-made gestures no longer mean anything;
    void shortcutConfigurationsReplaced();
    // the tray icon's visibility or language changed;
    void trayIconNeedsUpdate();
    // the HUD's language or look changed;
    void hudNeedsUpdate();
    // a change could not be applied and was reverted; the message is for the user.
    void settingApplyFailed(const std::string& message);

private:
    void observeSettingsChange(const AppSettings& previous);
    void applyBehaviorChanges(const AppSettings& previous);
    void applyPresentationSettings();
    void applyLaunchAtLoginDefaultIfNeeded();
    void switchLaunchAtLoginOff();
    void updateLaunchAtLogin(bool enabled, bool previousValue);
    void trackSettingChange(const std::string& setting, const AnalyticsValue& value);
    void trackShortcutConfigurationChanges(const std::vector<ShortcutConfiguration>& previous,
                                           const std::vector<ShortcutConfiguration>& current);
    void assignShortcutConfigurations(std::vector<ShortcutConfiguration> configurations);

    AppSettingsStore& m_store;
    DefaultsStore& m_defaults;
    AppAnalytics& m_analytics;
    Autostart& m_autostart;
    AppShell& m_shell;
    Scheduler& m_mainQueue;
    const AppBuild m_build;

    AppSettings m_settings;
    std::int64_t m_localizationRevision = 0;
    std::int64_t m_featureFlagRevision = 0;
    bool m_hasCompletedOnboarding = false;
    std::optional<DefaultsWriteProblem> m_settingsSaveProblem;
    // The settings store's load at construction found settings it could not decode.
    std::optional<DefaultsReadProblem> m_loadProblem;
    bool m_isApplyingSettingsInternally = false;
};

} // namespace tavren
