#pragma once

#include <cstdint>
#include <optional>

namespace tavren {

class Clock;

// The X server's current time as one of its clients can tell it, to judge the times that other
// clients put in their messages. A client may stamp a message with any time; a toolkit that
// takes it as the server's time (Qt only ever moves its time forward) then takes selections with
// a time from the future, which the server ignores, until its clock has caught up. Only the
// server's own events tell its clock: the latest stamp seen, moved on by the time elapsed here
// since. A local server stamps with the monotonic clock in milliseconds, which is our uptime
// clock: once a stamp shows that, the server's time is known to the millisecond; another
// server's is known only as late as its events reach us, so a client's time gets more room.
class X11ServerTime {
public:
    // How far a client's time may lie after the server's time as known here.
    static constexpr std::int32_t kSameClockToleranceMs = 10;
    static constexpr std::int32_t kOtherClockToleranceMs = 1000;
    // A server stamp at most this far behind our uptime, and not ahead of it, shows our clock.
    static constexpr std::int32_t kMaxLagMs = 5000;

    explicit X11ServerTime(const Clock& clock);

    // A time the server stamped one of its own events with, as the event is read.
    void observe(std::uint32_t serverStamp);
    // The server's time now; nothing before any of its events was seen.
    [[nodiscard]] std::optional<std::uint32_t> now() const;
    // Whether the server stamps with our uptime clock (nothing: not known yet).
    [[nodiscard]] std::optional<bool> sameClock() const { return m_sameClock; }
    // How far `clientTime` lies after the server's time, in milliseconds, when that is further
    // than the tolerance; else 0 (also for CurrentTime and while the server's time is unknown).
    [[nodiscard]] std::int32_t aheadMs(std::uint32_t clientTime) const;

private:
    [[nodiscard]] std::uint32_t uptimeMs() const;

    const Clock& m_clock;
    std::optional<bool> m_sameClock;
    // The latest server stamp seen, and our uptime when it was read.
    std::optional<std::uint32_t> m_stamp;
    double m_stampUptime = 0;
};

} // namespace tavren
