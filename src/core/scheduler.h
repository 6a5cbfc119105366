#pragma once

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

namespace tavren {

// Handle to a queued job. Cancelling is thread-safe and final; a job that already ran is not
// affected.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<std::atomic<bool>> cancelled)
        : m_cancelled(std::move(cancelled)) {}
    void cancel() {
        if (m_cancelled)
            m_cancelled->store(true);
    }
    bool isCancelled() const { return m_cancelled && m_cancelled->load(); }
    bool isValid() const { return m_cancelled != nullptr; }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

// Where jobs run: the main thread (MainQueue), a worker (SerialExecutor) or a test's hand
// (ManualScheduler). Jobs posted from one thread run in the order posted; delayed jobs run no
// earlier than their delay, on the scheduler's own time line (monotonic uptime).
class Scheduler {
public:
    using Job = std::function<void()>;
    virtual ~Scheduler() = default;
    // Thread-safe.
    virtual TaskHandle post(Job job) = 0;
    // Thread-safe. A negative delay counts as zero.
    virtual TaskHandle postAfter(double delaySeconds, Job job) = 0;
};

// Wraps a job so that it does nothing once its owner is gone. Only for owners that live on the
// thread the job runs on (QObjects on the main thread).
template <typename F> auto guarded(QObject* owner, F&& job) {
    return [owner = QPointer<QObject>(owner), job = std::forward<F>(job)]() mutable {
        if (owner)
            job();
    };
}

// The same for owners held by shared_ptr, usable on any thread.
template <typename T, typename F> auto guarded(const std::shared_ptr<T>& owner, F&& job) {
    return [weak = std::weak_ptr<T>(owner), job = std::forward<F>(job)]() mutable {
        if (auto strong = weak.lock())
            job();
    };
}

} // namespace tavren
