#pragma once

#include "core/result.h"
#include "core/scheduler.h"
#include "core/settingsenums.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

struct AppSettings;
class AudioBackend;
class AudioCaptureStream;
class AudioInputDeviceCenter;
class Clock;

// What a recording takes from the settings.
struct RecordingSettings {
    std::optional<std::string> selectedInputDeviceUID; // none: the system default input
    double silenceThreshold = 0.12;
    double autoStopAfterSilence = 1.1;

    static RecordingSettings from(const AppSettings& settings);
    bool operator==(const RecordingSettings&) const = default;
};

namespace AudioLevelMeter {
// 0...1, linear in decibels: -55 dBFS and below is 0, -10 dBFS and above is 1. The RMS runs
// over every sample of every channel, in single precision.
double normalizedLevel(const float* interleaved, std::size_t frames, std::uint32_t channels);
} // namespace AudioLevelMeter

// Records the microphone for one dictation into a temporary WAV file (32-bit float at the
// device's own rate and channel count) in the private temporary folder, and reports a level
// for every captured buffer and, outside hold mode, one request to stop once the speaker has
// gone quiet. Beside the file it keeps the recording as the speech engines take it (16 kHz mono),
// resampled as the frames arrive, so that a release does not wait for the whole file to be read
// and resampled. Frames are written on the sound server's thread; the callbacks run on the main
// queue and only for the capture they belong to, so a late report never reaches the next
// capture.
//
// A capture stream that fails mid-recording (the microphone unplugged, the sound server gone)
// or stops delivering (the sound server stopped or hung, a Bluetooth microphone that dropped
// out: nothing for kStallLimit, or kFirstBufferLimit before the first buffer) ends the recording:
// with captured frames the error callback reports DictationError::microphoneStopped and what was
// captured before waits for stopAndReturnPath, so what was said is still transcribed; without
// any, it reports the microphone unavailable. Frames that come after either are not taken: they
// would join speech on both sides of a gap. The watch runs on the main queue's clock.
//
// The silence stop waits for voice and the 0.8 s grace after the start; the start sound is no
// voice (ignoreVoiceUntil). A hold recording never
// asks for it. An automatic recording starts from a key press that is still down: the release
// decides how it ends, so its silence stop is off until setSilenceStopEnabled(true) says that the
// press was a tap and the run goes on as a toggle one.
//
// The sound server may be slow or hung: with an opener (a worker), the stream and its file are
// opened there, and start() returns at once, so the main thread never waits on the server. The
// recorder counts as running from start() on; frames flow once the stream is open, and a stream
// that cannot be opened is reported through the error callback. A stop or cancel before the
// stream is open leaves the opener to close and delete whatever it opens.
//
// A recording holds at most kMaxRecordingSeconds of audio (less when that would not fit the
// 4 GiB WAV sizes, at very high rates or channel counts). At the limit writing stops and the
// stop is requested through the silence callback, in every trigger mode.
class LocalAudioRecorder {
public:
    static constexpr double kMaxRecordingSeconds = 3600;
    // How long an open capture may deliver nothing before it counts as stopped: fragments come
    // every ~20 ms, so a second of none is no scheduling delay. Before the first buffer the
    // device gets longer to start (a Bluetooth headset switches to its microphone profile, which
    // takes a second or two).
    static constexpr double kStallLimit = 1.0;
    static constexpr double kFirstBufferLimit = 3.0;

    // `recordingsDir` empty: Paths::privateTempDir() at each start. `opener` opens the streams
    // (a worker; it must outlive no job, but `backend` and `devices` must outlive its jobs);
    // none: start() opens the stream itself.
    LocalAudioRecorder(AudioBackend& backend, const AudioInputDeviceCenter& devices,
                       Scheduler& mainQueue, const Clock& clock,
                       std::filesystem::path recordingsDir = {}, Scheduler* opener = nullptr);
    // Cancels a running capture (its file is deleted).
    ~LocalAudioRecorder();
    LocalAudioRecorder(const LocalAudioRecorder&) = delete;
    LocalAudioRecorder& operator=(const LocalAudioRecorder&) = delete;

    // Opens the settings' microphone (or the default one) and starts capture. A capture still
    // running is cancelled first. Errors: a DictationError (selectedMicrophoneUnavailable,
    // microphoneUnavailable, recorderUnavailable) or the file's own "AudioFileError"; nothing
    // stays open or on disk then, apart from what resetAfterFailedStart clears. With an opener
    // these errors come later, through `onError`, and the recorder has stopped by then.
    Status start(const RecordingSettings& settings, DictationTriggerMode triggerMode,
                 std::function<void(double)> onAudioLevel, std::function<void()> onSilence,
                 std::function<void(const Error&)> onError);
    // Stops capture and hands over the recording (the caller deletes it), or nothing when no
    // frame was captured (the file is deleted then) or nothing was open.
    std::optional<std::filesystem::path> stopAndReturnPath();
    // Why the last stopAndReturnPath handed over nothing when the microphone is to blame: its
    // stream was not open yet (the opener still waited on the sound server, which may never
    // answer; it is not waited for) or its opening had failed and not been told yet. None
    // after a stop that handed a recording over or captured no frame of an open stream.
    const std::optional<Error>& stopFailure() const { return m_stopFailure; }
    // The recording the last stopAndReturnPath handed over, as the speech engines take it (16 kHz
    // mono float, the channels averaged), made while it was captured; once. None when nothing
    // was handed over or the device's rate could not be resampled (the file holds it all).
    std::shared_ptr<const std::vector<float>> takeSpeechSamples();
    // Stops capture and deletes the recording. A recording nobody wants is no failure: nothing
    // is logged above the info level.
    void cancel();
    // Tears down whatever a failed start left.
    void resetAfterFailedStart(bool removeTemporaryRecording);

    bool isRunning() const { return m_isRunning; }
    // Turns the current capture's silence stop on or off; nothing when no capture runs. Silence
    // heard before it was turned on still counts towards the wait.
    void setSilenceStopEnabled(bool enabled);
    // Whether the current capture has heard voice (a buffer above the silence threshold).
    bool hasDetectedVoice() const;
    // Buffers that arrive before `uptime` plus kOwnSoundMargin are not taken for voice: our own
    // start sound plays into the microphone until then (its echo and the output's latency
    // come on top). Their level is still reported. Nothing when no capture runs.
    void ignoreVoiceUntil(double uptime);
    static constexpr double kOwnSoundMargin = 0.25;
    // Uptime at which the current capture's first buffer arrived; nothing before that.
    std::optional<double> firstBufferUptime() const;

private:
    struct Capture;
    struct Opening;
    struct OpenRequest;
    // The opener's part of a start, on any thread: device, stream, file, then the stream starts.
    // Touches no member of the recorder.
    static void open(const OpenRequest& request);
    static void handleFrames(Capture& capture, const Clock& clock, Scheduler& mainQueue,
                             const std::weak_ptr<int>& alive, LocalAudioRecorder* recorder,
                             const float* samples, std::size_t frames);
    // The opener has finished the start of `generation`: the stream becomes the recorder's, or
    // its error is returned (the recorder has stopped then).
    std::optional<Error> didOpen(std::uint64_t generation);
    // Tells the opener that the current opening is no longer wanted. True when the capture is
    // ours to close (no opener works on it any more; what it opened is now m_stream and
    // m_currentPath); false when the opener still works on it and closes what it opens itself.
    // `untoldError`, when given, takes the error of an opening that had finished with one the
    // main queue has not told yet.
    bool abandonOpening(std::optional<Error>* untoldError = nullptr);
    // Stops capture; the file when `handOver` and frames were captured, else it is deleted.
    std::optional<std::filesystem::path> finish(bool handOver);
    void clearCapture();
    void streamFailed(std::uint64_t generation);
    // The stream of `generation` is watched for a stall; the next look is `delay` away.
    void armStallCheck(std::uint64_t generation, double delay);
    void checkForStall(std::uint64_t generation);
    // The capture's stream broke or stopped delivering: it takes no more frames, and the
    // callbacks say how the recording ended.
    void captureEnded(std::int64_t frames);
    void deliver(std::uint64_t generation, double level, bool stopRequested,
                 std::optional<Error> writeError);

    AudioBackend& m_backend;
    const AudioInputDeviceCenter& m_devices;
    Scheduler& m_mainQueue;
    const Clock& m_clock;
    std::filesystem::path m_recordingsDir;
    Scheduler* m_opener;

    std::unique_ptr<AudioCaptureStream> m_stream;
    std::shared_ptr<Capture> m_capture;
    // The start the opener still works on; shared with it.
    std::shared_ptr<Opening> m_opening;
    std::optional<std::filesystem::path> m_currentPath;
    std::shared_ptr<const std::vector<float>> m_speechSamples;
    std::optional<Error> m_stopFailure;
    double m_recordingSampleRate = 0;
    std::uint32_t m_recordingChannelCount = 0;
    DictationTriggerMode m_activeTriggerMode = DictationTriggerMode::toggle;
    std::function<void(double)> m_onAudioLevel;
    std::function<void()> m_onSilence;
    std::function<void(const Error&)> m_onError;
    bool m_isRunning = false;
    std::uint64_t m_generation = 0;
    // Uptime at which the current stream became ours, started; the stall watch counts from it
    // until the first buffer.
    double m_streamStartedAt = 0;
    TaskHandle m_stallCheck;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
