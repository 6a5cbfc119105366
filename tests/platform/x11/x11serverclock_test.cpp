#include "platform/x11/x11keyeventsource.h"

#include "core/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using namespace tavren;

namespace {

// The process was stopped from its terminal from 100 s to 110 s of uptime.
bool stoppedAt(double uptime) {
    return uptime >= 100.0 && uptime <= 110.0;
}

// One raw event: read at `readAt` (our uptime), stamped `stampAt` by the server (seconds on the
// server's clock).
struct Read {
    double readAt;
    double stampAt;
    bool press;
    bool droppedAsStopped; // a press the stop's rule drops
};

struct ClockCase {
    const char* name;
    std::vector<Read> reads;
};

std::uint32_t stampOf(double seconds) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::llround(seconds * 1000.0)));
}

void PrintTo(const ClockCase& clockCase, std::ostream* out) {
    *out << clockCase.name;
}

class ServerClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ServerClockTest, DropsOnlyPressesMadeWhileStoppedOnOurOwnClock) {
    ManualClock clock;
    X11ServerClock server(clock, &stoppedAt);
    for (const Read& read : GetParam().reads) {
        SCOPED_TRACE("read at " + std::to_string(read.readAt));
        clock.setUptime(read.readAt);
        const std::uint32_t stamp = stampOf(read.stampAt);
        EXPECT_EQ(read.press && server.pressedWhileStopped(stamp), read.droppedAsStopped);
        server.observe(stamp);
    }
}

// A remote server 10 minutes behind: its presses made 10 minutes after our stop carry stamps
// that fall in the stop when read as our clock.
constexpr double kBehind = 600;

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerClockTest,
    ::testing::Values(ClockCase{"LocalPressesOfALongStopAreDroppedTheNextPasses",
                                {{90.0, 89.95, true, false},
                                 {110.5, 103.0, true, true},   // read 7.5 s after it was made
                                 {110.5, 104.0, false, false}, // a release passes
                                 {110.6, 110.55, true, false}}},
                      ClockCase{"ALateReadAfterAStallKeepsTheClockOurs",
                                {{60.0, 59.9, true, false},
                                 {70.0, 61.0, true, false}, // the main thread was busy for 9 s
                                 {110.5, 105.0, true, true}}},
                      ClockCase{"NothingReadBeforeTheStopDropsNothing",
                                {{110.5, 103.0, true, false}}},
                      ClockCase{"ARemoteServerBehindUsIsNeverTakenForOurClock",
                                {{90.0, 90.0 - kBehind, true, false},
                                 {705.0, 705.0 - kBehind, true, false},
                                 {709.0, 709.0 - kBehind, true, false}}},
                      // Our own clock never stamps an event after we read it.
                      ClockCase{"AStampFromOurFutureIsAnotherClocks",
                                {{60.0, 59.9, true, false},
                                 {90.0, 90.0 + 3600, true, false},
                                 {110.5, 105.0, true, false}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ServerClockTimes, AStampOnOurClockIsTheEventsTimeAnyOtherTheReading) {
    ManualClock clock;
    X11ServerClock server(clock, [](double) { return false; });
    clock.setUptime(500.0);
    EXPECT_DOUBLE_EQ(server.eventUptime(stampOf(499.75)), 499.75);
    EXPECT_DOUBLE_EQ(server.eventUptime(stampOf(500.0 - kBehind)), 500.0);
    EXPECT_DOUBLE_EQ(server.eventUptime(stampOf(500.5)), 500.0);
}

} // namespace
