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
#include <system_error>
#include <utility>

namespace tavren {

namespace {

constexpr double kSilenceGraceSeconds = 0.8;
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
};

LocalAudioRecorder::LocalAudioRecorder(AudioBackend& backend, const AudioInputDeviceCenter& devices,
                                       Scheduler& mainQueue, const Clock& clock,
                                       std::filesystem::path recordingsDir)
    : m_backend(backend), m_devices(devices), m_mainQueue(mainQueue), m_clock(clock),
      m_recordingsDir(std::move(recordingsDir)) {}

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
    const std::string trigger(rawValue(triggerMode));
    m_speechSamples.reset(); // a recording nobody took

    // 1. A capture still open is cancelled, not just stopped: nobody would ever take its file.
    double stepAt = m_clock.uptime();
    if (m_isRunning || m_stream || m_capture) {
        DiagnosticLog::audio().info("recorder start cancels the capture still running");
        cancel();
    }
    const long long resetMs = msSince(m_clock, stepAt);

    // 2. The device.
    stepAt = m_clock.uptime();
    std::optional<AudioInputDevice> device;
    std::string label;
    if (settings.selectedInputDeviceUID) {
        device = m_devices.device(*settings.selectedInputDeviceUID);
        if (!device)
            return toError(DictationError::selectedMicrophoneUnavailable);
        label = "custom";
    } else {
        device = m_devices.systemDefaultInputDevice();
        if (!device)
            return toError(DictationError::microphoneUnavailable);
        label = "system_default";
    }
    const long long deviceMs = msSince(m_clock, stepAt);

    // 3. The stream, opened paused: frames flow only once everything below is ready.
    stepAt = m_clock.uptime();
    auto capture = std::make_unique<Capture>();
    Capture* raw = capture.get();
    CaptureCallbacks callbacks;
    callbacks.onFrames = [this, raw](const float* samples, std::size_t frames) {
        handleFrames(*raw, samples, frames);
    };
    callbacks.onFailed = [this, raw] {
        const std::uint64_t generation = raw->generation;
        m_mainQueue.post(guarded(m_alive, [this, generation] { streamFailed(generation); }));
    };
    auto opened = m_backend.openCapture(device->id, std::move(callbacks));
    if (!opened) {
        DiagnosticLog::audio().error(
            concat("audio unit operation failed status=-1 error=", opened.error().code));
        return toError(opened.error().code == "sourceMissing"
                           ? DictationError::selectedMicrophoneUnavailable
                           : DictationError::recorderUnavailable);
    }
    m_stream = std::move(opened.value());
    m_capture = std::move(capture);
    const long long unitMs = msSince(m_clock, stepAt);

    // 4. The format: the device's own, as float.
    stepAt = m_clock.uptime();
    const CaptureFormat format = m_stream->format();
    if (format.sampleRate == 0 || format.channels == 0)
        return failStart(toError(DictationError::microphoneUnavailable), trigger, label, resetMs,
                         deviceMs, unitMs, -1, startedAt);
    m_recordingSampleRate = format.sampleRate;
    m_recordingChannelCount = format.channels;
    const long long formatMs = msSince(m_clock, stepAt);

    // 5. The file.
    const std::filesystem::path dir =
        m_recordingsDir.empty() ? Paths::privateTempDir() : m_recordingsDir;
    if (dir.empty())
        return failStart(
            Error::make("AudioFileError", "noFolder", L10n::localizedString("audioFile.noFolder")),
            trigger, label, resetMs, deviceMs, unitMs, formatMs, startedAt);
    m_currentPath = dir / ("Tavren-" + makeUuid() + ".wav");
    auto writer = WavWriter::create(*m_currentPath, format.sampleRate, format.channels);
    if (!writer) {
        m_currentPath.reset(); // not ours: never delete what we did not create
        return failStart(writer.error(), trigger, label, resetMs, deviceMs, unitMs, formatMs,
                         startedAt);
    }

    // 6. The capture state.
    stepAt = m_clock.uptime();
    raw->generation = ++m_generation;
    raw->writer = std::move(writer.value());
    if (auto speech = SpeechResampler::create(format.sampleRate, format.channels))
        raw->speech = std::move(speech.value());
    else
        DiagnosticLog::audio().error(
            concat("recorder speech resampler unavailable sampleRate=", format.sampleRate));
    raw->channels = format.channels;
    raw->maxFrames = std::min<std::uint64_t>(
        raw->writer->maxFrames(),
        static_cast<std::uint64_t>(kMaxRecordingSeconds * format.sampleRate));
    raw->settings = settings;
    raw->stopsOnSilence =
        triggerMode != DictationTriggerMode::hold && triggerMode != DictationTriggerMode::automatic;
    raw->startedAt = m_clock.uptime();
    raw->lastVoiceAt = raw->startedAt;
    m_activeTriggerMode = triggerMode;
    m_onAudioLevel = std::move(onAudioLevel);
    m_onSilence = std::move(onSilence);
    m_onError = std::move(onError);
    const long long callbackMs = msSince(m_clock, stepAt);
    const long long initializeMs = 0; // nothing to initialise: the stream is ready once opened

    // 7. Go.
    stepAt = m_clock.uptime();
    if (Status started = m_stream->start(); !started)
        return failStart(toError(DictationError::recorderUnavailable), trigger, label, resetMs,
                         deviceMs, unitMs, formatMs, startedAt);
    const long long unitStartMs = msSince(m_clock, stepAt);
    m_isRunning = true;

    DiagnosticLog::audio().info(
        concat("recorder start timings backend=", kBackendName, " trigger=", trigger,
               " selectedMicrophone=", label, " resetMs=", resetMs, " deviceMs=", deviceMs,
               " unitMs=", unitMs, " formatMs=", formatMs, " callbackMs=", callbackMs,
               " initializeMs=", initializeMs, " unitStartMs=", unitStartMs,
               " totalMs=", msSince(m_clock, startedAt), " sampleRate=", m_recordingSampleRate,
               " channels=", m_recordingChannelCount));
    return {};
}

Status LocalAudioRecorder::failStart(const Error& error, const std::string& trigger,
                                     const std::string& label, long long resetMs,
                                     long long deviceMs, long long unitMs, long long formatMs,
                                     double startedAt) {
    resetAfterFailedStart(true);
    DiagnosticLog::audio().error(
        concat("recorder start failed timings backend=", kBackendName, " trigger=", trigger,
               " selectedMicrophone=", label, " resetMs=", resetMs, " deviceMs=", deviceMs,
               " unitMs=", unitMs, " formatMs=", formatMs, " totalMs=", msSince(m_clock, startedAt),
               " reason=", error.analyticsReason()));
    return error;
}

void LocalAudioRecorder::handleFrames(Capture& capture, const float* samples, std::size_t frames) {
    if (capture.firstBufferAt.load() == 0)
        capture.firstBufferAt.store(m_clock.uptime());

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
    const double now = m_clock.uptime();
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
    m_mainQueue.post(guarded(m_alive, [this, generation, level, stop, writeError] {
        deliver(generation, level, stop, writeError);
    }));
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
    if (generation != m_generation || !m_isRunning || !m_capture)
        return;
    // Posted after every buffer the stream delivered: the count is final.
    const std::int64_t frames = m_capture->capturedFrameCount.load();
    DiagnosticLog::audio().error(concat("recorder input stream failed frames=", frames));
    // Nothing the user said is lost: what was captured is stopped and handed over as if the
    // key had been released. Without a frame there is nothing to hand over.
    if (frames > 0 && m_onSilence) {
        auto onSilence = m_onSilence;
        onSilence();
    } else if (m_onError) {
        auto onError = m_onError;
        onError(toError(DictationError::microphoneUnavailable));
    }
}

std::optional<std::filesystem::path> LocalAudioRecorder::stopAndReturnPath() {
    m_speechSamples.reset();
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
    if (frames > 0 && m_capture && m_capture->speech)
        speech = std::make_shared<const std::vector<float>>(m_capture->speech->finish());
    m_capture.reset();
    m_isRunning = false;
    m_onAudioLevel = nullptr;
    m_onSilence = nullptr;
    m_onError = nullptr;

    if (frames < 1) {
        if (m_currentPath)
            removeQuietly(*m_currentPath);
        DiagnosticLog::audio().error("recording stopped without frames");
        m_currentPath.reset();
        return std::nullopt;
    }
    std::optional<std::filesystem::path> path = std::move(m_currentPath);
    m_currentPath.reset();
    if (!path)
        return std::nullopt;
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(*path, sizeError);
    const long long bytes = sizeError ? -1 : static_cast<long long>(size);
    const long long durationMs =
        m_recordingSampleRate > 0
            ? static_cast<long long>(double(frames) / m_recordingSampleRate * 1000.0)
            : -1;
    DiagnosticLog::audio().notice(
        concat("recording file ready frames=", frames, " durationMs=", durationMs,
               " sampleRate=", m_recordingSampleRate, " channels=", m_recordingChannelCount,
               " bytes=", bytes, " file=", path->filename().string()));
    m_speechSamples = std::move(speech);
    return path;
}

std::shared_ptr<const std::vector<float>> LocalAudioRecorder::takeSpeechSamples() {
    return std::exchange(m_speechSamples, nullptr);
}

void LocalAudioRecorder::cancel() {
    if (auto path = stopAndReturnPath())
        removeQuietly(*path);
    m_speechSamples.reset();
}

void LocalAudioRecorder::resetAfterFailedStart(bool removeTemporaryRecording) {
    m_speechSamples.reset();
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
    if (m_capture && m_capture->writer)
        (void)m_capture->writer->finish();
    m_capture.reset();
    m_isRunning = false;
    m_recordingSampleRate = 0;
    m_recordingChannelCount = 0;
    m_onAudioLevel = nullptr;
    m_onSilence = nullptr;
    m_onError = nullptr;
    if (removeTemporaryRecording && m_currentPath)
        removeQuietly(*m_currentPath);
    m_currentPath.reset();
}

} // namespace tavren
