#pragma once

#include "core/clock.h"
#include "core/scheduler.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tavren {

// A scheduler whose time moves only when a test says so. Due jobs run in order of due time,
// then of posting; advancing moves the clock to each job's due time before running it, so a
// job sees the uptime it was scheduled for. Posting from other threads is allowed; jobs run on
// the thread that calls runPending()/advance().
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(ManualClock& clock) : m_clock(clock) {}

    TaskHandle post(Job job) override { return postAfter(0, std::move(job)); }
    TaskHandle postAfter(double delaySeconds, Job job) override;

    // Runs every job that is due now, including jobs those jobs post for now. Returns how many ran.
    int runPending();
    // Moves time forward by `seconds`, running jobs as their times come.
    int advance(double seconds);
    // Runs jobs, moving time as needed, until none is due within `maxSeconds` of the start.
    int runAll(double maxSeconds = 3600);

    // Blocks until a job is due now (posted from another thread, say) or `timeout` passes; true
    // when one is. Lets a test wait for a worker's answer without polling.
    bool waitUntilDue(std::chrono::milliseconds timeout);

    std::size_t pendingCount() const;
    // Seconds from now to the earliest queued job, or a negative value when none is queued.
    double nextDueIn() const;
    ManualClock& clock() { return m_clock; }

private:
    struct Entry {
        double due;
        std::uint64_t sequence;
        Job job;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    bool popDue(double until, Entry& out);

    ManualClock& m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::vector<Entry> m_entries;
    std::uint64_t m_sequence = 0;
};

} // namespace tavren
