#include "app/appmodelharness.h"
#include "core/diagnosticlog.h"
#include "core/l10ntable.h"
#include "support/analyticsproperty.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

class AppModelLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { LogRing::shared().clear(); }
    EnglishTable english;
    AppModelHarness harness;
};

TEST_F(AppModelLifecycleTest, ConstructionReadsTheStoredStateAndShowsNothing) {
    harness.defaults.setValue("tavren.onboardingCompleted.v1", true).ok();
    harness.defaults.setValue("tavren.backendAccountEmailHint.v1", std::string("a@b.c")).ok();
    harness.probe.setAccessibility(PermissionStatus::notDetermined);

    AppModel& model = harness.makeModel();

    EXPECT_TRUE(model.settings().hasCompletedOnboarding());
    EXPECT_EQ(model.account().backendAccountEmail(), std::optional<std::string>("a@b.c"));
    EXPECT_EQ(model.account().backendAccountDisplayName(), std::nullopt);
    EXPECT_EQ(model.permissions().permissions().accessibility, PermissionStatus::notDetermined);
    EXPECT_TRUE(model.permissions().permissionsShouldStayProminentInGeneralSettings());
    EXPECT_EQ(model.dictation().targetApp(), AppInfo::placeholder());
    EXPECT_TRUE(harness.shell.taskbar.empty());
    EXPECT_EQ(harness.hud.hides, 0);
    EXPECT_TRUE(harness.trayIcon.updates.empty());
    EXPECT_FALSE(harness.shortcutMonitor.isRunning());
    EXPECT_EQ(harness.mainQueue.pendingCount(), 0u);
}

// The keyring can be slow or locked: construction must not wait for it.
TEST_F(AppModelLifecycleTest, TheStoredSessionIsReadWithoutBlockingConstruction) {
    AppModel& model = harness.makeModel();
    ASSERT_EQ(harness.authSession.pending.size(), 1u);
    EXPECT_FALSE(model.account().backendAccountIsSignedIn());
    harness.authSession.pending.front()(SupabaseSessionChange{true, "user-1", {}, {}});
    EXPECT_TRUE(model.account().backendAccountIsSignedIn());
}

TEST_F(AppModelLifecycleTest, AnAnswerAfterTheModelIsGoneIsDropped) {
    harness.makeModel();
    auto answer = harness.authSession.pending.front();
    harness.model.reset();
    answer(SupabaseSessionChange{true, "user-1", {}, {}}); // must not touch the destroyed model
}

TEST_F(AppModelLifecycleTest, ASecondRestartRequestIsIgnored) {
    AppModel& model = harness.startedModel();
    harness.analytics.clear();

    model.restartApplication("onboarding_inputMonitoring");
    model.restartApplication("onboarding_inputMonitoring");

    EXPECT_EQ(harness.analytics.names(), std::vector<std::string>{"app_restart_requested"});
    EXPECT_EQ(property(harness.analytics.events[0], "build_flavor"),
              AnalyticsValue(std::string("direct_dev")));
    EXPECT_EQ(harness.analytics.flushes, 1);
    EXPECT_EQ(harness.relauncher.scheduled(), 1);
    EXPECT_EQ(harness.shell.terminations, 1);
    EXPECT_TRUE(model.isRestartInProgress());
    EXPECT_EQ(test::loggedMessages("Diagnostics.App", "app relaunch scheduled pid="),
              std::vector<std::string>{"app relaunch scheduled pid=4242"});
    EXPECT_EQ(test::loggedMessages("Diagnostics.App", "app restart ignored").size(), 1u);
}

TEST_F(AppModelLifecycleTest, AFailedRelaunchIsShownAndTheAppKeepsRunning) {
    AppModel& model = harness.startedModel();
    harness.analytics.clear();
    harness.relauncher.setError(Error::make("RelaunchError", "launchFailed", "no such file"));

    model.restartApplication("onboarding_accessibility");

    EXPECT_FALSE(model.isRestartInProgress());
    EXPECT_EQ(harness.shell.terminations, 0);
    EXPECT_EQ(model.dictation().phase(), DictationPhase::failed("no such file"));
    EXPECT_EQ(harness.analytics.names(),
              (std::vector<std::string>{"app_restart_requested", "app_restart_failed"}));
    EXPECT_EQ(property(harness.analytics.events[1], "reason"),
              AnalyticsValue(std::string("no such file")));
    EXPECT_TRUE(test::loggedMessages("Diagnostics.App", "app relaunch scheduled").empty());

    harness.relauncher.setError(std::nullopt);
    model.restartApplication("onboarding_accessibility");
    EXPECT_EQ(harness.shell.terminations, 1);
}

TEST_F(AppModelLifecycleTest, OnboardingShowsUntilCompletedOrWhileARestartIsPending) {
    struct Case {
        AppBuild build;
        bool completed;
        std::optional<bool> restartPending;
        bool shows;
    };
    const std::vector<Case> cases = {
        {directBuild(), false, std::nullopt, true}, {directBuild(), true, std::nullopt, false},
        {directBuild(), true, true, true},          {directBuild(), true, false, false},
        {storeBuild(), true, true, false},          {storeBuild(), false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.build.flavor << " completed=" << c.completed);
        AppModelHarness h(c.build);
        if (c.restartPending)
            h.defaults.setValue("tavren.inputMonitoringRestartPending.v1", *c.restartPending).ok();
        AppModel& model = h.makeModel();
        if (c.completed)
            model.settings().completeOnboarding();
        EXPECT_EQ(model.settings().shouldShowOnboarding(), c.shows);
    }
}

TEST_F(AppModelLifecycleTest, CompletingOnboardingIsStoredAndPublished) {
    AppModel& model = harness.makeModel();
    int emitted = 0;
    QObject::connect(&model.settings(), &SettingsModel::hasCompletedOnboardingChanged,
                     [&] { ++emitted; });
    model.settings().completeOnboarding();
    EXPECT_TRUE(model.settings().hasCompletedOnboarding());
    EXPECT_EQ(harness.defaults.boolValue("tavren.onboardingCompleted.v1"), true);
    EXPECT_EQ(emitted, 1);
}

TEST_F(AppModelLifecycleTest, OnlyDevelopmentFlavoursHaveDeveloperSettings) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"direct_dev", true},           {"appstore-local", true}, {"direct_release", false},
        {"appstore-testflight", false}, {"unknown", false},
    };
    for (const auto& [flavor, available] : cases) {
        AppModelHarness h(AppBuild{flavor, true});
        EXPECT_EQ(h.makeModel().settings().developerSettingsAreAvailable(), available) << flavor;
    }
}

TEST_F(AppModelLifecycleTest, FeatureFlagOverridesAreStoredCountedAndReported) {
    AppModel& model = harness.makeModel();
    const std::string key = "tavren.featureFlagOverride.history_show_info";

    model.settings().setBoolFeatureFlag(AppFeatureFlag::historyShowInfo, false);
    EXPECT_EQ(harness.defaults.boolValue(key), false); // stored even when equal to the default
    EXPECT_EQ(model.settings().featureFlagRevision(), 1);

    model.settings().resetFeatureFlag(AppFeatureFlag::historyShowInfo);
    model.settings().resetFeatureFlag(
        AppFeatureFlag::historyShowInfo); // nothing to remove: still counted
    EXPECT_FALSE(harness.defaults.contains(key));
    EXPECT_EQ(model.settings().featureFlagRevision(), 3);

    ASSERT_EQ(harness.analytics.names(), (std::vector<std::string>{"feature_flag_override_changed",
                                                                   "feature_flag_override_reset",
                                                                   "feature_flag_override_reset"}));
    const AnalyticsEvent& changed = harness.analytics.events[0];
    EXPECT_EQ(property(changed, "flag"), AnalyticsValue(std::string("history_show_info")));
    EXPECT_EQ(property(changed, "value"), AnalyticsValue(false));
    EXPECT_EQ(property(changed, "default_value"), AnalyticsValue(false));
    EXPECT_EQ(property(harness.analytics.events[1], "value"),
              AnalyticsValue(std::string("<absent>")));
}

TEST_F(AppModelLifecycleTest, OpeningPermissionSettingsShowsOurHelpAndReportsIt) {
    AppModel& model = harness.makeModel();
    model.permissions().openSettings(PermissionKind::keyboardAccess, "onboarding_inputMonitoring");
    EXPECT_EQ(harness.helpShown, std::vector<PermissionKind>{PermissionKind::keyboardAccess});
    ASSERT_EQ(harness.analytics.names(), std::vector<std::string>{"permission_settings_opened"});
    EXPECT_EQ(property(harness.analytics.events[0], "permission"),
              AnalyticsValue(std::string("inputMonitoring")));
    EXPECT_EQ(property(harness.analytics.events[0], "source"),
              AnalyticsValue(std::string("onboarding_inputMonitoring")));
    EXPECT_EQ(
        test::loggedMessages("Diagnostics.App", "permission settings opened"),
        std::vector<std::string>{
            "permission settings opened kind=inputMonitoring source=onboarding_inputMonitoring"});
}

TEST_F(AppModelLifecycleTest, StopCancelsARunningDictationAndHidesTheHud) {
    AppModel& model = harness.startedModel();
    harness.coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    harness.mainQueue.runPending();
    ASSERT_TRUE(harness.recorder->isRunning());
    ASSERT_EQ(model.dictation().phase(), DictationPhase::listening());
    const int hides = harness.hud.hides;

    model.stop();
    harness.mainQueue.runAll(10);

    EXPECT_FALSE(harness.recorder->isRunning());
    EXPECT_EQ(model.dictation().phase(), DictationPhase::idle());
    EXPECT_GT(harness.hud.hides, hides);
    EXPECT_TRUE(harness.inserter->targets.empty());
    EXPECT_FALSE(harness.shortcutMonitor.isRunning());
    EXPECT_FALSE(harness.stallMonitor.isRunning());
    EXPECT_FALSE(harness.outputMonitor.isStarted());
}

TEST_F(AppModelLifecycleTest, TheCoordinatorIsMadeOnceAndFallsBackToDefaultsWithoutTheModel) {
    AppSettings stored = harness.settingsStore.defaults();
    stored.localOnlyMode = true;
    harness.storeSettings(stored);
    harness.startedModel();
    EXPECT_EQ(harness.coordinatorsMade, 1);
    EXPECT_TRUE(harness.settingsProvider().localOnlyMode);
    harness.model.reset();
    EXPECT_EQ(harness.settingsProvider(), harness.settingsStore.defaults());
}

TEST_F(AppModelLifecycleTest, AChangeOfTheDefaultOutputUpdatesMuteAvailability) {
    AppModel& model = harness.startedModel();
    EXPECT_FALSE(model.permissions().outputMuteAvailability().isAvailable);
    harness.audio.addSink("speakers", "Desk Speakers", false, true);
    harness.mainQueue.runPending();
    EXPECT_TRUE(model.permissions().outputMuteAvailability().isAvailable);
    EXPECT_EQ(model.permissions().outputMuteAvailability().deviceName,
              std::optional<std::string>("Desk Speakers"));
}

// A configuration added on the settings model is watched by the shortcut monitor at once.
TEST_F(AppModelLifecycleTest, AnAddedConfigurationReachesTheShortcutMonitor) {
    AppSettings stored = harness.settingsStore.defaults();
    stored.shortcutConfigurations = AppSettings::defaultShortcutConfigurations();
    harness.storeSettings(stored);
    AppModel& model = harness.startedModel();
    ASSERT_TRUE(model.settings().canAddShortcutConfiguration());

    model.settings().addShortcutConfiguration();

    ASSERT_EQ(model.settings().settings().shortcutConfigurations.size(), 4u);
    EXPECT_EQ(harness.shortcutMonitor.shortcuts().size(), 4u);
}

} // namespace
} // namespace tavren::test
