#pragma once

#include "app/appmodelservices.h"
#include "app/dictation/shortcutgestureengine.h"
#include "core/appbuild.h"
#include "core/appinfo.h"
#include "core/clock.h"
#include "core/dictationhistoryentry.h"
#include "core/keyboardshortcut.h"
#include "core/permission.h"
#include "core/settingsenums.h"
#include "core/shortcutaction.h"
#include "core/shortcutconfiguration.h"
#include "core/textinputsource.h"
#include "engine/desktop/globalshortcutmonitor.h"
#include "engine/dictationphase.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

class DictationCoordinator;
class Logger;
class PermissionsModel;
class Scheduler;
class SettingsModel;
struct SelectedTextInput;

// Dictation control: hosts the gesture engine that turns shortcut presses into runs, starts
// runs after checking the permissions that kind of run needs (dictation, or an action on the
// focused application's selected text), publishes what the coordinator reports (phase, target,
// partial transcript, audio level, recent insertions), drives the HUD and the tray icon, and
// counts each run in the analytics. Main thread.
//
// Members are split: dictationcontrol.cpp (starts, the coordinator, the gesture host),
// dictationcontrol_outcomes.cpp (the coordinator's reports and the run's analytics),
// dictationcontrol_hud.cpp (the HUD, cancellation and the shortcut monitor's reports).
class DictationControl final : public QObject,
                               public GlobalShortcutMonitorDelegate,
                               public ShortcutGestureHost {
    Q_OBJECT

public:
    // `readSelection` may be empty: a translate or style action then always dictates.
    DictationControl(const SettingsModel& settings, PermissionsModel& permissions,
                     DictationCoordinatorFactory makeCoordinator,
                     FocusedSelectionReader readSelection, HudPresenter& hud,
                     TrayIconPresenter& trayIcon, AppAnalytics& analytics, const Clock& clock,
                     Scheduler& mainQueue, AppBuild build, QObject* parent = nullptr);
    ~DictationControl() override;
    DictationControl(const DictationControl&) = delete;
    DictationControl& operator=(const DictationControl&) = delete;

    // Makes the coordinator and subscribes to its reports.
    void start();
    // Cancels a run and hides the HUD.
    void stop();

    // --- Published state ------------------------------------------------------------------
    const DictationPhase& phase() const { return m_phase; }
    const AppInfo& targetApp() const { return m_targetApp; }
    const std::string& partialTranscript() const { return m_partialTranscript; }
    double audioLevel() const { return m_audioLevel; }
    bool shortcutMonitorIsRunning() const { return m_shortcutMonitorIsRunning; }
    // The latest inserted texts, newest first (at most five).
    const std::vector<std::string>& recentInsertions() const { return m_recentInsertions; }
    // True while the phase is listening or transcribing (drives the tray icon only).
    bool isRecording() const;

    // Set by the shortcut capture dialog while it records a shortcut.
    bool shortcutCaptureIsActive() const { return m_gestureEngine.shortcutCaptureIsActive(); }
    void setShortcutCaptureIsActive(bool active) {
        m_gestureEngine.setShortcutCaptureIsActive(active);
    }
    // The capture dialog opens: the keys pressed from now on are the user's new shortcut, so
    // gestures half made before mean nothing.
    void beginShortcutCapture() {
        m_gestureEngine.setShortcutCaptureIsActive(true);
        m_gestureEngine.resetShortcutGestureState();
        emit shortcutCaptureChanged(true);
    }
    void endShortcutCapture() {
        m_gestureEngine.setShortcutCaptureIsActive(false);
        emit shortcutCaptureChanged(false);
    }

    // --- Starting and stopping ------------------------------------------------------------
    void shortcutPressed(const KeyboardShortcut& shortcut, double eventUptime);
    void shortcutReleased(const KeyboardShortcut& shortcut, double eventUptime);
    void shortcutChorded(const KeyboardShortcut& shortcut, double eventUptime);
    // Starts a dictation, or an action on the focused application's selection, after checking
    // the permissions that kind of run needs. No configuration: the dictate action; no mode:
    // the configuration's, else toggle. False when refused (or another selection read is under
    // way); for a translate or style action the run begins once the selection has been read.
    bool startDictation(const std::optional<ShortcutConfiguration>& configuration,
                        std::optional<DictationTriggerMode> triggerMode);
    // The status menu's start/stop item. Does nothing while a run is past recording.
    void toggleDictationFromMenu();
    void cancelDictationFlow(const std::string& source);

    // --- The HUD and the tray icon ------------------------------------------------------
    // The HUD's close button.
    void dismissHUD();
    void updateHUD();
    void updateTrayIcon();
    // The HUD's failure button for missing permissions.
    void presentGeneralSettingsFromHUD();
    // The HUD's failure button for a missing dictation model.
    void presentDictationModelsFromHUD();
    // Shows a failure that happened outside a run (a setting, a restart, a model deletion).
    void showFailure(const std::string& message);
    // A permission refresh: a permission prompt on the HUD goes once nothing is missing.
    void permissionsRefreshed(const PermissionSnapshot& snapshot);

    // --- The coordinator ------------------------------------------------------------------
    DictationCoordinator& coordinator();
    // Whether the coordinator's recorder runs (false before the coordinator exists).
    bool isRecorderRunning() const override;

    // --- The run, for the analytics and the log -------------------------------------------
    ShortcutGestureEngine& gestureEngine() { return m_gestureEngine; }
    const std::optional<std::string>& activeRecordingShortcutConfigurationID() const {
        return m_gestureEngine.activeRecordingShortcutConfigurationID();
    }
    const ShortcutAction& activeAction() const { return m_activeAction; }
    DictationTriggerMode activeTriggerMode() const { return m_activeTriggerMode; }
    const std::string& activeEffectiveTriggerMode() const { return m_activeEffectiveTriggerMode; }
    TextInputSource activeInputSource() const { return m_activeInputSource; }
    const std::optional<WallTime>& activeDictationStartedAt() const {
        return m_activeDictationStartedAt;
    }
    std::int64_t hudUpdateSequence() const { return m_hudUpdateSequence; }

    // The "HUD" log category.
    static const Logger& hudLogger();

    // --- Gesture engine host --------------------------------------------------------------
    const std::vector<ShortcutConfiguration>& shortcutConfigurations() const override;
    DictationPhase::Kind dictationPhase() const override { return m_phase.kind(); }
    bool startDictation(const ShortcutConfiguration& configuration) override;
    void stopAndCommit() override;
    void cancelChordedRun() override;
    void setActiveEffectiveTriggerMode(std::string_view mode) override {
        m_activeEffectiveTriggerMode = std::string(mode);
    }
    std::string activeHUDTraceID() const override { return m_activeHUDTraceID; }

    // --- Shortcut monitor delegate (re-dispatched to the main queue) ----------------------
    void globalShortcutDidPress(const KeyboardShortcut& shortcut, double eventUptime) override;
    void globalShortcutDidRelease(const KeyboardShortcut& shortcut, double eventUptime) override;
    void globalShortcutDidChord(const KeyboardShortcut& shortcut, double eventUptime) override;
    void globalShortcutDidCancelRecording() override;
    void globalShortcutMonitorDidChangeRunningState(bool isRunning) override;

signals:
    void phaseChanged();
    void targetAppChanged();
    void partialTranscriptChanged();
    void audioLevelChanged();
    void shortcutMonitorIsRunningChanged();
    // The capture dialog opened (true) or closed: the shortcut keys must reach it meanwhile.
    void shortcutCaptureChanged(bool active);
    void recentInsertionsChanged();

    // For the other areas:
    // a run finished with an entry for the history;
    void historyEntryFinished(const DictationHistoryEntry& entry);
    // the HUD's failure button asks for the General page, scrolled to the permissions;
    void generalSettingsRequested();
    // the HUD's failure button asks for the sign-in dialog over the settings window;
    void signInRequested();
    // the HUD's failure button asks for the Dictation models page.
    void dictationModelsRequested();

private:
    void setPhase(DictationPhase phase);
    void configureCoordinatorCallbacks();

    // dictationcontrol.cpp: starts, the permission preflight and the gesture state.
    bool continueStart(const std::optional<ShortcutConfiguration>& configuration,
                       const std::optional<SelectedTextInput>& candidate,
                       std::int64_t permissionsMs, double preflightBegan);
    bool blockPermissionStart(const std::vector<PermissionKind>& missing);
    // A start refused for a reason no permission mends (no sound server answers, no model):
    // the HUD says what is wrong and, like other failures, goes back to rest after a while.
    bool blockStart(const std::string& message, DictationFailureKind failure,
                    std::string_view reason, const std::vector<PermissionKind>& missing);
    bool startSelectedTextAction(const SelectedTextInput& input, std::int64_t permissionsMs,
                                 double preflightBegan);
    void beginHUDRun();
    void resetPendingShortcutGestureState();

    // dictationcontrol_outcomes.cpp: the coordinator's reports and the run's analytics.
    void handlePhaseChange(const DictationPhase& phase);
    void handleTargetChange(const AppInfo& target);
    void handleTranscriptChange(const std::string& transcript);
    void handleAudioLevelChange(double level);
    void handleHistoryEntry(const DictationHistoryEntry& entry,
                            const DictationPerformanceMetrics& metrics);
    void handleFinishInsertion(const std::string& text);
    void resetFailureAfterDelay();
    std::optional<double> secondsSinceRunStarted() const;
    void trackDictationFailure(const std::string& errorCode, const std::string& stage,
                               std::optional<double> duration, bool originalInserted,
                               std::optional<DictationTriggerMode> triggerMode,
                               std::optional<std::string> effectiveTriggerMode);

    // dictationcontrol_hud.cpp
    void presentPermissionHUD(const std::vector<PermissionKind>& missing, bool force);
    void presentBackendSignInFromHUD();

    const SettingsModel& m_settings;
    PermissionsModel& m_permissions;
    DictationCoordinatorFactory m_makeCoordinator;
    FocusedSelectionReader m_readSelection;
    HudPresenter& m_hud;
    TrayIconPresenter& m_trayIcon;
    AppAnalytics& m_analytics;
    const Clock& m_clock;
    Scheduler& m_mainQueue;
    const AppBuild m_build;

    // Published state.
    DictationPhase m_phase;
    AppInfo m_targetApp;
    std::string m_partialTranscript;
    double m_audioLevel = 0;
    bool m_shortcutMonitorIsRunning = false;
    std::vector<std::string> m_recentInsertions;

    // The gesture state (keys down, waiting taps and holds, the active configuration).
    ShortcutGestureEngine m_gestureEngine{*this, m_clock, m_mainQueue};
    bool m_selectionReadPending = false; // a translate or style start waits for the selection
    // Bumped when Escape drops a start waiting for the selection, so the late answer is ignored.
    std::uint64_t m_selectionReadGeneration = 0;
    ShortcutAction m_activeAction;
    std::optional<std::string> m_dismissedPermissionHUDSignature;
    std::optional<WallTime> m_activeDictationStartedAt;
    DictationTriggerMode m_activeTriggerMode = DictationTriggerMode::toggle;
    std::string m_activeEffectiveTriggerMode = "toggle";
    TextInputSource m_activeInputSource = TextInputSource::dictation;
    std::string m_activeHUDTraceID;
    std::int64_t m_hudUpdateSequence = 0;
    double m_lastHUDUpdateLogUptime = 0;
    double m_lastHUDAudioLevelLogUptime = 0;
    double m_lastHUDAudioLevelUpdateUptime = 0;
    std::unique_ptr<DictationCoordinator> m_coordinator; // made on first use
};

} // namespace tavren
