#include "app/settings/configurationeditor.h"
#include "app/settings/settingsfixture.h"
#include "core/l10ntable.h"

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

using Mode = DictationTriggerMode;

// Stored ids are UUIDs; "A" stands for 00000000-0000-0000-0000-00000000000A.
std::string uuid(const std::string& name) {
    std::string id = "00000000-0000-0000-0000-000000000000";
    id.replace(id.size() - name.size(), name.size(), name);
    return id;
}

ShortcutConfiguration configuration(const std::string& name, const KeyboardShortcut& shortcut,
                                    Mode mode) {
    return ShortcutConfiguration{uuid(name), shortcut, mode, ShortcutAction::dictate()};
}

class SettingsModelConfigurationsTest : public ::testing::Test {
protected:
    // Stores `configurations`, starts the model and forgets what start reported.
    SettingsModel& startWith(std::vector<ShortcutConfiguration> configurations) {
        AppSettings stored = fixture.settingsStore.defaults();
        stored.shortcutConfigurations = std::move(configurations);
        fixture.storeSettings(stored);
        SettingsModel& settings = fixture.startedSettings();
        fixture.analytics.clear();
        return settings;
    }
    const std::vector<ShortcutConfiguration>& list() {
        return fixture.settings().settings().shortcutConfigurations;
    }

    EnglishTable english;
    SettingsFixture fixture;
    const KeyboardShortcut& cmd = KeyboardShortcut::rightCtrl();
    const KeyboardShortcut& opt = KeyboardShortcut::rightAlt();
    const KeyboardShortcut& shift = KeyboardShortcut::rightShift();
};

TEST_F(SettingsModelConfigurationsTest, AddingPrefersTheLastShortcutAndItsFirstFreeMode) {
    SettingsModel& settings = startWith(AppSettings::defaultShortcutConfigurations());
    ASSERT_TRUE(settings.canAddShortcutConfiguration());

    settings.addShortcutConfiguration();

    ASSERT_EQ(list().size(), 4u);
    EXPECT_EQ(list().back().shortcut, opt);
    EXPECT_EQ(list().back().triggerMode, Mode::automatic);
    EXPECT_EQ(list().back().action, ShortcutAction::dictate());
    EXPECT_EQ(fixture.storedSettings().shortcutConfigurations, list());
    EXPECT_EQ(fixture.analytics.names(),
              (std::vector<std::string>{"shortcut_configurations_changed",
                                        "shortcut_configuration_added"}));
}

TEST_F(SettingsModelConfigurationsTest, MovingToAShortcutWhereTheModeDoesNotConflictKeepsTheMode) {
    SettingsModel& settings = startWith(
        {configuration("A", cmd, Mode::automatic), configuration("B", opt, Mode::doubleTap)});
    settings.updateShortcutConfiguration(uuid("B"), cmd);
    EXPECT_EQ(list()[1].shortcut, cmd);
    EXPECT_EQ(list()[1].triggerMode, Mode::doubleTap);
    EXPECT_EQ(
        fixture.analytics.names(),
        (std::vector<std::string>{"shortcut_configurations_changed", "shortcut_key_changed"}));
}

// The mode used to change first, on the old shortcut, where it could clash with a third
// configuration; normalising that intermediate list deleted one of them.
TEST_F(SettingsModelConfigurationsTest, MovingIntoAConflictChangesModeAndShortcutInOneStep) {
    SettingsModel& settings =
        startWith({configuration("A", opt, Mode::doubleTap),
                   configuration("B", cmd, Mode::doubleTap), configuration("C", cmd, Mode::hold)});
    // B's double tap clashes with A's on Right Alt, whose first free mode is automatic. Set
    // on the old shortcut first, automatic would clash with C's hold and drop C.
    settings.updateShortcutConfiguration(uuid("B"), opt);

    ASSERT_EQ(list().size(), 3u);
    EXPECT_EQ(list()[1].id, uuid("B"));
    EXPECT_EQ(list()[1].shortcut, opt);
    EXPECT_EQ(list()[1].triggerMode, Mode::automatic);
    EXPECT_EQ(list()[2].id, uuid("C"));
    EXPECT_EQ(fixture.analytics.names(),
              (std::vector<std::string>{"shortcut_configurations_changed", "shortcut_key_changed",
                                        "shortcut_trigger_mode_changed"}));
}

TEST_F(SettingsModelConfigurationsTest, RefusedEditsChangeNothingAndReportNothing) {
    const std::vector<ShortcutConfiguration> start = {configuration("A", opt, Mode::automatic),
                                                      configuration("B", opt, Mode::doubleTap),
                                                      configuration("C", cmd, Mode::automatic)};
    const KeyboardShortcut letterWithoutModifier(0, 0, false, "A");
    struct Case {
        const char* name;
        std::function<void(SettingsModel&)> edit;
    };
    const std::vector<Case> cases = {
        {"shortcut with no free mode",
         [&](SettingsModel& m) { m.updateShortcutConfiguration(uuid("C"), opt); }},
        {"unusable shortcut",
         [&](SettingsModel& m) {
             m.updateShortcutConfiguration(uuid("C"), letterWithoutModifier);
         }},
        {"unknown id", [&](SettingsModel& m) { m.updateShortcutConfiguration(uuid("Z"), shift); }},
        {"conflicting mode",
         [&](SettingsModel& m) {
             m.updateShortcutConfigurationTriggerMode(uuid("B"), Mode::toggle);
         }},
        {"mode for unknown id",
         [&](SettingsModel& m) {
             m.updateShortcutConfigurationTriggerMode(uuid("Z"), Mode::hold);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture h;
        AppSettings stored = h.settingsStore.defaults();
        stored.shortcutConfigurations = start;
        h.storeSettings(stored);
        SettingsModel& settings = h.startedSettings();
        h.analytics.clear();
        h.defaults.removeValue("tavren.settings.v1").ok();

        c.edit(settings);

        EXPECT_EQ(settings.settings().shortcutConfigurations, start);
        EXPECT_FALSE(h.defaults.contains("tavren.settings.v1"));
        EXPECT_TRUE(h.analytics.events.empty());
    }
}

TEST_F(SettingsModelConfigurationsTest, ToggleAndHoldShareAShortcutButAutomaticDoesNot) {
    SettingsModel& settings =
        startWith({configuration("A", cmd, Mode::hold), configuration("B", cmd, Mode::doubleTap)});
    settings.updateShortcutConfigurationTriggerMode(uuid("B"), Mode::toggle);
    EXPECT_EQ(list()[1].triggerMode, Mode::toggle);
    settings.updateShortcutConfigurationTriggerMode(uuid("B"), Mode::automatic);
    EXPECT_EQ(list()[1].triggerMode, Mode::toggle);
    EXPECT_TRUE(settings.hasAvailableTriggerMode(cmd, uuid("B")));
    EXPECT_FALSE(ConfigurationEditor::hasAvailableTriggerMode(
        {configuration("A", cmd, Mode::hold), configuration("B", cmd, Mode::toggle),
         configuration("C", cmd, Mode::doubleTap)},
        cmd, uuid("D")));
}

TEST_F(SettingsModelConfigurationsTest, TheLastConfigurationCannotBeRemoved) {
    SettingsModel& settings = startWith(
        {configuration("A", cmd, Mode::automatic), configuration("B", opt, Mode::toggle)});
    settings.removeShortcutConfiguration(uuid("A"));
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0].id, uuid("B"));
    EXPECT_EQ(fixture.analytics.names(),
              (std::vector<std::string>{"shortcut_configurations_changed",
                                        "shortcut_configuration_removed"}));
    fixture.analytics.clear();
    settings.removeShortcutConfiguration(uuid("B"));
    EXPECT_EQ(list().size(), 1u);
    EXPECT_TRUE(fixture.analytics.events.empty());
}

TEST_F(SettingsModelConfigurationsTest, AChangedDisplayNameAloneIsSavedWithoutReports) {
    SettingsModel& settings = startWith({configuration("A", cmd, Mode::automatic)});
    KeyboardShortcut renamed = cmd;
    renamed.displayName = "Right Ctrl";
    settings.updateShortcutConfiguration(uuid("A"), renamed);
    EXPECT_EQ(list()[0].shortcut.displayName, "Right Ctrl");
    EXPECT_EQ(fixture.storedSettings().shortcutConfigurations[0].shortcut.displayName,
              "Right Ctrl");
    EXPECT_TRUE(fixture.analytics.events.empty());
}

TEST_F(SettingsModelConfigurationsTest, AFullPresetTableCannotTakeAnotherConfiguration) {
    std::vector<ShortcutConfiguration> full;
    int n = 0;
    for (const KeyboardShortcutPreset& preset : KeyboardShortcutPreset::all()) {
        for (Mode mode : {Mode::automatic, Mode::doubleTap})
            full.push_back(configuration(std::to_string(n++), preset.shortcut, mode));
    }
    SettingsModel& settings = startWith(full);
    const auto before = list();
    EXPECT_FALSE(settings.canAddShortcutConfiguration());
    settings.addShortcutConfiguration();
    EXPECT_EQ(list(), before);
    EXPECT_TRUE(fixture.analytics.events.empty());
}

} // namespace
} // namespace tavren::test
