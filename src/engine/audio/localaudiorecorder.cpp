#include "engine/audio/localaudiorecorder.h"

#include "core/appsettings.h"
#include "core/clock.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/paths.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "engine/audio/audioinputdevice.h"
#include "engine/audio/dictationerror.h"
#include "engine/audio/speechresampler.h"
#include "engine/audio/wavwriter.h"
#include "platform/audiobackend.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <utility>

namespace tavren {

namespace {

constexpr double kSilenceGraceSeconds = 0.8;
// A look at the stall deadline this close before it counts as at it: a timer's rounding must
// not add another look.
constexpr double kDeadlineSlack = 0.001;
// Reported as the backend in the start log lines.
constexpr std::string_view kBackendName = "pulseaudio";

long long msSince(const Clock& clock, double since) {
    return static_cast<long long>((clock.uptime() - since) * 1000.0);
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

RecordingSettings RecordingSettings::from(const AppSettings& settings) {
    return {settings.selectedInputDeviceUID, settings.silenceThreshold,
            settings.autoStopAfterSilence};
}

double AudioLevelMeter::normalizedLevel(const float* interleaved, std::size_t frames,
                                        std::uint32_t channels) {
    if (interleaved == nullptr || frames == 0)
        return 0;
    const std::size_t channelCount = channels == 0 ? 1 : channels;
    const std::size_t count = frames * channelCount;
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += interleaved[i] * interleaved[i];
    const float rms = std::sqrt(sum / static_cast<float>(count));
    const float level = (20.0f * std::log10(std::max(rms, 0.000001f)) + 55.0f) / 45.0f;
    return static_cast<double>(std::clamp(level, 0.0f, 1.0f));
}

// Capture state written on the audio thread. Complete before the stream starts; the stream is
// stopped (no callback running or to come) before any of it is dropped.
struct LocalAudioRecorder::Capture {
    std::uint64_t generation = 0;
    std::unique_ptr<WavWriter> writer;
    // What was written, as the speech engines take it; none when the rate is refused (the file
    // is read after the release then).
    std::unique_ptr<SpeechResampler> speech;
    CaptureFormat format;
    std::uint32_t channels = 0;
    std::uint64_t maxFrames = 0;
    RecordingSettings settings;
    // Set from the main thread while the stream runs.
    std::atomic<bool> stopsOnSilence{true};
    double startedAt = 0;
    double lastVoiceAt = 0;
    std::atomic<bool> didDetectVoice{false};
    // Set from the main thread while the stream runs: no voice before this uptime.
    std::atomic<double> voiceIgnoredUntil{0};
    bool silenceStopWasRequested = false;
    bool limitReached = false;
    std::atomic<std::int64_t> capturedFrameCount{0};
    std::atomic<double> firstBufferAt{0};
    std::atomic<double> lastBufferAt{0};
    // Set from the main thread once the stream broke or stopped delivering: later frames are
    // not taken.
    std::atomic<bool> ended{false};
};

// One start as the opener and the recorder share it. Whoever comes second closes what was
// opened: the opener when the recorder has abandoned it, else the recorder.
struct LocalAudioRecorder::Opening {
    std::mutex mutex;
    bool abandoned = false;                     // the recorder no longer wants it
    std::stop_source stop;                      // requested once abandoned: ends a wait at once
    bool finished = false;                      // the opener is done; what it made waits below
    std::unique_ptr<AudioCaptureStream> stream; // started
    std::optional<std::filesystem::path> path;
    std::optional<Error> error;
};

struct LocalAudioRecorder::OpenRequest {
    AudioBackend& backend;
    const AudioInputDeviceCenter& devices;
    Scheduler& mainQueue;
    const Clock& clock;
    std::weak_ptr<int> alive;
    LocalAudioRecorder* recorder; // only touched on the main thread, while `alive`
    std::shared_ptr<Capture> capture;
    std::shared_ptr<Opening> opening;
    std::filesystem::path recordingsDir;
    std::string trigger;
    double startedAt = 0;
};

LocalAudioRecorder::LocalAudioRecorder(AudioBackend& backend, const AudioInputDeviceCenter& devices,
                                       Scheduler& mainQueue, const Clock& clock,
                                       std::filesystem::path recordingsDir, Scheduler* opener)
    : m_backend(backend), m_devices(devices), m_mainQueue(mainQueue), m_clock(clock),
      m_recordingsDir(std::move(recordingsDir)), m_opener(opener) {}

LocalAudioRecorder::~LocalAudioRecorder() {
    cancel();
    m_alive.reset();
}

void LocalAudioRecorder::setSilenceStopEnabled(bool enabled) {
    if (!m_capture || !m_isRunning)
        return;
    if (m_capture->stopsOnSilence.exchange(enabled) != enabled)
        DiagnosticLog::audio().info(concat("recorder silence stop enabled=", enabled));
}

bool LocalAudioRecorder::hasDetectedVoice() const {
    return m_capture && m_isRunning && m_capture->didDetectVoice.load();
}

void LocalAudioRecorder::ignoreVoiceUntil(double uptime) {
    if (!m_capture || !m_isRunning)
        return;
    m_capture->voiceIgnoredUntil.store(uptime + kOwnSoundMargin);
    DiagnosticLog::audio().info(
        concat("recorder ignores voice for ms=",
               static_cast<long long>((uptime + kOwnSoundMargin - m_clock.uptime()) * 1000.0)));
}

std::optional<double> LocalAudioRecorder::firstBufferUptime() const {
    if (!m_capture)
        return std::nullopt;
    const double at = m_capture->firstBufferAt.load();
    return at > 0 ? std::optional<double>(at) : std::nullopt;
}

Status LocalAudioRecorder::start(const RecordingSettings& settings,
                                 DictationTriggerMode triggerMode,
                                 std::function<void(double)> onAudioLevel,
                                 std::function<void()> onSilence,
                                 std::function<void(const Error&)> onError) {
    const double startedAt = m_clock.uptime();
    m_speechSamples.reset(); // a recording nobody took
    m_stopFailure.reset();

    // A capture still open is cancelled, not just stopped: nobody would ever take its file.
    if (m_isRunning || m_stream || m_capture || m_opening) {
        DiagnosticLog::audio().info("recorder start cancels the capture still running");
        cancel();
    }

    auto capture = std::make_shared<Capture>();
    capture->generation = ++m_generation;
    capture->settings = settings;
    capture->stopsOnSilence =
        triggerMode != DictationTriggerMode::hold && triggerMode != DictationTriggerMode::automatic;
    capture->startedAt = m_clock.uptime();
    capture->lastVoiceAt = capture->startedAt;
    m_capture = capture;
    m_opening = std::make_shared<Opening>();
    m_activeTriggerMode = triggerMode;
    m_onAudioLevel = std::move(onAudioLevel);
    m_onSilence = std::move(onSilence);
    m_onError = std::move(onError);
    m_isRunning = true;

    OpenRequest request{
        m_backend, m_devices, m_mainQueue, m_clock,         m_alive,
        this,      capture,   m_opening,   m_recordingsDir, std::string(rawValue(triggerMode)),
        startedAt};
    const std::uint64_t generation = capture->generation;
    if (m_opener == nullptr) {
        open(request);
        if (auto error = didOpen(generation))
            return *error;
        return {};
    }
    m_opener->post([request = std::move(request), generation] {
        open(request);
        request.mainQueue.post([alive = request.alive, recorder = request.recorder, generation] {
            if (!alive.lock())
                return;
            // The recorder has stopped by the time the error is told.
            const auto tell = recorder->m_onError;
            if (auto error = recorder->didOpen(generation); error && tell)
                tell(*error);
        });
    });
    return {};
}

void LocalAudioRecorder::open(const OpenRequest& request) {
    Capture& capture = *request.capture;
    Opening& opening = *request.opening;
    // A chord, a stop or the next start may give the opening up at any moment, on the main
    // thread: it is looked at before each step that reaches the microphone.
    const auto abandoned = [&opening] {
        std::lock_guard lock(opening.mutex);
        return opening.abandoned;
    };
    if (abandoned())
        return; // given up before it began: nothing to open
    const Clock& clock = request.clock;
    const double openBegan = clock.uptime();
    std::unique_ptr<AudioCaptureStream> stream;
    std::optional<std::filesystem::path> path;
    std::optional<Error> error;
    std::string label;
    std::string unitFailure; // the server's own reason when it refused the stream
    bool gaveUp = false;
    long long deviceMs = -1;
    long long unitMs = -1;
    long long formatMs = -1;

    const auto run = [&]() -> std::optional<Error> {
        // 1. The device.
        double stepAt = clock.uptime();
        std::optional<AudioInputDevice> device;
        if (capture.settings.selectedInputDeviceUID) {
            device = request.devices.device(*capture.settings.selectedInputDeviceUID);
            if (!device)
                return toError(DictationError::selectedMicrophoneUnavailable);
            label = "custom";
        } else {
            device = request.devices.systemDefaultInputDevice();
            if (!device)
                return toError(DictationError::microphoneUnavailable);
            label = "system_default";
        }
        deviceMs = msSince(clock, stepAt);
        // Given up while the device was looked up: no stream is connected.
        if (abandoned()) {
            gaveUp = true;
            return std::nullopt;
        }

        // 2. The stream, opened paused: frames flow only once everything below is ready. Its
        // callbacks hold the capture, never the recorder, which may be gone by then.
        stepAt = clock.uptime();
        CaptureCallbacks callbacks;
        callbacks.onFrames = [capture = request.capture, &clock, &mainQueue = request.mainQueue,
                              alive = request.alive, recorder = request.recorder](
                                 const float* samples, std::size_t frames) {
            handleFrames(*capture, clock, mainQueue, alive, recorder, samples, frames);
        };
        callbacks.onFailed = [generation = capture.generation, &mainQueue = request.mainQueue,
                              alive = request.alive, recorder = request.recorder] {
            mainQueue.post([alive, recorder, generation] {
                if (alive.lock())
                    recorder->streamFailed(generation);
            });
        };
        auto opened =
            request.backend.openCapture(device->id, std::move(callbacks), opening.stop.get_token());
        if (!opened) {
            unitFailure = opened.error().code;
            return toError(opened.error().code == "sourceMissing"
                               ? DictationError::selectedMicrophoneUnavailable
                               : DictationError::recorderUnavailable);
        }
        stream = std::move(opened.value());
        unitMs = msSince(clock, stepAt);

        // 3. The format: the device's own, as float.
        stepAt = clock.uptime();
        const CaptureFormat format = stream->format();
        if (format.sampleRate == 0 || format.channels == 0)
            return toError(DictationError::microphoneUnavailable);
        formatMs = msSince(clock, stepAt);

        // 4. The file.
        const std::filesystem::path dir =
            request.recordingsDir.empty() ? Paths::privateTempDir() : request.recordingsDir;
        if (dir.empty())
            return Error::make("AudioFileError", "noFolder",
                               L10n::localizedString("audioFile.noFolder"));
        const auto file = dir / ("Tavren-" + makeUuid() + ".wav");
        auto writer = WavWriter::create(file, format.sampleRate, format.channels);
        if (!writer)
            return writer.error(); // not ours: never delete what we did not create
        path = file;

        // 5. The capture state.
        capture.writer = std::move(writer.value());
        if (auto speech = SpeechResampler::create(format.sampleRate, format.channels))
            capture.speech = std::move(speech.value());
        else
            DiagnosticLog::audio().error(
                concat("recorder speech resampler unavailable sampleRate=", format.sampleRate));
        capture.format = format;
        capture.channels = format.channels;
        capture.maxFrames = std::min<std::uint64_t>(
            capture.writer->maxFrames(),
            static_cast<std::uint64_t>(kMaxRecordingSeconds * format.sampleRate));

        // 6. Go, unless given up while the stream was connected: a stream that is never
        // uncorked never opens the microphone.
        if (abandoned()) {
            gaveUp = true;
            return std::nullopt;
        }
        stepAt = clock.uptime();
        if (Status started = stream->start(); !started)
            return toError(DictationError::recorderUnavailable);
        DiagnosticLog::audio().info(
            concat("recorder start timings backend=", kBackendName, " trigger=", request.trigger,
                   " selectedMicrophone=", label, " deviceMs=", deviceMs, " unitMs=", unitMs,
                   " formatMs=", formatMs, " unitStartMs=", msSince(clock, stepAt),
                   " openWaitMs=", static_cast<long long>((openBegan - request.startedAt) * 1000.0),
                   " totalMs=", msSince(clock, request.startedAt),
                   " sampleRate=", format.sampleRate, " channels=", format.channels));
        return std::nullopt;
    };
    error = run();

    // Closes what this start made; the stream first, so that no callback writes any more.
    const auto close = [&] {
        stream.reset();
        if (capture.writer)
            (void)capture.writer->finish();
        if (path)
            removeQuietly(*path);
        path.reset();
    };
    // A failure is an error only for a recording still wanted: one given up (an early recording
    // of a press that turned out a chord) is no failure of anything, and a microphone that could
    // not be opened is told in the HUD (a notice).
    const auto reportFailure = [&](bool wanted) {
        if (!error)
            return;
        const LogLevel level = !wanted                           ? LogLevel::Info
                               : isMicrophoneUnavailable(*error) ? LogLevel::Notice
                                                                 : LogLevel::Error;
        const auto say = [&](const std::string& line) { DiagnosticLog::audio().log(level, line); };
        if (!unitFailure.empty())
            say(concat("audio unit operation failed status=-1 error=", unitFailure));
        say(concat("recorder start failed timings backend=", kBackendName,
                   " trigger=", request.trigger, " selectedMicrophone=", label,
                   " deviceMs=", deviceMs, " unitMs=", unitMs, " formatMs=", formatMs, " totalMs=",
                   msSince(clock, request.startedAt), " reason=", error->analyticsReason()));
    };
    std::unique_lock lock(opening.mutex);
    if (opening.abandoned || gaveUp) {
        lock.unlock();
        close();
        reportFailure(false);
        DiagnosticLog::audio().info(gaveUp || error
                                        ? "recorder stream not started: no longer wanted"
                                        : "recorder stream closed: no longer wanted once open");
        return;
    }
    if (error)
        close();
    opening.finished = true;
    opening.stream = std::move(stream);
    opening.path = std::move(path);
    opening.error = error;
    lock.unlock();
    reportFailure(true);
}

std::optional<Error> LocalAudioRecorder::didOpen(std::uint64_t generation) {
    if (generation != m_generation || !m_opening)
        return std::nullopt; // a stop or the next start has taken over
    std::optional<Error> error;
    {
        std::lock_guard lock(m_opening->mutex);
        m_stream = std::move(m_opening->stream);
        m_currentPath = std::move(m_opening->path);
        error = std::move(m_opening->error);
    }
    m_opening.reset();
    if (error) {
        clearCapture();
        return error;
    }
    m_recordingSampleRate = m_capture->format.sampleRate;
    m_recordingChannelCount = m_capture->format.channels;
    m_streamStartedAt = m_clock.uptime();
    armStallCheck(generation, kStallLimit);
    return std::nullopt;
}

bool LocalAudioRecorder::abandonOpening(std::optional<Error>* untoldError) {
    if (!m_opening)
        return true;
    const auto opening = std::exchange(m_opening, nullptr);
    {
        std::lock_guard lock(opening->mutex);
        opening->abandoned = true;
        if (opening->finished) {
            m_stream = std::move(opening->stream);
            m_currentPath = std::move(opening->path);
            if (untoldError)
                *untoldError = std::move(opening->error);
            return true;
        }
    }
    // The opener may be waiting on a server that does not answer: it stops waiting, so that
    // the next start is not queued behind it.
    opening->stop.request_stop();
    return false;
}

void LocalAudioRecorder::clearCapture() {
    m_stallCheck.cancel();
    m_stallCheck = {};
    m_capture.reset();
    m_isRunning = false;
    m_recordingSampleRate = 0;
    m_recordingChannelCount = 0;
    m_onAudioLevel = nullptr;
    m_onSilence = nullptr;
    m_onError = nullptr;
}

void LocalAudioRecorder::handleFrames(Capture& capture, const Clock& clock, Scheduler& mainQueue,
                                      const std::weak_ptr<int>& alive, LocalAudioRecorder* recorder,
                                      const float* samples, std::size_t frames) {
    if (capture.ended)
        return;
    const double arrivedAt = clock.uptime();
    if (capture.firstBufferAt.load() == 0)
        capture.firstBufferAt.store(arrivedAt);
    capture.lastBufferAt.store(arrivedAt);
    std::optional<Error> writeError;
    bool limitHit = false;
    if (capture.writer) {
        const std::uint64_t written = capture.writer->framesWritten();
        std::size_t toWrite = frames;
        if (written + frames >= capture.maxFrames) {
            toWrite = capture.maxFrames - std::min(written, capture.maxFrames);
            limitHit = true;
        }
        if (toWrite > 0) {
            if (Status status = capture.writer->append(samples, toWrite); !status) {
                writeError = status.error();
            } else {
                capture.capturedFrameCount += static_cast<std::int64_t>(toWrite);
                if (capture.speech)
                    capture.speech->append(samples, toWrite);
            }
        }
    } else {
        capture.capturedFrameCount += static_cast<std::int64_t>(frames);
        if (capture.speech)
            capture.speech->append(samples, frames);
    }

    const double level = AudioLevelMeter::normalizedLevel(samples, frames, capture.channels);
    const double now = clock.uptime();
    if (level > capture.settings.silenceThreshold) {
        // Our start sound is no voice; nor is it silence once the speaker has begun.
        if (now >= capture.voiceIgnoredUntil.load()) {
            capture.lastVoiceAt = now;
            capture.didDetectVoice = true;
        } else if (capture.didDetectVoice) {
            capture.lastVoiceAt = now;
        }
    }
    bool stop = false;
    if (capture.stopsOnSilence && capture.didDetectVoice && !capture.silenceStopWasRequested &&
        now - capture.startedAt > kSilenceGraceSeconds &&
        now - capture.lastVoiceAt > capture.settings.autoStopAfterSilence) {
        capture.silenceStopWasRequested = true;
        stop = true;
    }
    if (limitHit && !capture.limitReached) {
        capture.limitReached = true;
        // Asked once, like the silence stop; a hold-mode recording ends here too.
        if (!capture.silenceStopWasRequested) {
            capture.silenceStopWasRequested = true;
            stop = true;
        }
        DiagnosticLog::audio().error(
            concat("recording length limit reached frames=", capture.capturedFrameCount.load()));
    }
    const std::uint64_t generation = capture.generation;
    mainQueue.post([alive, recorder, generation, level, stop, writeError] {
        if (alive.lock())
            recorder->deliver(generation, level, stop, writeError);
    });
}

void LocalAudioRecorder::deliver(std::uint64_t generation, double level, bool stopRequested,
                                 std::optional<Error> writeError) {
    // Each callback may stop or restart the recorder: check again before the next one.
    auto current = [&] { return generation == m_generation && m_isRunning; };
    if (writeError && current() && m_onError) {
        auto onError = m_onError;
        onError(*writeError);
    }
    if (current() && m_onAudioLevel) {
        auto onAudioLevel = m_onAudioLevel;
        onAudioLevel(level);
    }
    if (stopRequested && current() && m_onSilence) {
        auto onSilence = m_onSilence;
        onSilence();
    }
}

void LocalAudioRecorder::streamFailed(std::uint64_t generation) {
    if (generation != m_generation || !m_isRunning || !m_capture || m_capture->ended)
        return;
    // Posted after every buffer the stream delivered: the count is final.
    const std::int64_t frames = m_capture->capturedFrameCount.load();
    DiagnosticLog::audio().notice(concat("recorder input stream failed frames=", frames));
    captureEnded(frames);
}

void LocalAudioRecorder::armStallCheck(std::uint64_t generation, double delay) {
    m_stallCheck =
        m_mainQueue.postAfter(delay, [alive = std::weak_ptr<int>(m_alive), this, generation] {
            if (alive.lock())
                checkForStall(generation);
        });
}

// Looks at the deadline the last buffer set, not at every buffer: frames that keep coming only
// move the next look further away. Looks come at least every kStallLimit, so that the first
// buffer's deadline, which may come before the first-buffer one, is met too.
void LocalAudioRecorder::checkForStall(std::uint64_t generation) {
    if (generation != m_generation || !m_isRunning || !m_stream || !m_capture || m_capture->ended)
        return;
    const double lastBufferAt = m_capture->lastBufferAt.load();
    const bool delivered = lastBufferAt > 0;
    const double since = delivered ? lastBufferAt : m_streamStartedAt;
    const double now = m_clock.uptime();
    const double left = since + (delivered ? kStallLimit : kFirstBufferLimit) - now;
    if (left > kDeadlineSlack) {
        armStallCheck(generation, std::min(left, kStallLimit));
        return;
    }
    // Frames written on the audio thread before the look are in the count; later ones are
    // refused from here on.
    m_capture->ended = true;
    const std::int64_t frames = m_capture->capturedFrameCount.load();
    DiagnosticLog::audio().notice(concat(
        "recorder input stream stalled frames=", frames,
        " silentMs=", static_cast<long long>((now - since) * 1000.0), " delivered=", delivered));
    captureEnded(frames);
}

void LocalAudioRecorder::captureEnded(std::int64_t frames) {
    m_capture->ended = true;
    m_stallCheck.cancel();
    m_stallCheck = {};
    // Nothing the user said is lost: what was captured waits for the stop, and the recording's
    // owner learns that the rest was not heard. Without a frame there is nothing to hand over.
    if (!m_onError)
        return;
    auto onError = m_onError;
    onError(toError(frames > 0 ? DictationError::microphoneStopped
                               : DictationError::microphoneUnavailable));
}

std::optional<std::filesystem::path> LocalAudioRecorder::stopAndReturnPath() {
    return finish(true);
}

std::optional<std::filesystem::path> LocalAudioRecorder::finish(bool handOver) {
    m_speechSamples.reset();
    m_stopFailure.reset();
    std::optional<Error> untoldError;
    if (!abandonOpening(&untoldError)) {
        // The opener closes and deletes what it opens: nothing was captured for us. Its verdict
        // may be seconds away (a hung server): a stream that had not opened by the stop is the
        // microphone's failure, as when the server's answer comes first.
        clearCapture();
        m_currentPath.reset();
        if (handOver) {
            m_stopFailure = toError(DictationError::microphoneUnavailable);
            DiagnosticLog::audio().notice("recording stopped without frames reason=notOpenYet");
        } else {
            DiagnosticLog::audio().info("recording discarded before its stream was open");
        }
        return std::nullopt;
    }
    // The opening had failed, and the main queue had not told it yet: the stop tells it.
    if (handOver)
        m_stopFailure = std::move(untoldError);
    const bool hasFile = m_capture && m_capture->writer;
    if (!m_isRunning && !m_stream && !hasFile)
        return std::nullopt;
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
    const std::int64_t frames = m_capture ? m_capture->capturedFrameCount.load() : 0;
    if (m_capture && m_capture->writer) {
        if (Status finished = m_capture->writer->finish(); !finished)
            DiagnosticLog::audio().error(concat("recording file could not be finished reason=",
                                                finished.error().analyticsReason()));
    }
    // The stream is stopped: the resampler's tail is all that is left to do.
    std::shared_ptr<const std::vector<float>> speech;
    if (handOver && frames > 0 && m_capture && m_capture->speech)
        speech = std::make_shared<const std::vector<float>>(m_capture->speech->finish());
    const double sampleRate = m_recordingSampleRate;
    const std::uint32_t channels = m_recordingChannelCount;
    clearCapture();
    std::optional<std::filesystem::path> path = std::exchange(m_currentPath, std::nullopt);

    if (!handOver || frames < 1) {
        if (path)
            removeQuietly(*path);
        // A recording nobody wants (an early one of a press that came to nothing) is no failure.
        if (handOver)
            DiagnosticLog::audio().error("recording stopped without frames");
        else
            DiagnosticLog::audio().info(concat("recording discarded frames=", frames));
        return std::nullopt;
    }
    if (!path)
        return std::nullopt;
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(*path, sizeError);
    const long long bytes = sizeError ? -1 : static_cast<long long>(size);
    const long long durationMs =
        sampleRate > 0 ? static_cast<long long>(double(frames) / sampleRate * 1000.0) : -1;
    DiagnosticLog::audio().notice(concat("recording file ready frames=", frames,
                                         " durationMs=", durationMs, " sampleRate=", sampleRate,
                                         " channels=", channels, " bytes=", bytes,
                                         " file=", path->filename().string()));
    m_speechSamples = std::move(speech);
    return path;
}

std::shared_ptr<const std::vector<float>> LocalAudioRecorder::takeSpeechSamples() {
    return std::exchange(m_speechSamples, nullptr);
}

void LocalAudioRecorder::cancel() {
    (void)finish(false);
}

void LocalAudioRecorder::resetAfterFailedStart(bool removeTemporaryRecording) {
    m_speechSamples.reset();
    const bool ours = abandonOpening();
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
    if (ours && m_capture && m_capture->writer)
        (void)m_capture->writer->finish();
    clearCapture();
    if (removeTemporaryRecording && m_currentPath)
        removeQuietly(*m_currentPath);
    m_currentPath.reset();
}

} // namespace tavren
