// Output and feedback against the virtual desktop's real PulseAudio and session bus: the output
// mute is set and restored, default-output changes are reported (also across a server restart),
// the start sounds are heard (the settings page's preview), MPRIS players are paused and resumed
// from a worker, and a server that hangs holds no caller past its deadline.
// Run inside scripts/desktop-session.sh.
#include "core/clock.h"
#include "core/mainqueue.h"
#include "core/serialexecutor.h"
#include "engine/audio/audiooutputdevice.h"
#include "engine/audio/localaudiorecorder.h"
#include "engine/audio/recordingeffectscontroller.h"
#include "integration/support/audiotestsupport.h"
#include "platform/dbus/mprismediacontroller.h"
#include "platform/fake/fakesoundplayer.h"
#include "platform/pulse/pulseaudiobackend.h"
#include "platform/pulse/pulsesoundplayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>

using namespace tavren;
using namespace tavren::test;

namespace {

bool pactlMuted(const std::string& sink) {
    const auto result = runTool("pactl", {"get-sink-mute", QString::fromStdString(sink)}, 5000);
    return result.output.contains("yes");
}

class OutputIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_speaker = env("TAVREN_TEST_SPEAKER");
        ASSERT_FALSE(m_speaker.empty()) << "run inside the desktop session";
        LogRing::shared().clear();
        ASSERT_TRUE(runTool("pactl", {"set-sink-mute", QString::fromStdString(m_speaker), "0"}).ok);
    }
    void TearDown() override {
        runTool("pactl", {"set-sink-mute", QString::fromStdString(m_speaker), "0"});
    }

    // Runs what the controller asked of the workers and the main queue, and what that asked.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            m_soundServer.drain();
            m_media.drain();
            QCoreApplication::processEvents();
        }
    }

    QObject m_context;
    MainQueue m_mainQueue{&m_context};
    PulseAudioBackend m_backend;
    std::string m_speaker;
    FakeSoundPlayer m_player;
    SerialExecutor m_soundServer{"test.sound-server"};
    SerialExecutor m_media{"test.media"};
};

TEST_F(OutputIntegrationTest, MutesWhileRecordingAndRestores) {
    RecordingEffectsController controller(m_player, m_backend, nullptr, m_mainQueue, m_soundServer,
                                          m_media, SystemClock::shared(), false, "/none");
    const RecordingEffectsSettings settings{false, SoundEffectChoice::sound1, true, false};
    controller.recordingWillStart(settings);
    controller.recordingDidStart(settings);
    settle();
    EXPECT_TRUE(pactlMuted(m_speaker));
    controller.recordingDidFinish(settings, false);
    settle();
    EXPECT_FALSE(pactlMuted(m_speaker));

    // Unmuted from outside during the recording: left as the user set it.
    controller.recordingWillStart(settings);
    controller.recordingDidStart(settings);
    settle();
    ASSERT_TRUE(pactlMuted(m_speaker));
    ASSERT_TRUE(runTool("pactl", {"set-sink-mute", QString::fromStdString(m_speaker), "0"}).ok);
    controller.recordingDidFinish(settings, false);
    settle();
    EXPECT_FALSE(pactlMuted(m_speaker));
    EXPECT_TRUE(loggedAnywhere("Mute while recording restore skipped: mute changed externally"));

    // Muted before the run: neither changed nor restored.
    ASSERT_TRUE(runTool("pactl", {"set-sink-mute", QString::fromStdString(m_speaker), "1"}).ok);
    controller.recordingWillStart(settings);
    controller.recordingDidStart(settings);
    settle();
    controller.recordingDidFinish(settings, false);
    settle();
    EXPECT_TRUE(pactlMuted(m_speaker));
}

TEST_F(OutputIntegrationTest, ReportsADefaultOutputChange) {
    AudioOutputDeviceCenter center(m_backend);
    EXPECT_EQ(center.defaultOutputMuteAvailability(),
              (AudioOutputMuteAvailability{"Virtual_speaker", true}));
    AudioOutputDeviceMonitor monitor(m_backend, m_mainQueue);
    int changes = 0;
    monitor.start([&] { ++changes; });
    ASSERT_TRUE(monitor.isStarted());
    const auto loaded =
        runTool("pactl", {"load-module", "module-null-sink", "sink_name=tavren_test_headset",
                          "sink_properties=device.description=Test_headset"});
    ASSERT_TRUE(loaded.ok);
    const QString module = QString::fromUtf8(loaded.output.trimmed());
    ASSERT_TRUE(runTool("pactl", {"set-default-sink", "tavren_test_headset"}).ok);
    EXPECT_TRUE(waitFor([&] { return changes > 0; }, 5000));
    EXPECT_EQ(center.defaultOutputMuteAvailability(),
              (AudioOutputMuteAvailability{"Test_headset", true}));

    monitor.stop();
    const int before = changes;
    runTool("pactl", {"set-default-sink", QString::fromStdString(m_speaker)});
    runTool("pactl", {"unload-module", module}); // by index: by name would unload every null sink
    // A round trip through the server after the change: its events have been delivered by then.
    ASSERT_TRUE(m_backend.defaultOutput().sinkName == m_speaker);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, before);
}

// The start sounds reach the default output, played as the settings page's preview plays them:
// the speaker's monitor hears each of them.
TEST_F(OutputIntegrationTest, PlaysTheStartSoundsOnTheDefaultOutput) {
    std::atomic<std::uint32_t> channels{0}; // set before frames flow
    std::atomic<double> loudest{0};
    std::atomic<double> latest{0};
    auto monitor = m_backend.openCapture(m_speaker + ".monitor",
                                         {[&](const float* samples, std::size_t frames) {
                                              const double level = AudioLevelMeter::normalizedLevel(
                                                  samples, frames, channels.load());
                                              latest.store(level);
                                              if (level > loudest.load())
                                                  loudest.store(level);
                                          },
                                          nullptr},
                                         {});
    ASSERT_TRUE(monitor);
    channels.store((*monitor)->format().channels);
    ASSERT_TRUE((*monitor)->start());

    PulseSoundPlayer player(m_backend);
    const std::filesystem::path sounds =
        std::filesystem::path(env("TAVREN_SOURCE_DIR")) / "resources" / "Sounds";
    RecordingEffectsController controller(player, m_backend, nullptr, m_mainQueue, m_soundServer,
                                          m_media, SystemClock::shared(), false, sounds);
    for (const SoundEffectChoice choice :
         {SoundEffectChoice::sound1, SoundEffectChoice::sound2, SoundEffectChoice::sound3}) {
        SCOPED_TRACE(rawValue(choice));
        // Each sound is heard on its own: the output is quiet before it starts.
        ASSERT_TRUE(waitFor([&] { return latest.load() < 0.05; }, 5000));
        loudest.store(0);
        controller.preview(choice);
        EXPECT_GT(controller.startSoundEndUptime(), 0);
        EXPECT_TRUE(waitFor([&] { return loudest.load() > 0.5; }, 5000)) << loudest.load();
        EXPECT_TRUE(waitFor(
            [&] {
                return loggedAnywhere(std::string("sound played choice=") +
                                      std::string(rawValue(choice)));
            },
            5000));
    }
    (*monitor)->stop();
}

// A private sound server that the test stops and starts again, as a desktop restarts its own.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(QString dir) : m_dir(std::move(dir)) {}
    ~PrivateSoundServer() { stop(); }

    QString address() const { return "unix:" + m_dir + "/native"; }

    bool start(const QString& sink, const QString& description) {
        const QString config = m_dir + "/" + sink + ".pa";
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 "
                                  "socket=%1/native\n"
                                  "load-module module-null-sink sink_name=%2 "
                                  "sink_properties=device.description=%3\n"
                                  "set-default-sink %2\n")
                       .arg(m_dir, sink, description)
                       .toUtf8());
        file.close();
        m_process = std::make_unique<QProcess>();
        // Off the session bus: the desktop's own server holds the name a second one would take.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        m_process->setProcessEnvironment(environment);
        m_process->start("pulseaudio",
                         {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                          "--use-pid-file=no", "--system=no", "-F", config});
        if (!m_process->waitForStarted(5000))
            return false;
        return waitFor([&] { return runTool("pactl", {"-s", address(), "info"}, 2000).ok; }, 10000);
    }

    // Stops the server as a hang would (SIGSTOP: its socket stays, nothing answers), or lets it
    // go on.
    void hang(bool hung) {
        if (m_process)
            ::kill(static_cast<pid_t>(m_process->processId()), hung ? SIGSTOP : SIGCONT);
    }

    void stop() {
        if (!m_process)
            return;
        hang(false);
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished();
        }
        m_process.reset();
    }

private:
    QString m_dir;
    std::unique_ptr<QProcess> m_process;
};

TEST(SoundServerRestartTest, TheOutputMonitorSurvivesAServerRestart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PrivateSoundServer server(dir.path());
    ASSERT_TRUE(server.start("first", "First_output"));
    const std::string previous = env("PULSE_SERVER");
    ::setenv("PULSE_SERVER", server.address().toUtf8().constData(), 1);
    {
        QObject context;
        MainQueue mainQueue(&context);
        PulseAudioBackend backend(1000);
        AudioOutputDeviceCenter center(backend);
        AudioOutputDeviceMonitor monitor(backend, mainQueue);
        EXPECT_EQ(center.defaultOutputMuteAvailability(),
                  (AudioOutputMuteAvailability{"First_output", true}));
        int changes = 0;
        monitor.start([&] { ++changes; });
        ASSERT_TRUE(monitor.isStarted());

        server.stop();
        ASSERT_TRUE(server.start("second", "Second_output"));
        EXPECT_TRUE(waitFor([&] { return changes > 0; }, 15000));
        EXPECT_EQ(center.defaultOutputMuteAvailability(),
                  (AudioOutputMuteAvailability{"Second_output", true}));
        EXPECT_TRUE(loggedAnywhere("pulseaudio reconnected"));
    }
    ::setenv("PULSE_SERVER", previous.c_str(), 1);
}

// The server hangs right after it reported a change of its devices (a stream of ours opening or
// closing is one): the device list still answers at once with what the server last said, and a
// sound gives up at its deadline instead of waiting for the server.
TEST(SoundServerHangTest, AHungServerHoldsNoCallerPastItsDeadline) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PrivateSoundServer server(dir.path());
    ASSERT_TRUE(server.start("hangs", "Hanging_output"));
    const std::string previous = env("PULSE_SERVER");
    ::setenv("PULSE_SERVER", server.address().toUtf8().constData(), 1);
    {
        const std::filesystem::path sounds =
            std::filesystem::path(env("TAVREN_SOURCE_DIR")) / "resources" / "Sounds";
        // A call that waited for the hung server would take the whole 2 s; one answered from
        // what the server last said takes a moment, also on a busy machine.
        constexpr int kServerWaitMs = 2000;
        constexpr int kAnsweredWithinMs = kServerWaitMs / 2;
        PulseAudioBackend backend(kServerWaitMs);
        PulseSoundPlayer player(backend);
        const auto before = backend.sources();
        ASSERT_TRUE(before);
        ASSERT_TRUE(backend.defaultSourceName());
        EXPECT_TRUE(player.play(sounds / "Sound1.wav", 0.65, 2.0));

        // Device events, then the hang. The first has reached us by the time the second is made
        // (the list is read again after it); right after the second the server stops.
        ASSERT_TRUE(runTool("pactl", {"-s", server.address(), "load-module", "module-null-sink",
                                      "sink_name=late_output"})
                        .ok);
        waitFor([] { return false; }, 300);
        ASSERT_TRUE(
            runTool("pactl", {"-s", server.address(), "set-default-sink", "late_output"}).ok);
        server.hang(true);
        for (int call = 0; call < 3; ++call) {
            QElapsedTimer elapsed;
            elapsed.start();
            const auto sources = backend.sources();
            const auto defaultSource = backend.defaultSourceName();
            EXPECT_LT(elapsed.elapsed(), kAnsweredWithinMs) << "call " << call;
            ASSERT_TRUE(sources);
            EXPECT_EQ(*sources, *before); // a monitor is never listed
            EXPECT_TRUE(defaultSource);
        }
        QElapsedTimer elapsed;
        elapsed.start();
        const Status played = player.play(sounds / "Sound2.wav", 0.65, 0.3);
        EXPECT_LT(elapsed.elapsed(), 300 + kAnsweredWithinMs);
        ASSERT_FALSE(played);
        EXPECT_EQ(played.error().code, "timeout");
        server.hang(false);
    }
    ::setenv("PULSE_SERVER", previous.c_str(), 1);
}

class FakePlayerProcess {
public:
    FakePlayerProcess(const QString& name, const QString& status) {
        m_process.start(QStringLiteral(TAVREN_FAKE_MPRIS_PLAYER), {name, status});
        m_ready = m_process.waitForReadyRead(10000) && m_process.readLine().trimmed() == "ready";
    }
    ~FakePlayerProcess() {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool ready() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

std::string playerId(MediaController& media, const std::string& busName) {
    auto players = media.players();
    if (!players)
        return {};
    for (const MediaPlayer& player : *players) {
        if (player.name == busName)
            return player.id;
    }
    return {};
}

TEST_F(OutputIntegrationTest, PausesThePlayingPlayerAndResumesOnlyIt) {
    FakePlayerProcess playing("tavrentest_playing", "Playing");
    FakePlayerProcess paused("tavrentest_paused", "Paused");
    ASSERT_TRUE(playing.ready());
    ASSERT_TRUE(paused.ready());
    MprisMediaController media;
    const std::string playingId = playerId(media, "org.mpris.MediaPlayer2.tavrentest_playing");
    const std::string pausedId = playerId(media, "org.mpris.MediaPlayer2.tavrentest_paused");
    ASSERT_FALSE(playingId.empty());
    ASSERT_FALSE(pausedId.empty());
    EXPECT_EQ(media.status(playingId), PlaybackStatus::playing);

    // The players are asked from the media worker, as in the application.
    RecordingEffectsController controller(m_player, m_backend, &media, m_mainQueue, m_soundServer,
                                          m_media, SystemClock::shared(), true, "/none");
    const RecordingEffectsSettings settings{false, SoundEffectChoice::sound1, false, true};
    controller.recordingWillStart(settings);
    settle();
    EXPECT_EQ(media.status(playingId), PlaybackStatus::paused);
    EXPECT_EQ(media.status(pausedId), PlaybackStatus::paused);
    EXPECT_TRUE(loggedAnywhere("media pause requested result=media_remote shouldResume=true"));
    controller.recordingDidFinish(settings, false);
    settle();
    EXPECT_EQ(media.status(playingId), PlaybackStatus::playing);
    EXPECT_EQ(media.status(pausedId), PlaybackStatus::paused);
    EXPECT_TRUE(loggedAnywhere("media resume requested result=media_remote"));
}

} // namespace
