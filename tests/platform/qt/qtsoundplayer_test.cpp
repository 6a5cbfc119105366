#include "platform/qt/qtsoundplayer.h"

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

// The shipped start sounds are short (the output mute waits at most 0.14 s for them) but not
// shorter than about 0.13 s: Qt Multimedia on PulseAudio never starts a sound that does not fill
// the stream's pre-buffer, so they are padded with silence. And they differ.
TEST(QtSoundPlayerTest, TheStartSoundsAreShortDistinctWavFiles) {
    std::set<std::string> contents;
    for (const char* name : {"Sound1.wav", "Sound2.wav", "Sound3.wav"}) {
        const auto seconds = QtSoundPlayer::wavDuration(sounds() / name);
        ASSERT_TRUE(seconds) << name;
        EXPECT_GE(*seconds, 0.2) << name;
        EXPECT_LT(*seconds, 0.3) << name;
        std::ifstream in(sounds() / name, std::ios::binary);
        contents.insert(std::string((std::istreambuf_iterator<char>(in)), {}));
    }
    EXPECT_EQ(contents.size(), 3u);
}

TEST(QtSoundPlayerTest, ReadsTheLengthFromTheHeaderOrNothing) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    };
    auto le32 = [](std::uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    // 16-bit mono at 8000 Hz (16000 bytes a second), 8000 data bytes, after a LIST chunk.
    std::string fmt = "fmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(8000) +
                      le32(16000) + std::string("\x02\x00\x10\x00", 4);
    std::string list = "LIST" + le32(3) + "abc" + std::string(1, '\0'); // odd size is padded
    std::string data = "data" + le32(8000) + std::string(8000, '\0');
    std::string body = "WAVE" + fmt + list + data;
    const auto good = write("good.wav", "RIFF" + le32(std::uint32_t(body.size())) + body);
    ASSERT_TRUE(QtSoundPlayer::wavDuration(good));
    EXPECT_DOUBLE_EQ(*QtSoundPlayer::wavDuration(good), 0.5);

    EXPECT_FALSE(QtSoundPlayer::wavDuration(folder / "missing.wav"));
    EXPECT_FALSE(QtSoundPlayer::wavDuration(write("text.wav", "not a sound at all")));
    EXPECT_FALSE(QtSoundPlayer::wavDuration(write("nofmt.wav", "RIFF" + le32(12) + "WAVE" + data)));
    EXPECT_FALSE(QtSoundPlayer::wavDuration(write("cut.wav", "RIFF" + le32(100) + "WAVE" + fmt)));
}

TEST(QtSoundPlayerTest, AFileThatIsNoSoundIsAnError) {
    QtSoundPlayer player;
    auto played = player.play("/nonexistent/Sound1.wav", 0.65);
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error().code, "loadFailed");
    player.stop(); // nothing plays: nothing happens
}

} // namespace
