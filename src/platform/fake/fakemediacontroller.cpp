#include "platform/fake/fakemediacontroller.h"

namespace tavren {

namespace {
Error mediaError(std::string code) {
    return Error::make("MediaControlError", code, "media player: " + code);
}
} // namespace

Result<std::vector<MediaPlayer>> FakeMediaController::players() {
    if (!m_reachable)
        return mediaError("busUnavailable");
    std::vector<MediaPlayer> list;
    for (const auto& [id, status] : m_players)
        list.push_back({id, id, status});
    return list;
}

PlaybackStatus FakeMediaController::status(const std::string& playerId) {
    auto it = m_players.find(playerId);
    if (!m_reachable || it == m_players.end())
        return PlaybackStatus::unknown;
    return it->second;
}

Status FakeMediaController::pause(const std::string& playerId) {
    auto it = m_players.find(playerId);
    if (!m_reachable || it == m_players.end())
        return mediaError("noPlayer");
    if (m_refusing.count(playerId) != 0)
        return mediaError("refused");
    if (it->second == PlaybackStatus::playing)
        it->second = PlaybackStatus::paused;
    m_commands.push_back("pause " + playerId);
    return {};
}

Status FakeMediaController::play(const std::string& playerId) {
    auto it = m_players.find(playerId);
    if (!m_reachable || it == m_players.end())
        return mediaError("noPlayer");
    if (m_refusing.count(playerId) != 0)
        return mediaError("refused");
    it->second = PlaybackStatus::playing;
    m_commands.push_back("play " + playerId);
    return {};
}

void FakeMediaController::addPlayer(const std::string& id, PlaybackStatus status) {
    m_players[id] = status;
}

void FakeMediaController::setRefuses(const std::string& id, bool refuses) {
    if (refuses)
        m_refusing.insert(id);
    else
        m_refusing.erase(id);
}

} // namespace tavren
