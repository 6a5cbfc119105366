#include "engine/speech/localautotranscriber.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/executorhop.h"
#include "engine/speech/modelerrors.h"

#include <malloc.h>

namespace tavren {

namespace {

// The raw values, as log lines write them.
std::string_view modelName(DictationModelKind model) {
    return model == DictationModelKind::parakeetV3 ? "parakeetV3" : "whisperTiny";
}

} // namespace

LocalAutoTranscriber::LocalAutoTranscriber()
    : LocalAutoTranscriber(makeWhisperEngine(), makeParakeetEngine()) {}

LocalAutoTranscriber::LocalAutoTranscriber(std::shared_ptr<SpeechEngine> whisperEngine,
                                           std::shared_ptr<SpeechEngine> parakeetEngine)
    : m_whisper(std::move(whisperEngine)), m_parakeet(std::move(parakeetEngine)) {}

LocalAutoTranscriber::~LocalAutoTranscriber() {
    // The executor joins its running job first: a warm-up in it must end now, not hold up the
    // quit until it has run its course.
    m_warmUp.request_stop();
}

void LocalAutoTranscriber::transcribe(std::filesystem::path audioFile, DictationModelKind model,
                                      std::stop_token stop, Scheduler& resultQueue, Completion done,
                                      std::shared_ptr<const std::vector<float>> speechSamples) {
    m_warmUp.request_stop();
    // Not SerialExecutor::run: that skips the completion of a request stopped before it
    // starts, and the caller must always hear back.
    m_executor.post([this, audioFile = std::move(audioFile), model, stop, &resultQueue,
                     done = std::move(done), speechSamples = std::move(speechSamples)]() mutable {
        auto result = std::make_shared<Result<std::string>>(
            transcribeNow(audioFile, model, stop, std::move(speechSamples)));
        resultQueue.post([done = std::move(done), result] { done(std::move(*result)); });
        // The run's buffers are freed but kept by the allocator's arenas of the worker threads
        // (tens of megabytes after a long recording); give them back once the text is on its
        // way, so that a loaded model costs what the engine itself needs.
        ::malloc_trim(0);
    });
}

void LocalAutoTranscriber::prepare(DictationModelKind model) {
    // Prepares before a request share one source, so that the request stops any of them.
    if (m_warmUp.stop_requested())
        m_warmUp = std::stop_source();
    m_executor.post([this, model, warmUpStop = m_warmUp.get_token()] {
        if (model == DictationModelKind::parakeetV3 &&
            runOnExecutor(m_parakeet.executor(), [this] { return m_parakeet.isAvailable(); })) {
            runOnExecutor(m_parakeet.executor(), [&] { m_parakeet.preload(warmUpStop); });
            return;
        }
        if (whisperPresent())
            runOnExecutor(m_whisper.executor(), [&] { m_whisper.preload(warmUpStop); });
    });
}

void LocalAutoTranscriber::unload(DictationModelKind model, Scheduler& resultQueue,
                                  std::function<void()> done) {
    m_executor.post([this, model, &resultQueue, done = std::move(done)] {
        if (model == DictationModelKind::parakeetV3)
            runOnExecutor(m_parakeet.executor(), [this] { m_parakeet.unload(); });
        if (done)
            resultQueue.post(done);
    });
}

bool LocalAutoTranscriber::whisperModelExists() {
    return BundledModelLocator::modelExists(BundledModelLocator::whisperTinyPath());
}

bool LocalAutoTranscriber::whisperPresent() {
    return runOnExecutor(m_whisper.executor(), [] { return whisperModelExists(); });
}

bool LocalAutoTranscriber::hasUsableModel(DictationModelKind model) const {
    if (whisperModelExists())
        return true;
    return model == DictationModelKind::parakeetV3 && m_parakeet.isAvailable();
}

Result<std::string>
LocalAutoTranscriber::fallback(const std::filesystem::path& audioFile,
                               const std::shared_ptr<const std::vector<float>>& speechSamples,
                               std::stop_token stop) {
    const Logger& log = DiagnosticLog::transcription();
    if (!whisperPresent()) {
        log.error("transcription failed reason=no_available_model");
        return noBundledModelError();
    }
    log.info("transcription using model=whisper_tiny reason=fallback_available");
    return runOnExecutor(m_whisper.executor(),
                         [&] { return m_whisper.transcribe(audioFile, stop, speechSamples); });
}

Result<std::string>
LocalAutoTranscriber::transcribeNow(const std::filesystem::path& audioFile,
                                    DictationModelKind model, std::stop_token stop,
                                    std::shared_ptr<const std::vector<float>> speechSamples) {
    if (stop.stop_requested())
        return Error::cancellation();
    const Logger& log = DiagnosticLog::transcription();
    log.info(concat("transcription requested model=", modelName(model),
                    " audioFile=", audioFile.filename().string()));

    if (model == DictationModelKind::whisperTiny) {
        if (!whisperPresent()) {
            log.error("transcription requested model=whisper_tiny unavailable");
            // The Parakeet model is never tried for a Whisper request.
            return fallback(audioFile, speechSamples, stop);
        }
        log.info("transcription using model=whisper_tiny reason=requested_available");
        return runOnExecutor(m_whisper.executor(),
                             [&] { return m_whisper.transcribe(audioFile, stop, speechSamples); });
    }

    const bool available =
        runOnExecutor(m_parakeet.executor(), [this] { return m_parakeet.isAvailable(); });
    if (!available) {
        log.error("transcription requested model=parakeet_v3 unavailable");
        return fallback(audioFile, speechSamples, stop);
    }
    log.info("transcription using model=parakeet_v3 reason=requested_available");
    auto text = runOnExecutor(m_parakeet.executor(), [&] {
        return m_parakeet.transcribe(audioFile, stop, speechSamples);
    });
    if (!text) {
        if (text.error().isCancellation())
            return text.error();
        log.error(concat("transcription parakeet failed reason=", text.error().analyticsReason()));
        if (!whisperPresent())
            return text.error();
        log.error("transcription falling back from=parakeet_v3 to=whisper_tiny");
        return fallback(audioFile, speechSamples, stop);
    }
    if (stop.stop_requested())
        return Error::cancellation();
    if (!text->empty())
        return text;
    return fallback(audioFile, speechSamples, stop);
}

} // namespace tavren
