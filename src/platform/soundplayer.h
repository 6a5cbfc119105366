#pragma once

#include "core/result.h"

#include <filesystem>

namespace tavren {

// Short feedback sounds on the sound server. A server may be slow or hung (a stopped daemon, a
// Bluetooth or PipeWire stall): play, stop and beep are asked from a worker, never from the main
// thread, and each is bounded. length reads the file alone and may be asked anywhere.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // The length of `file` (a WAV file) in seconds. An error when the file is missing or is not
    // a WAV file that can be played.
    virtual Result<double> length(const std::filesystem::path& file) = 0;
    // Stops the sound this player started last, if any, and starts `file` at `volume` (0...1),
    // provided the server takes it within `deadline` seconds. An error, with nothing played now or
    // later, when the file cannot be played ("loadFailed"), the server does not take the sound in
    // time ("timeout") or refuses it. Returns once the sound plays or the deadline has passed.
    virtual Status play(const std::filesystem::path& file, double volume, double deadline) = 0;
    // Stops the sound started last; nothing when none plays. Never waits on the server.
    virtual void stop() = 0;
    // The desktop's alert sound; silently nothing where the desktop has none. Never waits.
    virtual void beep() = 0;
};

} // namespace tavren
