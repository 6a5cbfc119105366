// Whether a keyboard grab keeps our chord from the program with the focus: only another program's
// grab does, told by the popups on the screen and the focus window's client.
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
        // A menu of ours takes the chord for itself.
        Case{"OurMenu", true, kTarget, {kHud, menuOf(kOurs)}, true},
        Case{"OurMenuWithOurWindowFocused", true, kOurs, {menuOf(kOurs)}, true},
        // No program has the focus (None, PointerRoot): the grab cannot be the target's.
        Case{"HeldWithoutFocus", true, 0, {}, true},
        Case{"HeldWithoutFocusAndOnlyOurHud", true, 0, {kHud}, true}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
