#pragma once

#include "core/result.h"

#include <string>
#include <vector>

namespace tavren {

enum class PlaybackStatus { playing, paused, stopped, unknown };

// A media player of the session (an MPRIS player on Linux).
struct MediaPlayer {
    // Stable for the life of the player process: a player that restarts is another player.
    std::string id;
    std::string name; // for logs, e.g. "org.mpris.MediaPlayer2.vlc"
    PlaybackStatus status = PlaybackStatus::unknown;

    bool operator==(const MediaPlayer&) const = default;
};

// Other applications' media playback. Asked from a worker, never from the main thread: every
// call is bounded by a short timeout, so a hung player holds that worker at most that long.
class MediaController {
public:
    virtual ~MediaController() = default;
    // The players running now with their status (unknown when a player does not answer in
    // time). An error when the session bus cannot be reached.
    virtual Result<std::vector<MediaPlayer>> players() = 0;
    // The status of one player now; unknown when it no longer exists or does not answer.
    virtual PlaybackStatus status(const std::string& playerId) = 0;
    // Asks a player to pause or play. An error when it is gone, refuses or does not answer.
    virtual Status pause(const std::string& playerId) = 0;
    virtual Status play(const std::string& playerId) = 0;
};

} // namespace tavren
