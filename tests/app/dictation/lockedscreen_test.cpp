// A press of the shortcut at a locked screen (a locker holding the keyboard, the screen saver
// on) starts nothing and shows nothing: no early recording, no start sound, no HUD, no run, and
// its release and chords are ignored. The keys come from the key source, through the monitor.
#include "app/appmodelharness.h"
#include "app/dictation/dictationcontrol.h"
#include "app/hud/hudstatemapper.h"
#include "core/diagnosticlog.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavren::test {
namespace {

constexpr std::uint32_t kXRightCtrl = 105;
constexpr std::uint32_t kXA = 38;

class LockedScreenTest : public ::testing::Test {
protected:
    void SetUp() override { LogRing::shared().clear(); }

    void press(std::uint32_t key) { harness.keySource.press(key, harness.clock.uptime()); }
    void release(std::uint32_t key) { harness.keySource.release(key, harness.clock.uptime()); }

    AppModelHarness harness;
};

// Whatever the gesture, a press at a locked screen leaves no trace but its log line.
TEST_F(LockedScreenTest, APressAtALockedScreenStartsNothing) {
    struct Case {
        const char* name;
        double heldFor;  // seconds until the release; the key moves with the lock on
        bool withChord;  // another key while Right Ctrl is down (Right Ctrl+A)
        bool unlockHeld; // the screen unlocks while the key is still down
    };
    const Case cases[] = {
        {"a hold", 1.5, false, false},
        {"a tap", 0.1, false, false},
        {"a double tap's first tap", 0.05, false, false},
        {"a chord", 0.5, true, false},
        {"a hold that outlasts the lock", 1.5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        AppModelHarness h;
        AppModel& model = h.startedModel();
        h.coordinatorLog.calls.clear();
        h.analytics.clear();
        const std::size_t presented = h.hud.presented.size();
        h.screenLock.setState(ScreenLockState::locked);

        h.keySource.press(kXRightCtrl, h.clock.uptime());
        h.mainQueue.advance(c.heldFor / 2);
        if (c.withChord) {
            h.keySource.press(kXA, h.clock.uptime());
            h.keySource.release(kXA, h.clock.uptime());
        }
        if (c.unlockHeld)
            h.screenLock.setState(ScreenLockState::unlocked);
        h.mainQueue.advance(c.heldFor / 2);
        h.keySource.release(kXRightCtrl, h.clock.uptime());
        h.mainQueue.advance(5);

        EXPECT_EQ(h.screenLock.asked().size(), 1u);
        const auto& calls = h.coordinatorLog.calls;
        EXPECT_TRUE(calls.empty()) << testing::PrintToString(calls);
        EXPECT_EQ(model.dictation().phase(), DictationPhase::idle());
        EXPECT_EQ(h.hud.presented.size(), presented);
        EXPECT_TRUE(h.analytics.events.empty());
        EXPECT_TRUE(h.transcriber->requests.empty());
        EXPECT_EQ(loggedMessages("HUD", "shortcut press ignored reason=screenLocked").size(), 1u);
        EXPECT_TRUE(loggedMessages("HUD", "dictation start").empty());
    }
}

// The next press at an unlocked screen dictates as ever, and so does one whose state cannot be
// known: the gate drops single presses, not the shortcut.
TEST_F(LockedScreenTest, APressAfterTheUnlockOrOfUnknownStateDictates) {
    for (const ScreenLockState state : {ScreenLockState::unlocked, ScreenLockState::unknown}) {
        SCOPED_TRACE(state == ScreenLockState::unknown ? "unknown" : "unlocked");
        LogRing::shared().clear();
        AppModelHarness h;
        AppModel& model = h.startedModel();
        h.screenLock.setState(ScreenLockState::locked);
        h.keySource.press(kXRightCtrl, h.clock.uptime());
        h.mainQueue.advance(0.5);
        h.keySource.release(kXRightCtrl, h.clock.uptime());
        h.mainQueue.advance(1);
        ASSERT_EQ(model.dictation().phase(), DictationPhase::idle());

        h.screenLock.setState(state);
        h.keySource.press(kXRightCtrl, h.clock.uptime());
        h.mainQueue.advance(1);
        ASSERT_TRUE(h.recorder && h.recorder->isRunning());
        EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::listening);
        h.keySource.release(kXRightCtrl, h.clock.uptime());
        h.mainQueue.advance(0.1);
        EXPECT_EQ(h.transcriber->requests.size(), 1u);
    }
}

// A run held from before the lock still ends by its release: only presses are judged.
TEST_F(LockedScreenTest, TheReleaseOfAPressBeforeTheLockStillEndsItsRun) {
    AppModel& model = harness.startedModel();
    press(kXRightCtrl);
    harness.mainQueue.advance(1);
    ASSERT_TRUE(harness.recorder && harness.recorder->isRunning());
    harness.screenLock.setState(ScreenLockState::locked);

    release(kXRightCtrl);
    harness.mainQueue.advance(0.1);
    EXPECT_FALSE(harness.recorder->isRunning());
    EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::transcribing);
    EXPECT_EQ(harness.transcriber->requests.size(), 1u);
}

// A tap-started run, then the screen locks and the user taps the shortcut at the locker to
// stop it: the tap is no gesture, but it stops the run as the lock does (whether or not the
// run's own look at the lock has come yet): transcribed, kept in History, never pasted.
TEST_F(LockedScreenTest, AStopTapAtTheLockStopsTheRunItCameInto) {
    AppModel& model = harness.startedModel();
    press(kXRightCtrl);
    harness.mainQueue.advance(0.1);
    release(kXRightCtrl);
    harness.mainQueue.advance(1);
    ASSERT_TRUE(harness.recorder && harness.recorder->isRunning());
    ASSERT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::listening);
    LogRing::shared().clear();

    harness.screenLock.setState(ScreenLockState::locked);
    const int looksBefore = harness.screenLock.askedNow();
    press(kXRightCtrl);
    harness.mainQueue.runPending();
    EXPECT_EQ(harness.screenLock.askedNow(), looksBefore)
        << "stopped by the run's look, not the tap";
    EXPECT_FALSE(harness.recorder->isRunning());
    EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::transcribing);
    EXPECT_EQ(loggedMessages("HUD", "shortcut press ignored reason=screenLocked").size(), 1u);
    EXPECT_TRUE(loggedAnywhere("dictation stopped reason=screenLocked"));
    release(kXRightCtrl);
    harness.mainQueue.advance(0.1);

    ASSERT_EQ(harness.transcriber->requests.size(), 1u);
    harness.transcriber->requests.back().answer(std::string("good night"));
    harness.mainQueue.advance(2);
    EXPECT_TRUE(harness.inserter->targets.empty()) << "pasted at the locked screen";
    EXPECT_EQ(model.dictation().phase(),
              DictationPhase::failed(LocalizedText::key("error.screenLockedTextInHistory")));
    EXPECT_FALSE(loggedAnywhere("history entry dropped"));
}

// The message for a run the lock stopped is for the user who comes back: it stays while the
// screen is locked, however long, and once it is unlocked it is shown for its whole reading time.
TEST_F(LockedScreenTest, TheLocksMessageIsShownOnceTheScreenIsUnlocked) {
    const auto stoppedByTheLock =
        DictationPhase::failed(LocalizedText::key("error.screenLockedTextInHistory"));
    const double reading = failureShownSeconds(stoppedByTheLock.message());
    for (const bool unlockedAtTheEnd : {false, true}) {
        SCOPED_TRACE(unlockedAtTheEnd ? "unlocked by the run's end" : "locked for a minute");
        AppModelHarness h;
        AppModel& model = h.startedModel();
        h.keySource.press(kXRightCtrl, h.clock.uptime());
        h.mainQueue.advance(1);
        ASSERT_TRUE(h.recorder && h.recorder->isRunning());
        h.screenLock.setState(ScreenLockState::locked);
        h.mainQueue.advance(0.5); // the run's look finds the lock
        h.keySource.release(kXRightCtrl, h.clock.uptime());
        h.mainQueue.advance(0.1);
        ASSERT_EQ(h.transcriber->requests.size(), 1u);
        if (unlockedAtTheEnd)
            h.screenLock.setState(ScreenLockState::unlocked);
        LogRing::shared().clear();
        h.transcriber->requests.back().answer(std::string("good night"));
        const auto stepUntil = [&h](const std::function<bool()>& done) {
            for (int step = 0; step < 200 && !done(); ++step)
                h.mainQueue.advance(0.01);
            return done();
        };
        ASSERT_TRUE(stepUntil([&] { return model.dictation().phase() == stoppedByTheLock; }));
        EXPECT_TRUE(h.inserter->targets.empty());

        if (!unlockedAtTheEnd) {
            h.mainQueue.advance(60);
            EXPECT_EQ(model.dictation().phase(), stoppedByTheLock) << "gone while locked";
            h.screenLock.setState(ScreenLockState::unlocked);
            // The next look at the lock, within a second.
            ASSERT_TRUE(stepUntil(
                [] { return !loggedMessages("HUD", "failure shown after the unlock").empty(); }));
            ASSERT_EQ(model.dictation().phase(), stoppedByTheLock);
        }
        // Its whole reading time from then on, and no longer.
        h.mainQueue.advance(reading - 0.05);
        EXPECT_EQ(model.dictation().phase(), stoppedByTheLock);
        h.mainQueue.advance(0.1);
        EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::idle);
    }
}

// While the application quits and waits for what a run left, a press, its release and the
// status menu start nothing: no new run could end before the quit does.
TEST_F(LockedScreenTest, APressWhileQuittingStartsNothing) {
    AppModel& model = harness.startedModel();
    harness.coordinatorLog.calls.clear();
    const std::size_t presented = harness.hud.presented.size();
    model.dictation().intake().refuseStartsForQuit();

    press(kXRightCtrl);
    harness.mainQueue.advance(1.5);
    release(kXRightCtrl);
    harness.mainQueue.advance(0.5);
    model.dictation().intake().toggleDictationFromMenu();
    harness.mainQueue.advance(0.5);

    EXPECT_FALSE(harness.recorder && harness.recorder->isRunning());
    EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::idle);
    EXPECT_TRUE(harness.coordinatorLog.calls.empty());
    EXPECT_EQ(harness.hud.presented.size(), presented);
}

} // namespace
} // namespace tavren::test
