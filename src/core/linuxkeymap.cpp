#include "core/linuxkeymap.h"

#include "core/keyboardshortcut.h"

#include <algorithm>
#include <iterator>

namespace tavren {
namespace {

// Stored key code, evdev code (linux/input-event-codes.h), PC name.
constexpr LinuxKey kKeys[] = {
    {0, 30, "A"},
    {1, 31, "S"},
    {2, 32, "D"},
    {3, 33, "F"},
    {4, 35, "H"},
    {5, 34, "G"},
    {6, 44, "Z"},
    {7, 45, "X"},
    {8, 46, "C"},
    {9, 47, "V"},
    {10, 86, "<"}, // ISO key left of Z (KEY_102ND)
    {11, 48, "B"},
    {12, 16, "Q"},
    {13, 17, "W"},
    {14, 18, "E"},
    {15, 19, "R"},
    {16, 21, "Y"},
    {17, 20, "T"},
    {18, 2, "1"},
    {19, 3, "2"},
    {20, 4, "3"},
    {21, 5, "4"},
    {22, 7, "6"},
    {23, 6, "5"},
    {24, 13, "="},
    {25, 10, "9"},
    {26, 8, "7"},
    {27, 12, "-"},
    {28, 9, "8"},
    {29, 11, "0"},
    {30, 27, "]"},
    {31, 24, "O"},
    {32, 22, "U"},
    {33, 26, "["},
    {34, 23, "I"},
    {35, 25, "P"},
    {36, 28, "Enter"},
    {37, 38, "L"},
    {38, 36, "J"},
    {39, 40, "'"},
    {40, 37, "K"},
    {41, 39, ";"},
    {42, 43, "\\"},
    {43, 51, ","},
    {44, 53, "/"},
    {45, 49, "N"},
    {46, 50, "M"},
    {47, 52, "."},
    {48, 15, "Tab"},
    {49, 57, "Space"},
    {50, 41, "`"},
    {51, 14, "Backspace"},
    {53, 1, "Esc"},
    {54, 97, "Right Ctrl"},
    {55, 29, "Left Ctrl"},
    {56, 42, "Left Shift"},
    {57, 58, "Caps Lock"},
    {58, 56, "Left Alt"},
    {59, 125, "Left Super"},
    {60, 54, "Right Shift"},
    {61, 100, "Right Alt"},
    {62, 126, "Right Super"},
    {64, 187, "F17"},
    {65, 83, "KP ."},
    {67, 55, "KP *"},
    {69, 78, "KP +"},
    {71, 69, "Num Lock"}, // Clear sits where a PC keypad has Num Lock
    {72, 115, "Volume Up"},
    {73, 114, "Volume Down"},
    {74, 113, "Mute"},
    {75, 98, "KP /"},
    {76, 96, "KP Enter"},
    {78, 74, "KP -"},
    {79, 188, "F18"},
    {80, 189, "F19"},
    {81, 117, "KP ="},
    {82, 82, "KP 0"},
    {83, 79, "KP 1"},
    {84, 80, "KP 2"},
    {85, 81, "KP 3"},
    {86, 75, "KP 4"},
    {87, 76, "KP 5"},
    {88, 77, "KP 6"},
    {89, 71, "KP 7"},
    {90, 190, "F20"},
    {91, 72, "KP 8"},
    {92, 73, "KP 9"},
    {96, 63, "F5"},
    {97, 64, "F6"},
    {98, 65, "F7"},
    {99, 61, "F3"},
    {100, 66, "F8"},
    {101, 67, "F9"},
    {103, 87, "F11"},
    {105, 183, "F13"},
    {106, 186, "F16"},
    {107, 184, "F14"},
    {109, 68, "F10"},
    {111, 88, "F12"},
    {113, 185, "F15"},
    {114, 110, "Insert"}, // Help sits where a PC keyboard has Insert
    {115, 102, "Home"},
    {116, 104, "Page Up"},
    {117, 111, "Delete"},
    {118, 62, "F4"},
    {119, 107, "End"},
    {120, 60, "F2"},
    {121, 109, "Page Down"},
    {122, 59, "F1"},
    {123, 105, "Left"},
    {124, 106, "Right"},
    {125, 108, "Down"},
    {126, 103, "Up"},
};

const std::vector<LinuxKey>& table() {
    static const std::vector<LinuxKey> keys(std::begin(kKeys), std::end(kKeys));
    return keys;
}

} // namespace

const std::vector<LinuxKey>& LinuxKeyMap::all() {
    return table();
}

std::optional<LinuxKey> LinuxKeyMap::forKeyCode(std::uint16_t keyCode) {
    const auto& keys = table();
    auto it = std::find_if(keys.begin(), keys.end(),
                           [&](const LinuxKey& key) { return key.keyCode == keyCode; });
    return it == keys.end() ? std::nullopt : std::optional<LinuxKey>(*it);
}

std::optional<LinuxKey> LinuxKeyMap::forEvdevCode(std::uint16_t evdevCode) {
    const auto& keys = table();
    auto it = std::find_if(keys.begin(), keys.end(),
                           [&](const LinuxKey& key) { return key.evdevCode == evdevCode; });
    return it == keys.end() ? std::nullopt : std::optional<LinuxKey>(*it);
}

std::optional<std::uint16_t> LinuxKeyMap::keyCodeFromEvdev(std::uint16_t evdevCode) {
    if (auto key = forEvdevCode(evdevCode))
        return key->keyCode;
    return std::nullopt;
}

std::optional<std::uint16_t> LinuxKeyMap::evdevFromKeyCode(std::uint16_t keyCode) {
    if (auto key = forKeyCode(keyCode))
        return key->evdevCode;
    return std::nullopt;
}

std::optional<std::uint16_t> LinuxKeyMap::keyCodeFromXKeycode(std::uint32_t xKeycode) {
    if (xKeycode < kXKeycodeOffset || xKeycode > 255)
        return std::nullopt;
    return keyCodeFromEvdev(static_cast<std::uint16_t>(xKeycode - kXKeycodeOffset));
}

std::optional<std::uint32_t> LinuxKeyMap::xKeycodeFromKeyCode(std::uint16_t keyCode) {
    if (auto evdev = evdevFromKeyCode(keyCode))
        return *evdev + kXKeycodeOffset;
    return std::nullopt;
}

std::optional<std::string_view> LinuxKeyMap::linuxName(std::uint16_t keyCode) {
    if (auto key = forKeyCode(keyCode))
        return key->linuxName;
    return std::nullopt;
}

std::uint64_t LinuxKeyMap::flagsForHeldKeys(const std::vector<std::uint16_t>& heldKeyCodes,
                                            bool capsLockOn) {
    std::uint64_t flags = capsLockOn ? kModifierCapsLock : 0;
    for (auto code : heldKeyCodes) {
        if (code == kKeyCodeCapsLock)
            continue;
        if (auto modifier = ModifierKey::fromKeyCode(code))
            flags |= modifier->flag;
    }
    return flags;
}

} // namespace tavren
