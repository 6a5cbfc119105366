#include "core/serialexecutor.h"

#include "core/clock.h"

#include <algorithm>
#include <chrono>
#include <future>

#include <pthread.h>

namespace tavren {

SerialExecutor::SerialExecutor(std::string name) : m_name(std::move(name)) {
    m_thread = std::jthread([this](std::stop_token stop) { loop(stop); });
    // Thread names are limited to 15 bytes; they only help a debugger.
    pthread_setname_np(m_thread.native_handle(), m_name.substr(0, 15).c_str());
}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.clear();
        m_timed.clear();
    }
    m_thread.request_stop();
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

TaskHandle SerialExecutor::post(Job job) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(m_mutex);
        m_jobs.emplace_back(std::move(job), cancelled);
        ++m_generation;
    }
    m_wake.notify_one();
    return TaskHandle(cancelled);
}

TaskHandle SerialExecutor::postAfter(double delaySeconds, Job job) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(m_mutex);
        m_timed.push_back({SystemClock::shared().uptime() + std::max(0.0, delaySeconds),
                           m_sequence++, std::move(job), cancelled});
        ++m_generation;
    }
    m_wake.notify_one();
    return TaskHandle(cancelled);
}

void SerialExecutor::drain() {
    if (isCurrentThread())
        return;
    std::promise<void> done;
    auto future = done.get_future();
    post([&done] { done.set_value(); });
    future.wait();
}

bool SerialExecutor::stopWithin(double seconds) {
    if (isCurrentThread())
        return false;
    std::unique_lock lock(m_mutex);
    m_jobs.clear();
    m_timed.clear();
    m_thread.request_stop();
    m_wake.notify_all();
    const bool ended = m_ended.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                                        [this] { return m_loopEnded; });
    lock.unlock();
    if (ended && m_thread.joinable())
        m_thread.join();
    return ended;
}

void SerialExecutor::loop(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    // Told under the lock, so that stopWithin() sees it or is woken by it.
    struct Ended {
        SerialExecutor& executor;
        ~Ended() {
            executor.m_loopEnded = true;
            executor.m_ended.notify_all();
        }
    } ended{*this};
    while (!stop.stop_requested()) {
        // Move due timers onto the job queue in due order.
        const double now = SystemClock::shared().uptime();
        std::sort(m_timed.begin(), m_timed.end(), [](const Timed& a, const Timed& b) {
            return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
        });
        auto firstLater = std::find_if(m_timed.begin(), m_timed.end(),
                                       [now](const Timed& t) { return t.due > now; });
        for (auto it = m_timed.begin(); it != firstLater; ++it)
            m_jobs.emplace_back(std::move(it->job), it->cancelled);
        m_timed.erase(m_timed.begin(), firstLater);

        if (m_jobs.empty()) {
            // Any post (a job or an earlier timer) changes the generation and ends the wait.
            const auto seen = m_generation;
            const auto changed = [this, seen] { return m_generation != seen; };
            if (m_timed.empty()) {
                m_wake.wait(lock, stop, changed);
            } else {
                const auto wait = std::chrono::duration<double>(m_timed.front().due - now);
                m_wake.wait_for(lock, stop, wait, changed);
            }
            continue;
        }
        auto [job, cancelled] = std::move(m_jobs.front());
        m_jobs.pop_front();
        if (cancelled->load())
            continue;
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace tavren
