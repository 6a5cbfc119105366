#pragma once

// The engines called straight through whisper.cpp with the settings our engines use: the
// yardstick the benchmarks hold our code against. An empty function means the model did not load.
#include <parakeet.h>
#include <whisper.h>

#include <functional>
#include <string>
#include <vector>

namespace tavren::bench {

using Transcribe = std::function<std::string(const std::vector<float>&)>;

// The settings of our Whisper engine.
inline Transcribe rawWhisperCall(const std::string& model, int threads) {
    whisper_context_params cparams = whisper_context_default_params();
    cparams.use_gpu = false;
    whisper_context* context = whisper_init_from_file_with_params_no_state(model.c_str(), cparams);
    whisper_state* state = context ? whisper_init_state(context) : nullptr;
    if (state == nullptr)
        return {};
    return [context, state, threads](const std::vector<float>& samples) {
        whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        p.n_threads = threads;
        p.language = "auto";
        p.detect_language = false;
        p.no_context = true;
        p.no_timestamps = true;
        p.suppress_blank = false;
        p.print_progress = false;
        p.print_realtime = false;
        p.print_timestamps = false;
        p.temperature = 0.0f;
        p.temperature_inc = 0.2f;
        p.greedy.best_of = 5;
        p.entropy_thold = 2.4f;
        p.logprob_thold = -1.0f;
        p.no_speech_thold = 0.6f;
        std::string text;
        if (whisper_full_with_state(context, state, p, samples.data(),
                                    static_cast<int>(samples.size())) == 0) {
            for (int i = 0; i < whisper_full_n_segments_from_state(state); ++i)
                text += whisper_full_get_segment_text_from_state(state, i);
        }
        return text;
    };
}

// The settings of our Parakeet engine; clips stay under its 30 s piece, so one call.
inline Transcribe rawParakeetCall(const std::string& model, int threads) {
    parakeet_context_params cparams = parakeet_context_default_params();
    cparams.use_gpu = false;
    parakeet_context* context =
        parakeet_init_from_file_with_params_no_state(model.c_str(), cparams);
    parakeet_state* state = context ? parakeet_init_state(context) : nullptr;
    if (state == nullptr)
        return {};
    return [context, state, threads](const std::vector<float>& samples) {
        parakeet_full_params p = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
        p.n_threads = threads;
        p.no_context = true;
        std::string text;
        if (parakeet_full_with_state(context, state, p, samples.data(),
                                     static_cast<int>(samples.size())) == 0) {
            for (int i = 0; i < parakeet_full_n_segments_from_state(state); ++i)
                text += parakeet_full_get_segment_text_from_state(state, i);
        }
        return text;
    };
}

} // namespace tavren::bench
