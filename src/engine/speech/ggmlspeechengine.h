#pragma once

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/speech/enginesupport.h"
#include "engine/speech/speechengine.h"
#include "engine/speech/speechmodelcatalog.h"

#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

// The engine and recogniser of one model over a whisper.cpp-style C API, shared by the models'
// engines; only their .cpp files include this. Each model gives a small traits type:
//
//   using Context = ...; using State = ...;       // the API's context and per-run state
//   static constexpr DictationModelKind kModel;   // its catalog row
//   static constexpr std::size_t kMinimumSamples; // shorter clips are padded with silence
//   static Status checkFile(const std::filesystem::path& file); // the structural check
//   static Context* initContext(const char* file); // CPU only; null on failure
//   static State* initState(Context* context);     // null on failure
//   static void free(Context* context);
//   static void free(State* state);
//   // Decodes `samples` from a clean state, checking `stop` (the engine's abort callback takes
//   // its address); non-zero on failure or when stopped.
//   static int decode(Context* context, State* state, std::span<const float> samples,
//                     std::stop_token& stop);
//   static int segmentCount(State* state);
//   static const char* segmentText(State* state, int index);
namespace tavren::engine_detail {

template <typename Traits> class GgmlRecognizer final : public SpeechRecognizer {
public:
    GgmlRecognizer(typename Traits::Context* context, typename Traits::State* state)
        : m_context(context), m_state(state) {}

    void warmUp(std::stop_token stop) override {
        (void)transcribe(std::vector<float>(kWarmUpSamples), stop);
    }

    Result<std::string> transcribe(std::span<const float> samples, std::stop_token stop) override {
        if (stop.stop_requested())
            return Error::cancellation();
        std::vector<float> padded;
        if (samples.size() < Traits::kMinimumSamples) {
            padded.assign(samples.begin(), samples.end());
            padded.resize(Traits::kMinimumSamples, 0.0f);
            samples = padded;
        }
        const ComputationStopScope stopBetweenNodes(stop);
        const int status = Traits::decode(m_context.get(), m_state.get(), samples, stop);
        // An engine stopped by its abort callback may still report success with partial text.
        if (stop.stop_requested())
            return Error::cancellation();
        if (status != 0) {
            DiagnosticLog::transcription().error(concat(speechModel(Traits::kModel).engineName,
                                                        " recognition failed code=", status));
            return speechModelError("recognitionFailed", "speechModel.recognitionFailed");
        }
        std::string text;
        const int segments = Traits::segmentCount(m_state.get());
        for (int i = 0; i < segments; ++i) {
            if (const char* piece = Traits::segmentText(m_state.get(), i))
                text += piece;
        }
        return text;
    }

private:
    struct Free {
        void operator()(typename Traits::Context* context) const { Traits::free(context); }
        void operator()(typename Traits::State* state) const { Traits::free(state); }
    };
    std::unique_ptr<typename Traits::Context, Free> m_context;
    std::unique_ptr<typename Traits::State, Free> m_state;
};

template <typename Traits> class GgmlSpeechEngine final : public SpeechEngine {
public:
    explicit GgmlSpeechEngine(bool cpuSupported) : m_cpuSupported(cpuSupported) {}

    Result<std::shared_ptr<SpeechRecognizer>>
    load(const std::filesystem::path& modelFile) override {
        if (!m_cpuSupported)
            return speechModelError("cpuUnsupported", "speechModel.cpuUnsupported");
        if (auto check = Traits::checkFile(modelFile); !check)
            return check.error();
        prepareSpeechEngines();
        typename Traits::Context* context = Traits::initContext(modelFile.c_str());
        if (context == nullptr)
            return speechModelError("loadFailed", "speechModel.loadFailed");
        typename Traits::State* state = Traits::initState(context);
        if (state == nullptr) {
            Traits::free(context);
            return speechModelError("loadFailed", "speechModel.loadFailed");
        }
        return std::shared_ptr<SpeechRecognizer>(
            std::make_shared<GgmlRecognizer<Traits>>(context, state));
    }

private:
    bool m_cpuSupported;
};

} // namespace tavren::engine_detail
