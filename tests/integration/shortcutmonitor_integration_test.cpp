// The global shortcut monitor on a real X server: keys that another client injects through XTest
// reach it once each while another window has the focus, the polling fallback reads the key
// state, keys that move during our own synthetic input are reconciled after it, and a shortcut
// held across an update of the list still releases. Run inside
// scripts/desktop-session.sh; waits are bounded and wait for outside effects only.
#include "integration/support/desktoptestsupport.h"

#include "core/error.h"
#include "support/logcapture.h"

#include <QGuiApplication>

#include <algorithm>

#include <X11/Xlib.h>
#undef Status

using namespace tavren;
using namespace tavren::test;

namespace {

TEST_F(DesktopTest, InjectedKeysReachTheMonitorOnceEach) {
    TextField field;
    ASSERT_TRUE(waitForFocusedField(field));

    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    monitor.update({KeyboardShortcut::rightCtrl(), KeyboardShortcut(40, 0x100000, false, "⌘K"),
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

// A desktop whose key stream cannot be opened, though its key state can still be read.
class KeyStateOnlySource final : public KeyEventSource {
public:
    explicit KeyStateOnlySource(KeyEventSource& real) : m_real(real) {}
    Status start(Handler) override {
        return Error::make("KeyEventSourceError", "unsupported", "no key stream");
    }
    void stop() override {}
    bool isRunning() const override { return false; }
    std::optional<std::vector<std::uint32_t>> pressedKeys() override {
        return m_real.pressedKeys();
    }
    std::optional<bool> capsLockOn() override { return m_real.capsLockOn(); }
    Status grabKey(const KeyGrab&) override {
        return Error::make("KeyEventSourceError", "unsupported", "no key stream");
    }
    void ungrabKeys() override {}
    void setGrabHandler(GrabHandler) override {}
    void beginSyntheticInput(const std::vector<std::uint32_t>&) override {}
    void endSyntheticInput() override {}

private:
    KeyEventSource& m_real;
};

TEST_F(DesktopTest, WithoutAKeyStreamModifierShortcutsArePolledFromTheKeyState) {
    KeyStateOnlySource source(keySource);
    GlobalShortcutMonitor monitor(source, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(monitor.isPolling());
    injector.key(kXRightCtrl, true);
    EXPECT_TRUE(pumpUntil([&] { return delegate.log.size() == 1; }));
    injector.key(kXRightCtrl, false);
    EXPECT_TRUE(pumpUntil([&] { return delegate.log.size() == 2; }));
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"press Right Command", "release Right Command"}));
    monitor.stop();
}

TEST_F(DesktopTest, KeysThatMoveDuringSyntheticInputAreReconciledAfterIt) {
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
// A settings change between the user's press and release (a finished model download assigns
// settings): the monitor takes the new list and still sees the release.
TEST_F(DesktopTest, AShortcutHeldAcrossAnUpdateOfTheShortcutsStillReleases) {
    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    monitor.update({KeyboardShortcut::rightCtrl()});
    ASSERT_TRUE(monitor.start());
    injector.key(kXRightCtrl, true);
    ASSERT_TRUE(pumpUntil([&] { return delegate.log.size() == 1; }));
    monitor.updateShortcuts(
        {KeyboardShortcut::rightCtrl(), KeyboardShortcut(40, 0x100000, false, "⌘K")});
    injector.key(kXRightCtrl, false);
    EXPECT_TRUE(pumpUntil([&] { return delegate.log.size() == 2; }));
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"press Right Command", "release Right Command"}));
    monitor.stop();
}

constexpr unsigned kXF9 = 75;
constexpr unsigned kXF10 = 76;
constexpr unsigned kXCapsLock = 66;

int keysNamed(const GtkClient& client, const std::string& name) {
    const auto& keys = client.keys();
    return static_cast<int>(std::count_if(keys.begin(), keys.end(), [&](const std::string& key) {
        return key.ends_with(" " + name);
    }));
}

// F9 as a shortcut over a window that records every key: held with key repeat, and pressed with
// Caps Lock on, it never reaches the window; once the shortcut is another key, it does again.
TEST_F(DesktopTest, AKeyShortcutIsTakenFromTheFocusedWindowWhileAssigned) {
    GtkClient recorder(GtkClient::Kind::recorder);
    ASSERT_TRUE(waitForFocusedField(recorder));
    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    monitor.update({KeyboardShortcut(101, 0, false, "F9"), KeyboardShortcut::rightCtrl()});
    ASSERT_TRUE(monitor.start());

    injector.key(kXF9, true);
    for (int i = 0; i < 5; ++i)
        injector.key(kXF9, true); // auto-repeat
    injector.key(kXF9, false);
    injector.tap(kXCapsLock);
    injector.tap(kXF9);
    injector.tap(kXCapsLock);
    injector.tap(kXK); // reaches the window after everything before it
    ASSERT_TRUE(pumpUntil([&] { return keysNamed(recorder, "k") == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return delegate.log.size() >= 4; }));
    EXPECT_EQ(keysNamed(recorder, "F9"), 0);
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"press F9", "release F9", "press F9", "release F9"}));

    monitor.updateShortcuts({KeyboardShortcut::rightCtrl()});
    injector.tap(kXF9);
    EXPECT_TRUE(pumpUntil([&] { return keysNamed(recorder, "F9") == 1; }));
    monitor.stop();
}

constexpr unsigned kXJ = 44;

// A click while Right Ctrl is down (Right Ctrl+click to multi-select) is a chord of it, as
// another key would be.
TEST_F(DesktopTest, AClickWhileAModifierShortcutIsDownIsAChord) {
    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    ASSERT_TRUE(monitor.start());
    injector.key(kXRightCtrl, true);
    injector.button(1, true);
    injector.button(1, false);
    injector.key(kXRightCtrl, false);
    EXPECT_TRUE(pumpUntil([&] { return delegate.log.size() >= 3; }));
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"press Right Command", "chord Right Command",
                                                      "release Right Command"}));
    monitor.stop();
}

// F9 held through the end of its run while our paste is posted: the grab its press made active
// would take every key, the paste among them; the paste reaches the focused window instead,
// and F9 is still taken from the window afterwards.
TEST_F(DesktopTest, AChordPostedWhileAGrabbedKeyIsHeldReachesTheFocusedWindow) {
    GtkClient recorder(GtkClient::Kind::recorder);
    ASSERT_TRUE(waitForFocusedField(recorder));
    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    monitor.update({KeyboardShortcut(101, 0, false, "F9")});
    ASSERT_TRUE(monitor.start());

    injector.key(kXF9, true);
    ASSERT_TRUE(pumpUntil([&] { return delegate.log.size() == 1; }));
    ASSERT_TRUE(synthesizer.post(KeyChord::paste));
    injector.key(kXF9, false);
    // The release came during our chord's quiet period: it is delivered once that is over.
    ASSERT_TRUE(pumpUntil([&] { return delegate.log.size() == 2; }));
    injector.tap(kXF9);
    injector.tap(kXJ); // reaches the window after everything before it
    ASSERT_TRUE(pumpUntil([&] { return keysNamed(recorder, "j") == 1; }));
    const auto& keys = recorder.keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "key ctrl v"), 1);
    EXPECT_EQ(keysNamed(recorder, "F9"), 0);
    EXPECT_TRUE(pumpUntil([&] { return delegate.log.size() >= 4; }));
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"press F9", "release F9", "press F9", "release F9"}));
    monitor.stop();
}

// Right Ctrl+K as a shortcut: both Ctrl keys set the one Control bit a grab can name, yet Left
// Ctrl+K reaches the focused window as if nothing grabbed it, while Right Ctrl+K is taken from it
// and reported.
TEST_F(DesktopTest, ASideSpecificShortcutLeavesTheOtherSideToTheFocusedWindow) {
    GtkClient recorder(GtkClient::Kind::recorder);
    ASSERT_TRUE(waitForFocusedField(recorder));
    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    monitor.update(
        {KeyboardShortcut(40, kModifierCtrl, false, "Right Ctrl+K", {kKeyCodeRightCtrl})});
    ASSERT_TRUE(monitor.start());

    injector.key(kXLeftCtrl, true);
    injector.tap(kXK);
    injector.key(kXLeftCtrl, false);
    injector.key(kXRightCtrl, true);
    injector.tap(kXK);
    injector.key(kXRightCtrl, false);
    injector.tap(kXJ); // reaches the window after everything before it
    ASSERT_TRUE(pumpUntil([&] { return keysNamed(recorder, "j") == 1; }));
    const auto& keys = recorder.keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "key ctrl k"), 1)
        << testing::PrintToString(keys);
    EXPECT_TRUE(pumpUntil([&] { return delegate.log.size() >= 2; }));
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"press Right Ctrl+K", "release Right Ctrl+K"}));
    monitor.stop();
}

// Another program grabbed F10 first: the monitor says so in its log, leaves the key to it and
// still reports the shortcut.
TEST_F(DesktopTest, AKeyAnotherProgramGrabbedIsLeftToItAndStillReported) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    XGrabKey(other, kXF10, AnyModifier, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);
    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    monitor.update({KeyboardShortcut(109, 0, false, "F10")});
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(test::loggedAnywhere("shortcut grab failed shortcut=F10 reason=taken"));
    injector.tap(kXF10);
    EXPECT_TRUE(pumpUntil([&] { return delegate.log.size() >= 2; }));
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"press F10", "release F10"}));
    monitor.stop();
    XCloseDisplay(other);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
