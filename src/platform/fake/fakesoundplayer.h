#pragma once

#include "platform/soundplayer.h"

#include <map>
#include <vector>

namespace tavren {

// Plays nothing; records what would be heard. Files it was not told about fail to load, as a
// missing file would.
class FakeSoundPlayer final : public SoundPlayer {
public:
    Result<double> play(const std::filesystem::path& file, double volume) override;
    void stop() override;
    void beep() override { ++m_beeps; }

    // Makes `file` playable with the given length in seconds.
    void addSound(const std::filesystem::path& file, double seconds) { m_sounds[file] = seconds; }

    struct Played {
        std::filesystem::path file;
        double volume = 0;
    };
    const std::vector<Played>& played() const { return m_played; }
    int beeps() const { return m_beeps; }
    int stops() const { return m_stops; }
    bool isPlaying() const { return m_playing; }

private:
    std::map<std::filesystem::path, double> m_sounds;
    std::vector<Played> m_played;
    int m_beeps = 0;
    int m_stops = 0;
    bool m_playing = false;
};

} // namespace tavren
