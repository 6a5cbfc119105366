// Whether a keyboard grab keeps our chord from the program with the focus: only another program's
// grab does, told by the popups on the screen, when they appeared, and the focus window's client.
// And whether a screen locker holds the keyboard.
#include "platform/x11/keyboardholder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace tavren;

namespace {

// Client bases as the server hands them out.
constexpr std::uint32_t kServer = 0;
constexpr std::uint32_t kWindowManager = 0x200000;
constexpr std::uint32_t kTarget = 0x400000; // the focused program, the paste is for it
constexpr std::uint32_t kOther = 0x600000;  // another program (a tray host, a locker)
constexpr std::uint32_t kOurs = 0x800000;   // Qt's connection in our process
constexpr std::uint32_t kOurPoster = 0xa00000;

using Popup = KeyboardScene::Popup;
constexpr Popup menuOf(std::uint32_t client) {
    return {client, false, true};
}
constexpr Popup tooltipOf(std::uint32_t client) {
    return {client, true, true};
}
constexpr Popup notificationOf(std::uint32_t client) {
    return {client, true, false};
}
constexpr Popup kHud{kOurs, false, false};
// Another program's window that was on the screen before the focus came: a status bar (dwm's,
// xmobar), a desktop widget, a menu opened before the user clicked into the target.
constexpr Popup olderMenuOf(std::uint32_t client) {
    return {client, false, true, false};
}
// A window over the whole screen: a locker's, a game's.
constexpr Popup coverOf(std::uint32_t client, bool appearedAfterFocus = true) {
    return {client, false, true, appearedAfterFocus, true};
}
// An input-only window, which shows nothing: xtrlock's 1x1 one, under its grabs.
constexpr Popup inputOnlyOf(std::uint32_t client) {
    return {client, false, true, true, false, true};
}
// The window manager's own windows. mutter's and muffin's full-screen input-only guard at the
// bottom of the stack: under the managed windows, or over the whole screen on an empty desktop.
constexpr Popup kGuard{kWindowManager, false, true, false, false, true, true, true};
constexpr Popup kGuardOnAnEmptyDesktop{kWindowManager, false, true, false, true, true, true, false};
// kwin_x11's small input-only screen edges, raised over every window (mapped again after the
// focus came whenever kwin reserves them anew).
constexpr Popup kScreenEdge{kWindowManager, false, true, true, false, true, true, false};
// A switcher (Alt+Tab) or another window the window manager shows.
constexpr Popup kSwitcher{kWindowManager, false, true, true, false, false, true, false};
constexpr Popup kFullScreenOfTheWindowManager{kWindowManager, false, true, true,
                                              true,           false, true, false};
// Such a guard of a window manager that does not name itself (no _NET_SUPPORTING_WM_CHECK).
constexpr Popup kUnnamedGuard{kOther, false, true, false, false, true, false, true};

struct Case {
    const char* name;
    bool grabbed;
    std::uint32_t focusClient;
    std::vector<Popup> popups;
    bool heldElsewhere;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class KeyboardHolderTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeyboardHolderTest, OnlyAnotherProgramsGrabKeepsTheChord) {
    const Case& c = GetParam();
    KeyboardScene scene;
    scene.grabbed = c.grabbed;
    scene.focusClient = c.focusClient;
    scene.ownClients = {kOurs, kOurPoster};
    scene.popups = c.popups;
    EXPECT_EQ(keyboardHeldElsewhere(scene), c.heldElsewhere);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, KeyboardHolderTest,
    ::testing::Values(
        // Nobody holds the keyboard: popups that grab nothing (a GTK entry's completion list)
        // change nothing, nor do the window manager's passive grabs, which are not active.
        Case{"KeyboardFree", false, kTarget, {}, false},
        Case{"FreeWithTheTargetsCompletionList", false, kTarget, {menuOf(kTarget), kHud}, false},
        Case{"FreeWithAnotherProgramsPopup", false, kTarget, {menuOf(kOther)}, false},
        Case{"OnlyTheWindowManagersPassiveGrabs", false, kTarget, {}, false},
        Case{"FreeWithoutFocus", false, 0, {}, false},
        // The focused program holds it: a virtual machine viewer or xterm's secure keyboard
        // (no popup), a Qt completer's list (its own popup).
        Case{"HeldByTheTargetWithoutAPopup", true, kTarget, {}, false},
        Case{"HeldByTheTargetWithItsPopup", true, kTarget, {menuOf(kTarget)}, false},
        Case{"HeldByTheTargetWithOurHud", true, kTarget, {kHud, menuOf(kTarget)}, false},
        Case{"HeldWithOnlyATooltipOfAnother", true, kTarget, {tooltipOf(kOther)}, false},
        Case{"HeldWithOnlyANotification", true, kTarget, {notificationOf(kOther), kHud}, false},
        Case{"HeldWithTheServersOverlayWindow", true, kTarget, {menuOf(kServer)}, false},
        // Another program's popup holds it: its menu, a tray host's menu, a switcher, a locker.
        Case{"AnotherProgramsMenu", true, kTarget, {menuOf(kOther)}, true},
        Case{"AnotherProgramsMenuBesideTheTargets",
             true,
             kTarget,
             {menuOf(kTarget), kHud, menuOf(kOther)},
             true},
        Case{"TheWindowManagersSwitcher", true, kTarget, {menuOf(kWindowManager)}, true},
        Case{"AnotherProgramsPopupThatRefusesTheFocus",
             true,
             kTarget,
             {{kOther, false, false}},
             true},
        // Another program's windows already there when the focus came hold nothing of it: the
        // target's own grab gets the chord beside a status bar.
        Case{"HeldByTheTargetBesideAnOlderStatusBar", true, kTarget, {olderMenuOf(kOther)}, false},
        Case{"HeldByTheTargetWithItsPopupBesideAnOlderBar",
             true,
             kTarget,
             {olderMenuOf(kOther), menuOf(kTarget), kHud},
             false},
        Case{"AnOlderBarBesideAnotherProgramsNewMenu",
             true,
             kTarget,
             {olderMenuOf(kOther), menuOf(kWindowManager)},
             true},
        Case{"AnOlderBarWithoutFocus", true, 0, {olderMenuOf(kOther)}, true},
        // A locker holds the keyboard however long it has been there; the target's own full-screen
        // window (a game) is the target's.
        Case{"ALocker", true, kTarget, {coverOf(kOther)}, true},
        Case{"ALockerOlderThanTheFocus", true, kTarget, {coverOf(kOther, false)}, true},
        Case{"TheTargetsFullScreenWindow", true, kTarget, {coverOf(kTarget, false)}, false},
        // The window manager's input-only windows hold nothing; its switcher holds the keyboard.
        Case{"HeldByTheTargetBesideTheGuard", true, kTarget, {kGuard}, false},
        Case{"HeldByTheTargetOnAnEmptyDesktopsGuard",
             true,
             kTarget,
             {kGuardOnAnEmptyDesktop},
             false},
        Case{"HeldByTheTargetBesideScreenEdges", true, kTarget, {kScreenEdge, kScreenEdge}, false},
        Case{"TheNamedWindowManagersSwitcher", true, kTarget, {kGuard, kSwitcher}, true},
        Case{"AnotherProgramsMenuBesideScreenEdges",
             true,
             kTarget,
             {kScreenEdge, menuOf(kOther)},
             true},
        // A menu of ours takes the chord for itself.
        Case{"OurMenu", true, kTarget, {kHud, menuOf(kOurs)}, true},
        Case{"OurMenuWithOurWindowFocused", true, kOurs, {menuOf(kOurs)}, true},
        // No program has the focus (None, PointerRoot): the grab cannot be the target's.
        Case{"HeldWithoutFocus", true, 0, {}, true},
        Case{"HeldWithoutFocusAndOnlyOurHud", true, 0, {kHud}, true}),
    [](const auto& test) { return std::string(test.param.name); });

struct LockerCase {
    const char* name;
    bool grabbed;
    std::uint32_t focusClient;
    std::vector<Popup> popups;
    bool locked;
};

void PrintTo(const LockerCase& c, std::ostream* out) {
    *out << c.name;
}

class ScreenLockerTest : public ::testing::TestWithParam<LockerCase> {};

TEST_P(ScreenLockerTest, AnotherProgramsWindowOverTheScreenHoldingTheKeyboardIsALocker) {
    const LockerCase& c = GetParam();
    KeyboardScene scene;
    scene.grabbed = c.grabbed;
    scene.focusClient = c.focusClient;
    scene.ownClients = {kOurs, kOurPoster};
    scene.popups = c.popups;
    EXPECT_EQ(screenLockerHoldsKeyboard(scene), c.locked);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, ScreenLockerTest,
    ::testing::Values(
        LockerCase{"ALockerOverTheTarget", true, kTarget, {coverOf(kOther)}, true},
        LockerCase{"ALockerOverNoFocus", true, 0, {coverOf(kOther, false)}, true},
        LockerCase{"ALockerBesideOurHud", true, kTarget, {coverOf(kOther), kHud}, true},
        // A full-screen window that grabs nothing (a desktop widget) locks nothing.
        LockerCase{"AWindowOverTheScreenWithoutGrab", false, kTarget, {coverOf(kOther)}, false},
        LockerCase{"TheTargetsFullScreenGame", true, kTarget, {coverOf(kTarget)}, false},
        LockerCase{"OurWindowOverTheScreen", true, kTarget, {coverOf(kOurs)}, false},
        LockerCase{"TheServersOverlayWindow", true, kTarget, {coverOf(kServer)}, false},
        LockerCase{"AnotherProgramsMenu", true, kTarget, {menuOf(kOther)}, false},
        LockerCase{"NothingOnTheScreen", true, kTarget, {}, false},
        // A locker that covers nothing and only holds the keyboard (xtrlock).
        LockerCase{"AnInputOnlyLocker", true, kTarget, {inputOnlyOf(kOther)}, true},
        LockerCase{"AnInputOnlyLockerOverNoFocus", true, 0, {inputOnlyOf(kOther), kHud}, true},
        LockerCase{"AnInputOnlyWindowWithoutGrab", false, kTarget, {inputOnlyOf(kOther)}, false},
        // A program that shows a menu of its own beside such a window is no locker.
        LockerCase{"AMenuWithAnInputOnlyWindow",
                   true,
                   kTarget,
                   {inputOnlyOf(kOther), menuOf(kOther)},
                   false},
        LockerCase{"TheTargetsInputOnlyWindow", true, kTarget, {inputOnlyOf(kTarget)}, false},
        LockerCase{"OurInputOnlyWindow", true, kTarget, {inputOnlyOf(kOurs)}, false},
        // The window manager's own windows beside an ordinary grab (another program's menu, a
        // viewer, our own shortcut's grab while its key is down) are no locker: mutter's and
        // muffin's guard, kwin_x11's screen edges, a switcher.
        LockerCase{"TheGuardUnderTheWindows", true, kTarget, {kGuard}, false},
        LockerCase{"TheGuardOnAnEmptyDesktop", true, 0, {kGuardOnAnEmptyDesktop, kHud}, false},
        LockerCase{
            "TheGuardBesideAnotherProgramsMenu", true, kTarget, {kGuard, menuOf(kOther)}, false},
        LockerCase{"ScreenEdges", true, kTarget, {kScreenEdge, kScreenEdge}, false},
        LockerCase{"TheSwitcher", true, kTarget, {kGuard, kSwitcher}, false},
        LockerCase{"TheWindowManagersFullScreenWindow",
                   true,
                   kTarget,
                   {kFullScreenOfTheWindowManager},
                   false},
        // A guard under every window is none, whoever made it; xtrlock's is raised over them.
        LockerCase{"AGuardOfAnUnnamedWindowManager", true, kTarget, {kUnnamedGuard}, false},
        // Lockers still lock beside the window manager's windows.
        LockerCase{"ALockerBesideTheGuard", true, kTarget, {kGuard, coverOf(kOther)}, true},
        LockerCase{"AnInputOnlyLockerBesideScreenEdges",
                   true,
                   kTarget,
                   {kScreenEdge, inputOnlyOf(kOther)},
                   true},
        LockerCase{
            "AnInputOnlyLockerBesideTheGuard", true, 0, {kGuard, inputOnlyOf(kOther)}, true}),
    [](const auto& test) { return std::string(test.param.name); });

// When windows appeared against the focus: the record numbers each map and each move of the
// focus to another program, in the order the event stream told them.
TEST(WindowAgesTest, OnlyWindowsMappedAfterTheFocusCameAreNew) {
    constexpr std::uint32_t kBar = kOther + 1;      // mapped before the record began
    constexpr std::uint32_t kOldMenu = kOther + 2;  // mapped while another program had the focus
    constexpr std::uint32_t kNewMenu = kOther + 3;  // mapped after the focus came to the target
    constexpr std::uint32_t kUnknown = kOther + 4;  // mapped since the record was last read
    constexpr std::uint32_t kUnmapped = kOther + 5; // mapped and gone again
    WindowAgeRecord record;
    EXPECT_FALSE(record.snapshot().has_value());
    record.begin(kWindowManager, {kBar});
    record.windowMapped(kOldMenu);
    record.windowMapped(kUnmapped);
    record.focusSeen(kTarget);
    record.focusSeen(kTarget); // still the same program: no new number
    record.windowMapped(kNewMenu);
    record.windowUnmapped(kUnmapped);
    const std::optional<WindowAges> ages = record.snapshot();
    ASSERT_TRUE(ages);
    EXPECT_FALSE(ages->windows.contains(kUnmapped));

    struct AgeCase {
        const char* name;
        std::optional<WindowAges> ages;
        std::uint32_t window;
        std::uint32_t focusClient; // read at the check
        bool appeared;
    };
    const AgeCase cases[] = {
        {"no record", std::nullopt, kBar, kTarget, true},
        {"a bar from before the record", ages, kBar, kTarget, false},
        {"a menu from before the focus", ages, kOldMenu, kTarget, false},
        {"a menu after the focus", ages, kNewMenu, kTarget, true},
        {"a window the record does not know yet", ages, kUnknown, kTarget, true},
        {"a window gone and mapped again unseen", ages, kUnmapped, kTarget, true},
        // The focus moved since the record's last look, so after every window it knows.
        {"a menu after a focus the record has not seen", ages, kNewMenu, kOther, false},
        {"an unknown window with an unseen focus", ages, kUnknown, kOther, true},
    };
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appearedAfterFocus(c.ages, c.window, c.focusClient), c.appeared);
    }

    record.end();
    EXPECT_FALSE(record.snapshot().has_value());
}

// A storm of popups (a program mapping and unmapping one thousands of times a second) costs one
// look at the focus per burst read, not one per map, and the record keeps what each look would
// have told: the popups, and the focus in its place among them.
namespace burst {

constexpr std::uint32_t kStorm = kOther + 10; // mapped and unmapped again and again
constexpr std::uint32_t kMenu = kOther + 11;

struct BurstCase {
    const char* name;
    std::vector<std::string> events; // "map", "unmap", "storm" (2,000 maps and unmaps), "active"
    std::uint32_t focusAtTheLook;
    int looks;
    bool menuAppearedAfterFocus; // read with the focus at the look
};

TEST(WindowEventBurstTest, OneLookPerBurstInTheOrderTheLooksWouldHaveFound) {
    const BurstCase cases[] = {
        {"a storm and a menu", {"storm", "map"}, kTarget, 1, true},
        {"a storm alone", {"storm"}, kTarget, 1, false},
        {"unmaps alone", {"unmap", "unmap"}, kTarget, 0, false},
        // The window manager announced the focus's move before the menu opened: newer menu.
        {"the focus announced, then a menu", {"active", "storm", "map"}, kOther, 1, true},
        // Announced after the menu opened: the menu is older than the focus.
        {"a menu, then the focus announced", {"map", "storm", "active"}, kOther, 1, false},
        {"announced on both sides", {"active", "map", "active"}, kOther, 1, false},
        // Nothing announced, the focus moved: a look after the map would have found it moved.
        {"a menu and an unannounced focus", {"map", "storm"}, kOther, 1, false},
    };
    for (const BurstCase& c : cases) {
        SCOPED_TRACE(c.name);
        WindowAgeRecord record;
        record.begin(kTarget, {});
        WindowEventBurst events;
        for (const std::string& event : c.events) {
            if (event == "storm") {
                for (int i = 0; i < 2000; ++i) {
                    events.windowMapped(kStorm);
                    events.windowUnmapped(kStorm);
                }
            } else if (event == "map") {
                events.windowMapped(kMenu);
            } else if (event == "unmap") {
                events.windowUnmapped(kStorm);
            } else {
                events.activeWindowAnnounced();
            }
        }
        int looks = 0;
        events.applyTo(record, [&] {
            ++looks;
            return c.focusAtTheLook;
        });
        EXPECT_EQ(looks, c.looks);
        EXPECT_EQ(events.size(), 0u);
        const std::optional<WindowAges> ages = record.snapshot();
        ASSERT_TRUE(ages);
        EXPECT_FALSE(ages->windows.contains(kStorm));
        EXPECT_EQ(ages->focusClient, c.looks > 0 ? c.focusAtTheLook : kTarget);
        if (ages->windows.contains(kMenu))
            EXPECT_EQ(appearedAfterFocus(ages, kMenu, c.focusAtTheLook), c.menuAppearedAfterFocus);
        else
            EXPECT_FALSE(c.menuAppearedAfterFocus);
    }
}

} // namespace burst

} // namespace
