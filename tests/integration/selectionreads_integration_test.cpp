// The selected-text reader and a terminal paste against other programs' selections. Another
// program owns the primary selection and never gives it: it never answers, or it answers the
// list of formats and then stalls the text's transfer in pieces (the toolkit would wait five
// seconds for each piece). The reader (that program is the target) and a paste into a stock
// xterm (which takes the primary selection, saving the user's first) read it off the main
// thread: a key pressed meanwhile is handled at once, the main loop keeps turning, and no stall
// is logged. And the reader's copy chord with a clipboard manager running that refills an
// emptied clipboard: the target's copy is read, never the manager's refill. Run inside
// scripts/desktop-session.sh; waits are bounded, for outside effects only, and the bounds are
// far from what a read on the main thread costs. Last, a short read queued behind a long one is
// answered by its own deadline.
#include "integration/support/desktoptestsupport.h"

#include "core/diagnosticlog.h"
#include "core/mainthreadstallmonitor.h"
#include "core/serialexecutor.h"
#include "engine/desktop/selectedtextreader.h"
#include "engine/desktop/textinserter.h"
#include "platform/fake/fakeselectedtextsource.h"
#include "support/logcapture.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

// Last: Xlib's macros break Qt headers included after them.
#include <X11/Xlib.h>
#undef Status

using namespace tavren;
using namespace tavren::test;

namespace {

using Steady = std::chrono::steady_clock;

// Far below the toolkit's five seconds of waiting for an owner, far above what a busy machine
// makes of a turn of the main loop or a key's way to it.
constexpr auto kFreeBound = std::chrono::milliseconds(2500);

struct OwnerCase {
    const char* name;
    const char* program;
    QStringList arguments;
};

const OwnerCase kOwners[] = {
    {"an owner that never answers", TAVREN_TEST_SILENT_OWNER, {"PRIMARY"}},
    {"an owner whose transfer in pieces stalls",
     TAVREN_TEST_HOSTILE_OWNER,
     {"--incr-stall", "PRIMARY"}},
};

// Another program owning the primary selection, killed with the object.
class Owner {
public:
    explicit Owner(const OwnerCase& c) { m_process.start(c.program, c.arguments); }
    ~Owner() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    // Its window once it owns the selection.
    std::optional<WindowId> waitReady() {
        QByteArray said;
        if (!pumpUntil([&] {
                said += m_process.readAllStandardOutput();
                return said.contains('\n');
            }) ||
            !said.startsWith("ready "))
            return std::nullopt;
        return said.mid(6).trimmed().toULongLong();
    }
    std::int64_t pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// Notes when Right Ctrl's press reached the main thread.
class PressClock : public GlobalShortcutMonitorDelegate {
public:
    void globalShortcutDidPress(const KeyboardShortcut&, double) override {
        if (!pressed)
            pressed = Steady::now();
    }
    void globalShortcutDidRelease(const KeyboardShortcut&, double) override {}
    void globalShortcutDidChord(const KeyboardShortcut&, double) override {}
    void globalShortcutDidCancelRecording() override {}
    void globalShortcutMonitorDidChangeRunningState(bool) override {}
    std::optional<Steady::time_point> pressed;
};

// Watches the main thread while a read is under way: the longest it went without a turn, the
// stall monitor's verdict, and how long a key pressed by another client took to reach it.
class MainThreadWatch {
public:
    MainThreadWatch(X11KeyEventSource& keys, MainQueue& mainQueue)
        : m_stalls(m_background, mainQueue, SystemClock::shared()),
          m_monitor(keys, SystemClock::shared(), mainQueue) {
        m_monitor.setDelegate(&m_presses);
        m_monitor.update({KeyboardShortcut::rightCtrl()});
        m_started = m_monitor.start();
        m_stalls.start();
        QObject::connect(&m_turns, &QTimer::timeout, [this] {
            m_longestGap = std::max(m_longestGap, Steady::now() - m_lastTurn);
            m_lastTurn = Steady::now();
        });
        m_turns.start(10);
    }
    ~MainThreadWatch() {
        if (m_tapper.joinable())
            m_tapper.join();
        m_stalls.stop();
        m_monitor.stop();
    }
    MainThreadWatch(const MainThreadWatch&) = delete;
    MainThreadWatch& operator=(const MainThreadWatch&) = delete;

    bool started() const { return m_started; }
    // From another thread, `after` from now (the main thread may be busy then): a user's tap of
    // Right Ctrl.
    void tapLater(std::chrono::milliseconds after) {
        m_tapper = std::thread([this, after] {
            std::this_thread::sleep_for(after);
            Injector user;
            m_tapped = Steady::now();
            user.tap(kXRightCtrl);
            m_tappedSet = true;
        });
    }
    // How long the tap took to reach the main thread, once it has.
    std::optional<Steady::duration> keyLatency() {
        if (!pumpUntil([this] { return m_tappedSet && m_presses.pressed.has_value(); }))
            return std::nullopt;
        return *m_presses.pressed - m_tapped.load();
    }
    Steady::duration longestGap() const { return m_longestGap; }

private:
    SerialExecutor m_background{"test.stall-monitor"};
    MainThreadStallMonitor m_stalls;
    GlobalShortcutMonitor m_monitor;
    PressClock m_presses;
    bool m_started = false;
    QTimer m_turns;
    Steady::time_point m_lastTurn = Steady::now();
    Steady::duration m_longestGap{};
    std::thread m_tapper;
    std::atomic<Steady::time_point> m_tapped{};
    std::atomic<bool> m_tappedSet{false};
};

long long ms(Steady::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

std::string fileText(const QString& path) {
    std::ifstream in(path.toStdString());
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A translate or style action on a selection: the target owns the primary selection (its
// accessibility gives nothing), and does not give it.
TEST_F(DesktopTest, ATargetsPrimarySelectionThatIsNeverGivenLeavesTheMainThreadFree) {
    for (const OwnerCase& c : kOwners) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        Owner owner(c);
        const auto ownerWindow = owner.waitReady();
        ASSERT_TRUE(ownerWindow);
        ASSERT_TRUE(windows.ownsPrimarySelection(*ownerWindow));

        FakeSelectedTextSource unavailable(mainQueue);
        const AppInfo target = targetFor(owner.pid(), *ownerWindow, "owner");
        SelectedTextReader reader(unavailable, clipboard, synthesizer, &windows, mainQueue,
                                  SystemClock::shared(), [&](const auto&) { return target; });
        MainThreadWatch watch(keySource, mainQueue);
        ASSERT_TRUE(watch.started());
        bool answered = false;
        std::optional<SelectedTextInput> result;
        reader.readFocusedSelection(std::nullopt, [&](std::optional<SelectedTextInput> r) {
            answered = true;
            result = std::move(r);
        });
        watch.tapLater(std::chrono::milliseconds(300));
        const auto latency = watch.keyLatency();
        ASSERT_TRUE(pumpUntil([&] { return answered; }, std::chrono::seconds(30)));
        EXPECT_FALSE(result) << "read as " << result->text;
        ASSERT_TRUE(latency);
        EXPECT_LT(*latency, kFreeBound) << "the key waited " << ms(*latency) << " ms";
        EXPECT_LT(watch.longestGap(), kFreeBound)
            << "the main loop stood still " << ms(watch.longestGap()) << " ms";
        EXPECT_FALSE(loggedAnywhere("main thread stall detected"));
    }
}

// A paste into a stock xterm takes the primary selection, saving the user's first: the
// selection is another program's that does not give it. The paste still arrives, the user's
// selection is left as the paste leaves it (unread is not empty), and the main thread is free
// meanwhile.
TEST_F(DesktopTest, AnXtermPasteWhileAnotherProgramsPrimarySelectionIsNeverGiven) {
    for (const OwnerCase& c : kOwners) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        QTemporaryDir dir;
        const QString output = dir.filePath("typed.txt");
        QProcess xterm;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C.UTF-8");
        xterm.setProcessEnvironment(env);
        xterm.start("xterm", {"-e", "sh", "-c", "stty -icanon -echo; exec cat > '" + output + "'"});
        ASSERT_TRUE(xterm.waitForStarted());
        const auto window = waitForFocus(xterm.processId());
        ASSERT_TRUE(window);
        Owner owner(c);
        ASSERT_TRUE(owner.waitReady());

        MainThreadWatch watch(keySource, mainQueue);
        ASSERT_TRUE(watch.started());
        TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
        std::optional<std::optional<TextInserter::PasteFailure>> done;
        inserter.insert(
            "echo pasted", targetFor(xterm.processId(), *window, "XTerm"), true,
            [&](std::optional<TextInserter::PasteFailure> failure) { done.emplace(failure); });
        watch.tapLater(std::chrono::milliseconds(300));
        const auto latency = watch.keyLatency();
        EXPECT_TRUE(
            pumpUntil([&] { return fileText(output) == "echo pasted"; }, std::chrono::seconds(30)))
            << fileText(output);
        ASSERT_TRUE(pumpUntil([&] { return done.has_value(); }, std::chrono::seconds(30)));
        EXPECT_EQ(*done, std::nullopt);
        EXPECT_TRUE(loggedAnywhere("primary selection not saved reason=ownerDidNotAnswer"));
        ASSERT_TRUE(latency);
        EXPECT_LT(*latency, kFreeBound) << "the key waited " << ms(*latency) << " ms";
        EXPECT_LT(watch.longestGap(), kFreeBound)
            << "the main loop stood still " << ms(watch.longestGap()) << " ms";
        EXPECT_FALSE(loggedAnywhere("main thread stall detected"));
        xterm.kill();
        xterm.waitForFinished(3000);
    }
}

// A clipboard manager that refills an emptied clipboard 25 ms later with the last text it kept
// (as diodon does) while the reader copies a selection whose text accessibility cannot give:
// the clipboard is not emptied for the copy, so the field's copy is what is read, read after
// read, never the user's old clipboard from the manager; and the user's clipboard comes back.
TEST_F(DesktopTest, TheCopyChordWithAClipboardManagerThatRefillsReadsTheTargetsCopy) {
    QProcess manager;
    manager.start(TAVREN_TEST_CLIPBOARD_CLIENTS, {"refill"});
    QByteArray said;
    const auto saidLine = [&](const QByteArray& line) {
        return pumpUntil([&] {
            said += manager.readAllStandardOutput();
            return said.split('\n').contains(line);
        });
    };
    ASSERT_TRUE(saidLine("ready"));
    TextField field;
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window) << "the test field never took the focus";
    const QString selected = "copied by Ctrl+C";
    ASSERT_TRUE(field.send("select", selected));
    ASSERT_TRUE(pumpUntil([&] { return field.text() == selected; }));

    FakeSelectedTextSource rangeOnly(mainQueue);
    rangeOnly.setResult(FocusedSelection{{SelectionCandidate{{}, true}}});
    const AppInfo target = targetFor(field.pid(), *window, "field");
    SelectedTextReader reader(rangeOnly, clipboard, synthesizer, &windows, mainQueue,
                              SystemClock::shared(), [&](const auto&) { return target; });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Lives on until the field's copy takes the clipboard from it: an owner gone with
        // nobody after it would leave the clipboard empty, for the manager to refill.
        said.clear();
        // The field's selection is not the primary one (the reader would take that and post no
        // chord).
        PrimaryOwner elsewhere("selected elsewhere");
        ASSERT_TRUE(pumpUntil([&] {
            return clipboard.primarySelectionString() == "selected elsewhere" &&
                   !windows.ownsPrimarySelection(*window);
        }));
        SelectionOwner old("clipboard", "the user's old clipboard");
        ASSERT_TRUE(pumpUntil([&] {
            return !clipboard.ownsSelection(ClipboardSelection::clipboard) &&
                   clipboard.string() == "the user's old clipboard";
        }));
        ASSERT_TRUE(saidLine("kept the%20user%27s%20old%20clipboard")) << said.toStdString();
        bool answered = false;
        std::optional<SelectedTextInput> result;
        reader.readFocusedSelection(std::nullopt, [&](std::optional<SelectedTextInput> r) {
            answered = true;
            result = std::move(r);
        });
        ASSERT_TRUE(pumpUntil([&] { return answered; }));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, selected.toStdString());
        EXPECT_TRUE(saidLine("kept copied%20by%20Ctrl%2BC")) << "no copy: " << said.toStdString();
        EXPECT_TRUE(pumpUntil([&] { return clipboard.string() == "the user's old clipboard"; }))
            << clipboard.string().value_or("(nothing)");
        EXPECT_FALSE(said.split('\n').contains("refilled"));
    }
    manager.kill();
    manager.waitForFinished(3000);
}

// The user's clipboard was empty (its owner gone): after the copy chord it is empty again, the
// copy given up with no owner in its place.
TEST_F(DesktopTest, AnEmptyClipboardIsEmptyAgainAfterTheCopyChord) {
    TextField field;
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window) << "the test field never took the focus";
    const QString selected = "copied by Ctrl+C";
    ASSERT_TRUE(field.send("select", selected));
    ASSERT_TRUE(pumpUntil([&] { return field.text() == selected; }));
    PrimaryOwner elsewhere("selected elsewhere");
    ASSERT_TRUE(pumpUntil([&] { return !windows.ownsPrimarySelection(*window); }));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const Atom clipboardAtom = XInternAtom(display, "CLIPBOARD", False);
    // The owner's change is counted apart from its text: the text can be read before the change
    // is seen, and a change seen only during the read below would call the copy off.
    const std::uint64_t before = clipboard.changeCount();
    std::uint64_t owned = 0;
    {
        SelectionOwner gone("clipboard", "gone with its owner");
        ASSERT_TRUE(pumpUntil([&] {
            return clipboard.string() == "gone with its owner" && clipboard.changeCount() != before;
        }));
        owned = clipboard.changeCount();
    }
    // Seen here too: a change seen while the user's clipboard is read would call off the copy.
    ASSERT_TRUE(pumpUntil([&] {
        return XGetSelectionOwner(display, clipboardAtom) == None &&
               clipboard.changeCount() != owned;
    }));

    FakeSelectedTextSource rangeOnly(mainQueue);
    rangeOnly.setResult(FocusedSelection{{SelectionCandidate{{}, true}}});
    const AppInfo target = targetFor(field.pid(), *window, "field");
    SelectedTextReader reader(rangeOnly, clipboard, synthesizer, &windows, mainQueue,
                              SystemClock::shared(), [&](const auto&) { return target; });
    bool answered = false;
    std::optional<SelectedTextInput> result;
    reader.readFocusedSelection(std::nullopt, [&](std::optional<SelectedTextInput> r) {
        answered = true;
        result = std::move(r);
    });
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, selected.toStdString());
    EXPECT_EQ(XGetSelectionOwner(display, clipboardAtom), None);
    XCloseDisplay(display);
}

// The reader's thread takes one read at a time. A short read asked for while a long one waits
// on an owner that never answers is answered by its own deadline all the same, before the long
// one: the paste's wait for the user's selection is bounded whatever else is being read.
TEST_F(DesktopTest, AReadQueuedBehindASlowOneAnswersByItsOwnDeadline) {
    Owner owner(kOwners[0]);
    ASSERT_TRUE(owner.waitReady());
    QProcess silentClipboard;
    silentClipboard.start(TAVREN_TEST_SILENT_OWNER, {"CLIPBOARD"});
    ASSERT_TRUE(silentClipboard.waitForStarted());
    ASSERT_TRUE(pumpUntil([&] { return silentClipboard.canReadLine(); }));

    std::vector<std::string> answers;
    clipboard.readItemsLater(20.0, [&](ClipboardRead read) {
        answers.push_back(read.items ? "long read" : "long read unreadable");
    });
    clipboard.readPrimarySelectionItemsLater(0.5, [&](ClipboardRead read) {
        answers.push_back(read.items ? "short read" : "short read unreadable");
    });
    ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(answers.front(), "short read unreadable");
    silentClipboard.kill();
    silentClipboard.waitForFinished(3000);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
