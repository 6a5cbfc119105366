#include "core/manualscheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavren;

TEST(ManualScheduler, RunsJobsByDueTimeThenPostingOrderAndMovesTheClock) {
    ManualClock clock(WallTime{}, 100.0);
    ManualScheduler scheduler(clock);
    std::vector<std::string> order;
    std::vector<double> at;
    auto record = [&](std::string name) {
        return [&, name] {
            order.push_back(name);
            at.push_back(clock.uptime());
        };
    };
    scheduler.postAfter(0.5, record("c"));
    scheduler.postAfter(0.2, record("a"));
    scheduler.postAfter(0.2, record("b"));
    scheduler.post(record("now"));

    EXPECT_EQ(scheduler.runPending(), 1);
    EXPECT_EQ(scheduler.advance(0.3), 2);
    EXPECT_DOUBLE_EQ(clock.uptime(), 100.3);
    EXPECT_EQ(scheduler.advance(1.0), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "a", "b", "c"}));
    EXPECT_EQ(at, (std::vector<double>{100.0, 100.2, 100.2, 100.5}));
    EXPECT_DOUBLE_EQ(clock.uptime(), 101.3);
}

TEST(ManualScheduler, JobsPostedByJobsRunWhenTheirTimeComes) {
    ManualClock clock;
    ManualScheduler scheduler(clock);
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        scheduler.postAfter(1.0, tick);
    };
    scheduler.postAfter(1.0, tick);
    scheduler.advance(3.5);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(scheduler.runAll(2.0), 2) << "runAll is bounded even with a repeating job";
}

TEST(ManualScheduler, CancelledJobsDoNotRunOrCount) {
    ManualClock clock;
    ManualScheduler scheduler(clock);
    bool ran = false;
    auto handle = scheduler.postAfter(1.0, [&] { ran = true; });
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    handle.cancel();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_LT(scheduler.nextDueIn(), 0);
    scheduler.advance(2.0);
    EXPECT_FALSE(ran);
}

TEST(ManualClock, AdvancesWallAndUptimeTogether) {
    ManualClock clock(WallTime(std::chrono::seconds(10)), 5.0);
    clock.advance(1.5);
    EXPECT_DOUBLE_EQ(clock.uptime(), 6.5);
    EXPECT_EQ(millisecondsBetween(WallTime(std::chrono::seconds(10)), clock.now()), 1500);
}
