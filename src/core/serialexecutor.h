#pragma once

#include "core/scheduler.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tavren {

// One worker thread that owns some state and runs jobs one at a time, in the order posted.
// Delayed jobs wait in a timer list on the monotonic clock. The destructor drops queued jobs,
// requests a stop from the running one and joins the thread.
class SerialExecutor final : public Scheduler {
public:
    explicit SerialExecutor(std::string name);
    ~SerialExecutor() override;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    TaskHandle post(Job job) override;
    TaskHandle postAfter(double delaySeconds, Job job) override;

    // Runs `work` on the worker, then `done` with its result on `resultQueue` (usually the main
    // queue). A stop requested before the work starts skips both; `done` is still called when the
    // stop comes later, so that it can check the token itself.
    template <typename R>
    TaskHandle run(std::stop_token stop, std::function<R(std::stop_token)> work,
                   Scheduler& resultQueue, std::function<void(R)> done) {
        return post([stop, work = std::move(work), &resultQueue, done = std::move(done)]() mutable {
            if (stop.stop_requested())
                return;
            auto result = std::make_shared<R>(work(stop));
            resultQueue.post(
                [done = std::move(done), result]() mutable { done(std::move(*result)); });
        });
    }

    // Blocks until every job posted before this call (delayed ones excepted) has run.
    void drain();
    // Drops the queued jobs, asks the running one to stop, and waits at most `seconds` for the
    // thread to end; true when it has. Nothing posted afterwards runs. A job still running then
    // keeps the thread: the destructor would wait for it.
    bool stopWithin(double seconds);
    const std::string& name() const { return m_name; }
    bool isCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    struct Timed {
        double due;
        std::uint64_t sequence;
        Job job;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    void loop(std::stop_token stop);

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable_any m_ended;
    bool m_loopEnded = false;
    std::deque<std::pair<Job, std::shared_ptr<std::atomic<bool>>>> m_jobs;
    std::vector<Timed> m_timed;
    std::uint64_t m_sequence = 0;
    std::uint64_t m_generation = 0;
    std::jthread m_thread;
};

} // namespace tavren
