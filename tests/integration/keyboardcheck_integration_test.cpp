// The check before each paste chord, on a real X server with real programs: it leaves the target
// alone (a GTK entry sees no focus change and keeps its list of completions open), moves no grab
// time (a menu opened with the time of a click just before the paste still opens), lets the chord
// go where the user's own Ctrl+V would (a focused program holding the keyboard itself gets it,
// also beside another program's status bar that was there before), and keeps it from another
// program's open menu, which the HUD then tells. Run inside
// scripts/desktop-session.sh; waits are bounded, for outside effects only.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/tavrenprocess.h"
#include "integration/support/texts.h"

#include "core/dictationhistoryentry.h"
#include "core/keyboardshortcut.h"
#include "engine/desktop/globalshortcutmonitor.h"
#include "engine/desktop/textinserter.h"
#include "platform/x11/x11errortrap.h"
#include "support/logcapture.h"

#include <QGuiApplication>
#include <QProcess>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Last: Xlib's macros (Status, Bool) break Qt headers included after them.
#include "integration/support/runningapptest.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr unsigned kXA = 38;

// Whether the window manager holds its passive grab of Alt+F4 (openbox's default close).
bool windowManagerHoldsAltF4() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    bool taken = false;
    {
        X11ErrorTrap trap(display);
        XGrabKey(display, XKeysymToKeycode(display, XK_F4), Mod1Mask, DefaultRootWindow(display),
                 False, GrabModeAsync, GrabModeAsync);
        taken = trap.failed() && trap.errorCode() == BadAccess;
        if (!taken)
            XUngrabKey(display, XKeysymToKeycode(display, XK_F4), Mod1Mask,
                       DefaultRootWindow(display));
    }
    XCloseDisplay(display);
    return taken;
}

// Another program's status bar (dwm's or awesome's bar, xmobar, conky in override mode): an
// override-redirect window along the top of the screen that grabs nothing, on a connection of
// its own, up as long as the object lives.
class StatusBar {
public:
    StatusBar() : m_display(XOpenDisplay(nullptr)) {
        if (!m_display)
            return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(m_display, DefaultScreen(m_display));
        const int width = DisplayWidth(m_display, DefaultScreen(m_display));
        const Window window =
            XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0,
                          static_cast<unsigned>(width), 24, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(m_display, window);
        XSync(m_display, False);
    }
    ~StatusBar() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;
    bool isUp() const { return m_display != nullptr; }

private:
    Display* m_display;
};

// The server's time now, as a change of a property of `window` (which selects PropertyChange)
// reports it: the time an event such as a click would carry.
Time serverTime(Display* display, Window window) {
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    XWindowEvent(display, window, PropertyChangeMask, &event);
    return event.xproperty.time;
}

// A GTK entry's events across a paste into it: no focus change at all, and its list of
// completions open until the new text came.
void expectLeftAlone(const std::vector<std::string>& events) {
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const std::string& event) {
        return event == "focused" || event == "unfocused";
    })) << testing::PrintToString(events);
    const auto changed = std::find_if(events.begin(), events.end(),
                                      [](const std::string& e) { return e.starts_with("text"); });
    EXPECT_TRUE(changed != events.end()) << testing::PrintToString(events);
    EXPECT_TRUE(std::find(events.begin(), changed, "popup hidden") == changed)
        << "the list closed before the text came: " << testing::PrintToString(events);
}

// The target of a paste, up with the keyboard focus and "a" typed or set in it.
enum class Target {
    gtkCompletion, // a GTK entry whose list of completions the typed "a" opened
    qtCompleter,   // a Qt field whose completer list is open (it holds the keyboard)
    gtkOwnGrab,    // a GTK entry whose window holds the keyboard itself
    gtkPlain,      // a GTK entry; only the window manager's passive grabs are placed
    qtPlain,       // an empty Qt field
};

struct OpenTarget {
    std::unique_ptr<GtkClient> gtk;
    std::unique_ptr<TextField> qt;
    std::optional<WindowId> window;
    QString text() const { return qt ? qt->text() : gtk->text(); }
    std::int64_t pid() const { return qt ? qt->pid() : gtk->pid(); }
};

// The targets on a desktop fixture: a plain one, or one with the running application.
template <typename Fixture> class WithTargets : public Fixture {
protected:
    // The target up, focused and prepared as its kind says; a failure says what went wrong.
    ::testing::AssertionResult open(Target kind, OpenTarget& target) {
        if (kind == Target::qtCompleter || kind == Target::qtPlain) {
            target.qt = std::make_unique<TextField>();
            target.window = this->waitForFocusedField(*target.qt);
            if (!target.window)
                return ::testing::AssertionFailure() << "the Qt field never took the focus";
            if (kind == Target::qtCompleter &&
                (!target.qt->send("complete", "a") ||
                 !pumpUntil([&] { return target.qt->popupShown(); })))
                return ::testing::AssertionFailure() << "the completer's list never opened";
        } else {
            target.gtk = std::make_unique<GtkClient>(kind == Target::gtkCompletion
                                                         ? GtkClient::Kind::completion
                                                         : GtkClient::Kind::field);
            target.window = this->waitForFocusedField(*target.gtk);
            if (!target.window)
                return ::testing::AssertionFailure() << "the GTK entry never took the focus";
            if (kind == Target::gtkCompletion) {
                this->injector.tap(kXA);
                const auto& events = target.gtk->events();
                if (!pumpUntil([&] {
                        return std::find(events.begin(), events.end(), "popup shown") !=
                               events.end();
                    }))
                    return ::testing::AssertionFailure() << "the completion list never opened";
            } else if (!target.gtk->send("end", "a")) {
                return ::testing::AssertionFailure() << "the entry never took its text";
            }
            if (kind == Target::gtkOwnGrab &&
                (!target.gtk->send("grab") || target.gtk->grabStatus() != "success"))
                return ::testing::AssertionFailure()
                       << "the window could not hold the keyboard: " << target.gtk->grabStatus();
        }
        if (!pumpUntil([&] { return target.text() == (kind == Target::qtPlain ? "" : "a"); }))
            return ::testing::AssertionFailure() << "read " << target.text().toStdString();
        return ::testing::AssertionSuccess();
    }

    // Our shortcut monitor readied: a delegate, and for `withGrab` a shortcut grab of ours, so
    // that the grab thread posts the chord; without one the synthesizer does.
    void placeGrabOfOurs(GlobalShortcutMonitor& monitor, bool withGrab) {
        monitor.setDelegate(&m_delegate);
        if (!withGrab)
            return;
        monitor.update(
            {KeyboardShortcut(40, kModifierCtrl, false, "Right Ctrl+K", {kKeyCodeRightCtrl})});
        ASSERT_TRUE(monitor.start());
        ASSERT_EQ(monitor.grabbedShortcuts().size(), 1u);
    }

    RecordingDelegate m_delegate;
};

class KeyboardCheckTest : public WithTargets<DesktopTest> {};

// The paste goes where the user's own Ctrl+V would, through the synthesizer and through the grab
// thread: a GTK entry with its list of completions open sees no focus change and keeps the list
// until the new text changes it; a focused program holding the keyboard itself (a Qt completer's
// list, a window grabbing it as a virtual machine viewer does) gets the chord; and so does a
// field while the window manager's passive grabs are all there is.
TEST_F(KeyboardCheckTest, TheChordGoesWhereTheUsersOwnCtrlVWould) {
    struct Case {
        const char* name;
        Target target;
        bool keyboardGrabbed; // a client holds the keyboard while the chord is posted
    };
    const Case cases[] = {
        {"GTK entry with its completion list", Target::gtkCompletion, false},
        {"Qt field with its completer list", Target::qtCompleter, true},
        {"GTK window holding the keyboard itself", Target::gtkOwnGrab, true},
        {"window manager's passive grabs only", Target::gtkPlain, false},
    };
    // openbox's passive grabs are core grabs this can see; mutter's are XInput 2 grabs.
    if (qgetenv("TAVREN_TEST_WM") == "openbox") {
        ASSERT_TRUE(windowManagerHoldsAltF4());
    }
    for (const bool withGrab : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withGrab ? ", a grab of ours" : ""));
            GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
            placeGrabOfOurs(monitor, withGrab);
            OpenTarget target;
            ASSERT_TRUE(open(c.target, target));
            ASSERT_EQ(keyboardGrabbed(), c.keyboardGrabbed);
            if (target.gtk)
                target.gtk->clearEvents();

            LogRing::shared().clear();
            TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
            std::optional<TextInserter::PasteFailure> failure;
            inserter.insert("pricot", targetFor(target.pid(), *target.window, "field"), true,
                            [&](std::optional<TextInserter::PasteFailure> why) { failure = why; });
            EXPECT_TRUE(pumpUntil([&] { return target.text() == "apricot"; }))
                << target.text().toStdString();
            EXPECT_TRUE(pumpUntil([] { return loggedAnywhere("clipboard restored"); }));
            EXPECT_FALSE(failure);

            if (c.target == Target::gtkCompletion)
                expectLeftAlone(target.gtk->events());
            monitor.stop();
        }
    }
}

// With another program's status bar on the screen since before the focus came, a focused
// program holding the keyboard itself (a Qt completer's list, a window grabbing it as a virtual
// machine viewer does) still gets the chord, through the synthesizer and through the grab
// thread: the bar grabs nothing. Another program's menu that opens after the focus came is
// another matter: it holds the keyboard, and nothing is posted.
TEST_F(KeyboardCheckTest, AFocusedProgramsOwnGrabGetsTheChordBesideAnotherProgramsBar) {
    StatusBar bar;
    ASSERT_TRUE(bar.isUp());
    struct Case {
        const char* name;
        Target target;
        bool menuAfterTheFocus;
    };
    const Case cases[] = {
        {"Qt field with its completer list", Target::qtCompleter, false},
        {"GTK window holding the keyboard itself", Target::gtkOwnGrab, false},
        {"another program's menu over a Qt field", Target::qtPlain, true},
    };
    for (const bool withGrab : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withGrab ? ", a grab of ours" : ""));
            GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
            placeGrabOfOurs(monitor, withGrab);
            OpenTarget target;
            ASSERT_TRUE(open(c.target, target));
            std::optional<GtkClient> menu;
            if (c.menuAfterTheFocus) {
                menu.emplace(GtkClient::Kind::menu);
                ASSERT_TRUE(pumpUntil([&] { return !menu->grabStatus().empty(); }));
                ASSERT_EQ(menu->grabStatus(), "success");
            }
            ASSERT_TRUE(keyboardGrabbed());
            const QString before = target.text();

            TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
            std::optional<std::optional<TextInserter::PasteFailure>> outcome;
            inserter.insert("pricot", targetFor(target.pid(), *target.window, "field"), true,
                            [&](std::optional<TextInserter::PasteFailure> why) { outcome = why; });
            ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
            if (c.menuAfterTheFocus) {
                EXPECT_EQ(*outcome, TextInserter::PasteFailure::keyboardHeld);
                EXPECT_EQ(target.text(), before) << target.text().toStdString();
            } else {
                EXPECT_FALSE(*outcome);
                EXPECT_TRUE(pumpUntil([&] { return target.text() == before + "pricot"; }))
                    << target.text().toStdString();
            }
            monitor.stop();
        }
    }
}

// A screen locker (i3lock) holds the keyboard from whichever program has the focus: no chord
// reaches it, also when the focus moved to another program after the locker came up (a window
// that opens while the screen is locked), which makes the locker's window older than the focus.
// The paste tells it apart from another program's grab (a menu): the screen is locked.
TEST_F(KeyboardCheckTest, AScreenLockerGetsNoChordWhereverTheFocusMoves) {
    OpenTarget earlier;
    ASSERT_TRUE(open(Target::qtPlain, earlier));
    OpenTarget focused;
    ASSERT_TRUE(open(Target::qtPlain, focused));
    QProcess locker;
    locker.start("i3lock", {"-n"});
    ASSERT_TRUE(locker.waitForStarted(5000));
    ASSERT_TRUE(pumpUntil(keyboardGrabbed, std::chrono::seconds(15)));
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);

    for (OpenTarget* target : {&focused, &earlier}) {
        SCOPED_TRACE(target == &focused ? "the focus as it was" : "the focus moved since");
        if (target == &earlier) {
            XSetInputFocus(other, *earlier.window, RevertToParent, CurrentTime);
            XSync(other, False);
        }
        TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
        std::optional<std::optional<TextInserter::PasteFailure>> outcome;
        inserter.insert("pricot", targetFor(target->pid(), *target->window, "field"), true,
                        [&](std::optional<TextInserter::PasteFailure> why) { outcome = why; });
        ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, TextInserter::PasteFailure::screenLocked);
        EXPECT_TRUE(target->text().isEmpty()) << target->text().toStdString();
    }
    XCloseDisplay(other);
    locker.terminate();
    EXPECT_TRUE(locker.waitForFinished(10000));
}

// A program opening a menu with the time of the click that asked for it, a moment before our
// paste, still gets its keyboard grab: the check moves no grab time (a grab of the keyboard would
// have stamped it with the time of the paste, and the menu's grab would fail as too old).
TEST_F(KeyboardCheckTest, AMenuGrabWithTheTimeOfAClickJustBeforeThePasteStillSucceeds) {
    OpenTarget target;
    ASSERT_TRUE(open(Target::qtPlain, target));
    for (const bool withGrab : {false, true}) {
        SCOPED_TRACE(withGrab ? "a grab of ours" : "no grab of ours");
        GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
        placeGrabOfOurs(monitor, withGrab);
        Display* other = XOpenDisplay(nullptr);
        ASSERT_TRUE(other);
        const Window root = DefaultRootWindow(other);
        const Window stamp = XCreateSimpleWindow(other, root, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(other, stamp, PropertyChangeMask);
        const Time clicked = serverTime(other, stamp);
        // The server's clock has moved on from the click when the paste comes.
        ASSERT_TRUE(pumpUntil([&] { return serverTime(other, stamp) > clicked; }));

        EXPECT_TRUE(synthesizer.post(KeyChord::paste).ok());
        EXPECT_EQ(XGrabKeyboard(other, root, False, GrabModeAsync, GrabModeAsync, clicked),
                  GrabSuccess);
        XUngrabKeyboard(other, CurrentTime);
        XCloseDisplay(other);
        monitor.stop();
    }
}

// Dictations through the running tavren, with its HUD on the screen: into a GTK entry with its
// list of completions open (no focus change, the list kept until the new text changes it), into
// a Qt field whose completer list holds the keyboard (pasted, also with another program's status
// bar on the screen), and into a field while another program's open menu holds the keyboard:
// nothing is posted, the HUD says why, and the words are on the clipboard and in History.
class DictationKeyboardTest : public WithTargets<RunningAppTest> {
protected:
    void SetUp() override {
        RunningAppTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(readyToDictate(m_home));
        ASSERT_TRUE(m_speech.say());
    }

    Speech m_speech;
};

TEST_F(DictationKeyboardTest, WordsReachTheFocusedProgramButNeverAnotherProgramsMenu) {
    struct Case {
        const char* name;
        Target target;
        bool anotherProgramsMenu;
        bool anotherProgramsBar; // up before the target took the focus
    };
    const Case cases[] = {
        {"GTK entry with its completion list", Target::gtkCompletion, false, false},
        {"Qt field with its completer list", Target::qtCompleter, false, false},
        {"Qt field with its completer list beside another program's bar", Target::qtCompleter,
         false, true},
        {"another program's menu over a Qt field", Target::qtPlain, true, false},
    };
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<StatusBar> bar;
        if (c.anotherProgramsBar) {
            ASSERT_TRUE(bar.emplace().isUp());
        }
        OpenTarget target;
        ASSERT_TRUE(open(c.target, target));
        std::optional<GtkClient> menu;
        if (c.anotherProgramsMenu) {
            menu.emplace(GtkClient::Kind::menu);
            ASSERT_TRUE(pumpUntil([&] { return !menu->grabStatus().empty(); }));
            ASSERT_EQ(menu->grabStatus(), "success");
        }
        ASSERT_EQ(keyboardGrabbed(), c.target == Target::qtCompleter || c.anotherProgramsMenu);
        if (target.gtk)
            target.gtk->clearEvents();
        const auto historyBefore = m_home.historyLines().size();
        const auto logFrom = tavren.log().size();

        injector.tap(kXRightCtrl);
        ASSERT_TRUE(pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit)) << log();
        ASSERT_TRUE(m_speech.play());
        injector.tap(kXRightCtrl);

        if (c.anotherProgramsMenu) {
            EXPECT_TRUE(
                hudTells(tavren, text("error.pasteBlockedKeyboardHeld"), kTranscriptionLimit))
                << log();
        }
        ASSERT_TRUE(pumpUntil([&] { return m_home.historyLines().size() > historyBefore; },
                              kTranscriptionLimit))
            << log();
        const auto entry = decodeHistoryLine(m_home.historyLines().back());
        ASSERT_TRUE(entry);
        ASSERT_FALSE(entry->finalText.empty());
        // The run ends once its paste's outcome is known; a tap before that would wait for it.
        ASSERT_TRUE(tavren.waitForLog("insertion completed", kTranscriptionLimit, logFrom))
            << log();

        if (c.anotherProgramsMenu) {
            ASSERT_TRUE(tavren.waitForLog("paste shortcut failed", kTranscriptionLimit, logFrom))
                << log();
            EXPECT_FALSE(tavren.log().mid(logFrom).contains("paste shortcut posted")) << log();
            EXPECT_EQ(QString::fromStdString(clipboard.string().value_or("")).trimmed(),
                      QString::fromStdString(entry->finalText))
                << log();
            EXPECT_TRUE(target.text().isEmpty()) << target.text().toStdString();
            continue;
        }
        EXPECT_TRUE(pumpUntil([&] {
            return target.text().startsWith("a") &&
                   target.text().endsWith(QString::fromStdString(entry->finalText));
        })) << target.text().toStdString()
            << "\n"
            << log();
        if (target.gtk)
            expectLeftAlone(target.gtk->events());
    }
    EXPECT_TRUE(quitsCleanly(tavren));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
