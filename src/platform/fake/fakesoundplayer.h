#pragma once

#include "platform/soundplayer.h"

#include <map>
#include <vector>

namespace tavren {

// Plays nothing; records what would be heard. Files it was not told about fail to load, as a
// missing file would. A server that does not take a sound in time is scripted with
// setTimesOut; one that hangs is a worker that never runs the call.
class FakeSoundPlayer final : public SoundPlayer {
public:
    Result<double> length(const std::filesystem::path& file) override;
    Status play(const std::filesystem::path& file, double volume, double deadline) override;
    void stop() override;
    void beep() override { ++m_beeps; }

    // Makes `file` playable with the given length in seconds.
    void addSound(const std::filesystem::path& file, double seconds) { m_sounds[file] = seconds; }
    // While set, play gives up at its deadline as with a server that does not answer: nothing
    // plays.
    void setTimesOut(bool timesOut) { m_timesOut = timesOut; }

    struct Played {
        std::filesystem::path file;
        double volume = 0;
        double deadline = 0;
    };
    const std::vector<Played>& played() const { return m_played; }
    int playCalls() const { return m_playCalls; }
    int beeps() const { return m_beeps; }
    int stops() const { return m_stops; }
    bool isPlaying() const { return m_playing; }

private:
    std::map<std::filesystem::path, double> m_sounds;
    std::vector<Played> m_played;
    bool m_timesOut = false;
    int m_playCalls = 0;
    int m_beeps = 0;
    int m_stops = 0;
    bool m_playing = false;
};

} // namespace tavren
