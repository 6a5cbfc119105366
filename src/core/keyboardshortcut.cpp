#include "core/keyboardshortcut.h"

#include "core/jsoncoding.h"
#include "core/l10n.h"
#include "core/linuxkeymap.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>

namespace tavren {
namespace {

constexpr std::array<ModifierKey, 10> kModifierKeys = {{
    {54, kModifierCtrl, "Right Command", "Right ⌘", "modifier.rightCommand",
     "modifier.rightCommand.compact"},
    {55, kModifierCtrl, "Left Command", "Left ⌘", "modifier.leftCommand",
     "modifier.leftCommand.compact"},
    {56, kModifierShift, "Left Shift", "Left ⇧", "modifier.leftShift",
     "modifier.leftShift.compact"},
    {57, kModifierCapsLock, "Caps Lock", "Caps Lock", "modifier.capsLock", "modifier.capsLock"},
    {58, kModifierAlt, "Left Option", "Left ⌥", "modifier.leftOption",
     "modifier.leftOption.compact"},
    {59, kModifierSuper, "Left Control", "Left ⌃", "modifier.leftControl",
     "modifier.leftControl.compact"},
    {60, kModifierShift, "Right Shift", "Right ⇧", "modifier.rightShift",
     "modifier.rightShift.compact"},
    {61, kModifierAlt, "Right Option", "Right ⌥", "modifier.rightOption",
     "modifier.rightOption.compact"},
    {62, kModifierSuper, "Right Control", "Right ⌃", "modifier.rightControl",
     "modifier.rightControl.compact"},
    {63, kModifierFn, "Fn", "Fn", "modifier.fn", "modifier.fn"},
}};

constexpr std::array<std::uint16_t, 20> kFunctionKeyCodes = {
    122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90};

struct KeyNameRow {
    std::uint16_t keyCode;
    std::string_view name;
};

constexpr KeyNameRow kKeyNames[] = {
    {0, "A"},         {1, "S"},
    {2, "D"},         {3, "F"},
    {4, "H"},         {5, "G"},
    {6, "Z"},         {7, "X"},
    {8, "C"},         {9, "V"},
    {11, "B"},        {12, "Q"},
    {13, "W"},        {14, "E"},
    {15, "R"},        {16, "Y"},
    {17, "T"},        {18, "1"},
    {19, "2"},        {20, "3"},
    {21, "4"},        {22, "6"},
    {23, "5"},        {24, "="},
    {25, "9"},        {26, "7"},
    {27, "-"},        {28, "8"},
    {29, "0"},        {30, "]"},
    {31, "O"},        {32, "U"},
    {33, "["},        {34, "I"},
    {35, "P"},        {36, "Return"},
    {37, "L"},        {38, "J"},
    {39, "'"},        {40, "K"},
    {41, ";"},        {42, "\\"},
    {43, ","},        {44, "/"},
    {45, "N"},        {46, "M"},
    {47, "."},        {48, "Tab"},
    {49, "Space"},    {50, "`"},
    {51, "Delete"},   {53, "Esc"},
    {63, "Fn"},       {64, "F17"},
    {79, "F18"},      {80, "F19"},
    {90, "F20"},      {96, "F5"},
    {97, "F6"},       {98, "F7"},
    {99, "F3"},       {100, "F8"},
    {101, "F9"},      {103, "F11"},
    {105, "F13"},     {106, "F16"},
    {107, "F14"},     {109, "F10"},
    {111, "F12"},     {113, "F15"},
    {114, "Help"},    {115, "Home"},
    {116, "Page Up"}, {117, "Forward Delete"},
    {118, "F4"},      {119, "End"},
    {120, "F2"},      {121, "Page Down"},
    {122, "F1"},      {123, "Left"},
    {124, "Right"},   {125, "Down"},
    {126, "Up"},
};

constexpr KeyNameRow kKeyLocalizationKeys[] = {
    {36, "key.return"},  {48, "key.tab"},
    {49, "key.space"},   {51, "key.delete"},
    {53, "key.escape"},  {63, "key.fn"},
    {114, "key.help"},   {115, "key.home"},
    {116, "key.pageUp"}, {117, "key.forwardDelete"},
    {119, "key.end"},    {121, "key.pageDown"},
    {123, "key.left"},   {124, "key.right"},
    {125, "key.down"},   {126, "key.up"},
};

struct FlagSymbol {
    std::uint64_t flag;
    std::string_view symbol;
};

constexpr std::array<FlagSymbol, 5> kEventFlagSymbols = {{
    {kModifierSuper, "⌃"},
    {kModifierAlt, "⌥"},
    {kModifierShift, "⇧"},
    {kModifierCtrl, "⌘"},
    {kModifierFn, "Fn"},
}};

// PC order and the localisation keys of the flags.
constexpr std::array<FlagSymbol, 5> kLinuxFlagKeys = {{
    {kModifierCtrl, "modifierFlag.command"},
    {kModifierAlt, "modifierFlag.option"},
    {kModifierShift, "modifierFlag.shift"},
    {kModifierSuper, "modifierFlag.control"},
    {kModifierFn, "modifierFlag.fn"},
}};

// English PC names of the flags' roles, in the order of kLinuxFlagKeys.
constexpr std::array<FlagSymbol, 5> kLinuxFlagNames = {{
    {kModifierCtrl, "Ctrl"},
    {kModifierAlt, "Alt"},
    {kModifierShift, "Shift"},
    {kModifierSuper, "Super"},
    {kModifierFn, "Fn"},
}};

std::string linuxFlagsDisplayString(std::uint64_t flags, std::string_view separator) {
    std::string out;
    for (const auto& [flag, name] : kLinuxFlagNames) {
        if (!(flags & flag))
            continue;
        if (!out.empty())
            out += separator;
        out += name;
    }
    return out;
}

// Fn has no key on a PC keyboard, so the key map has no name for it.
std::string linuxKeyName(std::uint16_t keyCode) {
    if (auto name = LinuxKeyMap::linuxName(keyCode))
        return std::string(*name);
    return KeyboardShortcut::keyName(keyCode);
}

bool isModifierKeyCode(std::uint16_t code) {
    return code >= kKeyCodeRightCtrl && code <= kKeyCodeFn;
}

template <typename Name>
std::string joinSpecificKeys(const std::vector<std::uint16_t>& codes, Name name) {
    std::string out;
    for (auto code : codes) {
        auto modifier = ModifierKey::fromKeyCode(code);
        if (!modifier)
            continue;
        if (!out.empty())
            out += " + ";
        out += name(*modifier);
    }
    return out;
}

std::vector<std::uint16_t> sortedCodes(std::vector<std::uint16_t> codes) {
    std::sort(codes.begin(), codes.end());
    return codes;
}

KeyboardShortcut combination(std::uint64_t flags) {
    return KeyboardShortcut(0, flags, true, eventFlagsDisplayString(flags, " + "));
}

} // namespace

std::optional<ModifierKey> ModifierKey::fromKeyCode(std::uint16_t keyCode) {
    for (const auto& key : kModifierKeys)
        if (key.keyCode == keyCode)
            return key;
    return std::nullopt;
}

const std::vector<ModifierKey>& ModifierKey::all() {
    static const std::vector<ModifierKey> keys(kModifierKeys.begin(), kModifierKeys.end());
    return keys;
}

std::string ModifierKey::localizedDisplayName() const {
    return L10n::localizedString(localizationKey);
}

std::string ModifierKey::localizedCompactDisplayName() const {
    return L10n::localizedString(compactLocalizationKey);
}

std::string eventFlagsDisplayString(std::uint64_t flags, std::string_view separator) {
    std::string out;
    for (const auto& [flag, symbol] : kEventFlagSymbols) {
        if (!(flags & flag))
            continue;
        if (!out.empty())
            out += separator;
        out += symbol;
    }
    return out;
}

std::string modifierFlagsDisplayString(std::uint64_t flags) {
    std::string out;
    if (flags & kModifierSuper)
        out += "^";
    if (flags & kModifierAlt)
        out += "⌥";
    if (flags & kModifierShift)
        out += "⇧";
    if (flags & kModifierCtrl)
        out += "⌘";
    return out;
}

std::string localizedFlagsDisplayString(std::uint64_t flags, std::string_view separator) {
    std::string out;
    for (const auto& [flag, key] : kLinuxFlagKeys) {
        if (!(flags & flag))
            continue;
        if (!out.empty())
            out += separator;
        out += L10n::localizedString(key);
    }
    return out;
}

KeyboardShortcut::KeyboardShortcut(std::uint16_t code, std::uint64_t modifierFlags,
                                   bool modifierOnly, std::string name,
                                   std::vector<std::uint16_t> modifierKeyCodes)
    : keyCode(code), modifiers(modifierFlags), isModifierOnly(modifierOnly),
      displayName(std::move(name)),
      specificModifierKeyCodes(sortedCodes(std::move(modifierKeyCodes))) {}

bool KeyboardShortcut::operator==(const KeyboardShortcut& other) const {
    return keyCode == other.keyCode && modifiers == other.modifiers &&
           isModifierOnly == other.isModifierOnly &&
           specificModifierKeyCodes == other.specificModifierKeyCodes;
}

std::string KeyboardShortcut::id() const {
    std::string out = std::to_string(keyCode) + "-" + std::to_string(modifiers) + "-" +
                      (isModifierOnly ? "true" : "false") + "-";
    for (std::size_t i = 0; i < specificModifierKeyCodes.size(); ++i) {
        if (i > 0)
            out += ".";
        out += std::to_string(specificModifierKeyCodes[i]);
    }
    return out;
}

bool KeyboardShortcut::isFunctionKey() const {
    return std::find(kFunctionKeyCodes.begin(), kFunctionKeyCodes.end(), keyCode) !=
           kFunctionKeyCodes.end();
}

std::string KeyboardShortcut::localizedDisplayName() const {
    if (isModifierOnly) {
        if (auto modifier = ModifierKey::fromKeyCode(keyCode))
            return modifier->localizedDisplayName();
        return localizedFlagsDisplayString(modifiers, " + ");
    }
    if (!specificModifierKeyCodes.empty()) {
        auto keys = joinSpecificKeys(specificModifierKeyCodes, [](const ModifierKey& key) {
            return key.localizedDisplayName();
        });
        return keys + " + " + localizedKeyName(keyCode);
    }
    // Words need a joiner where the symbols stood side by side: "Ctrl+Shift+K".
    auto flags = localizedFlagsDisplayString(modifiers, "+");
    return flags.empty() ? localizedKeyName(keyCode) : flags + "+" + localizedKeyName(keyCode);
}

std::string KeyboardShortcut::localizedCompactDisplayName() const {
    if (isModifierOnly && isModifierKeyCode(keyCode))
        return ModifierKey::fromKeyCode(keyCode)->localizedCompactDisplayName();
    if (isModifierOnly || specificModifierKeyCodes.empty())
        return localizedDisplayName();
    auto keys = joinSpecificKeys(specificModifierKeyCodes, [](const ModifierKey& key) {
        return key.localizedCompactDisplayName();
    });
    return keys + " + " + localizedKeyName(keyCode);
}

std::string KeyboardShortcut::linuxDisplayName() const {
    if (isModifierOnly)
        return isModifierKeyCode(keyCode) ? linuxKeyName(keyCode)
                                          : linuxFlagsDisplayString(modifiers, " + ");
    if (!specificModifierKeyCodes.empty()) {
        auto keys = joinSpecificKeys(specificModifierKeyCodes, [](const ModifierKey& key) {
            return linuxKeyName(key.keyCode);
        });
        return keys + " + " + linuxKeyName(keyCode);
    }
    auto flags = linuxFlagsDisplayString(modifiers, "+");
    return flags.empty() ? linuxKeyName(keyCode) : flags + "+" + linuxKeyName(keyCode);
}

AnalyticsProperties KeyboardShortcut::analyticsProperties() const {
    return {
        {"shortcut", localizedCompactDisplayName()},
        {"shortcut_key_code", static_cast<std::int64_t>(keyCode)},
        {"shortcut_modifier_flags", std::to_string(modifiers)},
        {"shortcut_modifier_count",
         static_cast<std::int64_t>(std::popcount(modifiers & kShortcutModifierMask))},
        {"shortcut_specific_modifier_count",
         static_cast<std::int64_t>(specificModifierKeyCodes.size())},
        {"shortcut_is_modifier_only", isModifierOnly},
    };
}

KeyboardShortcut
KeyboardShortcut::fromKeyDownEvent(std::uint16_t keyCode, std::uint64_t flags,
                                   const std::vector<std::uint16_t>& heldModifierKeyCodes) {
    const std::uint64_t kept = flags & kShortcutModifierMask;
    std::vector<std::uint16_t> specific;
    for (auto code : heldModifierKeyCodes) {
        auto modifier = ModifierKey::fromKeyCode(code);
        if (modifier && (modifier->flag & kept) &&
            std::find(specific.begin(), specific.end(), code) == specific.end())
            specific.push_back(code);
    }
    std::sort(specific.begin(), specific.end());
    auto name = makeDisplayName(keyCode, kept, false, specific);
    return KeyboardShortcut(keyCode, kept, false, std::move(name), std::move(specific));
}

std::optional<KeyboardShortcut> KeyboardShortcut::fromModifierEvent(std::uint16_t keyCode) {
    auto modifier = ModifierKey::fromKeyCode(keyCode);
    if (!modifier)
        return std::nullopt;
    return KeyboardShortcut(keyCode, modifier->flag, true, std::string(modifier->displayName));
}

std::string
KeyboardShortcut::makeDisplayName(std::uint16_t keyCode, std::uint64_t modifiers,
                                  bool isModifierOnly,
                                  const std::vector<std::uint16_t>& specificModifierKeyCodes) {
    if (isModifierOnly) {
        if (auto modifier = ModifierKey::fromKeyCode(keyCode))
            return std::string(modifier->displayName);
    }
    if (!specificModifierKeyCodes.empty()) {
        auto keys =
            joinSpecificKeys(sortedCodes(specificModifierKeyCodes), [](const ModifierKey& key) {
                return std::string(key.compactDisplayName);
            });
        return keys + " + " + keyName(keyCode);
    }
    return modifierFlagsDisplayString(modifiers) + keyName(keyCode);
}

std::string KeyboardShortcut::keyName(std::uint16_t keyCode) {
    for (const auto& row : kKeyNames)
        if (row.keyCode == keyCode)
            return std::string(row.name);
    return "Key " + std::to_string(keyCode);
}

std::string KeyboardShortcut::localizedKeyName(std::uint16_t keyCode) {
    for (const auto& row : kKeyLocalizationKeys)
        if (row.keyCode == keyCode)
            return L10n::localizedString(row.name);
    auto name = keyName(keyCode);
    if (!name.starts_with("Key "))
        return name;
    // Keys without a stored name (the keypad, the ISO key, volume keys) have one on a PC.
    if (auto pcName = LinuxKeyMap::linuxName(keyCode); pcName && !isModifierKeyCode(keyCode))
        return std::string(*pcName);
    return L10n::formattedString("key.generic", {std::to_string(keyCode)});
}

const KeyboardShortcut& KeyboardShortcut::rightCtrl() {
    static const KeyboardShortcut shortcut(54, kModifierCtrl, true, "Right Command");
    return shortcut;
}

const KeyboardShortcut& KeyboardShortcut::rightAlt() {
    static const KeyboardShortcut shortcut(61, kModifierAlt, true, "Right Option");
    return shortcut;
}

const KeyboardShortcut& KeyboardShortcut::rightShift() {
    static const KeyboardShortcut shortcut(60, kModifierShift, true, "Right Shift");
    return shortcut;
}

const KeyboardShortcut& KeyboardShortcut::rightSuper() {
    static const KeyboardShortcut shortcut(62, kModifierSuper, true, "Right Control");
    return shortcut;
}

const KeyboardShortcut& KeyboardShortcut::fn() {
    static const KeyboardShortcut shortcut(63, kModifierFn, true, "Fn");
    return shortcut;
}

const std::vector<KeyboardShortcutPreset>& KeyboardShortcutPreset::all() {
    static const std::vector<KeyboardShortcutPreset> presets = {
        {KeyboardShortcut::rightCtrl()},
        {KeyboardShortcut::rightAlt()},
        {KeyboardShortcut::rightShift()},
        {KeyboardShortcut::rightSuper()},
        {combination(kModifierAlt | kModifierCtrl)},
        {combination(kModifierSuper | kModifierCtrl)},
        {combination(kModifierSuper | kModifierAlt)},
        {combination(kModifierShift | kModifierCtrl)},
        {combination(kModifierAlt | kModifierShift)},
        {combination(kModifierSuper | kModifierShift)},
        {KeyboardShortcut::fn()},
    };
    return presets;
}

void to_json(nlohmann::json& json, const KeyboardShortcut& shortcut) {
    json = nlohmann::json::object();
    json["keyCode"] = shortcut.keyCode;
    json["modifiers"] = shortcut.modifiers;
    json["isModifierOnly"] = shortcut.isModifierOnly;
    json["displayName"] = shortcut.displayName;
    json["specificModifierKeyCodes"] = shortcut.specificModifierKeyCodes;
}

void from_json(const nlohmann::json& json, KeyboardShortcut& shortcut) {
    using namespace json_decode;
    requireObject(json, "KeyboardShortcut");
    KeyboardShortcut out;
    out.keyCode = unsignedInteger<std::uint16_t>(requiredMember(json, "keyCode"), "keyCode");
    out.modifiers = unsignedInteger<std::uint64_t>(requiredMember(json, "modifiers"), "modifiers");
    out.isModifierOnly = boolean(requiredMember(json, "isModifierOnly"), "isModifierOnly");
    out.displayName = string(requiredMember(json, "displayName"), "displayName");
    if (const auto* codes = member(json, "specificModifierKeyCodes")) {
        if (!codes->is_array())
            throw JsonDecodingError("expected an array at \"specificModifierKeyCodes\"");
        for (const auto& code : *codes)
            out.specificModifierKeyCodes.push_back(
                unsignedInteger<std::uint16_t>(code, "specificModifierKeyCodes"));
        std::sort(out.specificModifierKeyCodes.begin(), out.specificModifierKeyCodes.end());
    }
    shortcut = std::move(out);
}

} // namespace tavren

std::size_t std::hash<tavren::KeyboardShortcut>::operator()(
    const tavren::KeyboardShortcut& shortcut) const noexcept {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(shortcut.keyCode);
    mix(std::hash<std::uint64_t>{}(shortcut.modifiers));
    mix(shortcut.isModifierOnly ? 1 : 0);
    mix(shortcut.specificModifierKeyCodes.size());
    for (auto code : shortcut.specificModifierKeyCodes)
        mix(code);
    return seed;
}
