// The X11 backends on a session without an X server: each says "unsupported" or nothing, and
// never pretends. A display name that cannot exist stands in for the missing server.
#include "core/manualscheduler.h"
#include "engine/desktop/globalshortcutmonitor.h"
#include "engine/desktop/permissioncenter.h"
#include "platform/x11/keyboardholder.h"
#include "platform/x11/x11keyeventsource.h"
#include "platform/x11/x11keysynthesizer.h"
#include "platform/x11/x11permissionprobe.h"
#include "platform/x11/x11screenwatch.h"

#include <gtest/gtest.h>

using namespace tavren;

namespace {

const std::string kNoDisplay = ":987";

TEST(X11WithoutDisplay, KeySourceAndSynthesizerReportUnsupported) {
    ManualClock clock;
    X11KeyEventSource source(clock, kNoDisplay);
    auto started = source.start([](const RawKeyEvent&) {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, "unsupported");
    EXPECT_FALSE(source.isRunning());
    EXPECT_EQ(source.pressedKeys(), std::nullopt);
    EXPECT_EQ(source.capsLockOn(), std::nullopt);

    X11KeySynthesizer synthesizer(&source, kNoDisplay);
    auto posted = synthesizer.post(KeyChord::paste);
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error().code, "unsupported");
}

TEST(X11WithoutDisplay, TheMonitorNeitherRunsNorPolls) {
    ManualClock clock;
    ManualScheduler scheduler(clock);
    X11KeyEventSource source(clock, kNoDisplay);
    GlobalShortcutMonitor monitor(source, clock, scheduler);
    EXPECT_FALSE(monitor.start());
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// No display to ask: whether the screen is locked is unknown, never "unlocked", and no window is
// followed.
TEST(X11WithoutDisplay, TheScreenWatchKnowsNothing) {
    ManualClock clock;
    X11ScreenWatch watch(clock, kNoDisplay);
    EXPECT_EQ(watch.stateAtPress(clock.uptime()), ScreenLockState::unknown);
    EXPECT_FALSE(watch.windowAges().snapshot().has_value());
    watch.catchUp();

    X11KeyEventSource source(clock, kNoDisplay, &watch.windowAges());
    X11KeySynthesizer synthesizer(&source, kNoDisplay,
                                  {.toolkitClient = 0x800000, .watch = &watch});
    auto posted = synthesizer.post(KeyChord::paste);
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error().code, "unsupported");
}

TEST(X11WithoutDisplay, PermissionsAreRestrictedOrNotDetermined) {
    ManualClock clock;
    ManualScheduler scheduler(clock);
    X11PermissionProbe probe(nullptr, kNoDisplay);
    PermissionCenter center(probe, scheduler, nullptr, true);
    EXPECT_EQ(center.snapshot(),
              (PermissionSnapshot{PermissionStatus::restricted, PermissionStatus::restricted,
                                  PermissionStatus::notDetermined}));
}

} // namespace
