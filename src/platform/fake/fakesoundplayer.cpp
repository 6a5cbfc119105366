#include "platform/fake/fakesoundplayer.h"

namespace tavren {

Result<double> FakeSoundPlayer::play(const std::filesystem::path& file, double volume) {
    auto it = m_sounds.find(file);
    if (it == m_sounds.end())
        return Error::make("SoundError", "loadFailed", "the sound cannot be loaded");
    stop();
    m_played.push_back({file, volume});
    m_playing = true;
    return it->second;
}

void FakeSoundPlayer::stop() {
    if (!m_playing)
        return;
    m_playing = false;
    ++m_stops;
}

} // namespace tavren
