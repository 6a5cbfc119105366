#include "engine/desktop/globalshortcutmonitor.h"

#include "core/manualscheduler.h"
#include "platform/fake/fakekeyeventsource.h"
#include "platform/fake/fakekeysynthesizer.h"
#include "support/logcapture.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tavren;

namespace {

using Type = ShortcutKeyEvent::Type;

constexpr std::uint64_t kCaps = 0x10000;
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kAlt = 0x80000;
constexpr std::uint64_t kCtrl = 0x100000;

// X keycodes (evdev + 8) of the keys the tests press.
constexpr std::uint32_t kXRightCtrl = 105;
constexpr std::uint32_t kXLeftCtrl = 37;
constexpr std::uint32_t kXK = 45;
constexpr std::uint32_t kXV = 55;
constexpr std::uint32_t kXCapsLock = 66;
constexpr std::uint32_t kXEscape = 9;
constexpr std::uint32_t kXA = 38;
constexpr std::uint32_t kXB = 56;
constexpr std::uint32_t kXQ = 24;
constexpr std::uint32_t kXT = 28;
constexpr std::uint32_t kXRightAlt = 108;
constexpr std::uint32_t kXLeftAlt = 64;
constexpr std::uint32_t kXLeftShift = 50;
constexpr std::uint32_t kXUnmapped = 255; // no stored key code (a vendor key)

class RecordingDelegate : public GlobalShortcutMonitorDelegate {
public:
    void globalShortcutDidPress(const KeyboardShortcut& s, double uptime) override {
        log.push_back("press " + s.displayName);
        uptimes.push_back(uptime);
        if (onPress)
            onPress();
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
    void globalShortcutMonitorDidChangeRunningState(bool running) override {
        log.push_back(running ? "running" : "stopped");
    }
    std::vector<std::string> log;
    std::vector<double> uptimes;
    std::function<void()> onPress;
};

const KeyboardShortcut kAltCtrl(0, kAlt | kCtrl, true, "⌥ + ⌘");
const KeyboardShortcut kCtrlK(40, kCtrl, false, "⌘K");
const KeyboardShortcut kRightCtrlK(40, kCtrl, false, "Right ⌘ + K", {54});
const KeyboardShortcut kEscapeKey(53, 0, false, "Esc");
const KeyboardShortcut kCtrlV(9, kCtrl, false, "⌘V");

struct Step {
    Type type;
    std::uint16_t keyCode;
    std::uint64_t flags;
};

struct MatchCase {
    const char* name;
    std::vector<KeyboardShortcut> shortcuts;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

class MonitorTest : public ::testing::Test {
protected:
    MonitorTest() : scheduler(clock), monitor(source, clock, scheduler) {
        monitor.setDelegate(&delegate);
    }
    ManualClock clock;
    ManualScheduler scheduler;
    FakeKeyEventSource source;
    GlobalShortcutMonitor monitor;
    RecordingDelegate delegate;
};

class MonitorMatchTest : public MonitorTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MonitorMatchTest, ReportsExactlyTheExpectedTransitions) {
    const auto& c = GetParam();
    monitor.update(c.shortcuts);
    double uptime = 10;
    for (const auto& step : c.steps)
        monitor.handleEvent({step.type, step.keyCode, step.flags, uptime += 1});
    EXPECT_EQ(delegate.log, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, MonitorMatchTest,
    ::testing::Values(MatchCase{"EscapeCancelsAndNeverPressesAShortcutOnIt",
                                {kEscapeKey},
                                {{Type::keyDown, 53, 0}, {Type::keyUp, 53, 0}},
                                {"cancel"}},
                      MatchCase{"DuplicateShortcutsReportOnce",
                                {KeyboardShortcut::rightCtrl(), KeyboardShortcut::rightCtrl(),
                                 KeyboardShortcut::rightAlt()},
                                {{Type::flagsChanged, 54, kCtrl}, {Type::flagsChanged, 54, 0}},
                                {"press Right Command", "release Right Command"}},
                      MatchCase{"OtherModifierKeysLeaveAOneKeyShortcutDown",
                                {KeyboardShortcut::rightCtrl(), KeyboardShortcut::rightAlt()},
                                {{Type::flagsChanged, 54, kCtrl},
                                 {Type::flagsChanged, 58, kCtrl | kAlt},
                                 {Type::flagsChanged, 58, kCtrl},
                                 {Type::flagsChanged, 54, 0}},
                                {"press Right Command", "release Right Command"}},
                      MatchCase{"CombinationIgnoresExtraFlagsAndEndsAtFirstMissingFlag",
                                {kAltCtrl},
                                {{Type::flagsChanged, 56, kShift},
                                 {Type::flagsChanged, 58, kShift | kAlt},
                                 {Type::flagsChanged, 55, kShift | kAlt | kCtrl},
                                 {Type::flagsChanged, 58, kShift | kCtrl},
                                 {Type::flagsChanged, 55, kShift}},
                                {"press ⌥ + ⌘", "release ⌥ + ⌘"}},
                      MatchCase{"KeyShortcutNeedsExactFlagsButIgnoresCapsLock",
                                {kCtrlK},
                                {{Type::keyDown, 40, kCtrl | kShift},
                                 {Type::keyUp, 40, kCtrl | kShift},
                                 {Type::keyDown, 40, 0},
                                 {Type::keyUp, 40, 0},
                                 {Type::keyDown, 40, kCtrl | kCaps},
                                 {Type::keyUp, 40, kCtrl | kCaps}},
                                {"press ⌘K", "release ⌘K"}},
                      MatchCase{"SpecificKeyMustBeTheHeldOne",
                                {kRightCtrlK, KeyboardShortcut::rightCtrl()},
                                {{Type::flagsChanged, 55, kCtrl},
                                 {Type::keyDown, 40, kCtrl},
                                 {Type::keyUp, 40, kCtrl},
                                 {Type::flagsChanged, 54, kCtrl},
                                 {Type::keyDown, 40, kCtrl}},
                                {"press Right Command", "press Right ⌘ + K"}},
                      MatchCase{"RepeatPressesOnceAndKeyUpReleasesWhateverTheFlags",
                                {kCtrlK},
                                {{Type::keyDown, 40, kCtrl},
                                 {Type::keyDown, 40, kCtrl},
                                 {Type::keyDown, 40, kCtrl},
                                 {Type::flagsChanged, 55, 0},
                                 {Type::keyUp, 40, 0}},
                                {"press ⌘K", "release ⌘K"}},
                      MatchCase{"KeyEventsDoNotMoveModifierOnlyShortcuts",
                                {KeyboardShortcut::rightCtrl()},
                                {{Type::keyDown, 40, kCtrl}, {Type::keyUp, 40, kCtrl}},
                                {}}),
    [](const auto& test) { return std::string(test.param.name); });

// The log names keys as this keyboard labels them; the delegate still gets the stored shortcut.
TEST_F(MonitorTest, LogLinesNameTheKeysAsThisKeyboardLabelsThem) {
    monitor.update({KeyboardShortcut::rightCtrl(), kRightCtrlK});
    monitor.handleEvent({Type::flagsChanged, 54, kCtrl, 1});
    monitor.handleEvent({Type::keyDown, 40, kCtrl, 2});
    monitor.handleEvent({Type::keyUp, 40, kCtrl, 3});
    monitor.handleEvent({Type::flagsChanged, 54, 0, 4});

    std::vector<std::string> keys;
    for (const auto& line : test::loggedMessages("Shortcut", "shortcut ")) {
        const auto name = line.find(" shortcut=");
        const auto end = line.find(" source=");
        if (name != std::string::npos && end != std::string::npos)
            keys.push_back(line.substr(0, name) + " " + line.substr(name + 10, end - name - 10));
    }
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
              (std::vector<std::string>{
                  "shortcut press Right Ctrl", "shortcut press Right Ctrl + K",
                  "shortcut release Right Ctrl + K", "shortcut release Right Ctrl"}));
    EXPECT_EQ(delegate.log.front(), "press Right Command");
}

TEST_F(MonitorTest, SpecificKeysFallBackToTheKeyStateWhenOnlyKeyShortcutsAreWatched) {
    monitor.update({kRightCtrlK});
    source.setHeld(kXRightCtrl, true);
    monitor.handleEvent({Type::keyDown, 40, kCtrl, 1});
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"press Right ⌘ + K"}));
}

// The key state read when K's event is handled may already have moved on (Right Ctrl let go at
// once, as a fast hand or our synthetic input's reconciliation does): the events' own record
// decides which Ctrl was down.
TEST_F(MonitorTest, SpecificKeysAreTheOnesTheEventsHeldNotTheKeyStateReadLater) {
    monitor.update({kRightCtrlK});
    ASSERT_TRUE(monitor.start());
    source.press(kXRightCtrl, 1);
    source.setHeld(kXRightCtrl, false);
    source.press(kXK, 2);
    source.release(kXK, 3);
    source.release(kXRightCtrl, 4);
    source.press(kXLeftCtrl, 5);
    source.setHeld(kXRightCtrl, true);
    source.press(kXK, 6);
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"running", "press Right ⌘ + K", "release Right ⌘ + K"}));
}

TEST_F(MonitorTest, EmptyUpdateWatchesRightCtrlAndLeavesAStoppedMonitorStopped) {
    monitor.update({});
    ASSERT_EQ(monitor.shortcuts().size(), 1u);
    EXPECT_EQ(monitor.shortcuts().front(), KeyboardShortcut::rightCtrl());
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_EQ(source.startCount(), 0);
    EXPECT_TRUE(delegate.log.empty());
}

TEST_F(MonitorTest, UpdateRestartsARunningMonitorAndForgetsDownShortcuts) {
    ASSERT_TRUE(monitor.start());
    source.press(kXRightCtrl, 1);
    monitor.update({KeyboardShortcut::rightCtrl(), KeyboardShortcut::rightAlt()});
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"running", "press Right Command", "stopped", "running"}));
    EXPECT_TRUE(monitor.isRunning());
}

// A settings change between the press and the release of a held shortcut: the release is still
// reported (a hold recording ends), whether the shortcut stays in the list or not, with the
// event source and with polling; the monitor does not restart.
struct HeldUpdateCase {
    const char* name;
    bool polling;
    KeyboardShortcut held;
    std::uint32_t heldKey;
    std::vector<KeyboardShortcut> updated;
    std::vector<std::string> expected;
};

class MonitorHeldUpdateTest : public MonitorTest,
                              public ::testing::WithParamInterface<HeldUpdateCase> {};

TEST_P(MonitorHeldUpdateTest, AShortcutHeldAcrossAnUpdateStillReportsItsRelease) {
    const auto& c = GetParam();
    source.setAvailable(!c.polling);
    monitor.update({c.held, kCtrlK});
    ASSERT_TRUE(monitor.start());
    delegate.log.clear();
    auto hold = [&](bool down, double uptime) {
        if (c.polling) {
            source.setHeld(c.heldKey, down);
            scheduler.advance(GlobalShortcutMonitor::kPollingInterval);
        } else if (down) {
            source.press(c.heldKey, uptime);
        } else {
            source.release(c.heldKey, uptime);
        }
    };
    hold(true, 1);
    monitor.updateShortcuts(c.updated);
    hold(false, 2);
    // Held shortcuts that left the list are never pressed again.
    hold(true, 3);
    hold(false, 4);
    EXPECT_EQ(delegate.log, c.expected);
    EXPECT_EQ(source.startCount(), c.polling ? 0 : 1) << "no restart";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorHeldUpdateTest,
    ::testing::Values(HeldUpdateCase{"SameListFromEvents",
                                     false,
                                     KeyboardShortcut::rightCtrl(),
                                     kXRightCtrl,
                                     {KeyboardShortcut::rightCtrl(), kCtrlK},
                                     {"press Right Command", "release Right Command",
                                      "press Right Command", "release Right Command"}},
                      HeldUpdateCase{"OtherListFromEvents",
                                     false,
                                     KeyboardShortcut::rightCtrl(),
                                     kXRightCtrl,
                                     {KeyboardShortcut::rightAlt()},
                                     {"press Right Command", "release Right Command"}},
                      HeldUpdateCase{"SameListPolling",
                                     true,
                                     KeyboardShortcut::rightCtrl(),
                                     kXRightCtrl,
                                     {kCtrlK, KeyboardShortcut::rightCtrl()},
                                     {"press Right Command", "release Right Command",
                                      "press Right Command", "release Right Command"}},
                      HeldUpdateCase{"OtherListPolling",
                                     true,
                                     KeyboardShortcut::rightCtrl(),
                                     kXRightCtrl,
                                     {KeyboardShortcut::rightAlt()},
                                     {"press Right Command", "release Right Command"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MonitorTest, AHeldKeyShortcutThatLeftTheListStillReleases) {
    monitor.update({kCtrlK});
    ASSERT_TRUE(monitor.start());
    source.press(kXLeftCtrl, 1);
    source.press(kXK, 2);
    monitor.updateShortcuts({KeyboardShortcut::rightAlt()});
    source.release(kXK, 3);
    source.press(kXK, 4);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"running", "press ⌘K", "release ⌘K"}));
}

TEST_F(MonitorTest, UpdatingShortcutsStartsAndEndsPollingAsTheListNeedsIt) {
    source.setAvailable(false);
    monitor.update({kCtrlK});
    EXPECT_FALSE(monitor.start());
    monitor.updateShortcuts({KeyboardShortcut::rightCtrl()});
    EXPECT_TRUE(monitor.isPolling());
    monitor.updateShortcuts({kCtrlK});
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"stopped", "running", "stopped"}));
}

TEST_F(MonitorTest, StopReportsFalseEvenWhenStoppedAndForgetsWithoutReleases) {
    monitor.stop();
    ASSERT_TRUE(monitor.start());
    source.press(kXRightCtrl, 1);
    monitor.stop();
    source.release(kXRightCtrl, 2);
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"stopped", "running", "press Right Command", "stopped"}));
}

TEST_F(MonitorTest, SourceEventsAreTranslatedWithRepeatsDropped) {
    monitor.update({KeyboardShortcut::rightCtrl(), kCtrlK});
    ASSERT_TRUE(monitor.start());
    source.press(kXRightCtrl, 1.5);
    source.press(kXRightCtrl, 1.6); // auto-repeat
    source.press(kXK, 1.7);
    source.press(kXK, 1.8);
    source.release(kXK, 1.9);
    source.release(kXRightCtrl, 2.0);
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"running", "press Right Command", "chord Right Command",
                                        "press ⌘K", "release ⌘K", "release Right Command"}));
    EXPECT_EQ(delegate.uptimes, (std::vector<double>{1.5, 1.7, 1.7, 1.9, 2.0}));
}

TEST_F(MonitorTest, HeldKeysAtStartCountTowardsTheFlags) {
    source.setHeld(kXLeftCtrl, true);
    monitor.update({kCtrlK});
    ASSERT_TRUE(monitor.start());
    source.press(kXK, 1);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"running", "press ⌘K"}));
}

TEST_F(MonitorTest, CapsLockLatchesOnPressAndDoesNotBreakKeyShortcuts) {
    monitor.update({kCtrlK, KeyboardShortcut(57, kCaps, true, "Caps Lock")});
    ASSERT_TRUE(monitor.start());
    source.press(kXCapsLock, 1);
    source.release(kXCapsLock, 2);
    source.press(kXLeftCtrl, 3);
    source.press(kXK, 4);
    source.press(kXCapsLock, 5);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"running", "press Caps Lock", "press ⌘K",
                                                      "release Caps Lock"}));
}

TEST_F(MonitorTest, OwnSyntheticChordIsNotAPressAndChangesDuringItAreReconciled) {
    monitor.update({KeyboardShortcut::rightCtrl(), kCtrlV});
    ASSERT_TRUE(monitor.start());
    FakeKeySynthesizer synthesizer(&source);
    source.press(kXRightCtrl, 1);
    synthesizer.setOnPost([this](KeyChord) {
        // The chord's own keys, and the user letting go of Right Ctrl meanwhile.
        source.press(kXLeftCtrl, 2);
        source.press(kXV, 2);
        source.release(kXV, 2);
        source.release(kXLeftCtrl, 2);
        source.release(kXRightCtrl, 2);
    });
    ASSERT_TRUE(synthesizer.post(KeyChord::paste));
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"running", "press Right Command",
                                                      "release Right Command"}));
}

TEST_F(MonitorTest, WithoutTheSourceAndWithoutModifierOnlyShortcutsItDoesNotRun) {
    source.setAvailable(false);
    monitor.update({kCtrlK});
    EXPECT_FALSE(monitor.start());
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"stopped"}));
}

TEST_F(MonitorTest, WithoutAnyKeyStatePollingIsNotPretended) {
    source.setAvailable(false);
    source.setKeyStateReadable(false);
    EXPECT_FALSE(monitor.start());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(MonitorTest, PollingServesModifierOnlyShortcutsEvery25Milliseconds) {
    source.setAvailable(false);
    monitor.update({KeyboardShortcut::rightCtrl(), kAltCtrl, kCtrlK});
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(monitor.isPolling());

    source.setHeld(kXRightCtrl, true);
    scheduler.advance(0.024);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"running"}));
    scheduler.advance(0.001);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"running", "press Right Command"}));
    EXPECT_DOUBLE_EQ(delegate.uptimes.back(), clock.uptime());

    source.setHeld(kXRightCtrl, false);
    scheduler.advance(0.025);
    EXPECT_EQ(delegate.log.back(), "release Right Command");

    // Starting again while polling retries the source; success ends the polling.
    source.setAvailable(true);
    EXPECT_TRUE(monitor.start());
    EXPECT_FALSE(monitor.isPolling());
    scheduler.advance(0.1);
    EXPECT_EQ(delegate.log.back(), "running");
}

TEST_F(MonitorTest, GoneDelegateHearsNothingButStateGoesOn) {
    auto* lifetime = new QObject;
    monitor.setDelegate(&delegate, lifetime);
    delete lifetime;
    ASSERT_TRUE(monitor.start());
    source.press(kXRightCtrl, 1);
    EXPECT_TRUE(delegate.log.empty());
    monitor.setDelegate(&delegate);
    source.release(kXRightCtrl, 2);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"release Right Command"}));
}

TEST_F(MonitorTest, AStopFromTheDelegateEndsTheScan) {
    monitor.update({KeyboardShortcut::rightCtrl(), KeyboardShortcut(0, kCtrl, true, "⌘")});
    ASSERT_TRUE(monitor.start());
    delegate.onPress = [this] { monitor.stop(); };
    source.press(kXRightCtrl, 1);
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"running", "press Right Command", "stopped"}));
}

// Keys as the source delivers them: a chord is any other key going down while a modifier-only
// shortcut is down, whichever key goes up first.
struct ChordStep {
    std::uint32_t xKeycode;
    bool down;
};

struct ChordCase {
    const char* name;
    std::vector<KeyboardShortcut> shortcuts;
    std::vector<ChordStep> steps;
    std::vector<std::string> expected;
};

class MonitorChordTest : public MonitorTest, public ::testing::WithParamInterface<ChordCase> {};

TEST_P(MonitorChordTest, ReportsAChordOncePerPress) {
    const auto& c = GetParam();
    monitor.update(c.shortcuts);
    ASSERT_TRUE(monitor.start());
    delegate.log.clear();
    double uptime = 1;
    for (const auto& step : c.steps) {
        if (step.down)
            source.press(step.xKeycode, uptime += 0.05);
        else
            source.release(step.xKeycode, uptime += 0.05);
    }
    EXPECT_EQ(delegate.log, c.expected);
}

const KeyboardShortcut kRightCtrl = KeyboardShortcut::rightCtrl();
const KeyboardShortcut kRightAlt = KeyboardShortcut::rightAlt();

INSTANTIATE_TEST_SUITE_P(
    Orders, MonitorChordTest,
    ::testing::Values(
        ChordCase{"LetterInsideTheShortcut",
                  {kRightCtrl},
                  {{kXRightCtrl, true}, {kXA, true}, {kXA, false}, {kXRightCtrl, false}},
                  {"press Right Command", "chord Right Command", "release Right Command"}},
        ChordCase{"ShortcutReleasedBeforeTheLetter",
                  {kRightCtrl},
                  {{kXRightCtrl, true}, {kXA, true}, {kXRightCtrl, false}, {kXA, false}},
                  {"press Right Command", "chord Right Command", "release Right Command"}},
        ChordCase{"LetterHeldBeforeTheShortcutIsNoChord",
                  {kRightCtrl},
                  {{kXA, true}, {kXRightCtrl, true}, {kXA, true}, {kXRightCtrl, false}},
                  {"press Right Command", "release Right Command"}},
        ChordCase{"OwnKeyRepeatIsNoChord",
                  {kRightCtrl},
                  {{kXRightCtrl, true}, {kXRightCtrl, true}, {kXRightCtrl, false}},
                  {"press Right Command", "release Right Command"}},
        ChordCase{"OncePerPressThenAgainOnTheNextPress",
                  {kRightCtrl},
                  {{kXRightCtrl, true},
                   {kXA, true},
                   {kXA, false},
                   {kXB, true},
                   {kXB, false},
                   {kXRightCtrl, false},
                   {kXRightCtrl, true},
                   {kXRightCtrl, false},
                   {kXRightCtrl, true},
                   {kXA, true},
                   {kXRightCtrl, false}},
                  {"press Right Command", "chord Right Command", "release Right Command",
                   "press Right Command", "release Right Command", "press Right Command",
                   "chord Right Command", "release Right Command"}},
        ChordCase{"AnotherModifierAndAKeyOutsideTheKeyMap",
                  {kRightCtrl, kRightAlt},
                  {{kXRightCtrl, true},
                   {kXLeftShift, true},
                   {kXLeftShift, false},
                   {kXRightCtrl, false},
                   {kXRightAlt, true},
                   {kXUnmapped, true},
                   {kXUnmapped, false},
                   {kXRightAlt, false}},
                  {"press Right Command", "chord Right Command", "release Right Command",
                   "press Right Option", "chord Right Option", "release Right Option"}},
        ChordCase{"TwoAltGrCharacters",
                  {kRightAlt},
                  {{kXRightAlt, true},
                   {kXQ, true},
                   {kXQ, false},
                   {kXRightAlt, false},
                   {kXRightAlt, true},
                   {kXQ, true},
                   {kXQ, false},
                   {kXRightAlt, false}},
                  {"press Right Option", "chord Right Option", "release Right Option",
                   "press Right Option", "chord Right Option", "release Right Option"}},
        ChordCase{
            "EscapeIsAChordBeforeItCancels",
            {kRightCtrl},
            {{kXRightCtrl, true}, {kXEscape, true}, {kXEscape, false}, {kXRightCtrl, false}},
            {"press Right Command", "chord Right Command", "cancel", "release Right Command"}},
        ChordCase{"CombinationKeysAreItsOwnAThirdKeyIsAChord",
                  {kAltCtrl},
                  {{kXLeftAlt, true},
                   {kXLeftCtrl, true},
                   {kXRightCtrl, true},
                   {kXT, true},
                   {kXT, false},
                   {kXLeftCtrl, false}},
                  {"press ⌥ + ⌘", "chord ⌥ + ⌘"}},
        ChordCase{"PrefixIsChordedByTheCombinationsOtherKey",
                  {kRightCtrl, kAltCtrl},
                  {{kXRightCtrl, true}, {kXLeftAlt, true}, {kXLeftAlt, false}},
                  {"press Right Command", "chord Right Command", "press ⌥ + ⌘", "release ⌥ + ⌘"}},
        ChordCase{"KeyShortcutsMakeNoChords",
                  {kCtrlK},
                  {{kXLeftCtrl, true}, {kXK, true}, {kXA, true}, {kXA, false}, {kXK, false}},
                  {"press ⌘K", "release ⌘K"}}),
    [](const auto& test) { return std::string(test.param.name); });

// The user's input since the start: each new press of a key that is none of a watched shortcut's
// own keys (its key with its own modifiers, the keys of its modifiers, only the named side when it
// names one), and each click, also while our own chord is posted. Key repeat and the shortcuts'
// own keys are not the user touching the target.
struct InputStep {
    enum class Kind { down, up, click, chordBegins, chordEnds };
    Kind kind;
    std::uint32_t code; // X keycode, or pointer button
};

struct UserInputCase {
    const char* name;
    std::vector<KeyboardShortcut> shortcuts;
    std::vector<InputStep> steps;
    std::uint64_t expected;
};

class MonitorUserInputTest : public MonitorTest,
                             public ::testing::WithParamInterface<UserInputCase> {};

TEST_P(MonitorUserInputTest, CountsTheUsersPressesOtherThanTheShortcutsOwn) {
    const auto& c = GetParam();
    monitor.update(c.shortcuts);
    ASSERT_TRUE(monitor.start());
    const std::uint64_t before = monitor.userInput().count();
    double uptime = 1;
    for (const auto& step : c.steps) {
        uptime += 0.05;
        switch (step.kind) {
        case InputStep::Kind::down:
            source.press(step.code, uptime);
            break;
        case InputStep::Kind::up:
            source.release(step.code, uptime);
            break;
        case InputStep::Kind::click:
            source.click(step.code, uptime);
            break;
        case InputStep::Kind::chordBegins:
            source.beginSyntheticInput();
            break;
        case InputStep::Kind::chordEnds:
            source.endSyntheticInput();
            break;
        }
    }
    EXPECT_EQ(monitor.userInput().count() - before, c.expected);
}

constexpr InputStep down(std::uint32_t code) {
    return {InputStep::Kind::down, code};
}
constexpr InputStep up(std::uint32_t code) {
    return {InputStep::Kind::up, code};
}
constexpr InputStep click(std::uint32_t button) {
    return {InputStep::Kind::click, button};
}
constexpr InputStep kChordBegins{InputStep::Kind::chordBegins, 0};
constexpr InputStep kChordEnds{InputStep::Kind::chordEnds, 0};

INSTANTIATE_TEST_SUITE_P(
    Presses, MonitorUserInputTest,
    ::testing::Values(
        UserInputCase{"ALetter", {kRightCtrl}, {down(kXA), up(kXA)}, 1},
        UserInputCase{
            "KeyRepeatCountsOnce", {kRightCtrl}, {down(kXA), down(kXA), down(kXA), up(kXA)}, 1},
        UserInputCase{"EachNewPress",
                      {kRightCtrl},
                      {down(kXA), up(kXA), down(kXA), up(kXA), down(kXB), up(kXB)},
                      3},
        UserInputCase{"TheShortcutsOwnKey",
                      {kRightCtrl},
                      {down(kXRightCtrl), up(kXRightCtrl), down(kXRightCtrl), up(kXRightCtrl)},
                      0},
        // Ctrl or Shift alone changes nothing in a field (a typing tool may press Left Ctrl
        // around a Right Ctrl of its own); Alt alone may open a menu bar.
        UserInputCase{"CtrlOrShiftAlone",
                      {kRightCtrl},
                      {down(kXLeftCtrl), up(kXLeftCtrl), down(kXLeftShift), up(kXLeftShift)},
                      0},
        UserInputCase{"AltAlone", {kRightCtrl}, {down(kXLeftAlt), up(kXLeftAlt)}, 1},
        UserInputCase{"AChordsOtherKey",
                      {kRightCtrl},
                      {down(kXRightCtrl), down(kXA), up(kXA), up(kXRightCtrl)},
                      1},
        UserInputCase{"AKeyOutsideTheKeyMap", {kRightCtrl}, {down(kXUnmapped), up(kXUnmapped)}, 1},
        UserInputCase{"AKeyShortcutsKeyAndModifiers",
                      {kCtrlK},
                      {down(kXLeftCtrl), down(kXK), up(kXK), down(kXV), up(kXV), up(kXLeftCtrl)},
                      1},
        UserInputCase{"ANamedSideOwnsOnlyThatSide",
                      {kRightCtrlK},
                      {down(kXRightCtrl), down(kXK), up(kXK), up(kXRightCtrl), down(kXLeftCtrl),
                       down(kXK), up(kXK), up(kXLeftCtrl)},
                      1},
        UserInputCase{"Clicks", {kRightCtrl}, {click(1), click(3), down(kXRightCtrl), click(1)}, 3},
        // Ctrl+K is an edit of the user's when the shortcut is Right Ctrl+K.
        UserInputCase{"TheShortcutsKeyWithOtherModifiers",
                      {kRightCtrlK},
                      {down(kXLeftCtrl), down(kXK), up(kXK), up(kXLeftCtrl), down(kXK), up(kXK)},
                      2},
        UserInputCase{"TheShortcutsKeyWithItsOwnModifiers",
                      {kCtrlK},
                      {down(kXRightCtrl), down(kXK), up(kXK), up(kXRightCtrl)},
                      0},
        UserInputCase{"KeysAndClicksWhileOurChordIsPosted",
                      {kRightCtrl},
                      {kChordBegins, down(kXA), up(kXA), click(1), kChordEnds},
                      2},
        UserInputCase{"KeyRepeatAndTheShortcutWhileOurChordIsPosted",
                      {kRightCtrl},
                      {down(kXA), kChordBegins, down(kXA), down(kXA), down(kXRightCtrl),
                       up(kXRightCtrl), kChordEnds, up(kXA)},
                      1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MonitorTest, PollingCountsTheUsersNewKeysToo) {
    source.setAvailable(false);
    monitor.update({kRightCtrl});
    ASSERT_TRUE(monitor.start());
    source.setHeld(kXRightCtrl, true);
    scheduler.advance(GlobalShortcutMonitor::kPollingInterval);
    source.setHeld(kXA, true);
    scheduler.advance(GlobalShortcutMonitor::kPollingInterval);
    scheduler.advance(GlobalShortcutMonitor::kPollingInterval);
    EXPECT_EQ(monitor.userInput().count(), 1u);
}

TEST_F(MonitorTest, PollingReportsKeysThatWentDownWithTheShortcutAsAChord) {
    source.setAvailable(false);
    monitor.update({kRightCtrl});
    ASSERT_TRUE(monitor.start());
    source.setHeld(kXRightCtrl, true);
    scheduler.advance(GlobalShortcutMonitor::kPollingInterval);
    source.setHeld(kXA, true);
    scheduler.advance(GlobalShortcutMonitor::kPollingInterval);
    source.setHeld(kXA, false);
    source.setHeld(kXRightCtrl, false);
    scheduler.advance(GlobalShortcutMonitor::kPollingInterval);
    // Both between two polls: no order is known, and it is a chord either way.
    source.setHeld(kXRightCtrl, true);
    source.setHeld(kXB, true);
    scheduler.advance(GlobalShortcutMonitor::kPollingInterval);
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"running", "press Right Command", "chord Right Command",
                                        "release Right Command", "press Right Command",
                                        "chord Right Command"}));
}

// Key shortcuts are taken from the focused window while the monitor runs from the key source:
// their key with their modifiers, on the named keys or on either key of the modifier. Not
// modifier-only shortcuts, Escape (it cancels) or Fn (no key here). The capture dialog, a new
// list and a stop give them back.
TEST_F(MonitorTest, KeyShortcutsAreGrabbedWhileWatchedAndGivenBackAfter) {
    const KeyboardShortcut f9(101, 0, false, "F9");
    const KeyboardShortcut fnK(40, kModifierFn, false, "FnK");
    const KeyGrab f9Grab{75, {}};
    const KeyGrab rightCtrlK{kXK, {{kXRightCtrl}}};
    const KeyGrab eitherCtrlK{kXK, {{kXRightCtrl, kXLeftCtrl}}};
    monitor.update({kRightCtrl, f9, kRightCtrlK, kEscapeKey, fnK, kCtrlK, f9});
    EXPECT_TRUE(source.grabbedKeys().empty());
    ASSERT_TRUE(monitor.start());
    EXPECT_EQ(source.grabbedKeys(), (std::vector<KeyGrab>{f9Grab, rightCtrlK, eitherCtrlK}));

    monitor.setKeyGrabsSuspended(true);
    EXPECT_TRUE(source.grabbedKeys().empty());
    monitor.setKeyGrabsSuspended(false);
    EXPECT_EQ(source.grabbedKeys(), (std::vector<KeyGrab>{f9Grab, rightCtrlK, eitherCtrlK}));

    monitor.updateShortcuts({kRightCtrl, kCtrlK});
    EXPECT_EQ(source.grabbedKeys(), (std::vector<KeyGrab>{eitherCtrlK}));
    monitor.stop();
    EXPECT_TRUE(source.grabbedKeys().empty());
    EXPECT_TRUE(test::loggedAnywhere("shortcut grabbed shortcut=F9"));
}

// Another program took a grabbed combination while our chord was posted: the monitor no longer
// counts it as taken and says so; when the source takes it back, it counts again.
TEST_F(MonitorTest, AGrabLostAfterOurChordIsNoLongerCountedAsTaken) {
    const KeyGrab rightCtrlK{kXK, {{kXRightCtrl}}};
    monitor.update({kRightCtrl, kRightCtrlK});
    ASSERT_TRUE(monitor.start());
    EXPECT_EQ(monitor.grabbedShortcuts(), std::vector<KeyboardShortcut>{kRightCtrlK});
    source.reportGrab(rightCtrlK, false);
    EXPECT_TRUE(monitor.grabbedShortcuts().empty());
    EXPECT_TRUE(test::loggedAnywhere("shortcut grab lost shortcut="));
    source.reportGrab(rightCtrlK, true);
    EXPECT_EQ(monitor.grabbedShortcuts(), std::vector<KeyboardShortcut>{kRightCtrlK});
    EXPECT_TRUE(test::loggedAnywhere("shortcut grabbed again shortcut="));
}

TEST_F(MonitorTest, AKeyAnotherProgramHoldsIsLoggedAndStillReported) {
    const KeyboardShortcut f9(101, 0, false, "F9");
    source.setTakenByAnotherClient({75, {}});
    monitor.update({f9});
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(source.grabbedKeys().empty());
    EXPECT_TRUE(test::loggedAnywhere("shortcut grab failed shortcut=F9 reason=taken"));
    source.press(75, 1);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"running", "press F9"}));
}

TEST_F(MonitorTest, EscapeFromTheSourceCancels) {
    ASSERT_TRUE(monitor.start());
    source.press(kXEscape, 1);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"running", "cancel"}));
}

} // namespace
