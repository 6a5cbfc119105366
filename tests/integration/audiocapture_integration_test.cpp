// Capture against the virtual desktop's real PulseAudio: speech played into the virtual
// microphone is recorded, silence ends a toggle capture but not a hold one, and the chosen
// microphone or the default one is opened, and a capture the server kills ends the recording.
// Run inside scripts/desktop-session.sh.
#include "core/clock.h"
#include "core/mainqueue.h"
#include "engine/audio/audioinputdevice.h"
#include "engine/audio/dictationerror.h"
#include "engine/audio/localaudiorecorder.h"
#include "integration/support/audiotestsupport.h"
#include "platform/pulse/pulseaudiobackend.h"
#include "support/floatwav.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <pulse/pulseaudio.h>

using namespace tavren;
using namespace tavren::test;

namespace {

class AudioIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_speechDir = new QTemporaryDir;
        s_speech = s_speechDir->filePath("speech.wav");
        ASSERT_TRUE(runTool("espeak-ng",
                            {"-w", s_speech, "Tavren writes down what you say, word for word."})
                        .ok);
        const auto seconds = runTool("soxi", {"-D", s_speech});
        ASSERT_TRUE(seconds.ok);
        s_speechSeconds = seconds.output.trimmed().toDouble();
        ASSERT_GT(s_speechSeconds, 1.0);
    }
    static void TearDownTestSuite() { delete s_speechDir; }

    void SetUp() override {
        ASSERT_FALSE(env("TAVREN_TEST_MIC").empty()) << "run inside the desktop session";
        ASSERT_TRUE(m_dir.isValid());
        LogRing::shared().clear();
    }

    RecordingSettings micSettings(double autoStop = 1.1) {
        RecordingSettings settings;
        settings.selectedInputDeviceUID = env("TAVREN_TEST_MIC");
        settings.autoStopAfterSilence = autoStop;
        return settings;
    }

    Status start(const RecordingSettings& settings, DictationTriggerMode mode) {
        m_levels.clear();
        m_silences = 0;
        return m_recorder.start(
            settings, mode, [this](double level) { m_levels.push_back(level); },
            [this] { ++m_silences; },
            [this](const Error& error) {
                ++m_errors;
                m_lastError = error.code;
            });
    }

    // Plays the speech into the microphone in real time; returns once it has been played.
    static bool playSpeech() {
        return runTool("paplay",
                       {"-d", QString::fromStdString(env("TAVREN_TEST_MIC_FEED")), s_speech})
            .ok;
    }

    // Waits for `count` more buffers to arrive (each about 20 ms of audio).
    bool waitForBuffers(std::size_t count, int timeoutMs = 10000) {
        const std::size_t target = m_levels.size() + count;
        return waitFor([&] { return m_levels.size() >= target; }, timeoutMs);
    }

    static inline QTemporaryDir* s_speechDir = nullptr;
    static inline QString s_speech;
    static inline double s_speechSeconds = 0;

    QObject m_context;
    MainQueue m_mainQueue{&m_context};
    PulseAudioBackend m_backend;
    AudioInputDeviceCenter m_devices{m_backend};
    QTemporaryDir m_dir;
    LocalAudioRecorder m_recorder{m_backend, m_devices, m_mainQueue, SystemClock::shared(),
                                  m_dir.path().toStdString()};
    std::vector<double> m_levels;
    int m_silences = 0;
    int m_errors = 0;
    std::string m_lastError;
};

TEST_F(AudioIntegrationTest, ListsTheMicrophoneAndNoMonitors) {
    auto sources = m_backend.sources();
    ASSERT_TRUE(sources) << sources.error().localizedDescription;
    bool sawMic = false;
    for (const AudioSourceInfo& source : *sources) {
        EXPECT_EQ(source.name.find(".monitor"), std::string::npos) << source.name;
        sawMic = sawMic || source.name == env("TAVREN_TEST_MIC");
    }
    EXPECT_TRUE(sawMic);
    EXPECT_EQ(m_backend.defaultSourceName(), env("TAVREN_TEST_MIC"));
    const auto device = m_devices.systemDefaultInputDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->name, "Virtual_microphone");
}

TEST_F(AudioIntegrationTest, RecordsSpeechPlayedIntoTheMicrophone) {
    ASSERT_TRUE(start(micSettings(), DictationTriggerMode::hold));
    ASSERT_TRUE(waitForBuffers(5, 5000)) << "no audio arrives";
    ASSERT_TRUE(playSpeech());
    ASSERT_TRUE(waitForBuffers(15)); // the tail still in flight
    const auto path = m_recorder.stopAndReturnPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(m_errors, 0);

    const auto wav = test::readFloatWav(*path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 44100u);
    EXPECT_EQ(wav->channels, 2u);
    EXPECT_GE(wav->seconds(), s_speechSeconds);
    EXPECT_LT(wav->seconds(), s_speechSeconds + 5);
    // The speech is in the file: 20 ms windows loud enough to count as voice.
    const std::size_t window = wav->sampleRate / 50;
    int voiced = 0;
    double loudest = 0;
    for (std::size_t frame = 0; frame + window <= wav->frameCount(); frame += window) {
        const double level = AudioLevelMeter::normalizedLevel(
            wav->samples.data() + frame * wav->channels, window, wav->channels);
        loudest = std::max(loudest, level);
        voiced += level > 0.12 ? 1 : 0;
    }
    EXPECT_GT(loudest, 0.5);
    EXPECT_GT(voiced * 0.02, s_speechSeconds * 0.4);
    EXPECT_GT(*std::max_element(m_levels.begin(), m_levels.end()), 0.5);
    std::filesystem::remove(*path);
}

struct SilenceCase {
    const char* name;
    DictationTriggerMode mode;
    bool stops;
};

class SilenceIntegrationTest : public AudioIntegrationTest,
                               public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilenceIntegrationTest, SilenceEndsOnlyNonHoldCaptures) {
    ASSERT_TRUE(start(micSettings(0.6), GetParam().mode));
    ASSERT_TRUE(waitForBuffers(5, 5000));
    ASSERT_TRUE(playSpeech());
    if (GetParam().stops) {
        EXPECT_TRUE(waitFor([&] { return m_silences > 0; }, 10000));
    } else {
        ASSERT_TRUE(waitForBuffers(100)); // two seconds of silence after the speech
        EXPECT_EQ(m_silences, 0);
    }
    EXPECT_LE(m_silences, 1);
    m_recorder.cancel();
}

INSTANTIATE_TEST_SUITE_P(Modes, SilenceIntegrationTest,
                         ::testing::Values(SilenceCase{"Toggle", DictationTriggerMode::toggle,
                                                       true},
                                           SilenceCase{"Hold", DictationTriggerMode::hold, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(AudioIntegrationTest, OpensTheChosenDeviceOrFallsBackToTheDefault) {
    struct Case {
        std::optional<std::string> selected;
        std::optional<DictationError> error;
        const char* label;
    };
    const Case cases[] = {
        {env("TAVREN_TEST_MIC"), std::nullopt, "selectedMicrophone=custom"},
        {std::nullopt, std::nullopt, "selectedMicrophone=system_default"},
        {"tavren_no_such_microphone", DictationError::selectedMicrophoneUnavailable, ""},
        {env("TAVREN_TEST_SPEAKER") + ".monitor", DictationError::selectedMicrophoneUnavailable,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.value_or("(default)"));
        LogRing::shared().clear();
        RecordingSettings settings;
        settings.selectedInputDeviceUID = c.selected;
        const Status status = start(settings, DictationTriggerMode::toggle);
        if (c.error) {
            ASSERT_FALSE(status);
            EXPECT_EQ(dictationErrorFrom(status.error()), c.error);
            m_recorder.resetAfterFailedStart(true);
            continue;
        }
        ASSERT_TRUE(status) << status.error().localizedDescription;
        EXPECT_TRUE(loggedAnywhere(c.label));
        EXPECT_TRUE(waitForBuffers(3, 5000));
        m_recorder.cancel();
    }
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
}

// Asks the sound server to end a record stream, as it does when the device goes away (a
// removed source's streams are moved elsewhere instead). pactl has no command for it.
bool killSourceOutput(std::uint32_t index) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "tavren-test-killer");
    bool ok = false;
    bool done = false;
    pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
    for (int i = 0; i < 1000 && !done; ++i) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(state))
            break;
        if (state == PA_CONTEXT_READY) {
            struct Result {
                bool* ok;
                bool* done;
            } result{&ok, &done};
            pa_operation* op = pa_context_kill_source_output(
                context, index,
                [](pa_context*, int success, void* data) {
                    auto* r = static_cast<Result*>(data);
                    *r->ok = success != 0;
                    *r->done = true;
                },
                &result);
            for (int j = 0; j < 1000 && !done && op; ++j)
                pa_mainloop_iterate(loop, 1, nullptr);
            if (op)
                pa_operation_unref(op);
            break;
        }
        pa_mainloop_iterate(loop, 1, nullptr);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return ok;
}

// The microphone goes away mid-recording (the sound server kills the capture, as on an unplug):
// the recorder says that the microphone stopped, in hold mode too, and what was captured waits
// for the stop.
TEST_F(AudioIntegrationTest, AMicrophoneThatGoesAwayEndsTheRecordingWithWhatWasCaptured) {
    ASSERT_TRUE(start(micSettings(), DictationTriggerMode::hold));
    ASSERT_TRUE(waitForBuffers(10, 5000)) << "no audio arrives";
    // Our process is the one client recording (the remap module reads its master too).
    const auto outputs = runTool("pactl", {"list", "short", "source-outputs"});
    ASSERT_TRUE(outputs.ok);
    QList<QByteArray> lines;
    for (const QByteArray& line : outputs.output.trimmed().split('\n')) {
        if (line.contains("protocol-native"))
            lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1) << outputs.output.toStdString();
    ASSERT_TRUE(killSourceOutput(lines.front().split('\t').front().toUInt()));

    EXPECT_TRUE(waitFor([&] { return m_errors > 0; }, 5000)) << "still listening";
    EXPECT_EQ(m_errors, 1);
    EXPECT_EQ(m_lastError, toError(DictationError::microphoneStopped).code);
    EXPECT_EQ(m_silences, 0);
    EXPECT_TRUE(loggedAnywhere("recorder input stream failed frames="));
    const auto path = m_recorder.stopAndReturnPath();
    ASSERT_TRUE(path) << "what was captured is kept";
    const auto wav = test::readFloatWav(*path);
    ASSERT_TRUE(wav);
    EXPECT_GT(wav->frameCount(), 0u);
    std::filesystem::remove(*path);
}

} // namespace
