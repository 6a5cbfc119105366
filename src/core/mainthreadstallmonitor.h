#pragma once

#include "core/clock.h"
#include "core/diagnosticlog.h"
#include "core/scheduler.h"

#include <memory>

namespace tavren {

// Pings the main thread every 0.5 s from a background scheduler and logs each ping that the
// main thread answered 600 ms or more late, so hangs of the interface show up in the logs.
// Pings are not coalesced: one long stall logs once per waiting ping.
class MainThreadStallMonitor {
public:
    static constexpr double kInterval = 0.5;
    static constexpr long kWarningThresholdMs = 600;

    MainThreadStallMonitor(Scheduler& background, Scheduler& main, const Clock& clock);
    ~MainThreadStallMonitor();

    void start();
    void stop();
    bool isRunning() const { return m_timer != nullptr; }

    static const Logger& logger(); // "Diagnostics.Performance"

private:
    struct Timer;
    static void arm(const std::shared_ptr<Timer>& timer);
    static void sendPing(Timer& timer);

    Scheduler& m_background;
    Scheduler& m_main;
    const Clock& m_clock;
    std::shared_ptr<Timer> m_timer;
};

} // namespace tavren
