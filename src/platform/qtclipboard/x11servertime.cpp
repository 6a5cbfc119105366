#include "platform/qtclipboard/x11servertime.h"

#include "core/clock.h"

#include <algorithm>

namespace tavren {
namespace {

// CurrentTime (0) is never a time of the server's.
std::uint32_t serverTimeAt(std::uint32_t milliseconds) {
    return milliseconds == 0 ? 1 : milliseconds;
}

} // namespace

X11ServerTime::X11ServerTime(const Clock& clock) : m_clock(clock) {}

std::uint32_t X11ServerTime::uptimeMs() const {
    // Truncated as the server's own clock is: never a millisecond ahead of it.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(m_clock.uptime() * 1000.0));
}

void X11ServerTime::observe(std::uint32_t serverStamp) {
    if (serverStamp == 0)
        return;
    const auto lag = static_cast<std::int32_t>(uptimeMs() - serverStamp);
    if (lag >= -kSameClockToleranceMs && lag <= kMaxLagMs)
        m_sameClock = true;
    else if (lag < -kSameClockToleranceMs)
        m_sameClock = false; // stamped after we read it: another clock
    // Further behind: read late, or another clock; that tells nothing.
    const auto known = now();
    // An event read late never takes the known time back.
    if (!known || static_cast<std::int32_t>(serverStamp - *known) > 0) {
        m_stamp = serverStamp;
        m_stampUptime = m_clock.uptime();
    }
}

std::optional<std::uint32_t> X11ServerTime::now() const {
    if (m_sameClock == true)
        return serverTimeAt(uptimeMs());
    if (!m_stamp)
        return std::nullopt;
    const double elapsed = std::max(0.0, m_clock.uptime() - m_stampUptime);
    return serverTimeAt(*m_stamp +
                        static_cast<std::uint32_t>(static_cast<std::uint64_t>(elapsed * 1000.0)));
}

std::int32_t X11ServerTime::aheadMs(std::uint32_t clientTime) const {
    if (clientTime == 0)
        return 0;
    const auto known = now();
    if (!known)
        return 0;
    const auto ahead = static_cast<std::int32_t>(clientTime - *known);
    const std::int32_t tolerance =
        m_sameClock == true ? kSameClockToleranceMs : kOtherClockToleranceMs;
    return ahead > tolerance ? ahead : 0;
}

} // namespace tavren
