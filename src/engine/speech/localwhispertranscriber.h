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

// Wraps the Whisper recogniser and the shipped "tiny" model. A serialised executor: its
// members run on executor() only. The model is loaded on first use and then kept for the life
// of the process; a failed load stores nothing, so the next request tries again.
class LocalWhisperTranscriber {
public:
    explicit LocalWhisperTranscriber(std::shared_ptr<SpeechEngine> engine);
    ~LocalWhisperTranscriber();

    SerialExecutor& executor() { return m_executor; }

    // Reads the recording, transcribes it and returns the text trimmed at both ends. Errors:
    // noBundledModel when the shipped folder is missing, a cancellation error when `stop` is
    // requested (checked before and after loading, and while recognising), the audio file's or
    // the recogniser's own error otherwise.
    // `speechSamples`, when given, are the recording already as 16 kHz mono: the file is not read.
    Result<std::string> transcribe(const std::filesystem::path& audioFile, std::stop_token stop,
                                   std::shared_ptr<const std::vector<float>> speechSamples = {});

    // Loads the model now unless it is loaded, then warms it up unless a run has used it or
    // `warmUpStop` is requested (a request waiting for it). A failed load is logged and left
    // to the next request.
    void preload(std::stop_token warmUpStop = {});

    bool isLoaded() const { return m_recognizer != nullptr; }

private:
    Result<std::shared_ptr<SpeechRecognizer>> loadRecognizer();

    std::shared_ptr<SpeechEngine> m_engine;
    std::shared_ptr<SpeechRecognizer> m_recognizer;
    bool m_warm = false;
    SerialExecutor m_executor{"whisper"}; // last: its thread stops before the state goes
};

} // namespace tavren
