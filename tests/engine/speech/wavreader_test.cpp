#include "engine/enginetestsupport.h"
#include "engine/speech/wavreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace tavren {
namespace {

using test::makeWav;
using test::WavSpec;

struct ReadCase {
    const char* name;
    WavSpec spec;
    std::size_t cutBytes; // bytes removed from the end of the file
    std::size_t expectedFrames;
};

class WavReaderReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(WavReaderReadTest, readsEveryWholeFrame) {
    const ReadCase& c = GetParam();
    const std::vector<float> samples = test::tone(0.1, c.spec.sampleRate, c.spec.channels);
    auto bytes = makeWav(c.spec, samples);
    bytes.resize(bytes.size() - c.cutBytes);

    const auto audio = WavReader::parse(bytes);
    ASSERT_TRUE(audio.ok()) << audio.error().code;
    EXPECT_EQ(audio->sampleRate, c.spec.sampleRate);
    EXPECT_EQ(audio->channels, c.spec.channels);
    ASSERT_EQ(audio->frameCount(), c.expectedFrames);
    const float tolerance = c.spec.format == 1 ? 1.0f / 16384 : 0.0f;
    for (std::size_t i = 0; i < audio->interleaved.size(); ++i)
        ASSERT_NEAR(audio->interleaved[i], samples[i], tolerance) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavReaderReadTest,
    ::testing::Values(
        ReadCase{"pcm16Mono16k", {16000, 1, 1, false, {}}, 0, 1600},
        ReadCase{"floatStereo48k", {48000, 2, 3, false, {}}, 0, 4800},
        ReadCase{"floatExtensible44k", {44100, 2, 3, true, {}}, 0, 4410},
        ReadCase{"pcm16Extensible", {22050, 1, 1, true, {}}, 0, 2205},
        // What an interrupted writer leaves: sizes never patched.
        ReadCase{"dataSizeZero", {48000, 1, 3, false, 0u}, 0, 4800},
        ReadCase{"dataSizeAllOnes", {48000, 1, 3, false, 0xFFFFFFFFu}, 0, 4800},
        // A cut file: the size says more than is there; the partial last frame is dropped.
        ReadCase{"cutMidFrame", {48000, 2, 3, false, {}}, 5, 4799}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(WavReaderTest, rejectsWhatItCannotRead) {
    const auto good = makeWav({}, test::tone(0.01, 16000, 1));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* code;
    };
    std::vector<std::uint8_t> notRiff = good;
    notRiff[0] = 'X';
    std::vector<std::uint8_t> eightBit = good;
    // bits per sample of the fmt chunk (RIFF 12 + LIST 12 + fmt header 8 + 14).
    eightBit[12 + 12 + 8 + 14] = 8;
    std::vector<std::uint8_t> noData(good.begin(), good.begin() + 12 + 12 + 8 + 16);
    const Case cases[] = {
        {"empty", {}, "unsupportedFormat"},
        {"notRiff", notRiff, "unsupportedFormat"},
        {"eightBit", eightBit, "unsupportedFormat"},
        {"headerOnly", std::vector<std::uint8_t>(good.begin(), good.begin() + 20),
         "unsupportedFormat"},
        {"noDataChunk", noData, "unreadable"},
    };
    for (const auto& c : cases) {
        const auto audio = WavReader::parse(c.bytes);
        ASSERT_FALSE(audio.ok()) << c.name;
        EXPECT_EQ(audio.error().typeName, "AudioFileError") << c.name;
        EXPECT_EQ(audio.error().code, c.code) << c.name;
        EXPECT_FALSE(audio.error().localizedDescription.empty()) << c.name;
    }
    EXPECT_FALSE(WavReader::read("/nonexistent/recording.wav").ok());
}

TEST(WavReaderTest, notFiniteSamplesBecomeSilence) {
    const auto bytes = makeWav({}, {0.25f, NAN, INFINITY, -0.25f});
    const auto audio = WavReader::parse(bytes);
    ASSERT_TRUE(audio.ok());
    EXPECT_EQ(audio->interleaved, (std::vector<float>{0.25f, 0.0f, 0.0f, -0.25f}));
}

TEST(WavReaderTest, mixesToMonoAndResamplesTo16k) {
    // Left carries the tone, right its negation plus an offset: the mix is the offset / 2.
    WavAudio audio{48000, 2, {}};
    const auto left = test::tone(1.0, 48000, 1);
    for (float v : left) {
        audio.interleaved.push_back(v);
        audio.interleaved.push_back(-v + 0.5f);
    }
    const auto mono = WavReader::toSpeechSamples(audio);
    ASSERT_TRUE(mono.ok());
    EXPECT_NEAR(static_cast<double>(mono->size()), 16000.0, 2.0);
    // Away from the edges (the resampler's filter settles there) the mix is flat.
    for (std::size_t i = 200; i + 200 < mono->size(); ++i)
        ASSERT_NEAR((*mono)[i], 0.25f, 1e-3f) << i;

    const auto same = WavReader::toSpeechSamples({16000, 1, {0.1f, 0.2f}});
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(*same, (std::vector<float>{0.1f, 0.2f}));
}

TEST(WavReaderTest, readingSpeechFromAFileMatchesReadingThenConverting) {
    // readSpeechSamples mixes while decoding; it must give exactly what the two steps give.
    const auto dir =
        std::filesystem::temp_directory_path() / ("wavreader-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        WavSpec spec;
        std::vector<float> samples;
    };
    std::vector<float> withNaN = test::tone(0.2, 44100, 2);
    withNaN[7] = NAN;
    const Case cases[] = {
        {"floatStereo48k", {48000, 2, 3, false, {}}, test::tone(0.3, 48000, 2)},
        {"floatStereo44kWithNaN", {44100, 2, 3, false, {}}, withNaN},
        {"pcm16Stereo16k", {16000, 2, 1, false, {}}, test::tone(0.2, 16000, 2)},
        {"pcm16Mono16k", {16000, 1, 1, false, {}}, test::tone(0.2, 16000, 1)},
        {"floatMono22k", {22050, 1, 3, false, {}}, test::tone(0.2, 22050, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".wav");
        const auto bytes = makeWav(c.spec, c.samples);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const auto direct = WavReader::readSpeechSamples(file);
        const auto audio = WavReader::read(file);
        ASSERT_TRUE(direct.ok() && audio.ok());
        const auto stepwise = WavReader::toSpeechSamples(*audio);
        ASSERT_TRUE(stepwise.ok());
        EXPECT_EQ(*direct, *stepwise);
    }
    std::filesystem::remove_all(dir);
}

TEST(WavReaderTest, resampledToneKeepsItsFrequency) {
    // 1 kHz at 44.1 kHz: after resampling, zero crossings still come every 8 samples.
    WavAudio audio{44100, 1, test::tone(1.0, 44100, 1, 1000.0)};
    const auto mono = WavReader::toSpeechSamples(audio);
    ASSERT_TRUE(mono.ok());
    int crossings = 0;
    for (std::size_t i = 1000; i < 15000; ++i)
        crossings += ((*mono)[i - 1] < 0) != ((*mono)[i] < 0);
    EXPECT_NEAR(crossings, 14000 / 8, 3);
}

} // namespace
} // namespace tavren
