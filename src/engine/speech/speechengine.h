#pragma once

#include "core/result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

namespace tavren {

// A loaded speech model. Not safe for concurrent use: its owner calls it from one thread.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;

    // Transcribes 16 kHz mono samples; returns the text as the model produced it, untrimmed
    // (may be empty). A stop requested on `stop` while it runs ends it early with a
    // cancellation error. An engine failure is a "SpeechModelError" ("recognitionFailed").
    virtual Result<std::string> transcribe(std::span<const float> samples,
                                           std::stop_token stop) = 0;
};

// Loads the model files of one speech engine. Thread-safe.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // Loads the model file. Errors (a "SpeechModelError"): "cpuUnsupported" when this CPU lacks
    // the instructions the engine is built for, "modelMissing", "damagedModel" when the file
    // fails the structural checks, "loadFailed" when the engine refuses it. A damaged file
    // never takes the process down.
    virtual Result<std::shared_ptr<SpeechRecognizer>>
    load(const std::filesystem::path& modelFile) = 0;
};

// The whisper.cpp engines. `cpuSupported` defaults to the check of this machine's CPU.
std::shared_ptr<SpeechEngine> makeWhisperEngine();
std::shared_ptr<SpeechEngine> makeParakeetEngine();
std::shared_ptr<SpeechEngine> makeWhisperEngine(bool cpuSupported);
std::shared_ptr<SpeechEngine> makeParakeetEngine(bool cpuSupported);

// Whether this CPU has AVX2, FMA and F16C, which the portable whisper.cpp build still needs.
bool cpuSupportsSpeechEngines();

// Worker threads for one recognition on `availableCpus` CPUs. From three CPUs up one is left
// to the main thread, the HUD and the X server: an engine thread they pre-empt holds all its
// peers at every barrier. On one or two CPUs every CPU works (one fewer would halve the speed).
// A positive `forced` count wins.
int speechThreadCount(int availableCpus, std::optional<int> forced);
// The policy above for the CPUs this process may run on and TAVREN_SPEECH_THREADS.
int speechThreadCount();

} // namespace tavren
