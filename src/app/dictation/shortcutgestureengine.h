#pragma once

#include "core/clock.h"
#include "core/keyboardshortcut.h"
#include "core/scheduler.h"
#include "core/settingsenums.h"
#include "core/shortcutconfiguration.h"
#include "engine/dictationphase.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavren {

// How a run is being driven, as the analytics report it ("effective_trigger_mode").
inline constexpr std::string_view kEffectiveAutomaticPending = "automatic_pending";
inline constexpr std::string_view kEffectiveAutomaticHold = "automatic_hold";
inline constexpr std::string_view kEffectiveAutomaticToggle = "automatic_toggle";
inline constexpr std::string_view kEffectiveToggle = "toggle";
inline constexpr std::string_view kEffectiveHold = "hold";
inline constexpr std::string_view kEffectiveDoubleTap = "doubleTap";

// The effective trigger mode a run starts with; the gesture engine refines an automatic run
// once it knows how long the key was held.
std::string_view initialEffectiveTriggerMode(DictationTriggerMode mode);

// What the gesture engine needs of the application model. Main thread.
class ShortcutGestureHost {
public:
    virtual ~ShortcutGestureHost() = default;

    // The configured shortcut configurations, in settings order.
    virtual const std::vector<ShortcutConfiguration>& shortcutConfigurations() const = 0;
    // The published phase of the dictation.
    virtual DictationPhase::Kind dictationPhase() const = 0;
    // Whether the coordinator's recorder runs for a run: what "recording" means for the
    // gestures. An early recording is none.
    virtual bool isRecorderRunning() const = 0;
    // Starts a run for the configuration in its own trigger mode. A dictation start sets the
    // engine's active configuration id (setActiveRecordingShortcutConfigurationID) before it
    // hands over to the coordinator. Returns false when the start is refused (missing
    // permissions); the refusal resets the pending gestures itself.
    virtual bool startDictation(const ShortcutConfiguration& configuration) = 0;
    // Stops the recording and commits it; the coordinator ignores it when nothing records.
    virtual void stopAndCommit() = 0;
    // The press that started the current run turned out to be part of a key chord. While the
    // run has heard no voice, or `early` (the chord came in its first moments, at typing
    // speed), the run (or its start still waiting for the selection) ends without a trace: no
    // sound left playing, no HUD, nothing inserted or kept. Later the other key has already
    // reached the focused program: the recording ends and its text is kept in History, not
    // pasted. Nothing when no run is under way.
    virtual void handleChordedRun(bool early) = 0;
    virtual void setActiveEffectiveTriggerMode(std::string_view mode) = 0;
    // Whether silence may end the current recording. An automatic run starts without: the
    // press that started it is still down, so its release decides; a short press turns it on.
    virtual void setSilenceStopEnabled(bool enabled) = 0;
    // The trace id of the current run, for log lines.
    virtual std::string activeHUDTraceID() const = 0;
    // A press waits for its meaning (the double-tap window, a hold delay, a modifier that may
    // grow into a combination, a press just after a silence stop): the recorder starts now,
    // silently and without a run, so that a start made of the press keeps the words said with
    // it. Nothing while a run is under way or the early recording already runs.
    virtual void beginEarlyRecording() = 0;
    // No press waits any more: the early recording, if one runs (a start has not taken it
    // over), is closed and deleted.
    virtual void discardEarlyRecording() = 0;
    // A configured shortcut's gesture would have started a dictation while the shortcut capture
    // dialog is open elsewhere (another window has the keyboard): nothing starts, and the user
    // is told why.
    virtual void shortcutBlockedByCapture() = 0;
    // A shortcut held for a dictation while the previous run was still being finished was let
    // go before that run ended: nothing was recorded for it, and the user is told why.
    virtual void shortcutBlockedByBusyRun() = 0;
    // A press held through the end of the previous run starts a dictation now. A failure that
    // run ended in has been on the HUD for a moment only: it is shown once the new run has
    // ended, so that it can still be read. Nothing when no failure is shown.
    virtual void deferShownFailure() = 0;
};

// Turns the shortcut monitor's raw presses and releases into starts and stops of a dictation:
// it holds back a modifier that may grow into a configured combination, tells a single tap from
// a double tap, starts a hold recording only once the key has been held, and lets an automatic
// shortcut act as hold or toggle depending on how long it was held. A press that becomes part
// of a key chord (another key pressed while it is down) is no gesture at all: it starts nothing,
// it is no first tap, and the run it already started is handed back to the host
// (handleChordedRun). A tap of the shortcut just after the recording it started stopped by
// itself (the silence stop) was meant to stop it: it starts nothing; held on, it starts a
// dictation.
//
// Whatever a press waits for, the recorder starts early (beginEarlyRecording): at the press for
// a key that is no modifier, and for a modifier key once it has been down alone for
// kChordSafeInterval or let go, so that a chord at typing speed opens no microphone. The decision
// only says what becomes of that recording. A start takes it over; a double tap, a chord, a hold
// let go early or a reset drops it.
//
// A run that its shortcut started ends as a stop when the engine can no longer follow that
// shortcut: its configuration removed or changed (key or mode), or the capture dialog opened.
//
// Every delay is a one-shot job on the main queue that carries the id of the pending record
// that armed it and acts only while that record is still stored: replacing, removing or
// clearing the record disarms it. Durations and the double-tap window are measured on the
// monotonic uptime clock in whole microseconds, so a wall-clock step cannot fake a second tap
// and the boundaries (0.35 s, 0.45 s) count exactly. Main thread.
class ShortcutGestureEngine {
public:
    static constexpr double kModifierPrefixDisambiguationDelay = 0.11;
    static constexpr double kHoldStartDelay = 0.35;
    static constexpr double kAutomaticHoldThreshold = 0.35;
    static constexpr double kDoubleTapThreshold = 0.45;
    // A chord this soon after its run started is typing (Right Ctrl+A), whatever the microphone
    // heard: a key's click can pass for voice.
    static constexpr double kEarlyChordWindow = 0.35;
    // A tap of the shortcut this soon after its recording stopped by itself was meant as the
    // stop; a press held for kHoldStartDelay is a new dictation.
    static constexpr double kLateStopPressWindow = 1.5;
    // A modifier key that has been down this long with no other key pressed is no chord at
    // typing speed (Right Ctrl+C follows its modifier within about 30-120 ms): only then does
    // its press open the microphone for an early recording, so a copy or paste never opens it.
    // Speech that starts with such a press loses this much, plus the stream's opening.
    static constexpr double kChordSafeInterval = 0.12;
    // The capture dialog's notice (shortcutBlockedByCapture) shows at most once this often.
    static constexpr double kCaptureNoticeInterval = 3.0;

    // A press whose handling waits for the modifier-prefix delay.
    struct PendingShortcutPress {
        std::string id; // a fresh UUID per deferred press
        KeyboardShortcut shortcut;
        double eventUptime = 0; // the key event's time, seconds of uptime
        // Held through the end of the run it waited for (pendingLateStopPress only).
        bool outlivedRun = false;
    };
    // An action that waits for a timer: a single tap waiting out the double-tap window, or a
    // hold waiting for its start delay.
    struct PendingShortcutAction {
        std::string id; // a fresh UUID per waiting action
        ShortcutConfiguration configuration;
        // The press event's time; for a hold start, the uptime when the start was scheduled.
        double eventUptime = 0;
    };

    // `mainQueue` runs the timers; both it and `clock` are the main thread's.
    ShortcutGestureEngine(ShortcutGestureHost& host, const Clock& clock, Scheduler& mainQueue);
    // Timers still queued do nothing once the engine is gone.
    ~ShortcutGestureEngine();
    ShortcutGestureEngine(const ShortcutGestureEngine&) = delete;
    ShortcutGestureEngine& operator=(const ShortcutGestureEngine&) = delete;

    // The monitor's reports, after the hop to the main queue, with the key event's uptime.
    void shortcutPressed(const KeyboardShortcut& shortcut, double eventUptime);
    void shortcutReleased(const KeyboardShortcut& shortcut, double eventUptime);
    // The monitor's chord report: the current press of `shortcut` was part of a key chord.
    void shortcutChorded(const KeyboardShortcut& shortcut, double eventUptime);

    // The configurations on `shortcut`, in settings order.
    std::vector<ShortcutConfiguration>
    shortcutConfigurations(const KeyboardShortcut& shortcut) const;
    // The configuration on `shortcut` whose gesture started the running recording, if any.
    std::optional<ShortcutConfiguration>
    activeRecordingShortcutConfiguration(const KeyboardShortcut& shortcut) const;
    // Every configured shortcut in settings order, duplicates kept: the application's own
    // windows swallow these keys.
    std::vector<KeyboardShortcut> shortcutsForLocalEventSuppression() const;

    // Forgets every waiting gesture (keeps which keys are down), and the active configuration
    // when it is no longer configured. For a cancellation and a refused start.
    void resetPendingShortcutGestureState();
    // The same, and forgets which keys are down. For a change of the configurations and the
    // opening of the shortcut capture dialog. A recording whose configuration is gone or has
    // another key or mode now, or any shortcut's recording when the capture dialog opens, is
    // stopped and committed: its release or stop tap would never be seen. One whose
    // configuration is unchanged goes on and still ends by its key.
    void resetShortcutGestureState();
    // The recording stopped and the run went on to transcription. When the shortcut that
    // started it did not stop it (the silence stop, the microphone gone), the next press of that
    // shortcut within kLateStopPressWindow starts nothing.
    void recordingDidStop();
    // The run reached idle or failed: forgets the active configuration, the automatic press
    // times, the first taps, the held-back single taps and the keys down. Waiting hold starts
    // and prefix presses are left to their own checks. A press held through the end of the run
    // starts its dictation once held for kHoldStartDelay, also after a failure, which the host
    // then shows after the new run (deferShownFailure).
    void runDidEnd();

    // Set by a dictation start (the configuration that started it, none from the status menu),
    // cleared by a stop and at the end of a run.
    const std::optional<std::string>& activeRecordingShortcutConfigurationID() const {
        return m_activeRecordingShortcutConfigurationID;
    }
    // Keeps the configuration as it is now: a later change of its key or mode ends the run.
    void setActiveRecordingShortcutConfigurationID(std::optional<std::string> id);

    // True while the shortcut capture dialog is open. While it has the keyboard, presses and
    // releases are only logged. Closing it forgets the gestures made while it was open.
    bool shortcutCaptureIsActive() const { return m_shortcutCaptureIsActive; }
    void setShortcutCaptureIsActive(bool active);
    // Whether the capture dialog has the keyboard (it is the active window). While it is open
    // without it, the gestures are followed as ever, but one that would start a dictation starts
    // nothing and is reported (shortcutBlockedByCapture) once its press can no longer turn out a
    // chord, at most once every kCaptureNoticeInterval.
    void setShortcutCaptureHasKeyboard(bool hasKeyboard) {
        m_shortcutCaptureHasKeyboard = hasKeyboard;
    }

    const std::unordered_set<KeyboardShortcut>& pressedShortcuts() const {
        return m_pressedShortcuts;
    }
    const std::unordered_map<KeyboardShortcut, PendingShortcutPress>&
    pendingModifierPrefixPresses() const {
        return m_pendingModifierPrefixPresses;
    }
    const std::unordered_map<KeyboardShortcut, PendingShortcutAction>&
    pendingSingleTapShortcutActions() const {
        return m_pendingSingleTapShortcutActions;
    }
    const std::map<std::string, PendingShortcutAction>& pendingHoldShortcutActions() const {
        return m_pendingHoldShortcutActions;
    }
    // A press waiting to see whether it is held: one just after a silence stop, or one still held
    // when the previous run ended.
    const std::optional<PendingShortcutPress>& pendingLateStopPress() const {
        return m_pendingLateStopPress;
    }
    // A press made while the previous run was still being finished, waiting for its end.
    const std::optional<PendingShortcutPress>& pressWaitingForRunEnd() const {
        return m_pressWaitingForRunEnd;
    }

private:
    void handleShortcutPressedNow(const KeyboardShortcut& shortcut, double eventUptime);
    void routeShortcutPress(const KeyboardShortcut& shortcut, double eventUptime);
    void handleShortcutPress(const ShortcutConfiguration& configuration, double eventUptime);
    void handleShortcutPressWithDoubleTapCandidates(
        const KeyboardShortcut& shortcut, const std::vector<ShortcutConfiguration>& configurations,
        double eventUptime);
    void handleDoubleTapActivation(const ShortcutConfiguration& configuration);
    void scheduleHoldShortcutStart(const ShortcutConfiguration& configuration);
    void performPendingHoldShortcutStart(const ShortcutConfiguration& configuration,
                                         const std::string& id);
    void performPendingSingleTapShortcutAction(const KeyboardShortcut& shortcut,
                                               const std::string& id);
    void performSingleTap(const KeyboardShortcut& shortcut, const PendingShortcutAction& action);
    void performPendingModifierPrefixPress(const KeyboardShortcut& shortcut, const std::string& id);
    void handleShortcutReleaseNow(const KeyboardShortcut& shortcut, double eventUptime);
    void handleShortcutRelease(const ShortcutConfiguration& configuration, double eventUptime);
    void cancelPendingModifierPrefixPresses(const KeyboardShortcut& coveredBy);
    void performPendingLateStopPress(const KeyboardShortcut& shortcut, const std::string& id);
    // Whether some press still waits for its meaning while nothing runs.
    bool wantsEarlyRecording() const;
    // Starts or drops the early recording as the waiting presses ask; after every report and
    // timer. It drops at once; it starts only once the reports already queued have been handled
    // (a press and its chord's key read in one batch), and while a modifier key that went down
    // moments ago may still become a chord, it waits (a timer looks again).
    void updateEarlyRecording();
    // Seconds until every modifier key down has been down for kChordSafeInterval; 0 when it has.
    double chordSafeWait() const;
    // Whether the running recording's configuration is still configured as it was at the start.
    bool activeConfigurationIsUnchanged() const;

    bool isRecording() const { return m_host.isRecorderRunning(); }
    // The capture dialog has the keyboard: the keys are the ones it records.
    bool captureHasTheKeys() const {
        return m_shortcutCaptureIsActive && m_shortcutCaptureHasKeyboard;
    }
    // A start the capture dialog, open elsewhere, stands in the way of.
    void startBlockedByCapture(const ShortcutConfiguration& configuration);
    void noticeBlockedByCapture();
    // A press of `shortcut` while the previous run is being finished: held until that run ends,
    // it starts a dictation then.
    void waitForRunEnd(const KeyboardShortcut& shortcut, double eventUptime);
    // Whether a timer may start a run now: nothing records and no run is past recording.
    bool canStartFromTimer() const;
    bool start(const ShortcutConfiguration& configuration);
    void stopWith(std::string_view effectiveTriggerMode);
    // The automatic run was started by a short press: it goes on as a toggle one.
    void continueAsTapped();
    // Whether the press is the stop meant for a recording that has just stopped by itself.
    bool isLateStopPress(const KeyboardShortcut& shortcut, double eventUptime);
    template <typename F> void scheduleAfter(double delay, F&& job);
    void logPressEnd(std::string_view form, const KeyboardShortcut& shortcut, double began) const;

    ShortcutGestureHost& m_host;
    const Clock& m_clock;
    Scheduler& m_mainQueue;

    std::unordered_set<KeyboardShortcut> m_pressedShortcuts;
    // When each key still down went down (its press event's uptime); only releases forget one.
    std::unordered_map<KeyboardShortcut, double> m_pressEventUptimes;
    // The timer that looks at the early recording again once the keys down are chord-safe.
    std::string m_chordSafeTimerID;
    std::map<std::string, double> m_automaticShortcutPressUptimes; // configuration id -> uptime
    std::map<std::string, double> m_doubleTapFirstPressUptimes;    // configuration id -> uptime
    std::unordered_map<KeyboardShortcut, PendingShortcutAction> m_pendingSingleTapShortcutActions;
    std::map<std::string, PendingShortcutAction> m_pendingHoldShortcutActions; // by config id
    std::unordered_map<KeyboardShortcut, PendingShortcutPress> m_pendingModifierPrefixPresses;
    std::optional<std::string> m_activeRecordingShortcutConfigurationID;
    // That configuration as it was when its run started.
    std::optional<ShortcutConfiguration> m_activeRecordingConfiguration;
    std::optional<PendingShortcutPress> m_pendingLateStopPress;
    // The shortcut whose press, still held, started the current run: a chord of that press
    // takes the run back.
    std::optional<KeyboardShortcut> m_runStartedByHeldShortcut;
    double m_runStartUptime = 0; // when start() last began a run
    // The shortcut whose recording last stopped by itself, and when.
    struct StopOnItsOwn {
        KeyboardShortcut shortcut;
        double uptime = 0;
    };
    std::optional<StopOnItsOwn> m_recordingStoppedOnItsOwn;
    bool m_shortcutCaptureIsActive = false;
    bool m_shortcutCaptureHasKeyboard = true;
    // A start blocked by the capture dialog whose press is still held: its notice waits out the
    // early chord window, as the run would have.
    std::optional<PendingShortcutPress> m_pendingCaptureNotice;
    std::optional<double> m_lastCaptureNoticeUptime;
    // See pressWaitingForRunEnd(); `m_heldPressLost`: such a press, held for the hold delay, was
    // let go before the run ended.
    std::optional<PendingShortcutPress> m_pressWaitingForRunEnd;
    bool m_heldPressLost = false;
    // Timers hold this weakly, so none acts once the engine is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
