#include "core/shortcutconfiguration.h"

#include "core/appsettings.h"
#include "core/jsoncoding.h"
#include "core/l10ntable.h"
#include "core/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tavren;
using nlohmann::json;
using M = DictationTriggerMode;

namespace {

ShortcutConfiguration config(const KeyboardShortcut& shortcut, M mode,
                             ShortcutAction action = ShortcutAction::dictate(),
                             std::string id = makeUuid()) {
    return ShortcutConfiguration{std::move(id), shortcut, mode, std::move(action)};
}

const KeyboardShortcut& rightCtrl() {
    return KeyboardShortcut::rightCtrl();
}
const KeyboardShortcut& rightAlt() {
    return KeyboardShortcut::rightAlt();
}

std::vector<M> modesOf(const std::vector<ShortcutConfiguration>& list) {
    std::vector<M> out;
    for (const auto& c : list)
        out.push_back(c.triggerMode);
    return out;
}

TEST(ShortcutConfigurationRules, ConflictTable) {
    // Rows and columns in the order automatic, toggle, hold, doubleTap.
    const bool expected[4][4] = {{true, true, true, false},
                                 {true, true, false, false},
                                 {true, false, true, false},
                                 {false, false, false, true}};
    const auto& modes = allDictationTriggerModes();
    for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t b = 0; b < 4; ++b)
            EXPECT_EQ(ShortcutConfigurationRules::triggerModesConflict(modes[a], modes[b]),
                      expected[a][b])
                << a << "," << b;
}

TEST(ShortcutConfigurationRules, UsableShortcuts) {
    struct Case {
        KeyboardShortcut shortcut;
        bool usable;
    } cases[] = {
        {KeyboardShortcut(0, 0, false, "A"), false},
        {KeyboardShortcut(96, 0, false, "F5"), true},
        {KeyboardShortcut(0, kModifierFn, false, "Fn A"), false},
        {KeyboardShortcut(0, kModifierSuper, false, "^A"), true},
        {KeyboardShortcut(0, kModifierCapsLock, false, "A"), false},
        {KeyboardShortcut(0, 0, true, ""), false},
        {KeyboardShortcut(57, kModifierCapsLock, true, "Caps Lock"), false},
        {KeyboardShortcut::fn(), true},
        {KeyboardShortcut(0, kModifierShift | kModifierAlt, true, ""), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortcutConfigurationRules::isUsable(c.shortcut), c.usable) << c.shortcut.id();
    for (const auto& preset : KeyboardShortcutPreset::all())
        EXPECT_TRUE(ShortcutConfigurationRules::isUsable(preset.shortcut));
}

TEST(ShortcutConfigurationRules, NormalisationKeepsEarlierEntries) {
    struct Case {
        const char* name;
        std::vector<ShortcutConfiguration> input;
        std::vector<M> modes;
    } cases[] = {
        {"automatic then toggle",
         {config(rightCtrl(), M::automatic), config(rightCtrl(), M::toggle)},
         {M::automatic}},
        {"toggle then automatic",
         {config(rightCtrl(), M::toggle), config(rightCtrl(), M::automatic)},
         {M::toggle}},
        {"three distinguishable",
         {config(rightCtrl(), M::toggle), config(rightCtrl(), M::hold),
          config(rightCtrl(), M::doubleTap)},
         {M::toggle, M::hold, M::doubleTap}},
        {"same mode, other action",
         {config(rightCtrl(), M::hold),
          config(rightCtrl(), M::hold, ShortcutAction::style(TextStyle::pirate))},
         {M::hold}},
        {"other shortcut never conflicts",
         {config(rightCtrl(), M::automatic), config(rightAlt(), M::automatic)},
         {M::automatic, M::automatic}},
    };
    for (const auto& c : cases) {
        auto result = AppSettings::normalizedShortcutConfigurations(c.input);
        EXPECT_EQ(modesOf(result), c.modes) << c.name;
        EXPECT_EQ(result.front(), c.input.front()) << c.name;
    }
}

TEST(ShortcutConfigurationRules, NormalisationRenewsRepeatedIdsOnlyOfKeptEntries) {
    const std::string id = makeUuid();
    auto result = AppSettings::normalizedShortcutConfigurations(
        {config(rightCtrl(), M::hold, ShortcutAction::dictate(), id),
         config(rightAlt(), M::hold, ShortcutAction::dictate(), id)});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].id, id);
    EXPECT_NE(result[1].id, id);
    EXPECT_TRUE(normalizedUuid(result[1].id));
    EXPECT_EQ(result[1].shortcut, rightAlt());

    // A dropped entry's id does not count as seen.
    auto kept = AppSettings::normalizedShortcutConfigurations(
        {config(KeyboardShortcut(0, 0, false, "A"), M::hold, ShortcutAction::dictate(), id),
         config(rightAlt(), M::hold, ShortcutAction::dictate(), id)});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, id);
}

TEST(ShortcutConfigurationRules, NormalisationFallsBackToTheDefaults) {
    const auto& defaults = AppSettings::defaultShortcutConfigurations();
    ASSERT_EQ(defaults.size(), 3u);
    EXPECT_EQ(defaults[0],
              config(rightCtrl(), M::automatic, ShortcutAction::dictate(), defaults[0].id));
    EXPECT_EQ(defaults[1],
              config(rightCtrl(), M::doubleTap,
                     ShortcutAction::translate(TranslationLanguage("en")), defaults[1].id));
    EXPECT_EQ(defaults[2], config(rightAlt(), M::doubleTap,
                                  ShortcutAction::style(TextStyle::simplify), defaults[2].id));
    EXPECT_EQ(AppSettings::normalizedShortcutConfigurations({}), defaults);
    EXPECT_EQ(AppSettings::normalizedShortcutConfigurations(
                  {config(KeyboardShortcut(0, 0, false, "A"), M::toggle)}),
              defaults);
    EXPECT_EQ(AppSettings::normalizedShortcutConfigurations(defaults), defaults);
    // Made once per process.
    EXPECT_EQ(AppSettings::defaultShortcutConfigurations()[0].id, defaults[0].id);
}

TEST(ShortcutConfigurationRules, NormalisationIsIdempotent) {
    const std::string id = makeUuid();
    const std::vector<std::vector<ShortcutConfiguration>> lists = {
        {},
        AppSettings::defaultShortcutConfigurations(),
        {config(rightCtrl(), M::automatic, ShortcutAction::dictate(), id),
         config(rightCtrl(), M::toggle, ShortcutAction::dictate(), id),
         config(rightAlt(), M::hold, ShortcutAction::dictate(), id),
         config(rightAlt(), M::toggle, ShortcutAction::dictate(), id), config(rightAlt(), M::hold),
         config(KeyboardShortcut(96, 0, false, "F5"), M::doubleTap, ShortcutAction::dictate(), id),
         config(KeyboardShortcut(0, 0, true, ""), M::doubleTap)},
    };
    for (const auto& list : lists) {
        auto once = AppSettings::normalizedShortcutConfigurations(list);
        EXPECT_EQ(AppSettings::normalizedShortcutConfigurations(once), once);
    }
}

TEST(ShortcutConfigurationRules, AvailableTriggerModes) {
    const auto& defaults = AppSettings::defaultShortcutConfigurations();
    using Rules = ShortcutConfigurationRules;
    EXPECT_TRUE(Rules::availableTriggerModes(rightCtrl(), std::nullopt, defaults).empty());
    EXPECT_EQ(Rules::availableTriggerModes(rightCtrl(), defaults[0].id, defaults),
              (std::vector<M>{M::automatic, M::toggle, M::hold}));
    EXPECT_EQ(Rules::availableTriggerModes(rightCtrl(), defaults[1].id, defaults),
              (std::vector<M>{M::doubleTap}));
    EXPECT_EQ(Rules::availableTriggerModes(rightAlt(), std::nullopt, defaults),
              (std::vector<M>{M::automatic, M::toggle, M::hold}));
    EXPECT_EQ(Rules::availableTriggerModes(KeyboardShortcut::fn(), std::nullopt, defaults),
              allDictationTriggerModes());
    // A display name does not make another shortcut.
    auto renamed = rightCtrl();
    renamed.displayName = "renamed";
    EXPECT_TRUE(Rules::availableTriggerModes(renamed, std::nullopt, defaults).empty());
}

TEST(ShortcutConfigurationRules, NextAvailableConfiguration) {
    using Rules = ShortcutConfigurationRules;
    const auto& defaults = AppSettings::defaultShortcutConfigurations();
    const auto& presets = KeyboardShortcutPreset::all();

    auto next = Rules::nextAvailableConfiguration(rightAlt(), defaults);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->shortcut, rightAlt());
    EXPECT_EQ(next->triggerMode, M::automatic);
    EXPECT_EQ(next->action, ShortcutAction::dictate());
    EXPECT_TRUE(normalizedUuid(next->id));

    // Right Ctrl full: the search starts after it, at Right Alt.
    next = Rules::nextAvailableConfiguration(rightCtrl(), defaults);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->shortcut, rightAlt());
    EXPECT_EQ(next->shortcut.displayName, "Right Option");

    // Every preset full: nothing.
    std::vector<ShortcutConfiguration> full;
    for (const auto& preset : presets) {
        full.push_back(config(preset.shortcut, M::automatic));
        full.push_back(config(preset.shortcut, M::doubleTap));
    }
    EXPECT_FALSE(Rules::nextAvailableConfiguration(rightCtrl(), full));

    // A full captured shortcut starts the search at the first preset; one preset left free at
    // the start and one at the end shows where it starts.
    const auto captured = KeyboardShortcut(40, kModifierCtrl, false, "⌘K");
    auto almost = full;
    almost.erase(almost.begin(), almost.begin() + 2); // frees Right Ctrl
    almost.push_back(config(captured, M::automatic));
    almost.push_back(config(captured, M::doubleTap));
    next = Rules::nextAvailableConfiguration(captured, almost);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->shortcut, rightCtrl());

    // Preferred Right Alt full, Right Ctrl free: wraps around to it.
    std::vector<ShortcutConfiguration> wrap;
    for (const auto& preset : presets) {
        if (preset.shortcut == rightCtrl())
            continue;
        wrap.push_back(config(preset.shortcut, M::automatic));
        wrap.push_back(config(preset.shortcut, M::doubleTap));
    }
    next = Rules::nextAvailableConfiguration(rightAlt(), wrap);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->shortcut, rightCtrl());
}

TEST(ShortcutConfiguration, Json) {
    const auto original = config(rightAlt(), M::hold, ShortcutAction::style(TextStyle::email));
    json encoded = original;
    EXPECT_EQ(encoded.size(), 4u);
    EXPECT_EQ(encoded.get<ShortcutConfiguration>(), original);

    auto lowerId = json::parse(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
        "shortcut":{"keyCode":54,"modifiers":1048576,"isModifierOnly":true,"displayName":"x"}})")
                       .get<ShortcutConfiguration>();
    EXPECT_EQ(lowerId.id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(lowerId.triggerMode, M::automatic);
    EXPECT_EQ(lowerId.action, ShortcutAction::dictate());

    const char* shortcut =
        R"({"keyCode":54,"modifiers":1048576,"isModifierOnly":true,"displayName":"x"})";
    auto a =
        json::parse(std::string(R"({"shortcut":)") + shortcut + "}").get<ShortcutConfiguration>();
    auto b =
        json::parse(std::string(R"({"shortcut":)") + shortcut + "}").get<ShortcutConfiguration>();
    EXPECT_NE(a.id, b.id);

    const std::string withShortcut = std::string(R"({"shortcut":)") + shortcut;
    const std::vector<std::string> malformed = {
        R"({"id":"x","shortcut":)" + std::string(shortcut) + "}",
        R"({"triggerMode":"hold"})",
        withShortcut + R"(,"triggerMode":"Hold"})",
        withShortcut + R"(,"action":"dictate"})",
        R"({"id":5,"shortcut":)" + std::string(shortcut) + "}",
    };
    for (const auto& text : malformed)
        EXPECT_THROW(json::parse(text).get<ShortcutConfiguration>(), JsonDecodingError) << text;
}

TEST(ShortcutConfiguration, AnalyticsProperties) {
    EnglishTable table;
    auto properties =
        config(rightCtrl(), M::doubleTap, ShortcutAction::translate(TranslationLanguage("de")))
            .analyticsProperties();
    EXPECT_EQ(properties.at("trigger_mode"), AnalyticsValue(std::string("doubleTap")));
    EXPECT_EQ(properties.at("target_language"), AnalyticsValue(std::string("de")));
    EXPECT_EQ(properties.at("action"), AnalyticsValue(std::string("translate")));
    EXPECT_EQ(properties.at("shortcut"), AnalyticsValue(std::string("Right Ctrl")));
    EXPECT_EQ(properties.size(), 9u);
}

} // namespace
