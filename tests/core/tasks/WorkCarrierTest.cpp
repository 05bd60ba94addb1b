#include "core/tasks/WorkCarrier.h"

#include "core/util/RuntimeException.h"

#include "support/ChildProcess.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sqlcipher/sqlite3.h>

namespace lumo::core {
namespace {

// Spins until cancelled (or the test gives up on it, so a fault never hangs the suite).
void UntilCancelled(WorkControl& control, const std::atomic<bool>& giveUp)
{
    while (!control.IsCancelled() && !giveUp)
        QThread::msleep(1);
}

TEST(WorkCarrierTest, AResultAndItsProgressReachTheMainThreadAfterTheBodyReturned)
{
    test::TestApplication app;
    std::atomic<bool> onWorker{false};
    auto work = WorkCarrier::Start<int>(QStringLiteral("Counting"), [&](WorkControl& control) {
        onWorker = QThread::currentThread() != QCoreApplication::instance()->thread();
        control.SetRange(0, 10);
        for (int step = 1; step <= 10; ++step)
            control.SetProgress(step, QStringLiteral("Step %1").arg(step));
        return 42;
    });
    QFutureWatcher<void> watcher;
    int lastValue = -1;
    int maximum = -1;
    QString lastText;
    QObject::connect(&watcher, &QFutureWatcher<void>::progressValueChanged, [&](int value) { lastValue = value; });
    QObject::connect(&watcher, &QFutureWatcher<void>::progressRangeChanged, [&](int, int top) { maximum = top; });
    QObject::connect(&watcher, &QFutureWatcher<void>::progressTextChanged, [&](const QString& text) { lastText = text; });
    watcher.setFuture(work.Future());
    bool ended = false;
    bool runningAtEnd = true;
    QObject context;
    work.WhenEnded(&context, [&] {
        ended = true;
        runningAtEnd = work.IsRunning();
    });
    ASSERT_TRUE(test::WaitUntil([&] { return ended; }, 60000));
    EXPECT_TRUE(onWorker);
    EXPECT_FALSE(runningAtEnd);
    EXPECT_TRUE(work.Succeeded());
    EXPECT_EQ(work.Result(), 42);
    EXPECT_TRUE(work.Failure().isEmpty());
    test::WaitUntil([&] { return lastValue == 10; });
    EXPECT_EQ(maximum, 10);
    EXPECT_EQ(lastValue, 10);
    EXPECT_EQ(lastText, QStringLiteral("Step 10"));
}

// The progress hook tells the work's range and values on the main thread, ends with the work, and
// tells nothing once its context is gone.
TEST(WorkCarrierTest, TheProgressHookTellsRangeAndValuesOnTheMainThreadWhileItsContextLives)
{
    test::TestApplication app;
    std::atomic<bool> release{false};
    auto work = WorkCarrier::Start<void>(QStringLiteral("Counting"), [&](WorkControl& control) {
        control.SetRange(5, 20);
        control.SetProgress(20);
        while (!release)
            QThread::msleep(1);
    });
    struct Told {
        int minimum, maximum, value;
        bool onMain;
    };
    std::vector<Told> told;
    auto context = std::make_unique<QObject>();
    work.WhenProgress(context.get(), [&](int minimum, int maximum, int value) {
        told.push_back({minimum, maximum, value, QThread::currentThread() == QCoreApplication::instance()->thread()});
    });
    std::vector<Told> toldGone;
    auto gone = std::make_unique<QObject>();
    work.WhenProgress(gone.get(), [&](int minimum, int maximum, int value) { toldGone.push_back({minimum, maximum, value, true}); });
    gone.reset();
    ASSERT_TRUE(test::WaitUntil([&] { return !told.empty() && told.back().value == 20; }, 60000));
    release = true;
    ASSERT_TRUE(work.Wait(60000));
    for (const Told& each : told) {
        EXPECT_EQ(each.minimum, 5);
        EXPECT_EQ(each.maximum, 20);
        EXPECT_TRUE(each.onMain);
    }
    EXPECT_TRUE(toldGone.empty());
}

// A range that the work sets after the hook was attached reaches the hook by itself, with no
// value after it. The hook is its context's: while the work runs, a hook whose context has gone
// leaves nothing behind it, and one whose context lives goes with the work's end.
TEST(WorkCarrierTest, TheProgressHookHearsALaterRangeAndGoesWithItsContextOrTheWork)
{
    test::TestApplication app;
    std::atomic<bool> attached{false};
    std::atomic<bool> release{false};
    auto work = WorkCarrier::Start<void>(QStringLiteral("Counting"), [&](WorkControl& control) {
        while (!attached)
            QThread::msleep(1);
        control.SetRange(3, 9);
        while (!release)
            QThread::msleep(1);
    });
    const auto watchers = [](const QObject& context) {
        return context.findChildren<QFutureWatcherBase*>().size();
    };
    std::vector<std::array<int, 3>> told;
    QObject context;
    work.WhenProgress(&context, [&](int minimum, int maximum, int value) { told.push_back({minimum, maximum, value}); });
    auto gone = std::make_unique<QObject>();
    work.WhenProgress(gone.get(), [](int, int, int) {});
    EXPECT_EQ(watchers(context), 1);
    EXPECT_EQ(watchers(*gone), 1);
    QPointer<QFutureWatcherBase> goneWatcher = gone->findChild<QFutureWatcherBase*>();
    gone.reset();
    EXPECT_TRUE(goneWatcher.isNull()) << "the hook outlived its context";

    attached = true;
    EXPECT_TRUE(test::WaitUntil([&] { return !told.empty() && told.back()[1] == 9; }))
        << "the range set after the hook was attached was not told";
    if (!told.empty()) {
        EXPECT_EQ(told.back(), (std::array<int, 3>{3, 9, 3}));
    }
    release = true;
    ASSERT_TRUE(work.Wait(60000));
    EXPECT_TRUE(test::WaitUntil([&] { return watchers(context) == 0; })) << "the hook stayed after the work's end";
}

TEST(WorkCarrierTest, AFailureIsToldInItsOwnWords)
{
    test::TestApplication app;
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString reason;
    };
    const Case cases[] = {
        {"the program's exception", [] { throw IOException(QStringLiteral("No space left on device")); },
         QStringLiteral("No space left on device")},
        {"a standard exception", [] { throw std::runtime_error("database disk image is malformed"); },
         QStringLiteral("database disk image is malformed")},
        {"an exception without words", [] { throw RuntimeException(QString()); }, QStringLiteral("Copying failed.")},
        {"anything else thrown", [] { throw 7; }, QStringLiteral("Copying failed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto work = WorkCarrier::Start<int>(QStringLiteral("Copying"), [&](WorkControl&) -> int {
            c.fail();
            return 1;
        });
        ASSERT_TRUE(work.Wait(lumo::test::kHangGuardMs));
        EXPECT_FALSE(work.Succeeded());
        EXPECT_EQ(work.Failure(), c.reason);
        EXPECT_EQ(work.Future().resultCount(), 0);
    }
}

TEST(WorkCarrierTest, ACancelledWorkStopsAndItsLateResultOrFailureIsDropped)
{
    test::TestApplication app;
    std::atomic<bool> giveUp{false};
    struct Case {
        const char* name;
        bool failLate;
    };
    for (const Case c : {Case{"a late result", false}, Case{"a late failure", true}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> began{false};
        auto work = WorkCarrier::Start<int>(QStringLiteral("Waiting"), [&](WorkControl& control) {
            began = true;
            UntilCancelled(control, giveUp);
            if (c.failLate)
                throw IOException(QStringLiteral("stopped"));
            return 5;
        });
        ASSERT_TRUE(test::WaitUntil([&] { return began.load(); }, 60000));
        EXPECT_TRUE(work.IsRunning());
        work.Cancel();
        const bool returned = work.Wait(lumo::test::kHangGuardMs);
        giveUp = !returned;
        ASSERT_TRUE(returned);
        EXPECT_TRUE(work.IsCancelled());
        EXPECT_FALSE(work.Succeeded());
        EXPECT_TRUE(work.Failure().isEmpty());
        EXPECT_EQ(work.Future().resultCount(), 0);
    }
}

// A result whose local copy, left behind in the carrier once the result is in the future, holds
// its carrier there until the test lets it go: a Cancel then comes after the result and before the
// body has returned.
struct HeldResult {
    struct Hold {
        std::atomic<bool> reached{false};
        std::atomic<bool> released{false};
    };
    HeldResult(int held, Hold* holding) : value(held), hold(holding) {}
    // Copies and moves carry the value only.
    HeldResult(const HeldResult& other) : value(other.value) {}
    HeldResult(HeldResult&& other) noexcept : value(other.value) {}
    HeldResult& operator=(const HeldResult& other)
    {
        value = other.value;
        return *this;
    }
    ~HeldResult()
    {
        if (!hold)
            return;
        hold->reached = true;
        while (!hold->released)
            QThread::msleep(1);
    }
    int value = 0;
    Hold* hold = nullptr;
};

// A Cancel that comes once the result is in the future finds the work done: nothing is dropped,
// and the future never holds a result of a work told cancelled.
TEST(WorkCarrierTest, ACancelOnceTheResultIsInChangesNothing)
{
    test::TestApplication app;
    HeldResult::Hold hold;
    auto work = WorkCarrier::Start<HeldResult>(QStringLiteral("Summing"),
                                               [&](WorkControl&) { return HeldResult(7, &hold); });
    const bool reached = test::WaitUntil([&] { return hold.reached.load(); }, 60000);
    work.Cancel();
    hold.released = true;
    ASSERT_TRUE(reached);
    ASSERT_TRUE(work.Wait(60000));
    EXPECT_FALSE(work.IsCancelled() && work.Future().resultCount() > 0) << "a cancelled work's future holds a result";
    EXPECT_FALSE(work.IsCancelled());
    EXPECT_TRUE(work.Succeeded());
    EXPECT_EQ(work.Result().value, 7);
}

// A Cancel interrupts the long statement the work registered for it; one that comes before the
// work registers its interrupt makes the registration fail, so the work never starts the
// statement. Only the test's own give-up ends the statement otherwise, so a missing interrupt
// fails the test instead of hanging it.
TEST(WorkCarrierTest, CancelInterruptsTheLongStatementTheWorkRegistered)
{
    test::TestApplication app;
    QTemporaryDir folder;
    for (const bool cancelFirst : {false, true}) {
        SCOPED_TRACE(cancelFirst ? "cancelled before the interrupt was registered" : "cancelled while the statement runs");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(folder.filePath(QStringLiteral("long.db")).toUtf8().constData(), &db), SQLITE_OK);
        std::atomic<bool> giveUp{false};
        sqlite3_progress_handler(
            db, 1000, [](void* flag) { return int(static_cast<std::atomic<bool>*>(flag)->load()); }, &giveUp);
        std::atomic<bool> began{false};
        std::atomic<bool> cancelled{false};
        std::atomic<bool> stepping{false};
        auto work = WorkCarrier::Start<int>(QStringLiteral("Counting rows"), [&](WorkControl& control) {
            began = true;
            // The test's Cancel, between the start and the registration.
            while (cancelFirst && !cancelled && !giveUp)
                QThread::msleep(1);
            if (!control.SetInterrupt([db] { sqlite3_interrupt(db); }))
                return SQLITE_INTERRUPT;
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db,
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n",
                               -1, &statement, nullptr);
            stepping = true;
            const int code = sqlite3_step(statement);
            sqlite3_finalize(statement);
            control.SetInterrupt({});
            return code;
        });
        ASSERT_TRUE(test::WaitUntil([&] { return cancelFirst ? began.load() : stepping.load(); }, 60000));
        work.Cancel();
        cancelled = true;
        const bool returned = work.Wait(60000);
        const bool statementRan = stepping;
        giveUp = true;
        work.Wait(60000);
        EXPECT_TRUE(returned) << "the work ended only once the statement was let go";
        EXPECT_TRUE(work.IsCancelled());
        if (cancelFirst) {
            EXPECT_FALSE(statementRan);
        }
        sqlite3_close(db);
    }
}

TEST(WorkCarrierTest, StopAllCancelsEveryRunningWorkAndAWorkCancelledBeforeItBeganNeverRuns)
{
    test::TestApplication app;
    std::atomic<bool> giveUp{false};
    std::atomic<int> began{0};
    std::vector<Work<void>> works;
    for (int index = 0; index < 3; ++index) {
        works.push_back(WorkCarrier::Start<void>(QStringLiteral("Work %1").arg(index), [&](WorkControl& control) {
            ++began;
            UntilCancelled(control, giveUp);
        }));
    }
    ASSERT_TRUE(test::WaitUntil([&] { return began == 3; }, 60000));
    EXPECT_EQ(WorkCarrier::RunningCount(), 3);
    const bool stopped = WorkCarrier::StopAll(lumo::test::kHangGuardMs);
    giveUp = !stopped;
    EXPECT_TRUE(stopped);
    for (const auto& work : works) {
        EXPECT_FALSE(work.IsRunning());
        EXPECT_TRUE(work.IsCancelled());
    }
    test::WaitUntil([] { return WorkCarrier::RunningCount() == 0; });
    EXPECT_EQ(WorkCarrier::RunningCount(), 0);

    // Cancelled while the carrier's threads are all busy: its body never begins.
    std::atomic<bool> release{false};
    std::vector<Work<void>> blockers;
    for (int index = 0; index < 16; ++index)
        blockers.push_back(WorkCarrier::Start<void>(QStringLiteral("Blocker"), [&](WorkControl&) {
            while (!release)
                QThread::msleep(1);
        }));
    std::atomic<bool> ran{false};
    auto queued = WorkCarrier::Start<void>(QStringLiteral("Queued"), [&](WorkControl&) { ran = true; });
    queued.Cancel();
    release = true;
    ASSERT_TRUE(queued.Wait(lumo::test::kHangGuardMs));
    for (const auto& blocker : blockers)
        blocker.Wait(lumo::test::kHangGuardMs);
    EXPECT_FALSE(ran);
    bool ended = false;
    QObject context;
    queued.WhenEnded(&context, [&] { ended = true; });
    EXPECT_TRUE(test::WaitUntil([&] { return ended; }, 60000));
}


// The thread runs an item of the test's lane.
thread_local bool tOnLane = false;

// A lane of the test's own: its items wait until the test runs them, one after the other, each
// on a thread of its own (as the database's write lane runs them on a worker).
struct HeldLane {
    std::mutex mutex;
    std::deque<std::function<void()>> items;

    WorkLane Lane()
    {
        return [this](std::function<void()> run) {
            std::lock_guard lock(mutex);
            items.push_back(std::move(run));
        };
    }
    std::size_t Waiting()
    {
        std::lock_guard lock(mutex);
        return items.size();
    }
    // Runs the next item on a thread and waits for it to return.
    void RunNext()
    {
        std::function<void()> item;
        {
            std::lock_guard lock(mutex);
            ASSERT_FALSE(items.empty());
            item = std::move(items.front());
            items.pop_front();
        }
        std::thread([&item] {
            tOnLane = true;
            item();
        }).join();
    }
};

// A work bound to a lane runs its body there, when the lane reaches it, and no thread of the
// carrier waits meanwhile; cancelled before the lane reached it, it never runs its body, and the
// quit's StopAll waits for it until the lane has.
TEST(WorkCarrierTest, AWorkOnALaneRunsThereInTheLanesOrder)
{
    test::TestApplication app;
    HeldLane lane;
    std::vector<int> order;
    std::atomic<bool> onLane{false};
    auto first = WorkCarrier::StartOn<int>(QStringLiteral("First"), lane.Lane(), [&](WorkControl&) {
        order.push_back(1);
        onLane = tOnLane;
        return 1;
    });
    auto second = WorkCarrier::StartOn<int>(QStringLiteral("Second"), lane.Lane(), [&](WorkControl&) {
        order.push_back(2);
        return 2;
    });
    EXPECT_EQ(lane.Waiting(), 2U);
    EXPECT_TRUE(first.IsRunning());
    EXPECT_EQ(WorkCarrier::RunningCount(), 2) << "waiting on its lane, a work counts as running";
    lane.RunNext();
    lane.RunNext();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(onLane);
    EXPECT_TRUE(first.Succeeded());
    EXPECT_EQ(first.Result(), 1);
    EXPECT_EQ(second.Result(), 2);

    // Stopped while it waits for the lane: StopAll waits for the lane to reach it, and its body
    // never runs.
    std::atomic<bool> ran{false};
    auto queued = WorkCarrier::StartOn<void>(QStringLiteral("Queued"), lane.Lane(), [&](WorkControl&) { ran = true; });
    EXPECT_FALSE(WorkCarrier::StopAll(50)) << "the lane has not reached it";
    EXPECT_TRUE(queued.IsCancelled());
    lane.RunNext();
    EXPECT_TRUE(WorkCarrier::StopAll(60000));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(queued.IsRunning());

    // A lane that does a step of its own first hands the run on to the carrier's threads.
    std::vector<QString> steps;
    std::mutex stepsMutex;
    const WorkLane afterAStep = [&](std::function<void()> run) {
        {
            std::lock_guard lock(stepsMutex);
            steps.push_back(QStringLiteral("step"));
        }
        WorkCarrier::RunOnCarrier(std::move(run));
    };
    auto handedOn = WorkCarrier::StartOn<void>(QStringLiteral("Handed on"), afterAStep, [&](WorkControl&) {
        std::lock_guard lock(stepsMutex);
        steps.push_back(QStringLiteral("body"));
    });
    ASSERT_TRUE(handedOn.Wait(60000));
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("step"), QStringLiteral("body")}));
}

// A text that begins a stretch (with its range, at the range's minimum, where the future itself
// carries none) and a busy stretch's text both reach the follower.
TEST(WorkCarrierTest, AStretchsTextReachesTheFollowerWithItsRange)
{
    test::TestApplication app;
    std::atomic<int> step{0};
    std::atomic<int> shown{0};
    auto work = WorkCarrier::Start<void>(QStringLiteral("Stages"), [&](WorkControl& control) {
        const auto waitFor = [&](int seen) {
            while (shown < seen && !control.IsCancelled())
                QThread::msleep(1);
        };
        control.SetRange(0, 100, QStringLiteral("Copying the database... 0%"));
        step = 1;
        waitFor(1);
        control.SetRange(0, 0, QStringLiteral("Removing passwords and keys from the copy..."));
        step = 2;
        waitFor(2);
    });
    QFutureWatcher<void> watcher;
    QStringList texts;
    QObject::connect(&watcher, &QFutureWatcher<void>::progressRangeChanged, [&](int, int) {
        texts << work.ProgressText();
        shown = int(texts.size());
    });
    watcher.setFuture(work.Future());
    ASSERT_TRUE(test::WaitUntil([&] { return shown == 2; }, 60000));
    ASSERT_TRUE(work.Wait(60000));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Copying the database... 0%"),
                                  QStringLiteral("Removing passwords and keys from the copy...")}));
}

}  // namespace
namespace {

// Releases a work of the carrier at the process's very end. Made before main (a namespace-scope
// object), so it is destroyed after every static made while main ran, the carrier's among them
// whenever the carrier first made them: the work it releases then returns into what the carrier
// kept of it.
struct HeldToTheEnd {
    std::atomic<bool> begun{false};
    std::atomic<bool> released{false};
    WorkHandle work;
    ~HeldToTheEnd()
    {
        if (!work.IsValid())
            return;
        released = true;
        if (!work.Wait(test::kHangGuardMs))
            std::abort();
        // The carrier counts the work out just after its body has returned: time for that before
        // the process ends (a short wait, which a busy machine can only make pass).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
};
HeldToTheEnd gHeldToTheEnd;

// At the process's exit, after main (and each test's stop of every work): a work that runs on
// until the object above releases it.
void StartTheHeldWork()
{
    gHeldToTheEnd.work = WorkCarrier::Start<void>(QStringLiteral("Outliving main"), [](WorkControl&) {
        gHeldToTheEnd.begun = true;
        while (!gHeldToTheEnd.released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int waited = 0; !gHeldToTheEnd.begun && waited < test::kHangGuardMs; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!gHeldToTheEnd.begun)
        std::abort();
}

} // namespace

// A work that returns after the process's main has returned (a quit bounds its wait for the
// long work and leaves it) ends without harm: what the carrier keeps of it outlives main. Run in a
// child process, whose exit holds the work's return until the carrier's own statics would be gone.
TEST(WorkCarrierEnd, AWorkThatReturnsAfterMainHasReturnedEndsWithoutHarm)
{
    if (!test::RunsInAChild("LUMO_TEST_WORK_AFTER_MAIN"))
        return;
    // What the carrier keeps is made now, if it was not before: the work starts after it.
    EXPECT_EQ(WorkCarrier::RunningCount(), 0);
    ASSERT_EQ(std::atexit(&StartTheHeldWork), 0);
}

}  // namespace lumo::core

