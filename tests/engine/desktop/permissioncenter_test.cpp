#include "engine/desktop/permissioncenter.h"

#include "core/manualscheduler.h"
#include "platform/fake/fakepermissionprobe.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavren;

namespace {

using S = PermissionStatus;

struct SnapshotCase {
    const char* name;
    bool direct;
    S microphone, keyboardAccess, accessibility; // what the probe says
    PermissionSnapshot expected;
};

class PermissionSnapshotTest : public ::testing::TestWithParam<SnapshotCase> {};

TEST_P(PermissionSnapshotTest, MapsTheProbe) {
    const auto& c = GetParam();
    ManualClock clock;
    ManualScheduler scheduler(clock);
    FakePermissionProbe probe;
    probe.setMicrophone(c.microphone);
    probe.setKeyboardAccess(c.keyboardAccess);
    probe.setAccessibility(c.accessibility);
    PermissionCenter center(probe, scheduler, nullptr, c.direct);
    EXPECT_EQ(center.snapshot(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Builds, PermissionSnapshotTest,
                         ::testing::Values(SnapshotCase{"DirectAllAllowed",
                                                        true,
                                                        S::allowed,
                                                        S::allowed,
                                                        S::allowed,
                                                        {S::allowed, S::allowed, S::allowed}},
                                           SnapshotCase{
                                               "DirectWithoutX",
                                               true,
                                               S::restricted,
                                               S::restricted,
                                               S::notDetermined,
                                               {S::restricted, S::restricted, S::notDetermined}},
                                           SnapshotCase{"AccessibilityIsNeverDenied",
                                                        true,
                                                        S::allowed,
                                                        S::denied,
                                                        S::denied,
                                                        {S::allowed, S::denied, S::notDetermined}},
                                           SnapshotCase{"StoreBuildAlwaysAllowsInputMonitoring",
                                                        false,
                                                        S::denied,
                                                        S::restricted,
                                                        S::allowed,
                                                        {S::denied, S::allowed, S::allowed}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PermissionKinds, RequiredKindsFollowTheBuild) {
    using K = PermissionKind;
    EXPECT_EQ(requiredPermissionKinds(true),
              (std::vector<K>{K::microphone, K::keyboardAccess, K::accessibility}));
    EXPECT_EQ(requiredPermissionKinds(false), (std::vector<K>{K::microphone, K::accessibility}));
}

class PermissionRequestTest : public ::testing::Test {
protected:
    PermissionCenter makeCenter(bool direct) {
        return PermissionCenter(
            probe, scheduler,
            [this](PermissionKind kind) {
                shown.push_back(kind);
                return helpAvailable;
            },
            direct);
    }
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakePermissionProbe probe;
    std::vector<PermissionKind> shown;
    bool helpAvailable = true;
};

struct RequestCase {
    const char* name;
    bool direct;
    PermissionKind kind;
    double completionDelay;
    bool showsHelp;
};

class PermissionRequestTimingTest : public PermissionRequestTest,
                                    public ::testing::WithParamInterface<RequestCase> {};

TEST_P(PermissionRequestTimingTest, CompletesLaterOnTheMainQueue) {
    const auto& c = GetParam();
    probe.setMicrophone(S::denied);
    probe.setKeyboardAccess(S::denied);
    probe.setAccessibility(S::notDetermined);
    auto center = makeCenter(c.direct);
    int completions = 0;
    center.request(c.kind, [&] { ++completions; });
    EXPECT_EQ(completions, 0) << "never inside the call";
    if (c.completionDelay > 0) {
        scheduler.advance(c.completionDelay - 0.01);
        EXPECT_EQ(completions, 0);
        scheduler.advance(0.01);
    } else {
        scheduler.runPending();
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(shown.size(), c.showsHelp ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PermissionRequestTimingTest,
    ::testing::Values(
        RequestCase{"Microphone", true, PermissionKind::microphone, 0, true},
        RequestCase{"InputMonitoringDirect", true, PermissionKind::keyboardAccess, 1.2, true},
        RequestCase{"InputMonitoringStore", false, PermissionKind::keyboardAccess, 0, false},
        RequestCase{"Accessibility", true, PermissionKind::accessibility, 1.2, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PermissionRequestTest, AnAllowedKindShowsNoHelp) {
    auto center = makeCenter(true);
    center.request(PermissionKind::accessibility, nullptr);
    scheduler.runAll();
    EXPECT_TRUE(shown.empty());
}

TEST_F(PermissionRequestTest, OpenSettingsShowsTheHelpAndSaysWhetherItCould) {
    auto center = makeCenter(true);
    EXPECT_TRUE(center.openSettings(PermissionKind::microphone));
    helpAvailable = false;
    EXPECT_FALSE(center.openSettings(PermissionKind::keyboardAccess));
    EXPECT_EQ(shown, (std::vector<PermissionKind>{PermissionKind::microphone,
                                                  PermissionKind::keyboardAccess}));
    PermissionCenter withoutHelp(probe, scheduler, nullptr, true);
    EXPECT_FALSE(withoutHelp.openSettings(PermissionKind::accessibility));
}

// The microphone is a question to the sound server. With a prober it is asked there: a server
// that hangs (the prober stuck in the question) never holds up a snapshot, which answers with
// the last answer, and asks again only once the question out has been answered.
TEST(PermissionCenterProber, ASnapshotNeverWaitsOnTheSoundServer) {
    ManualClock clock;
    ManualScheduler mainQueue(clock);
    ManualClock proberClock;
    ManualScheduler prober(proberClock);
    FakePermissionProbe probe;
    PermissionCenter center(probe, mainQueue, nullptr, true, &prober);
    EXPECT_EQ(center.snapshot().microphone, S::allowed); // the first answer, taken at the start

    probe.setMicrophone(S::restricted); // the server goes away meanwhile
    const int reads = probe.reads();
    for (int second = 0; second < 3; ++second)
        EXPECT_EQ(center.snapshot().microphone, S::allowed) << "the last answer, at once";
    // Two reads a snapshot: keyboard access and Accessibility. The microphone was not asked on
    // this thread, and one question at a time is out.
    EXPECT_EQ(probe.reads(), reads + 3 * 2);
    EXPECT_EQ(prober.pendingCount(), 1u);

    EXPECT_EQ(prober.runPending(), 1);
    EXPECT_EQ(center.snapshot().microphone, S::restricted);
    EXPECT_EQ(prober.pendingCount(), 1u); // asked again, for the next snapshot
}

} // namespace
