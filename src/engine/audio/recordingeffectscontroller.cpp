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
#include <atomic>

namespace tavren {

namespace {

const Logger& audioFeedbackLog() {
    static const Logger log("AudioFeedback");
    return log;
}

long long msSince(const Clock& clock, double since) {
    return static_cast<long long>((clock.uptime() - since) * 1000.0);
}

using PreparedMute = RecordingEffectsController::PreparedMute;

// ---- output mute (on the sound server's worker) ----

std::shared_ptr<PreparedMute> prepareMute(AudioBackend& audio) {
    const AudioOutputState output = audio.defaultOutput();
    if (output.sinkName.empty()) {
        audioFeedbackLog().debug("Mute while recording skipped: no default output device");
        return nullptr;
    }
    const std::optional<std::uint32_t> mute =
        AudioOutputDeviceCenter(audio).readSettableMute(output.sinkName);
    if (!mute) {
        audioFeedbackLog().debug(
            "Mute while recording skipped: output device has no settable software mute");
        return nullptr;
    }
    if (*mute != 0)
        return nullptr; // already muted: neither changed nor restored
    auto prepared = std::make_shared<PreparedMute>();
    prepared->output = output.sinkName;
    prepared->mute = 0;
    return prepared;
}

bool silenceTargetIfNeeded(AudioBackend& audio, PreparedMute& mute) {
    if (!mute.mute)
        return false;
    if (*mute.mute == 1)
        return true;
    if (*mute.mute != 0)
        return false;
    if (Status written = audio.setSinkMute(mute.output, true); !written) {
        audioFeedbackLog().debug(concat("Failed to set mute: ", written.error().code));
        return false;
    }
    mute.restoreActions.push_back({0, 1});
    return true;
}

void silence(AudioBackend& audio, PreparedMute& mute) {
    if (mute.didApply)
        return;
    mute.didApply = true;
    if (silenceTargetIfNeeded(audio, mute))
        audioFeedbackLog().info("Mute while recording using direct output silence");
    else
        audioFeedbackLog().error("Mute while recording failed: target output rejected mute writes");
}

void restore(AudioBackend& audio, PreparedMute& mute) {
    for (auto it = mute.restoreActions.rbegin(); it != mute.restoreActions.rend(); ++it) {
        const std::optional<bool> current = audio.sinkMute(mute.output);
        if (!current || (*current ? 1u : 0u) == it->applied) {
            (void)audio.setSinkMute(mute.output, it->previous != 0);
        } else {
            audioFeedbackLog().info(
                "Mute while recording restore skipped: mute changed externally");
        }
    }
    mute.restoreActions.clear();
    mute.didApply = false;
}

Error soundTimeout() {
    return Error::make("SoundError", "timeout", "the sound server did not take the sound in time");
}

} // namespace

// One start sound as the main thread and the sound server's worker share it.
struct RecordingEffectsController::SoundRequest {
    SoundEffectChoice choice = SoundEffectChoice::sound1;
    std::filesystem::path file;
    double requestedAt = 0;
    double length = 0;
    long long loadMs = 0;
    // Stopped, replaced or given up: the worker plays nothing of it (and stops it if it was
    // taking it just then).
    std::atomic<bool> cancelled{false};
    // Main thread: the worker's answer or the deadline has come.
    bool answered = false;
    TaskHandle deadline;
};

// The players this run paused. Media worker only, but for the flag the main thread reads.
struct RecordingEffectsController::MediaState {
    std::vector<std::string> pausedPlayers;
    std::atomic<bool> shouldResume{false};
};

namespace {

// ---- media players (on the media worker) ----

// Only players that report "playing" are paused, and only those are resumed later: a player
// whose state is unknown is never touched.
std::string pauseIfPlaying(MediaController* media, std::vector<std::string>& paused) {
    paused.clear();
    if (media == nullptr)
        return "unavailable";
    auto players = media->players();
    if (!players)
        return "unavailable";
    bool anyPlaying = false;
    for (const MediaPlayer& player : *players) {
        if (player.status != PlaybackStatus::playing)
            continue;
        anyPlaying = true;
        if (media->pause(player.id))
            paused.push_back(player.id);
    }
    if (!anyPlaying)
        return "not_playing";
    return paused.empty() ? "unavailable" : "media_remote";
}

std::string resumeIfPaused(MediaController* media, const std::vector<std::string>& paused) {
    if (media == nullptr || paused.empty())
        return "unavailable";
    bool anyResumed = false;
    bool allPlaying = true;
    for (const std::string& id : paused) {
        if (media->status(id) == PlaybackStatus::playing)
            continue;
        allPlaying = false;
        if (media->play(id))
            anyResumed = true;
    }
    if (allPlaying)
        return "already_playing";
    return anyResumed ? "media_remote" : "unavailable";
}

} // namespace

RecordingEffectsSettings RecordingEffectsSettings::from(const AppSettings& settings) {
    return {settings.playSoundEffects, settings.soundEffectChoice, settings.muteWhileRecording,
            settings.pauseMediaWhileRecording};
}

RecordingEffectsController::RecordingEffectsController(SoundPlayer& player, AudioBackend& audio,
                                                       MediaController* media, Scheduler& mainQueue,
                                                       Scheduler& soundServer,
                                                       Scheduler& mediaWorker, const Clock& clock,
                                                       bool isDirectDistribution,
                                                       std::filesystem::path soundsDir)
    : m_player(player), m_audio(audio), m_media(media), m_mainQueue(mainQueue),
      m_soundServer(soundServer), m_mediaWorker(mediaWorker), m_clock(clock),
      m_isDirectDistribution(isDirectDistribution), m_soundsDir(std::move(soundsDir)),
      m_mediaState(std::make_shared<MediaState>()) {}

RecordingEffectsController::~RecordingEffectsController() {
    cancelMuteTask();
    if (m_sound)
        m_sound->deadline.cancel();
    m_alive.reset();
}

bool RecordingEffectsController::shouldResumePausedMedia() const {
    return m_mediaState->shouldResume.load();
}

void RecordingEffectsController::recordingWillStart(const RecordingEffectsSettings& settings) {
    const double startedAt = m_clock.uptime();
    // A run that was never finished would leave the output muted for good and its players
    // paused: undo it before this run takes over.
    if (m_preparedMute || m_mutePreparing || m_mediaPauseAsked || isMutePending())
        recordingDidFinish(settings, true);
    DiagnosticLog::audio().info(concat(
        "recording effects will start playSound=", settings.playSoundEffects,
        " sound=", rawValue(settings.soundEffectChoice), " mute=", settings.muteWhileRecording,
        " pauseMedia=", settings.pauseMediaWhileRecording, " sandbox=", !m_isDirectDistribution));
    if (m_isDirectDistribution && settings.pauseMediaWhileRecording) {
        m_mediaPauseAsked = true;
        m_mediaWorker.post([media = m_media, state = m_mediaState, &clock = m_clock] {
            const double pauseAt = clock.uptime();
            const std::string result = pauseIfPlaying(media, state->pausedPlayers);
            state->shouldResume = result == "media_remote";
            DiagnosticLog::audio().info(concat("media pause requested result=", result,
                                               " shouldResume=", state->shouldResume.load(),
                                               " durationMs=", msSince(clock, pauseAt)));
        });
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
        const std::uint64_t run = ++m_muteRun;
        m_mutePreparing = true;
        m_didStartUptime = startedAt;
        m_didStartPlaysSound = settings.playSoundEffects;
        m_soundServer.post([&audio = m_audio, &mainQueue = m_mainQueue, &clock = m_clock,
                            alive = std::weak_ptr<int>(m_alive), this, run] {
            const double prepareAt = clock.uptime();
            std::shared_ptr<PreparedMute> prepared = prepareMute(audio);
            DiagnosticLog::audio().info(
                concat("mute while recording prepare result=", prepared != nullptr,
                       " durationMs=", msSince(clock, prepareAt)));
            mainQueue.post([alive, this, run, prepared = std::move(prepared)]() mutable {
                if (alive.lock())
                    mutePrepared(run, std::move(prepared));
            });
        });
    }
    DiagnosticLog::audio().info(
        concat("recording effects did start completed durationMs=", msSince(m_clock, startedAt)));
}

void RecordingEffectsController::recordingDidFinish(const RecordingEffectsSettings&, bool) {
    cancelMuteTask();
    // A mute still being prepared changed nothing: its answer is dropped.
    ++m_muteRun;
    m_mutePreparing = false;
    if (m_preparedMute) {
        m_soundServer.post(
            [&audio = m_audio, mute = std::move(m_preparedMute)] { restore(audio, *mute); });
        m_preparedMute.reset();
    }
    if (m_mediaPauseAsked) {
        m_mediaPauseAsked = false;
        m_mediaWorker.post([media = m_media, state = m_mediaState] {
            if (state->shouldResume.exchange(false)) {
                const std::string result = resumeIfPaused(media, state->pausedPlayers);
                DiagnosticLog::audio().info(concat("media resume requested result=", result));
            }
            state->pausedPlayers.clear();
        });
    }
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
    const double now = m_clock.uptime();
    if (m_activeSoundEndUptime <= now)
        return;
    if (m_sound) {
        m_sound->cancelled = true;
        m_sound->answered = true;
        m_sound->deadline.cancel();
    }
    m_soundServer.post([&player = m_player] { player.stop(); });
    m_activeSoundEndUptime = now;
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
    // A sound asked for before and not yet started never starts now.
    if (m_sound && !m_sound->answered) {
        m_sound->cancelled = true;
        m_sound->answered = true;
        m_sound->deadline.cancel();
    }
    // The file alone: its length is known without the server.
    Result<double> length = m_player.length(file);
    if (!length) {
        m_sound.reset();
        m_activeSoundEndUptime = m_clock.uptime() + kBeepSeconds;
        m_soundServer.post([&player = m_player] { player.beep(); });
        DiagnosticLog::audio().error(concat("sound fallback beep choice=", rawValue(choice),
                                            " totalMs=", msSince(m_clock, startedAt)));
        return;
    }
    auto request = std::make_shared<SoundRequest>();
    request->choice = choice;
    request->file = file;
    request->requestedAt = startedAt;
    request->length = *length;
    request->loadMs = msSince(m_clock, startedAt);
    m_sound = request;
    // Until the server has answered, the sound counts as playing from now.
    m_activeSoundEndUptime = m_clock.uptime() + *length;
    m_soundServer.post([&player = m_player, &mainQueue = m_mainQueue, &clock = m_clock,
                        alive = std::weak_ptr<int>(m_alive), this, request] {
        if (request->cancelled)
            return;
        const double left = request->requestedAt + kSoundDeadline - clock.uptime();
        Status played =
            left > 0 ? player.play(request->file, kSoundVolume, left) : Status(soundTimeout());
        // Given up while the server took it: it must not play on.
        if (played && request->cancelled)
            player.stop();
        const double answeredAt = clock.uptime();
        mainQueue.post([alive, this, request, played = std::move(played), answeredAt] {
            if (alive.lock())
                soundAnswered(request, played, answeredAt);
        });
    });
    request->deadline = m_mainQueue.postAfter(
        kSoundDeadline, guarded(m_alive, [this, request] { soundTimedOut(request); }));
}

void RecordingEffectsController::soundAnswered(const std::shared_ptr<SoundRequest>& request,
                                               const Status& played, double answeredAt) {
    if (request->answered)
        return;
    request->answered = true;
    request->deadline.cancel();
    const long long totalMs = static_cast<long long>((answeredAt - request->requestedAt) * 1000.0);
    if (played) {
        DiagnosticLog::audio().info(concat("sound played choice=", rawValue(request->choice),
                                           " duration=", request->length,
                                           " loadMs=", request->loadMs, " totalMs=", totalMs));
        // It ends its length after the server took it.
        if (request == m_sound)
            m_activeSoundEndUptime = answeredAt + request->length;
        return;
    }
    // A server too slow for the deadline is the next sound's chance again, not a fault.
    const std::string& reason = played.error().code;
    DiagnosticLog::audio().log(reason == "timeout" ? LogLevel::Notice : LogLevel::Error,
                               concat("sound not played choice=", rawValue(request->choice),
                                      " reason=", reason, " totalMs=", totalMs));
    if (request == m_sound)
        m_activeSoundEndUptime = 0;
}

void RecordingEffectsController::soundTimedOut(const std::shared_ptr<SoundRequest>& request) {
    if (request->answered)
        return;
    request->answered = true;
    request->cancelled = true;
    DiagnosticLog::audio().notice(
        concat("sound not played choice=", rawValue(request->choice),
               " reason=timeout totalMs=", msSince(m_clock, request->requestedAt)));
    if (request == m_sound) {
        m_activeSoundEndUptime = 0;
        // Its play may still get through just after the deadline: queued behind it, this stop
        // keeps it from playing late.
        m_soundServer.post([&player = m_player] { player.stop(); });
    }
}

// ---- output mute ----

void RecordingEffectsController::mutePrepared(std::uint64_t run,
                                              std::shared_ptr<PreparedMute> prepared) {
    if (run != m_muteRun)
        return; // the run finished meanwhile: a prepared mute has changed nothing
    m_mutePreparing = false;
    m_preparedMute = std::move(prepared);
    if (m_preparedMute)
        muteOutputAfterStartSoundIfNeeded();
}

void RecordingEffectsController::muteOutputAfterStartSoundIfNeeded() {
    double wait = 0;
    if (m_didStartPlaysSound) {
        const double now = m_clock.uptime();
        const double remaining = std::max(m_activeSoundEndUptime - now, 0.0);
        if (remaining > kMaxMuteDelaySeconds)
            wait = kMaxMuteDelaySeconds; // the tail of a longer sound is muted
        else if (remaining > kImmediateMuteSeconds)
            wait = remaining;
        // Counted from the recording's start: the time the worker took is part of it.
        wait = std::min(wait, std::max(m_didStartUptime + kMaxMuteDelaySeconds - now, 0.0));
    }
    if (wait <= 0) {
        silenceOnWorker();
        return;
    }
    m_outputMuteTask = m_mainQueue.postAfter(wait, guarded(m_alive, [this] {
                                                 m_outputMuteTask = {};
                                                 silenceOnWorker();
                                             }));
}

void RecordingEffectsController::silenceOnWorker() {
    if (!m_preparedMute)
        return;
    m_soundServer.post([&audio = m_audio, mute = m_preparedMute] { silence(audio, *mute); });
}

void RecordingEffectsController::cancelMuteTask() {
    m_outputMuteTask.cancel();
    m_outputMuteTask = {};
}

} // namespace tavren
