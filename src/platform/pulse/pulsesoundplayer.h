#pragma once

#include "platform/soundplayer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavren {

class PulseAudioBackend;
struct PulseConnection;

// SoundPlayer on the application's own PulseAudio connection (that of `backend`): a sound is a
// playback stream on the threaded main loop, fed from the decoded file, so nothing waits on the
// server but the caller of play, and it only until its deadline.
class PulseSoundPlayer final : public SoundPlayer {
public:
    explicit PulseSoundPlayer(PulseAudioBackend& backend);
    ~PulseSoundPlayer() override;
    PulseSoundPlayer(const PulseSoundPlayer&) = delete;
    PulseSoundPlayer& operator=(const PulseSoundPlayer&) = delete;

    Result<double> length(const std::filesystem::path& file) override;
    Status play(const std::filesystem::path& file, double volume, double deadline) override;
    void stop() override;
    void beep() override;

    // A WAV file's samples as they are stored: integer PCM of 8, 16, 24 or 32 bits, or 32-bit
    // float, interleaved.
    struct Sound {
        enum class Encoding { u8, s16, s24, s32, f32 };
        Encoding encoding = Encoding::s16;
        std::uint32_t sampleRate = 0;
        std::uint32_t channels = 0;
        std::vector<std::uint8_t> bytes; // whole frames only
        double seconds() const;
    };
    // Reads `file`; an error when it is missing or is not such a WAV file.
    static Result<Sound> readWav(const std::filesystem::path& file);
    // The length in seconds of a WAV file, from its header alone; nothing when the file is
    // missing or not a WAV file.
    static std::optional<double> wavDuration(const std::filesystem::path& file);

    // The cached sample of the server that beep() plays.
    static constexpr const char* kBellSample = "bell-window-system";

private:
    struct Playback;
    // Decoded once and kept.
    Result<std::shared_ptr<const Sound>> load(const std::filesystem::path& file);
    // With the loop lock held.
    void stopLocked();

    std::shared_ptr<PulseConnection> m_connection;
    std::mutex m_soundsMutex;
    std::map<std::filesystem::path, std::shared_ptr<const Sound>> m_sounds;
    // Guarded by the loop lock: the sound playing or last played, and sounds given up before
    // the server answered for them, kept until it has (then they are closed).
    std::unique_ptr<Playback> m_current;
    std::vector<std::unique_ptr<Playback>> m_abandoned;
};

} // namespace tavren
