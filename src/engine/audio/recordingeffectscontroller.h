#pragma once

#include "core/result.h"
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
//
// Nothing here waits on the sound server or on a media player, either of which may hang: the
// sounds and the output mute are asked of the server on `soundServer`, the players on
// `mediaWorker` (workers, each call bounded), in the order they were asked, and the main thread
// goes on with what it knows. A start sound the server has not taken within kSoundDeadline is
// given up and reported, never played late; the mute is applied on the same worker after the
// sound's own call, so it never cuts in before the sound has started.
class RecordingEffectsController {
public:
    static constexpr double kSoundVolume = 0.65;
    static constexpr double kBeepSeconds = 0.15;
    static constexpr double kMaxMuteDelaySeconds = 0.14;
    static constexpr double kImmediateMuteSeconds = 0.02;
    // A start sound later than this no longer marks the start: it is given up.
    static constexpr double kSoundDeadline = 0.5;

    // `media` may be null (no session bus): media is then never paused. `soundsDir` holds
    // "Sound1.wav" to "Sound3.wav". `soundServer` and `mediaWorker` run the calls that may wait
    // (they may be one and the same); `player`, `audio` and `media` must outlive their jobs.
    RecordingEffectsController(SoundPlayer& player, AudioBackend& audio, MediaController* media,
                               Scheduler& mainQueue, Scheduler& soundServer, Scheduler& mediaWorker,
                               const Clock& clock, bool isDirectDistribution,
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
    // Cuts the last sound off while it still plays (or keeps it from starting): for a run taken
    // back at once.
    void stopStartSound();
    // When the sound played last ends, seconds of uptime; 0 when none plays now (or the server
    // did not take it). The recorder hears it and must not take it for the speaker.
    double startSoundEndUptime() const;
    // Plays a sound now, whatever the settings (the settings page's preview).
    void preview(SoundEffectChoice choice);

    // Whether the media worker has paused players that the end of the run resumes.
    bool shouldResumePausedMedia() const;
    bool hasPreparedMute() const { return m_preparedMute != nullptr; }
    bool isMutePending() const {
        return m_outputMuteTask.isValid() && !m_outputMuteTask.isCancelled();
    }

    // The output mute we set and must undo.
    struct RestoreAction {
        std::uint32_t previous = 0;
        std::uint32_t applied = 0;
    };
    // Made and changed only on the sound server's worker; the main thread holds it.
    struct PreparedMute {
        std::string output; // the output's name when prepared
        std::optional<std::uint32_t> mute;
        std::vector<RestoreAction> restoreActions;
        bool didApply = false;
    };

private:
    struct SoundRequest;
    struct MediaState;
    void playSelectedSound(SoundEffectChoice choice);
    void soundAnswered(const std::shared_ptr<SoundRequest>& request, const Status& played,
                       double answeredAt);
    void soundTimedOut(const std::shared_ptr<SoundRequest>& request);
    void mutePrepared(std::uint64_t run, std::shared_ptr<PreparedMute> prepared);
    void muteOutputAfterStartSoundIfNeeded();
    void silenceOnWorker();
    void cancelMuteTask();

    SoundPlayer& m_player;
    AudioBackend& m_audio;
    MediaController* m_media;
    Scheduler& m_mainQueue;
    Scheduler& m_soundServer;
    Scheduler& m_mediaWorker;
    const Clock& m_clock;
    bool m_isDirectDistribution;
    std::filesystem::path m_soundsDir;

    // The mute of the current run: asked for at recordingDidStart, prepared on the worker.
    std::shared_ptr<PreparedMute> m_preparedMute;
    std::uint64_t m_muteRun = 0; // a prepared mute answered for an older run is dropped
    bool m_mutePreparing = false;
    double m_didStartUptime = 0;
    bool m_didStartPlaysSound = false;
    TaskHandle m_outputMuteTask;
    // The players paused for this run, kept on the media worker.
    std::shared_ptr<MediaState> m_mediaState;
    bool m_mediaPauseAsked = false;
    std::shared_ptr<SoundRequest> m_sound; // the start sound asked for last
    double m_activeSoundEndUptime = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
