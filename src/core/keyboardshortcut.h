#pragma once

#include "core/analyticsproperties.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Shortcuts are stored in one key vocabulary on every desktop: the virtual key codes and event
// flag bits below. The X11 layer translates at the boundary (LinuxKeyMap).

namespace tavren {

inline constexpr std::uint64_t kModifierCapsLock = 0x10000;
inline constexpr std::uint64_t kModifierShift = 0x20000;
inline constexpr std::uint64_t kModifierSuper = 0x40000;
inline constexpr std::uint64_t kModifierAlt = 0x80000;
inline constexpr std::uint64_t kModifierCtrl = 0x100000;
inline constexpr std::uint64_t kModifierFn = 0x800000;
// Shift, Super, Alt, Ctrl and Fn: the flags a shortcut can hold (Caps Lock is not one).
inline constexpr std::uint64_t kShortcutModifierMask = 0x9E0000;

// Key codes of the modifier keys (54 to 63) and a few keys others refer to by code.
inline constexpr std::uint16_t kKeyCodeRightCtrl = 54;
inline constexpr std::uint16_t kKeyCodeLeftCtrl = 55;
inline constexpr std::uint16_t kKeyCodeLeftShift = 56;
inline constexpr std::uint16_t kKeyCodeCapsLock = 57;
inline constexpr std::uint16_t kKeyCodeLeftAlt = 58;
inline constexpr std::uint16_t kKeyCodeLeftSuper = 59;
inline constexpr std::uint16_t kKeyCodeRightShift = 60;
inline constexpr std::uint16_t kKeyCodeRightAlt = 61;
inline constexpr std::uint16_t kKeyCodeRightSuper = 62;
inline constexpr std::uint16_t kKeyCodeFn = 63;
inline constexpr std::uint16_t kKeyCodeC = 8;
inline constexpr std::uint16_t kKeyCodeV = 9;
inline constexpr std::uint16_t kKeyCodeEscape = 53;

// One row of the fixed modifier-key table (key codes 54 to 63).
struct ModifierKey {
    std::uint16_t keyCode = 0;
    std::uint64_t flag = 0;
    std::string_view displayName;        // stored English name: "Right Command"
    std::string_view compactDisplayName; // "Right ⌘"
    std::string_view localizationKey;    // "modifier.rightCommand"
    std::string_view compactLocalizationKey;

    // The row of a key code 54 to 63; nothing for any other code. The one lookup of modifier keys
    // for the shortcut monitor, the local key monitors and the capture dialog.
    static std::optional<ModifierKey> fromKeyCode(std::uint16_t keyCode);
    static const std::vector<ModifierKey>& all();

    std::string localizedDisplayName() const;
    std::string localizedCompactDisplayName() const;

    bool operator==(const ModifierKey&) const = default;
};

// The stored symbols of the set flags in the order Super "⌃", Alt "⌥", Shift "⇧", Ctrl "⌘",
// "Fn", with `separator` between neighbours; Caps Lock is never shown. Used for stored names.
std::string eventFlagsDisplayString(std::uint64_t flags, std::string_view separator);
// "^", "⌥", "⇧", "⌘" of the set flags, no separator, Fn not shown. Used for stored names.
std::string modifierFlagsDisplayString(std::uint64_t flags);
// The names shown to the user for the set flags, in the order a PC desktop writes them
// (Ctrl, Alt, Shift, Super, Fn), localised, joined by `separator`.
std::string localizedFlagsDisplayString(std::uint64_t flags, std::string_view separator);

// The key or keys that drive dictation: one modifier key (keyCode 54..63, isModifierOnly), a
// combination of modifiers (keyCode 0, isModifierOnly), or an ordinary key with the modifier
// flags held and optionally the exact left or right modifier keys.
struct KeyboardShortcut {
    std::uint16_t keyCode = 0;
    std::uint64_t modifiers = 0;
    bool isModifierOnly = false;
    // English name made when the shortcut is created and stored with it (log lines use it).
    std::string displayName;
    // Exact modifier keys (54..63) that must be held; always sorted ascending.
    std::vector<std::uint16_t> specificModifierKeyCodes;

    KeyboardShortcut() = default;
    KeyboardShortcut(std::uint16_t keyCode, std::uint64_t modifiers, bool isModifierOnly,
                     std::string displayName,
                     std::vector<std::uint16_t> specificModifierKeyCodes = {});

    // Equality ignores the display name.
    bool operator==(const KeyboardShortcut& other) const;

    // "<keyCode>-<modifiers>-<true|false>-<codes joined by '.'>", e.g. "54-1048576-true-".
    std::string id() const;
    // F1 to F20: usable without modifiers.
    bool isFunctionKey() const;

    // The names shown to the user, in the current interface language.
    std::string localizedDisplayName() const;
    std::string localizedCompactDisplayName() const;
    // The English name on a PC keyboard ("Right Ctrl", "Ctrl+Shift+K"), whatever the interface
    // language: what log lines and the diagnostic report call the key. The stored displayName
    // keeps the names the settings were written with.
    std::string linuxDisplayName() const;

    // "shortcut", "shortcut_key_code", "shortcut_modifier_flags", "shortcut_modifier_count",
    // "shortcut_specific_modifier_count", "shortcut_is_modifier_only".
    AnalyticsProperties analyticsProperties() const;

    // A key shortcut from a key-down: keeps the shortcut flags of `flags` (Caps Lock dropped) and
    // those held modifier keys whose flag is kept.
    static KeyboardShortcut
    fromKeyDownEvent(std::uint16_t keyCode, std::uint64_t flags,
                     const std::vector<std::uint16_t>& heldModifierKeyCodes);
    // The one-key modifier shortcut of a modifier key (54..63), else nothing.
    static std::optional<KeyboardShortcut> fromModifierEvent(std::uint16_t keyCode);

    // The stored English name of a shortcut with these fields.
    static std::string makeDisplayName(std::uint16_t keyCode, std::uint64_t modifiers,
                                       bool isModifierOnly,
                                       const std::vector<std::uint16_t>& specificModifierKeyCodes);
    // English name of a key code ("A", "Return", "F5"; "Key 10" for a code without a name).
    static std::string keyName(std::uint16_t keyCode);
    // The key's name shown to the user.
    static std::string localizedKeyName(std::uint16_t keyCode);

    static const KeyboardShortcut& rightCtrl();
    static const KeyboardShortcut& rightAlt();
    static const KeyboardShortcut& rightShift();
    static const KeyboardShortcut& rightSuper();
    static const KeyboardShortcut& fn();
};

// One entry of the activation-shortcut picker; identity and equality are the shortcut's.
struct KeyboardShortcutPreset {
    KeyboardShortcut shortcut;

    std::string id() const { return shortcut.id(); }
    bool operator==(const KeyboardShortcutPreset&) const = default;

    // The eleven presets in picker order: Right Ctrl first, Fn last.
    static const std::vector<KeyboardShortcutPreset>& all();
};

// JSON: {"keyCode", "modifiers" (unsigned 64-bit), "isModifierOnly", "displayName",
// "specificModifierKeyCodes"}; all five always written. Reading requires the first four
// (JsonDecodingError otherwise); the list is optional and sorted after reading.
void to_json(nlohmann::json& json, const KeyboardShortcut& shortcut);
void from_json(const nlohmann::json& json, KeyboardShortcut& shortcut);

} // namespace tavren

template <> struct std::hash<tavren::KeyboardShortcut> {
    std::size_t operator()(const tavren::KeyboardShortcut& shortcut) const noexcept;
};
