#pragma once

#include "core/appsettings.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "engine/dictationcollaborators.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavren::test {

// One ordered record of what the coordinator asked of its collaborators.
struct CallLog {
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
};

// Writes real files so that the tests can see each recording deleted.
class FakeRecorder final : public DictationRecorder {
public:
    // Every recording made is listed in `made`, which outlives the recorder.
    FakeRecorder(CallLog& log, std::filesystem::path dir,
                 std::vector<std::filesystem::path>& recordings)
        : made(recordings), m_log(log), m_dir(std::move(dir)) {}

    std::optional<Error> startError; // the next start fails with it
    bool capturesAudio = true;       // false: the stop hands over nothing
    // What the next stop hands over beside its file, as the recogniser takes it.
    std::shared_ptr<const std::vector<float>> speechSamples;

    Status start(const AppSettings&, DictationTriggerMode mode, std::function<void(double)> level,
                 std::function<void()> silence, std::function<void(const Error&)> error) override {
        m_log.add(std::string("recorder.start ") + std::string(rawValue(mode)));
        if (m_running)
            cancel();
        m_file = m_dir / ("Tavren-" + makeUuid() + ".wav");
        std::ofstream(*m_file) << "RIFF";
        made.push_back(*m_file);
        if (startError) {
            auto failure = *startError;
            startError.reset();
            return failure; // the file stays until resetAfterFailedStart
        }
        m_running = true;
        detectedVoice = false;
        m_level = std::move(level);
        m_silence = std::move(silence);
        m_error = std::move(error);
        return {};
    }
    std::optional<std::filesystem::path> stopAndReturnPath() override {
        m_log.add("recorder.stop");
        m_running = false;
        if (!capturesAudio) {
            removeFile();
            return std::nullopt;
        }
        m_handedSamples = std::exchange(speechSamples, nullptr);
        return std::exchange(m_file, std::nullopt);
    }
    std::shared_ptr<const std::vector<float>> takeSpeechSamples() override {
        return std::exchange(m_handedSamples, nullptr);
    }
    void cancel() override {
        m_log.add("recorder.cancel");
        if (m_running) {
            m_running = false;
            removeFile();
        }
    }
    void resetAfterFailedStart(bool remove) override {
        m_log.add("recorder.resetAfterFailedStart");
        if (remove)
            removeFile();
    }
    bool isRunning() const override { return m_running; }
    // Kept apart from the call log, whose sequences the tests compare whole.
    void setSilenceStopEnabled(bool enabled) override { silenceStopChanges.push_back(enabled); }
    bool hasDetectedVoice() const override { return m_running && detectedVoice; }
    void ignoreVoiceUntil(double uptime) override { voiceIgnoredUntil.push_back(uptime); }

    // Whether the running capture has heard voice (a start forgets it).
    bool detectedVoice = false;
    std::vector<bool> silenceStopChanges;
    std::vector<double> voiceIgnoredUntil;

    // What the capture reports while it runs.
    void emitLevel(double level) { m_level(level); }
    void emitSilence() { m_silence(); }
    void emitError(const Error& error) { m_error(error); }

    std::vector<std::filesystem::path>& made;

private:
    void removeFile() {
        if (m_file)
            std::filesystem::remove(*m_file);
        m_file.reset();
    }

    CallLog& m_log;
    std::filesystem::path m_dir;
    std::optional<std::filesystem::path> m_file;
    std::shared_ptr<const std::vector<float>> m_handedSamples;
    bool m_running = false;
    std::function<void(double)> m_level;
    std::function<void()> m_silence;
    std::function<void(const Error&)> m_error;
};

// Keeps each request until the test answers it; the answer reaches the coordinator through the
// result queue, as the real worker's would.
template <typename Outcome> struct PendingRequest {
    std::stop_token stop;
    Scheduler* queue = nullptr;
    std::function<void(Outcome)> done;

    void answer(Outcome outcome) {
        queue->post(
            [done = done, outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
    }
};

class FakeTranscriber final : public DictationTranscriber {
public:
    explicit FakeTranscriber(CallLog& log) : m_log(log) {}

    void transcribe(const std::filesystem::path& file,
                    std::shared_ptr<const std::vector<float>> speechSamples,
                    DictationModelKind model, std::stop_token stop, Scheduler& queue,
                    Completion done) override {
        m_log.add(std::string("transcriber.transcribe ") + std::string(rawValue(model)));
        files.push_back(file);
        samples.push_back(std::move(speechSamples));
        requests.push_back({stop, &queue, std::move(done)});
    }
    void unload(DictationModelKind model, Scheduler&) override {
        m_log.add(std::string("transcriber.unload ") + std::string(rawValue(model)));
    }
    // Kept apart from the call log, whose sequences the tests compare whole.
    void prepare(DictationModelKind model, Scheduler& /*resultQueue*/,
                 std::function<void(const Error&)> reportLoadFailure) override {
        prepared.push_back(model);
        onLoadFailed = std::move(reportLoadFailure);
    }
    bool hasUsableModel(DictationModelKind model) const override {
        return usableModels.contains(model);
    }

    // The models a transcription would find; both by default.
    std::set<DictationModelKind> usableModels{DictationModelKind::whisperTiny,
                                              DictationModelKind::parakeetV3};

    std::vector<DictationModelKind> prepared;
    // The last prepare's report of a failed load, which a test calls as the queue would.
    std::function<void(const Error&)> onLoadFailed;
    std::vector<std::filesystem::path> files;
    std::vector<std::shared_ptr<const std::vector<float>>> samples;
    std::vector<PendingRequest<Result<std::string>>> requests;

private:
    CallLog& m_log;
};

class FakeTextActions final : public DictationTextActions {
public:
    explicit FakeTextActions(CallLog& log) : m_log(log) {}

    void process(std::string text, ShortcutAction action, std::stop_token stop, Scheduler& queue,
                 std::function<void(Outcome)> done) override {
        m_log.add("textActions.process " + std::string(rawValue(action.kind())) + " " + text);
        requests.push_back({stop, &queue, std::move(done)});
    }
    bool isAvailable() const override { return available; }

    std::vector<PendingRequest<Outcome>> requests;
    bool available = true; // false: a build without a text-action service

private:
    CallLog& m_log;
};

class FakeInserter final : public DictationInserter {
public:
    explicit FakeInserter(CallLog& log) : m_log(log) {}
    void prepare(bool restoreClipboard) override { prepared.push_back(restoreClipboard); }
    void readField(const AppInfo& target, std::function<void(FieldReadout)> known) override {
        fieldReads.push_back(target);
        if (answerStartFieldLater)
            startFieldAnswers.push_back(std::move(known));
        else
            known(reading(startFieldHidesText));
    }
    std::optional<std::uint64_t> userInputCount() const override { return inputCount; }
    void insert(const std::string& text, const AppInfo& target, bool restoreClipboard,
                bool addSpacing, InsertionReports reports, bool fieldHidesText = false) override {
        m_log.add("inserter.insert " + text);
        targets.push_back(target);
        restoreClipboardFlags.push_back(restoreClipboard);
        addSpacingFlags.push_back(addSpacing);
        hiddenFieldFlags.push_back(fieldHidesText);
        // One outcome an insertion: the first report counts, as with the real inserter.
        auto reported = std::make_shared<bool>(false);
        auto done = [reported, report = reports.onPasteDone](std::optional<InsertionFailure> why) {
            if (*reported || !report)
                return;
            *reported = true;
            report(why);
        };
        outcomes.push_back(done);
        pasteFailures.push_back([done] { done(InsertionFailure::pasteNotPosted); });
        keyboardHeldFailures.push_back([done] { done(InsertionFailure::keyboardHeldByTavren); });
        failureReports.push_back([done](InsertionFailure why) { done(why); });
        // The field is known at once, unless a test answers it later.
        if (answerFieldLater)
            fieldAnswers.push_back(std::move(reports.onField));
        else if (reports.onField)
            reports.onField(FieldReadout(
                fieldUnanswered ? FieldReading::noAnswer : reading(hidesText), pasteElement));
        // The target reads the text at once, unless a test tells the outcome itself.
        if (!answerOutcomeLater)
            done(std::nullopt);
    }
    void finishPending(double limit, std::function<void()> done) override {
        finishLimits.push_back(limit);
        if (finishPasteLater)
            pendingFinishes.push_back(std::move(done));
        else
            done();
    }
    static FieldReading reading(bool hidesText) {
        return hidesText ? FieldReading::hidesText : FieldReading::plain;
    }
    std::vector<bool> prepared; // each prepare's restoreClipboard
    std::vector<AppInfo> targets;
    std::vector<bool> restoreClipboardFlags;
    std::vector<bool> addSpacingFlags;
    std::vector<bool> hiddenFieldFlags; // fieldHidesText of each insertion
    // Whether a test tells each paste's outcome (through the lists below) instead of the paste
    // going in at once.
    bool answerOutcomeLater = false;
    // Each insertion's outcome report: nothing for a paste that went in, else why not.
    std::vector<std::function<void(std::optional<InsertionFailure>)>> outcomes;
    // Each insertion's report of a paste that could not be posted; a test calls it to play one.
    std::vector<std::function<void()>> pasteFailures;
    // The same for a menu or window of Tavren that kept the keyboard.
    std::vector<std::function<void()>> keyboardHeldFailures;
    // Each insertion's report of any failed paste.
    std::vector<std::function<void(InsertionFailure)>> failureReports;
    bool hidesText = false;       // what the field tells at the paste
    bool fieldUnanswered = false; // the paste's reading is not answered in time
    std::string pasteElement;     // the element the paste's reading is of
    bool answerFieldLater = false;
    std::vector<std::function<void(FieldReadout)>> fieldAnswers;
    // The same for every reading of the run's field (readField: at the start, and again while
    // it has not answered): the targets asked about, and what the field tells, at once or
    // when a test answers it.
    std::vector<AppInfo> fieldReads;
    bool startFieldHidesText = false;
    bool answerStartFieldLater = false;
    std::vector<std::function<void(FieldReadout)>> startFieldAnswers;
    // The user's key and button presses so far; none: not counted.
    std::optional<std::uint64_t> inputCount;
    // The limits finishPending was given; whether a test ends the paste's wait itself.
    std::vector<double> finishLimits;
    bool finishPasteLater = false;
    std::vector<std::function<void()>> pendingFinishes;

private:
    CallLog& m_log;
};

class FakeEffects final : public DictationEffects {
public:
    explicit FakeEffects(CallLog& log) : m_log(log) {}
    void recordingWillStart(const AppSettings&) override { m_log.add("effects.willStart"); }
    void recordingDidStart(const AppSettings&) override { m_log.add("effects.didStart"); }
    void recordingDidFinish(const AppSettings&, bool) override { m_log.add("effects.didFinish"); }
    void stopStartSound() override { m_log.add("effects.stopStartSound"); }
    double startSoundEndUptime() const override { return soundEndUptime; }
    void playShortcutActionSoundIfNeeded(const AppSettings&) override {
        m_log.add("effects.actionSound");
    }

    // What startSoundEndUptime answers.
    double soundEndUptime = 0;

private:
    CallLog& m_log;
};

class FakeTargetLookup final : public DictationTargetLookup {
public:
    AppInfo target{"Editor", std::string("org.example.Editor"), std::nullopt, 4242, 77};
    std::vector<std::optional<std::string>> excluded;
    AppInfo focusedTarget(const std::optional<std::string>& excluding) override {
        excluded.push_back(excluding);
        return target;
    }
};

} // namespace tavren::test
