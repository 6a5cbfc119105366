// Proves that the whisper.cpp build links and runs: a generated random-weight model loads through
// the C API and a full transcription pass over generated audio succeeds. The text is arbitrary.
#include <whisper.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr int kSampleRate = WHISPER_SAMPLE_RATE;

struct ContextDeleter {
    void operator()(whisper_context* context) const { whisper_free(context); }
};
using ContextPtr = std::unique_ptr<whisper_context, ContextDeleter>;

const char* testModelPath() {
    const char* path = std::getenv("TAVREN_TEST_WHISPER_MODEL");
    return path != nullptr ? path : "";
}

std::vector<float> toneWithNoise(int sampleCount) {
    std::vector<float> samples(static_cast<size_t>(sampleCount));
    uint32_t noise = 12345;
    for (int i = 0; i < sampleCount; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const float white = static_cast<float>(noise >> 8) / static_cast<float>(1u << 24) - 0.5f;
        const double t = static_cast<double>(i) / kSampleRate;
        samples[static_cast<size_t>(i)] =
            0.2f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * t)) + 0.01f * white;
    }
    return samples;
}

TEST(WhisperSmokeTest, loadsGeneratedModelAndTranscribesOneSecond) {
    ASSERT_STRNE(testModelPath(), "") << "TAVREN_TEST_WHISPER_MODEL is not set";

    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    ContextPtr context(whisper_init_from_file_with_params(testModelPath(), contextParams));
    ASSERT_NE(context, nullptr) << "whisper.cpp could not load " << testModelPath();
    EXPECT_EQ(whisper_is_multilingual(context.get()), 1);

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.language = "auto";
    params.detect_language = false;
    params.no_context = true;
    params.n_threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;

    const std::vector<float> audio = toneWithNoise(kSampleRate);
    ASSERT_EQ(whisper_full(context.get(), params, audio.data(), static_cast<int>(audio.size())), 0);

    const int segments = whisper_full_n_segments(context.get());
    EXPECT_GE(segments, 0);
    for (int i = 0; i < segments; ++i) {
        EXPECT_NE(whisper_full_get_segment_text(context.get(), i), nullptr);
    }
}

TEST(WhisperSmokeTest, missingModelFileReturnsNull) {
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    ContextPtr context(whisper_init_from_file_with_params("/nonexistent/model.bin", contextParams));
    EXPECT_EQ(context, nullptr);
}

} // namespace
