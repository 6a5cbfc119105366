#pragma once

#include "core/clock.h"

#include <cstdint>

namespace tavren {

// Which lines of a failure that repeats (a server that stays down, probed every second) to log:
// the first, then one after 1, 2, 4 … seconds up to kMaximumInterval, each saying how many were
// left out; and the first success after failures. Not thread-safe: one caller, or its lock.
class RepeatedFailureLog {
public:
    static constexpr double kFirstInterval = 1;
    static constexpr double kMaximumInterval = 300;

    explicit RepeatedFailureLog(const Clock& clock) : m_clock(clock) {}

    // A failure happened: true when it is to be logged. `skipped` is then how many failures
    // since the last logged one were not.
    bool failure(std::int64_t& skipped);
    // A success: true when it ends a run of failures (worth one "recovered" line).
    bool success();

private:
    const Clock& m_clock;
    bool m_failing = false;
    double m_nextLogAt = 0;
    double m_interval = kFirstInterval;
    std::int64_t m_skipped = 0;
};

} // namespace tavren
