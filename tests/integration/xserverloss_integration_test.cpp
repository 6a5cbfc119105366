// The X server going away while the running tavren executable is idle, records or transcribes:
// Qt's X11 plugin then ends the process with exit(), while the speech engine's threads may still
// compute. The app must end as an ordinary exit (no crash) and leave no recording behind. The X
// server is a private Xvfb of the test's own; sound comes from the desktop session's virtual
// microphone. Run inside scripts/desktop-session.sh; waits are bounded and only for outside
// effects.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/tavrenprocess.h"

#include <QGuiApplication>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr std::chrono::seconds kLimit{30};

// An Xvfb of this test alone, on a display it chooses itself (-displayfd).
class PrivateXServer {
public:
    PrivateXServer() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        while (m_pid > 0 && ::poll(&readable, 1, 10000) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty())
            m_display = ":" + QString::fromStdString(number);
    }
    ~PrivateXServer() { kill(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const QString& display() const { return m_display; }
    // Ends the server at once, as a crash or a killed session would.
    void kill() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // A key typed on this server through XTest.
    bool key(const QString& name) const {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        xdotool.setProcessEnvironment(env);
        xdotool.start("xdotool", {"key", name});
        return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
    }

private:
    pid_t m_pid = -1;
    QString m_display;
};

// The process has ended as an ordinary exit through the guard, with no recording left.
void expectOrdinaryExitWithoutRecordings(TavrenProcess& tavren, const TavrenHome& home) {
    const auto log = [&tavren] { return tavren.log().right(6000).toStdString(); };
    ASSERT_TRUE(tavren.waitForEnd(TavrenProcess::kQuitLimit)) << log();
    EXPECT_EQ(tavren.process().exitStatus(), QProcess::NormalExit)
        << "ended by a signal: " << tavren.process().exitCode() << "\n"
        << log();
    EXPECT_TRUE(home.recordings().empty()) << log();
    EXPECT_TRUE(tavren.log().contains("app ended outside its event loop")) << log();
}

// Settings with the random-weight Whisper model for dictation: it decodes for a while, so a
// transcription is still running when the X server goes.
void prepareHome(TavrenHome& home) {
    const std::string model = env("TAVREN_TEST_WHISPER_MODEL");
    ASSERT_FALSE(env("TAVREN_TEST_MIC").empty()) << "run inside the desktop session";
    ASSERT_FALSE(model.empty());
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(home.installModel(DictationModelKind::whisperTiny, model));
    ASSERT_TRUE(home.writeSettings(DictationModelKind::whisperTiny));
}

// Tavren on a private X server of its own, so that the server can be killed under it.
class XServerLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prepareHome(m_home));
        ASSERT_FALSE(m_x.display().isEmpty()) << "Xvfb did not start";
        m_tavren = std::make_unique<TavrenProcess>(
            m_home, TavrenStartOptions{{}, {}, {{"DISPLAY", m_x.display()}}});
        ASSERT_TRUE(m_tavren->waitUntilShortcutMonitorRuns()) << log();
    }

    std::string log() { return m_tavren->log().right(6000).toStdString(); }

    // Right Ctrl, the default shortcut, on the private server: the recording starts.
    void startRecording() {
        ASSERT_TRUE(m_x.key("Control_R"));
        ASSERT_TRUE(pumpUntil([&] { return recordsFrom(m_tavren->pid()); }, kLimit)) << log();
    }

    void killTheServerAndExpectAnOrdinaryExit() {
        m_x.kill();
        expectOrdinaryExitWithoutRecordings(*m_tavren, m_home);
    }

    TavrenHome m_home;
    PrivateXServer m_x;
    std::unique_ptr<TavrenProcess> m_tavren;
};

TEST_F(XServerLossTest, LosingTheXServerWhileIdleEndsWithAnOrdinaryExit) {
    killTheServerAndExpectAnOrdinaryExit();
}

TEST_F(XServerLossTest, LosingTheXServerWhileRecordingEndsWithAnOrdinaryExit) {
    ASSERT_NO_FATAL_FAILURE(startRecording());
    killTheServerAndExpectAnOrdinaryExit();
}

TEST_F(XServerLossTest, LosingTheXServerMidTranscriptionEndsWithAnOrdinaryExit) {
    Speech speech;
    ASSERT_TRUE(speech.say("Please write this down, and then read it back to me slowly "
                           "so that I can hear every word of it."));
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_TRUE(speech.play());
    ASSERT_TRUE(m_x.key("Control_R"));
    ASSERT_TRUE(m_tavren->waitForLog("transcription begin", kLimit)) << log();
    ASSERT_FALSE(m_tavren->log().contains("transcription end"))
        << "the transcription ended before the X server could go";
    killTheServerAndExpectAnOrdinaryExit();
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
