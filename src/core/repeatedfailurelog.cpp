#include "core/repeatedfailurelog.h"

#include <algorithm>
#include <utility>

namespace tavren {

bool RepeatedFailureLog::failure(std::int64_t& skipped) {
    const double now = m_clock.uptime();
    if (!m_failing) {
        m_failing = true;
        m_interval = kFirstInterval;
        m_nextLogAt = now + m_interval;
        m_skipped = 0;
        skipped = 0;
        return true;
    }
    if (now < m_nextLogAt) {
        ++m_skipped;
        return false;
    }
    skipped = m_skipped;
    m_skipped = 0;
    m_interval = std::min(m_interval * 2, kMaximumInterval);
    m_nextLogAt = now + m_interval;
    return true;
}

bool RepeatedFailureLog::success() {
    return std::exchange(m_failing, false);
}

} // namespace tavren
