#include "core/mainthreadstallmonitor.h"

#include "core/text.h"

#include <mutex>

namespace tavren {

// One armed timer; its jobs hold it weakly, so stopping (dropping it) ends the chain. It carries
// what the jobs use, so a job never touches the monitor, which the main thread may destroy while
// a job runs. `pending` is written by the background job and cancelled by the main thread: both
// under the mutex, and a stopped timer is never armed again.
struct MainThreadStallMonitor::Timer {
    Timer(Scheduler& backgroundScheduler, Scheduler& mainScheduler, const Clock& timeSource)
        : background(backgroundScheduler), main(mainScheduler), clock(timeSource) {}
    Scheduler& background;
    Scheduler& main;
    const Clock& clock;
    double start = 0;
    long long fired = 0;
    std::mutex mutex;
    bool stopped = false;
    TaskHandle pending;

    void stop() {
        std::lock_guard lock(mutex);
        stopped = true;
        pending.cancel();
    }
};

MainThreadStallMonitor::MainThreadStallMonitor(Scheduler& background, Scheduler& main,
                                               const Clock& clock)
    : m_background(background), m_main(main), m_clock(clock) {}

// Destroy it on the main thread while the background scheduler is idle or already stopped.
MainThreadStallMonitor::~MainThreadStallMonitor() {
    if (m_timer) {
        m_timer->stop();
        m_timer.reset();
    }
}

const Logger& MainThreadStallMonitor::logger() {
    static const Logger logger("Diagnostics.Performance");
    return logger;
}

void MainThreadStallMonitor::start() {
    if (m_timer)
        return;
    m_timer = std::make_shared<Timer>(m_background, m_main, m_clock);
    m_timer->start = m_clock.uptime();
    arm(m_timer);
    logger().info(concat("main thread stall monitor started thresholdMs=", kWarningThresholdMs));
}

void MainThreadStallMonitor::stop() {
    if (m_timer) {
        m_timer->stop();
        m_timer.reset();
    }
    logger().info("main thread stall monitor stopped");
}

void MainThreadStallMonitor::arm(const std::shared_ptr<Timer>& timer) {
    // Due times are fixed multiples of the interval from the start, so the period never drifts.
    const double due = timer->start + kInterval * static_cast<double>(timer->fired + 1);
    std::weak_ptr<Timer> weak = timer;
    std::lock_guard lock(timer->mutex);
    if (timer->stopped)
        return;
    timer->pending = timer->background.postAfter(due - timer->clock.uptime(), [weak] {
        auto live = weak.lock();
        if (!live)
            return;
        ++live->fired;
        sendPing(*live);
        arm(live);
    });
}

void MainThreadStallMonitor::sendPing(Timer& timer) {
    const double sent = timer.clock.uptime();
    const Clock* clock = &timer.clock;
    timer.main.post([clock, sent] {
        const auto delayMs = static_cast<long>((clock->uptime() - sent) * 1000.0);
        if (delayMs >= kWarningThresholdMs)
            logger().error(concat("main thread stall detected delayMs=", delayMs));
    });
}

} // namespace tavren
