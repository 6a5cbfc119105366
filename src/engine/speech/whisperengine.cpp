// The Whisper engine over whisper.cpp's C API.
#include "engine/speech/ggmlspeechengine.h"
#include "engine/speech/modelfilecheck.h"

#include <whisper.h>

namespace tavren {

namespace {

struct WhisperTraits {
    using Context = whisper_context;
    using State = whisper_state;
    static constexpr DictationModelKind kModel = DictationModelKind::whisperTiny;
    // whisper.cpp returns nothing for clips under 100 ms.
    static constexpr std::size_t kMinimumSamples = WHISPER_SAMPLE_RATE;

    static Status checkFile(const std::filesystem::path& file) {
        return checkWhisperModelFile(file);
    }

    static Context* initContext(engine_detail::ModelFileReader& file) {
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        whisper_model_loader loader = file.loader<whisper_model_loader>();
        return whisper_init_with_params_no_state(&loader, params);
    }
    static State* initState(Context* context) { return whisper_init_state(context); }
    static void free(Context* context) { whisper_free(context); }
    static void free(State* state) { whisper_free_state(state); }

    static int decode(Context* context, State* state, std::span<const float> samples,
                      std::stop_token& stop) {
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
        // callback plus the recogniser's own check afterwards report a cancellation instead.
        params.abort_callback = engine_detail::abortRequested;
        params.abort_callback_user_data = &stop;
        return whisper_full_with_state(context, state, params, samples.data(),
                                       static_cast<int>(samples.size()));
    }

    static int segmentCount(State* state) { return whisper_full_n_segments_from_state(state); }
    static const char* segmentText(State* state, int index) {
        return whisper_full_get_segment_text_from_state(state, index);
    }
};

} // namespace

std::shared_ptr<SpeechEngine> makeWhisperEngine(bool cpuSupported) {
    return std::make_shared<engine_detail::GgmlSpeechEngine<WhisperTraits>>(cpuSupported);
}

} // namespace tavren
