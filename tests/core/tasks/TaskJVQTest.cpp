#include "core/tasks/MainThreadExecutor.h"
#include "core/tasks/TaskJVQ.h"
#include "core/tasks/WorkCarrier.h"

#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace lumo::core {
namespace {

struct Events {
    QStringList log;
    void Watch(TaskJVQ& task)
    {
        QObject::connect(&task, &TaskJVQ::UpdateUI, [this] { log << "UpdateUI"; });
        QObject::connect(&task, &TaskJVQ::PostRun, [this] { log << "PostRun"; });
        QObject::connect(&task, &TaskJVQ::Cancelled, [this] { log << "Cancelled"; });
        QObject::connect(&task, &TaskJVQ::PreRun, [this] { log << "PreRun"; });
    }
    bool Ended() const { return log.contains("PostRun") || log.contains("Cancelled"); }
};

TEST(TaskJVQTest, QuickWorkReportsUpdateThenPostRunAndKeepsItselfAlive)
{
    test::TestApplication app;
    Events events;
    std::weak_ptr<TaskJVQ> watch;
    {
        auto task = TaskJVQ::Create<TaskJVQ>();
        events.Watch(*task);
        std::atomic<bool> onWorker{false};
        task->SetRunHandler([&](TaskJVQ&) { onWorker = QThread::currentThread() != QCoreApplication::instance()->thread(); });
        // The first tick comes one period after Run.
        EXPECT_EQ(task->Period(), 100);
        task->Run();
        watch = task;
        EXPECT_EQ(events.log, QStringList({"PreRun"}));
        ASSERT_TRUE(test::WaitUntil([&] { return events.Ended(); }));
        EXPECT_TRUE(onWorker);
    }
    EXPECT_EQ(events.log, QStringList({"PreRun", "UpdateUI", "PostRun"}));
    test::WaitUntil([&] { return watch.expired(); });
    EXPECT_TRUE(watch.expired());
}

// The end is reported as the work returns, not at the watch timer's next tick (an hour away
// here); an end reported before the work returned (a cancel) is not reported again when it does.
TEST(TaskJVQTest, TheEndIsReportedAsTheWorkReturnsAndOnlyOnce)
{
    test::TestApplication app;
    Events quick;
    auto task = TaskJVQ::Create<TaskJVQ>();
    quick.Watch(*task);
    task->SetPeriod(3'600'000);
    task->SetRunHandler([](TaskJVQ&) {});
    task->Run();
    ASSERT_TRUE(test::WaitUntil([&] { return quick.Ended(); }, 60'000));
    EXPECT_EQ(quick.log, QStringList({"PreRun", "UpdateUI", "PostRun"}));

    Events cancelled;
    auto stubborn = TaskJVQ::Create<TaskJVQ>();
    cancelled.Watch(*stubborn);
    stubborn->SetPeriod(10);
    std::atomic<bool> release{false};
    std::atomic<QThread*> worker{nullptr};
    stubborn->SetRunHandler([&](TaskJVQ&) {
        worker = QThread::currentThread();
        while (!release)
            QThread::msleep(5);
    });
    stubborn->Run();
    ASSERT_TRUE(test::WaitUntil([&] { return worker.load() != nullptr; }, 60'000));
    stubborn->Cancel();
    ASSERT_TRUE(test::WaitUntil([&] { return cancelled.Ended(); }, 60'000));  // at a tick, the work still held
    release = true;
    stubborn->WaitForWork();
    // The carrier tells the work's end to the task before it tells it to a follower that came
    // later: once the follower has heard of it, so has the task.
    bool told = false;
    QObject follower;
    stubborn->Work().WhenEnded(&follower, [&told] { told = true; });
    ASSERT_TRUE(test::WaitUntil([&] { return told; }, 60'000));
    EXPECT_EQ(cancelled.log.count("Cancelled"), 1);
    EXPECT_EQ(cancelled.log.count("PostRun"), 0);
}

TEST(TaskJVQTest, ManyInvalidatesInOnePeriodGiveOneUpdate)
{
    test::TestApplication app;
    Events events;
    auto task = TaskJVQ::Create<TaskJVQ>();
    events.Watch(*task);
    task->SetPeriod(300);
    std::atomic<int> updates{0};
    QObject::connect(task.get(), &TaskJVQ::UpdateUI, task.get(), [&] { ++updates; });
    task->SetRunHandler([&](TaskJVQ& t) {
        const QDeadlineTimer guard(test::kHangGuardMs);
        while (updates == 0 && !guard.hasExpired())  // past the first tick
            QThread::msleep(1);
        for (int i = 0; i < 20; ++i)
            t.Invalidate();
    });
    task->Run();
    ASSERT_TRUE(test::WaitUntil([&] { return events.Ended(); }));
    EXPECT_EQ(events.log.count("UpdateUI"), 2);
    EXPECT_EQ(events.log.last(), "PostRun");
}

TEST(TaskJVQTest, CancelIsCooperativeAndDropsLateResults)
{
    test::TestApplication app;
    Events events;
    std::atomic<bool> started{false}, reachedEnd{false};
    auto task = TaskJVQ::Create<TaskJVQ>();
    events.Watch(*task);
    task->SetRunHandler([&](TaskJVQ& t) {
        started = true;
        while (true) {
            t.CheckCancelled();
            QThread::msleep(5);
        }
        reachedEnd = true;
    });
    task->Run();
    ASSERT_TRUE(test::WaitUntil([&] { return started.load(); }));
    task->Cancel();
    ASSERT_TRUE(test::WaitUntil([&] { return events.Ended(); }));
    EXPECT_FALSE(events.log.contains("PostRun"));
    EXPECT_EQ(events.log.last(), "Cancelled");
    EXPECT_FALSE(reachedEnd);

    // Work that ignores the flag and returns after the cancel: its result is still dropped.
    Events second;
    std::atomic<bool> release{false};
    auto stubborn = TaskJVQ::Create<TaskJVQ>();
    second.Watch(*stubborn);
    stubborn->SetRunHandler([&](TaskJVQ&) {
        while (!release)
            QThread::msleep(5);
    });
    stubborn->Run();
    stubborn->Cancel();
    release = true;
    ASSERT_TRUE(test::WaitUntil([&] { return second.Ended(); }));
    EXPECT_EQ(second.log.last(), "Cancelled");
}

// An owner that cancels and then waits may release what the work uses: the wait returns only
// once the work has returned, and a cancelled run whose work had not begun never begins it.
TEST(TaskJVQTest, WaitForWorkReturnsOnceTheCancelledWorkHasReturned)
{
    test::TestApplication app;
    std::atomic<bool> started{false}, returned{false};
    auto task = TaskJVQ::Create<TaskJVQ>();
    task->SetRunHandler([&](TaskJVQ& t) {
        started = true;
        while (!t.IsCancelled())
            std::this_thread::yield();
        QThread::msleep(50);  // a work that takes its time to tidy up after the cancel
        returned = true;
    });
    task->Run();
    ASSERT_TRUE(test::WaitUntil([&] { return started.load(); }));
    task->Cancel();
    task->WaitForWork();
    EXPECT_TRUE(returned);

    std::atomic<int> runs{0};
    auto unbegun = TaskJVQ::Create<TaskJVQ>();
    unbegun->SetRunHandler([&](TaskJVQ&) { ++runs; });
    unbegun->Run();
    unbegun->Cancel();
    unbegun->WaitForWork();
    ASSERT_TRUE(test::WaitUntil([&] { return !unbegun->IsStarted(); }));
    EXPECT_LE(runs.load(), 1);
}

TEST(TaskJVQTest, CancelAfterFinishReportsPostRunAndTaskRunsAgain)
{
    test::TestApplication app;
    Events events;
    std::atomic<int> runs{0};
    auto task = TaskJVQ::Create<TaskJVQ>();
    events.Watch(*task);
    task->SetRunHandler([&](TaskJVQ&) { ++runs; });
    task->Run();
    ASSERT_TRUE(test::WaitUntil([&] { return runs == 1; }));
    task->WaitForWork();  // the work has returned
    task->Cancel();
    ASSERT_TRUE(test::WaitUntil([&] { return events.Ended(); }));
    EXPECT_EQ(events.log.last(), "PostRun");

    events.log.clear();
    task->Run();
    ASSERT_TRUE(test::WaitUntil([&] { return events.Ended(); }));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(events.log.last(), "PostRun");
}

TEST(TaskJVQTest, RunAgainAfterCancelWaitsForTheCancelledWork)
{
    test::TestApplication app;
    Events events;
    std::atomic<int> active{0}, mostActive{0}, calls{0};
    std::atomic<bool> release{false}, firstSawCancel{false};
    auto task = TaskJVQ::Create<TaskJVQ>();
    events.Watch(*task);
    task->SetRunHandler([&](TaskJVQ& t) {
        const int now = ++active;
        mostActive = std::max(mostActive.load(), now);
        if (++calls == 1) {
            while (!release)  // ignores the cancel until released
                QThread::msleep(5);
            firstSawCancel = t.IsCancelled();
        } else {
            QThread::msleep(20);
        }
        --active;
    });
    task->Run();
    ASSERT_TRUE(test::WaitUntil([&] { return calls == 1; }));
    task->Cancel();
    ASSERT_TRUE(test::WaitUntil([&] { return events.Ended(); }));
    EXPECT_EQ(events.log.last(), "Cancelled");

    events.log.clear();
    task->Run();
    EXPECT_TRUE(test::StaysFalse([&] { return calls > 1 || events.Ended(); }, 300));
    EXPECT_EQ(calls, 1);  // the second work waits for the first
    EXPECT_FALSE(events.Ended());
    release = true;
    ASSERT_TRUE(test::WaitUntil([&] { return events.Ended(); }));
    EXPECT_EQ(events.log.last(), "PostRun");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(mostActive, 1);
    EXPECT_TRUE(firstSawCancel);  // the cancelled work stays cancelled under the new run
}

TEST(TaskJVQTest, FailingWorkReachesCrashHandlerAndReportsNoEnd)
{
    test::TestApplication app;
    Events events;
    auto task = TaskJVQ::Create<TaskJVQ>();
    events.Watch(*task);
    task->SetRunHandler([](TaskJVQ&) { throw IOException("disk gone"); });
    task->Run();
    ASSERT_TRUE(test::WaitUntil([&] { return !app.Failures().isEmpty(); }));
    EXPECT_EQ(app.Failures().first(), "IOException: disk gone");  // the kind survives the hand-over
    EXPECT_TRUE(test::StaysFalse([&] { return events.Ended(); }, 250));
    task->Cancel();
    ASSERT_TRUE(test::WaitUntil([&] { return events.Ended(); }));
    EXPECT_EQ(events.log.last(), "Cancelled");
}

TEST(TaskJVQTest, FailingUpdateHandlerIsReportedAndRaisedAgainAtTheNextTick)
{
    test::TestApplication app;
    auto task = TaskJVQ::Create<TaskJVQ>();
    int updates = 0;
    bool ended = false;
    QObject::connect(task.get(), &TaskJVQ::UpdateUI, task.get(), [&] {
        if (++updates == 1)
            throw InvalidArgumentException("bad progress");
    });
    QObject::connect(task.get(), &TaskJVQ::PostRun, task.get(), [&] { ended = true; });
    std::atomic<bool> release{false};
    task->SetRunHandler([&](TaskJVQ&) {
        while (!release)
            QThread::msleep(5);
    });
    task->Run();
    ASSERT_TRUE(test::WaitUntil([&] { return updates >= 2; }));  // the flag stayed set after the failure
    release = true;
    ASSERT_TRUE(test::WaitUntil([&] { return ended; }));
    ASSERT_EQ(app.Failures().size(), 1);
    EXPECT_EQ(app.Failures().first(), "InvalidArgumentException: bad progress");
}

// The task's work is a work of the carrier: the quit's StopAll (as the task's own Cancel) asks
// it to stop and calls the interrupt it set, and the task reports Cancelled.
TEST(TaskJVQTest, TheQuitsStopOfTheLongWorkStopsATaskAndCallsItsInterrupt)
{
    test::TestApplication app;
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "StopAll" : "Cancel");
        Events events;
        std::atomic<bool> interrupted{false};
        std::atomic<bool> waiting{false};
        auto task = TaskJVQ::Create<TaskJVQ>();
        events.Watch(*task);
        task->SetRunHandler([&](TaskJVQ& t) {
            ASSERT_TRUE(t.SetInterrupt([&] { interrupted = true; }));
            waiting = true;
            // The task is the stop of what its work calls.
            const WorkStop& stop = t;
            for (int waited = 0; !stop.IsCancelled() && waited < 60000; ++waited)
                QThread::msleep(1);
            t.SetInterrupt({});
        });
        task->Run();
        ASSERT_TRUE(test::WaitUntil([&] { return waiting.load(); }));
        EXPECT_TRUE(task->Work().IsRunning());
        if (quit)
            EXPECT_TRUE(WorkCarrier::StopAll(60000));
        else
            task->Cancel();
        EXPECT_TRUE(interrupted);
        ASSERT_TRUE(test::WaitUntil([&] { return events.Ended(); }));
        EXPECT_EQ(events.log.last(), "Cancelled");
        EXPECT_FALSE(task->Work().IsRunning());
    }
}

TEST(MainThreadExecutorTest, OnTheMainThreadRunsAtOnce)
{
    QVariantList args{1};
    MainThreadExecutor::Invoke([](QVariantList& a) { a << 2; }, args);
    EXPECT_EQ(args, QVariantList({1, 2}));
    EXPECT_THROW(MainThreadExecutor::Invoke(nullptr, args), NilObjectException);
    EXPECT_THROW(MainThreadExecutor::Invoke([](QVariantList&) { throw IOException("x"); }, args), IOException);
}

TEST(MainThreadExecutorTest, WorkersWaitForTheMainThreadInOrderAndSeeChanges)
{
    test::TestApplication app;
    QStringList order;
    std::atomic<int> done{0};
    QVariantList firstArgs{"first"};
    bool firstSawMain = false;
    std::thread first([&] {
        MainThreadExecutor::Invoke(
            [&](QVariantList& a) {
                firstSawMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                order << a.first().toString();
                a << "changed";
            },
            firstArgs);
        EXPECT_EQ(firstArgs.size(), 2);  // the very list the caller passed
        ++done;
    });
    // The first call waits in the queue before the second is made (the main thread runs neither
    // until the test waits below).
    const QDeadlineTimer guard(test::kHangGuardMs);
    while (MainThreadExecutor::Waiting() == 0 && !guard.hasExpired())
        QThread::msleep(1);
    std::thread second([&] {
        MainThreadExecutor::Invoke([&](QVariantList& a) { order << a.first().toString(); }, QVariantList{"second"});
        ++done;
    });
    EXPECT_TRUE(test::WaitUntil([&] { return done == 2; }));
    first.join();
    second.join();
    EXPECT_TRUE(firstSawMain);
    EXPECT_EQ(order, QStringList({"first", "second"}));

    // A failing queued target goes to the crash handler and its caller still returns.
    std::thread failing([] { MainThreadExecutor::Invoke([](QVariantList&) { throw IOException("bad"); }, QVariantList{}); });
    EXPECT_TRUE(test::WaitUntil([&] { return !app.Failures().isEmpty(); }));
    failing.join();
}

}  // namespace
}  // namespace lumo::core
