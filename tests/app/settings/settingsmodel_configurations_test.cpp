#include "app/appmodelharness.h"
#include "app/settings/configurationeditor.h"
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

class AppModelConfigurationsTest : public ::testing::Test {
protected:
    // Stores `configurations`, starts the model and forgets what start reported.
    AppModel& startWith(std::vector<ShortcutConfiguration> configurations) {
        AppSettings stored = harness.settingsStore.defaults();
        stored.shortcutConfigurations = std::move(configurations);
        harness.storeSettings(stored);
        AppModel& model = harness.startedModel();
        harness.analytics.clear();
        return model;
    }
    const std::vector<ShortcutConfiguration>& list() {
        return harness.model->settings().settings().shortcutConfigurations;
    }

    EnglishTable english;
    AppModelHarness harness;
    const KeyboardShortcut& cmd = KeyboardShortcut::rightCtrl();
    const KeyboardShortcut& opt = KeyboardShortcut::rightAlt();
    const KeyboardShortcut& shift = KeyboardShortcut::rightShift();
};

TEST_F(AppModelConfigurationsTest, AddingPrefersTheLastShortcutAndItsFirstFreeMode) {
    AppModel& model = startWith(AppSettings::defaultShortcutConfigurations());
    ASSERT_TRUE(model.settings().canAddShortcutConfiguration());

    model.settings().addShortcutConfiguration();

    ASSERT_EQ(list().size(), 4u);
    EXPECT_EQ(list().back().shortcut, opt);
    EXPECT_EQ(list().back().triggerMode, Mode::automatic);
    EXPECT_EQ(list().back().action, ShortcutAction::dictate());
    EXPECT_EQ(harness.storedSettings().shortcutConfigurations, list());
    EXPECT_EQ(harness.analytics.names(),
              (std::vector<std::string>{"shortcut_configurations_changed",
                                        "shortcut_configuration_added"}));
    EXPECT_EQ(harness.shortcutMonitor.shortcuts().size(), 4u);
}

TEST_F(AppModelConfigurationsTest, MovingToAShortcutWhereTheModeDoesNotConflictKeepsTheMode) {
    AppModel& model = startWith(
        {configuration("A", cmd, Mode::automatic), configuration("B", opt, Mode::doubleTap)});
    model.settings().updateShortcutConfiguration(uuid("B"), cmd);
    EXPECT_EQ(list()[1].shortcut, cmd);
    EXPECT_EQ(list()[1].triggerMode, Mode::doubleTap);
    EXPECT_EQ(
        harness.analytics.names(),
        (std::vector<std::string>{"shortcut_configurations_changed", "shortcut_key_changed"}));
}

// The mode used to change first, on the old shortcut, where it could clash with a third
// configuration; normalising that intermediate list deleted one of them.
TEST_F(AppModelConfigurationsTest, MovingIntoAConflictChangesModeAndShortcutInOneStep) {
    AppModel& model =
        startWith({configuration("A", opt, Mode::doubleTap),
                   configuration("B", cmd, Mode::doubleTap), configuration("C", cmd, Mode::hold)});
    // B's double tap clashes with A's on Right Alt, whose first free mode is automatic. Set
    // on the old shortcut first, automatic would clash with C's hold and drop C.
    model.settings().updateShortcutConfiguration(uuid("B"), opt);

    ASSERT_EQ(list().size(), 3u);
    EXPECT_EQ(list()[1].id, uuid("B"));
    EXPECT_EQ(list()[1].shortcut, opt);
    EXPECT_EQ(list()[1].triggerMode, Mode::automatic);
    EXPECT_EQ(list()[2].id, uuid("C"));
    EXPECT_EQ(harness.analytics.names(),
              (std::vector<std::string>{"shortcut_configurations_changed", "shortcut_key_changed",
                                        "shortcut_trigger_mode_changed"}));
}

TEST_F(AppModelConfigurationsTest, RefusedEditsChangeNothingAndReportNothing) {
    const std::vector<ShortcutConfiguration> start = {configuration("A", opt, Mode::automatic),
                                                      configuration("B", opt, Mode::doubleTap),
                                                      configuration("C", cmd, Mode::automatic)};
    const KeyboardShortcut letterWithoutModifier(0, 0, false, "A");
    struct Case {
        const char* name;
        std::function<void(AppModel&)> edit;
    };
    const std::vector<Case> cases = {
        {"shortcut with no free mode",
         [&](AppModel& m) { m.settings().updateShortcutConfiguration(uuid("C"), opt); }},
        {"unusable shortcut",
         [&](AppModel& m) {
             m.settings().updateShortcutConfiguration(uuid("C"), letterWithoutModifier);
         }},
        {"unknown id",
         [&](AppModel& m) { m.settings().updateShortcutConfiguration(uuid("Z"), shift); }},
        {"conflicting mode",
         [&](AppModel& m) {
             m.settings().updateShortcutConfigurationTriggerMode(uuid("B"), Mode::toggle);
         }},
        {"mode for unknown id",
         [&](AppModel& m) {
             m.settings().updateShortcutConfigurationTriggerMode(uuid("Z"), Mode::hold);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppModelHarness h;
        AppSettings stored = h.settingsStore.defaults();
        stored.shortcutConfigurations = start;
        h.storeSettings(stored);
        AppModel& model = h.startedModel();
        h.analytics.clear();
        h.defaults.removeValue("tavren.settings.v1").ok();

        c.edit(model);

        EXPECT_EQ(model.settings().settings().shortcutConfigurations, start);
        EXPECT_FALSE(h.defaults.contains("tavren.settings.v1"));
        EXPECT_TRUE(h.analytics.events.empty());
    }
}

TEST_F(AppModelConfigurationsTest, ToggleAndHoldShareAShortcutButAutomaticDoesNot) {
    AppModel& model =
        startWith({configuration("A", cmd, Mode::hold), configuration("B", cmd, Mode::doubleTap)});
    model.settings().updateShortcutConfigurationTriggerMode(uuid("B"), Mode::toggle);
    EXPECT_EQ(list()[1].triggerMode, Mode::toggle);
    model.settings().updateShortcutConfigurationTriggerMode(uuid("B"), Mode::automatic);
    EXPECT_EQ(list()[1].triggerMode, Mode::toggle);
    EXPECT_TRUE(model.settings().hasAvailableTriggerMode(cmd, uuid("B")));
    EXPECT_FALSE(ConfigurationEditor::hasAvailableTriggerMode(
        {configuration("A", cmd, Mode::hold), configuration("B", cmd, Mode::toggle),
         configuration("C", cmd, Mode::doubleTap)},
        cmd, uuid("D")));
}

TEST_F(AppModelConfigurationsTest, TheLastConfigurationCannotBeRemoved) {
    AppModel& model = startWith(
        {configuration("A", cmd, Mode::automatic), configuration("B", opt, Mode::toggle)});
    model.settings().removeShortcutConfiguration(uuid("A"));
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0].id, uuid("B"));
    EXPECT_EQ(harness.analytics.names(),
              (std::vector<std::string>{"shortcut_configurations_changed",
                                        "shortcut_configuration_removed"}));
    harness.analytics.clear();
    model.settings().removeShortcutConfiguration(uuid("B"));
    EXPECT_EQ(list().size(), 1u);
    EXPECT_TRUE(harness.analytics.events.empty());
}

TEST_F(AppModelConfigurationsTest, AChangedDisplayNameAloneIsSavedWithoutReports) {
    AppModel& model = startWith({configuration("A", cmd, Mode::automatic)});
    KeyboardShortcut renamed = cmd;
    renamed.displayName = "Right Ctrl";
    model.settings().updateShortcutConfiguration(uuid("A"), renamed);
    EXPECT_EQ(list()[0].shortcut.displayName, "Right Ctrl");
    EXPECT_EQ(harness.storedSettings().shortcutConfigurations[0].shortcut.displayName,
              "Right Ctrl");
    EXPECT_TRUE(harness.analytics.events.empty());
}

TEST_F(AppModelConfigurationsTest, AFullPresetTableCannotTakeAnotherConfiguration) {
    std::vector<ShortcutConfiguration> full;
    int n = 0;
    for (const KeyboardShortcutPreset& preset : KeyboardShortcutPreset::all()) {
        for (Mode mode : {Mode::automatic, Mode::doubleTap})
            full.push_back(configuration(std::to_string(n++), preset.shortcut, mode));
    }
    AppModel& model = startWith(full);
    const auto before = list();
    EXPECT_FALSE(model.settings().canAddShortcutConfiguration());
    model.settings().addShortcutConfiguration();
    EXPECT_EQ(list(), before);
    EXPECT_TRUE(harness.analytics.events.empty());
}

} // namespace
} // namespace tavren::test
