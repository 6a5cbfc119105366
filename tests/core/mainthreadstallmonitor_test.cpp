#include "core/mainthreadstallmonitor.h"

#include "core/manualscheduler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace tavren;

namespace {

std::vector<std::string> performanceLines() {
    std::vector<std::string> lines;
    for (const auto& r : LogRing::shared().all())
        if (r.category == "Diagnostics.Performance")
            lines.push_back(std::string(logLevelName(r.level)) + " " + r.message);
    return lines;
}

// The background and main schedulers share one manual clock; a "stall" is the main scheduler
// not being run while time passes.
struct Fixture : ::testing::Test {
    ManualClock clock;
    ManualScheduler background{clock};
    ManualScheduler main{clock};
    void SetUp() override { LogRing::shared().clear(); }
};

} // namespace

TEST_F(Fixture, StartLogsOnceAndStopLogsEvenWhenNotRunning) {
    MainThreadStallMonitor monitor(background, main, clock);
    monitor.stop();
    monitor.start();
    monitor.start();
    EXPECT_EQ(background.pendingCount(), 1u) << "a second start arms no second timer";
    monitor.stop();
    EXPECT_EQ(performanceLines(),
              (std::vector<std::string>{"info main thread stall monitor stopped",
                                        "info main thread stall monitor started thresholdMs=600",
                                        "info main thread stall monitor stopped"}));
    EXPECT_EQ(background.pendingCount(), 0u);
}

TEST_F(Fixture, LogsOnlyPingsAnsweredAtLeast600msLate) {
    struct Case {
        double mainDelay;
        bool logged;
        const char* line;
    };
    const Case cases[] = {
        {0.0, false, nullptr},
        {0.5999, false, nullptr},
        {0.6, true, "error main thread stall detected delayMs=600"},
        {0.75, true, "error main thread stall detected delayMs=750"},
    };
    for (const auto& c : cases) {
        LogRing::shared().clear();
        ManualClock clk;
        ManualScheduler bg(clk);
        ManualScheduler mn(clk);
        MainThreadStallMonitor monitor(bg, mn, clk);
        monitor.start();
        bg.advance(0.5); // first ping sent
        clk.advance(c.mainDelay);
        mn.runPending();
        monitor.stop();
        const auto lines = performanceLines();
        const bool found = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("stall detected") != std::string::npos;
        });
        EXPECT_EQ(found, c.logged) << c.mainDelay;
        if (c.line) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.mainDelay;
        }
    }
}

TEST_F(Fixture, ALongStallLogsOncePerWaitingPing) {
    MainThreadStallMonitor monitor(background, main, clock);
    monitor.start();
    background.advance(2.0); // pings at 0.5, 1.0, 1.5, 2.0 wait while the main thread is stuck
    main.runPending();
    monitor.stop();
    std::vector<std::string> stalls;
    for (const auto& l : performanceLines())
        if (l.find("stall detected") != std::string::npos)
            stalls.push_back(l);
    EXPECT_EQ(stalls, (std::vector<std::string>{"error main thread stall detected delayMs=1500",
                                                "error main thread stall detected delayMs=1000"}));
}

TEST_F(Fixture, StopEndsThePingsAndRestartWorks) {
    MainThreadStallMonitor monitor(background, main, clock);
    monitor.start();
    background.advance(1.0);
    EXPECT_EQ(main.pendingCount(), 2u);
    monitor.stop();
    main.runPending();
    background.advance(5.0);
    EXPECT_EQ(main.pendingCount(), 0u);
    monitor.start();
    background.advance(0.5);
    EXPECT_EQ(main.pendingCount(), 1u);
}

namespace {

// A main queue whose post() holds the posting (background) thread until the test releases it,
// so the test can destroy the monitor while a background job is half done.
class GatedMainQueue final : public Scheduler {
public:
    TaskHandle post(Job) override {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        return {};
    }
    TaskHandle postAfter(double, Job job) override { return post(std::move(job)); }
    void waitUntilEntered() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

} // namespace

TEST_F(Fixture, DestroyingTheMonitorWhileABackgroundJobRunsIsSafe) {
    GatedMainQueue gated;
    auto monitor = std::make_unique<MainThreadStallMonitor>(background, gated, clock);
    monitor->start();
    std::thread worker([this] { background.advance(MainThreadStallMonitor::kInterval); });
    gated.waitUntilEntered(); // the job is between its ping and re-arming the timer
    monitor.reset();
    gated.release();
    worker.join();
    EXPECT_EQ(background.pendingCount(), 0u) << "a stopped monitor is not armed again";
}
