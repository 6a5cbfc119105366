#include "core/mainqueue.h"
#include "core/manualscheduler.h"
#include "core/serialexecutor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

using namespace tavren;

namespace {

// Spins the Qt event loop until `done` holds or a generous bound passes (the bound only guards
// against a hang; nothing here waits for one of our timers).
template <typename Pred> bool processEventsUntil(Pred done, int boundMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace

TEST(SerialExecutor, RunsJobsOneAtATimeInPostingOrder) {
    SerialExecutor executor("test.order");
    std::mutex mutex;
    std::vector<int> seen;
    std::atomic<int> concurrent{0};
    std::atomic<int> maxConcurrent{0};
    for (int i = 0; i < 200; ++i) {
        executor.post([&, i] {
            const int now = ++concurrent;
            maxConcurrent = std::max(maxConcurrent.load(), now);
            {
                std::lock_guard lock(mutex);
                seen.push_back(i);
            }
            --concurrent;
        });
    }
    executor.drain();
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(maxConcurrent.load(), 1);
}

TEST(SerialExecutor, JobsRunOffTheCallingThread) {
    SerialExecutor executor("test.thread");
    std::promise<std::thread::id> where;
    executor.post([&] { where.set_value(std::this_thread::get_id()); });
    EXPECT_NE(where.get_future().get(), std::this_thread::get_id());
}

TEST(SerialExecutor, CancelledJobIsSkippedAndLaterJobsStillRun) {
    SerialExecutor executor("test.cancel");
    std::promise<void> gate;
    auto gateFuture = gate.get_future().share();
    executor.post([gateFuture] { gateFuture.wait(); }); // hold the worker
    std::atomic<bool> cancelledRan{false};
    std::atomic<bool> laterRan{false};
    auto handle = executor.post([&] { cancelledRan = true; });
    executor.post([&] { laterRan = true; });
    handle.cancel();
    gate.set_value();
    executor.drain();
    EXPECT_FALSE(cancelledRan);
    EXPECT_TRUE(laterRan);
}

TEST(SerialExecutor, ResultArrivesOnTheResultQueue) {
    ManualClock clock;
    ManualScheduler main(clock);
    SerialExecutor executor("test.result");
    std::stop_source stop;
    std::thread::id workThread;
    int delivered = 0;
    executor.run<int>(
        stop.get_token(),
        [&](std::stop_token) {
            workThread = std::this_thread::get_id();
            return 42;
        },
        main, [&](int value) { delivered = value; });
    executor.drain();
    EXPECT_EQ(delivered, 0) << "delivery waits for the result queue to run";
    main.runPending();
    EXPECT_EQ(delivered, 42);
    EXPECT_NE(workThread, std::this_thread::get_id());
}

TEST(SerialExecutor, StopRequestedBeforeStartSkipsWorkAndDelivery) {
    ManualClock clock;
    ManualScheduler main(clock);
    SerialExecutor executor("test.stop");
    std::promise<void> gate;
    auto gateFuture = gate.get_future().share();
    executor.post([gateFuture] { gateFuture.wait(); });
    std::stop_source stop;
    bool worked = false;
    bool delivered = false;
    executor.run<int>(
        stop.get_token(),
        [&](std::stop_token) {
            worked = true;
            return 1;
        },
        main, [&](int) { delivered = true; });
    stop.request_stop();
    gate.set_value();
    executor.drain();
    main.runPending();
    EXPECT_FALSE(worked);
    EXPECT_FALSE(delivered);
}

TEST(SerialExecutor, WorkSeesAStopRequestedWhileItRuns) {
    ManualClock clock;
    ManualScheduler main(clock);
    SerialExecutor executor("test.stop2");
    std::stop_source stop;
    std::promise<void> started;
    std::optional<bool> sawStop;
    executor.run<bool>(
        stop.get_token(),
        [&](std::stop_token token) {
            started.set_value();
            while (!token.stop_requested())
                std::this_thread::yield();
            return true;
        },
        main, [&](bool value) { sawStop = value; });
    started.get_future().wait();
    stop.request_stop();
    executor.drain();
    main.runPending();
    EXPECT_EQ(sawStop, true);
}

TEST(SerialExecutor, DelayedJobRunsAfterItsDelayAndCanBeCancelled) {
    SerialExecutor executor("test.delay");
    std::promise<void> ran;
    std::atomic<bool> cancelledRan{false};
    auto cancelled = executor.postAfter(0.01, [&] { cancelledRan = true; });
    cancelled.cancel();
    executor.postAfter(0.02, [&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(cancelledRan);
}

TEST(SerialExecutor, DestructorDropsQueuedJobs) {
    std::atomic<int> ran{0};
    {
        SerialExecutor executor("test.dtor");
        std::promise<void> gate;
        auto gateFuture = gate.get_future().share();
        executor.post([gateFuture] { gateFuture.wait_for(std::chrono::milliseconds(50)); });
        for (int i = 0; i < 100; ++i)
            executor.post([&] { ++ran; });
        executor.postAfter(60, [&] { ++ran; });
    }
    EXPECT_LT(ran.load(), 100);
}

// At the process's end the worker is stopped with a bound: an idle one ends at once; one held by
// a job (a call that will not return) is left to it, and nothing queued behind runs.
TEST(SerialExecutor, StopWithinEndsAnIdleThreadAndLeavesAHeldOneToItsJob) {
    {
        SerialExecutor idle("test.stop.idle");
        idle.post([] {});
        idle.drain();
        EXPECT_TRUE(idle.stopWithin(30)); // the bound only guards against a hang
    }
    std::atomic<bool> behindRan{false};
    {
        SerialExecutor held("test.stop.held");
        std::promise<void> started;
        std::promise<void> release;
        held.post([&started, wait = release.get_future().share()] {
            started.set_value();
            wait.wait();
        });
        held.post([&behindRan] { behindRan = true; });
        started.get_future().wait();
        EXPECT_FALSE(held.stopWithin(0));
        release.set_value(); // the destructor joins once the job has returned
    }
    EXPECT_FALSE(behindRan);
}

TEST(MainQueue, PostFromAWorkerRunsOnTheMainThread) {
    QObject context;
    MainQueue main(&context);
    SerialExecutor executor("test.main");
    std::atomic<bool> done{false};
    QThread* ranOn = nullptr;
    executor.post([&] {
        main.post([&] {
            ranOn = QThread::currentThread();
            done = true;
        });
    });
    ASSERT_TRUE(processEventsUntil([&] { return done.load(); }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(MainQueue, JobsOfADestroyedContextAreDropped) {
    auto context = std::make_unique<QObject>();
    MainQueue main(context.get());
    bool ran = false;
    main.post([&] { ran = true; });
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(MainQueue, CancelledDelayedJobNeverRuns) {
    QObject context;
    MainQueue main(&context);
    bool cancelledRan = false;
    bool laterRan = false;
    auto handle = main.postAfter(0, [&] { cancelledRan = true; });
    main.postAfter(0.001, [&] { laterRan = true; });
    handle.cancel();
    ASSERT_TRUE(processEventsUntil([&] { return laterRan; }));
    EXPECT_FALSE(cancelledRan);
}

TEST(Guarded, SkipsTheJobOnceItsOwnerIsGone) {
    auto owner = std::make_unique<QObject>();
    int runs = 0;
    auto job = guarded(owner.get(), [&] { ++runs; });
    job();
    owner.reset();
    job();
    EXPECT_EQ(runs, 1);

    auto shared = std::make_shared<int>(1);
    auto job2 = guarded(shared, [&] { ++runs; });
    job2();
    shared.reset();
    job2();
    EXPECT_EQ(runs, 2);
}
