#include "core/manualscheduler.h"

#include <algorithm>

namespace tavren {

TaskHandle ManualScheduler::postAfter(double delaySeconds, Job job) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({m_clock.uptime() + std::max(0.0, delaySeconds), m_sequence++,
                             std::move(job), cancelled});
    }
    m_posted.notify_all();
    return TaskHandle(cancelled);
}

bool ManualScheduler::waitUntilDue(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_posted.wait_for(lock, timeout, [this] {
        const double now = m_clock.uptime();
        return std::any_of(m_entries.begin(), m_entries.end(),
                           [now](const Entry& e) { return e.due <= now; });
    });
}

bool ManualScheduler::popDue(double until, Entry& out) {
    std::lock_guard lock(m_mutex);
    auto best = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->due > until)
            continue;
        if (best == m_entries.end() || it->due < best->due ||
            (it->due == best->due && it->sequence < best->sequence))
            best = it;
    }
    if (best == m_entries.end())
        return false;
    out = std::move(*best);
    m_entries.erase(best);
    return true;
}

int ManualScheduler::runPending() {
    int ran = 0;
    Entry entry;
    while (popDue(m_clock.uptime(), entry)) {
        if (!entry.cancelled->load()) {
            entry.job();
            ++ran;
        }
    }
    return ran;
}

int ManualScheduler::advance(double seconds) {
    const double target = m_clock.uptime() + seconds;
    int ran = 0;
    Entry entry;
    while (popDue(target, entry)) {
        if (entry.due > m_clock.uptime())
            m_clock.advance(entry.due - m_clock.uptime());
        if (!entry.cancelled->load()) {
            entry.job();
            ++ran;
        }
    }
    if (target > m_clock.uptime())
        m_clock.advance(target - m_clock.uptime());
    return ran;
}

int ManualScheduler::runAll(double maxSeconds) {
    const double deadline = m_clock.uptime() + maxSeconds;
    int ran = runPending();
    double next;
    while ((next = nextDueIn()) >= 0 && m_clock.uptime() + next <= deadline)
        ran += advance(next);
    return ran;
}

std::size_t ManualScheduler::pendingCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(
        m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.cancelled->load(); }));
}

double ManualScheduler::nextDueIn() const {
    std::lock_guard lock(m_mutex);
    double best = -1;
    for (const auto& e : m_entries) {
        if (e.cancelled->load())
            continue;
        const double in = std::max(0.0, e.due - m_clock.uptime());
        if (best < 0 || in < best)
            best = in;
    }
    return best;
}

} // namespace tavren
