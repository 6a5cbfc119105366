#pragma once

#include "platform/mediacontroller.h"

namespace tavren {

// MediaController over MPRIS on the session bus. A player's id is its unique bus name, so a
// player that restarted in the meantime is never mistaken for the one we paused.
class MprisMediaController final : public MediaController {
public:
    // `callTimeoutMs` bounds each bus call.
    explicit MprisMediaController(int callTimeoutMs = 250);

    Result<std::vector<MediaPlayer>> players() override;
    PlaybackStatus status(const std::string& playerId) override;
    Status pause(const std::string& playerId) override;
    Status play(const std::string& playerId) override;

private:
    Status command(const std::string& playerId, const char* method);
    int m_timeoutMs;
};

} // namespace tavren
