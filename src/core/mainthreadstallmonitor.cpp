#include "core/mainthreadstallmonitor.h"

#include "core/text.h"

namespace tavren {

// One armed timer; its jobs hold it weakly, so stopping (dropping it) ends the chain.
struct MainThreadStallMonitor::Timer {
    double start = 0;
    long long fired = 0;
    TaskHandle pending;
};

MainThreadStallMonitor::MainThreadStallMonitor(Scheduler& background, Scheduler& main,
                                               const Clock& clock)
    : m_background(background), m_main(main), m_clock(clock) {}

// Destroy it on the main thread while the background scheduler is idle or already stopped.
MainThreadStallMonitor::~MainThreadStallMonitor() {
    if (m_timer) {
        m_timer->pending.cancel();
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
    m_timer = std::make_shared<Timer>();
    m_timer->start = m_clock.uptime();
    arm(m_timer);
    logger().info(concat("main thread stall monitor started thresholdMs=", kWarningThresholdMs));
}

void MainThreadStallMonitor::stop() {
    if (m_timer) {
        m_timer->pending.cancel();
        m_timer.reset();
    }
    logger().info("main thread stall monitor stopped");
}

void MainThreadStallMonitor::arm(std::shared_ptr<Timer> timer) {
    // Due times are fixed multiples of the interval from the start, so the period never drifts.
    const double due = timer->start + kInterval * static_cast<double>(timer->fired + 1);
    std::weak_ptr<Timer> weak = timer;
    timer->pending = m_background.postAfter(due - m_clock.uptime(), [this, weak] {
        auto live = weak.lock();
        if (!live)
            return;
        ++live->fired;
        sendPing();
        arm(live);
    });
}

void MainThreadStallMonitor::sendPing() {
    const double sent = m_clock.uptime();
    const Clock* clock = &m_clock;
    m_main.post([clock, sent] {
        const auto delayMs = static_cast<long>((clock->uptime() - sent) * 1000.0);
        if (delayMs >= kWarningThresholdMs)
            logger().error(concat("main thread stall detected delayMs=", delayMs));
    });
}

} // namespace tavren
