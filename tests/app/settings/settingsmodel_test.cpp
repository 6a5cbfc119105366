#include "app/appmodelharness.h"
#include "app/settings/settingsfixture.h"
#include "core/changedsettings.h"
#include "core/l10ntable.h"
#include "support/analyticsproperty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tavren::test {
namespace {

class AppModelSettingsTest : public ::testing::Test {
protected:
    AppModel& started() {
        AppModel& model = harness.startedModel();
        harness.analytics.clear();
        harness.trayIcon.updates.clear();
        harness.shell.taskbar.clear();
        return model;
    }
    AppSettings settingsWith(const std::function<void(AppSettings&)>& change) {
        AppSettings settings = harness.model->settings().settings();
        change(settings);
        return settings;
    }

    EnglishTable english;
    AppModelHarness harness;
};

// The settings model alone, for what it does with its store, its analytics, autostart and the
// shell.
class SettingsModelTest : public ::testing::Test {
protected:
    SettingsModel& started() {
        SettingsModel& settings = fixture.startedSettings();
        fixture.analytics.clear();
        fixture.shell.taskbar.clear();
        return settings;
    }
    AppSettings settingsWith(const std::function<void(AppSettings&)>& change) {
        AppSettings settings = fixture.settings().settings();
        change(settings);
        return settings;
    }

    EnglishTable english;
    SettingsFixture fixture;
};

TEST_F(AppModelSettingsTest, EachChangedSettingIsTrackedOnceSavedAndApplied) {
    struct Case {
        const char* setting;
        std::function<void(AppSettings&)> change;
        AnalyticsValue value;
        std::function<void(AppModelHarness&)> checkEffect;
    };
    const std::vector<Case> cases = {
        {"launch_at_login", [](AppSettings& s) { s.launchAtLogin = false; }, false,
         [](AppModelHarness& h) { EXPECT_EQ(h.autostart.unregisterCalls(), 1); }},
        {"show_in_dock", [](AppSettings& s) { s.showInTaskbar = false; }, false,
         [](AppModelHarness& h) { EXPECT_EQ(h.shell.taskbar, std::vector<bool>{false}); }},
        {"show_in_status_bar", [](AppSettings& s) { s.showInTray = false; }, false,
         [](AppModelHarness& h) {
             EXPECT_EQ(h.trayIcon.updates, (std::vector<FakeTrayIcon::Update>{{false, false}}));
         }},
        {"language", [](AppSettings& s) { s.language = AppLanguage::german; },
         std::string("german"),
         [](AppModelHarness& h) {
             EXPECT_EQ(L10n::language(), AppLanguage::german);
             EXPECT_EQ(h.model->settings().localizationRevision(), 1);
             EXPECT_EQ(h.trayIcon.updates.size(), 1u);
         }},
        {"appearance", [](AppSettings& s) { s.appearance = AppAppearance::dark; },
         std::string("dark"), nullptr},
        {"microphone_source", [](AppSettings& s) { s.selectedInputDeviceUID = "usb-mic"; },
         std::string("custom"), nullptr},
        {"auto_stop_after_silence", [](AppSettings& s) { s.autoStopAfterSilence = 2.5; }, 2.5,
         nullptr},
        {"sound_effect_choice",
         [](AppSettings& s) { s.soundEffectChoice = SoundEffectChoice::sound3; },
         std::string("sound3"), nullptr},
        {"local_only_mode", [](AppSettings& s) { s.localOnlyMode = true; }, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        AppModelHarness caseHarness;
        AppModel& model = caseHarness.startedModel();
        caseHarness.analytics.clear();
        caseHarness.trayIcon.updates.clear();
        caseHarness.shell.taskbar.clear();
        AppSettings changed = model.settings().settings();
        c.change(changed);

        model.settings().setSettings(changed);

        EXPECT_EQ(model.settings().settings(), changed);
        EXPECT_EQ(caseHarness.storedSettings(), changed);
        ASSERT_EQ(caseHarness.analytics.names(), std::vector<std::string>{"setting_changed"});
        const AnalyticsEvent& event = caseHarness.analytics.events.front();
        EXPECT_EQ(property(event, "setting"), AnalyticsValue(std::string(c.setting)));
        EXPECT_EQ(property(event, "value"), c.value);
        if (c.checkEffect)
            c.checkEffect(caseHarness);
        L10n::setLanguage(AppLanguage::english);
    }
}

// Every row of the settings table, changed alone: saved, reported once under its name (the
// configurations by their own events) and followed by exactly the effects the row names.
TEST_F(AppModelSettingsTest, EachFieldChangedAloneIsSavedReportedAndApplied) {
    for (const SettingField& field : settingFields()) {
        SCOPED_TRACE(std::string(field.key));
        AppModelHarness caseHarness;
        SettingsModel& settings = caseHarness.startedModel().settings();
        caseHarness.analytics.clear();
        caseHarness.shell.taskbar.clear();
        const int autostartCalls =
            caseHarness.autostart.registerCalls() + caseHarness.autostart.unregisterCalls();
        int trayUpdates = 0;
        int hudUpdates = 0;
        int replacements = 0;
        QObject::connect(&settings, &SettingsModel::trayIconNeedsUpdate, [&] { ++trayUpdates; });
        QObject::connect(&settings, &SettingsModel::hudNeedsUpdate, [&] { ++hudUpdates; });
        QObject::connect(&settings, &SettingsModel::shortcutConfigurationsReplaced,
                         [&] { ++replacements; });
        const AppSettings before = settings.settings();
        const AppSettings after =
            withSetting(before, everySettingChanged(caseHarness.settingsStore.defaults()), field);

        settings.setSettings(after);

        EXPECT_EQ(settings.settings(), after);
        EXPECT_EQ(caseHarness.storedSettings(), after);
        const std::vector<std::string> names = caseHarness.analytics.names();
        ASSERT_FALSE(names.empty());
        if (field.analyticsName.empty()) {
            EXPECT_EQ(names.front(), "shortcut_configurations_changed");
            EXPECT_EQ(std::count(names.begin(), names.end(), "setting_changed"), 0);
        } else {
            EXPECT_EQ(names, std::vector<std::string>{"setting_changed"});
            EXPECT_EQ(property(caseHarness.analytics.events.front(), "setting"),
                      AnalyticsValue(std::string(field.analyticsName)));
        }
        const SettingEffects& effects = field.effects;
        EXPECT_EQ(caseHarness.autostart.registerCalls() + caseHarness.autostart.unregisterCalls() >
                      autostartCalls,
                  effects.autostart);
        EXPECT_EQ(!caseHarness.shell.taskbar.empty(), effects.taskbar);
        EXPECT_EQ(trayUpdates > 0, effects.trayIcon);
        EXPECT_EQ(hudUpdates > 0, effects.hud);
        EXPECT_EQ(replacements > 0, effects.shortcutConfigurations);
        L10n::setLanguage(AppLanguage::english);
    }
}

TEST_F(AppModelSettingsTest, AnEqualValueIsSavedAgainWithoutReportsOrEffects) {
    AppModel& model = started();
    harness.defaults.removeValue("tavren.settings.v1").ok();

    model.settings().setSettings(model.settings().settings());

    EXPECT_TRUE(harness.defaults.contains("tavren.settings.v1"));
    EXPECT_TRUE(harness.analytics.events.empty());
    EXPECT_TRUE(harness.shell.taskbar.empty());
    EXPECT_TRUE(harness.trayIcon.updates.empty());
    EXPECT_EQ(model.settings().localizationRevision(), 0);
}

TEST_F(SettingsModelTest, TwoChangedFieldsAreReportedInTableOrder) {
    SettingsModel& settings = started();
    settings.setSettings(settingsWith([](AppSettings& s) {
        s.appearance = AppAppearance::light;
        s.language = AppLanguage::french;
    }));
    ASSERT_EQ(fixture.analytics.events.size(), 2u);
    EXPECT_EQ(property(fixture.analytics.events[0], "setting"),
              AnalyticsValue(std::string("language")));
    EXPECT_EQ(property(fixture.analytics.events[1], "setting"),
              AnalyticsValue(std::string("appearance")));
}

// A value whose configurations need normalising used to be observed twice, the second time
// against the unnormalised value: its other changes were saved but never applied or reported.
TEST_F(SettingsModelTest, AValueThatNeedsNormalisingIsAppliedOnceAgainstTheRealPrevious) {
    SettingsModel& settings = started();
    const std::vector<ShortcutConfiguration> before = settings.settings().shortcutConfigurations;
    ShortcutConfiguration clash = before.front(); // same shortcut and mode: conflicts
    clash.id = "11111111-1111-1111-1111-111111111111";
    AppSettings assigned = settingsWith([&](AppSettings& s) {
        s.shortcutConfigurations.push_back(clash);
        s.showInTaskbar = false;
        s.language = AppLanguage::spanish;
    });

    settings.setSettings(assigned);

    EXPECT_EQ(settings.settings().shortcutConfigurations, before);
    EXPECT_EQ(fixture.storedSettings(), settings.settings());
    EXPECT_EQ(fixture.shell.taskbar, std::vector<bool>{false});
    EXPECT_EQ(settings.localizationRevision(), 1);
    // Normalised to the list it had: no configuration analytics at all.
    EXPECT_EQ(fixture.analytics.names(),
              (std::vector<std::string>{"setting_changed", "setting_changed"}));
    L10n::setLanguage(AppLanguage::english);
}

TEST_F(AppModelSettingsTest, ARefusedAutostartChangeIsWrittenBackSilentlyAndShown) {
    AppSettings stored = harness.settingsStore.defaults();
    stored.launchAtLogin = false;
    harness.storeSettings(stored);
    AppModel& model = started();
    harness.autostart.setError(Error::make("LoginItemError", "writeFailed", "disk full"));

    model.settings().setSettings(settingsWith([](AppSettings& s) { s.launchAtLogin = true; }));

    EXPECT_FALSE(model.settings().settings().launchAtLogin);
    EXPECT_FALSE(harness.storedSettings().launchAtLogin);
    EXPECT_EQ(harness.autostart.registerCalls(), 1);
    EXPECT_TRUE(model.dictation().phase().isFailed());
    EXPECT_EQ(model.dictation().phase().message(),
              "Launch at login could not be changed: disk full");
    ASSERT_EQ(harness.analytics.names(),
              (std::vector<std::string>{"setting_changed", "setting_change_failed"}));
    EXPECT_EQ(property(harness.analytics.events[0], "value"), AnalyticsValue(true));
    const AnalyticsEvent& failed = harness.analytics.events[1];
    EXPECT_EQ(property(failed, "setting"), AnalyticsValue(std::string("launch_at_login")));
    EXPECT_EQ(property(failed, "value"), AnalyticsValue(true));
    EXPECT_EQ(property(failed, "reason"), AnalyticsValue(std::string("disk full")));

    // A failure the model set itself is not reset by the coordinator's 2.5 s rule.
    harness.mainQueue.advance(3);
    EXPECT_TRUE(model.dictation().phase().isFailed());
}

TEST_F(SettingsModelTest, StartRegistersTheAutostartOnlyWhereTheSavedSettingAsks) {
    struct Case {
        const char* name;
        AppBuild build;
        bool launchAtLogin;
        AutostartStatus status;
        bool refuse;
        int registrations;
        std::vector<std::string> events;
        bool settingAfterStart = true;  // when launchAtLogin was on
        bool anotherCopysEntry = false; // the entry starts another copy (the build folder's)
    };
    const std::vector<Case> cases = {
        {"switched off by the user",
         directBuild(),
         true,
         AutostartStatus::disabledByUser,
         false,
         0,
         {},
         false},
        {"not registered", directBuild(), true, AutostartStatus::notRegistered, false, 1, {}},
        {"not found", directBuild(), true, AutostartStatus::notFound, false, 1, {}},
        {"enabled", directBuild(), true, AutostartStatus::enabled, false, 0, {}},
        {"enabled for another copy",
         directBuild(),
         true,
         AutostartStatus::enabled,
         false,
         1,
         {},
         true,
         true},
        {"another copy's entry, setting off",
         directBuild(),
         false,
         AutostartStatus::enabled,
         false,
         0,
         {},
         true,
         true},
        {"awaiting approval", directBuild(), true, AutostartStatus::requiresApproval, false, 0, {}},
        {"unknown", directBuild(), true, AutostartStatus::unknown, false, 0, {}},
        {"setting off", directBuild(), false, AutostartStatus::notRegistered, false, 0, {}},
        {"store build", storeBuild(), true, AutostartStatus::notRegistered, false, 0, {}},
        {"refused",
         directBuild(),
         true,
         AutostartStatus::notRegistered,
         true,
         1,
         {"setting_apply_failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture h(c.build);
        AppSettings stored = h.settingsStore.defaults();
        stored.launchAtLogin = c.launchAtLogin;
        h.storeSettings(stored);
        h.autostart.setStatus(c.status);
        if (c.anotherCopysEntry)
            h.autostart.setStartsAnotherProgram();
        if (c.refuse)
            h.autostart.setError(Error::make("LoginItemError", "writeFailed", "read-only"));

        SettingsModel& settings = h.startedSettings();

        EXPECT_EQ(h.autostart.registerCalls(), c.registrations);
        if (!c.build.isDirectDistribution) {
            EXPECT_EQ(h.autostart.statusReads(), 0);
        }
        std::vector<std::string> names;
        for (const std::string& n : h.analytics.names()) {
            if (n.starts_with("setting_"))
                names.push_back(n);
        }
        EXPECT_EQ(names, c.events);
        EXPECT_EQ(settings.settings().launchAtLogin, c.launchAtLogin && c.settingAfterStart);
        EXPECT_EQ(h.storedSettings().launchAtLogin, c.launchAtLogin && c.settingAfterStart);
        EXPECT_EQ(h.autostart.unregisterCalls(), 0) << "the user's entry is left alone";
    }
}

// Settings that could not be read are defaults, not the user's choices: nothing outside the
// store is changed on their strength, and onboarding does not start over a finished one. That
// holds for a file that cannot be read or parsed, and for a file that parses but whose stored
// settings cannot be decoded (a wrong type, a value a later version wrote): the user had start at
// login off, and no entry is written from the defaults that stand in for that choice. Each such
// start says why the settings are defaults; one that read the user's settings says nothing.
TEST_F(SettingsModelTest, UnreadSettingsChangeNothingOutsideTheStore) {
    using Kind = DefaultsReadProblem::Kind;
    // Valid JSON, in the store as data, that does not decode: the switch is not a boolean.
    const Bytes undecodable{R"({"launchAtLogin": "off", "playSoundEffects": false})"};
    struct Case {
        const char* name;
        std::optional<Kind> problem; // undecodable: the settings stored are `undecodable`
        AutostartStatus status;
        int registrations;
        bool settingAfterStart;
        bool onboarding;
    };
    const Case cases[] = {
        {"fresh install", std::nullopt, AutostartStatus::notRegistered, 1, true, true},
        {"unreadable, no entry", Kind::unreadable, AutostartStatus::notRegistered, 0, true, false},
        {"unreadable, stale entry", Kind::unreadable, AutostartStatus::notFound, 0, true, false},
        {"moved aside, no entry", Kind::movedAside, AutostartStatus::notRegistered, 0, false, true},
        {"moved aside, entry", Kind::movedAside, AutostartStatus::enabled, 0, true, true},
        {"moved aside, stale entry", Kind::movedAside, AutostartStatus::notFound, 1, true, true},
        {"undecodable, no entry", Kind::undecodable, AutostartStatus::notRegistered, 0, false,
         true},
        {"undecodable, entry", Kind::undecodable, AutostartStatus::enabled, 0, true, true},
        {"undecodable, switched off", Kind::undecodable, AutostartStatus::disabledByUser, 0, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture h(directBuild());
        ASSERT_TRUE(h.settingsStore.defaults().launchAtLogin);
        if (c.problem == Kind::undecodable)
            ASSERT_TRUE(h.defaults.setValue(AppSettingsStore::kDefaultsKey, undecodable).ok());
        else if (c.problem)
            h.defaults.simulateReadProblem(DefaultsReadProblem{*c.problem, "/config/defaults.json"},
                                           *c.problem == Kind::unreadable);
        h.autostart.setStatus(c.status);

        SettingsModel& settings = h.startedSettings();

        EXPECT_EQ(h.autostart.registerCalls(), c.registrations);
        EXPECT_EQ(h.autostart.unregisterCalls(), 0);
        EXPECT_EQ(settings.settings().launchAtLogin, c.settingAfterStart);
        EXPECT_EQ(settings.shouldShowOnboarding(), c.onboarding);
        const auto problem = settings.settingsReadProblem();
        ASSERT_EQ(problem.has_value(), c.problem.has_value());
        if (!problem)
            continue;
        EXPECT_EQ(problem->kind, *c.problem);
        if (c.problem != Kind::undecodable)
            continue;
        // Where the unreadable settings were kept, and they are still there.
        EXPECT_TRUE(problem->keptUnder.starts_with(AppSettingsStore::kUnreadableCopyKeyPrefix))
            << problem->keptUnder;
        EXPECT_EQ(h.defaults.bytesValue(problem->keptUnder), undecodable);
    }
}

// A change the store could not write (a full disk, a read-only folder) still takes effect; the
// model publishes why it is not saved until a write succeeds again, whoever made the write.
TEST_F(SettingsModelTest, AFailedSaveIsPublishedUntilAWriteSucceeds) {
    SettingsFixture h(directBuild());
    SettingsModel& settings = h.startedSettings();
    int announced = 0;
    QObject::connect(&settings, &SettingsModel::settingsSaveProblemChanged, [&] { ++announced; });
    EXPECT_EQ(settings.settingsSaveProblem(), std::nullopt);

    h.defaults.simulateWriteFailure("No space left on device");
    AppSettings changed = settings.settings();
    changed.playSoundEffects = !changed.playSoundEffects;
    settings.setSettings(changed);
    EXPECT_EQ(settings.settings(), changed) << "the change takes effect all the same";
    h.mainQueue.runPending();
    EXPECT_EQ(settings.settingsSaveProblem(),
              (DefaultsWriteProblem{"defaults.json", "No space left on device"}));
    settings.completeOnboarding();
    h.mainQueue.runPending();
    EXPECT_EQ(announced, 1);

    h.defaults.simulateWriteFailure(std::nullopt);
    ASSERT_TRUE(h.defaults.setValue("tavren.other", true).ok());
    h.mainQueue.runPending();
    EXPECT_EQ(settings.settingsSaveProblem(), std::nullopt);
    EXPECT_EQ(announced, 2);
}

TEST_F(AppModelSettingsTest, StartAppliesTheSavedPresentation) {
    AppSettings stored = harness.settingsStore.defaults();
    stored.showInTaskbar = false;
    stored.showInTray = false;
    harness.storeSettings(stored);
    harness.startedModel();
    EXPECT_EQ(harness.shell.taskbar, std::vector<bool>{false});
    ASSERT_FALSE(harness.trayIcon.updates.empty());
    EXPECT_EQ(harness.trayIcon.updates.front(), (FakeTrayIcon::Update{false, false}));
}

TEST_F(AppModelSettingsTest, AMissingParakeetModelFallsBackToWhisperAtStartAndIsReported) {
    AppSettings stored = harness.settingsStore.defaults();
    stored.dictationModel = DictationModelKind::parakeetV3;
    harness.storeSettings(stored);
    AppModel& model = harness.startedModel();
    EXPECT_EQ(model.settings().settings().dictationModel, DictationModelKind::whisperTiny);
    EXPECT_EQ(harness.storedSettings().dictationModel, DictationModelKind::whisperTiny);
    const auto changed = harness.analytics.named("setting_changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(property(changed[0], "value"), AnalyticsValue(std::string("whisperTiny")));
}

TEST_F(AppModelSettingsTest, TheMonitorWatchesTheAssignedShortcuts) {
    AppModel& model = started();
    AppSettings changed = model.settings().settings();
    changed.shortcutConfigurations.resize(1);
    changed.shortcutConfigurations[0].shortcut = KeyboardShortcut::rightShift();
    model.settings().setSettings(changed);
    EXPECT_EQ(harness.shortcutMonitor.shortcuts(),
              std::vector<KeyboardShortcut>{KeyboardShortcut::rightShift()});
}

// An assignment can come while the user holds a shortcut (a finished model download assigns
// settings): the monitor takes the list without a restart, which would forget the held keys.
TEST_F(AppModelSettingsTest, AnAssignmentUpdatesTheShortcutsWithoutRestartingTheMonitor) {
    AppModel& model = started();
    ASSERT_TRUE(harness.shortcutMonitor.isRunning());
    const int starts = harness.keySource.startCount();
    AppSettings changed = model.settings().settings();
    changed.restoreClipboard = !changed.restoreClipboard;
    changed.shortcutConfigurations.resize(1);
    changed.shortcutConfigurations[0].shortcut = KeyboardShortcut::rightShift();
    model.settings().setSettings(changed);
    EXPECT_EQ(harness.shortcutMonitor.shortcuts(),
              std::vector<KeyboardShortcut>{KeyboardShortcut::rightShift()});
    EXPECT_EQ(harness.keySource.startCount(), starts);
    EXPECT_TRUE(harness.shortcutMonitor.isRunning());
}

} // namespace
} // namespace tavren::test
