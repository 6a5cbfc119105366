#include "platform/fake/fakesoundplayer.h"

namespace tavren {

Result<double> FakeSoundPlayer::length(const std::filesystem::path& file) {
    auto it = m_sounds.find(file);
    if (it == m_sounds.end())
        return Error::make("SoundError", "loadFailed", "the sound cannot be loaded");
    return it->second;
}

Status FakeSoundPlayer::play(const std::filesystem::path& file, double volume, double deadline) {
    ++m_playCalls;
    if (!m_sounds.contains(file))
        return Error::make("SoundError", "loadFailed", "the sound cannot be loaded");
    stop();
    if (m_timesOut)
        return Error::make("SoundError", "timeout", "the sound server did not take the sound");
    m_played.push_back({file, volume, deadline});
    m_playing = true;
    return {};
}

void FakeSoundPlayer::stop() {
    if (!m_playing)
        return;
    m_playing = false;
    ++m_stops;
}

} // namespace tavren
