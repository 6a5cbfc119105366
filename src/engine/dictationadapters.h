#pragma once

#include "engine/desktop/focusedapplookup.h"
#include "engine/dictationcollaborators.h"

#include <memory>

namespace tavren {

class LocalAudioRecorder;
class LocalAutoTranscriber;
class RecordingEffectsController;
class TextActionProcessor;
class TextInserter;

// The real parts of a dictation run behind the coordinator's interfaces. Each adapter owns its
// part; the composition root builds the parts on its platform backends and hands them over.

class LocalRecorderAdapter final : public DictationRecorder {
public:
    explicit LocalRecorderAdapter(std::unique_ptr<LocalAudioRecorder> recorder);
    ~LocalRecorderAdapter() override;
    Status start(const AppSettings& settings, DictationTriggerMode triggerMode,
                 std::function<void(double)> onAudioLevel, std::function<void()> onSilence,
                 std::function<void(const Error&)> onError) override;
    std::optional<std::filesystem::path> stopAndReturnPath() override;
    std::optional<Error> stopFailure() const override;
    std::shared_ptr<const std::vector<float>> takeSpeechSamples() override;
    void cancel() override;
    void resetAfterFailedStart(bool removeTemporaryRecording) override;
    bool isRunning() const override;
    void setSilenceStopEnabled(bool enabled) override;
    bool hasDetectedVoice() const override;
    void ignoreVoiceUntil(double uptime) override;

private:
    std::unique_ptr<LocalAudioRecorder> m_recorder;
};

class LocalTranscriberAdapter final : public DictationTranscriber {
public:
    explicit LocalTranscriberAdapter(std::unique_ptr<LocalAutoTranscriber> transcriber);
    ~LocalTranscriberAdapter() override;
    void transcribe(const std::filesystem::path& audioFile,
                    std::shared_ptr<const std::vector<float>> speechSamples,
                    DictationModelKind model, std::stop_token stop, Scheduler& resultQueue,
                    Completion done) override;
    void unload(DictationModelKind model, Scheduler& resultQueue) override;
    void prepare(DictationModelKind model, Scheduler& resultQueue,
                 std::function<void(const Error&)> onLoadFailed) override;
    bool hasUsableModel(DictationModelKind model) const override;

private:
    std::unique_ptr<LocalAutoTranscriber> m_transcriber;
};

class TextActionProcessorAdapter final : public DictationTextActions {
public:
    explicit TextActionProcessorAdapter(std::unique_ptr<TextActionProcessor> processor);
    ~TextActionProcessorAdapter() override;
    void process(std::string text, ShortcutAction action, std::stop_token stop,
                 Scheduler& resultQueue, std::function<void(Outcome)> done) override;
    bool isAvailable() const override;

private:
    std::unique_ptr<TextActionProcessor> m_processor;
};

class TextInserterAdapter final : public DictationInserter {
public:
    explicit TextInserterAdapter(std::unique_ptr<TextInserter> inserter);
    ~TextInserterAdapter() override;
    void prepare(bool restoreClipboard) override;
    void readField(const AppInfo& target, std::function<void(FieldReadout)> known) override;
    std::optional<std::uint64_t> userInputCount() const override;
    // A target without a process (the placeholder, this application) is no target: the text is
    // pasted wherever the focus is.
    void insert(const std::string& text, const AppInfo& target, bool restoreClipboard,
                bool addSpacing, InsertionReports reports, bool fieldHidesText = false) override;
    void finishPending(double limit, std::function<void()> done) override;

private:
    std::unique_ptr<TextInserter> m_inserter;
};

class RecordingEffectsAdapter final : public DictationEffects {
public:
    explicit RecordingEffectsAdapter(std::unique_ptr<RecordingEffectsController> effects);
    // Uses the process's one controller, which the settings page's preview shares.
    explicit RecordingEffectsAdapter(RecordingEffectsController& effects);
    ~RecordingEffectsAdapter() override;
    void recordingWillStart(const AppSettings& settings) override;
    void recordingDidStart(const AppSettings& settings) override;
    void recordingDidFinish(const AppSettings& settings, bool cancelled) override;
    void stopStartSound() override;
    double startSoundEndUptime() const override;
    void playShortcutActionSoundIfNeeded(const AppSettings& settings) override;

    // The settings page's sound preview goes through the same controller.
    RecordingEffectsController& controller() { return *m_effects; }

private:
    std::unique_ptr<RecordingEffectsController> m_owned;
    RecordingEffectsController* m_effects;
};

// AppInfo::focusedTarget, through the FocusedAppLookup the composition root installed.
class FocusedAppTargetLookup final : public DictationTargetLookup {
public:
    AppInfo focusedTarget(const std::optional<std::string>& excluding) override;
};

} // namespace tavren
