#include "engine/speech/localautotranscriber.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/executorhop.h"
#include "engine/speech/modelerrors.h"
#include "engine/speech/speechmodelcatalog.h"

#include <malloc.h>

namespace tavren {

namespace {

LocalAutoTranscriber::Engines catalogEngines() {
    LocalAutoTranscriber::Engines engines;
    const bool cpuSupported = cpuSupportsSpeechEngines();
    for (const SpeechModelRow& row : speechModels())
        engines.emplace(row.id, row.makeEngine(cpuSupported));
    return engines;
}

} // namespace

LocalAutoTranscriber::LocalAutoTranscriber() : LocalAutoTranscriber(catalogEngines()) {}

LocalAutoTranscriber::LocalAutoTranscriber(const Engines& engines) {
    for (const SpeechModelRow& row : speechModels())
        m_models.push_back(std::make_unique<LocalModelTranscriber>(row.id, engines.at(row.id)));
}

LocalAutoTranscriber::~LocalAutoTranscriber() {
    // The executor joins its running job first: a warm-up in it must end now, not hold up the
    // quit until it has run its course.
    m_warmUp.request_stop();
}

LocalModelTranscriber& LocalAutoTranscriber::transcriber(DictationModelKind model) {
    for (const auto& candidate : m_models) {
        if (candidate->model() == model)
            return *candidate;
    }
    return *m_models.front(); // not reached: every catalog row has one
}

LocalModelTranscriber& LocalAutoTranscriber::shipped() {
    return transcriber(shippedSpeechModel().id);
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

void LocalAutoTranscriber::prepare(DictationModelKind model, Scheduler* resultQueue,
                                   std::function<void(const Error&)> onLoadFailed) {
    // Prepares before a request share one source, so that the request stops any of them.
    if (m_warmUp.stop_requested())
        m_warmUp = std::stop_source();
    m_executor.post([this, model, warmUpStop = m_warmUp.get_token(), resultQueue,
                     onLoadFailed = std::move(onLoadFailed)] {
        const auto preload = [&warmUpStop](LocalModelTranscriber& candidate) {
            return runOnExecutor(candidate.executor(),
                                 [&] { return candidate.preload(warmUpStop); });
        };
        const auto report = [&](const Error& error) {
            if (resultQueue && onLoadFailed)
                resultQueue->post([onLoadFailed, error] { onLoadFailed(error); });
        };
        LocalModelTranscriber& requested = transcriber(model);
        LocalModelTranscriber& fallback = shipped();
        if (&requested != &fallback && available(requested)) {
            const Status loaded = preload(requested);
            if (loaded.ok())
                return;
            // A request would fall back to the shipped model: it is loaded instead.
            if (!available(fallback)) {
                report(loaded.error());
                return;
            }
        }
        if (!available(fallback))
            return;
        if (const Status loaded = preload(fallback); !loaded.ok())
            report(loaded.error());
    });
}

void LocalAutoTranscriber::unload(DictationModelKind model, Scheduler& resultQueue,
                                  std::function<void()> done) {
    m_executor.post([this, model, &resultQueue, done = std::move(done)] {
        if (speechModel(model).isDownloadable()) {
            LocalModelTranscriber& loaded = transcriber(model);
            runOnExecutor(loaded.executor(), [&loaded] { loaded.unload(); });
        }
        if (done)
            resultQueue.post(done);
    });
}

bool LocalAutoTranscriber::available(LocalModelTranscriber& transcriber) {
    return runOnExecutor(transcriber.executor(),
                         [&transcriber] { return transcriber.isAvailable(); });
}

Result<std::string> LocalAutoTranscriber::transcribeWith(
    LocalModelTranscriber& transcriber, const std::filesystem::path& audioFile,
    std::stop_token stop, const std::shared_ptr<const std::vector<float>>& speechSamples) {
    return runOnExecutor(transcriber.executor(),
                         [&] { return transcriber.transcribe(audioFile, stop, speechSamples); });
}

bool LocalAutoTranscriber::hasUsableModel(DictationModelKind model) const {
    return BundledModelLocator::installedPath(shippedSpeechModel().id).has_value() ||
           BundledModelLocator::installedPath(model).has_value();
}

Result<std::string>
LocalAutoTranscriber::fallback(DictationModelKind requested, const std::filesystem::path& audioFile,
                               const std::shared_ptr<const std::vector<float>>& speechSamples,
                               std::stop_token stop) {
    const Logger& log = DiagnosticLog::transcription();
    LocalModelTranscriber& fallback = shipped();
    if (!available(fallback)) {
        log.error("transcription failed reason=no_available_model");
        return unusableModelError(requested);
    }
    log.info(concat("transcription using model=", shippedSpeechModel().logName,
                    " reason=fallback_available"));
    return transcribeWith(fallback, audioFile, stop, speechSamples);
}

Result<std::string>
LocalAutoTranscriber::transcribeNow(const std::filesystem::path& audioFile,
                                    DictationModelKind model, std::stop_token stop,
                                    std::shared_ptr<const std::vector<float>> speechSamples) {
    if (stop.stop_requested())
        return Error::cancellation();
    const Logger& log = DiagnosticLog::transcription();
    log.info(concat("transcription requested model=", rawValue(model),
                    " audioFile=", audioFile.filename().string()));

    const SpeechModelRow& row = speechModel(model);
    LocalModelTranscriber& requested = transcriber(model);
    if (!available(requested)) {
        log.error(concat("transcription requested model=", row.logName, " unavailable"));
        // For the shipped model this finds it missing too: no other model is tried for it.
        return fallback(model, audioFile, speechSamples, stop);
    }
    log.info(concat("transcription using model=", row.logName, " reason=requested_available"));
    auto text = transcribeWith(requested, audioFile, stop, speechSamples);
    if (row.isShipped())
        return text;
    if (!text) {
        if (text.error().isCancellation())
            return text.error();
        log.error(concat("transcription ", row.engineName,
                         " failed reason=", text.error().analyticsReason()));
        if (!available(shipped()))
            return text.error();
        log.error(concat("transcription falling back from=", row.logName,
                         " to=", shippedSpeechModel().logName));
        return fallback(model, audioFile, speechSamples, stop);
    }
    if (stop.stop_requested())
        return Error::cancellation();
    if (!text->empty())
        return text;
    return fallback(model, audioFile, speechSamples, stop);
}

} // namespace tavren
