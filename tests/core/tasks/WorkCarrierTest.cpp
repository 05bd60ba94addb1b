#include "core/tasks/WorkCarrier.h"

#include "core/util/RuntimeException.h"

#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>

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
    ASSERT_TRUE(test::WaitUntil([&] { return ended; }));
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
        ASSERT_TRUE(test::WaitUntil([&] { return began.load(); }));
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
    HeldResult(int value, Hold* hold) : value(value), hold(hold) {}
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
        if (cancelFirst)
            EXPECT_FALSE(statementRan);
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
    ASSERT_TRUE(test::WaitUntil([&] { return began == 3; }));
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
    EXPECT_TRUE(test::WaitUntil([&] { return ended; }));
}

}  // namespace
}  // namespace lumo::core
