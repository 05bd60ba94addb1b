/*
 * Checks a lock that belongs to a thread and can be entered again by its owner: the count of
 * levels, the refusal of a Leave by a thread that does not own it, TryEnter, and the texts logged
 * on the way. RecordingLock keeps those texts so that a test can compare their order across two
 * threads.
 */
#include "storage/PersistentDatabaseLock.h"

#include "support/TestEnvironment.h"

#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using lumo::storage::IllegalLockingException;
using lumo::storage::PersistentDatabaseLock;

namespace {
class RecordingLock final : public PersistentDatabaseLock {
public:
    QStringList Texts()
    {
        std::lock_guard guard(mMutex);
        return mTexts;
    }

protected:
    void Log(const QString& text) override
    {
        // A waiting thread logs while another one owns the lock, so the list needs a mutex of its
        // own.
        std::lock_guard guard(mMutex);
        mTexts << text;
    }

private:
    std::mutex mMutex;
    QStringList mTexts;
};
}  // namespace

TEST(PersistentDatabaseLock, IsReentrantAndLogsOnlyTheOuterLevel)
{
    RecordingLock lock;
    lock.Enter();
    lock.Enter();
    EXPECT_EQ(lock.LockCount(), 2);
    EXPECT_EQ(lock.Texts(), QStringList{QStringLiteral("Thread Main has obtained the lock.")});

    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock.Enter();
        entered = true;
        lock.Leave();
    });
    // Takes the count from 2 to 1, which must not let the other thread in.
    lock.Leave();
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return entered.load(); }, 50))
        << "the other thread entered while the owner still held one level";
    lock.Leave();
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(lock.LockCount(), 0);

    const QStringList texts = lock.Texts();
    // Obtained, waiting, releasing, obtained, releasing: the second Enter and the first Leave of
    // the main thread add nothing.
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts[1].right(25), QStringLiteral(" is waiting for the lock."));
    EXPECT_EQ(texts[2], QStringLiteral("Thread Main is releasing the lock."));
    EXPECT_TRUE(texts[3].endsWith(QStringLiteral(" has obtained the lock.")));
    EXPECT_FALSE(texts[3].contains(QStringLiteral("Main")));
}

TEST(PersistentDatabaseLock, LeaveByAThreadThatDoesNotHoldItRaisesAndChangesNothing)
{
    PersistentDatabaseLock lock;
    // A lock that nobody holds cannot be left either.
    EXPECT_THROW(lock.Leave(), IllegalLockingException);

    lock.Enter();
    bool raised = false;
    std::thread other([&] {
        // Caught inside the thread, because an exception that leaves a thread's function ends the
        // program.
        try {
            lock.Leave();
        } catch (const IllegalLockingException&) {
            raised = true;
        }
    });
    other.join();
    EXPECT_TRUE(raised);
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    EXPECT_EQ(lock.LockCount(), 1);
    lock.Leave();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
}

TEST(PersistentDatabaseLock, TryEnterFailsOnlyWhileAnotherThreadOwnsIt)
{
    PersistentDatabaseLock lock;
    ASSERT_TRUE(lock.TryEnter());
    // A second level for the same thread, which is why two Leaves follow.
    EXPECT_TRUE(lock.TryEnter());
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = lock.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIt);
    lock.Leave();
    lock.Leave();
}

TEST(PersistentDatabaseLock, PrunedStackKeepsTheTextBeforeEachParenthesis)
{
    // The text is cut at the first parenthesis, so a.b(c(d)) becomes a.b, and an entry without one
    // stays whole.
    EXPECT_EQ(PersistentDatabaseLock::GetPrunedStack(
                  {QStringLiteral("PersistentDatabase.Commit(x)"), QStringLiteral("Caller"), QStringLiteral("a.b(c(d))")}),
              QStringLiteral("PersistentDatabase.Commit; Caller; a.b"));
    EXPECT_EQ(PersistentDatabaseLock::GetPrunedStack({}), QString());
}
