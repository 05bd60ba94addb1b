#include "platform/MainThread.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace lumo::platform {
namespace {

bool OnTheMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Calls posted from two threads run on the main thread, each thread's in the order it posted them,
// and a call whose context is gone by then does not run at all.
TEST(MainThreadTest, PostedCallsRunOnTheMainThreadInOrderWhileTheirContextLives)
{
    std::vector<int> ran;
    bool allOnMain = true;
    auto gone = std::make_unique<QObject>();
    QObject* goneContext = gone.get();
    QObject context;
    std::thread poster([&] {
        EXPECT_FALSE(MainThread::IsCurrent());
        for (int call = 0; call < 100; ++call) {
            MainThread::Post(
                [&, call] {
                    allOnMain = allOnMain && OnTheMainThread();
                    ran.push_back(call);
                },
                call % 10 == 5 ? goneContext : &context);
        }
    });
    poster.join();
    // Posted from the main thread: after the worker's, never at once.
    MainThread::Post([&] { ran.push_back(1000); });
    EXPECT_TRUE(ran.empty());
    gone.reset();
    ASSERT_TRUE(test::WaitUntil([&] { return !ran.empty() && ran.back() == 1000; }));
    std::vector<int> expected;
    for (int call = 0; call < 100; ++call)
        if (call % 10 != 5)
            expected.push_back(call);
    expected.push_back(1000);
    EXPECT_EQ(ran, expected);
    EXPECT_TRUE(allOnMain);
}

// Run calls at once on the main thread, and from another thread as Post does.
TEST(MainThreadTest, RunCallsAtOnceOnlyOnTheMainThread)
{
    EXPECT_TRUE(MainThread::IsCurrent());
    bool ranHere = false;
    MainThread::Run([&] { ranHere = true; });
    EXPECT_TRUE(ranHere);

    bool ranOnMain = false;
    bool ranBeforeTheLoop = false;
    std::thread worker([&] { MainThread::Run([&] { ranOnMain = OnTheMainThread(); }); });
    worker.join();
    ranBeforeTheLoop = ranOnMain;
    ASSERT_TRUE(test::WaitUntil([&] { return ranOnMain; }));
    EXPECT_FALSE(ranBeforeTheLoop);
}

}  // namespace
}  // namespace lumo::platform
