#include "app/shell/applifecycle.h"

#include "app/appmodelharness.h"
#include "platform/fake/fakeclipboard.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <limits>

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
// bound; a second request asks it to end at once (the coordinator answers a limit of 0 at once).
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
            if (limit == 0)
                done();
            else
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

// After the pending work (or its bound), the quit hands the clipboard to a clipboard manager
// before the event loop ends, so that Qt has nothing left to hand over, and wait 5 s for, at
// exit: a manager that answers keeps the user's clipboard, one that never answers costs at most
// kHandOverLimit, and the whole quit stays within about 7 s. A second request ends the pending
// work with a limit of 0 and hands over with a short limit; a third ends the loop at once.
TEST(AppLifecycleTest, AQuitHandsTheClipboardOverAfterThePendingWorkWithinItsBounds) {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double pendingEndsAfter;              // kNever: the pending work never ends by itself
        std::optional<double> managerAnswers; // none: no clipboard manager
        std::vector<double> requestsAt;       // further quit requests
        double handOverAt;
        double quitAt;
        bool kept; // the manager owns what Tavren held afterwards
    };
    constexpr double kBound = AppLifecycle::kPendingWorkLimit + 0.5;
    constexpr double kHandOver = AppLifecycle::kHandOverLimit;
    constexpr double kHurried = AppLifecycle::kHurriedHandOverLimit;
    const Case cases[] = {
        {"idle, no manager", 0, std::nullopt, {}, 0, 0, false},
        {"idle, a manager that answers after a second", 0, 1.0, {}, 0, 1.0, true},
        {"idle, a manager that never answers", 0, kNever, {}, 0, kHandOver, false},
        {"pending work for 2 s, a manager that never answers",
         2.0,
         kNever,
         {},
         2.0,
         2.0 + kHandOver,
         false},
        {"pending work that never ends, a manager that never answers",
         kNever,
         kNever,
         {},
         kBound,
         kBound + kHandOver,
         false},
        {"a second request while the pending work waits",
         kNever,
         kNever,
         {1.0},
         1.0,
         1.0 + kHurried,
         false},
        {"a second request during the hand-off", 0, kNever, {0.5}, 0, 0.5 + kHurried, false},
    };
    static_assert(kBound + kHandOver <= 7.5, "a quit stays within about 7 s");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppModelHarness harness;
        FakeClipboard clipboard;
        clipboard.setWriteQueue(&harness.mainQueue);
        clipboard.setManager(c.managerAnswers);
        ASSERT_TRUE(clipboard.setString("the user's words"));
        std::vector<double> limits;
        std::function<void()> pendingDone;
        int quits = 0;
        const double began = harness.clock.uptime();
        double quitAt = -1;
        AppLifecycleServices services;
        services.model = &harness.makeModel();
        services.analytics = &harness.analytics;
        services.defaults = &harness.defaults;
        services.quit = [&] {
            if (++quits == 1)
                quitAt = harness.clock.uptime() - began;
        };
        services.mainQueue = &harness.mainQueue;
        services.clipboard = &clipboard;
        services.finishPending = [&](double limit, std::function<void()> done) {
            limits.push_back(limit);
            if (limit == 0)
                done(); // what waits ends at once
            else
                pendingDone = std::move(done);
        };
        AppLifecycle lifecycle(std::move(services));

        lifecycle.requestTermination();
        std::size_t requested = 0;
        double handOverAt = -1; // to the step
        constexpr double kStep = 0.05;
        for (double waited = 0; waited <= 10 && quits == 0; waited += kStep) {
            if (pendingDone && waited >= c.pendingEndsAfter - 1e-9)
                std::exchange(pendingDone, nullptr)();
            if (requested < c.requestsAt.size() && waited >= c.requestsAt[requested] - 1e-9) {
                ++requested;
                lifecycle.requestTermination();
            }
            for (int turn = 0; turn < 3; ++turn) {
                QCoreApplication::processEvents();
                harness.mainQueue.runPending();
            }
            if (handOverAt < 0 && clipboard.handOverCount() > 0)
                handOverAt = waited;
            if (quits == 0)
                harness.mainQueue.advance(kStep);
        }
        EXPECT_NEAR(handOverAt, c.handOverAt, kStep + 1e-6);
        EXPECT_NEAR(quitAt, c.quitAt, 1e-6);
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(limits.front(), AppLifecycle::kPendingWorkLimit);
        EXPECT_EQ(limits.size(), c.requestsAt.empty() || c.pendingEndsAfter == 0 ? 1u : 2u);
        // Nothing is left to Qt's own hand-off at exit.
        EXPECT_FALSE(clipboard.ownsSelection(ClipboardSelection::clipboard));
        EXPECT_EQ(clipboard.string(),
                  c.kept ? std::optional<std::string>("the user's words") : std::nullopt);
    }
}

// A third request ends the loop at once, whatever still waits, and so does every bound: the
// selections are given up before it ends, whether or not the hand-off to a manager that never
// answers has had its time, so that Qt's own hand-off at exit (which waits 5 s) has nothing to
// do.
TEST(AppLifecycleTest, AThirdQuitRequestEndsAtOnceWithTheSelectionsGivenUp) {
    enum class Waiting { pendingWork, handOver };
    for (const Waiting waiting : {Waiting::pendingWork, Waiting::handOver}) {
        SCOPED_TRACE(waiting == Waiting::pendingWork ? "pending work" : "the hand-off");
        AppModelHarness harness;
        FakeClipboard clipboard;
        clipboard.setWriteQueue(&harness.mainQueue);
        clipboard.setManager(std::numeric_limits<double>::infinity());
        ASSERT_TRUE(clipboard.setString("the user's words"));
        int quits = 0;
        bool ownedAtTheEnd = true;
        AppLifecycleServices services;
        services.model = &harness.makeModel();
        services.analytics = &harness.analytics;
        services.defaults = &harness.defaults;
        services.quit = [&] {
            ++quits;
            ownedAtTheEnd = clipboard.ownsSelection(ClipboardSelection::clipboard);
        };
        services.mainQueue = &harness.mainQueue;
        services.clipboard = &clipboard;
        services.finishPending = [&](double, std::function<void()> done) {
            if (waiting == Waiting::handOver)
                done(); // nothing pending: the hand-off begins
        };
        AppLifecycle lifecycle(std::move(services));
        lifecycle.requestTermination();
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
            harness.mainQueue.runPending();
        }
        EXPECT_EQ(clipboard.handOverCount(), waiting == Waiting::handOver ? 1 : 0);
        lifecycle.requestTermination();
        QCoreApplication::processEvents();
        harness.mainQueue.runPending();
        EXPECT_EQ(quits, 0);
        lifecycle.requestTermination();
        EXPECT_EQ(quits, 1);
        EXPECT_FALSE(ownedAtTheEnd) << "left to Qt's hand-off at exit";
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
