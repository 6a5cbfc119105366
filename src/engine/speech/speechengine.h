#pragma once

#include "core/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

    // Runs once on a second of silence, so that the first real run finds its buffers allocated
    // (a cold run is 0.3-0.5 s slower). Ends early once `stop` is requested.
    virtual void warmUp(std::stop_token stop) = 0;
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

// How the engines' OpenMP threads wait for each other. libgomp spins up to 300,000 rounds at
// every barrier by default; with the other cores busy (a compile, even at nice 19, which the
// desktop's scheduler groups apart), a spinning thread holds the core its pre-empted peer needs,
// and a 0.3 s Whisper tiny run took 14 s (a Parakeet run over 20 s). 3,000 rounds before sleeping
// brings those runs to about 1.3 s and costs nothing measurable on a quiet machine; 1,000 was as
// good under load but made quiet Parakeet runs 15-19 % slower, sleeping at once (passive) 50 %.
// libgomp reads the setting only when it is loaded, so the process sets it and runs itself
// again; the second run removes it from its environment, so programs it starts inherit the
// user's own. A setting of the user's wins.
inline constexpr const char* kSpeechThreadSpinCount = "3000";

struct SpeechThreadWaitPlan {
    bool restart = false;
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> unset;
};
SpeechThreadWaitPlan
speechThreadWaitPlan(const std::function<const char*(const char* name)>& environment);
// Carries the plan out at the very start of main, before any thread exists; returns when no
// restart is needed or the restart failed (the engines then keep libgomp's default).
void applySpeechThreadWaitPolicy(char** argv);

// At quit: a model still being read stops reading its tensors and its load fails, so that the
// process does not wait for the rest of a file of hundreds of megabytes (a Parakeet load takes
// seconds). Loads started afterwards fail too, until it is turned off again (tests).
void setSpeechModelLoadsAbandoned(bool abandoned);
bool speechModelLoadsAbandoned();

// Warms `recognizer` up unless `stop` is already requested; logs how long it took. Whether it ran
// to the end.
bool warmUpRecognizer(SpeechRecognizer& recognizer, std::string_view engine, std::stop_token stop);

// Transcribes a recording, trimmed: `speechSamples` when given (made while recording), else the
// file read as 16 kHz mono. Logs the reading's and the recognition's own times, so that the
// engine's share of a slow run can be told from ours.
Result<std::string> transcribeRecording(SpeechRecognizer& recognizer,
                                        const std::filesystem::path& recording,
                                        const std::vector<float>* speechSamples,
                                        std::stop_token stop);

} // namespace tavren
