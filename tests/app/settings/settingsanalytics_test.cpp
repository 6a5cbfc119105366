#include "app/settings/settingsanalytics.h"
#include "app/settings/settingsdiff.h"
#include "core/l10ntable.h"
#include "support/analyticsproperty.h"

#include <gtest/gtest.h>

namespace tavren {
namespace {

using test::property;

ShortcutConfiguration configuration(std::string id, KeyboardShortcut shortcut,
                                    DictationTriggerMode mode,
                                    ShortcutAction action = ShortcutAction::dictate()) {
    return ShortcutConfiguration{std::move(id), std::move(shortcut), mode, std::move(action)};
}

std::vector<std::string> names(const std::vector<AnalyticsEvent>& events) {
    std::vector<std::string> result;
    for (const AnalyticsEvent& event : events)
        result.push_back(event.name);
    return result;
}

class SettingsAnalyticsTest : public ::testing::Test {
protected:
    EnglishTable english;
    const ShortcutConfiguration a =
        configuration("A", KeyboardShortcut::rightCtrl(), DictationTriggerMode::automatic);
    const ShortcutConfiguration b =
        configuration("B", KeyboardShortcut::rightAlt(), DictationTriggerMode::doubleTap,
                      ShortcutAction::translate(TranslationLanguage::english()));
};

TEST_F(SettingsAnalyticsTest, ReorderingReportsOnlyTheSummary) {
    const auto events = SettingsAnalytics::shortcutConfigurationChanges({a, b}, {b, a});
    ASSERT_EQ(names(events), std::vector<std::string>{"shortcut_configurations_changed"});
    EXPECT_EQ(property(events[0], "configuration_count"), AnalyticsValue(std::int64_t{2}));
    EXPECT_EQ(property(events[0], "ai_action_count"), AnalyticsValue(std::int64_t{1}));
}

TEST_F(SettingsAnalyticsTest, AnEmptyListRemovesEveryConfigurationWithCountZero) {
    const auto events = SettingsAnalytics::shortcutConfigurationChanges({a, b}, {});
    ASSERT_EQ(names(events), (std::vector<std::string>{"shortcut_configurations_changed",
                                                       "shortcut_configuration_removed",
                                                       "shortcut_configuration_removed"}));
    EXPECT_EQ(property(events[0], "configuration_count"), AnalyticsValue(std::int64_t{0}));
    EXPECT_EQ(property(events[0], "ai_action_count"), AnalyticsValue(std::int64_t{0}));
    EXPECT_EQ(property(events[1], "trigger_mode"), AnalyticsValue(std::string("automatic")));
    EXPECT_EQ(property(events[2], "trigger_mode"), AnalyticsValue(std::string("doubleTap")));
    EXPECT_EQ(property(events[2], "configuration_count"), AnalyticsValue(std::int64_t{0}));
}

TEST_F(SettingsAnalyticsTest, ANewIdIsAnAdditionAndARemovalNotAChange) {
    ShortcutConfiguration replacement = a;
    replacement.id = "C";
    const auto events = SettingsAnalytics::shortcutConfigurationChanges({a}, {replacement});
    EXPECT_EQ(names(events), (std::vector<std::string>{"shortcut_configurations_changed",
                                                       "shortcut_configuration_added",
                                                       "shortcut_configuration_removed"}));
}

TEST_F(SettingsAnalyticsTest, EachChangedPartIsReportedInOrderWithItsPreviousValue) {
    ShortcutConfiguration changed = a;
    changed.shortcut = KeyboardShortcut::rightShift();
    changed.triggerMode = DictationTriggerMode::hold;
    changed.action = ShortcutAction::style(TextStyle::summary);
    const auto events = SettingsAnalytics::shortcutConfigurationChanges({a}, {changed});
    ASSERT_EQ(names(events), (std::vector<std::string>{
                                 "shortcut_configurations_changed", "shortcut_key_changed",
                                 "shortcut_trigger_mode_changed", "shortcut_action_changed"}));
    EXPECT_EQ(property(events[1], "previous_shortcut"),
              AnalyticsValue(KeyboardShortcut::rightCtrl().localizedCompactDisplayName()));
    EXPECT_EQ(property(events[1], "trigger_mode"), AnalyticsValue(std::string("hold")));
    EXPECT_EQ(property(events[1], "action"), AnalyticsValue(std::string("style")));
    EXPECT_EQ(property(events[2], "previous_trigger_mode"),
              AnalyticsValue(std::string("automatic")));
    EXPECT_EQ(property(events[3], "previous_action"), AnalyticsValue(std::string("dictate")));
    EXPECT_EQ(property(events[3], "style"), AnalyticsValue(std::string("summary")));
}

TEST_F(SettingsAnalyticsTest, ANewTargetLanguageIsAnActionChangeFromTranslate) {
    ShortcutConfiguration changed = b;
    changed.action = ShortcutAction::translate(TranslationLanguage("de"));
    const auto events = SettingsAnalytics::shortcutConfigurationChanges({b}, {changed});
    ASSERT_EQ(names(events), (std::vector<std::string>{"shortcut_configurations_changed",
                                                       "shortcut_action_changed"}));
    EXPECT_EQ(property(events[1], "previous_action"), AnalyticsValue(std::string("translate")));
    EXPECT_EQ(property(events[1], "target_language"), AnalyticsValue(std::string("de")));
}

TEST(SettingsAnalyticsValueTest, DescriptionsReadBackAsTheValue) {
    const std::vector<std::pair<AnalyticsValue, std::string>> cases = {
        {true, "true"},
        {false, "false"},
        {1.1, "1.1"},
        {0.12, "0.12"},
        {2.0, "2"},
        {std::int64_t{42}, "42"},
        {std::string("system_default"), "system_default"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(SettingsAnalytics::valueDescription(value), text);
}

TEST(SettingsDiffTest, TheMicrophoneIsReportedByKindNeverById) {
    struct Case {
        std::optional<std::string> before;
        std::optional<std::string> after;
        std::optional<std::string> reported;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "usb-mic", "custom"},
        {"usb-mic", "other-mic", "custom"},
        {"usb-mic", std::nullopt, "system_default"},
        {"usb-mic", "usb-mic", std::nullopt},
    };
    for (const Case& c : cases) {
        AppSettings before;
        before.selectedInputDeviceUID = c.before;
        AppSettings after;
        after.selectedInputDeviceUID = c.after;
        const auto change =
            settingChange(*settingFieldByKey("selectedInputDeviceUID"), before, after);
        ASSERT_EQ(change.has_value(), c.reported.has_value());
        if (change) {
            EXPECT_EQ(change->setting, "microphone_source");
            EXPECT_EQ(change->value, AnalyticsValue(*c.reported));
        }
    }
}

TEST(SettingsDiffTest, ChangesComeInTheOrderTheyAreApplied) {
    AppSettings before;
    AppSettings after;
    after.localOnlyMode = true;
    after.appearance = AppAppearance::dark;
    after.language = AppLanguage::german;
    after.launchAtLogin = !before.launchAtLogin;
    std::vector<std::string> settings;
    for (const SettingChange& change : settingChanges(before, after))
        settings.push_back(change.setting);
    EXPECT_EQ(settings, (std::vector<std::string>{"launch_at_login", "language", "appearance",
                                                  "local_only_mode"}));
}

} // namespace
} // namespace tavren
