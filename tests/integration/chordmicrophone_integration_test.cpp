// Copies, pastes and other chords at typing speed on the default shortcut's key (Right Ctrl+A,
// Right Ctrl+C, Right Ctrl+Shift+X, 30 ms between key moves) in the running tavren executable:
// no capture stream opens, no HUD shows, no line reaches stderr. With the sound server hung
// (stopped with SIGSTOP) the same, and no key move waits for the main thread as long as a wait
// on the server would take; the main thread reads every key of the shortcut and logs how long
// after the key event it did (bench/chordpress_bench.cpp measures its time per press). Run inside
// scripts/desktop-session.sh (a session of its own: it stops the session's sound server); waits are
// bounded.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/hungsoundserver.h"
#include "integration/support/tavrenprocess.h"

#include "engine/audio/recordingeffectscontroller.h"

#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr unsigned kXA = 38;
constexpr unsigned kXC = 54;
constexpr unsigned kXX = 53;
constexpr unsigned kXLeftShift = 50;
constexpr int kChords = 200;
constexpr unsigned long kBetweenKeysMs = 30;
// A main-thread wait on the sound server would last until one of our deadlines, the shortest
// being the start sound's; a busy machine's scheduling delays stay well below it.
constexpr long long kLongestKeyWaitMs = 400;
static_assert(kLongestKeyWaitMs < RecordingEffectsController::kSoundDeadline * 1000);

// Right Ctrl+A, Right Ctrl+C and Right Ctrl+Shift+X in turn, `count` chords, 30 ms between key
// moves. The X server spaces the moves (XTest's delay), so a busy test process cannot stretch a
// chord.
void typeChords(int count) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto move = [&](unsigned key, bool down) {
        XTestFakeKeyEvent(display, key, down ? True : False, kBetweenKeysMs);
    };
    for (int i = 0; i < count; ++i) {
        move(kXRightCtrl, true);
        switch (i % 3) {
        case 0:
            move(kXA, true);
            move(kXA, false);
            break;
        case 1:
            move(kXC, true);
            move(kXC, false);
            break;
        default:
            move(kXLeftShift, true);
            move(kXX, true);
            move(kXX, false);
            move(kXLeftShift, false);
            break;
        }
        move(kXRightCtrl, false);
        XSync(display, False); // once the server has played the chord
        QCoreApplication::processEvents();
    }
    XCloseDisplay(display);
}

// New record streams on the sound server while the object lives ("pactl subscribe").
class SourceOutputCounter {
public:
    SourceOutputCounter() {
        m_pactl.start("pactl", {"subscribe"});
        m_ok = m_pactl.waitForStarted(5000);
        // pactl says nothing until an event comes: give it a moment to subscribe.
        pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    }
    ~SourceOutputCounter() {
        m_pactl.kill();
        m_pactl.waitForFinished(3000);
    }
    bool ok() const { return m_ok; }
    int opened() {
        m_output += m_pactl.readAllStandardOutput();
        return static_cast<int>(m_output.count("Event 'new' on source-output"));
    }

private:
    QProcess m_pactl;
    QByteArray m_output;
    bool m_ok = false;
};

// What the running application showed and said during a stretch of chords.
struct ChordOutcome {
    int streamsOpened = -1; // -1: not counted (the sound server was hung)
    int earlyRecordings = 0;
    bool hudShown = false;
    std::vector<std::string> stderrLines; // what a run without TAVREN_LOG prints: errors only
    // The longest a key move waited for the main thread: every press, chord and release of the
    // shortcut's key is read there, and logged with its delay after the key event.
    long long longestKeyDelayMs = -1;
    int keyReports = 0;
};

class ChordMicrophoneTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(readyToDictate(m_home));
        m_tavren = std::make_unique<TavrenProcess>(m_home);
        ASSERT_TRUE(listensWithWindowUp(*m_tavren)) << log();
        m_windowsAtRest = visibleWindowsOf(pid()).size();
        // The field comes after the main window, to keep the focus: the chords act on it.
        m_field = std::make_unique<TextField>();
        ASSERT_TRUE(waitForFocusedField(*m_field));
        ASSERT_TRUE(m_field->send("select", "some text"));
    }

    ChordOutcome typeChordsAndWatch(bool countStreams) {
        ChordOutcome outcome;
        const qsizetype from = m_tavren->log().size();
        std::optional<SourceOutputCounter> streams;
        if (countStreams) {
            streams.emplace();
            EXPECT_TRUE(streams->ok());
        }
        typeChords(kChords);
        // Past the double-tap window of the last chord: nothing may come of them later either.
        pumpUntil([] { return false; }, std::chrono::milliseconds(1000));
        if (streams)
            outcome.streamsOpened = streams->opened();
        outcome.hudShown = visibleWindowsOf(pid()).size() != m_windowsAtRest;
        const QByteArray said = m_tavren->log().mid(from);
        outcome.hudShown = outcome.hudShown || said.contains("updateHUD show");
        outcome.earlyRecordings =
            static_cast<int>(said.count("coordinator early recording started"));
        for (const QByteArray& line : said.split('\n')) {
            if (line.contains(" error: ") || line.contains(" fault: ") || line.contains(" fatal: "))
                outcome.stderrLines.push_back(line.toStdString());
            const QByteArray key = "source=eventTap latencyMs=";
            if (const auto at = line.indexOf(key);
                at >= 0 && line.contains("shortcut=Right Ctrl")) {
                ++outcome.keyReports;
                outcome.longestKeyDelayMs = std::max(
                    outcome.longestKeyDelayMs, line.mid(at + key.size()).trimmed().toLongLong());
            }
        }
        return outcome;
    }

    void quit() {
        EXPECT_TRUE(quitsCleanly(*m_tavren));
        EXPECT_TRUE(m_home.recordings().empty());
    }

    std::int64_t pid() const { return m_tavren->pid(); }
    std::string log() const { return m_tavren->log().toStdString(); }

    TavrenHome m_home;
    std::unique_ptr<TavrenProcess> m_tavren;
    std::unique_ptr<TextField> m_field;
    qsizetype m_windowsAtRest = 0;
};

TEST_F(ChordMicrophoneTest, ChordsAtTypingSpeedOpenNoMicrophoneAndShowNothing) {
    const ChordOutcome outcome = typeChordsAndWatch(true);
    EXPECT_EQ(outcome.streamsOpened, 0) << log();
    EXPECT_EQ(outcome.earlyRecordings, 0) << log();
    EXPECT_FALSE(outcome.hudShown) << log();
    EXPECT_EQ(outcome.stderrLines, std::vector<std::string>{});
    EXPECT_FALSE(recordsFrom(pid()));
    EXPECT_LE(outcome.longestKeyDelayMs, kLongestKeyWaitMs) << log();
    std::printf("[ measure  ] %d chords: %d capture streams opened; longest key wait for the main "
                "thread %lld ms over %d key reports\n",
                kChords, outcome.streamsOpened, outcome.longestKeyDelayMs, outcome.keyReports);
    quit();
}

TEST_F(ChordMicrophoneTest, WithTheSoundServerHungChordsShowNothingAndNeverStallTheMainLoop) {
    const auto server = soundServerPid();
    ASSERT_TRUE(server) << "no sound server socket in PULSE_SERVER";
    ChordOutcome outcome;
    {
        HungSoundServer hung(*server);
        ASSERT_TRUE(hung.ok());
        outcome = typeChordsAndWatch(false);
    }
    EXPECT_FALSE(outcome.hudShown) << log();
    EXPECT_EQ(outcome.earlyRecordings, 0) << log();
    EXPECT_EQ(outcome.stderrLines, std::vector<std::string>{});
    EXPECT_GE(outcome.keyReports, 3 * kChords) << log();
    EXPECT_LE(outcome.longestKeyDelayMs, kLongestKeyWaitMs) << log();
    std::printf("[ measure  ] sound server hung, %d chords: longest key wait for the main thread "
                "%lld ms over %d key reports\n",
                kChords, outcome.longestKeyDelayMs, outcome.keyReports);
    quit();
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
