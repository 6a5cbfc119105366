// The Parakeet engine over whisper.cpp's parakeet C API.
#include "engine/speech/ggmlspeechengine.h"
#include "engine/speech/modelfilecheck.h"

#include <parakeet.h>

#include <algorithm>

namespace tavren {

namespace {

// One encoder pass covers the whole input and its cost grows faster than the length, so long
// recordings are decoded in pieces of at most 30 s, carrying the decoder state across.
constexpr std::size_t kChunkSamples = 30 * PARAKEET_SAMPLE_RATE;

struct ParakeetTraits {
    using Context = parakeet_context;
    using State = parakeet_state;
    static constexpr DictationModelKind kModel = DictationModelKind::parakeetV3;
    // The engine divides by zero under 160 samples.
    static constexpr std::size_t kMinimumSamples = PARAKEET_SAMPLE_RATE;

    static Status checkFile(const std::filesystem::path& file) {
        return checkParakeetModelFile(file);
    }

    static Context* initContext(engine_detail::ModelFileReader& file) {
        parakeet_context_params params = parakeet_context_default_params();
        params.use_gpu = false;
        parakeet_model_loader loader = file.loader<parakeet_model_loader>();
        return parakeet_init_with_params_no_state(&loader, params);
    }
    static State* initState(Context* context) { return parakeet_init_state(context); }
    static void free(Context* context) { parakeet_free(context); }
    static void free(State* state) { parakeet_free_state(state); }

    // A chunk must fit the model's audio context (mel frames of 10 ms, plus one).
    static std::size_t chunkSamples(Context* context) {
        const auto contextFrames = static_cast<std::size_t>(parakeet_n_audio_ctx(context));
        const std::size_t fits =
            contextFrames > 2 ? (contextFrames - 2) * PARAKEET_HOP_LENGTH : kChunkSamples;
        return std::clamp(fits, kMinimumSamples, kChunkSamples);
    }

    static int decode(Context* context, State* state, std::span<const float> samples,
                      std::stop_token& stop) {
        // Equal pieces, so that no piece is a sliver too short to decode.
        const std::size_t chunk = chunkSamples(context);
        const std::size_t pieces = (samples.size() + chunk - 1) / chunk;
        const std::size_t pieceSize = (samples.size() + pieces - 1) / pieces;

        parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
        params.n_threads = speechThreadCount();
        params.abort_callback = engine_detail::abortRequested;
        params.abort_callback_user_data = &stop;
        for (std::size_t offset = 0; offset < samples.size(); offset += pieceSize) {
            if (stop.stop_requested())
                return -1;
            const std::size_t count = std::min(pieceSize, samples.size() - offset);
            const float* data = samples.data() + offset;
            int status = 0;
            if (offset == 0) {
                // The first piece starts from a clean decoder state and clears old results.
                params.no_context = true;
                status =
                    parakeet_full_with_state(context, state, params, data, static_cast<int>(count));
            } else {
                params.no_context = false;
                status = parakeet_chunk(context, state, params, data, static_cast<int>(count));
            }
            if (status != 0 || stop.stop_requested())
                return status != 0 ? status : -1;
        }
        return 0;
    }

    static int segmentCount(State* state) { return parakeet_full_n_segments_from_state(state); }
    static const char* segmentText(State* state, int index) {
        return parakeet_full_get_segment_text_from_state(state, index);
    }
};

} // namespace

std::shared_ptr<SpeechEngine> makeParakeetEngine(bool cpuSupported) {
    return std::make_shared<engine_detail::GgmlSpeechEngine<ParakeetTraits>>(cpuSupported);
}

} // namespace tavren
