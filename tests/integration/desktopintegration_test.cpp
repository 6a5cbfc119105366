// The desktop integration on a real X server (openbox, the accessibility bus, PulseAudio): key
// events injected through XTest reach the shortcut monitor, the inserter pastes into a Qt text
// field and into xterm, the reader gets selections through AT-SPI and the primary selection.
// Run inside scripts/desktop-session.sh. Waits are bounded and wait for outside effects only.
#include "core/appinfo.h"
#include "core/clock.h"
#include "core/diagnosticlog.h"
#include "core/mainqueue.h"
#include "engine/globalshortcutmonitor.h"
#include "engine/permissioncenter.h"
#include "engine/selectedtextreader.h"
#include "engine/textinserter.h"
#include "platform/atspi/atspiselectedtextsource.h"
#include "platform/fake/fakeselectedtextsource.h"
#include "platform/pulse/pulseaudiobackend.h"
#include "platform/qtclipboard/qtpasteboard.h"
#include "platform/x11/x11keyeventsource.h"
#include "platform/x11/x11keysynthesizer.h"
#include "platform/x11/x11permissionprobe.h"
#include "platform/x11/x11windowsystem.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

using namespace tavren;

namespace {

constexpr unsigned kXRightCtrl = 105;
constexpr unsigned kXLeftCtrl = 37;
constexpr unsigned kXLeftAlt = 64;
constexpr unsigned kXK = 45;

// Runs the Qt event loop (our sources live on it) until `condition` holds or time runs out.
bool pumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

// Another X client typing through XTest, as a user's keyboard would.
class Injector {
public:
    Injector() : m_display(XOpenDisplay(nullptr)) {}
    ~Injector() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    void key(unsigned keycode, bool down) {
        XTestFakeKeyEvent(m_display, keycode, down ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    void tap(unsigned keycode) {
        key(keycode, true);
        key(keycode, false);
    }
    void tripleClick(int x, int y) {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        for (int i = 0; i < 3; ++i) {
            XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
            XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        }
        XSync(m_display, False);
    }
    // The root coordinates of a window's top-left corner.
    std::pair<int, int> origin(WindowId window) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y,
                              &child);
        return {x, y};
    }

private:
    Display* m_display;
};

class RecordingDelegate : public GlobalShortcutMonitorDelegate {
public:
    void globalShortcutDidPress(const KeyboardShortcut& s, double uptime) override {
        log.push_back("press " + s.displayName);
        uptimes.push_back(uptime);
    }
    void globalShortcutDidRelease(const KeyboardShortcut& s, double uptime) override {
        log.push_back("release " + s.displayName);
        uptimes.push_back(uptime);
    }
    void globalShortcutDidCancelRecording() override { log.push_back("cancel"); }
    void globalShortcutMonitorDidChangeRunningState(bool) override {}
    std::vector<std::string> log;
    std::vector<double> uptimes;
};

// The small Qt text field of tests/integration/helpers.
class TextField {
public:
    TextField() {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_process.start(TAVREN_TEST_TEXTFIELD, {});
    }
    ~TextField() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool waitReady() {
        return pumpUntil([this] { return m_pid != 0; });
    }
    void send(const QString& command, const QString& argument = {}) {
        QByteArray line = command.toUtf8();
        if (!argument.isNull())
            line += ' ' + QUrl::toPercentEncoding(argument);
        m_process.write(line + '\n');
    }
    std::int64_t pid() const { return m_pid; }
    const QString& text() const { return m_text; }
    bool clipped() const { return m_clipped; }
    // Qt has given the field the keyboard focus, so synthetic keys reach it.
    bool waitFocused() {
        return pumpUntil([this] { return m_focused; });
    }

private:
    void read() {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith("ready "))
                m_pid = line.section(' ', 1).toLongLong();
            else if (line.startsWith("text"))
                m_text = QUrl::fromPercentEncoding(line.section(' ', 1).toLatin1());
            else if (line == "clipped")
                m_clipped = true;
            else if (line == "focused")
                m_focused = true;
        }
    }
    QProcess m_process;
    std::int64_t m_pid = 0;
    QString m_text;
    bool m_clipped = false;
    bool m_focused = false;
};

class DesktopIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("TAVREN_TEST_WM").isEmpty())
            GTEST_SKIP() << "needs the window manager of the desktop session";
    }

    // The top-level window of `pid` once it has the focus.
    std::optional<WindowId> waitForFocus(std::int64_t pid) {
        std::optional<WindowId> found;
        pumpUntil([&] {
            auto active = windows.activeWindow();
            if (!active)
                return false;
            auto info = windows.windowInfo(*active);
            if (!info || info->pid != pid)
                return false;
            found = *active;
            return true;
        });
        return found;
    }

    AppInfo targetFor(std::int64_t pid, WindowId window, std::string name) {
        AppInfo app;
        app.name = std::move(name);
        app.pid = pid;
        app.window = window;
        return app;
    }

    QObject context;
    MainQueue mainQueue{&context};
    X11WindowSystem windows;
    X11KeyEventSource keySource{SystemClock::shared()};
    X11KeySynthesizer synthesizer{&keySource};
    QtPasteboard pasteboard;
    Injector injector;
};

TEST_F(DesktopIntegrationTest, InjectedKeysReachTheMonitorOnceEach) {
    TextField field;
    ASSERT_TRUE(field.waitReady());
    ASSERT_TRUE(waitForFocus(field.pid()));
    ASSERT_TRUE(field.waitFocused());

    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    monitor.update({KeyboardShortcut::rightCommand(), KeyboardShortcut(40, 0x100000, false, "⌘K"),
                    KeyboardShortcut(0, 0x180000, true, "⌥ + ⌘")});
    ASSERT_TRUE(monitor.start());
    ASSERT_FALSE(monitor.isPolling());

    const double before = SystemClock::shared().uptime();
    injector.tap(kXRightCtrl);
    injector.key(kXLeftCtrl, true);
    for (int i = 0; i < 4; ++i)
        injector.key(kXK, true); // auto-repeat: presses without releases
    injector.key(kXK, false);
    injector.key(kXLeftCtrl, false);
    injector.key(kXLeftAlt, true);
    injector.key(kXLeftCtrl, true);
    injector.key(kXLeftCtrl, false);
    injector.key(kXLeftAlt, false);

    const std::vector<std::string> expected{
        "press Right Command", "release Right Command", "press ⌘K",
        "release ⌘K",          "press ⌥ + ⌘",           "release ⌥ + ⌘"};
    EXPECT_TRUE(pumpUntil([&] { return delegate.log.size() >= expected.size(); }));
    EXPECT_EQ(delegate.log, expected);
    for (double uptime : delegate.uptimes) {
        EXPECT_GE(uptime, before - 0.002); // the server stamps whole milliseconds
        EXPECT_LE(uptime, SystemClock::shared().uptime());
    }
    monitor.stop();
}

TEST_F(DesktopIntegrationTest, KeysThatMoveDuringSyntheticInputAreReconciledAfterIt) {
    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    ASSERT_TRUE(monitor.start());
    injector.key(kXRightCtrl, true);
    ASSERT_TRUE(pumpUntil([&] { return delegate.log.size() == 1; }));

    // The user lets go while one of our chords is being posted: the event itself is dropped
    // with the chord's, and the release is delivered once the quiet period has passed.
    keySource.beginSyntheticInput();
    injector.key(kXRightCtrl, false);
    keySource.endSyntheticInput();
    EXPECT_TRUE(pumpUntil([&] { return delegate.log.size() == 2; }));
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"press Right Command", "release Right Command"}));
    monitor.stop();
}

TEST_F(DesktopIntegrationTest, PastesExactUnicodeWhileAltIsHeldAndRestoresTheClipboard) {
    TextField field;
    ASSERT_TRUE(field.waitReady());
    auto window = waitForFocus(field.pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(field.waitFocused());
    field.send("clip", "previous clipboard");
    ASSERT_TRUE(pumpUntil([&] { return field.clipped(); }));

    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    monitor.update({KeyboardShortcut(9, 0x100000, false, "⌘V"),
                    KeyboardShortcut(58, 0x80000, true, "Left Option")});
    ASSERT_TRUE(monitor.start());

    injector.key(kXLeftAlt, true);
    ASSERT_TRUE(pumpUntil([&] { return delegate.log.size() == 1; }));

    const QString text = QString::fromUtf8("Grüße, 世界 — e\u0301 👍🏽 \"ok\"");
    TextInserter inserter(pasteboard, synthesizer, &windows, mainQueue);
    inserter.insert(text.toStdString(), targetFor(field.pid(), *window, "field"), true);
    EXPECT_TRUE(pumpUntil([&] { return field.text() == text; })) << field.text().toStdString();

    injector.key(kXLeftAlt, false);
    EXPECT_TRUE(pumpUntil([&] { return delegate.log.size() >= 2; }));
    // The paste chord, and the Alt it lifted and put back, are not the user's.
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"press Left Option", "release Left Option"}));

    EXPECT_TRUE(pumpUntil([] {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        return mime && mime->text() == "previous clipboard" && mime->hasImage();
    })) << "the earlier clipboard, text and image, comes back";
    monitor.stop();
}

TEST_F(DesktopIntegrationTest, PastesIntoXtermWithTheTerminalChord) {
    QTemporaryDir dir;
    const QString output = dir.filePath("typed.txt");
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    xterm.setProcessEnvironment(env);
    // Terminals that paste with Ctrl+Shift+V bind it by default; xterm needs to be told.
    xterm.start("xterm", {"-u8", "-xrm",
                          "XTerm*VT100.translations: #override Ctrl Shift <Key>V: "
                          "insert-selection(CLIPBOARD)",
                          "-e", "sh", "-c", "stty -icanon -echo; exec cat > '" + output + "'"});
    ASSERT_TRUE(xterm.waitForStarted());
    auto window = waitForFocus(xterm.processId());
    ASSERT_TRUE(window);

    const std::string text = "echo ünïcødé ✓";
    TextInserter inserter(pasteboard, synthesizer, &windows, mainQueue);
    inserter.insert(text, targetFor(xterm.processId(), *window, "XTerm"), false);
    auto typed = [&] {
        std::ifstream in(output.toStdString());
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    };
    EXPECT_TRUE(pumpUntil([&] { return typed() == text; })) << typed();
    xterm.kill();
    xterm.waitForFinished(3000);
}

TEST_F(DesktopIntegrationTest, ReadsAQtSelectionThroughAtspi) {
    TextField field;
    ASSERT_TRUE(field.waitReady());
    auto window = waitForFocus(field.pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(field.waitFocused());
    const QString selected = " two words ";
    field.send("select", selected);
    ASSERT_TRUE(pumpUntil([&] { return field.text() == selected; }));

    AtspiSelectedTextSource accessibility(mainQueue);
    const AppInfo target = targetFor(field.pid(), *window, "field");
    SelectedTextReader reader(accessibility, pasteboard, synthesizer, &windows, mainQueue,
                              SystemClock::shared(), [&](const auto&) { return target; });
    LogRing::shared().clear();
    bool done = false;
    std::optional<SelectedTextInput> result;
    reader.readFocusedSelection(std::nullopt, [&](std::optional<SelectedTextInput> r) {
        done = true;
        result = std::move(r);
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, selected.toStdString());
    bool viaAccessibility = false;
    for (const auto& record : LogRing::shared().all())
        viaAccessibility =
            viaAccessibility || record.message.find("source=accessibility") != std::string::npos;
    EXPECT_TRUE(viaAccessibility);
}

TEST_F(DesktopIntegrationTest, CopiesASelectionWhenAccessibilityHasNoneAndRestoresTheClipboard) {
    TextField field;
    ASSERT_TRUE(field.waitReady());
    auto window = waitForFocus(field.pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(field.waitFocused());
    ASSERT_TRUE(pasteboard.setString("user's own clipboard"));
    const QString selected = "copied by Ctrl+C";
    field.send("select", selected);
    ASSERT_TRUE(pumpUntil([&] { return field.text() == selected; }));

    FakeSelectedTextSource noAccessibility(mainQueue); // answers "unavailable"
    const AppInfo target = targetFor(field.pid(), *window, "field");
    SelectedTextReader reader(noAccessibility, pasteboard, synthesizer, &windows, mainQueue,
                              SystemClock::shared(), [&](const auto&) { return target; });
    bool done = false;
    std::optional<SelectedTextInput> result;
    reader.readFocusedSelection(std::nullopt, [&](std::optional<SelectedTextInput> r) {
        done = true;
        result = std::move(r);
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, selected.toStdString());
    EXPECT_EQ(pasteboard.string(), "user's own clipboard");
}

TEST_F(DesktopIntegrationTest, ReadsAnXtermSelectionThroughThePrimarySelection) {
    QProcess xterm;
    xterm.start("xterm", {"-e", "sh", "-c", "echo primaryword; exec sleep 600"});
    ASSERT_TRUE(xterm.waitForStarted());
    auto window = waitForFocus(xterm.processId());
    ASSERT_TRUE(window);
    const auto [x, y] = injector.origin(*window);
    // Select the first line the way a user does; xterm then owns the primary selection.
    ASSERT_TRUE(pumpUntil([&] {
        injector.tripleClick(x + 20, y + 8);
        auto primary = pasteboard.primarySelectionString();
        return primary && primary->find("primaryword") != std::string::npos;
    }));

    AtspiSelectedTextSource accessibility(mainQueue);
    const AppInfo target = targetFor(xterm.processId(), *window, "XTerm");
    SelectedTextReader reader(accessibility, pasteboard, synthesizer, &windows, mainQueue,
                              SystemClock::shared(), [&](const auto&) { return target; });
    bool done = false;
    std::optional<SelectedTextInput> result;
    reader.readFocusedSelection(std::nullopt, [&](std::optional<SelectedTextInput> r) {
        done = true;
        result = std::move(r);
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(trimmed(result->text), "primaryword");
    EXPECT_EQ(xterm.state(), QProcess::Running) << "no Ctrl+C reached the terminal";
    xterm.kill();
    xterm.waitForFinished(3000);
}

TEST(DesktopPermissions, SnapshotWithAndWithoutX) {
    QObject context;
    MainQueue mainQueue(&context);
    PulseAudioBackend audio;
    X11PermissionProbe withX(&audio);
    PermissionCenter center(withX, mainQueue, nullptr, true);
    EXPECT_EQ(center.snapshot(),
              (PermissionSnapshot{PermissionStatus::allowed, PermissionStatus::allowed,
                                  PermissionStatus::allowed}));

    X11PermissionProbe withoutX(nullptr, ":987");
    PermissionCenter noX(withoutX, mainQueue, nullptr, true);
    EXPECT_EQ(noX.snapshot(),
              (PermissionSnapshot{PermissionStatus::restricted, PermissionStatus::restricted,
                                  PermissionStatus::notDetermined}));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
