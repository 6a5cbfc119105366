#pragma once

#include "core/result.h"
#include "core/scheduler.h"
#include "core/serialexecutor.h"
#include "core/settingsenums.h"
#include "engine/speech/localparakeettranscriber.h"
#include "engine/speech/localwhispertranscriber.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tavren {

// The one entry point of dictation to on-device recognition: picks the recogniser for the
// model chosen in the settings and falls back from the downloadable Parakeet model to the
// shipped Whisper model. A serialised executor; it asks the two recognisers, each on its own
// executor, and waits for their answers, so one request runs at a time.
class LocalAutoTranscriber {
public:
    using Completion = std::function<void(Result<std::string>)>;

    // The whisper.cpp engines, nothing loaded.
    LocalAutoTranscriber();
    LocalAutoTranscriber(std::shared_ptr<SpeechEngine> whisperEngine,
                         std::shared_ptr<SpeechEngine> parakeetEngine);
    ~LocalAutoTranscriber();
    LocalAutoTranscriber(const LocalAutoTranscriber&) = delete;
    LocalAutoTranscriber& operator=(const LocalAutoTranscriber&) = delete;

    // Transcribes the recording off the calling thread: `speechSamples` when given (the
    // recording already as 16 kHz mono), else the file. `done` always runs once, on
    // `resultQueue`, with the trimmed text (empty only when Whisper heard nothing) or an error:
    // noBundledModel when no usable model exists, a cancellation error once `stop` is
    // requested, or the recogniser's own error. `resultQueue` must outlive the request.
    void transcribe(std::filesystem::path audioFile, DictationModelKind model, std::stop_token stop,
                    Scheduler& resultQueue, Completion done,
                    std::shared_ptr<const std::vector<float>> speechSamples = {});

    // Loads, off the calling thread, the recogniser a request for `model` would use now (the
    // same choice and fallback as transcribeNow), unless it is loaded. Requests made after it
    // wait for the load instead of starting their own. A failed load is logged and kept by no
    // one: the request tries again and reports it. After the load the recogniser is warmed up
    // while the user speaks; a request stops that warm-up rather than wait for it.
    void prepare(DictationModelKind model);

    // Whether a request for `model` would find a model: the same choice and fallback as
    // transcribeNow (a Whisper request needs the Whisper model; a Parakeet request either).
    // Reads only the file system, from any thread.
    bool hasUsableModel(DictationModelKind model) const;

    // Releases the Parakeet model (does nothing for Whisper); `done` runs on `resultQueue`.
    void unload(DictationModelKind model, Scheduler& resultQueue, std::function<void()> done = {});

    // The decision itself, blocking; runs on the auto transcriber's executor.
    Result<std::string> transcribeNow(const std::filesystem::path& audioFile,
                                      DictationModelKind model, std::stop_token stop,
                                      std::shared_ptr<const std::vector<float>> speechSamples = {});

    LocalWhisperTranscriber& whisper() { return m_whisper; }
    LocalParakeetTranscriber& parakeet() { return m_parakeet; }

private:
    Result<std::string> fallback(const std::filesystem::path& audioFile,
                                 const std::shared_ptr<const std::vector<float>>& speechSamples,
                                 std::stop_token stop);
    bool whisperPresent();
    static bool whisperModelExists();

    LocalWhisperTranscriber m_whisper;
    LocalParakeetTranscriber m_parakeet;
    // The calling thread's; requested by each transcription and by the destructor.
    std::stop_source m_warmUp;
    SerialExecutor m_executor{"transcriber"}; // last: stops before the recognisers go
};

} // namespace tavren
