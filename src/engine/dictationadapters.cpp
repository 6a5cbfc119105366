#include "engine/dictationadapters.h"

#include "account/textactionprocessor.h"
#include "core/appsettings.h"
#include "engine/audio/localaudiorecorder.h"
#include "engine/audio/recordingeffectscontroller.h"
#include "engine/desktop/textinserter.h"
#include "engine/speech/localautotranscriber.h"

namespace tavren {

namespace {

RecordingSettings recordingSettings(const AppSettings& settings) {
    return {settings.selectedInputDeviceUID, settings.silenceThreshold,
            settings.autoStopAfterSilence};
}

RecordingEffectsSettings effectsSettings(const AppSettings& settings) {
    return {settings.playSoundEffects, settings.soundEffectChoice, settings.muteWhileRecording,
            settings.pauseMediaWhileRecording};
}

} // namespace

LocalRecorderAdapter::LocalRecorderAdapter(std::unique_ptr<LocalAudioRecorder> recorder)
    : m_recorder(std::move(recorder)) {}
LocalRecorderAdapter::~LocalRecorderAdapter() = default;

Status LocalRecorderAdapter::start(const AppSettings& settings, DictationTriggerMode triggerMode,
                                   std::function<void(double)> onAudioLevel,
                                   std::function<void()> onSilence,
                                   std::function<void(const Error&)> onError) {
    return m_recorder->start(recordingSettings(settings), triggerMode, std::move(onAudioLevel),
                             std::move(onSilence), std::move(onError));
}

std::optional<std::filesystem::path> LocalRecorderAdapter::stopAndReturnPath() {
    return m_recorder->stopAndReturnPath();
}

std::optional<Error> LocalRecorderAdapter::stopFailure() const {
    return m_recorder->stopFailure();
}

std::shared_ptr<const std::vector<float>> LocalRecorderAdapter::takeSpeechSamples() {
    return m_recorder->takeSpeechSamples();
}

void LocalRecorderAdapter::cancel() {
    m_recorder->cancel();
}

void LocalRecorderAdapter::resetAfterFailedStart(bool removeTemporaryRecording) {
    m_recorder->resetAfterFailedStart(removeTemporaryRecording);
}

bool LocalRecorderAdapter::isRunning() const {
    return m_recorder->isRunning();
}

void LocalRecorderAdapter::setSilenceStopEnabled(bool enabled) {
    m_recorder->setSilenceStopEnabled(enabled);
}

bool LocalRecorderAdapter::hasDetectedVoice() const {
    return m_recorder->hasDetectedVoice();
}

void LocalRecorderAdapter::ignoreVoiceUntil(double uptime) {
    m_recorder->ignoreVoiceUntil(uptime);
}

LocalTranscriberAdapter::LocalTranscriberAdapter(std::unique_ptr<LocalAutoTranscriber> transcriber)
    : m_transcriber(std::move(transcriber)) {}
LocalTranscriberAdapter::~LocalTranscriberAdapter() = default;

void LocalTranscriberAdapter::transcribe(const std::filesystem::path& audioFile,
                                         std::shared_ptr<const std::vector<float>> speechSamples,
                                         DictationModelKind model, std::stop_token stop,
                                         Scheduler& resultQueue, Completion done) {
    m_transcriber->transcribe(audioFile, model, stop, resultQueue, std::move(done),
                              std::move(speechSamples));
}

void LocalTranscriberAdapter::prepare(DictationModelKind model, Scheduler& resultQueue,
                                      std::function<void(const Error&)> onLoadFailed) {
    m_transcriber->prepare(model, &resultQueue, std::move(onLoadFailed));
}

void LocalTranscriberAdapter::unload(DictationModelKind model, Scheduler& resultQueue) {
    m_transcriber->unload(model, resultQueue);
}

bool LocalTranscriberAdapter::hasUsableModel(DictationModelKind model) const {
    return m_transcriber->hasUsableModel(model);
}

TextActionProcessorAdapter::TextActionProcessorAdapter(
    std::unique_ptr<TextActionProcessor> processor)
    : m_processor(std::move(processor)) {}
TextActionProcessorAdapter::~TextActionProcessorAdapter() = default;

void TextActionProcessorAdapter::process(std::string text, ShortcutAction action,
                                         std::stop_token stop, Scheduler& resultQueue,
                                         std::function<void(Outcome)> done) {
    m_processor->process(std::move(text), std::move(action), stop, resultQueue, std::move(done));
}

bool TextActionProcessorAdapter::isAvailable() const {
    return m_processor->hasService();
}

TextInserterAdapter::TextInserterAdapter(std::unique_ptr<TextInserter> inserter)
    : m_inserter(std::move(inserter)) {}
TextInserterAdapter::~TextInserterAdapter() = default;

void TextInserterAdapter::prepare(bool restoreClipboard) {
    if (restoreClipboard)
        m_inserter->prepare();
}

std::optional<std::uint64_t> TextInserterAdapter::userInputCount() const {
    return m_inserter->userInputCount();
}

void TextInserterAdapter::readField(const AppInfo& target,
                                    std::function<void(FieldReadout)> known) {
    const bool isTarget = target.pid.has_value() || target.window != 0;
    m_inserter->readField(isTarget ? std::optional<AppInfo>(target) : std::nullopt,
                          std::move(known));
}

void TextInserterAdapter::insert(const std::string& text, const AppInfo& target,
                                 bool restoreClipboard, bool addSpacing, InsertionReports reports,
                                 bool fieldHidesText) {
    const bool isTarget = target.pid.has_value() || target.window != 0;
    TextInserter::PasteDone done;
    if (reports.onPasteDone)
        done = [report =
                    std::move(reports.onPasteDone)](std::optional<TextInserter::PasteFailure> why) {
            if (!why)
                return report(std::nullopt);
            switch (*why) {
            case TextInserter::PasteFailure::keyboardHeldByOwnWindow:
                return report(InsertionFailure::keyboardHeldByTavren);
            case TextInserter::PasteFailure::keyboardHeld:
                return report(InsertionFailure::keyboardHeld);
            case TextInserter::PasteFailure::screenLocked:
                return report(InsertionFailure::screenLocked);
            case TextInserter::PasteFailure::notRead:
                return report(InsertionFailure::pasteNotRead);
            case TextInserter::PasteFailure::clipboardRefused:
                return report(InsertionFailure::clipboardRefused);
            case TextInserter::PasteFailure::clipboardTakenOver:
                return report(InsertionFailure::clipboardTakenOver);
            case TextInserter::PasteFailure::chordNotPosted:
                break;
            }
            report(InsertionFailure::pasteNotPosted);
        };
    m_inserter->insert(text, isTarget ? std::optional<AppInfo>(target) : std::nullopt,
                       restoreClipboard, std::move(done), addSpacing, std::move(reports.onField),
                       fieldHidesText);
}

void TextInserterAdapter::finishPending(double limit, std::function<void()> done) {
    m_inserter->finishPending(limit, std::move(done));
}

RecordingEffectsAdapter::RecordingEffectsAdapter(
    std::unique_ptr<RecordingEffectsController> effects)
    : m_owned(std::move(effects)), m_effects(m_owned.get()) {}
RecordingEffectsAdapter::RecordingEffectsAdapter(RecordingEffectsController& effects)
    : m_effects(&effects) {}
RecordingEffectsAdapter::~RecordingEffectsAdapter() = default;

void RecordingEffectsAdapter::recordingWillStart(const AppSettings& settings) {
    m_effects->recordingWillStart(effectsSettings(settings));
}

void RecordingEffectsAdapter::recordingDidStart(const AppSettings& settings) {
    m_effects->recordingDidStart(effectsSettings(settings));
}

void RecordingEffectsAdapter::recordingDidFinish(const AppSettings& settings, bool cancelled) {
    m_effects->recordingDidFinish(effectsSettings(settings), cancelled);
}

void RecordingEffectsAdapter::stopStartSound() {
    m_effects->stopStartSound();
}

double RecordingEffectsAdapter::startSoundEndUptime() const {
    return m_effects->startSoundEndUptime();
}

void RecordingEffectsAdapter::playShortcutActionSoundIfNeeded(const AppSettings& settings) {
    m_effects->playShortcutActionSoundIfNeeded(effectsSettings(settings));
}

AppInfo FocusedAppTargetLookup::focusedTarget(const std::optional<std::string>& excluding) {
    return AppInfo::focusedTarget(excluding);
}

} // namespace tavren
