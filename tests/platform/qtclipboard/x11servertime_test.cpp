#include "platform/qtclipboard/x11servertime.h"

#include "core/clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace tavren;

namespace {

// One moment: our uptime (seconds), a server stamp read then (milliseconds), and what a client's
// time is then judged to be.
struct Step {
    double uptime;
    std::optional<std::uint32_t> serverStamp;
    std::uint32_t clientTime;
    std::int32_t expectedAhead; // 0: taken as it is
    std::optional<std::uint32_t> expectedNow;
};

struct TimeCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const TimeCase& timeCase, std::ostream* out) {
    *out << timeCase.name;
}

class ServerTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ServerTimeTest, AClientsTimeIsJudgedByTheServersClock) {
    ManualClock clock;
    X11ServerTime server(clock);
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("at uptime " + std::to_string(step.uptime));
        clock.setUptime(step.uptime);
        if (step.serverStamp)
            server.observe(*step.serverStamp);
        EXPECT_EQ(server.aheadMs(step.clientTime), step.expectedAhead);
        EXPECT_EQ(server.now(), step.expectedNow);
    }
}

// The default uptime is 1,000 s: a local server stamps 1,000,000 then.
INSTANTIATE_TEST_SUITE_P(
    Servers, ServerTimeTest,
    ::testing::Values(
        TimeCase{"ALocalServersClockIsKnownToTheMillisecond",
                 {{1000.0, 999'997, 1'000'008, 0, 1'000'000},
                  // Ten seconds without an event from the server.
                  {1010.0, std::nullopt, 2'010'000, 1'000'000, 1'010'000},
                  {1010.0, std::nullopt, 1'010'060, 60, 1'010'000}}},
        TimeCase{"AStallBeforeAReadKeepsTheClockOurs",
                 {{1000.0, 999'999, 1'000'000, 0, 1'000'000},
                  {1020.0, 1'012'000, 1'020'100, 100, 1'020'000}}},
        // Ten minutes behind ours: only its stamps tell, and their time runs on with ours.
        TimeCase{"AnotherServersClockRunsOnFromItsLatestStamp",
                 {{1000.0, 400'000, 400'900, 0, 400'000},
                  {1000.0, std::nullopt, 401'500, 1'500, 400'000},
                  {1002.0, std::nullopt, 403'500, 1'500, 402'000}}},
        TimeCase{
            "AStampReadLateNeverTakesTheTimeBack",
            {{1000.0, 400'000, 400'000, 0, 400'000}, {1005.0, 401'000, 406'100, 1'100, 405'000}}},
        TimeCase{"AServerAheadOfOurClockIsAnothers",
                 {{1000.0, 1'005'000, 1'005'000, 0, 1'005'000},
                  {1001.0, std::nullopt, 1'006'500, 0, 1'006'000}}},
        TimeCase{"NothingIsJudgedBeforeTheServerIsHeard",
                 {{1000.0, std::nullopt, 5'000'000, 0, std::nullopt}}},
        TimeCase{"CurrentTimeIsNeverAhead", {{1000.0, 1'000'000, 0, 0, 1'000'000}}},
        // 49.7 days of uptime: the server's clock wraps at 32 bits.
        TimeCase{"AcrossTheWrapOfTheServersClock",
                 {{4'294'967.25, 4'294'967'248u, 4'294'967'255u, 0, 4'294'967'250u},
                  {4'294'967.5, std::nullopt, 1'000'204, 1'000'000, 204},
                  // From just before the wrap: behind, not ahead.
                  {4'294'967.5, std::nullopt, 4'294'967'290u, 0, 204}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
