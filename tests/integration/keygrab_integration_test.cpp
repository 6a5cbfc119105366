// Key grabs on a real X server never hold the desktop's keyboard for our main thread: with Right
// Ctrl+K taken, Left Ctrl+K and letters typed by another client reach the focused GTK window
// while our main thread is blocked or the process is stopped from its terminal, and fast typing
// loses nothing and never delivers the shortcut, also while our own pastes are posted among the
// keys (each paste arrives once). Run inside scripts/desktop-session.sh; waits are bounded and
// wait for outside effects only.
#include "integration/support/desktoptestsupport.h"

#include "core/linuxkeymap.h"
#include "integration/support/audiotestsupport.h"
#include "integration/support/storedsettings.h"
#include "support/logcapture.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <csignal>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr unsigned kXA = 38;
constexpr unsigned kXB = 56;

using Seconds = std::chrono::duration<double>;

// Another client typing through XTest from a thread of the test, so that the test's main thread
// (where the key source's events are read) can be blocked meanwhile.
class ThreadTypist {
public:
    ThreadTypist() : m_display(XOpenDisplay(nullptr)) {}
    ~ThreadTypist() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    ThreadTypist(const ThreadTypist&) = delete;
    ThreadTypist& operator=(const ThreadTypist&) = delete;
    bool ok() const { return m_display != nullptr; }

    void key(unsigned keycode, bool down) {
        XTestFakeKeyEvent(m_display, keycode, down ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    void tap(unsigned keycode) {
        key(keycode, true);
        key(keycode, false);
    }
    // Sends the key's move and returns the seconds until the server has processed it (the key
    // state shows it), or a little more than `limit`: a frozen keyboard holds it back until the
    // grab's owner answers.
    double timedKey(unsigned keycode, bool down, double limit) {
        const auto start = std::chrono::steady_clock::now();
        key(keycode, down);
        while (isDown(keycode) != down) {
            const double waited = Seconds(std::chrono::steady_clock::now() - start).count();
            if (waited > limit)
                return waited;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Seconds(std::chrono::steady_clock::now() - start).count();
    }

private:
    bool isDown(unsigned keycode) {
        char keymap[32] = {};
        XQueryKeymap(m_display, keymap);
        return ((static_cast<unsigned char>(keymap[keycode / 8]) >> (keycode % 8)) & 1u) != 0;
    }

    Display* m_display;
};

// The keys the window received, the modifier keys' own presses left out.
std::vector<std::string> typedKeys(const GtkClient& client) {
    std::vector<std::string> keys;
    for (const auto& key : client.keys())
        if (!key.ends_with("Control_L") && !key.ends_with("Control_R"))
            keys.push_back(key);
    return keys;
}

int keysNamed(const GtkClient& client, const std::string& entry) {
    const auto& keys = client.keys();
    return static_cast<int>(std::count(keys.begin(), keys.end(), entry));
}

const KeyboardShortcut kRightCtrlK(40, kModifierCtrl, false, "Right Ctrl+K", {kKeyCodeRightCtrl});

class KeyGrabTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(waitForFocusedField(recorder));
        monitor.setDelegate(&delegate);
        monitor.update({kRightCtrlK});
        ASSERT_TRUE(monitor.start());
        ASSERT_EQ(monitor.grabbedShortcuts().size(), 1u);
    }
    void TearDown() override { monitor.stop(); }

    GtkClient recorder{GtkClient::Kind::recorder};
    GlobalShortcutMonitor monitor{keySource, SystemClock::shared(), mainQueue};
    RecordingDelegate delegate;
};

// The main thread is blocked (joining the typist) the whole time the keys are typed: each key
// move after a checked press still reaches the server while it is. The old grab waited for the
// main thread, which held the keyboard for the whole block: each move then waits out the limit.
// How soon the moves arrive is measured by bench/keygrab_bench.cpp.
TEST_F(KeyGrabTest, ACheckedGrabIsAnsweredWhileTheMainThreadIsBlocked) {
    constexpr double kLimit = 5.0;
    std::vector<double> delays;
    std::thread typist([&delays] {
        ThreadTypist typing;
        if (!typing.ok())
            return;
        // Left Ctrl+K: the grab's state, not its key; replayed to the window.
        typing.key(kXLeftCtrl, true);
        typing.key(kXK, true);
        delays.push_back(typing.timedKey(kXK, false, kLimit));
        delays.push_back(typing.timedKey(kXLeftCtrl, false, kLimit));
        delays.push_back(typing.timedKey(kXA, true, kLimit));
        typing.key(kXA, false);
        // Right Ctrl+K: ours, never seen by the window.
        typing.key(kXRightCtrl, true);
        typing.key(kXK, true);
        delays.push_back(typing.timedKey(kXK, false, kLimit));
        delays.push_back(typing.timedKey(kXRightCtrl, false, kLimit));
        delays.push_back(typing.timedKey(kXB, true, kLimit));
        typing.key(kXB, false);
    });
    typist.join();
    ASSERT_EQ(delays.size(), 6u);
    for (double delay : delays)
        EXPECT_LT(delay, kLimit / 2) << testing::PrintToString(delays);

    ASSERT_TRUE(pumpUntil([&] { return keysNamed(recorder, "key - b") == 1; }))
        << testing::PrintToString(recorder.keys());
    EXPECT_EQ(typedKeys(recorder), (std::vector<std::string>{"key ctrl k", "key - a", "key - b"}));
    EXPECT_TRUE(pumpUntil([&] { return delegate.log.size() >= 2; }));
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"press Right Ctrl+K", "release Right Ctrl+K"}));
}

// Fast rounds of Left Ctrl+K, K and Right Ctrl+K from another client, alone and while our pastes
// are posted between and among them: every key of the user's reaches the window once, the
// shortcut never, and every paste once.
class KeyGrabRoundsTest : public KeyGrabTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyGrabRoundsTest, NoKeyIsLostDoubledOrTaken) {
    constexpr int kRounds = 200;
    const bool withPastes = GetParam();
    std::atomic<bool> done = false;
    std::thread typist([&done] {
        ThreadTypist typing;
        for (int round = 0; typing.ok() && round < kRounds; ++round) {
            typing.key(kXLeftCtrl, true);
            typing.tap(kXK);
            typing.key(kXLeftCtrl, false);
            typing.tap(kXK);
            typing.key(kXRightCtrl, true);
            typing.tap(kXK);
            typing.key(kXRightCtrl, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        typing.tap(kXB); // reaches the window after everything before it
        done = true;
    });
    int pastes = 0;
    while (!done) {
        if (withPastes && synthesizer.post(KeyChord::paste))
            ++pastes;
        pumpUntil([] { return false; }, std::chrono::milliseconds(7 + pastes % 11));
    }
    typist.join();
    const auto sentinelCame = [&] {
        const auto& keys = recorder.keys();
        return std::any_of(keys.begin(), keys.end(),
                           [](const std::string& key) { return key.ends_with(" b"); });
    };
    EXPECT_TRUE(pumpUntil(sentinelCame))
        << "pastes " << pastes << ", ctrl k " << keysNamed(recorder, "key ctrl k") << ", k "
        << keysNamed(recorder, "key - k") << ", ctrl v " << keysNamed(recorder, "key ctrl v");
    pumpUntil([] { return false; }, std::chrono::milliseconds(300)); // anything doubled comes too
    // The typist let go of every key: a Ctrl our chord pressed again after the user let it go
    // would still be down.
    const auto down = keySource.pressedKeys().value_or(std::vector<std::uint32_t>{});
    EXPECT_EQ(std::count_if(down.begin(), down.end(),
                            [](auto key) { return key == kXLeftCtrl || key == kXRightCtrl; }),
              0);
    // A modifier a race left down must not reach the tests after this one.
    injector.key(kXLeftCtrl, false);
    injector.key(kXRightCtrl, false);
    // Nothing doubled, the shortcut never delivered, every paste once.
    EXPECT_LE(keysNamed(recorder, "key ctrl k"), kRounds);
    EXPECT_LE(keysNamed(recorder, "key - k"), kRounds);
    EXPECT_EQ(keysNamed(recorder, "key ctrl v"), pastes);
    EXPECT_LE(typedKeys(recorder).size(), static_cast<std::size_t>(2 * kRounds + pastes + 1));
    // A Ctrl+K whose last Ctrl press was Right Ctrl is the shortcut reaching the window.
    int shortcutsDelivered = 0;
    std::string lastCtrl;
    for (const auto& key : recorder.keys()) {
        if (key.ends_with("Control_L") || key.ends_with("Control_R"))
            lastCtrl = key;
        else if (key == "key ctrl k" && lastCtrl.ends_with("Control_R"))
            ++shortcutsDelivered;
    }
    const int lost =
        2 * kRounds - keysNamed(recorder, "key ctrl k") - keysNamed(recorder, "key - k");
    EXPECT_EQ(shortcutsDelivered, 0) << testing::PrintToString(recorder.keys());
    EXPECT_EQ(lost, 0) << testing::PrintToString(recorder.keys());
    if (withPastes) {
        EXPECT_GT(pastes, 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Typing, KeyGrabRoundsTest, ::testing::Values(false, true),
                         [](const auto& test) {
                             return std::string(test.param ? "WhileOurPastesArePosted" : "Alone");
                         });

// A shortcut on the paste chord's own key (Ctrl+V) is given back while our chord is posted; when
// another program takes the combination meanwhile, the monitor says so and stops counting it as
// taken (the source tries it again later).
TEST_F(DesktopTest, AGrabTakenByAnotherProgramDuringOurChordIsReportedLost) {
    constexpr unsigned kXV = 55;
    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    monitor.update({KeyboardShortcut(9, kModifierCtrl, false, "Ctrl+V")});
    ASSERT_TRUE(monitor.start());
    ASSERT_EQ(monitor.grabbedShortcuts().size(), 1u);

    keySource.beginSyntheticInput({kXLeftCtrl, kXV});
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    XGrabKey(other, kXV, ControlMask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);
    keySource.endSyntheticInput();
    EXPECT_TRUE(pumpUntil([&] { return monitor.grabbedShortcuts().empty(); }));
    EXPECT_TRUE(test::loggedAnywhere("shortcut grab lost shortcut="));
    monitor.stop();
    XCloseDisplay(other);
}

// F9 as a shortcut is a grab that freezes nothing: once its key's press sets it off, every key
// goes to us until the release. Held and repeating when our paste goes out, its grab would take
// the chord's keys; while the chord is posted it freezes instead, the repeat is kept as ours
// and the chord reaches the window, every time.
TEST_F(DesktopTest, AHeldShortcutKeyThatFreezesNothingNeverTakesOurChord) {
    constexpr unsigned kXF9 = 75;
    constexpr int kPastes = 30;
    GtkClient recorder(GtkClient::Kind::recorder);
    ASSERT_TRUE(waitForFocusedField(recorder));
    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    monitor.update({KeyboardShortcut(101, 0, false, "F9")});
    ASSERT_TRUE(monitor.start());
    ASSERT_EQ(monitor.grabbedShortcuts().size(), 1u);

    ThreadTypist typist;
    ASSERT_TRUE(typist.ok());
    typist.key(kXF9, true);
    std::atomic<bool> done{false};
    // Key repeat as core clients see it: a release and a press of the held key, each press
    // setting the grab off again.
    std::thread repeat([&] {
        while (!done) {
            typist.key(kXF9, false);
            typist.key(kXF9, true);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    for (int i = 0; i < kPastes; ++i) {
        EXPECT_TRUE(synthesizer.post(KeyChord::paste).ok());
        pumpUntil([] { return false; }, std::chrono::milliseconds(10));
    }
    done = true;
    repeat.join();
    typist.key(kXF9, false);
    EXPECT_TRUE(pumpUntil([&] { return keysNamed(recorder, "key ctrl v") == kPastes; }))
        << keysNamed(recorder, "key ctrl v") << " of " << kPastes << " pastes arrived";
    EXPECT_EQ(keysNamed(recorder, "key - F9"), 0) << "F9 is the shortcut's";
    monitor.stop();
}

constexpr unsigned kXT = 28, kXF = 41, kXG = 42, kXZ = 52, kXReturn = 36;

QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The state letter of /proc/<pid>/stat ('T' while stopped), or 0 when it is gone.
char processState(std::int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// The running tavren executable of this build started by someone else (the terminal's shell).
std::int64_t tavrenPid() {
    const auto executable = std::filesystem::path(TavrenProcess::executable().toStdString());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && std::filesystem::equivalent(exe, executable, error) && !error)
            return std::stoll(entry.path().filename().string());
    }
    return 0;
}

bool activate(std::int64_t pid) {
    const auto windows = visibleWindowsOf(pid);
    return !windows.isEmpty() &&
           runTool("xdotool", {"windowactivate", "--sync", windows.front()}).ok;
}

// Tavren started from a terminal with Right Ctrl+K as its shortcut and stopped there with Ctrl+Z:
// the desktop's keyboard works meanwhile (a checked grab of a stopped process would freeze it on
// the next Ctrl+K), "fg" typed into the terminal resumes it, and its shortcut works again.
TEST_F(DesktopTest, TavrenStoppedFromItsTerminalLeavesTheKeyboardAlone) {
    TavrenHome home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(home.writeSettings(DictationModelKind::parakeetV3));
    ASSERT_TRUE(changeStoredSettings(home, [](AppSettings& settings) {
        settings.shortcutConfigurations = {{"0D5B3E61-7C2A-4F89-A1D4-6E9B8C2F4A30", kRightCtrlK,
                                            DictationTriggerMode::toggle,
                                            ShortcutAction::dictate()}};
    }));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath("tavren.log");
    {
        std::ofstream rc(dir.filePath("bashrc").toStdString());
        rc << "PS1='$ '\nalias t='" << TavrenProcess::executable().toStdString() << " >"
           << log.toStdString() << " 2>&1'\n";
    }
    QProcess terminal;
    terminal.setProcessEnvironment(home.environment());
    terminal.start("xterm",
                   {"-e", "bash", "--noprofile", "--rcfile", dir.filePath("bashrc"), "-i"});
    ASSERT_TRUE(terminal.waitForStarted());
    ASSERT_TRUE(pumpUntil([&] { return activate(terminal.processId()); }));
    ASSERT_TRUE(waitForFocus(terminal.processId()));
    pumpUntil([] { return false; }, std::chrono::milliseconds(500)); // the shell's prompt
    injector.tap(kXT);
    injector.tap(kXReturn);
    ASSERT_TRUE(pumpUntil([&] { return fileText(log).contains("shortcut grabbed shortcut="); },
                          std::chrono::seconds(30)))
        << fileText(log).toStdString();
    const std::int64_t pid = tavrenPid();
    ASSERT_NE(pid, 0);
    // Whatever happens below, the keyboard is not left to a stopped process.
    const auto cleanUp = [&] {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ::kill(static_cast<pid_t>(pid), SIGCONT);
    };
    // The main window comes up after the monitor: the terminal must get the focus after it.
    ASSERT_TRUE(pumpUntil([&] { return !visibleWindowsOf(pid).isEmpty(); }));
    pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_TRUE(activate(terminal.processId()));
    ASSERT_TRUE(waitForFocus(terminal.processId()));

    injector.key(kXLeftCtrl, true);
    injector.tap(kXZ);
    injector.key(kXLeftCtrl, false);
    if (!pumpUntil([&] { return processState(pid) == 'T'; })) {
        cleanUp();
        FAIL() << "Ctrl+Z did not stop tavren\n" << fileText(log).toStdString();
    }

    GtkClient recorder(GtkClient::Kind::recorder);
    ASSERT_TRUE(waitForFocusedField(recorder));
    injector.key(kXLeftCtrl, true);
    injector.tap(kXK);
    injector.key(kXLeftCtrl, false);
    injector.tap(kXA);
    // The shortcut itself is the window's too while tavren is stopped, and stays the window's.
    injector.key(kXRightCtrl, true);
    injector.tap(kXK);
    injector.key(kXRightCtrl, false);
    const bool typed = pumpUntil([&] { return keysNamed(recorder, "key ctrl k") == 2; });
    if (!typed)
        cleanUp();
    ASSERT_TRUE(typed) << testing::PrintToString(recorder.keys());
    EXPECT_EQ(typedKeys(recorder),
              (std::vector<std::string>{"key ctrl k", "key - a", "key ctrl k"}));

    const qsizetype beforeResume = fileText(log).size();
    ASSERT_TRUE(activate(terminal.processId()));
    ASSERT_TRUE(waitForFocus(terminal.processId()));
    injector.tap(kXF);
    injector.tap(kXG);
    injector.tap(kXReturn);
    const bool resumed = pumpUntil([&] { return processState(pid) != 'T'; });
    if (!resumed)
        cleanUp();
    ASSERT_TRUE(resumed);
    // Tavren reads the keys of its stop only now: none of them sets off the shortcut late.
    pumpUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_LT(fileText(log).indexOf("shortcut press shortcut=", beforeResume), 0)
        << fileText(log).mid(beforeResume).toStdString();

    // Taken again: Right Ctrl+K reaches tavren and not the window.
    const qsizetype before = fileText(log).size();
    ASSERT_TRUE(activate(recorder.pid()));
    ASSERT_TRUE(waitForFocus(recorder.pid()));
    injector.key(kXRightCtrl, true);
    injector.tap(kXK);
    injector.key(kXRightCtrl, false);
    injector.tap(kXB);
    EXPECT_TRUE(pumpUntil([&] { return keysNamed(recorder, "key - b") == 1; }));
    EXPECT_TRUE(pumpUntil([&] {
        return fileText(log).indexOf("shortcut press shortcut=", before) >= 0;
    })) << fileText(log).toStdString();
    EXPECT_EQ(keysNamed(recorder, "key ctrl k"), 2) << testing::PrintToString(recorder.keys());

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_TRUE(pumpUntil([&] { return processState(pid) == 0 || processState(pid) == 'Z'; }));
    terminal.kill();
    terminal.waitForFinished();
}

// Sends `signal` to `pid`, waits until the process has stopped and tells whether the X server
// still served another client's request then (a round trip on `probe`); continues the process.
// The probe waits long enough for any answer, also from a server on a busy machine; a held server
// gives none until the continue.
bool stopHeldTheServer(pid_t pid, int signal, Display* probe) {
    ::kill(pid, signal);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (processState(pid) != 'T' && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::atomic<bool> answered{false};
    std::thread roundTrip([&] {
        XNoOp(probe);
        XSync(probe, False);
        answered = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!answered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool held = !answered;
    ::kill(pid, SIGCONT);
    roundTrip.join();
    return held;
}

// With the default shortcuts no grab of ours is placed, and the synthesizer holds the X server
// around each paste chord itself. A program posting chords back to back is stopped 15 times at
// random moments: a stop from a terminal (Ctrl+Z's SIGTSTP, SIGTTOU, SIGTTIN) waits until the
// server is let go, so other clients are always served while it is stopped. SIGSTOP cannot be
// caught: how often it landed inside a hold is printed, with how long a post takes.
TEST_F(DesktopTest, AStopNeverKeepsTheServerFromOtherClients) {
    struct Case {
        const char* name;
        int signal;
        bool caught;
    };
    const Case cases[] = {
        {"SIGTSTP", SIGTSTP, true},
        {"SIGTTOU", SIGTTOU, true},
        {"SIGTTIN", SIGTTIN, true},
        {"SIGSTOP", SIGSTOP, false},
    };
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_TRUE(probe);
    std::mt19937 random(46);
    std::uniform_int_distribution<int> pause(1, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess poster;
        poster.start(TAVREN_TEST_CHORDPOSTER, {});
        ASSERT_TRUE(poster.waitForStarted());
        ASSERT_TRUE(pumpUntil([&] { return poster.canReadLine(); }));
        ASSERT_EQ(poster.readLine().trimmed(), "ready");
        const auto pid = static_cast<pid_t>(poster.processId());
        int held = 0;
        for (int stop = 0; stop < 15; ++stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            ASSERT_NE(processState(pid), 0);
            if (stopHeldTheServer(pid, c.signal, probe))
                ++held;
        }
        QByteArray last;
        pumpUntil([&] {
            while (poster.canReadLine())
                last = poster.readLine().trimmed();
            return !last.isEmpty();
        });
        poster.kill();
        poster.waitForFinished();
        std::printf("%s: %d of 15 stops held the server; chords: %s (posted failed median_us "
                    "max_us)\n",
                    c.name, held, last.constData());
        EXPECT_TRUE(last.startsWith("posted ")) << "the poster posted no chords";
        if (c.caught) {
            EXPECT_EQ(held, 0);
        }
    }
    XCloseDisplay(probe);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
