#pragma once

// What the desktop integration tests share: a bounded wait that runs the Qt event loop, another
// X client that types through XTest, the small Qt text field, a fixture with the real X11,
// clipboard and window-system backends, and the running executable's start and quit checked.
// Run the tests inside scripts/desktop-session.sh.
#include "core/appinfo.h"
#include "core/clock.h"
#include "core/keyboardshortcut.h"
#include "core/mainqueue.h"
#include "engine/desktop/globalshortcutmonitor.h"
#include "integration/support/tavrenprocess.h"
#include "platform/qtclipboard/qtclipboard.h"
#include "platform/x11/x11keyeventsource.h"
#include "platform/x11/x11keysynthesizer.h"
#include "platform/x11/x11screenwatch.h"
#include "platform/x11/x11selectionprobe.h"
#include "platform/x11/x11selectionreader.h"
#include "platform/x11/x11windowsystem.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace tavren::test {

inline constexpr unsigned kXRightCtrl = 105;
inline constexpr unsigned kXLeftCtrl = 37;
inline constexpr unsigned kXLeftAlt = 64;
inline constexpr unsigned kXK = 45;
inline constexpr unsigned kXEscape = 9;

// Runs the Qt event loop (our sources live on it) until `condition` holds or time runs out.
bool pumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// One move of a gesture: a key or a pointer button going down or up, `afterMs` after the move
// before it as the X server counts.
struct InputMove {
    enum class Device { key, button };
    Device device;
    unsigned code; // a keycode, or a button number (1 is the left button)
    bool down;
    unsigned long afterMs;
};
inline InputMove keyMove(unsigned keycode, bool down, unsigned long afterMs = 0) {
    return {InputMove::Device::key, keycode, down, afterMs};
}
inline InputMove buttonMove(unsigned number, bool down, unsigned long afterMs = 0) {
    return {InputMove::Device::button, number, down, afterMs};
}

// Another X client typing through XTest, as a user's keyboard would.
class Injector {
public:
    Injector();
    ~Injector();
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;
    void key(unsigned keycode, bool down);
    void tap(unsigned keycode) {
        key(keycode, true);
        key(keycode, false);
    }
    // A gesture whose moves the X server spaces (XTest's delay), so that a busy machine cannot
    // stretch it as pauses in this process could: a double tap stays a double tap and a chord at
    // typing speed stays one. Returns once the server has played every move.
    void play(const std::vector<InputMove>& moves);
    // Moves the pointer to root coordinates.
    void moveTo(int x, int y);
    // A pointer button going down or up where the pointer is (1 is the left button).
    void button(unsigned number, bool down);
    void tripleClick(int x, int y);
    // The root coordinates of a window's top-left corner.
    std::pair<int, int> origin(WindowId window);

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
    void globalShortcutDidChord(const KeyboardShortcut& s, double uptime) override {
        log.push_back("chord " + s.displayName);
        uptimes.push_back(uptime);
    }
    void globalShortcutDidCancelRecording() override { log.push_back("cancel"); }
    void globalShortcutMonitorDidChangeRunningState(bool) override {}
    std::vector<std::string> log;
    std::vector<double> uptimes;
};

// The small Qt text field of tests/integration/support/helpers.
class TextField {
public:
    TextField();
    ~TextField();
    bool waitReady() {
        return pumpUntil([this] { return m_pid != 0; });
    }
    // A command of the field's protocol, its argument percent-encoded. Returns once the field
    // has carried it out (false when it did not within the limit): a command still on its way
    // could otherwise land after keys typed next and undo them ("select" empties the field).
    bool send(const QString& command, const QString& argument = {});
    std::int64_t pid() const { return m_pid; }
    const QString& text() const { return m_text; }
    bool clipped() const { return m_clipped; }
    // The field's list of completions is open ("complete").
    bool popupShown() const { return m_popupShown; }
    // Qt has given the field the keyboard focus, so synthetic keys reach it.
    bool waitFocused() {
        return pumpUntil([this] { return m_focused; });
    }

private:
    void read();
    QProcess m_process;
    std::int64_t m_pid = 0;
    QString m_text;
    bool m_clipped = false;
    bool m_focused = false;
    bool m_popupShown = false;
    int m_sent = 0;
    int m_done = 0;
};

// How many keycodes of the current keyboard mapping carry the named symbol ("v") in any group.
int keycodesCarrying(const char* keysymName);

// Whether a client holds an active keyboard grab (a screen locker, an open menu), asked on a
// window that is never mapped, so that asking grabs nothing.
bool keyboardGrabbed();

// Tavren listening for its shortcut with its main window up. The window comes up after the
// shortcut monitor; a field that is to keep the focus must come after it.
::testing::AssertionResult listensWithWindowUp(TavrenProcess& tavren);

// A hard link at `kept` to the one recording being written in `home`, so that its samples
// outlive the hand-over (the application then removes its own name). Nothing when no single
// recording came within the wait, or the link could not be made.
std::optional<std::filesystem::path> keepRecording(const TavrenHome& home,
                                                   const std::filesystem::path& kept);

// Quits tavren (SIGTERM) and checks that it ended by itself within `limit`, returning from main
// with 0; else the failure tells how it ended, with its log.
::testing::AssertionResult
quitsCleanly(TavrenProcess& tavren, std::chrono::milliseconds limit = TavrenProcess::kQuitLimit);

// A GTK 3 client of tests/integration/support/helpers/gtkclient.py: a text entry (one that hides
// its text for `password`, one with a list of completions for `completion`), a window of an
// unknown class that records every key it receives (optionally without accessibility), or
// another program's open menu holding the keyboard (`menu`).
class GtkClient {
public:
    enum class Kind { field, password, recorder, completion, menu, many, signin };
    explicit GtkClient(Kind kind, bool accessible = true);
    ~GtkClient();
    bool waitReady() {
        return pumpUntil([this] { return m_pid != 0; });
    }
    bool waitFocused() {
        return pumpUntil([this] { return m_focused; });
    }
    // As TextField::send: returns once the client has carried the command out.
    bool send(const QString& command, const QString& argument = {});
    std::int64_t pid() const { return m_pid; }
    // "key <modifiers> <name>" for every key press, "-" for no modifiers: "key ctrl c".
    const std::vector<std::string>& keys() const { return m_keys; }
    // The field's text as last reported.
    const QString& text() const { return m_text; }
    // What the client told of its focus, its popups and its text, in order: "focused",
    // "unfocused", "focus button", "popup shown", "popup hidden", "text <text>".
    const std::vector<std::string>& events() const { return m_events; }
    void clearEvents() { m_events.clear(); }
    // The answer to the client's last keyboard grab ("success", "already-grabbed", ...); empty
    // before one.
    const std::string& grabStatus() const { return m_grabStatus; }
    // Where the "signin" client's button is on the screen, after send("where").
    std::optional<std::pair<int, int>> buttonAt() const { return m_buttonAt; }

private:
    void read();
    QProcess m_process;
    std::int64_t m_pid = 0;
    bool m_focused = false;
    QString m_text;
    std::vector<std::string> m_keys;
    std::vector<std::string> m_events;
    std::string m_grabStatus;
    std::optional<std::pair<int, int>> m_buttonAt;
    int m_sent = 0;
    int m_done = 0;
};

// Another client (xclip) owning a selection ("primary", "clipboard") with a text, as long as
// the object lives or until a client takes the selection from it.
class SelectionOwner {
public:
    SelectionOwner(const char* selection, const QString& text);
    ~SelectionOwner();

private:
    QProcess m_process;
};

class PrimaryOwner : public SelectionOwner {
public:
    explicit PrimaryOwner(const QString& text) : SelectionOwner("primary", text) {}
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("TAVREN_TEST_WM").isEmpty())
            GTEST_SKIP() << "needs the window manager of the desktop session";
    }

    // The top-level window of `pid` once it has the focus.
    std::optional<WindowId> waitForFocus(std::int64_t pid);
    // The window of a test field (TextField, GtkClient) once the field is up and has the
    // keyboard focus; nothing when it never gets there.
    template <typename Field> std::optional<WindowId> waitForFocusedField(Field& field) {
        if (!field.waitReady())
            return std::nullopt;
        const std::optional<WindowId> window = waitForFocus(field.pid());
        if (!window || !field.waitFocused())
            return std::nullopt;
        return window;
    }
    static AppInfo targetFor(std::int64_t pid, WindowId window, std::string name);

    QObject context;
    MainQueue mainQueue{&context};
    X11WindowSystem windows;
    // As the application has them: the keyboard checks know which popups are new.
    X11ScreenWatch screenWatch{SystemClock::shared()};
    X11KeyEventSource keySource{SystemClock::shared(), {}, &screenWatch.windowAges()};
    X11KeySynthesizer synthesizer{&keySource, {}, {.watch = &screenWatch}};
    QtClipboard clipboard{std::make_unique<X11SelectionProbe>(),
                          std::make_unique<X11SelectionReader>()};
    Injector injector;
};

} // namespace tavren::test
