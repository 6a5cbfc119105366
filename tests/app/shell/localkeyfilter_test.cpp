#include "app/shell/localkeyfilter.h"

#include <gtest/gtest.h>

#include <set>

namespace tavren {
namespace {

using Type = LocalKeyEvent::Type;

constexpr std::uint16_t kKeyCodeK = 40;
constexpr std::uint16_t kKeyCodeSpace = 49;

class FakeHost final : public LocalKeyFilterHost {
public:
    std::vector<KeyboardShortcut> shortcutsForLocalEventSuppression() const override {
        return shortcuts;
    }
    bool shortcutCaptureIsActive() const override { return captureActive; }
    bool useEscapeToCancelRecording() const override { return useEscape; }
    bool dictationIsIdle() const override { return idle; }
    void cancelDictationFlow(const std::string& source) override { cancels.push_back(source); }
    bool modifierKeyIsDown(std::uint16_t keyCode) const override {
        return desktopHeld.contains(keyCode);
    }

    std::vector<KeyboardShortcut> shortcuts;
    bool captureActive = false;
    bool useEscape = true;
    bool idle = true;
    std::set<std::uint16_t> desktopHeld;
    std::vector<std::string> cancels;
};

LocalKeyEvent key(Type type, std::uint16_t code, std::uint64_t flags = 0, bool presented = false) {
    return LocalKeyEvent{type, code, flags, presented};
}

TEST(LocalKeyFilterTest, PlainEscape) {
    struct Case {
        const char* name;
        LocalKeyEvent event;
        bool captureActive;
        bool useEscape;
        bool idle;
        bool delivered;
        bool cancels;
    };
    const Case cases[] = {
        {"setting off: withheld, nothing cancelled", key(Type::keyDown, kKeyCodeEscape), false,
         false, false, false, false},
        {"running: cancelled and withheld", key(Type::keyDown, kKeyCodeEscape), false, true, false,
         false, true},
        {"idle: withheld, nothing cancelled", key(Type::keyDown, kKeyCodeEscape), false, true, true,
         false, false},
        {"capture sheet records: delivered", key(Type::keyDown, kKeyCodeEscape), true, true, false,
         true, false},
        {"shift-escape reaches the window", key(Type::keyDown, kKeyCodeEscape, kModifierShift),
         false, true, false, true, false},
        {"a dialog has it: delivered", key(Type::keyDown, kKeyCodeEscape, 0, /*presented=*/true),
         false, true, false, true, false},
        {"caps lock does not make it less plain",
         key(Type::keyDown, kKeyCodeEscape, kModifierCapsLock), false, true, false, false, true},
        {"the key-up is delivered", key(Type::keyUp, kKeyCodeEscape), false, true, false, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.captureActive = c.captureActive;
        host.useEscape = c.useEscape;
        host.idle = c.idle;
        LocalKeyFilter filter(host);
        EXPECT_EQ(filter.handle(c.event), c.delivered);
        EXPECT_EQ(host.cancels, c.cancels ? std::vector<std::string>{"local_escape"}
                                          : std::vector<std::string>{});
    }
}

TEST(LocalKeyFilterTest, ConfiguredKeyShortcutIsWithheldOnDownAndItsUp) {
    FakeHost host;
    host.shortcuts = {KeyboardShortcut(kKeyCodeK, kModifierCtrl | kModifierShift, false, "K")};
    LocalKeyFilter filter(host);

    EXPECT_FALSE(filter.handle(key(Type::keyDown, kKeyCodeK, kModifierCtrl | kModifierShift)));
    // A key-repeat down is withheld like the first.
    EXPECT_FALSE(filter.handle(key(Type::keyDown, kKeyCodeK, kModifierCtrl | kModifierShift)));
    // Its up is withheld even when the modifiers went first.
    EXPECT_FALSE(filter.handle(key(Type::keyUp, kKeyCodeK, 0)));
    // An up whose down was not withheld reaches the window.
    EXPECT_TRUE(filter.handle(key(Type::keyUp, kKeyCodeK, 0)));
    // Other flags, other keys: delivered.
    EXPECT_TRUE(filter.handle(key(Type::keyDown, kKeyCodeK, kModifierCtrl)));
    EXPECT_TRUE(filter.handle(key(Type::keyDown, kKeyCodeSpace, kModifierCtrl | kModifierShift)));
}

TEST(LocalKeyFilterTest, SpecificModifierKeysMustBeHeld) {
    const KeyboardShortcut rightCtrlK(kKeyCodeK, kModifierCtrl, false, "Right Ctrl+K",
                                      {kKeyCodeRightCtrl});
    struct Case {
        const char* name;
        std::vector<std::uint16_t> pressedHere; // modifier keys seen pressed in our windows
        std::set<std::uint16_t> desktopHeld;    // the desktop's own key state
        bool withheld;
    };
    const Case cases[] = {
        {"right key seen here", {kKeyCodeRightCtrl}, {}, true},
        {"left key does not satisfy it", {kKeyCodeLeftCtrl}, {}, false},
        {"right key held before our window had the focus", {}, {kKeyCodeRightCtrl}, true},
        {"nothing held", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.shortcuts = {rightCtrlK};
        host.desktopHeld = c.desktopHeld;
        LocalKeyFilter filter(host);
        for (std::uint16_t code : c.pressedHere)
            EXPECT_TRUE(filter.handle(key(Type::modifiersChanged, code, kModifierCtrl)));
        EXPECT_EQ(filter.handle(key(Type::keyDown, kKeyCodeK, kModifierCtrl)), !c.withheld);
    }
}

TEST(LocalKeyFilterTest, ModifierChangesAreTrackedButAlwaysDelivered) {
    FakeHost host;
    const KeyboardShortcut ctrlShift(0, kModifierCtrl | kModifierShift, true, "Ctrl+Shift");
    host.shortcuts = {ctrlShift};
    LocalKeyFilter filter(host);

    EXPECT_TRUE(filter.handle(key(Type::modifiersChanged, kKeyCodeRightCtrl, kModifierCtrl)));
    EXPECT_TRUE(filter.pressedModifierKeyCodes().contains(kKeyCodeRightCtrl));
    // Both flags of the combination held: recognised as that shortcut.
    EXPECT_TRUE(filter.handle(
        key(Type::modifiersChanged, kKeyCodeLeftShift, kModifierCtrl | kModifierShift)));
    EXPECT_TRUE(filter.suppressedModifierShortcuts().contains(ctrlShift));
    // One of them released: still in progress.
    EXPECT_TRUE(filter.handle(key(Type::modifiersChanged, kKeyCodeLeftShift, kModifierCtrl)));
    EXPECT_TRUE(filter.suppressedModifierShortcuts().contains(ctrlShift));
    // All released: forgotten.
    EXPECT_TRUE(filter.handle(key(Type::modifiersChanged, kKeyCodeRightCtrl, 0)));
    EXPECT_FALSE(filter.pressedModifierKeyCodes().contains(kKeyCodeRightCtrl));
    EXPECT_FALSE(filter.suppressedModifierShortcuts().contains(ctrlShift));
}

TEST(LocalKeyFilterTest, CaptureDialogAndOtherDialogsGetEveryKey) {
    FakeHost host;
    host.shortcuts = {KeyboardShortcut(kKeyCodeK, kModifierCtrl, false, "K")};
    LocalKeyFilter filter(host);
    EXPECT_TRUE(filter.handle(key(Type::keyDown, kKeyCodeK, kModifierCtrl, true)));
    host.captureActive = true;
    EXPECT_TRUE(filter.handle(key(Type::keyDown, kKeyCodeK, kModifierCtrl)));
}

} // namespace
} // namespace tavren
