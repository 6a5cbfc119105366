#pragma once

#include "platform/soundplayer.h"

#include <map>
#include <memory>

class QSoundEffect;

namespace tavren {

// SoundPlayer through Qt Multimedia's QSoundEffect (low-latency, decoded once and kept).
class QtSoundPlayer final : public SoundPlayer {
public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;

    Result<double> play(const std::filesystem::path& file, double volume) override;
    void stop() override;
    void beep() override;

    // The length in seconds of a PCM or float WAV file, read from its header; nothing when the
    // file is missing or not a WAV file.
    static std::optional<double> wavDuration(const std::filesystem::path& file);

private:
    std::map<std::filesystem::path, std::unique_ptr<QSoundEffect>> m_effects;
    QSoundEffect* m_current = nullptr;
};

} // namespace tavren
