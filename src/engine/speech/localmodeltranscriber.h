#pragma once

#include "core/result.h"
#include "core/serialexecutor.h"
#include "core/settingsenums.h"
#include "engine/speech/modelfilecheck.h"
#include "engine/speech/speechengine.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tavren {

// One catalog model with its engine: finds the model's folder, loads it on first use and keeps
// it until unload() or until the loaded file changes on disk (a copy put in place by hand or a
// new download: the next use loads it again); every recording is decoded from a clean state.
// Everything that differs between models is the catalog row and the engine, so there is one
// class for all of them. A serialised executor: its members run on executor() only.
class LocalModelTranscriber {
public:
    LocalModelTranscriber(DictationModelKind model, std::shared_ptr<SpeechEngine> engine);
    ~LocalModelTranscriber();

    DictationModelKind model() const { return m_model; }
    SerialExecutor& executor() { return m_executor; }

    // Whether the model can be loaded now: one of its folders passes the model check. Read
    // afresh on every call, from any thread.
    bool isAvailable() const;

    // Reads the recording, transcribes it and returns the text trimmed at both ends. Errors:
    // noBundledModel when no folder passes the check, a cancellation error when `stop` is
    // requested (checked before and after loading, and while recognising), the audio file's or
    // the recogniser's own error otherwise.
    // `speechSamples`, when given, are the recording already as 16 kHz mono: the file is not read.
    Result<std::string> transcribe(const std::filesystem::path& audioFile, std::stop_token stop,
                                   std::shared_ptr<const std::vector<float>> speechSamples = {});

    // Releases the loaded model; the next transcription loads it again.
    void unload();

    // Loads the model now unless it is loaded, then warms it up unless a run has used it or
    // `warmUpStop` is requested (a request waiting for it). A failed load is logged and
    // returned; the next request tries again.
    Status preload(std::stop_token warmUpStop = {});

    bool isLoaded() const { return m_recognizer != nullptr; }

private:
    Result<std::shared_ptr<SpeechRecognizer>> loadRecognizer();
    // Whether the file the recogniser was loaded from is still the one there; a file that could
    // not be looked at when it was loaded counts as unchanged, not as a reason to load each time.
    bool loadedFileUnchanged() const;

    DictationModelKind m_model;
    std::shared_ptr<SpeechEngine> m_engine;
    std::shared_ptr<SpeechRecognizer> m_recognizer;
    std::filesystem::path m_loadedFile;
    std::optional<FileIdentity> m_loadedIdentity;
    bool m_warm = false;
    SerialExecutor m_executor; // last: its thread stops before the state goes
};

} // namespace tavren
