#pragma once

#include "core/result.h"

#include <filesystem>

namespace tavren {

// Short feedback sounds. Main thread only.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Stops the sound this player started last, if any, and starts `file` (a WAV file) at
    // `volume` (0...1). Returns the sound's length in seconds. An error, with nothing played,
    // when the file is missing or is not a WAV file that can be played.
    virtual Result<double> play(const std::filesystem::path& file, double volume) = 0;
    // Stops the sound started last; nothing when none plays.
    virtual void stop() = 0;
    // The desktop's alert sound; silently nothing where the desktop has none.
    virtual void beep() = 0;
};

} // namespace tavren
