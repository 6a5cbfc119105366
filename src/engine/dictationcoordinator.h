#pragma once

#include "account/textactionresult.h"
#include "core/appinfo.h"
#include "core/appsettings.h"
#include "core/clock.h"
#include "core/dictationhistoryentry.h"
#include "core/scheduler.h"
#include "core/shortcutaction.h"
#include "engine/desktop/selectedtextreader.h"
#include "engine/dictationcollaborators.h"
#include "engine/dictationphase.h"
#include "engine/historydecision.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tavren {

class ScreenLockProbe;

// Runs one dictation at a time, from the press that starts recording to the text handed to the
// focused application and the return to rest, and reports every step through six callbacks.
// Main thread. The coordinator keeps no phase of its own: a run is its id, its pipeline task,
// its pending insertion completion and whether the recorder runs. Only start, a selected-text
// action and cancel replace the run id, and each cancels the previous run's task and pending
// completion, so a late result of a superseded run is never shown, inserted or recorded.
class DictationCoordinator {
public:
    using SettingsProvider = std::function<AppSettings()>;
    static constexpr double kInsertionCompletionDelay = 0.35;
    // A recording that silence may end (one started by a tap or from the status menu) and that
    // has heard no voice this long after it began ends by itself: nobody is going to stop it.
    static constexpr double kNoVoiceTimeout = 8.0;
    // How long a run's History entry waits for a reading of the field the run began in to
    // answer (History has no latency to keep). An entry whose field never answered is not kept:
    // it may have been a password field.
    static constexpr double kFieldAnswerLimit = 8.0;
    // The pause before a field that did not answer is read again, while an entry waits for it.
    static constexpr double kFieldReadInterval = 0.5;
    // How often a run before its insertion asks whether the screen has been locked meanwhile.
    static constexpr double kScreenLockPollInterval = 0.25;
    // How long a failed paste's end waits for the reading of the element the paste went into,
    // under way, to tell whether the text is in History.
    static constexpr double kPastedReadingWait = 0.5;

    std::function<void(const DictationPhase&)> onPhaseChange;
    std::function<void(const AppInfo&)> onTargetChange;
    std::function<void(const std::string&)> onTranscriptChange;
    std::function<void(double)> onAudioLevelChange;
    std::function<void(const DictationHistoryEntry&, const DictationPerformanceMetrics&)>
        onHistoryEntry;
    std::function<void(const std::string&)> onFinishInsertion;

    // `mainQueue` and `clock` are the main thread's; tests pass a manual scheduler and clock.
    DictationCoordinator(SettingsProvider settingsProvider, DictationCollaborators collaborators,
                         Scheduler& mainQueue, const Clock& clock);
    // Abandons the current run; a recording still held by a pipeline is deleted.
    ~DictationCoordinator();
    DictationCoordinator(const DictationCoordinator&) = delete;
    DictationCoordinator& operator=(const DictationCoordinator&) = delete;

    // Starts a run. A running early recording becomes the run's recording, so the words
    // spoken since the press are kept; otherwise the recorder starts now.
    void start(DictationTriggerMode triggerMode, const ShortcutAction& action);
    // Starts the recorder for a press whose meaning is not decided yet (a single tap waiting out
    // the double-tap window, a hold waiting for its delay, a modifier that may grow into a
    // combination), so that a run made of it keeps what was said with the press. Nothing is
    // reported, shown or played, and silence ends nothing. Nothing while the recorder runs.
    void beginEarlyRecording();
    // Closes the early recording and deletes its file: the press was no dictation. Nothing when
    // none runs (a start has made it a run's recording).
    void discardEarlyRecording();
    bool hasEarlyRecording() const { return m_earlyRecording; }
    // Whether a run records (the recorder runs, and not for an early recording).
    bool isRecording() const;
    // Ignored when the recorder is not running.
    void stopAndCommit();
    // Another key has reached the focused program during the run (the user pressed it while
    // holding the shortcut), so the run's text must not be pasted over what that key did: a
    // recording stops as with stopAndCommit, a run past recording goes on; the text is
    // transcribed, processed and kept in History, and the run ends in a failure saying it was
    // not inserted. Nothing once the text is being inserted, or when no run is under way.
    void stopAndKeepInHistory();
    // The screen has been locked during the run (followed by the coordinator itself with the
    // probe, or told by a press at the locked screen): a recording stops there, and the text of
    // a run before its insertion goes to History only (unless the field hides it), never to the
    // clipboard or the locker. False when no run is before its insertion.
    bool stopAtScreenLock();
    // Asked while a run is before its insertion, and once more just before the text is handed
    // to the inserter; none: the screen is never taken for locked. Outlives the coordinator.
    void setScreenLockProbe(ScreenLockProbe* probe) { m_screenLock = probe; }
    // Whether silence may end the current recording (an automatic one starts without).
    void setSilenceStopEnabled(bool enabled);
    // Whether the current run has heard voice: its recording has, or it is past recording.
    bool hasHeardVoice() const;
    // Abandons the run at whatever step it is and reports idle; also when nothing runs.
    void cancel();
    // The application quits: what the user has said is finished within `limit` seconds. A
    // recording under way stops now and its words go to History only; a run being transcribed
    // (or processed) goes on, and its text is pasted where its target still has the focus, else
    // kept in History only. Every History entry still waiting for its field's answer is decided
    // by the limit (its field read again meanwhile): one whose field never told that it hides
    // its text is kept. Then the inserter's paste under way ends or is told. At the limit, a
    // transcription still under way is given up with its recording (its words are lost: logged),
    // and a text action still under way keeps the dictated words in History unchanged. `done`
    // runs once on the main queue when all of that has ended, at the latest after `limit`; at
    // once when nothing is pending. A later call (a second quit request, with a shorter limit)
    // ends the same wait sooner: every `done` given runs once, when it ends.
    void finishPending(double limit, std::function<void()> done);
    // Cuts the start sound off if it still plays (a run taken back at once leaves no sound).
    void stopStartSound();
    void transformSelectedText(const SelectedTextInput& input, const ShortcutAction& action);
    void unloadDictationModel(DictationModelKind model);

    const DictationRecorder& recorder() const { return *m_parts.recorder; }
    // Whether a dictation with `model` would find a model to transcribe with.
    bool hasUsableModel(DictationModelKind model) const {
        return m_parts.transcriber->hasUsableModel(model);
    }
    // Whether a run with `action` could apply it: plain dictation always; translate and style
    // only where the build has a service for them.
    bool canRunAction(const ShortcutAction& action) const {
        return action.kind() == ShortcutAction::Kind::dictate || m_parts.textActions->isAvailable();
    }
    const std::string& activeRunID() const { return m_activeRunID; }
    bool hasPipelineTask() const { return m_pipelineTask != nullptr; }
    // Whether the current run's insertion has yet to end it (its minimum time or its paste's
    // outcome is still to come).
    bool hasPendingInsertionCompletion() const {
        return m_insertionCompletion.isValid() || m_insertionEnd != nullptr;
    }

    // A recogniser's raw text to the text that is inserted: blanks and "[BLANK_AUDIO]" markers
    // removed, and nothing at all when only punctuation, symbols or blanks remain.
    static std::string cleanTranscript(const std::string& text);

    // What the run shows after a failed text action: the dictated text was inserted unchanged
    // (fallback), or the selection was left unchanged (no change).
    static DictationPhase fallbackFailure(const TextActionFailure& failure,
                                          const ShortcutAction& action);
    static DictationPhase noChangeFailure(const TextActionFailure& failure,
                                          const ShortcutAction& action);
    // What the run shows when the paste could not be posted: the text waits on the clipboard.
    static DictationPhase readyToPasteFailure();
    // What the run shows when a menu or window of Tavren (`byTavren`), or another program's
    // grab, kept the keyboard from the target; it names History only when the text is there.
    static DictationPhase keyboardHeldFailure(bool byTavren, bool inHistory);
    // What the run shows when the target did not ask for the pasted text in time (a program
    // busy when the chord came): it may still take it later; the text waits on the clipboard.
    static DictationPhase pasteNotReadFailure(bool inHistory);
    // What the run shows when the clipboard did not take the text: nothing was pasted.
    static DictationPhase clipboardRefusedFailure();
    // What the run shows when another program kept taking the clipboard over with other
    // content, so nothing was pasted; it names History only when the text is there.
    static DictationPhase clipboardTakenOverFailure(bool inHistory);
    // What a run kept from the focused application (stopAndKeepInHistory) shows at its end.
    static DictationPhase insertionWithheldFailure();
    // The same for a run into a field that hides its text: nothing of it was kept either.
    static DictationPhase hiddenTextWithheldFailure();
    // The same while the field has not answered: whether it is kept is not known yet, so the
    // run neither says it is in History nor speaks of a password.
    static DictationPhase unknownFieldWithheldFailure();
    // The same three for a run the screen's lock stopped (stopAtScreenLock).
    static DictationPhase screenLockedWithheldFailure();
    static DictationPhase screenLockedHiddenTextWithheldFailure();
    static DictationPhase screenLockedUnknownFieldWithheldFailure();
    // How a run whose microphone stopped during the recording ends, for the end it would have
    // had otherwise (idle after a paste or an empty transcript, or a failure): it says that
    // what was said after the stop was not heard, and a failure keeps its kind and message.
    static DictationPhase microphoneStoppedEnd(const DictationPhase& end);

private:
    struct PipelineTask;
    using Alive = std::shared_ptr<int>;
    // The field a run began in: where it is (the run's target at its start; every reading asks
    // about that window's field, never one the focus has moved to), whether it hides its text
    // (a password field) once a reading has answered, and what waits for that. Shared with the
    // run's pipeline, so that a run that has been superseded still knows its field.
    //
    // A key or click of the user's may move the focus within that window (Tab, Enter, a click
    // on "Sign in"), so a reading counts for the run only when it is of the run's own element,
    // the first one a reading named before any such input, or when no such input had come by
    // its answer. A reading answered after one is of some element, not necessarily the run's:
    // when no reading had named the run's element by then, the field stays unknown.
    //
    // The same rules follow the element a paste went into (`pasted`): read only once the
    // paste's outcome is known, so that a field that turned into a password field as the text
    // went in is read as it is then; its element is the one the paste's own reading named, and
    // the user's presses count from that reading on.
    struct RunField {
        struct Waiter {
            std::function<void(std::optional<bool>)> then;
            bool untilReadingEnds = false; // else until an answer or kFieldAnswerLimit
            bool done = false;
            bool limitArmed = false; // its kFieldAnswerLimit counts (from the field's arming)
        };
        AppInfo target;
        std::string runID;
        bool pasted = false;           // the element the paste went into, not the run's start
        bool armed = true;             // readings may be made (the pasted one: after the paste)
        std::optional<bool> hidesText; // what the first reading that answered told
        bool reading = false;          // a reading is under way
        bool readAgainScheduled = false;
        int unanswered = 0; // readings that did not answer
        std::vector<std::shared_ptr<Waiter>> waiting;
        std::string element; // the run's own element; empty while no reading named it
        // The user's presses counted when the run began; none where they are not counted.
        std::optional<std::uint64_t> inputsAtStart;
    };

    // Wraps a main-queue job so that it does nothing once the coordinator is gone.
    template <typename F> auto weakly(F&& job) {
        return [alive = std::weak_ptr<int>(m_alive),
                job = std::forward<F>(job)](auto&&... args) mutable {
            if (alive.lock())
                job(std::forward<decltype(args)>(args)...);
        };
    }

    void cancelPendingPipeline();
    Status startRecorder(const AppSettings& settings, DictationTriggerMode triggerMode);
    void handleRecorderStartFailure(const AppSettings& settings, const Error& error);
    // The recorder's reports; an early recording's are not a run's.
    void recorderHeardSilence();
    void recorderFailed(const Error& error);
    // The no-voice end of a run nobody stops.
    void armNoVoiceCheck();
    void checkForVoice(const std::string& runID);
    // The model a recording of `runID` is for failed to load: the recording ends at once.
    void modelLoadFailed(const std::string& runID, const Error& error);

    // Pipeline of a recorded run (dictationpipeline.cpp).
    void transcribeAndCommit(const std::shared_ptr<PipelineTask>& task);
    void didTranscribe(const std::shared_ptr<PipelineTask>& task, Result<std::string> transcript);
    void didProcess(const std::shared_ptr<PipelineTask>& task,
                    Result<TextActionResult, TextActionFailure> outcome);
    void process(const std::shared_ptr<PipelineTask>& task, const std::string& text,
                 std::function<void(Result<TextActionResult, TextActionFailure>)> then);
    struct HistoryReport {
        DictationHistoryEntry entry;
        DictationPerformanceMetrics metrics;
        std::shared_ptr<RunField> field;  // the run's, from its start
        std::shared_ptr<RunField> pasted; // the element the paste went into; none: no paste
    };
    // Inserts the text, or keeps it in History only (stopAndKeepInHistory, stopAtScreenLock, a
    // quit that finds the target without the focus); its history entry is reported once the
    // readings of its fields have decided it.
    void commit(const std::string& text, std::optional<DictationPhase> followupFailure,
                const std::string& runID, std::optional<HistoryReport> history);
    void withholdInsertion(const std::string& runID, const std::string& text,
                           std::optional<HistoryReport> history);
    void insertText(const std::string& text, std::optional<DictationPhase> followupFailure,
                    const std::string& runID, std::optional<HistoryReport> history);
    // The end of a run's insertion: due kInsertionCompletionDelay after it began, and once the
    // paste's outcome is known, whichever comes later.
    struct InsertionEnd {
        bool due = false;
        bool outcomeKnown = false;
        std::optional<InsertionFailure> failure;
        std::optional<DictationPhase> followupFailure;
        std::shared_ptr<bool> inHistory; // whether the text is in History, for the failure
        // The element the paste went into; a failure waits for its reading under way, which
        // may decide whether the text is in History.
        std::shared_ptr<RunField> pasted;
        bool waitedForPastedReading = false;
        // The paste's own reading has been told: until then the inserter may not count the
        // insertion as pending yet.
        bool fieldTold = false;
    };
    void endInsertion(const std::string& runID, const std::shared_ptr<InsertionEnd>& end);
    // Asks the inserter about the field the run starts in (m_runField).
    void readRunField();
    // The run's fields and what they decide for History (dictationhistory.cpp).
    // Reads `field` again, off the main thread, unless it is known or a reading is under way.
    void readField(const std::shared_ptr<RunField>& field);
    // A reading of `field` ended with `readout`.
    void fieldRead(const std::shared_ptr<RunField>& field, const FieldReadout& readout);
    // Whether the user has pressed a key or button since `field`'s run began.
    bool inputSince(const RunField& field) const;
    // Whether `readout` tells about `field`: it is of the run's own element, or came before any
    // key or click of the user's. Such a reading that names an element while the run has none
    // makes it the run's.
    bool counts(RunField& field, const FieldReadout& readout) const;
    // Whether a reading may still tell about `field`: not once the user has pressed a key or
    // button while no reading had named the run's element.
    bool canStillAnswer(const RunField& field) const;
    // No reading can tell about `field` any more: everything waiting learns it is unknown.
    static void fieldUnknowable(const std::shared_ptr<RunField>& field);
    // A reading answered: the first answer holds, and everything waiting learns it.
    static void fieldAnswered(const std::shared_ptr<RunField>& field, bool hidesText);
    // Lets the pasted-into `field` be read now that the paste's outcome is known: its waiters'
    // limits count from now.
    void armField(const std::shared_ptr<RunField>& field);
    void armLimit(const std::shared_ptr<RunField>& field,
                  const std::shared_ptr<RunField::Waiter>& waiter);
    // What the paste's own reading tells of the field the paste goes into, for History: a plain
    // one stands for that field only when it is of the run's own element, or no key or click of
    // the user's has come since the start.
    PasteReading pasteReadingOf(const RunField* field, const FieldReadout& readout) const;
    // Runs `then` with whether `field` hides its text once a reading has answered, reading it
    // again meanwhile; with nothing when none has within kFieldAnswerLimit, or none can any
    // more. False for no field. The waiter, or none when `then` ran at once.
    std::shared_ptr<RunField::Waiter> whenFieldKnown(const std::shared_ptr<RunField>& field,
                                                     std::function<void(std::optional<bool>)> then);
    // The same, waiting no longer than the reading under way (or one started now): nothing
    // when it ends without an answer.
    void whenFieldRead(const std::shared_ptr<RunField>& field,
                       std::function<void(std::optional<bool>)> then);
    std::shared_ptr<RunField::Waiter> waitForField(const std::shared_ptr<RunField>& field,
                                                   bool untilReadingEnds,
                                                   std::function<void(std::optional<bool>)> then);
    // A run's History entry while the readings of its fields have not decided it
    // (historydecision.h).
    struct PendingEntry {
        std::string runID;
        HistoryReport history;
        std::shared_ptr<bool> kept; // learns that the entry was kept
        HistoryFacts facts;
        bool decided = false;
        // What waits on its fields for their answers, let go of once it is decided.
        std::vector<std::pair<std::weak_ptr<RunField>, std::shared_ptr<RunField::Waiter>>> waiters;
    };
    // Reports the entry once the readings of its fields have decided that it is kept (see
    // historydecision.h), whichever way the run ends. `kept`, when given, learns that it was.
    // The entry while it waits (a paste's entry learns the paste's own reading later), or none.
    std::shared_ptr<PendingEntry> keepUnlessHidden(const std::string& runID, HistoryReport history,
                                                   std::shared_ptr<bool> kept = {});
    // Gathers `field`'s answers into the entry's `answer`.
    void watchField(const std::shared_ptr<PendingEntry>& entry,
                    const std::shared_ptr<RunField>& field, FieldAnswer HistoryFacts::*answer);
    void pasteRead(const std::shared_ptr<PendingEntry>& entry, PasteReading reading);
    // Asks the decision again; a verdict other than waiting reports or drops the entry.
    void decideEntry(const std::shared_ptr<PendingEntry>& entry);
    void decideEntries();
    bool isStale(const PipelineTask& task) const;
    void pipelineCancelled(const PipelineTask& task);
    void finishPipeline(const std::shared_ptr<PipelineTask>& task);
    // A new history entry of the task's action for the current target, made now.
    DictationHistoryEntry newHistoryEntry(const PipelineTask& task, std::string originalText) const;
    // The same for a dictated run's text, `finalText` after its action.
    HistoryReport dictatedReport(const PipelineTask& task, std::string finalText) const;

    // Selected-text runs (dictationselectedtext.cpp).
    void processSelectedTextAndCommit(const std::shared_ptr<PipelineTask>& task);
    void didProcessSelectedText(const std::shared_ptr<PipelineTask>& task,
                                Result<TextActionResult, TextActionFailure> outcome);

    void reportPhase(const DictationPhase& phase);
    void reportTarget(const AppInfo& target);
    void reportTranscript(const std::string& text);
    void reportAudioLevel(double level);
    void reportHistoryEntry(const DictationHistoryEntry& entry,
                            const DictationPerformanceMetrics& metrics);
    void reportFinishInsertion(const std::string& text);

    SettingsProvider m_settingsProvider;
    DictationCollaborators m_parts;
    Scheduler& m_mainQueue;
    const Clock& m_clock;

    AppInfo m_currentTarget;
    ShortcutAction m_currentAction;
    std::string m_activeRunID;
    std::shared_ptr<PipelineTask> m_pipelineTask;
    // The run whose text goes to History only (stopAndKeepInHistory, stopAtScreenLock, a quit),
    // and why.
    enum class Withheld { otherKeyPressed, screenLocked, quit };
    std::string m_insertionWithheldRunID;
    Withheld m_withheldBy = Withheld::otherKeyPressed;
    // The run whose microphone stopped during its recording: its end says so (reportPhase).
    std::string m_microphoneStoppedRunID;
    ScreenLockProbe* m_screenLock = nullptr;
    TaskHandle m_screenLockPoll;
    // Asks the probe, while a run is before its insertion, every kScreenLockPollInterval.
    void armScreenLockPoll();
    void pollScreenLock();
    bool screenIsLocked() const;
    // Whether the current run is before its insertion: recording, transcribing or processing.
    bool isBeforeInsertion() const { return isRecording() || m_pipelineTask != nullptr; }
    // The field the current run started in.
    std::shared_ptr<RunField> m_runField;
    TaskHandle m_insertionCompletion;
    // The current run's insertion waiting to end it.
    std::shared_ptr<InsertionEnd> m_insertionEnd;
    // The recorder runs for a press not yet decided (beginEarlyRecording).
    bool m_earlyRecording = false;
    // When the recorder began the current recording (an early one included), seconds of uptime.
    double m_recordingBeganAt = 0;
    // Whether silence may end the current run's recording.
    bool m_silenceStopEnabled = false;
    TaskHandle m_noVoiceCheck;
    // History entries waiting for their fields' answers.
    std::vector<std::shared_ptr<PendingEntry>> m_pendingEntries;
    // The quit's wait for what is pending (finishPending; dictationquit.cpp).
    struct QuitWait {
        std::vector<std::function<void()>> done;
        double deadline = 0; // uptime
        bool inserterAsked = false;
        bool pasteSettled = false;
    };
    std::shared_ptr<QuitWait> m_quitWait;
    // The application quits (finishPending was called), and the quit's wait has ended.
    bool m_quitting = false;
    bool m_quitLimitPassed = false;
    void quitWaitProgressed();
    void askInserterToFinish(const std::shared_ptr<QuitWait>& wait, double limit);
    void quitLimitReached(const std::shared_ptr<QuitWait>& wait);
    // The quit's limit came while the run was transcribed or processed.
    void abandonPipelineAtQuit();
    // Whether the run's target window still has the focus: at a quit nothing is pasted
    // anywhere else.
    bool targetStillFocused() const;
    Alive m_alive = std::make_shared<int>(0);
};

} // namespace tavren
