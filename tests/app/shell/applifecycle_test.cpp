#include "app/shell/applifecycle.h"

#include "app/appmodelharness.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tavren {
namespace {

using test::AppModelHarness;

struct DelegateFixture {
    explicit DelegateFixture(AppModelHarness& harness, std::string version = "1.2.3") {
        AppLifecycleServices services;
        services.model = harness.model ? harness.model.get() : &harness.makeModel();
        services.analytics = &harness.analytics;
        services.configureAnalytics = [this] { ++configures; };
        services.defaults = &harness.defaults;
        services.build = harness.build;
        services.appVersion = std::move(version);
        services.buildNumber = "42";
        services.hasStoredSession = [this] { return signedIn; };
        services.handleAuthCallback = [this](const QString& url) { urls.push_back(url); };
        services.quit = [this] { ++quits; };
        lifecycle = std::make_unique<AppLifecycle>(std::move(services));
    }

    int configures = 0;
    int quits = 0;
    bool signedIn = true;
    std::vector<QString> urls;
    std::unique_ptr<AppLifecycle> lifecycle;
};

TEST(AppLifecycleTest, FirstLaunchIsTrackedOnceThenEveryLaunch) {
    AppModelHarness harness;
    {
        DelegateFixture fixture(harness);
        fixture.lifecycle->launch();
        harness.mainQueue.runPending();
        EXPECT_EQ(fixture.configures, 1);
        EXPECT_TRUE(fixture.lifecycle->keyFilterIsInstalled());
    }
    const auto names = harness.analytics.names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "app_first_launched");
    EXPECT_EQ(names[1], "app_launched");
    EXPECT_EQ(harness.analytics.events[0].properties, harness.analytics.events[1].properties);
    EXPECT_EQ(harness.defaults.boolValue(AppLifecycle::kFirstLaunchTrackedKey), true);

    harness.analytics.clear();
    harness.model.reset();
    DelegateFixture again(harness);
    again.lifecycle->launch();
    EXPECT_EQ(harness.analytics.named("app_first_launched").size(), 0u);
    EXPECT_EQ(harness.analytics.named("app_launched").size(), 1u);
}

TEST(AppLifecycleTest, LaunchPropertiesDescribeTheBuildAndTheSettings) {
    struct Case {
        const char* name;
        AppBuild build;
        std::string version;
        bool signedIn;
        AnalyticsProperties expected;
    };
    const Case cases[] = {
        {"direct build, signed in",
         test::directBuild(),
         "1.2.3",
         true,
         {{"app_version", "1.2.3"},
          {"build_number", "42"},
          {"build_flavor", "direct_dev"},
          {"distribution_channel", "direct"},
          {"sandbox_expected", false},
          {"has_completed_onboarding", false},
          {"signed_in", true},
          {"dictation_model", "whisperTiny"},
          {"shortcut_configuration_count", std::int64_t(3)},
          {"ai_action_count", std::int64_t(2)}}},
        {"store build without a version",
         test::storeBuild(),
         "",
         false,
         {{"app_version", "unknown"},
          {"build_number", "42"},
          {"build_flavor", "appstore-local"},
          {"distribution_channel", "appstore"},
          {"sandbox_expected", true},
          {"has_completed_onboarding", false},
          {"signed_in", false},
          {"dictation_model", "whisperTiny"},
          {"shortcut_configuration_count", std::int64_t(3)},
          {"ai_action_count", std::int64_t(2)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppModelHarness harness(c.build);
        DelegateFixture fixture(harness, c.version);
        fixture.signedIn = c.signedIn;
        fixture.lifecycle->launch();
        const auto launched = harness.analytics.named("app_launched");
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(launched[0].properties, c.expected);
    }
}

TEST(AppLifecycleTest, SecondQuitRequestEndsAtOnce) {
    AppModelHarness harness;
    DelegateFixture fixture(harness);
    fixture.lifecycle->launch();
    harness.model->account().setSignInDialogIsShown(true);

    fixture.lifecycle->requestTermination();
    EXPECT_TRUE(fixture.lifecycle->terminationIsInProgress());
    EXPECT_FALSE(harness.model->account().signInDialogIsShown());
    EXPECT_EQ(fixture.quits, 0); // on the loop's next turn
    fixture.lifecycle->requestTermination();
    EXPECT_EQ(fixture.quits, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.quits, 2);
}

// The first quit request lets a dictation's pending work (a History entry waiting for its
// field, a paste waiting for its target) end before the event loop ends, but no longer than the
// bound; a second request ends it at once.
TEST(AppLifecycleTest, AQuitWaitsForPendingWorkWithinItsBound) {
    enum class Pending { endsAfterASecond, neverEnds, secondRequest };
    struct Case {
        const char* name;
        Pending pending;
        double quitAfter; // seconds
    };
    const Case cases[] = {
        {"the pending work ends after a second", Pending::endsAfterASecond, 1.0},
        {"the pending work never ends", Pending::neverEnds, AppLifecycle::kPendingWorkLimit + 0.5},
        {"a second request", Pending::secondRequest, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppModelHarness harness;
        std::vector<double> limits;
        std::function<void()> pendingDone;
        int quits = 0;
        AppLifecycleServices services;
        services.model = &harness.makeModel();
        services.analytics = &harness.analytics;
        services.defaults = &harness.defaults;
        services.quit = [&] { ++quits; };
        services.mainQueue = &harness.mainQueue;
        services.finishPending = [&](double limit, std::function<void()> done) {
            limits.push_back(limit);
            pendingDone = std::move(done);
        };
        AppLifecycle lifecycle(std::move(services));

        lifecycle.requestTermination();
        EXPECT_EQ(limits, std::vector<double>{AppLifecycle::kPendingWorkLimit});
        double quitAt = -1;
        for (double waited = 0; waited <= AppLifecycle::kPendingWorkLimit + 1; waited += 0.1) {
            if (c.pending == Pending::endsAfterASecond && waited >= 1.0 - 1e-9 && pendingDone)
                std::exchange(pendingDone, nullptr)();
            if (c.pending == Pending::secondRequest && waited >= 0.2 - 1e-9 && quits == 0)
                lifecycle.requestTermination();
            QCoreApplication::processEvents();
            if (quits > 0) {
                quitAt = waited;
                break;
            }
            harness.mainQueue.advance(0.1);
        }
        EXPECT_NEAR(quitAt, c.quitAfter, 1e-6);
        EXPECT_EQ(quits, 1);
    }
}

TEST(AppLifecycleTest, TerminationReportsAndFlushesOnce) {
    AppModelHarness harness;
    DelegateFixture fixture(harness);
    fixture.lifecycle->launch();
    harness.mainQueue.runPending();
    harness.analytics.clear();
    const int flushesBefore = harness.analytics.flushes;

    fixture.lifecycle->finishTermination();
    fixture.lifecycle->finishTermination();
    EXPECT_FALSE(fixture.lifecycle->keyFilterIsInstalled());
    EXPECT_EQ(harness.analytics.named("app_terminated").size(), 1u);
    EXPECT_GE(harness.analytics.flushes, flushesBefore + 1);
}

TEST(AppLifecycleTest, OnlyTavrenUrlsReachSignIn) {
    struct Case {
        const char* url;
        bool handed;
    };
    const Case cases[] = {
        {"tavren://auth/callback?code=1&state=2", true},
        {"tavren:other", true},
        {"TAVREN://auth/callback", false},
        {"Tavren://auth/callback", false},
        {"https://tavren.app/auth/callback", false},
        {"auth/callback", false},
        {"", false},
    };
    AppModelHarness harness;
    DelegateFixture fixture(harness);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        fixture.urls.clear();
        fixture.lifecycle->openUrl(QString::fromLatin1(c.url));
        EXPECT_EQ(fixture.urls.size(), c.handed ? 1u : 0u);
    }
}

} // namespace
} // namespace tavren
