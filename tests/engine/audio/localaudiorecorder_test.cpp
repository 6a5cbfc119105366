#include "engine/audio/localaudiorecorder.h"

#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/manualscheduler.h"
#include "core/text.h"
#include "engine/audio/audioinputdevice.h"
#include "engine/audio/dictationerror.h"
#include "engine/speech/wavreader.h"
#include "platform/fake/fakeaudiobackend.h"
#include "support/floatwav.h"
#include "support/logcapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <numbers>
#include <ostream>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace tavren;
namespace fs = std::filesystem;

namespace {

// Buffers of 1/32 s (32 frames at 1024 Hz): sums of the step are exact, so no silence boundary
// falls on a rounding error.
constexpr std::uint32_t kRate = 1024;
constexpr double kStep = 1.0 / 32;

std::vector<float> constant(float value, std::size_t frames, std::uint32_t channels = 1) {
    return std::vector<float>(frames * channels, value);
}
// One buffer of loud (level 1) or silent (level 0) mono audio.
std::vector<float> loud() {
    return constant(0.5f, 32);
}
std::vector<float> quiet() {
    return constant(0.0f, 32);
}

using test::readFloatWav;

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files.push_back(entry.path());
    return files;
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_backend.setSources({{"builtin_mic", "Built-in Microphone", 1, 1, kRate, true},
                              {"usb_mic", "USB Microphone", 2, 2, 48000, false}});
        m_backend.setDefaultSource("builtin_mic");
        LogRing::shared().clear();
    }

    fs::path dir() const { return m_dir.path().toStdString(); }

    Status start(RecordingSettings settings = {},
                 DictationTriggerMode mode = DictationTriggerMode::toggle) {
        return m_recorder.start(
            settings, mode, [this](double level) { m_levels.push_back(level); },
            [this] { ++m_silences; }, [this](const Error& error) { m_errors.push_back(error); });
    }

    // One buffer, then the main queue runs what the buffer posted; time moves by one step.
    void feed(const std::vector<float>& buffer) {
        m_clock.advance(kStep);
        ASSERT_TRUE(m_backend.pushFrames(buffer));
        m_scheduler.runPending();
    }

    // The stop hands over the `buffers` buffers fed before (of 32 frames each), nothing when none.
    void expectStopHandsOver(int buffers) {
        const auto path = m_recorder.stopAndReturnPath();
        EXPECT_EQ(path.has_value(), buffers > 0);
        if (!path)
            return;
        auto audio = readFloatWav(*path);
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->frameCount(), static_cast<std::size_t>(buffers) * 32);
        fs::remove(*path);
    }

    QTemporaryDir m_dir;
    ManualClock m_clock;
    ManualScheduler m_scheduler{m_clock};
    FakeAudioBackend m_backend;
    AudioInputDeviceCenter m_devices{m_backend};
    LocalAudioRecorder m_recorder{m_backend, m_devices, m_scheduler, m_clock,
                                  m_dir.path().toStdString()};
    std::vector<double> m_levels;
    int m_silences = 0;
    std::vector<Error> m_errors;
};

TEST_F(RecorderTest, WritesWhatItCapturesToAPrivateWavFile) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(m_recorder.isRunning());
    const auto files = filesIn(dir());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("Tavren-", 0), 0u);
    EXPECT_EQ(files[0].extension(), ".wav");
    EXPECT_EQ(normalizedUuid(name.substr(7, name.size() - 11)), name.substr(7, name.size() - 11));
    struct stat info {};
    ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::vector<float> ramp(32);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / float(ramp.size()) - 0.5f;
    feed(ramp);
    feed(quiet());
    const auto path = m_recorder.stopAndReturnPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, files[0]);
    EXPECT_FALSE(m_recorder.isRunning());
    EXPECT_FALSE(m_backend.isCapturing());

    auto audio = readFloatWav(*path);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, kRate);
    EXPECT_EQ(audio->channels, 1);
    std::vector<float> expected = ramp;
    expected.insert(expected.end(), 32, 0.0f);
    EXPECT_EQ(audio->samples, expected);
    EXPECT_EQ(m_levels.size(), 2u);
    EXPECT_TRUE(
        test::loggedAnywhere("recording file ready frames=64 durationMs=62 sampleRate=1024.000000 "
                             "channels=1 bytes=300 file=" +
                             name));
    EXPECT_TRUE(test::loggedAnywhere("recorder start timings backend=pulseaudio trigger=toggle "
                                     "selectedMicrophone=system_default"));
}

TEST_F(RecorderTest, KeepsTheDevicesOwnRateAndChannels) {
    RecordingSettings settings;
    settings.selectedInputDeviceUID = "usb_mic";
    ASSERT_TRUE(start(settings));
    EXPECT_EQ(m_backend.capturedSourceName(), "usb_mic");
    ASSERT_TRUE(m_backend.pushFrames(constant(0.25f, 960, 2)));
    const auto path = m_recorder.stopAndReturnPath();
    ASSERT_TRUE(path);
    auto audio = readFloatWav(*path);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, 48000u);
    EXPECT_EQ(audio->channels, 2);
    EXPECT_EQ(audio->frameCount(), 960u);
}

// The release hands over the recording as the recogniser takes it, made while recording: the
// same samples as reading and resampling the file afterwards, whatever the device's format and
// however the frames arrive. They are handed over once.
TEST_F(RecorderTest, HandsOverTheSpeechSamplesOfTheFile) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint32_t channels;
        std::vector<std::size_t> buffers; // frames in each
    };
    const Case cases[] = {
        {"48 kHz stereo, 20 ms buffers", 48000, 2, std::vector<std::size_t>(50, 960)},
        {"44.1 kHz mono, uneven buffers", 44100, 1, {441, 1, 4410, 37, 8820, 1000, 3}},
        {"16 kHz mono is taken as it is", 16000, 1, {320, 320, 7}},
        {"8 kHz with four channels", 8000, 4, {80, 800, 8000}},
        {"a very low rate", 1024, 1, {32, 32, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_backend.setSources({{"mic", "Microphone", 1, c.channels, c.rate, true}});
        m_backend.setDefaultSource("mic");
        ASSERT_TRUE(start());
        double phase = 0;
        for (const std::size_t frames : c.buffers) {
            std::vector<float> buffer(frames * c.channels);
            for (std::size_t i = 0; i < frames; ++i) {
                phase += 2 * std::numbers::pi * 440.0 / c.rate;
                for (std::uint32_t ch = 0; ch < c.channels; ++ch)
                    buffer[i * c.channels + ch] = float(0.5 * std::sin(phase + ch));
            }
            ASSERT_TRUE(m_backend.pushFrames(buffer));
        }
        const auto path = m_recorder.stopAndReturnPath();
        ASSERT_TRUE(path);
        const auto samples = m_recorder.takeSpeechSamples();
        ASSERT_TRUE(samples);
        EXPECT_FALSE(m_recorder.takeSpeechSamples());
        const auto fromFile = WavReader::readSpeechSamples(*path);
        ASSERT_TRUE(fromFile);
        ASSERT_EQ(samples->size(), fromFile->size());
        float largest = 0;
        for (std::size_t i = 0; i < samples->size(); ++i)
            largest = std::max(largest, std::abs((*samples)[i] - (*fromFile)[i]));
        EXPECT_LT(largest, 1e-5f);
        fs::remove(*path);
    }
}

// Nothing is handed over for a recording that is not: a cancel, an empty capture, a failed start.
TEST_F(RecorderTest, HandsOverNoSpeechSamplesWithoutARecording) {
    ASSERT_TRUE(start());
    feed(loud());
    m_recorder.cancel();
    EXPECT_FALSE(m_recorder.takeSpeechSamples());

    ASSERT_TRUE(start());
    EXPECT_FALSE(m_recorder.stopAndReturnPath());
    EXPECT_FALSE(m_recorder.takeSpeechSamples());

    // Samples not taken are dropped by the next start.
    ASSERT_TRUE(start());
    feed(loud());
    ASSERT_TRUE(m_recorder.stopAndReturnPath());
    m_backend.failNextCapture();
    EXPECT_FALSE(start());
    m_recorder.resetAfterFailedStart(true);
    EXPECT_FALSE(m_recorder.takeSpeechSamples());
}

TEST_F(RecorderTest, StopWithoutFramesDeletesTheFileAndReturnsNothing) {
    ASSERT_TRUE(start());
    EXPECT_FALSE(m_recorder.stopAndReturnPath());
    EXPECT_TRUE(filesIn(dir()).empty());
    EXPECT_TRUE(test::loggedAnywhere("recording stopped without frames"));
    // A second stop or a cancel touches nothing.
    LogRing::shared().clear();
    EXPECT_FALSE(m_recorder.stopAndReturnPath());
    m_recorder.cancel();
    EXPECT_FALSE(test::loggedAnywhere("recording stopped without frames"));
}

// Errors reach stderr; a recording nobody wants is no error.
std::vector<std::string> errorLines() {
    std::vector<std::string> lines;
    for (const LogRecord& record : LogRing::shared().all())
        if (record.level >= LogLevel::Error)
            lines.push_back(record.message);
    return lines;
}

// Cancelled with and without captured frames: an early recording of a press that came to
// nothing ends this way.
TEST_F(RecorderTest, ACancelLogsNoError) {
    for (const int buffers : {0, 2}) {
        SCOPED_TRACE(buffers);
        LogRing::shared().clear();
        ASSERT_TRUE(start());
        for (int i = 0; i < buffers; ++i)
            feed(loud());
        m_recorder.cancel();
        EXPECT_TRUE(filesIn(dir()).empty());
        EXPECT_EQ(errorLines(), std::vector<std::string>{});
        EXPECT_TRUE(
            test::loggedAnywhere("recording discarded frames=" + std::to_string(buffers * 32)));
    }
}

TEST_F(RecorderTest, CancelDeletesTheRecording) {
    ASSERT_TRUE(start());
    feed(loud());
    m_recorder.cancel();
    EXPECT_FALSE(m_recorder.isRunning());
    EXPECT_TRUE(filesIn(dir()).empty());
    EXPECT_FALSE(m_recorder.stopAndReturnPath());
}

// Starting over a running capture must not leak its file or keep feeding its callbacks.
TEST_F(RecorderTest, StartingAgainCancelsTheRunningCapture) {
    ASSERT_TRUE(start());
    feed(loud());
    ASSERT_EQ(filesIn(dir()).size(), 1u);
    const fs::path first = filesIn(dir())[0];
    ASSERT_TRUE(start());
    const auto files = filesIn(dir());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0], first);
    EXPECT_EQ(m_backend.openCaptureCount(), 2);
    m_recorder.cancel();
}

TEST_F(RecorderTest, LateReportsNeverReachTheNextCapture) {
    ASSERT_TRUE(start());
    m_clock.advance(kStep);
    ASSERT_TRUE(m_backend.pushFrames(loud())); // posted, not yet delivered
    m_recorder.cancel();
    std::vector<double> secondLevels;
    ASSERT_TRUE(m_recorder.start(
        {}, DictationTriggerMode::toggle, [&](double level) { secondLevels.push_back(level); },
        [] {}, [](const Error&) {}));
    m_scheduler.runPending();
    EXPECT_TRUE(m_levels.empty());
    EXPECT_TRUE(secondLevels.empty());
    feed(quiet());
    EXPECT_EQ(secondLevels, std::vector<double>{0.0});
    m_recorder.cancel();
}

struct DeviceCase {
    const char* name;
    std::optional<std::string> selected;
    std::optional<std::string> defaultSource;
    bool reachable;
    bool failOpen;
    bool failStart;
    std::optional<DictationError> expected; // nothing: starts
    std::string capturedSource;
};

class RecorderDeviceTest : public RecorderTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(RecorderDeviceTest, ResolvesTheDeviceOrFailsCleanly) {
    const DeviceCase& c = GetParam();
    m_backend.setDefaultSource(c.defaultSource);
    m_backend.setReachable(c.reachable);
    if (c.failOpen)
        m_backend.failNextCapture();
    if (c.failStart)
        m_backend.failNextStart();
    RecordingSettings settings;
    settings.selectedInputDeviceUID = c.selected;
    const Status status = start(settings);
    if (!c.expected) {
        ASSERT_TRUE(status) << status.error().code;
        EXPECT_EQ(m_backend.capturedSourceName(), c.capturedSource);
        m_recorder.cancel();
        return;
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(dictationErrorFrom(status.error()), c.expected);
    EXPECT_EQ(status.error().localizedDescription, errorDescription(*c.expected));
    // The HUD tells it and the next start tries again: a notice, kept off the running app's
    // stderr.
    EXPECT_EQ(test::loggedLevels("recorder start failed timings"), std::vector{LogLevel::Notice});
    m_recorder.resetAfterFailedStart(true);
    EXPECT_FALSE(m_recorder.isRunning());
    EXPECT_FALSE(m_backend.isCapturing());
    EXPECT_TRUE(filesIn(dir()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, RecorderDeviceTest,
    ::testing::Values(
        DeviceCase{"ChosenDevice", "usb_mic", "builtin_mic", true, false, false, {}, "usb_mic"},
        DeviceCase{"DefaultDevice", {}, "usb_mic", true, false, false, {}, "usb_mic"},
        DeviceCase{"ChosenDeviceUnplugged", "gone_mic", "builtin_mic", true, false, false,
                   DictationError::selectedMicrophoneUnavailable, ""},
        DeviceCase{"NoDefaultDevice",
                   {},
                   {},
                   true,
                   false,
                   false,
                   DictationError::microphoneUnavailable,
                   ""},
        DeviceCase{"DefaultIsAMonitor",
                   {},
                   "speaker.monitor",
                   true,
                   false,
                   false,
                   DictationError::microphoneUnavailable,
                   ""},
        DeviceCase{"NoSoundServer",
                   {},
                   "builtin_mic",
                   false,
                   false,
                   false,
                   DictationError::microphoneUnavailable,
                   ""},
        DeviceCase{"StreamRefused",
                   {},
                   "builtin_mic",
                   true,
                   true,
                   false,
                   DictationError::recorderUnavailable,
                   ""},
        DeviceCase{"StreamDoesNotStart",
                   {},
                   "builtin_mic",
                   true,
                   false,
                   true,
                   DictationError::recorderUnavailable,
                   ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(RecorderTest, AFileThatCannotBeCreatedIsTheFileSystemsError) {
    LocalAudioRecorder recorder(m_backend, m_devices, m_scheduler, m_clock,
                                dir() / "missing-folder");
    const Status status = recorder.start(
        {}, DictationTriggerMode::toggle, [](double) {}, [] {}, [](const Error&) {});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().typeName, "AudioFileError");
    EXPECT_FALSE(m_backend.isCapturing());
    EXPECT_TRUE(test::loggedAnywhere("recorder start failed timings backend=pulseaudio"));
    EXPECT_EQ(test::loggedLevels("recorder start failed timings"), std::vector{LogLevel::Error});
}

// The failure reaches the HUD as it stands: it is in the interface language, with the system's
// own words only as the detail.
TEST_F(RecorderTest, AFileFailureIsDescribedInTheInterfaceLanguage) {
    const char* source = std::getenv("TAVREN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    L10n::setTableDirectory(std::filesystem::path(source) / "resources" / "l10n");
    L10n::setLanguage(AppLanguage::german);
    LocalAudioRecorder recorder(m_backend, m_devices, m_scheduler, m_clock,
                                dir() / "missing-folder");
    const Status status = recorder.start(
        {}, DictationTriggerMode::toggle, [](double) {}, [] {}, [](const Error&) {});
    L10n::setLanguage(AppLanguage::system);
    L10n::setTableDirectory({});
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().localizedDescription.starts_with(
        "Die Aufnahme konnte nicht gespeichert werden ("))
        << status.error().localizedDescription;
}

// A script of buffers: 'v' voice, 's' silence, each 1/32 s; 't' (no buffer): the key that
// started the recording turned out a tap, so silence may end it.
struct SilenceCase {
    const char* name;
    DictationTriggerMode mode;
    double autoStop;
    std::string script;
    int expectedStopAt; // index of the buffer (letters 'v' and 's') that requests the stop; -1:
                        // never
};

class RecorderSilenceTest : public RecorderTest,
                            public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(RecorderSilenceTest, RequestsTheStopOnceAfterSpeechEnds) {
    const SilenceCase& c = GetParam();
    RecordingSettings settings;
    settings.autoStopAfterSilence = c.autoStop;
    ASSERT_TRUE(start(settings, c.mode));
    int stopAt = -1;
    int buffers = 0;
    for (const char step : c.script) {
        if (step == 't') {
            m_recorder.setSilenceStopEnabled(true);
            continue;
        }
        feed(step == 'v' ? loud() : quiet());
        if (m_silences > 0 && stopAt < 0)
            stopAt = buffers;
        ++buffers;
    }
    EXPECT_EQ(stopAt, c.expectedStopAt);
    EXPECT_LE(m_silences, 1);
    EXPECT_EQ(m_levels.size(), std::size_t(buffers));
    m_recorder.cancel();
}

std::string repeat(char c, int n) {
    return std::string(std::size_t(n), c);
}

INSTANTIATE_TEST_SUITE_P(
    Silence, RecorderSilenceTest,
    // Buffer i ends (i + 1) / 32 s after the start: the 0.8 s grace has passed from buffer 25
    // on; with voice in buffers 0..V-1, 0.3 s of silence has passed from buffer V + 9 on.
    ::testing::Values(
        SilenceCase{"WaitsForTheGraceTime", DictationTriggerMode::toggle, 0.3,
                    repeat('v', 5) + repeat('s', 40), 25},
        SilenceCase{"WaitsForTheSilenceTime", DictationTriggerMode::toggle, 0.3,
                    repeat('v', 30) + repeat('s', 20), 39},
        // An automatic recording's key is held until it says otherwise: the release decides.
        SilenceCase{"AutomaticModeNotWhileTheKeyIsHeld", DictationTriggerMode::automatic, 0.3,
                    repeat('v', 30) + repeat('s', 200), -1},
        SilenceCase{"AutomaticModeAfterATap", DictationTriggerMode::automatic, 0.3,
                    "t" + repeat('v', 30) + repeat('s', 20), 39},
        SilenceCase{"AutomaticModeTappedLateCountsTheSilenceAlreadyHeard",
                    DictationTriggerMode::automatic, 0.3,
                    repeat('v', 30) + repeat('s', 15) + "t" + repeat('s', 5), 45},

        SilenceCase{"HoldModeNever", DictationTriggerMode::hold, 0.3,
                    repeat('v', 5) + repeat('s', 200), -1},
        SilenceCase{"NeverBeforeAnyVoice", DictationTriggerMode::toggle, 0.3, repeat('s', 200), -1},
        SilenceCase{"ZeroWaitStopsAtTheFirstQuietBuffer", DictationTriggerMode::toggle, 0.0,
                    repeat('v', 30) + repeat('s', 5), 30},
        SilenceCase{"VoiceAgainRestartsTheWait", DictationTriggerMode::toggle, 0.3,
                    repeat('v', 30) + repeat('s', 5) + "v" + repeat('s', 20), 45},
        SilenceCase{"OnlyOncePerCapture", DictationTriggerMode::toggle, 0.3,
                    repeat('v', 30) + repeat('s', 20) + "v" + repeat('s', 40), 39}),
    [](const auto& test) { return std::string(test.param.name); });

// What a chord on the shortcut asks: has this recording heard voice yet?
TEST_F(RecorderTest, TellsWhetherTheCaptureHasHeardVoice) {
    EXPECT_FALSE(m_recorder.hasDetectedVoice());
    ASSERT_TRUE(start({}, DictationTriggerMode::automatic));
    feed(quiet());
    EXPECT_FALSE(m_recorder.hasDetectedVoice());
    feed(loud());
    feed(quiet());
    EXPECT_TRUE(m_recorder.hasDetectedVoice());
    m_recorder.cancel();
    EXPECT_FALSE(m_recorder.hasDetectedVoice());
    ASSERT_TRUE(start({}, DictationTriggerMode::automatic));
    EXPECT_FALSE(m_recorder.hasDetectedVoice()); // a new capture starts unheard
    m_recorder.cancel();
}

// The start sound plays into the first buffers: it is no voice, so a chord after it still finds
// a run that heard nothing, and silence cannot end a recording nobody has spoken into. Once the
// speaker has begun, the sound is no silence either.
TEST_F(RecorderTest, OurOwnStartSoundIsNoVoice) {
    ASSERT_TRUE(start({}, DictationTriggerMode::automatic));
    m_recorder.ignoreVoiceUntil(m_clock.uptime() + 0.25); // plus the margin: 0.5 s in all
    for (int i = 0; i < 15; ++i)                          // 15/32 s of the sound's level
        feed(loud());
    EXPECT_FALSE(m_recorder.hasDetectedVoice());
    EXPECT_EQ(m_levels.size(), 15u); // the level is still shown
    feed(quiet());
    feed(loud());
    EXPECT_TRUE(m_recorder.hasDetectedVoice());
    m_recorder.cancel();

    // Voice heard before the sound counts; the sound does not make the silence stop's wait run.
    RecordingSettings settings;
    settings.autoStopAfterSilence = 0.3;
    ASSERT_TRUE(start(settings, DictationTriggerMode::toggle));
    m_silences = 0;
    for (int i = 0; i < 26; ++i)
        feed(loud());
    m_recorder.ignoreVoiceUntil(m_clock.uptime() + 0.5);
    for (int i = 0; i < 20; ++i) // 0.625 s of the sound over the speaker
        feed(loud());
    EXPECT_TRUE(m_recorder.hasDetectedVoice());
    EXPECT_EQ(m_silences, 0);
    m_recorder.cancel();
}

TEST_F(RecorderTest, ALevelEqualToTheThresholdIsNotVoice) {
    RecordingSettings settings;
    settings.autoStopAfterSilence = 0;
    // rms 10^((0.5 * 45 - 55) / 20): exactly level 0.5 in single precision is not reachable,
    // so use the level the meter itself reports for this buffer as the threshold.
    const std::vector<float> buffer = constant(0.01f, 32);
    settings.silenceThreshold = AudioLevelMeter::normalizedLevel(buffer.data(), buffer.size(), 1);
    ASSERT_TRUE(start(settings));
    for (int i = 0; i < 100; ++i)
        feed(buffer);
    EXPECT_EQ(m_silences, 0);
    m_recorder.cancel();
}

struct LevelCase {
    const char* name;
    std::vector<float> samples;
    std::uint32_t channels;
    double expected;
};

class LevelMeterTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelMeterTest, IsLinearInDecibels) {
    const LevelCase& c = GetParam();
    const std::size_t frames = c.channels == 0 ? c.samples.size() : c.samples.size() / c.channels;
    EXPECT_NEAR(AudioLevelMeter::normalizedLevel(c.samples.data(), frames, c.channels), c.expected,
                1e-4);
}

std::vector<float> sine(float amplitude, std::size_t frames) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = amplitude * std::sin(2 * std::numbers::pi_v<float> * float(i) / 48.0f);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelMeterTest,
    ::testing::Values(LevelCase{"Empty", {}, 1, 0.0},
                      LevelCase{"AllZero", std::vector<float>(480, 0.0f), 1, 0.0},
                      LevelCase{"FullScaleSine", sine(1.0f, 480), 1, 1.0},
                      // rms 0.01 is -40 dBFS: (−40 + 55) / 45.
                      LevelCase{"Minus40dB", std::vector<float>(480, 0.01f), 1, 15.0 / 45.0},
                      LevelCase{"BelowTheFloor", std::vector<float>(480, 0.0001f), 1, 0.0},
                      // Both channels count: one silent channel halves the power (-3 dB).
                      LevelCase{"StereoWithOneSilentChannel",
                                {0.01f, 0.0f, 0.01f, 0.0f, 0.01f, 0.0f, 0.01f, 0.0f},
                                2,
                                (20 * std::log10(0.01 / std::sqrt(2.0)) + 55) / 45},
                      LevelCase{"ChannelCountZeroCountsAsOne", std::vector<float>(8, 0.01f), 0,
                                15.0 / 45.0}),
    [](const auto& test) { return std::string(test.param.name); });

// The WAV sizes are 32-bit and a recording is bounded: at the limit writing stops and the stop
// is requested once, whatever the trigger mode. At 1 Hz the hour is 3600 frames.
TEST_F(RecorderTest, StopsWritingAndAsksToStopAtTheLengthLimit) {
    m_backend.setSources({{"slow_mic", "Slow", 3, 1, 1, false}});
    m_backend.setDefaultSource("slow_mic");
    ASSERT_TRUE(start({}, DictationTriggerMode::hold));
    feed(constant(0.0f, 3000));
    EXPECT_EQ(m_silences, 0);
    feed(constant(0.0f, 1000));
    EXPECT_EQ(m_silences, 1);
    feed(constant(0.0f, 1000));
    EXPECT_EQ(m_silences, 1);
    EXPECT_EQ(m_levels.size(), 3u);
    const auto path = m_recorder.stopAndReturnPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::file_size(*path), 44u + 3600 * 4);
    EXPECT_TRUE(test::loggedAnywhere("recording length limit reached frames=3600"));
}

// Each failing write reaches onError on the main queue; levels keep flowing and the frames
// that failed are not counted.
TEST_F(RecorderTest, WriteFailuresAreReportedForEveryBuffer) {
    ASSERT_TRUE(start());
    feed(loud());
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    tight.rlim_cur = 44 + 32 * 4; // the header and the first buffer
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    feed(loud());
    feed(loud());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(m_errors.size(), 2u);
    EXPECT_EQ(m_levels.size(), 3u);
    feed(quiet());
    const auto path = m_recorder.stopAndReturnPath();
    ASSERT_TRUE(path);
    auto audio = readFloatWav(*path);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->frameCount(), 64u);
    // The samples handed over hold what the file holds, not the frames that failed.
    const auto samples = m_recorder.takeSpeechSamples();
    const auto fromFile = WavReader::readSpeechSamples(*path);
    ASSERT_TRUE(samples && fromFile);
    EXPECT_EQ(samples->size(), fromFile->size());
}

// A stream that breaks mid-recording never leaves the run listening for ever: with frames the
// microphone is told stopped (in every mode) and what was recorded waits for the stop; without
// any, the microphone is reported unavailable.
TEST_F(RecorderTest, ABrokenStreamStopsTheRecordingAndKeepsWhatWasRecorded) {
    struct Case {
        const char* name;
        DictationTriggerMode mode;
        int buffers;
        DictationError error;
    };
    for (const auto& c :
         {Case{"HoldWithSpeech", DictationTriggerMode::hold, 2, DictationError::microphoneStopped},
          Case{"ToggleWithSpeech", DictationTriggerMode::toggle, 1,
               DictationError::microphoneStopped},
          Case{"NothingCaptured", DictationTriggerMode::hold, 0,
               DictationError::microphoneUnavailable}}) {
        SCOPED_TRACE(c.name);
        m_silences = 0;
        m_errors.clear();
        ASSERT_TRUE(start({}, c.mode));
        for (int i = 0; i < c.buffers; ++i)
            feed(loud());
        m_backend.breakCapture();
        m_scheduler.runPending();
        EXPECT_EQ(m_silences, 0);
        ASSERT_EQ(m_errors.size(), 1u);
        EXPECT_EQ(m_errors[0].code, toError(c.error).code);
        EXPECT_TRUE(
            test::loggedAnywhere(concat("recorder input stream failed frames=", c.buffers * 32)));
        expectStopHandsOver(c.buffers);
    }
}

// A sound server that stops (SIGSTOP, a hang) or a microphone that drops out breaks nothing: the
// stream just stops delivering. A recording that hears nothing for kStallLimit once frames have
// flowed, or kFirstBufferLimit after its stream started without any, has stopped: told as a
// broken stream is, with what came before kept and nothing that comes after taken, in every
// mode. Frames that keep coming, however far apart within the limit, are no stall.
TEST_F(RecorderTest, AStreamThatStopsDeliveringIsToldAndKeepsWhatCameBefore) {
    using R = LocalAudioRecorder;
    struct Case {
        const char* name;
        DictationTriggerMode mode;
        int buffers;        // delivered before the stall
        double quietBefore; // seconds of nothing the recording must sit out untold
        std::optional<DictationError> error;
    };
    const double justUnder = R::kStallLimit - kStep;
    const Case cases[] = {
        {"HoldAfterSpeech", DictationTriggerMode::hold, 3, R::kStallLimit,
         DictationError::microphoneStopped},
        {"ToggleAfterSpeech", DictationTriggerMode::toggle, 1, R::kStallLimit,
         DictationError::microphoneStopped},
        {"NothingEverCame", DictationTriggerMode::hold, 0, R::kFirstBufferLimit,
         DictationError::microphoneUnavailable},
        {"GapsWithinTheLimit", DictationTriggerMode::hold, 3, justUnder, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_errors.clear();
        m_silences = 0;
        ASSERT_TRUE(start({}, c.mode));
        for (int i = 0; i < c.buffers; ++i) {
            // Gaps just short of the limit between buffers are no stall either.
            if (!c.error && i > 0)
                m_scheduler.advance(justUnder - kStep);
            feed(loud());
        }
        m_backend.stallCapture();
        m_scheduler.advance(c.quietBefore - kStep / 2);
        EXPECT_TRUE(m_errors.empty()) << "told before the limit";
        EXPECT_TRUE(m_backend.isCapturing());
        m_scheduler.advance(kStep / 2);
        if (!c.error) {
            EXPECT_TRUE(m_errors.empty());
            m_backend.resumeCapture();
            feed(loud());
            EXPECT_TRUE(m_errors.empty());
            const auto path = m_recorder.stopAndReturnPath();
            ASSERT_TRUE(path);
            fs::remove(*path);
            continue;
        }
        ASSERT_EQ(m_errors.size(), 1u);
        EXPECT_EQ(m_errors[0].code, toError(*c.error).code);
        EXPECT_EQ(m_silences, 0);
        EXPECT_TRUE(
            test::loggedAnywhere(concat("recorder input stream stalled frames=", c.buffers * 32)));
        // The server comes back before the stop: what it delivers then is not this recording's.
        m_backend.resumeCapture();
        feed(loud());
        m_scheduler.advance(R::kFirstBufferLimit * 2);
        EXPECT_EQ(m_errors.size(), 1u) << "told once";
        expectStopHandsOver(c.buffers);
        EXPECT_FALSE(m_backend.isCapturing());
    }
    // Nothing is left to look at once the recording is over.
    EXPECT_EQ(m_scheduler.runAll(), 0);
}

TEST_F(RecorderTest, DestroyingTheRecorderCancelsItsCapture) {
    {
        LocalAudioRecorder recorder(m_backend, m_devices, m_scheduler, m_clock, dir());
        ASSERT_TRUE(recorder.start(
            {}, DictationTriggerMode::toggle, [](double) {}, [] {}, [](const Error&) {}));
        ASSERT_TRUE(m_backend.pushFrames(loud()));
    }
    EXPECT_FALSE(m_backend.isCapturing());
    EXPECT_TRUE(filesIn(dir()).empty());
    m_scheduler.runPending(); // the queued level finds no recorder and does nothing
}

// With an opener (a worker), the sound server is never waited on by start(): the stream is
// opened when the opener runs, here by hand.
class OpenerRecorderTest : public RecorderTest {
protected:
    Status startAsync(LocalAudioRecorder& recorder) {
        return recorder.start(
            {}, DictationTriggerMode::toggle, [this](double level) { m_levels.push_back(level); },
            [this] { ++m_silences; }, [this](const Error& error) { m_errors.push_back(error); });
    }

    ManualClock m_openerClock;
    ManualScheduler m_opener{m_openerClock};
    LocalAudioRecorder m_async{
        m_backend, m_devices, m_scheduler, m_clock, m_dir.path().toStdString(), &m_opener};
};

TEST_F(OpenerRecorderTest, StartReturnsBeforeTheStreamOpensAndRecordsOnceItIs) {
    ASSERT_TRUE(startAsync(m_async));
    EXPECT_TRUE(m_async.isRunning());
    EXPECT_EQ(m_backend.openCaptureCount(), 0) << "start() itself asked the sound server";
    ASSERT_EQ(m_opener.runPending(), 1);
    EXPECT_TRUE(m_backend.isCapturing());
    // Frames flow as soon as the stream runs, before the main thread has heard of it.
    m_clock.advance(kStep);
    ASSERT_TRUE(m_backend.pushFrames(loud()));
    m_scheduler.runPending();
    feed(loud());
    EXPECT_EQ(m_levels.size(), 2u);
    const auto path = m_async.stopAndReturnPath();
    ASSERT_TRUE(path);
    auto audio = readFloatWav(*path);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->frameCount(), 64u);
    EXPECT_FALSE(m_backend.isCapturing());
    fs::remove(*path);
    EXPECT_TRUE(m_errors.empty());
}

// The watch is for a stream that runs: a recording stopped, cancelled or not yet open is never
// told stopped, however long nothing comes.
TEST_F(OpenerRecorderTest, OnlyAnOpenStreamIsWatched) {
    ASSERT_TRUE(startAsync(m_async));
    m_scheduler.advance(LocalAudioRecorder::kFirstBufferLimit * 3);
    EXPECT_TRUE(m_errors.empty()) << "a stream the server has not opened yet is the opener's";
    m_opener.runPending();
    m_scheduler.runPending();
    m_async.cancel();
    m_scheduler.advance(LocalAudioRecorder::kFirstBufferLimit * 3);
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(m_scheduler.pendingCount(), 0u);
}

// The sound server refuses or does not answer: the start still ends, with the error told
// through the callback and nothing left open or on disk.
struct OpenFailureCase {
    const char* name;
    void (*script)(FakeAudioBackend&);
    DictationError error;
};

class OpenerFailureTest : public OpenerRecorderTest,
                          public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenerFailureTest, IsToldThroughTheErrorCallback) {
    GetParam().script(m_backend);
    ASSERT_TRUE(startAsync(m_async));
    m_opener.runPending();
    EXPECT_TRUE(m_errors.empty()) << "told before the main queue ran";
    m_scheduler.runPending();
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors[0].code, toError(GetParam().error).code);
    EXPECT_FALSE(m_async.isRunning());
    EXPECT_FALSE(m_backend.isCapturing());
    EXPECT_TRUE(filesIn(dir()).empty());
    EXPECT_FALSE(m_async.stopAndReturnPath());
}

const OpenFailureCase kOpenFailures[] = {
    {"NoServer", [](FakeAudioBackend& b) { b.setReachable(false); },
     DictationError::microphoneUnavailable},
    {"StreamRefused", [](FakeAudioBackend& b) { b.failNextCapture(); },
     DictationError::recorderUnavailable},
    {"StartRefused", [](FakeAudioBackend& b) { b.failNextStart(); },
     DictationError::recorderUnavailable},
};

INSTANTIATE_TEST_SUITE_P(Failures, OpenerFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& test) { return std::string(test.param.name); });

// A press that came to nothing: the recording goes before, or just after, its stream opened.
// Whatever was opened is closed and deleted, nothing is told, nothing logged as an error.
struct AbandonCase {
    const char* name;
    bool openerRanFirst;
    bool stop; // stopAndReturnPath rather than cancel
};

class OpenerAbandonTest : public OpenerRecorderTest,
                          public ::testing::WithParamInterface<AbandonCase> {};

TEST_P(OpenerAbandonTest, LeavesNothingOpenOrOnDisk) {
    ASSERT_TRUE(startAsync(m_async));
    if (GetParam().openerRanFirst) {
        m_opener.runPending();
        ASSERT_TRUE(m_backend.isCapturing());
        ASSERT_TRUE(m_backend.pushFrames(loud()));
    }
    if (GetParam().stop)
        EXPECT_FALSE(m_async.stopAndReturnPath());
    else
        m_async.cancel();
    m_opener.runPending();
    m_scheduler.runPending();
    EXPECT_FALSE(m_async.isRunning());
    EXPECT_FALSE(m_backend.isCapturing());
    EXPECT_EQ(m_backend.openCaptureCount(), GetParam().openerRanFirst ? 1 : 0);
    EXPECT_TRUE(filesIn(dir()).empty());
    EXPECT_TRUE(m_errors.empty());
    EXPECT_TRUE(m_levels.empty());
    if (!GetParam().stop) {
        EXPECT_EQ(errorLines(), std::vector<std::string>{});
    }
    // The recorder starts afresh afterwards.
    ASSERT_TRUE(startAsync(m_async));
    m_opener.runPending();
    m_scheduler.runPending();
    EXPECT_TRUE(m_backend.isCapturing());
    m_async.cancel();
}

const AbandonCase kAbandons[] = {
    {"CancelBeforeTheOpenerRan", false, false},
    {"CancelOnceOpenBeforeTheMainQueueHeard", true, false},
    {"StopBeforeTheOpenerRan", false, true},
};

INSTANTIATE_TEST_SUITE_P(Abandons, OpenerAbandonTest, ::testing::ValuesIn(kAbandons),
                         [](const auto& test) { return std::string(test.param.name); });

// Let go before the microphone opened: nothing was recorded, and the stop says why when the
// microphone is to blame, without waiting for a server that may never answer (the opener is
// still asking it, or asks it after the stop). The opener's verdict is told to nobody: the
// stop has told it already, or it comes too late to matter.
struct StopBeforeOpenCase {
    enum class When {
        beforeTheOpenerRan,    // the server has not been asked yet
        duringTheDeviceLookup, // the server is being asked for its devices
        duringTheConnection,   // the server is being asked for the stream
        afterAnUntoldFailure,  // the opening failed; the main queue has not told it yet
        onceOpenWithoutAFrame, // open, but not a frame yet: no failure of the microphone
    };
    const char* name;
    void (*script)(FakeAudioBackend&);
    When when;
    std::optional<DictationError> failure;
};

void PrintTo(const StopBeforeOpenCase& stop, std::ostream* out) {
    *out << stop.name;
}

class OpenerStopTest : public OpenerRecorderTest,
                       public ::testing::WithParamInterface<StopBeforeOpenCase> {};

TEST_P(OpenerStopTest, SaysWhyNothingWasRecorded) {
    using When = StopBeforeOpenCase::When;
    const When when = GetParam().when;
    GetParam().script(m_backend);
    bool stopped = false;
    std::optional<fs::path> recording;
    std::optional<Error> failure;
    const auto stop = [&] {
        stopped = true;
        recording = m_async.stopAndReturnPath();
        failure = m_async.stopFailure();
    };
    if (when == When::duringTheDeviceLookup)
        m_backend.duringNextSourcesRead(stop);
    else if (when == When::duringTheConnection)
        m_backend.duringNextCaptureOpen(stop);
    ASSERT_TRUE(startAsync(m_async));
    if (when == When::afterAnUntoldFailure || when == When::onceOpenWithoutAFrame)
        m_opener.runPending();
    if (!stopped)
        stop();
    m_opener.runPending();
    m_scheduler.runPending();

    ASSERT_TRUE(stopped);
    EXPECT_FALSE(recording);
    ASSERT_EQ(failure.has_value(), GetParam().failure.has_value());
    if (failure) {
        EXPECT_EQ(failure->code, toError(*GetParam().failure).code);
    }
    EXPECT_TRUE(m_errors.empty());
    EXPECT_FALSE(m_async.isRunning());
    EXPECT_EQ(m_backend.startedCaptureCount(), when == When::onceOpenWithoutAFrame ? 1 : 0);
    EXPECT_FALSE(m_backend.isCapturing());
    EXPECT_TRUE(filesIn(dir()).empty());
}

using StopWhen = StopBeforeOpenCase::When;
const StopBeforeOpenCase kStopsBeforeOpen[] = {
    {"BeforeTheServerWasAsked", [](FakeAudioBackend&) {}, StopWhen::beforeTheOpenerRan,
     DictationError::microphoneUnavailable},
    {"WhileItListsItsDevices", [](FakeAudioBackend&) {}, StopWhen::duringTheDeviceLookup,
     DictationError::microphoneUnavailable},
    {"WhileItOpensTheStream", [](FakeAudioBackend&) {}, StopWhen::duringTheConnection,
     DictationError::microphoneUnavailable},
    {"WhileItRefusesTheStream", [](FakeAudioBackend& b) { b.failNextCapture(); },
     StopWhen::duringTheConnection, DictationError::microphoneUnavailable},
    {"AfterItRefusedTheStream", [](FakeAudioBackend& b) { b.failNextCapture(); },
     StopWhen::afterAnUntoldFailure, DictationError::recorderUnavailable},
    {"AfterItWasFoundGone", [](FakeAudioBackend& b) { b.setReachable(false); },
     StopWhen::afterAnUntoldFailure, DictationError::microphoneUnavailable},
    {"OnceOpenBeforeAFrame", [](FakeAudioBackend&) {}, StopWhen::onceOpenWithoutAFrame,
     std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Stops, OpenerStopTest, ::testing::ValuesIn(kStopsBeforeOpen),
                         [](const auto& test) { return std::string(test.param.name); });

// Only a stop that found the microphone unopened says so: not one that hands a recording over,
// nor a cancel, nor anything after the next start.
TEST_F(OpenerRecorderTest, OnlyAStopBeforeTheStreamOpenedBlamesTheMicrophone) {
    ASSERT_TRUE(startAsync(m_async));
    EXPECT_FALSE(m_async.stopAndReturnPath());
    ASSERT_TRUE(m_async.stopFailure());
    ASSERT_TRUE(startAsync(m_async));
    EXPECT_FALSE(m_async.stopFailure());
    m_opener.runPending();
    feed(loud());
    const auto path = m_async.stopAndReturnPath();
    ASSERT_TRUE(path);
    fs::remove(*path);
    EXPECT_FALSE(m_async.stopFailure());
    ASSERT_TRUE(startAsync(m_async));
    m_async.cancel();
    EXPECT_FALSE(m_async.stopFailure());
    m_opener.runPending();
    m_scheduler.runPending();
    EXPECT_TRUE(m_errors.empty());
    EXPECT_TRUE(filesIn(dir()).empty());
}

// The press turns out a chord while the opener is asking the server (the main thread is free
// meanwhile): the opening goes no further than the step under way. Given up during the device
// lookup, no stream is connected; during the connection, the stream is never started, so the
// microphone never opens. Whatever the server answered, a failure of a recording nobody wants
// any more is no error.
struct GiveUpCase {
    const char* name;
    void (*script)(FakeAudioBackend&);
    bool duringConnection; // else during the device lookup
    int asked;             // streams asked of the server
    int connected;         // streams the server opened
};

void PrintTo(const GiveUpCase& giveUp, std::ostream* out) {
    *out << giveUp.name;
}

class OpenerGiveUpTest : public OpenerRecorderTest,
                         public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(OpenerGiveUpTest, GoesNoFurtherAndSaysNoError) {
    GetParam().script(m_backend);
    const auto giveUp = [this] { m_async.cancel(); };
    if (GetParam().duringConnection)
        m_backend.duringNextCaptureOpen(giveUp);
    else
        m_backend.duringNextSourcesRead(giveUp);
    ASSERT_TRUE(startAsync(m_async));
    m_opener.runPending();
    m_scheduler.runPending();
    EXPECT_EQ(m_backend.captureRequestCount(), GetParam().asked);
    EXPECT_EQ(m_backend.openCaptureCount(), GetParam().connected);
    EXPECT_EQ(m_backend.startedCaptureCount(), 0) << "the microphone was opened";
    EXPECT_FALSE(m_backend.isCapturing());
    EXPECT_FALSE(m_async.isRunning());
    EXPECT_TRUE(filesIn(dir()).empty());
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(errorLines(), std::vector<std::string>{});
}

const GiveUpCase kGiveUps[] = {
    {"DuringTheDeviceLookup", [](FakeAudioBackend&) {}, false, 0, 0},
    {"DuringTheConnection", [](FakeAudioBackend&) {}, true, 1, 1},
    {"DuringTheDeviceLookupOfAServerThatIsGone", [](FakeAudioBackend& b) { b.setReachable(false); },
     false, 0, 0},
    {"DuringAConnectionTheServerRefuses", [](FakeAudioBackend& b) { b.failNextCapture(); }, true, 1,
     0},
};

INSTANTIATE_TEST_SUITE_P(GiveUps, OpenerGiveUpTest, ::testing::ValuesIn(kGiveUps),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(OpenerRecorderTest, ARecorderGoneBeforeItsStreamOpenedLeavesNothing) {
    for (const bool openerRanFirst : {false, true}) {
        SCOPED_TRACE(openerRanFirst);
        {
            LocalAudioRecorder recorder(m_backend, m_devices, m_scheduler, m_clock, dir(),
                                        &m_opener);
            ASSERT_TRUE(startAsync(recorder));
            if (openerRanFirst)
                m_opener.runPending();
        }
        m_opener.runPending();
        m_scheduler.runPending(); // the completion finds no recorder and does nothing
        EXPECT_FALSE(m_backend.isCapturing());
        EXPECT_TRUE(filesIn(dir()).empty());
    }
}

} // namespace
