#pragma once

#include "core/scheduler.h"
#include "core/settingsenums.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

struct AppSettings;
class AudioBackend;
class Clock;
class Logger;
class MediaController;
class SoundPlayer;

// What the recording effects take from the settings.
struct RecordingEffectsSettings {
    bool playSoundEffects = true;
    SoundEffectChoice soundEffectChoice = SoundEffectChoice::sound1;
    bool muteWhileRecording = false;
    bool pauseMediaWhileRecording = false;

    static RecordingEffectsSettings from(const AppSettings& settings);
    bool operator==(const RecordingEffectsSettings&) const = default;
};

// What the user hears around a recording: the start sound, other players paused and resumed,
// and the default output muted while the microphone records (after the start sound). Main
// thread. One controller per process: the start sound's state spans runs, so a new sound stops
// the previous one and the mute waits for the sound actually playing.
//
// A run is recordingWillStart, then recordingDidStart once the recorder runs, then
// recordingDidFinish (also after a failed start). A run that begins while the previous one was
// never finished finishes it first: its mute is restored and its paused players resumed.
class RecordingEffectsController {
public:
    static constexpr double kSoundVolume = 0.65;
    static constexpr double kBeepSeconds = 0.15;
    static constexpr double kMaxMuteDelaySeconds = 0.14;
    static constexpr double kImmediateMuteSeconds = 0.02;

    // `media` may be null (no session bus): media is then never paused. `soundsDir` holds
    // "Sound1.wav" to "Sound3.wav".
    RecordingEffectsController(SoundPlayer& player, AudioBackend& audio, MediaController* media,
                               Scheduler& mainQueue, const Clock& clock, bool isDirectDistribution,
                               std::filesystem::path soundsDir);
    ~RecordingEffectsController();
    RecordingEffectsController(const RecordingEffectsController&) = delete;
    RecordingEffectsController& operator=(const RecordingEffectsController&) = delete;

    void recordingWillStart(const RecordingEffectsSettings& settings);
    void recordingDidStart(const RecordingEffectsSettings& settings);
    // Both arguments are ignored: whatever this run changed is undone.
    void recordingDidFinish(const RecordingEffectsSettings& settings, bool cancelled);

    // The start sound of a selected-text action, when sounds are on.
    void playShortcutActionSoundIfNeeded(const RecordingEffectsSettings& settings);
    // Cuts the last sound off while it still plays: for a run taken back at once.
    void stopStartSound();
    // When the sound played last ends, seconds of uptime; 0 when none plays now. The recorder
    // hears it and must not take it for the speaker.
    double startSoundEndUptime() const;
    // Plays a sound now, whatever the settings (the settings page's preview).
    void preview(SoundEffectChoice choice);

    bool shouldResumePausedMedia() const { return m_shouldResumePausedMedia; }
    bool hasPreparedMute() const { return m_preparedMute != nullptr; }
    bool isMutePending() const {
        return m_outputMuteTask.isValid() && !m_outputMuteTask.isCancelled();
    }

    // The output mute we set and must undo.
    struct RestoreAction {
        std::uint32_t previous = 0;
        std::uint32_t applied = 0;
    };
    struct PreparedMute {
        std::string output; // the output's name when prepared
        std::optional<std::uint32_t> mute;
        std::vector<RestoreAction> restoreActions;
        bool didApply = false;
    };

private:
    void playSelectedSound(SoundEffectChoice choice);
    void muteOutputAfterStartSoundIfNeeded(const RecordingEffectsSettings& settings);
    void cancelMuteTask();
    // Media players (MPRIS): the result word for the logs.
    std::string pauseIfPlaying();
    std::string resumeIfPaused();
    // The output mute.
    std::unique_ptr<PreparedMute> prepareMute();
    void silence(PreparedMute& mute);
    bool silenceTargetIfNeeded(PreparedMute& mute);
    void restore(PreparedMute& mute);

    SoundPlayer& m_player;
    AudioBackend& m_audio;
    MediaController* m_media;
    Scheduler& m_mainQueue;
    const Clock& m_clock;
    bool m_isDirectDistribution;
    std::filesystem::path m_soundsDir;
    const Logger& m_feedbackLog;

    std::unique_ptr<PreparedMute> m_preparedMute;
    TaskHandle m_outputMuteTask;
    bool m_shouldResumePausedMedia = false;
    std::vector<std::string> m_pausedPlayers;
    double m_activeSoundEndUptime = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
