#include "core/linuxkeymap.h"

#include "core/keyboardshortcut.h"

#include <gtest/gtest.h>

#include <set>

using namespace tavren;

namespace {

TEST(LinuxKeyMap, ModifiersMapByRoleBothWays) {
    struct Case {
        std::uint16_t keyCode;
        std::optional<std::uint16_t> evdev;
    } cases[] = {
        {54, 97},           // Right Ctrl
        {55, 29},           // Left Ctrl
        {56, 42},           // Left Shift
        {57, 58},           // Caps Lock
        {58, 56},           // Left Alt
        {59, 125},          // Left Super
        {60, 54},           // Right Shift
        {61, 100},          // Right Alt (AltGr)
        {62, 126},          // Right Super
        {63, std::nullopt}, // Fn: no key on X11
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxKeyMap::evdevFromKeyCode(c.keyCode), c.evdev) << c.keyCode;
        if (!c.evdev)
            continue;
        EXPECT_EQ(LinuxKeyMap::keyCodeFromEvdev(*c.evdev), c.keyCode);
        EXPECT_EQ(LinuxKeyMap::xKeycodeFromKeyCode(c.keyCode), *c.evdev + 8u);
        EXPECT_EQ(LinuxKeyMap::keyCodeFromXKeycode(*c.evdev + 8u), c.keyCode);
    }
}

TEST(LinuxKeyMap, KeysMapByPosition) {
    struct Case {
        std::uint16_t keyCode;
        std::uint16_t evdev;
        const char* name;
    } cases[] = {
        {0, 30, "A"},         {9, 47, "V"},         {8, 46, "C"},       {40, 37, "K"},
        {29, 11, "0"},        {36, 28, "Enter"},    {49, 57, "Space"},  {51, 14, "Backspace"},
        {53, 1, "Esc"},       {117, 111, "Delete"}, {122, 59, "F1"},    {111, 88, "F12"},
        {105, 183, "F13"},    {90, 190, "F20"},     {123, 105, "Left"}, {126, 103, "Up"},
        {76, 96, "KP Enter"}, {10, 86, "<"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxKeyMap::evdevFromKeyCode(c.keyCode), c.evdev) << c.name;
        EXPECT_EQ(LinuxKeyMap::keyCodeFromEvdev(c.evdev), c.keyCode) << c.name;
        EXPECT_EQ(LinuxKeyMap::linuxName(c.keyCode), std::string_view(c.name));
    }
}

TEST(LinuxKeyMap, IsOneToOneAndCoversEveryNamedKey) {
    std::set<std::uint16_t> codes, evdevs;
    for (const auto& key : LinuxKeyMap::all()) {
        EXPECT_TRUE(codes.insert(key.keyCode).second) << key.keyCode;
        EXPECT_TRUE(evdevs.insert(key.evdevCode).second) << key.evdevCode;
        EXPECT_FALSE(key.linuxName.empty());
    }
    // Every key with a stored name exists on a PC keyboard, except Fn.
    for (std::uint16_t code = 0; code < 128; ++code) {
        if (KeyboardShortcut::keyName(code).starts_with("Key ") || code == kKeyCodeFn)
            continue;
        EXPECT_TRUE(LinuxKeyMap::forKeyCode(code)) << code;
    }
}

TEST(LinuxKeyMap, UnknownCodesMapToNothing) {
    EXPECT_FALSE(LinuxKeyMap::keyCodeFromEvdev(99)); // Print Screen has no stored code
    EXPECT_FALSE(LinuxKeyMap::keyCodeFromXKeycode(0));
    EXPECT_FALSE(LinuxKeyMap::keyCodeFromXKeycode(7));
    EXPECT_FALSE(LinuxKeyMap::keyCodeFromXKeycode(256));
    EXPECT_FALSE(LinuxKeyMap::xKeycodeFromKeyCode(200));
    EXPECT_EQ(LinuxKeyMap::keyCodeFromXKeycode(38), 0); // X keycode 38 is the A key
}

TEST(LinuxKeyMap, FlagsOfHeldKeys) {
    EXPECT_EQ(LinuxKeyMap::flagsForHeldKeys({}), 0u);
    EXPECT_EQ(LinuxKeyMap::flagsForHeldKeys({54, 55, 40}), kModifierCtrl);
    EXPECT_EQ(LinuxKeyMap::flagsForHeldKeys({56, 58, 59, 63}),
              kModifierShift | kModifierAlt | kModifierSuper | kModifierFn);
    EXPECT_EQ(LinuxKeyMap::flagsForHeldKeys({57}), 0u);
    EXPECT_EQ(LinuxKeyMap::flagsForHeldKeys({}, true), kModifierCapsLock);
}

} // namespace
