#include "core/repeatedfailurelog.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavren;

TEST(RepeatedFailureLog, AFailureEverySecondIsLoggedAtGrowingIntervals) {
    ManualClock clock;
    RepeatedFailureLog log(clock);
    // Probed twice a second for ten minutes: which probes log, and what they say was left out.
    struct Logged {
        double at;
        std::int64_t skipped;
        bool operator==(const Logged&) const = default;
    };
    std::vector<Logged> logged;
    const double start = clock.uptime();
    for (int probe = 0; probe < 1200; ++probe) {
        std::int64_t skipped = -1;
        if (log.failure(skipped))
            logged.push_back({clock.uptime() - start, skipped});
        clock.advance(0.5);
    }
    const std::vector<Logged> expected = {
        {0, 0},   {1, 1},   {3, 3},     {7, 7},     {15, 15},
        {31, 31}, {63, 63}, {127, 127}, {255, 255}, {511, 511},
    };
    EXPECT_EQ(logged, expected);
}

TEST(RepeatedFailureLog, ASuccessEndsTheRunAndTheNextFailureIsLoggedAtOnce) {
    ManualClock clock;
    RepeatedFailureLog log(clock);
    std::int64_t skipped = 0;
    EXPECT_FALSE(log.success()) << "nothing failed yet";
    EXPECT_TRUE(log.failure(skipped));
    EXPECT_FALSE(log.failure(skipped));
    EXPECT_TRUE(log.success());
    EXPECT_FALSE(log.success());
    EXPECT_TRUE(log.failure(skipped));
    EXPECT_EQ(skipped, 0);
}
