#pragma once

#include "app/appmodelservices.h"
#include "app/dictation/dictationrun.h"
#include "app/dictation/shortcutgestureengine.h"
#include "core/appbuild.h"
#include "core/appinfo.h"
#include "core/keyboardshortcut.h"
#include "core/permission.h"
#include "core/settingsenums.h"
#include "core/shortcutconfiguration.h"
#include "engine/desktop/globalshortcutmonitor.h"
#include "engine/dictationphase.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tavren {

class Clock;
class DictationCoordinator;
class DictationRunAnalytics;
class PermissionsModel;
class Scheduler;
class ScreenLockProbe;
class SettingsModel;
struct SelectedTextInput;

// What the intake asks of the object that owns the published state and the coordinator.
class DictationIntakeHost {
public:
    virtual ~DictationIntakeHost() = default;
    virtual const DictationPhase& phase() const = 0;
    virtual const AppInfo& targetApp() const = 0;
    virtual DictationCoordinator& coordinator() = 0;
    // Whether the coordinator's recorder runs (false before the coordinator exists).
    virtual bool isRecorderRunning() const = 0;
    // A start or a refused start: a new run for the HUD's log lines.
    virtual void beginRun() = 0;
    // Shows the permission prompt for a start the missing permissions refused.
    virtual void presentPermissionPrompt(const std::vector<PermissionKind>& missing) = 0;
    // Shows a start refused for a reason no permission mends.
    virtual void presentStartFailure(DictationPhase failure) = 0;
    // The failure shown goes back to rest after a while.
    virtual void resetFailureAfterDelay() = 0;
    // A run is about to take the HUD from the failure it shows, which could not be read yet:
    // that failure is shown again once the run has ended. Nothing when no failure is shown.
    virtual void deferShownFailure() = 0;
};

// Dictation intake: turns what the user does into runs. It hosts the gesture engine that reads
// shortcut presses, takes the shortcut monitor's reports onto the main queue, checks the
// permissions a kind of run needs before it starts (dictation, or an action on the focused
// application's selected text, whose selection it reads first), and cancels runs on Escape, an
// early chord or the HUD's close button (a chord after voice keeps the text in History only). It
// sets up the run's identity; what the run shows and counts is the host's. Main thread.
//
// Every report of the monitor goes through the main queue, also when it already came on the main
// thread, so presses and releases keep their order and the queueing delay shows in the log.
class DictationIntake final : public QObject,
                              public GlobalShortcutMonitorDelegate,
                              public ShortcutGestureHost {
    Q_OBJECT

public:
    // `readSelection` may be empty: a translate or style action then always dictates.
    DictationIntake(DictationIntakeHost& host, const SettingsModel& settings,
                    PermissionsModel& permissions, FocusedSelectionReader readSelection,
                    DictationRun& run, DictationRunAnalytics& analytics, const Clock& clock,
                    Scheduler& mainQueue, AppBuild build, QObject* parent = nullptr);

    // Starts a dictation, or an action on the focused application's selection, after checking
    // the permissions that kind of run needs. No configuration: the dictate action; no mode:
    // the configuration's, else toggle. False when refused (or another selection read is under
    // way); for a translate or style action the run begins once the selection has been read.
    bool startDictation(const std::optional<ShortcutConfiguration>& configuration,
                        std::optional<DictationTriggerMode> triggerMode);
    // The status menu's start/stop item. Does nothing while a run is past recording.
    void toggleDictationFromMenu();
    void cancelDictationFlow(const std::string& source);

    // A press made at a locked screen (ScreenLockProbe) starts nothing and shows nothing: it
    // never reaches the gestures, nor do its chords and its release. A run already under way
    // and not yet inserting is stopped by it, as by the lock (DictationCoordinator::
    // stopAtScreenLock). An unknown state (the probe could not ask the window system) lets the
    // press through, as before there was a probe: refusing every press then would quietly turn
    // dictation off, and the paste's own keyboard check still keeps a chord from a locker.
    void shortcutPressed(const KeyboardShortcut& shortcut, double eventUptime);
    void shortcutReleased(const KeyboardShortcut& shortcut, double eventUptime);
    void shortcutChorded(const KeyboardShortcut& shortcut, double eventUptime);
    // Asked at each press; none (the default): no press counts as made at a locked screen.
    void setScreenLockProbe(ScreenLockProbe* probe) { m_screenLock = probe; }
    ScreenLockProbe* screenLockProbe() const { return m_screenLock; }
    // The application is quitting and waits for the run it has to end: a press (or the status
    // menu) from now on starts nothing, as at a locked screen, so nothing new is left half done.
    void refuseStartsForQuit() { m_quitting = true; }

    ShortcutGestureEngine& gestureEngine() { return m_gestureEngine; }
    const ShortcutGestureEngine& gestureEngine() const { return m_gestureEngine; }
    bool shortcutMonitorIsRunning() const { return m_shortcutMonitorIsRunning; }

    // Set by the shortcut capture dialog while it records a shortcut.
    bool shortcutCaptureIsActive() const { return m_gestureEngine.shortcutCaptureIsActive(); }
    void setShortcutCaptureIsActive(bool active) {
        m_gestureEngine.setShortcutCaptureIsActive(active);
    }
    // The capture dialog opens: the keys pressed from now on are the user's new shortcut, so
    // gestures half made before mean nothing.
    void beginShortcutCapture();
    void endShortcutCapture();
    // The capture dialog became the active window (true) or another window took the keyboard.
    void setShortcutCaptureHasKeyboard(bool hasKeyboard) {
        m_gestureEngine.setShortcutCaptureHasKeyboard(hasKeyboard);
    }

    // --- Gesture engine host --------------------------------------------------------------
    const std::vector<ShortcutConfiguration>& shortcutConfigurations() const override;
    DictationPhase::Kind dictationPhase() const override { return m_host.phase().kind(); }
    bool startDictation(const ShortcutConfiguration& configuration) override;
    void stopAndCommit() override;
    void handleChordedRun(bool early) override;
    bool isRecorderRunning() const override { return m_host.isRecorderRunning(); }
    void setActiveEffectiveTriggerMode(std::string_view mode) override {
        m_run.effectiveTriggerMode = std::string(mode);
    }
    void setSilenceStopEnabled(bool enabled) override;
    std::string activeHUDTraceID() const override { return m_run.traceID; }
    void beginEarlyRecording() override;
    void discardEarlyRecording() override;
    void shortcutBlockedByCapture() override;
    void shortcutBlockedByBusyRun() override;
    void deferShownFailure() override { m_host.deferShownFailure(); }

    // --- Shortcut monitor delegate (re-dispatched to the main queue) ----------------------
    void globalShortcutDidPress(const KeyboardShortcut& shortcut, double eventUptime) override;
    void globalShortcutDidRelease(const KeyboardShortcut& shortcut, double eventUptime) override;
    void globalShortcutDidChord(const KeyboardShortcut& shortcut, double eventUptime) override;
    void globalShortcutDidCancelRecording() override;
    void globalShortcutMonitorDidChangeRunningState(bool isRunning) override;

signals:
    void shortcutMonitorIsRunningChanged();
    // The capture dialog opened (true) or closed: the shortcut keys must reach it meanwhile.
    void shortcutCaptureChanged(bool active);

private:
    bool continueStart(const std::optional<ShortcutConfiguration>& configuration,
                       const std::optional<SelectedTextInput>& candidate,
                       std::int64_t permissionsMs, double preflightBegan);
    bool blockPermissionStart(const std::vector<PermissionKind>& missing);
    // A start refused for a reason no permission mends (no sound server answers, no model, no
    // service for the text action): the HUD says what is wrong and, like other failures, goes
    // back to rest after a while. Its lines are notices, which the running app keeps off
    // stderr: the user is told, and nothing is wrong with Tavren.
    bool blockStart(const std::string& message, DictationFailureKind failure,
                    std::string_view reason, const std::vector<PermissionKind>& missing);
    bool startSelectedTextAction(const SelectedTextInput& input, std::int64_t permissionsMs,
                                 double preflightBegan);
    // Drops a start that waits for the selection; false when none waits.
    bool dropPendingSelectionRead(std::string_view reason);
    // Whether the press came at a locked screen; it is then remembered until its release.
    bool pressedAtLockedScreen(const KeyboardShortcut& shortcut, double eventUptime);

    DictationIntakeHost& m_host;
    const SettingsModel& m_settings;
    PermissionsModel& m_permissions;
    FocusedSelectionReader m_readSelection;
    DictationRun& m_run;
    DictationRunAnalytics& m_analytics;
    const Clock& m_clock;
    Scheduler& m_mainQueue;
    const AppBuild m_build;

    // The gesture state (keys down, waiting taps and holds, the active configuration).
    ShortcutGestureEngine m_gestureEngine{*this, m_clock, m_mainQueue};
    bool m_shortcutMonitorIsRunning = false;
    bool m_selectionReadPending = false; // a translate or style start waits for the selection
    // Bumped when Escape drops a start waiting for the selection, so the late answer is ignored.
    std::uint64_t m_selectionReadGeneration = 0;
    ScreenLockProbe* m_screenLock = nullptr;
    // Presses that reach no gesture (a locked screen, a quit), until their release.
    std::unordered_set<KeyboardShortcut> m_pressesAtLockedScreen;
    bool m_lockStateUnknownLogged = false;
    bool m_quitting = false;
};

} // namespace tavren
