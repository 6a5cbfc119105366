// The Whisper engine over whisper.cpp's C API.
#include "core/diagnosticlog.h"
#include "engine/speech/enginesupport.h"
#include "engine/speech/modelfilecheck.h"
#include "engine/speech/speechengine.h"

#include <whisper.h>

#include <algorithm>
#include <vector>

namespace tavren {

namespace {

using engine_detail::speechModelError;

// whisper.cpp returns nothing for clips under 100 ms; shorter clips are padded with silence.
constexpr std::size_t kMinimumSamples = WHISPER_SAMPLE_RATE;

struct ContextDeleter {
    void operator()(whisper_context* context) const { whisper_free(context); }
};
struct StateDeleter {
    void operator()(whisper_state* state) const { whisper_free_state(state); }
};

class WhisperRecognizer final : public SpeechRecognizer {
public:
    WhisperRecognizer(whisper_context* context, whisper_state* state)
        : m_context(context), m_state(state) {}

    void warmUp(std::stop_token stop) override {
        (void)transcribe(std::vector<float>(engine_detail::kWarmUpSamples), stop);
    }

    Result<std::string> transcribe(std::span<const float> samples, std::stop_token stop) override {
        if (stop.stop_requested())
            return Error::cancellation();
        std::vector<float> padded;
        if (samples.size() < kMinimumSamples) {
            padded.assign(samples.begin(), samples.end());
            padded.resize(kMinimumSamples, 0.0f);
            samples = padded;
        }

        whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = speechThreadCount();
        params.translate = false;
        // "auto" detects the language and then transcribes; detect_language=true would only
        // detect. The library's default language is English.
        params.language = "auto";
        params.detect_language = false;
        params.no_context = true;
        params.no_timestamps = true;
        params.token_timestamps = false;
        params.single_segment = false;
        params.print_special = false;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_timestamps = false;
        params.suppress_blank = false;
        params.initial_prompt = nullptr;
        params.prompt_tokens = nullptr;
        params.prompt_n_tokens = 0;
        params.temperature = 0.0f;
        params.temperature_inc = 0.2f;
        params.greedy.best_of = 5;
        params.entropy_thold = 2.4f;
        params.logprob_thold = -1.0f;
        params.no_speech_thold = 0.6f;
        // A begin callback returning false would end with success and partial text: the abort
        // callback plus our own check afterwards report a cancellation instead.
        params.abort_callback = engine_detail::abortRequested;
        params.abort_callback_user_data = &stop;

        const engine_detail::ComputationStopScope stopBetweenNodes(stop);
        const int status =
            whisper_full_with_state(m_context.get(), m_state.get(), params, samples.data(),
                                    static_cast<int>(samples.size()));
        if (stop.stop_requested())
            return Error::cancellation();
        if (status != 0) {
            DiagnosticLog::transcription().error("whisper recognition failed code=" +
                                                 std::to_string(status));
            return speechModelError("recognitionFailed", "speechModel.recognitionFailed");
        }
        std::string text;
        const int segments = whisper_full_n_segments_from_state(m_state.get());
        for (int i = 0; i < segments; ++i) {
            if (const char* piece = whisper_full_get_segment_text_from_state(m_state.get(), i))
                text += piece;
        }
        return text;
    }

private:
    std::unique_ptr<whisper_context, ContextDeleter> m_context;
    std::unique_ptr<whisper_state, StateDeleter> m_state;
};

class WhisperEngine final : public SpeechEngine {
public:
    explicit WhisperEngine(bool cpuSupported) : m_cpuSupported(cpuSupported) {}

    Result<std::shared_ptr<SpeechRecognizer>>
    load(const std::filesystem::path& modelFile) override {
        if (!m_cpuSupported)
            return speechModelError("cpuUnsupported", "speechModel.cpuUnsupported");
        if (auto check = checkWhisperModelFile(modelFile); !check)
            return check.error();
        engine_detail::prepareSpeechEngines();
        whisper_context_params contextParams = whisper_context_default_params();
        contextParams.use_gpu = false;
        whisper_context* context =
            whisper_init_from_file_with_params_no_state(modelFile.c_str(), contextParams);
        if (context == nullptr)
            return speechModelError("loadFailed", "speechModel.loadFailed");
        whisper_state* state = whisper_init_state(context);
        if (state == nullptr) {
            whisper_free(context);
            return speechModelError("loadFailed", "speechModel.loadFailed");
        }
        return std::shared_ptr<SpeechRecognizer>(
            std::make_shared<WhisperRecognizer>(context, state));
    }

private:
    bool m_cpuSupported;
};

} // namespace

std::shared_ptr<SpeechEngine> makeWhisperEngine(bool cpuSupported) {
    return std::make_shared<WhisperEngine>(cpuSupported);
}

} // namespace tavren
