#include "engine/audio/recordingeffectscontroller.h"

#include "core/appsettings.h"
#include "core/clock.h"
#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/audio/audiooutputdevice.h"
#include "platform/audiobackend.h"
#include "platform/mediacontroller.h"
#include "platform/soundplayer.h"

#include <algorithm>

namespace tavren {

namespace {

const Logger& audioFeedbackLog() {
    static const Logger log("AudioFeedback");
    return log;
}

long long msSince(const Clock& clock, double since) {
    return static_cast<long long>((clock.uptime() - since) * 1000.0);
}

} // namespace

RecordingEffectsSettings RecordingEffectsSettings::from(const AppSettings& settings) {
    return {settings.playSoundEffects, settings.soundEffectChoice, settings.muteWhileRecording,
            settings.pauseMediaWhileRecording};
}

RecordingEffectsController::RecordingEffectsController(SoundPlayer& player, AudioBackend& audio,
                                                       MediaController* media, Scheduler& mainQueue,
                                                       const Clock& clock,
                                                       bool isDirectDistribution,
                                                       std::filesystem::path soundsDir)
    : m_player(player), m_audio(audio), m_media(media), m_mainQueue(mainQueue), m_clock(clock),
      m_isDirectDistribution(isDirectDistribution), m_soundsDir(std::move(soundsDir)),
      m_feedbackLog(audioFeedbackLog()) {}

RecordingEffectsController::~RecordingEffectsController() {
    cancelMuteTask();
    m_alive.reset();
}

void RecordingEffectsController::recordingWillStart(const RecordingEffectsSettings& settings) {
    const double startedAt = m_clock.uptime();
    // A run that was never finished would leave the output muted for good and its players
    // paused: undo it before this run takes over.
    if (m_preparedMute || m_shouldResumePausedMedia || isMutePending())
        recordingDidFinish(settings, true);
    m_shouldResumePausedMedia = false;
    DiagnosticLog::audio().info(concat(
        "recording effects will start playSound=", settings.playSoundEffects,
        " sound=", rawValue(settings.soundEffectChoice), " mute=", settings.muteWhileRecording,
        " pauseMedia=", settings.pauseMediaWhileRecording, " sandbox=", !m_isDirectDistribution));
    if (m_isDirectDistribution && settings.pauseMediaWhileRecording) {
        const double pauseAt = m_clock.uptime();
        const std::string result = pauseIfPlaying();
        m_shouldResumePausedMedia = result == "media_remote";
        DiagnosticLog::audio().info(concat("media pause requested result=", result,
                                           " shouldResume=", m_shouldResumePausedMedia,
                                           " durationMs=", msSince(m_clock, pauseAt)));
    }
    if (settings.playSoundEffects)
        playSelectedSound(settings.soundEffectChoice);
    DiagnosticLog::audio().info(
        concat("recording effects will start completed durationMs=", msSince(m_clock, startedAt)));
}

void RecordingEffectsController::recordingDidStart(const RecordingEffectsSettings& settings) {
    const double startedAt = m_clock.uptime();
    cancelMuteTask();
    if (settings.muteWhileRecording) {
        const double prepareAt = m_clock.uptime();
        m_preparedMute = prepareMute();
        DiagnosticLog::audio().info(
            concat("mute while recording prepare result=", m_preparedMute != nullptr,
                   " durationMs=", msSince(m_clock, prepareAt)));
        if (m_preparedMute)
            muteOutputAfterStartSoundIfNeeded(settings);
    }
    DiagnosticLog::audio().info(
        concat("recording effects did start completed durationMs=", msSince(m_clock, startedAt)));
}

void RecordingEffectsController::recordingDidFinish(const RecordingEffectsSettings&, bool) {
    cancelMuteTask();
    if (m_preparedMute) {
        restore(*m_preparedMute);
        m_preparedMute.reset();
    }
    if (m_shouldResumePausedMedia) {
        const std::string result = resumeIfPaused();
        DiagnosticLog::audio().info(concat("media resume requested result=", result));
        m_shouldResumePausedMedia = false;
    }
    m_pausedPlayers.clear();
}

void RecordingEffectsController::playShortcutActionSoundIfNeeded(
    const RecordingEffectsSettings& settings) {
    if (!settings.playSoundEffects)
        return;
    DiagnosticLog::audio().info(
        concat("shortcut action sound requested choice=", rawValue(settings.soundEffectChoice)));
    playSelectedSound(settings.soundEffectChoice);
}

void RecordingEffectsController::stopStartSound() {
    if (m_activeSoundEndUptime <= m_clock.uptime())
        return;
    m_player.stop();
    m_activeSoundEndUptime = m_clock.uptime();
    DiagnosticLog::audio().info("start sound stopped");
}

double RecordingEffectsController::startSoundEndUptime() const {
    return m_activeSoundEndUptime > m_clock.uptime() ? m_activeSoundEndUptime : 0;
}

void RecordingEffectsController::preview(SoundEffectChoice choice) {
    DiagnosticLog::audio().info(concat("sound preview choice=", rawValue(choice)));
    playSelectedSound(choice);
}

// ---- start sound ----

void RecordingEffectsController::playSelectedSound(SoundEffectChoice choice) {
    const double startedAt = m_clock.uptime();
    const std::filesystem::path file = m_soundsDir / (std::string(soundFileName(choice)) + ".wav");
    Result<double> played = m_player.play(file, kSoundVolume);
    if (played) {
        const long long loadMs = msSince(m_clock, startedAt);
        m_activeSoundEndUptime = m_clock.uptime() + *played;
        DiagnosticLog::audio().info(concat("sound played choice=", rawValue(choice),
                                           " duration=", *played, " loadMs=", loadMs,
                                           " totalMs=", msSince(m_clock, startedAt)));
        return;
    }
    m_activeSoundEndUptime = m_clock.uptime() + kBeepSeconds;
    m_player.beep();
    DiagnosticLog::audio().error(concat("sound fallback beep choice=", rawValue(choice),
                                        " totalMs=", msSince(m_clock, startedAt)));
}

void RecordingEffectsController::muteOutputAfterStartSoundIfNeeded(
    const RecordingEffectsSettings& settings) {
    double wait = 0;
    if (settings.playSoundEffects) {
        const double remaining = std::max(m_activeSoundEndUptime - m_clock.uptime(), 0.0);
        if (remaining > kMaxMuteDelaySeconds)
            wait = kMaxMuteDelaySeconds; // the tail of a longer sound is muted
        else if (remaining > kImmediateMuteSeconds)
            wait = remaining;
    }
    if (wait <= 0) {
        silence(*m_preparedMute);
        return;
    }
    m_outputMuteTask = m_mainQueue.postAfter(wait, guarded(m_alive, [this] {
                                                 m_outputMuteTask = {};
                                                 if (m_preparedMute)
                                                     silence(*m_preparedMute);
                                             }));
}

void RecordingEffectsController::cancelMuteTask() {
    m_outputMuteTask.cancel();
    m_outputMuteTask = {};
}

// ---- media players ----

// Only players that report "playing" are paused, and only those are resumed later: a player
// whose state is unknown is never touched.
std::string RecordingEffectsController::pauseIfPlaying() {
    m_pausedPlayers.clear();
    if (m_media == nullptr)
        return "unavailable";
    auto players = m_media->players();
    if (!players)
        return "unavailable";
    bool anyPlaying = false;
    for (const MediaPlayer& player : *players) {
        if (player.status != PlaybackStatus::playing)
            continue;
        anyPlaying = true;
        if (m_media->pause(player.id))
            m_pausedPlayers.push_back(player.id);
    }
    if (!anyPlaying)
        return "not_playing";
    return m_pausedPlayers.empty() ? "unavailable" : "media_remote";
}

std::string RecordingEffectsController::resumeIfPaused() {
    if (m_media == nullptr || m_pausedPlayers.empty())
        return "unavailable";
    bool anyResumed = false;
    bool allPlaying = true;
    for (const std::string& id : m_pausedPlayers) {
        if (m_media->status(id) == PlaybackStatus::playing)
            continue;
        allPlaying = false;
        if (m_media->play(id))
            anyResumed = true;
    }
    if (allPlaying)
        return "already_playing";
    return anyResumed ? "media_remote" : "unavailable";
}

// ---- output mute ----

std::unique_ptr<RecordingEffectsController::PreparedMute>
RecordingEffectsController::prepareMute() {
    const AudioOutputState output = m_audio.defaultOutput();
    if (output.sinkName.empty()) {
        m_feedbackLog.debug("Mute while recording skipped: no default output device");
        return nullptr;
    }
    const std::optional<std::uint32_t> mute =
        AudioOutputDeviceCenter(m_audio).readSettableMute(output.sinkName);
    if (!mute) {
        m_feedbackLog.debug(
            "Mute while recording skipped: output device has no settable software mute");
        return nullptr;
    }
    if (*mute != 0)
        return nullptr; // already muted: neither changed nor restored
    auto prepared = std::make_unique<PreparedMute>();
    prepared->output = output.sinkName;
    prepared->mute = 0;
    return prepared;
}

void RecordingEffectsController::silence(PreparedMute& mute) {
    if (mute.didApply)
        return;
    mute.didApply = true;
    if (silenceTargetIfNeeded(mute))
        m_feedbackLog.info("Mute while recording using direct output silence");
    else
        m_feedbackLog.error("Mute while recording failed: target output rejected mute writes");
}

bool RecordingEffectsController::silenceTargetIfNeeded(PreparedMute& mute) {
    if (!mute.mute)
        return false;
    if (*mute.mute == 1)
        return true;
    if (*mute.mute != 0)
        return false;
    if (Status written = m_audio.setSinkMute(mute.output, true); !written) {
        m_feedbackLog.debug(concat("Failed to set mute: ", written.error().code));
        return false;
    }
    mute.restoreActions.push_back({0, 1});
    return true;
}

void RecordingEffectsController::restore(PreparedMute& mute) {
    for (auto it = mute.restoreActions.rbegin(); it != mute.restoreActions.rend(); ++it) {
        const std::optional<bool> current = m_audio.sinkMute(mute.output);
        if (!current || (*current ? 1u : 0u) == it->applied) {
            (void)m_audio.setSinkMute(mute.output, it->previous != 0);
        } else {
            m_feedbackLog.info("Mute while recording restore skipped: mute changed externally");
        }
    }
    mute.restoreActions.clear();
    mute.didApply = false;
}

} // namespace tavren
