#pragma once

#include "core/result.h"
#include "core/serialexecutor.h"
#include "engine/speech/speechengine.h"

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tavren {

// Wraps the Parakeet recogniser and the downloaded (or shipped) Parakeet TDT 0.6B v3 model.
// A serialised executor: its members run on executor() only. The model is loaded on first use
// and kept until unload(); every recording is decoded from a clean decoder state.
class LocalParakeetTranscriber {
public:
    explicit LocalParakeetTranscriber(std::shared_ptr<SpeechEngine> engine);
    ~LocalParakeetTranscriber();

    SerialExecutor& executor() { return m_executor; }

    // Whether the model can be loaded now: a Parakeet folder passes the model check. Read
    // afresh on every call.
    bool isAvailable() const;

    // Reads the recording, transcribes it and returns the text trimmed at both ends. Errors:
    // noBundledModel when no folder passes the check, a cancellation error when `stop` is
    // requested, the audio file's or the recogniser's own error otherwise.
    // `speechSamples`, when given, are the recording already as 16 kHz mono: the file is not read.
    Result<std::string> transcribe(const std::filesystem::path& audioFile, std::stop_token stop,
                                   std::shared_ptr<const std::vector<float>> speechSamples = {});

    // Releases the loaded model; the next transcription loads it again.
    void unload();

    // Loads the model now unless it is loaded, then warms it up unless a run has used it or
    // `warmUpStop` is requested (a request waiting for it). A failed load is logged and left
    // to the next request.
    void preload(std::stop_token warmUpStop = {});

    bool isLoaded() const { return m_manager != nullptr; }

private:
    Result<std::shared_ptr<SpeechRecognizer>> loadManager();

    std::shared_ptr<SpeechEngine> m_engine;
    std::shared_ptr<SpeechRecognizer> m_manager;
    bool m_warm = false;
    SerialExecutor m_executor{"parakeet"}; // last: its thread stops before the state goes
};

} // namespace tavren
