#include "core/trace/LogMessageItem.h"

#include "support/QtPrinters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

namespace lumo::core {
namespace {

TEST(LogMessageItemTest, MainThreadShowsAtOnceAndMayQuit)
{
    test::TestApplication app;
    test::Dialogs().ExpectMessage("Disk full");
    LogMessageItem::Add("Disk full", "Free some space.", false);
    EXPECT_EQ(LogMessageItem::QueueSize(), 0);
    EXPECT_EQ(app.QuitCount(), 0);

    test::Dialogs().ExpectMessage("Database damaged");
    LogMessageItem::Add("Database damaged", "The application will quit.", true);
    EXPECT_EQ(app.QuitCount(), 1);
    LogMessageItem::Add("After shutdown", "", false);  // shows nothing
}

// On the main thread a message raised while another of the queue is open waits its turn: it is
// shown once the open one is closed, never over it; a question's answer reaches its asker.
TEST(LogMessageItemTest, MainThreadMessagesRaisedWhileOneIsOpenFollowIt)
{
    test::TestApplication app;
    auto& dialogs = test::Dialogs();
    std::optional<platform::DialogResult> answer;
    dialogs.ExpectMessage("Backup failed", platform::DialogResult::Action, [&] {
        LogMessageItem::Add("Disk full", "Free some space.", false);
        platform::MessageRequest question;
        question.message = "Fix the clock?";
        question.cancelButton = "Ignore";
        LogMessageItem::Ask(question, [&](platform::DialogResult result) { answer = result; });
        EXPECT_EQ(dialogs.Shown().size(), 1);
        EXPECT_EQ(LogMessageItem::QueueSize(), 3);
    });
    dialogs.ExpectMessage("Disk full");
    dialogs.ExpectMessage("Fix the clock?", platform::DialogResult::Cancel);
    LogMessageItem::Add("Backup failed", "", false);
    EXPECT_EQ(dialogs.Shown().size(), 3);
    EXPECT_EQ(answer, platform::DialogResult::Cancel);
    EXPECT_EQ(LogMessageItem::QueueSize(), 0);
    dialogs.VerifyAllUsed();
}

TEST(LogMessageItemTest, WorkersWaitUntilThePumpHasShownTheirItems)
{
    test::TestApplication app;
    std::atomic<int> returned{0};
    auto raise = [&](const char* message, bool quit) {
        return std::thread([&, message, quit] {
            LogMessageItem::Add(message, "details", quit);
            ++returned;
        });
    };
    std::thread first = raise("Backup failed", false);
    ASSERT_TRUE(test::WaitUntil([] { return LogMessageItem::QueueSize() == 1; }));
    std::thread second = raise("Backup failed", false);  // the same: waits for the first, then queues its own
    std::thread other = raise("Backup failed", true);    // another quit flag: queued at once
    ASSERT_TRUE(test::WaitUntil([] { return LogMessageItem::QueueSize() == 2; }));
    EXPECT_TRUE(test::StaysFalse([&] { return returned > 0; }, 100));

    std::thread pumpFromWorker([] { LogMessageItem::ProcessMessages(); });  // only acts on the main thread
    pumpFromWorker.join();
    EXPECT_EQ(LogMessageItem::QueueSize(), 2);

    test::Dialogs().ExpectMessage("Backup failed");
    test::Dialogs().ExpectMessage("Backup failed");  // the quit item: the pass ends and the app quits
    LogMessageItem::ProcessMessages();
    EXPECT_EQ(app.QuitCount(), 1);
    EXPECT_EQ(LogMessageItem::QueueSize(), 0);
    first.join();
    second.join();
    other.join();
    EXPECT_EQ(returned, 3);
}

// A box whose showing failed (its dialog threw) is open no more: its item waits for the next pump,
// and a quit that comes first withdraws it, so its worker hears that it was not shown and
// nothing is left in the queue.
TEST(LogMessageItemTest, AQuitWithdrawsAnItemWhoseBoxFailedAsOneNeverShown)
{
    test::TestApplication app;
    std::atomic<bool> returned{false};
    std::atomic<bool> shown{true};
    std::thread worker([&] {
        shown = LogMessageItem::Add("Backup failed", "details", false);
        returned = true;
    });
    ASSERT_TRUE(test::WaitUntil([] { return LogMessageItem::QueueSize() == 1; }));
    test::Dialogs().ExpectMessage("Backup failed", platform::DialogResult::Action,
                                  [] { throw std::runtime_error("the dialog failed"); });
    EXPECT_THROW(LogMessageItem::ProcessMessages(), std::runtime_error);
    EXPECT_EQ(LogMessageItem::QueueSize(), 1) << "its turn comes again at the next pump";
    EXPECT_TRUE(test::StaysFalse([&] { return returned.load(); }, 100));

    app.QuitTheApp();
    worker.join();
    EXPECT_FALSE(shown);
    EXPECT_EQ(LogMessageItem::QueueSize(), 0);
    test::Dialogs().VerifyAllUsed();
}

TEST(LogMessageItemTest, TimerPumpShowsItemsInOrderAndDropsThoseBehindAQuit)
{
    test::TestApplication app;
    std::atomic<int> returned{0};
    std::vector<std::thread> threads;
    for (const char* message : {"A", "Q", "B"}) {
        threads.emplace_back([&, message] {
            LogMessageItem::Add(message, "", QString(message) == "Q");
            ++returned;
        });
        const qint64 size = qint64(threads.size());
        ASSERT_TRUE(test::WaitUntil([&] { return LogMessageItem::QueueSize() == size; }));
    }
    test::Dialogs().ExpectMessage("A");
    test::Dialogs().ExpectMessage("Q");
    LogMessageTimer timer(nullptr, 50);
    ASSERT_TRUE(test::WaitUntil([&] { return returned == 3; }));
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(test::Dialogs().Shown().size(), 2);
    EXPECT_EQ(app.QuitCount(), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return !timer.IsActive(); }));  // stops itself after the shutdown began
}

}  // namespace
}  // namespace lumo::core
