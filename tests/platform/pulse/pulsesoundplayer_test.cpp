#include "platform/pulse/pulsesoundplayer.h"

#include "platform/pulse/pulseaudiobackend.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

using namespace tavren;

namespace {

std::filesystem::path sounds() {
    const char* source = std::getenv("TAVREN_SOURCE_DIR");
    return std::filesystem::path(source != nullptr ? source : ".") / "resources" / "Sounds";
}

std::string le32(std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string le16(std::uint16_t v) {
    return std::string{char(v), char(v >> 8)};
}

// A "fmt " chunk of 16 bytes.
std::string fmtChunk(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t bits) {
    const std::uint16_t align = static_cast<std::uint16_t>(bits / 8 * channels);
    return "fmt " + le32(16) + le16(format) + le16(channels) + le32(rate) + le32(rate * align) +
           le16(align) + le16(bits);
}

class WavFiles {
public:
    std::filesystem::path write(const char* name, const std::string& bytes) {
        const std::filesystem::path file = std::filesystem::path(m_dir.path().toStdString()) / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    std::filesystem::path wav(const char* name, const std::string& chunks) {
        const std::string body = "WAVE" + chunks;
        return write(name, "RIFF" + le32(std::uint32_t(body.size())) + body);
    }
    std::filesystem::path folder() const { return m_dir.path().toStdString(); }

private:
    QTemporaryDir m_dir;
};

// The shipped start sounds are short (the output mute waits at most 0.14 s for them) but not
// shorter than about 0.13 s: a sound server may hold back a sound that does not fill a stream's
// pre-buffer, so they are padded with silence. And they differ.
TEST(PulseSoundPlayerTest, TheStartSoundsAreShortDistinctWavFiles) {
    std::set<std::string> contents;
    for (const char* name : {"Sound1.wav", "Sound2.wav", "Sound3.wav"}) {
        const auto seconds = PulseSoundPlayer::wavDuration(sounds() / name);
        ASSERT_TRUE(seconds) << name;
        EXPECT_GE(*seconds, 0.2) << name;
        EXPECT_LT(*seconds, 0.3) << name;
        auto sound = PulseSoundPlayer::readWav(sounds() / name);
        ASSERT_TRUE(sound) << name;
        EXPECT_DOUBLE_EQ(sound->seconds(), *seconds) << name;
        std::ifstream in(sounds() / name, std::ios::binary);
        contents.insert(std::string((std::istreambuf_iterator<char>(in)), {}));
    }
    EXPECT_EQ(contents.size(), 3u);
}

TEST(PulseSoundPlayerTest, ReadsTheLengthFromTheHeaderOrNothing) {
    WavFiles files;
    // 16-bit mono at 8000 Hz (16000 bytes a second), 8000 data bytes, after a LIST chunk.
    const std::string fmt = fmtChunk(1, 1, 8000, 16);
    const std::string list = "LIST" + le32(3) + "abc" + std::string(1, '\0'); // odd: padded
    const std::string data = "data" + le32(8000) + std::string(8000, '\0');
    const auto good = files.wav("good.wav", fmt + list + data);
    ASSERT_TRUE(PulseSoundPlayer::wavDuration(good));
    EXPECT_DOUBLE_EQ(*PulseSoundPlayer::wavDuration(good), 0.5);

    EXPECT_FALSE(PulseSoundPlayer::wavDuration(files.folder() / "missing.wav"));
    EXPECT_FALSE(PulseSoundPlayer::wavDuration(files.write("text.wav", "not a sound at all")));
    EXPECT_FALSE(PulseSoundPlayer::wavDuration(files.wav("nofmt.wav", data)));
    EXPECT_FALSE(
        PulseSoundPlayer::wavDuration(files.write("cut.wav", "RIFF" + le32(100) + "WAVE" + fmt)));
}

// What the player can hand the server as it is, and what it refuses before asking it.
struct EncodingCase {
    const char* name;
    std::uint16_t format;
    std::uint16_t channels;
    std::uint16_t bits;
    bool playable;
};

TEST(PulseSoundPlayerTest, ReadsTheEncodingsTheServerTakesAsTheyAre) {
    const EncodingCase cases[] = {
        {"u8", 1, 1, 8, true},     {"s16 stereo", 1, 2, 16, true}, {"s24", 1, 1, 24, true},
        {"s32", 1, 2, 32, true},   {"float", 3, 1, 32, true},      {"double", 3, 1, 64, false},
        {"a-law", 6, 1, 8, false}, {"12-bit", 1, 1, 12, false},    {"no channels", 1, 0, 16, false},
    };
    WavFiles files;
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t frameBytes = c.bits / 8u * c.channels;
        // 100 frames and half of one more: a file cut inside a frame plays the whole ones.
        const std::string samples(100 * frameBytes + frameBytes / 2, '\x10');
        const auto file =
            files.wav("sound.wav", fmtChunk(c.format, c.channels, 1000, c.bits) + "data" +
                                       le32(std::uint32_t(samples.size())) + samples);
        auto sound = PulseSoundPlayer::readWav(file);
        ASSERT_EQ(sound.ok(), c.playable);
        if (!c.playable) {
            EXPECT_EQ(sound.error().code, "loadFailed");
            continue;
        }
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->sampleRate, 1000u);
        EXPECT_EQ(sound->bytes.size(), 100u * frameBytes);
        EXPECT_DOUBLE_EQ(sound->seconds(), 0.1);
    }
}

TEST(PulseSoundPlayerTest, AFileThatIsNoSoundIsAnErrorWithoutAskingTheServer) {
    PulseAudioBackend backend(500);
    PulseSoundPlayer player(backend);
    auto length = player.length("/nonexistent/Sound1.wav");
    ASSERT_FALSE(length);
    EXPECT_EQ(length.error().code, "loadFailed");
    auto played = player.play("/nonexistent/Sound1.wav", 0.65, 0.5);
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error().code, "loadFailed");
    player.stop(); // nothing plays: nothing happens
    auto shipped = player.length(sounds() / "Sound1.wav");
    ASSERT_TRUE(shipped);
    EXPECT_GT(*shipped, 0.2);
}

} // namespace
