// The Parakeet engine over whisper.cpp's parakeet C API.
#include "core/diagnosticlog.h"
#include "engine/speech/enginesupport.h"
#include "engine/speech/modelfilecheck.h"
#include "engine/speech/speechengine.h"

#include <parakeet.h>

#include <algorithm>
#include <vector>

namespace tavren {

namespace {

using engine_detail::speechModelError;

// The engine divides by zero under 160 samples; short clips are padded with silence.
constexpr std::size_t kMinimumSamples = PARAKEET_SAMPLE_RATE;
// One encoder pass covers the whole input and its cost grows faster than the length, so long
// recordings are decoded in pieces of at most 30 s, carrying the decoder state across.
constexpr std::size_t kChunkSamples = 30 * PARAKEET_SAMPLE_RATE;

struct ContextDeleter {
    void operator()(parakeet_context* context) const { parakeet_free(context); }
};
struct StateDeleter {
    void operator()(parakeet_state* state) const { parakeet_free_state(state); }
};

class ParakeetRecognizer final : public SpeechRecognizer {
public:
    ParakeetRecognizer(parakeet_context* context, parakeet_state* state)
        : m_context(context), m_state(state) {
        // A chunk must fit the model's audio context (mel frames of 10 ms, plus one).
        const auto contextFrames = static_cast<std::size_t>(parakeet_n_audio_ctx(context));
        const std::size_t fits =
            contextFrames > 2 ? (contextFrames - 2) * PARAKEET_HOP_LENGTH : kChunkSamples;
        m_chunkSamples = std::clamp(fits, kMinimumSamples, kChunkSamples);
    }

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

        // Equal pieces, so that no piece is a sliver too short to decode.
        const std::size_t pieces = (samples.size() + m_chunkSamples - 1) / m_chunkSamples;
        const std::size_t pieceSize = (samples.size() + pieces - 1) / pieces;

        parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
        params.n_threads = speechThreadCount();
        params.abort_callback = engine_detail::abortRequested;
        params.abort_callback_user_data = &stop;

        const engine_detail::ComputationStopScope stopBetweenNodes(stop);
        for (std::size_t offset = 0; offset < samples.size(); offset += pieceSize) {
            if (stop.stop_requested())
                return Error::cancellation();
            const std::size_t count = std::min(pieceSize, samples.size() - offset);
            const float* data = samples.data() + offset;
            int status = 0;
            if (offset == 0) {
                // The first piece starts from a clean decoder state and clears old results.
                params.no_context = true;
                status = parakeet_full_with_state(m_context.get(), m_state.get(), params, data,
                                                  static_cast<int>(count));
            } else {
                params.no_context = false;
                status = parakeet_chunk(m_context.get(), m_state.get(), params, data,
                                        static_cast<int>(count));
            }
            if (stop.stop_requested())
                return Error::cancellation();
            if (status != 0) {
                DiagnosticLog::transcription().error("parakeet recognition failed code=" +
                                                     std::to_string(status));
                return speechModelError("recognitionFailed", "speechModel.recognitionFailed");
            }
        }

        std::string text;
        const int segments = parakeet_full_n_segments_from_state(m_state.get());
        for (int i = 0; i < segments; ++i) {
            if (const char* piece = parakeet_full_get_segment_text_from_state(m_state.get(), i))
                text += piece;
        }
        return text;
    }

private:
    std::unique_ptr<parakeet_context, ContextDeleter> m_context;
    std::unique_ptr<parakeet_state, StateDeleter> m_state;
    std::size_t m_chunkSamples = kChunkSamples;
};

class ParakeetEngine final : public SpeechEngine {
public:
    explicit ParakeetEngine(bool cpuSupported) : m_cpuSupported(cpuSupported) {}

    Result<std::shared_ptr<SpeechRecognizer>>
    load(const std::filesystem::path& modelFile) override {
        if (!m_cpuSupported)
            return speechModelError("cpuUnsupported", "speechModel.cpuUnsupported");
        if (auto check = checkParakeetModelFile(modelFile); !check)
            return check.error();
        engine_detail::prepareSpeechEngines();
        parakeet_context_params contextParams = parakeet_context_default_params();
        contextParams.use_gpu = false;
        parakeet_context* context =
            parakeet_init_from_file_with_params_no_state(modelFile.c_str(), contextParams);
        if (context == nullptr)
            return speechModelError("loadFailed", "speechModel.loadFailed");
        parakeet_state* state = parakeet_init_state(context);
        if (state == nullptr) {
            parakeet_free(context);
            return speechModelError("loadFailed", "speechModel.loadFailed");
        }
        return std::shared_ptr<SpeechRecognizer>(
            std::make_shared<ParakeetRecognizer>(context, state));
    }

private:
    bool m_cpuSupported;
};

} // namespace

std::shared_ptr<SpeechEngine> makeParakeetEngine(bool cpuSupported) {
    return std::make_shared<ParakeetEngine>(cpuSupported);
}

} // namespace tavren
