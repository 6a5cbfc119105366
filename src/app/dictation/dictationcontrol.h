#pragma once

#include "app/appmodelservices.h"
#include "app/dictation/dictationintake.h"
#include "app/dictation/dictationpresentation.h"
#include "app/dictation/dictationrun.h"
#include "app/dictation/dictationrunanalytics.h"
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
#include "engine/dictationphase.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

class DictationCoordinator;
class Logger;
class PermissionsModel;
class Scheduler;
class SettingsModel;

// Dictation control: owns the coordinator and publishes what it reports (phase, target, partial
// transcript, audio level, recent insertions), and wires the three roles a run has around that
// state: the intake (dictationintake.h) turns gestures into starts after the permission
// preflight, the presentation (dictationpresentation.h) shows the state on the HUD and the tray
// icon, and the run analytics (dictationrunanalytics.h) count each run. Main thread.
//
// Members are split: dictationcontrol.cpp (the coordinator, the roles' wiring, the HUD's
// buttons), dictationcontrol_outcomes.cpp (the coordinator's reports).
class DictationControl final : public QObject, private DictationIntakeHost {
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
    const DictationPhase& phase() const override { return m_phase; }
    const AppInfo& targetApp() const override { return m_targetApp; }
    const std::string& partialTranscript() const { return m_partialTranscript; }
    double audioLevel() const { return m_audioLevel; }
    bool shortcutMonitorIsRunning() const { return m_intake.shortcutMonitorIsRunning(); }
    // The latest inserted texts, newest first (at most five).
    const std::vector<std::string>& recentInsertions() const { return m_recentInsertions; }
    // True while the phase is listening or transcribing (drives the tray icon only).
    bool isRecording() const;

    // --- The roles --------------------------------------------------------------------------
    // The shortcut monitor's delegate and the gesture engine's host.
    DictationIntake& intake() { return m_intake; }

    // --- Starting and stopping (the intake's) ---------------------------------------------
    bool shortcutCaptureIsActive() const { return m_intake.shortcutCaptureIsActive(); }
    void setShortcutCaptureIsActive(bool active) { m_intake.setShortcutCaptureIsActive(active); }
    void beginShortcutCapture() { m_intake.beginShortcutCapture(); }
    void endShortcutCapture() { m_intake.endShortcutCapture(); }
    // The capture dialog became the active window (true) or lost the keyboard.
    void setShortcutCaptureHasKeyboard(bool hasKeyboard) {
        m_intake.setShortcutCaptureHasKeyboard(hasKeyboard);
    }
    void shortcutPressed(const KeyboardShortcut& shortcut, double eventUptime) {
        m_intake.shortcutPressed(shortcut, eventUptime);
    }
    void shortcutReleased(const KeyboardShortcut& shortcut, double eventUptime) {
        m_intake.shortcutReleased(shortcut, eventUptime);
    }
    void shortcutChorded(const KeyboardShortcut& shortcut, double eventUptime) {
        m_intake.shortcutChorded(shortcut, eventUptime);
    }
    // See DictationIntake::startDictation.
    bool startDictation(const std::optional<ShortcutConfiguration>& configuration,
                        std::optional<DictationTriggerMode> triggerMode) {
        return m_intake.startDictation(configuration, triggerMode);
    }
    void toggleDictationFromMenu() { m_intake.toggleDictationFromMenu(); }
    void cancelDictationFlow(const std::string& source) { m_intake.cancelDictationFlow(source); }

    // --- The HUD and the tray icon ------------------------------------------------------
    // The HUD's close button.
    void dismissHUD();
    void updateHUD() { m_presentation.updateHUD(); }
    void updateTrayIcon() { m_presentation.updateTrayIcon(); }
    // The HUD's failure button for missing permissions.
    void presentGeneralSettingsFromHUD();
    // The HUD's failure button for a missing dictation model.
    void presentDictationModelsFromHUD();
    // Shows a failure that happened outside a run (a setting, a restart, a model deletion).
    void showFailure(const std::string& message);
    // Tells that a finished dictation could not be kept in History, for `reason`: at once when
    // the HUD is at rest, else once the run or failure it shows has ended (History is written
    // as a run ends, and its end must not hide this).
    void showHistoryNotKept(const std::string& reason);
    // History keeps dictations again: a notice that one was not kept, still waiting to be
    // shown, would now speak of the wrong dictation and goes (one on the HUD stays).
    void forgetHistoryNotKept();
    // A permission refresh: a permission prompt on the HUD goes once nothing is missing.
    void permissionsRefreshed(const PermissionSnapshot& snapshot);

    // --- The coordinator ------------------------------------------------------------------
    DictationCoordinator& coordinator() override;
    // Whether the coordinator's recorder runs for a run, not an early recording (false before
    // the coordinator exists).
    bool isRecorderRunning() const override;

    // --- The run, for the analytics and the log -------------------------------------------
    ShortcutGestureEngine& gestureEngine() { return m_intake.gestureEngine(); }
    const std::optional<std::string>& activeRecordingShortcutConfigurationID() const {
        return m_intake.gestureEngine().activeRecordingShortcutConfigurationID();
    }
    const ShortcutAction& activeAction() const { return m_run.action; }
    DictationTriggerMode activeTriggerMode() const { return m_run.triggerMode; }
    const std::string& activeEffectiveTriggerMode() const { return m_run.effectiveTriggerMode; }
    TextInputSource activeInputSource() const { return m_run.inputSource; }
    const std::optional<WallTime>& activeDictationStartedAt() const { return m_run.startedAt; }
    std::int64_t hudUpdateSequence() const { return m_presentation.hudUpdateSequence(); }

    // The "HUD" log category.
    static const Logger& hudLogger();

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
    // a run ended because a model did not load (the selected one, or the shipped one it fell
    // back to; none: not known), with the model's message.
    void modelLoadFailed(std::optional<DictationModelKind> model, const std::string& message);

private:
    void setPhase(DictationPhase phase);
    void configureCoordinatorCallbacks();
    DictationPresentation::HudActions hudActions();
    // The HUD's failure buttons: the HUD goes to rest and another area takes over.
    void leaveHUD();
    void presentBackendSignInFromHUD();

    // --- Intake host ----------------------------------------------------------------------
    void beginRun() override;
    void presentPermissionPrompt(const std::vector<PermissionKind>& missing) override;
    void presentStartFailure(DictationPhase failure) override;
    void resetFailureAfterDelay() override;
    void deferShownFailure() override;

    void armFailureReset(double delay);
    // The failure shown has been up long enough to be read (armed by resetFailureAfterDelay):
    // the next deferred failure shows, else the phase goes back to rest.
    void endShownFailure();
    // A message about the screen lock shown while the screen is still locked is read by nobody:
    // it stays until the screen is unlocked and is then shown for its whole reading time. True
    // while it stays (its next look is armed).
    bool keepsFailureUntilUnlocked();
    // At rest: the oldest deferred failure takes the phase, for its own reading time, and true;
    // false when none waits. The caller updates the HUD.
    bool showDeferredFailure();

    // dictationcontrol_outcomes.cpp: the coordinator's reports.
    void handlePhaseChange(const DictationPhase& phase);
    void handleTargetChange(const AppInfo& target);
    void handleTranscriptChange(const std::string& transcript);
    void handleAudioLevelChange(double level);
    void handleHistoryEntry(const DictationHistoryEntry& entry,
                            const DictationPerformanceMetrics& metrics);
    void handleFinishInsertion(const std::string& text);

    const SettingsModel& m_settings;
    const PermissionsModel& m_permissions;
    DictationCoordinatorFactory m_makeCoordinator;
    Scheduler& m_mainQueue;

    const Clock& m_clock;

    // Published state.
    DictationPhase m_phase;
    AppInfo m_targetApp;
    std::string m_partialTranscript;
    double m_audioLevel = 0;
    std::vector<std::string> m_recentInsertions;
    // When the failure in m_phase was set.
    double m_failureShownSince = 0;
    // Failures a run took the HUD from before they could be read (deferShownFailure), oldest
    // first: each is shown once the app is at rest again.
    std::deque<DictationPhase> m_deferredFailures;
    // The failure in m_phase is one of those, shown again.
    bool m_showsDeferredFailure = false;
    // The failure in m_phase is to be deferred when a run takes its place.
    bool m_keepsShownFailure = false;
    // The failure in m_phase waits for the screen to be unlocked.
    bool m_failureAwaitsUnlock = false;
    // Counts the deferrals: a reset armed before one is for a failure that waits now.
    std::uint64_t m_deferrals = 0;

    // The roles, over the run the intake sets up.
    DictationRun m_run;
    DictationRunAnalytics m_analytics;
    DictationPresentation m_presentation;
    DictationIntake m_intake;
    std::unique_ptr<DictationCoordinator> m_coordinator; // made on first use
};

} // namespace tavren
