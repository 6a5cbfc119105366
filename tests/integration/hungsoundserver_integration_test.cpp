// The running tavren executable with the session's sound server hung (stopped with SIGSTOP: it
// keeps its socket and answers nothing) and the start sound on, as by default: a real hold
// leaves "Listening" for the microphone's failure while the key is still down, chords (also ones
// that come after the chord-safe interval) open nothing and write no error line, a tap fails as
// the hold does (also right after such a chord), and the main thread never waits for the server:
// no key of the shortcut waits as long as our shortest deadline on it, the stall monitor reports
// nothing, accessibility calls into the application are answered throughout, and the holds'
// failures write no error line either. A server that stops while a hold records is told within
// the recorder's stall limit, and what was said before is pasted. How long the failure takes and
// the longest stall are measured by bench/hungsoundserver_bench.cpp. Run inside
// scripts/desktop-session.sh with its window manager; waits are bounded.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/hungsoundserver.h"
#include "integration/support/storedsettings.h"
#include "integration/support/tavrenprocess.h"

#include "engine/audio/recordingeffectscontroller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Last: Xlib's macros (Status, Bool) break Qt headers included after them.
#include "integration/support/runningapptest.h"

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr unsigned kXC = 54;
constexpr unsigned kXA = 38;
// The key is held until the failure shows, at most this long (the recording's open gives up
// after 2 s): a failure told only at the release never shows while the key is down.
constexpr std::chrono::milliseconds kFailureShownWithin{15000};
// A main-thread wait on the hung server would last until one of our deadlines, the shortest
// being the start sound's; a busy machine's scheduling delays stay well below it.
constexpr long long kLongestKeyWaitMs = 400;
// Calls into the application through the accessibility bus are answered on its main thread: the
// key's bound, and a margin for the round trip through the bus on a busy machine.
constexpr long long kLongestAccessibilityCallMs = 500;
static_assert(kLongestKeyWaitMs < RecordingEffectsController::kSoundDeadline * 1000);
static_assert(kLongestAccessibilityCallMs <= RecordingEffectsController::kSoundDeadline * 1000);

// What the application read of the shortcut's key and how late: every press, chord and release
// of Right Ctrl is read on the main thread and logged with its delay after the key event.
struct KeyWaits {
    int reports = 0;
    long long longestMs = -1;
};

KeyWaits keyWaits(const QByteArray& said) {
    KeyWaits waits;
    const QByteArray key = "source=eventTap latencyMs=";
    for (const QByteArray& line : said.split('\n')) {
        const auto at = line.indexOf(key);
        if (at < 0 || !line.contains("shortcut=Right Ctrl"))
            continue;
        ++waits.reports;
        waits.longestMs =
            std::max(waits.longestMs, line.mid(at + key.size()).trimmed().toLongLong());
    }
    return waits;
}

std::vector<std::string> errorLines(const QByteArray& said) {
    std::vector<std::string> lines;
    for (const QByteArray& line : said.split('\n'))
        if (line.contains(" error: ") || line.contains(" fault: ") || line.contains(" fatal: "))
            lines.push_back(line.toStdString());
    return lines;
}

// Right Ctrl with another key, `count` times; the other key `beforeKeyMs` after Right Ctrl, 30
// ms between the other moves and 100 ms between chords. The X server spaces the moves (XTest's
// delay), so a busy test process cannot stretch a chord.
void typeChords(int count, unsigned long beforeKeyMs) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto move = [&](unsigned key, bool down, unsigned long delay) {
        XTestFakeKeyEvent(display, key, down ? True : False, delay);
    };
    for (int i = 0; i < count; ++i) {
        const unsigned other = i % 2 == 0 ? kXC : kXA;
        move(kXRightCtrl, true, 100);
        move(other, true, beforeKeyMs);
        move(other, false, 30);
        move(kXRightCtrl, false, 30);
        XSync(display, False);
        QCoreApplication::processEvents();
    }
    XCloseDisplay(display);
}

class HungSoundServerTest : public RunningAppTest {
protected:
    void SetUp() override {
        RunningAppTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(readyToDictate(m_home));
        // The start sound as a new user has it.
        ASSERT_TRUE(changeStoredSettings(
            m_home, [](AppSettings& settings) { settings.playSoundEffects = true; }));
        m_failures = {text("dictationError.microphoneUnavailable"),
                      text("dictationError.selectedMicrophoneUnavailable"),
                      text("dictationError.recorderUnavailable")};
    }

    // Tavren listening with the test field focused in front of it, and settled: its devices
    // and permissions have been read once. The sound server to hang is then known.
    void settle(TavrenProcess& tavren, TextField& field) {
        ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << tavren.log().toStdString();
        ASSERT_TRUE(waitForFocusedField(field));
        probeFor(tavren.pid(), std::chrono::milliseconds(1500));
        m_server = soundServerPid();
        ASSERT_TRUE(m_server) << "no sound server socket in PULSE_SERVER";
    }

    // One call that the application's main thread must answer (a component's extents are never
    // answered from the bus's cache), timed into m_longestCallMs.
    void timeCall(const Accessible& component) {
        if (!component)
            return;
        QElapsedTimer call;
        call.start();
        g_free(atspi_component_get_extents(ATSPI_COMPONENT(component.get()),
                                           ATSPI_COORD_TYPE_SCREEN, nullptr));
        m_longestCallMs = std::max(m_longestCallMs, call.elapsed());
    }

    // Reads the HUD's message through the accessibility bus until it shows a new run's
    // microphone failure (more runs failed than `failedBefore`) or `limit` passes. The time from
    // `since` to the failure, or -1.
    long long waitForFailureInHud(TavrenProcess& tavren, qsizetype failedBefore,
                                  const QElapsedTimer& since, std::chrono::milliseconds limit) {
        long long shownAt = -1;
        Accessible hud; // found once: the window stays while hidden
        pumpUntil(
            [&] {
                if (!hud) {
                    Accessible app = application(tavren.pid());
                    hud = app ? findIn(app.get(),
                                       [](const Accessible& object) {
                                           return object.name() == kHudName;
                                       })
                              : Accessible();
                }
                timeCall(hud);
                if (!hud || !hud.has(ATSPI_STATE_SHOWING) ||
                    !m_failures.contains(hud.description()) || failedRuns(tavren) <= failedBefore)
                    return false;
                shownAt = since.elapsed();
                return true;
            },
            limit);
        return shownAt;
    }

    static qsizetype failedRuns(TavrenProcess& tavren) {
        return tavren.log().count("dictation failed trace=");
    }

    // Calls into the application's main window through the accessibility bus for `duration`.
    void probeFor(std::int64_t pid, std::chrono::milliseconds duration) {
        Accessible app = application(pid);
        const Accessible window = app && app.childCount() > 0 ? app.child(0) : Accessible();
        QElapsedTimer elapsed;
        elapsed.start();
        pumpUntil(
            [&] {
                timeCall(window);
                return elapsed.elapsed() > duration.count();
            },
            duration + std::chrono::seconds(5));
    }

    std::set<std::string> m_failures;
    std::optional<pid_t> m_server;
    long long m_longestCallMs = 0;
};

TEST_F(HungSoundServerTest, AHoldAndATapFailAtOnceAndNothingEverWaitsForTheServer) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    TextField field;
    ASSERT_NO_FATAL_FAILURE(settle(tavren, field));

    const qsizetype from = tavren.log().size();
    HungSoundServer hung(*m_server);
    ASSERT_TRUE(hung.ok());

    // A real hold: the HUD leaves "Listening" for the failure while the key is still down.
    QElapsedTimer pressed;
    pressed.start();
    injector.key(kXRightCtrl, true);
    const long long holdFailedMs =
        waitForFailureInHud(tavren, failedRuns(tavren), pressed, kFailureShownWithin);
    injector.key(kXRightCtrl, false);
    EXPECT_GE(holdFailedMs, 0) << "the HUD did not show the failure while the key was down\n"
                               << log();
    probeFor(tavren.pid(), std::chrono::milliseconds(500));

    // Chords: at typing speed, and with Right Ctrl held past the chord-safe interval (each opens
    // the microphone early and takes it back); none may say anything on stderr.
    const qsizetype chordsFrom = tavren.log().size();
    typeChords(10, 30);
    typeChords(10, 200);
    // Every early opening the chords asked for has ended (each gives up within about 2 s).
    probeFor(tavren.pid(), std::chrono::milliseconds(4500));
    const QByteArray chordsSaid = tavren.log().mid(chordsFrom);
    EXPECT_EQ(errorLines(chordsSaid), std::vector<std::string>{});
    EXPECT_EQ(chordsSaid.count("coordinator start requested"), 0) << chordsSaid.toStdString();

    // A tap starts a run as the hold did, and it fails the same way; also right after a chord
    // whose early opening still waited on the server: given up, it holds nothing up.
    typeChords(1, 200);
    const qsizetype failedBeforeTap = failedRuns(tavren);
    QElapsedTimer tapped;
    tapped.start();
    injector.tap(kXRightCtrl);
    const long long tapFailedMs =
        waitForFailureInHud(tavren, failedBeforeTap, tapped, kFailureShownWithin);
    EXPECT_GE(tapFailedMs, 0) << "the HUD did not show the tap's failure\n" << log();
    probeFor(tavren.pid(), std::chrono::milliseconds(500));

    const QByteArray said = tavren.log().mid(from);
    const KeyWaits waits = keyWaits(said);
    EXPECT_GE(waits.reports, 2 + 3 * 21 + 2) << said.toStdString();
    EXPECT_LE(waits.longestMs, kLongestKeyWaitMs) << said.toStdString();
    EXPECT_FALSE(said.contains("main thread stall detected")) << said.toStdString();
    EXPECT_LE(m_longestCallMs, kLongestAccessibilityCallMs);
    std::printf("[ measure  ] sound server hung: the hold failed after %lld ms, the tap after %lld "
                "ms; longest key wait for the main thread %lld ms over %d key reports; longest "
                "accessibility call %lld ms\n",
                holdFailedMs, tapFailedMs, waits.longestMs, waits.reports, m_longestCallMs);

    // Back: nothing of the hung time opens a stream late.
    hung.resume();
    EXPECT_TRUE(pumpUntil([&] { return !recordsFrom(tavren.pid()); }, std::chrono::seconds(5)))
        << log();
    probeFor(tavren.pid(), std::chrono::milliseconds(1000));
    EXPECT_FALSE(recordsFrom(tavren.pid())) << log();
    EXPECT_FALSE(tavren.log().mid(from).contains("recorder start timings")) << log();

    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_TRUE(m_home.recordings().empty());
}

// The sound server stops while a hold records speech (as a Bluetooth microphone that drops out
// stops delivering): the recording ends within the stall limit, while the key is still down,
// with what was said before; that is pasted and kept in History, and the HUD says that the
// microphone stopped, so that the rest was not heard. It used to go on deaf to the release and
// paste its first second as a success, without a word.
TEST_F(HungSoundServerTest, ASoundServerStoppedDuringAHoldIsToldAndTheWordsBeforeArePasted) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    // Its window first, so that the field keeps the focus.
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    TextField field;
    ASSERT_NO_FATAL_FAILURE(settle(tavren, field));
    Speech speech;
    ASSERT_TRUE(speech.say("Please write this down, and then write it down once more, slowly."));
    // Played on its own: a player on a stopped server waits for it.
    QProcess playing;
    playing.start("paplay",
                  {"-d", QString::fromStdString(env("TAVREN_TEST_MIC_FEED")), speech.file()});
    ASSERT_TRUE(playing.waitForStarted());

    const qsizetype from = tavren.log().size();
    injector.key(kXRightCtrl, true);
    ASSERT_TRUE(tavren.waitForLog("recorder start timings", kRecordingLimit, from)) << log();
    QElapsedTimer recording;
    recording.start();
    pumpUntil([&] { return recording.elapsed() >= 1000; }, std::chrono::seconds(5));
    std::optional<HungSoundServer> hung(std::in_place, *m_server);
    ASSERT_TRUE(hung->ok());
    QElapsedTimer stopped;
    stopped.start();

    EXPECT_TRUE(tavren.waitForLog("recorder input stream stalled", kRecordingLimit, from)) << log();
    const long long noticedMs = stopped.elapsed();
    EXPECT_TRUE(hudTells(tavren, text("dictationError.microphoneStopped"), kTranscriptionLimit))
        << log();
    EXPECT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); })) << log();
    injector.key(kXRightCtrl, false);
    hung.reset();
    playing.kill();
    playing.waitForFinished();

    const QByteArray said = tavren.log().mid(from);
    EXPECT_TRUE(said.contains("recording ended: the microphone stopped runID=")) << log();
    EXPECT_EQ(said.count("Transcription info: transcription begin"), 1)
        << "the release transcribed again";
    const std::vector<std::string> history = m_home.historyLines();
    ASSERT_EQ(history.size(), 1u) << log();
    EXPECT_NE(history[0].find(field.text().trimmed().toStdString()), std::string::npos);
    std::printf("[ measure  ] sound server stopped during a hold: told after %lld ms\n", noticedMs);
    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_TRUE(m_home.recordings().empty());
}

// A short hold (a short phrase, let go before the opening of the microphone has given up on the
// server): the HUD says that the microphone could not be opened, as for a longer hold, instead
// of going from "Transcribing" to nothing. What the user sees is asserted, not how soon: on a
// busy machine the release may come after the opening gave up, which says the same.
TEST_F(HungSoundServerTest, AShortHoldSaysTheMicrophoneCouldNotBeOpened) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    TextField field;
    ASSERT_NO_FATAL_FAILURE(settle(tavren, field));
    HungSoundServer hung(*m_server);
    ASSERT_TRUE(hung.ok());

    const qsizetype failedBefore = failedRuns(tavren);
    QElapsedTimer pressed;
    pressed.start();
    injector.key(kXRightCtrl, true);
    // Held past the automatic hold threshold, well short of the opening's 2 s.
    pumpUntil([&] { return pressed.elapsed() >= 800; }, std::chrono::seconds(5));
    injector.key(kXRightCtrl, false);
    const long long shownAt =
        waitForFailureInHud(tavren, failedBefore, pressed, std::chrono::seconds(15));
    EXPECT_GE(shownAt, 0) << "the HUD did not show the microphone's failure\n" << log();
    EXPECT_FALSE(tavren.log().contains("recorder start timings")) << log();

    hung.resume();
    EXPECT_TRUE(pumpUntil([&] { return !recordsFrom(tavren.pid()); }, std::chrono::seconds(5)))
        << log();
    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_TRUE(m_home.recordings().empty());
}

// What a hold with the server hung brings about is told in the HUD or passes by itself: the start
// sound given up, the microphone that could not be opened, a start refused for want of a sound
// server, a connection that cannot be made. None of it is an error, which the running app would
// write to stderr.
TEST_F(HungSoundServerTest, HoldsWithTheServerHungWriteNoErrorLine) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    TextField field;
    ASSERT_NO_FATAL_FAILURE(settle(tavren, field));
    m_failures.insert(text("error.soundServerNotRunning"));

    const qsizetype from = tavren.log().size();
    HungSoundServer hung(*m_server);
    ASSERT_TRUE(hung.ok());
    for (int hold = 1; hold <= 2; ++hold) {
        SCOPED_TRACE(hold);
        QElapsedTimer pressed;
        pressed.start();
        injector.key(kXRightCtrl, true);
        const long long failedMs =
            waitForFailureInHud(tavren, failedRuns(tavren), pressed, std::chrono::seconds(15));
        injector.key(kXRightCtrl, false);
        EXPECT_GE(failedMs, 0) << "the HUD did not show the failure\n" << log();
        // The failure has gone back to rest, and what the hold asked of the server has ended.
        probeFor(tavren.pid(), std::chrono::milliseconds(4000));
    }
    const QByteArray said = tavren.log().mid(from);
    EXPECT_EQ(errorLines(said), std::vector<std::string>{}) << said.toStdString();
    EXPECT_TRUE(said.contains("sound not played")) << said.toStdString();

    hung.resume();
    EXPECT_TRUE(quitsCleanly(tavren));
}

} // namespace
