#pragma once

#include "core/result.h"
#include "core/scheduler.h"
#include "core/serialexecutor.h"
#include "core/settingsenums.h"
#include "engine/speech/localmodeltranscriber.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tavren {

// The one entry point of dictation to on-device recognition: picks the recogniser for the
// model chosen in the settings and falls back from a downloadable model to the shipped one (see
// the model catalog). A serialised executor; it asks the recognisers, each on its own executor,
// and waits for their answers, so one request runs at a time.
class LocalAutoTranscriber {
public:
    using Completion = std::function<void(Result<std::string>)>;

    using Engines = std::map<DictationModelKind, std::shared_ptr<SpeechEngine>>;

    // The catalog's engines, nothing loaded.
    LocalAutoTranscriber();
    // An engine for every catalog model.
    explicit LocalAutoTranscriber(const Engines& engines);
    ~LocalAutoTranscriber();
    LocalAutoTranscriber(const LocalAutoTranscriber&) = delete;
    LocalAutoTranscriber& operator=(const LocalAutoTranscriber&) = delete;

    // Transcribes the recording off the calling thread: `speechSamples` when given (the
    // recording already as 16 kHz mono), else the file. `done` always runs once, on
    // `resultQueue`, with the trimmed text (empty only when the shipped model heard nothing) or an
    // error: noBundledModel when no usable model exists, a cancellation error once `stop` is
    // requested, or the recogniser's own error. `resultQueue` must outlive the request.
    void transcribe(std::filesystem::path audioFile, DictationModelKind model, std::stop_token stop,
                    Scheduler& resultQueue, Completion done,
                    std::shared_ptr<const std::vector<float>> speechSamples = {});

    // Loads, off the calling thread, the recogniser a request for `model` would use now (the
    // same choice and fallback as transcribeNow), unless it is loaded. Requests made after it
    // wait for the load instead of starting their own. When the load fails where a request
    // would fail too (the shipped model, or a downloaded one with no shipped one to fall back
    // to), `onLoadFailed` runs on `resultQueue` with the error the request would report; the
    // request tries again. After the load the recogniser is warmed up while the user speaks; a
    // request stops that warm-up rather than wait for it. `resultQueue` must outlive the call.
    void prepare(DictationModelKind model, Scheduler* resultQueue = nullptr,
                 std::function<void(const Error&)> onLoadFailed = {});

    // Whether a request for `model` would find a model: the same choice and fallback as
    // transcribeNow (the model itself or the shipped one).
    // Reads only the file system, from any thread.
    bool hasUsableModel(DictationModelKind model) const;

    // Releases a downloadable model (does nothing for the shipped one, which is never
    // deleted); `done` runs on `resultQueue`.
    void unload(DictationModelKind model, Scheduler& resultQueue, std::function<void()> done = {});

    // The decision itself, blocking; runs on the auto transcriber's executor.
    Result<std::string> transcribeNow(const std::filesystem::path& audioFile,
                                      DictationModelKind model, std::stop_token stop,
                                      std::shared_ptr<const std::vector<float>> speechSamples = {});

    LocalModelTranscriber& transcriber(DictationModelKind model);

private:
    Result<std::string> fallback(DictationModelKind requested,
                                 const std::filesystem::path& audioFile,
                                 const std::shared_ptr<const std::vector<float>>& speechSamples,
                                 std::stop_token stop);
    // Whether `transcriber` finds its model, asked on its executor.
    static bool available(LocalModelTranscriber& transcriber);
    static Result<std::string>
    transcribeWith(LocalModelTranscriber& transcriber, const std::filesystem::path& audioFile,
                   std::stop_token stop,
                   const std::shared_ptr<const std::vector<float>>& speechSamples);
    LocalModelTranscriber& shipped();

    // One per catalog row, in its order.
    std::vector<std::unique_ptr<LocalModelTranscriber>> m_models;
    // The calling thread's; requested by each transcription and by the destructor.
    std::stop_source m_warmUp;
    SerialExecutor m_executor{"transcriber"}; // last: stops before the recognisers go
};

} // namespace tavren
