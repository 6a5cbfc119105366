#pragma once

#include "account/textactionresult.h"
#include "core/appinfo.h"
#include "core/result.h"
#include "core/settingsenums.h"
#include "core/shortcutaction.h"
#include "platform/insertioncontextsource.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tavren {

struct AppSettings;
class Scheduler;

// The parts a dictation run is made of, as the coordinator uses them. Each has a real adapter
// (dictationadapters.h) and a fake in the tests. All calls are made on the main thread.

class DictationRecorder {
public:
    virtual ~DictationRecorder() = default;
    // Starts capture. The callbacks run on the main thread, for this capture only. On failure
    // the caller resets the recorder with resetAfterFailedStart.
    virtual Status start(const AppSettings& settings, DictationTriggerMode triggerMode,
                         std::function<void(double)> onAudioLevel, std::function<void()> onSilence,
                         std::function<void(const Error&)> onError) = 0;
    // Stops capture and hands over the recording, which the caller then deletes; none when
    // nothing usable was captured (the recorder has deleted its file then).
    virtual std::optional<std::filesystem::path> stopAndReturnPath() = 0;
    // Why the last stop handed over nothing, when the microphone is to blame: its stream had
    // not opened by then (the sound server had not answered), or its opening had failed. None
    // when the stop handed a recording over or simply captured nothing.
    virtual std::optional<Error> stopFailure() const { return std::nullopt; }
    // The recording the last stop handed over, already as 16 kHz mono samples; once. None when
    // the recorder has none: the recogniser then reads the file.
    virtual std::shared_ptr<const std::vector<float>> takeSpeechSamples() { return {}; }
    // Stops capture if it runs and deletes its recording.
    virtual void cancel() = 0;
    virtual void resetAfterFailedStart(bool removeTemporaryRecording) = 0;
    virtual bool isRunning() const = 0;
    // Turns the running capture's silence stop on or off (an automatic recording starts with it
    // off while its key is held).
    virtual void setSilenceStopEnabled(bool /*enabled*/) {}
    // Whether the running capture has heard voice.
    virtual bool hasDetectedVoice() const { return false; }
    // The running capture takes nothing it hears until `uptime` (seconds) for voice: our own
    // start sound plays into it.
    virtual void ignoreVoiceUntil(double /*uptime*/) {}
};

class DictationTranscriber {
public:
    using Completion = std::function<void(Result<std::string>)>;
    virtual ~DictationTranscriber() = default;
    // Recognises the recording off the main thread (its `speechSamples` when given, else the
    // file); `done` runs once on `resultQueue`, with a cancellation error when `stop` was
    // requested in time.
    virtual void transcribe(const std::filesystem::path& audioFile,
                            std::shared_ptr<const std::vector<float>> speechSamples,
                            DictationModelKind model, std::stop_token stop, Scheduler& resultQueue,
                            Completion done) = 0;
    // Frees a loaded model; returns at once.
    virtual void unload(DictationModelKind model, Scheduler& resultQueue) = 0;
    // Starts loading, off the main thread, the model a run with `model` will use, so that the
    // load overlaps the recording; returns at once. A later transcription waits for it. When
    // the load fails so that the transcription would fail too, `onLoadFailed` runs on
    // `resultQueue` with its error.
    virtual void prepare(DictationModelKind /*model*/, Scheduler& /*resultQueue*/,
                         std::function<void(const Error&)> /*onLoadFailed*/) {}
    // Whether a transcription with `model` would find a model to run (its own or the one it
    // falls back to), so a start without one can be refused before the user speaks. Reads
    // only the file system; returns at once.
    virtual bool hasUsableModel(DictationModelKind model) const = 0;
};

class DictationTextActions {
public:
    using Outcome = Result<TextActionResult, TextActionFailure>;
    virtual ~DictationTextActions() = default;
    // Applies a translate or style action off the main thread; `done` runs once on
    // `resultQueue`; a stop request ends it in a cancellation.
    virtual void process(std::string text, ShortcutAction action, std::stop_token stop,
                         Scheduler& resultQueue, std::function<void(Outcome)> done) = 0;
    // Whether a translate or style action could run at all; false when the build has no
    // service to send it to, so a start can be refused before the user speaks.
    virtual bool isAvailable() const = 0;
};

// Why an insertion's text did not reach the target.
enum class InsertionFailure {
    pasteNotPosted,       // the paste chord could not be posted
    keyboardHeldByTavren, // a menu or window of Tavren kept the keyboard
    keyboardHeld,         // another program's grab (an open menu) kept the keyboard
    screenLocked,         // the screen was locked as the text went in: nothing was pasted, and
                          // the user's clipboard is back
    pasteNotRead,     // posted, but the target did not ask for the text in time (a busy program)
    clipboardRefused, // the clipboard did not take the text: nothing was pasted
    // another program (a clipboard manager) kept the clipboard with other content, so no paste
    // was posted: it would have pasted that content
    clipboardTakenOver,
};

// What an inserter reports about one insertion, each on the main thread.
struct InsertionReports {
    // Once, before the paste: what the reading of the receiving field told.
    std::function<void(FieldReadout)> onField;
    // Once, when the paste's outcome is known: nothing when the text went in (the target read
    // it, or whether it did cannot be seen), else why not. A text that did not go in is left on
    // the clipboard (except when the clipboard refused it).
    std::function<void(std::optional<InsertionFailure>)> onPasteDone;
};

class DictationInserter {
public:
    virtual ~DictationInserter() = default;
    // A recording has started: whatever the insertion needs of the desktop that does not depend
    // on the words (the user's clipboard, when it is to be restored) can be read meanwhile.
    virtual void prepare(bool /*restoreClipboard*/) {}
    // Finds out, off the main thread, whether the field that has the focus in `target` (in its
    // window, when it has one) hides its text (a password field); `known` runs once on the main
    // thread. Asked when a run starts, and again until it answers, so that each of the run's
    // ends knows the field.
    virtual void readField(const AppInfo& /*target*/, std::function<void(FieldReadout)> known) {
        known(FieldReading::plain);
    }
    // How many keys and buttons the user has pressed so far (other than the shortcuts'), which
    // tells whether the focus may have moved between two moments; none where they are not
    // counted.
    virtual std::optional<std::uint64_t> userInputCount() const { return std::nullopt; }
    // Schedules the paste into the target and returns at once; see InsertionReports. Every
    // insertion reports its outcome, within seconds.
    // `addSpacing`: put a space in front when the text would run into the word before it.
    // `fieldHidesText`: the run's field is known to hide its text (a password field): the text
    // goes in as it is, marked as a secret on the clipboard, which is given back at once.
    virtual void insert(const std::string& text, const AppInfo& target, bool restoreClipboard,
                        bool addSpacing, InsertionReports reports, bool fieldHidesText = false) = 0;
    // For a quit: lets a paste waiting for its read end, and the user's clipboard come back,
    // within `limit` seconds; `done` runs once on the main thread when nothing waits any more,
    // or at the limit.
    virtual void finishPending(double /*limit*/, std::function<void()> done) { done(); }
};

class DictationEffects {
public:
    virtual ~DictationEffects() = default;
    virtual void recordingWillStart(const AppSettings& settings) = 0;
    virtual void recordingDidStart(const AppSettings& settings) = 0;
    virtual void recordingDidFinish(const AppSettings& settings, bool cancelled) = 0;
    // Cuts the start sound off if it still plays.
    virtual void stopStartSound() = 0;
    // When the start sound that recordingWillStart played ends, seconds of uptime; 0 when none
    // plays.
    virtual double startSoundEndUptime() const { return 0; }
    virtual void playShortcutActionSoundIfNeeded(const AppSettings& settings) = 0;
};

class DictationTargetLookup {
public:
    virtual ~DictationTargetLookup() = default;
    // The application that will receive the text, leaving out `excluding`; never fails.
    virtual AppInfo focusedTarget(const std::optional<std::string>& excluding) = 0;
};

struct DictationCollaborators {
    std::unique_ptr<DictationRecorder> recorder;
    std::unique_ptr<DictationTranscriber> transcriber;
    std::unique_ptr<DictationTextActions> textActions;
    std::unique_ptr<DictationInserter> inserter;
    std::unique_ptr<DictationEffects> effects;
    std::unique_ptr<DictationTargetLookup> targetLookup;
};

} // namespace tavren
