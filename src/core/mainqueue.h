#pragma once

#include "core/scheduler.h"

#include <QObject>

namespace tavren {

// The Qt main thread as a Scheduler. post() is safe from any thread; jobs posted from one
// thread run in order. Delays use Qt's precise timers on the monotonic clock.
class MainQueue final : public Scheduler {
public:
    // `context` must live on the main thread; jobs are dropped when it is destroyed.
    explicit MainQueue(QObject* context);
    TaskHandle post(Job job) override;
    TaskHandle postAfter(double delaySeconds, Job job) override;

private:
    QPointer<QObject> m_context;
};

} // namespace tavren
