#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavren {

// The one translation between the stored key vocabulary (KeyboardShortcut key codes and flags)
// and the keys of a Linux keyboard: evdev codes, and X keycodes (evdev + 8). The global shortcut
// monitor, the key synthesizer and the capture dialog all go through it.
//
// Modifiers map by role so that the defaults work on every PC keyboard and the paste chord is
// Ctrl+V: the stored key codes 54/55 are Right/Left Ctrl, 62/59 Right/Left Super and 61/58
// Right/Left Alt (the right one is AltGr), whatever English names stored settings carry for
// them; Shift and Caps Lock are themselves. Fn has no key on X11: shortcuts on it are shown but
// never fire.
// Every other key maps by position. The map is one-to-one in both directions.
struct LinuxKey {
    std::uint16_t keyCode = 0;   // stored key code
    std::uint16_t evdevCode = 0; // linux/input-event-codes.h
    std::string_view linuxName;  // English name on a PC keyboard: "Right Ctrl", "Backspace"
};

struct LinuxKeyMap {
    static constexpr std::uint32_t kXKeycodeOffset = 8;

    // Every mapped key, in stored key-code order.
    static const std::vector<LinuxKey>& all();

    static std::optional<LinuxKey> forKeyCode(std::uint16_t keyCode);
    static std::optional<LinuxKey> forEvdevCode(std::uint16_t evdevCode);

    static std::optional<std::uint16_t> keyCodeFromEvdev(std::uint16_t evdevCode);
    static std::optional<std::uint16_t> evdevFromKeyCode(std::uint16_t keyCode);
    // X keycodes outside 8..255 map to nothing.
    static std::optional<std::uint16_t> keyCodeFromXKeycode(std::uint32_t xKeycode);
    static std::optional<std::uint32_t> xKeycodeFromKeyCode(std::uint16_t keyCode);

    // The English PC name of a stored key code, if the key exists on a PC keyboard.
    static std::optional<std::string_view> linuxName(std::uint16_t keyCode);

    // The event flags of a set of held keys (stored key codes): each modifier key adds its flag.
    // Caps Lock counts only through `capsLockOn`, since it latches rather than being held.
    static std::uint64_t flagsForHeldKeys(const std::vector<std::uint16_t>& heldKeyCodes,
                                          bool capsLockOn = false);
};

} // namespace tavren
