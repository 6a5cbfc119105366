#include "core/keyboardshortcut.h"

#include "core/jsoncoding.h"
#include "core/l10ntable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

using namespace tavren;
using nlohmann::json;

namespace {

KeyboardShortcut keyShortcut(std::uint16_t keyCode, std::uint64_t modifiers,
                             std::vector<std::uint16_t> specific = {}) {
    return KeyboardShortcut(keyCode, modifiers, false, "name", std::move(specific));
}

TEST(KeyboardShortcut, IdentityAndEqualityIgnoreTheDisplayName) {
    EXPECT_EQ(KeyboardShortcut::rightCtrl().id(), "54-1048576-true-");
    auto k = KeyboardShortcut(40, kModifierShift | kModifierCtrl, false, "x", {54});
    EXPECT_EQ(k.id(), "40-1179648-false-54");
    EXPECT_EQ(KeyboardShortcut(40, kModifierCtrl, false, "a", {60, 54}).id(),
              "40-1048576-false-54.60");

    auto renamed = k;
    renamed.displayName = "something else";
    EXPECT_EQ(k, renamed);
    EXPECT_EQ(std::hash<KeyboardShortcut>{}(k), std::hash<KeyboardShortcut>{}(renamed));
    EXPECT_EQ(k.id(), renamed.id());

    struct Case {
        KeyboardShortcut other;
    } differing[] = {
        {KeyboardShortcut(41, kModifierShift | kModifierCtrl, false, "x", {54})},
        {KeyboardShortcut(40, kModifierCtrl, false, "x", {54})},
        {KeyboardShortcut(40, kModifierShift | kModifierCtrl, true, "x", {54})},
        {KeyboardShortcut(40, kModifierShift | kModifierCtrl, false, "x", {54, 55})},
        {KeyboardShortcut(40, kModifierShift | kModifierCtrl, false, "x", {})},
    };
    std::unordered_set<KeyboardShortcut> set{k};
    for (const auto& c : differing) {
        EXPECT_NE(k, c.other) << c.other.id();
        EXPECT_NE(k.id(), c.other.id());
        set.insert(c.other);
    }
    EXPECT_EQ(set.size(), 6u);
}

TEST(KeyboardShortcut, JsonRoundTripAndDecoding) {
    const auto shortcut = KeyboardShortcut(40, 0x120000, false, "⇧⌘K", {60, 54});
    json encoded = shortcut;
    EXPECT_EQ(encoded, json::parse(R"({"keyCode":40,"modifiers":1179648,"isModifierOnly":false,
        "displayName":"⇧⌘K","specificModifierKeyCodes":[54,60]})"));
    EXPECT_EQ(encoded.get<KeyboardShortcut>(), shortcut);
    EXPECT_EQ(encoded.get<KeyboardShortcut>().displayName, "⇧⌘K");
    json empty = KeyboardShortcut::rightCtrl();
    ASSERT_TRUE(empty.contains("specificModifierKeyCodes"));
    EXPECT_TRUE(empty["specificModifierKeyCodes"].empty());

    auto unsorted = json::parse(R"({"keyCode":40,"modifiers":1048576,"isModifierOnly":false,
                         "displayName":"","specificModifierKeyCodes":[60,54]})")
                        .get<KeyboardShortcut>();
    EXPECT_EQ(unsorted.specificModifierKeyCodes, (std::vector<std::uint16_t>{54, 60}));
    auto without = json::parse(R"({"keyCode":54,"modifiers":1048576,"isModifierOnly":true,
                                   "displayName":"Right Command"})")
                       .get<KeyboardShortcut>();
    EXPECT_EQ(without, KeyboardShortcut::rightCtrl());
    // Every bit of the 64-bit mask survives.
    auto high = json::parse(R"({"keyCode":0,"modifiers":18446744073709551615,
                                "isModifierOnly":true,"displayName":""})")
                    .get<KeyboardShortcut>();
    EXPECT_EQ(high.modifiers, ~std::uint64_t{0});
    EXPECT_EQ(json(high)["modifiers"].get<std::uint64_t>(), ~std::uint64_t{0});
    // A whole number written with a fraction is that number.
    EXPECT_EQ(json::parse(R"({"keyCode":54.0,"modifiers":1048576.0,"isModifierOnly":true,
                              "displayName":""})")
                  .get<KeyboardShortcut>(),
              KeyboardShortcut::rightCtrl());
}

TEST(KeyboardShortcut, MalformedJsonIsAnError) {
    const char* cases[] = {
        R"({"modifiers":1048576,"isModifierOnly":true,"displayName":"x"})",
        R"({"keyCode":54,"isModifierOnly":true,"displayName":"x"})",
        R"({"keyCode":54,"modifiers":1048576,"displayName":"x"})",
        R"({"keyCode":54,"modifiers":1048576,"isModifierOnly":true})",
        R"({"keyCode":null,"modifiers":1048576,"isModifierOnly":true,"displayName":"x"})",
        R"({"keyCode":"54","modifiers":1048576,"isModifierOnly":true,"displayName":"x"})",
        R"({"keyCode":-1,"modifiers":1048576,"isModifierOnly":true,"displayName":"x"})",
        R"({"keyCode":65536,"modifiers":1048576,"isModifierOnly":true,"displayName":"x"})",
        R"({"keyCode":54.5,"modifiers":1048576,"isModifierOnly":true,"displayName":"x"})",
        R"({"keyCode":54,"modifiers":true,"isModifierOnly":true,"displayName":"x"})",
        R"({"keyCode":54,"modifiers":1e30,"isModifierOnly":true,"displayName":"x"})",
        R"({"keyCode":65536.0,"modifiers":0,"isModifierOnly":true,"displayName":"x"})",
        R"({"keyCode":54,"modifiers":-1,"isModifierOnly":true,"displayName":"x"})",
        R"({"keyCode":54,"modifiers":1048576,"isModifierOnly":1,"displayName":"x"})",
        R"({"keyCode":54,"modifiers":1048576,"isModifierOnly":true,"displayName":5})",
        R"({"keyCode":54,"modifiers":1048576,"isModifierOnly":true,"displayName":"x",
            "specificModifierKeyCodes":54})",
        R"({"keyCode":54,"modifiers":1048576,"isModifierOnly":true,"displayName":"x",
            "specificModifierKeyCodes":["54"]})",
        R"([54])",
    };
    for (const char* text : cases)
        EXPECT_THROW(json::parse(text).get<KeyboardShortcut>(), JsonDecodingError) << text;
}

TEST(KeyboardShortcut, KeyNames) {
    EnglishTable table;
    struct Case {
        std::uint16_t code;
        const char* english;
        const char* shown;
    } cases[] = {
        {0, "A", "A"},
        {10, "Key 10", "<"},
        {36, "Return", "Enter"},
        {42, "\\", "\\"},
        {50, "`", "`"},
        {51, "Delete", "Backspace"},
        {52, "Key 52", "Key 52"},
        {54, "Key 54", "Key 54"},
        {63, "Fn", "Fn"},
        {82, "Key 82", "KP 0"},
        {96, "F5", "F5"},
        {114, "Help", "Insert"},
        {117, "Forward Delete", "Delete"},
        {126, "Up", "Up"},
        {200, "Key 200", "Key 200"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyboardShortcut::keyName(c.code), c.english) << c.code;
        EXPECT_EQ(KeyboardShortcut::localizedKeyName(c.code), c.shown) << c.code;
    }
}

TEST(KeyboardShortcut, FunctionKeys) {
    const std::uint16_t functionKeys[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                          103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    int count = 0;
    for (std::uint16_t code = 0; code < 200; ++code) {
        const bool expected = std::find(std::begin(functionKeys), std::end(functionKeys), code) !=
                              std::end(functionKeys);
        EXPECT_EQ(keyShortcut(code, 0).isFunctionKey(), expected) << code;
        count += expected;
    }
    EXPECT_EQ(count, 20);
}

TEST(KeyboardShortcut, FlagDisplayStrings) {
    EXPECT_EQ(eventFlagsDisplayString(kModifierCapsLock, " + "), "");
    EXPECT_EQ(eventFlagsDisplayString(0, " + "), "");
    EXPECT_EQ(eventFlagsDisplayString(kShortcutModifierMask, " + "), "⌃ + ⌥ + ⇧ + ⌘ + Fn");
    EXPECT_EQ(eventFlagsDisplayString(kModifierShift | kModifierCtrl, ""), "⇧⌘");
    EXPECT_EQ(modifierFlagsDisplayString(kShortcutModifierMask | kModifierCapsLock), "^⌥⇧⌘");

    EnglishTable table;
    EXPECT_EQ(localizedFlagsDisplayString(kShortcutModifierMask, "+"), "Ctrl+Alt+Shift+Super+Fn");
    EXPECT_EQ(localizedFlagsDisplayString(kModifierCapsLock, "+"), "");
}

TEST(KeyboardShortcut, StoredShownAndLinuxNames) {
    EnglishTable table;
    const auto& presets = KeyboardShortcutPreset::all();
    struct Case {
        KeyboardShortcut shortcut;
        const char* stored;
        const char* shown;
        const char* compact;
        const char* linux; // in every interface language
    } cases[] = {
        {KeyboardShortcut::rightCtrl(), "Right Command", "Right Ctrl", "Right Ctrl", "Right Ctrl"},
        {KeyboardShortcut::rightSuper(), "Right Control", "Right Super", "Right Super",
         "Right Super"},
        {KeyboardShortcut::rightAlt(), "Right Option", "Right Alt", "Right Alt", "Right Alt"},
        {*KeyboardShortcut::fromModifierEvent(57), "Caps Lock", "Caps Lock", "Caps Lock",
         "Caps Lock"},
        {KeyboardShortcut::fn(), "Fn", "Fn", "Fn", "Fn"},
        {presets[4].shortcut, "⌥ + ⌘", "Ctrl + Alt", "Ctrl + Alt", "Ctrl + Alt"},
        {KeyboardShortcut::fromKeyDownEvent(40, kModifierShift | kModifierCtrl, {}), "⇧⌘K",
         "Ctrl+Shift+K", "Ctrl+Shift+K", "Ctrl+Shift+K"},
        {KeyboardShortcut::fromKeyDownEvent(49, kModifierSuper, {}), "^Space", "Super+Space",
         "Super+Space", "Super+Space"},
        {KeyboardShortcut::fromKeyDownEvent(96, 0, {}), "F5", "F5", "F5", "F5"},
        // Keys whose stored English name is not the PC key's.
        {KeyboardShortcut::fromKeyDownEvent(51, kModifierCtrl, {}), "⌘Delete", "Ctrl+Backspace",
         "Ctrl+Backspace", "Ctrl+Backspace"},
        {KeyboardShortcut::fromKeyDownEvent(36, kModifierFn, {}), "Return", "Fn+Enter", "Fn+Enter",
         "Fn+Enter"},
        {KeyboardShortcut::fromKeyDownEvent(40, kModifierCtrl | kModifierShift, {56, 54}),
         "Right ⌘ + Left ⇧ + K", "Right Ctrl + Left Shift + K", "Right Ctrl + Left Shift + K",
         "Right Ctrl + Left Shift + K"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shortcut.displayName, c.stored);
        EXPECT_EQ(c.shortcut.localizedDisplayName(), c.shown) << c.stored;
        EXPECT_EQ(c.shortcut.localizedCompactDisplayName(), c.compact) << c.stored;
        EXPECT_EQ(c.shortcut.linuxDisplayName(), c.linux) << c.stored;
    }
    L10n::setLanguage(AppLanguage::german);
    ASSERT_NE(KeyboardShortcut::rightCtrl().localizedDisplayName(), "Right Ctrl");
    for (const auto& c : cases)
        EXPECT_EQ(c.shortcut.linuxDisplayName(), c.linux) << c.stored << " in German";
}

TEST(KeyboardShortcut, FromKeyDownEventKeepsOnlyHeldModifiersOfKeptFlags) {
    struct Case {
        std::uint64_t flags;
        std::vector<std::uint16_t> held;
        std::uint64_t modifiers;
        std::vector<std::uint16_t> specific;
    } cases[] = {
        // Caps Lock is dropped from the flags and never a specific key.
        {kModifierCapsLock | kModifierShift, {56, 57}, kModifierShift, {56}},
        // Right Alt needs Alt, which is not held.
        {kModifierCtrl, {55, 61}, kModifierCtrl, {55}},
        {kModifierCtrl | kModifierShift, {60, 54, 40}, kModifierCtrl | kModifierShift, {54, 60}},
        {kModifierFn | kModifierSuper | 0x100, {63, 62}, kModifierFn | kModifierSuper, {62, 63}},
        {0, {54}, 0, {}},
    };
    for (const auto& c : cases) {
        auto shortcut = KeyboardShortcut::fromKeyDownEvent(40, c.flags, c.held);
        EXPECT_EQ(shortcut.keyCode, 40);
        EXPECT_FALSE(shortcut.isModifierOnly);
        EXPECT_EQ(shortcut.modifiers, c.modifiers);
        EXPECT_EQ(shortcut.specificModifierKeyCodes, c.specific);
    }
}

TEST(KeyboardShortcut, FromModifierEventAndModifierKeys) {
    EXPECT_FALSE(KeyboardShortcut::fromModifierEvent(40));
    EXPECT_FALSE(KeyboardShortcut::fromModifierEvent(53));
    auto caps = KeyboardShortcut::fromModifierEvent(57);
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->modifiers, kModifierCapsLock);
    EXPECT_TRUE(caps->isModifierOnly);
    EXPECT_EQ(*KeyboardShortcut::fromModifierEvent(54), KeyboardShortcut::rightCtrl());

    EXPECT_EQ(ModifierKey::all().size(), 10u);
    for (std::uint16_t code = 0; code < 130; ++code)
        EXPECT_EQ(ModifierKey::fromKeyCode(code).has_value(), code >= 54 && code <= 63) << code;
    EXPECT_EQ(ModifierKey::fromKeyCode(57)->compactLocalizationKey, "modifier.capsLock");
    EXPECT_EQ(ModifierKey::fromKeyCode(63)->compactLocalizationKey, "modifier.fn");
}

TEST(KeyboardShortcut, Presets) {
    const auto& presets = KeyboardShortcutPreset::all();
    ASSERT_EQ(presets.size(), 11u);
    const std::pair<std::uint16_t, std::uint64_t> expected[] = {
        {54, 0x100000}, {61, 0x80000}, {60, 0x20000}, {62, 0x40000}, {0, 0x180000}, {0, 0x140000},
        {0, 0xC0000},   {0, 0x120000}, {0, 0xA0000},  {0, 0x60000},  {63, 0x800000}};
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(presets[i].shortcut.keyCode, expected[i].first) << i;
        EXPECT_EQ(presets[i].shortcut.modifiers, expected[i].second) << i;
        EXPECT_TRUE(presets[i].shortcut.isModifierOnly);
        EXPECT_TRUE(presets[i].shortcut.specificModifierKeyCodes.empty());
        EXPECT_EQ(presets[i].id(), presets[i].shortcut.id());
    }
    EXPECT_EQ(presets[5].shortcut.displayName, "⌃ + ⌘");
    EXPECT_EQ(presets[10].shortcut.displayName, "Fn");
}

TEST(KeyboardShortcut, AnalyticsProperties) {
    EnglishTable table;
    auto shortcut = KeyboardShortcut(40, kModifierCtrl | kModifierCapsLock | 0x1, false, "x", {55});
    auto properties = shortcut.analyticsProperties();
    EXPECT_EQ(properties.at("shortcut"), AnalyticsValue(std::string("Left Ctrl + K")));
    EXPECT_EQ(properties.at("shortcut_key_code"), AnalyticsValue(std::int64_t{40}));
    EXPECT_EQ(properties.at("shortcut_modifier_flags"), AnalyticsValue(std::string("1114113")));
    EXPECT_EQ(properties.at("shortcut_modifier_count"), AnalyticsValue(std::int64_t{1}));
    EXPECT_EQ(properties.at("shortcut_specific_modifier_count"), AnalyticsValue(std::int64_t{1}));
    EXPECT_EQ(properties.at("shortcut_is_modifier_only"), AnalyticsValue(false));
    EXPECT_EQ(properties.size(), 6u);
}

} // namespace
