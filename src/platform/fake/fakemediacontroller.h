#pragma once

#include "platform/mediacontroller.h"

#include <map>
#include <set>
#include <vector>

namespace tavren {

// Scripted media players that behave like MPRIS players: pause moves a playing player to
// paused, play moves it to playing; a player may refuse or never answer.
class FakeMediaController final : public MediaController {
public:
    Result<std::vector<MediaPlayer>> players() override;
    PlaybackStatus status(const std::string& playerId) override;
    Status pause(const std::string& playerId) override;
    Status play(const std::string& playerId) override;

    void setReachable(bool reachable) { m_reachable = reachable; }
    void addPlayer(const std::string& id, PlaybackStatus status);
    void removePlayer(const std::string& id) { m_players.erase(id); }
    void setStatus(const std::string& id, PlaybackStatus status) { m_players[id] = status; }
    // A refusing player answers pause and play with an error and keeps its status.
    void setRefuses(const std::string& id, bool refuses);

    // Every accepted command, in order: "pause <id>" or "play <id>".
    const std::vector<std::string>& commands() const { return m_commands; }

private:
    bool m_reachable = true;
    std::map<std::string, PlaybackStatus> m_players;
    std::set<std::string> m_refusing;
    std::vector<std::string> m_commands;
};

} // namespace tavren
