#include "core/mainqueue.h"

#include <QMetaObject>
#include <QTimer>

#include <cmath>

namespace tavren {

MainQueue::MainQueue(QObject* context) : m_context(context) {}

TaskHandle MainQueue::post(Job job) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    if (!m_context)
        return TaskHandle(cancelled);
    QMetaObject::invokeMethod(
        m_context.data(),
        [cancelled, job = std::move(job)]() {
            if (!cancelled->load())
                job();
        },
        Qt::QueuedConnection);
    return TaskHandle(cancelled);
}

TaskHandle MainQueue::postAfter(double delaySeconds, Job job) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    if (!m_context)
        return TaskHandle(cancelled);
    const int ms = static_cast<int>(std::ceil(std::max(0.0, delaySeconds) * 1000.0));
    auto fire = [cancelled, job = std::move(job)]() {
        if (!cancelled->load())
            job();
    };
    // The timer must be armed on the main thread; hop there first when called from elsewhere.
    QMetaObject::invokeMethod(
        m_context.data(),
        [context = m_context, ms, fire = std::move(fire)]() mutable {
            if (context)
                QTimer::singleShot(ms, Qt::PreciseTimer, context.data(), std::move(fire));
        },
        Qt::AutoConnection);
    return TaskHandle(cancelled);
}

} // namespace tavren
