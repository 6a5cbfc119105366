#pragma once

#include <chrono>

namespace tavren {

using WallTime = std::chrono::system_clock::time_point;

// Two time lines: wall time for records and durations the user sees, and a monotonic uptime
// (seconds) for timers, key event times and anything a wall-clock step must not disturb.
class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual double uptime() const = 0;
};

// CLOCK_MONOTONIC: stops during suspend, never steps.
class SystemClock final : public Clock {
public:
    WallTime now() const override;
    double uptime() const override;
    static SystemClock& shared();
};

// Tests move time by hand; the wall clock and uptime advance together unless set apart.
class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime start = WallTime(std::chrono::seconds(1'700'000'000)),
                         double uptime = 1000.0)
        : m_now(start), m_uptime(uptime) {}
    WallTime now() const override { return m_now; }
    double uptime() const override { return m_uptime; }

    void advance(double seconds) {
        m_uptime += seconds;
        m_now +=
            std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds));
    }
    void setNow(WallTime now) { m_now = now; }
    void setUptime(double uptime) { m_uptime = uptime; }

private:
    WallTime m_now;
    double m_uptime;
};

// Whole milliseconds between two wall times, fraction dropped.
long long millisecondsBetween(WallTime from, WallTime to);

} // namespace tavren
