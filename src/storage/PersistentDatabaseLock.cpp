/*
 * Implements a re-entrant lock with an owner, built from one mutex and one condition variable. The
 * mutex guards only the bookkeeping and is held briefly; a thread has the lock while mOwner
 * carries its id. Enter and TryEnter claim a free lock or deepen their own hold, and the Leave
 * that brings mDepth to 0 clears mOwner and wakes the waiters. Log and the wait observer run with
 * the mutex released, so they may call LockCount or similar without deadlocking.
 */
#include "storage/PersistentDatabaseLock.h"

#include "platform/MainThread.h"

#include <QThread>

#include <execinfo.h>

namespace lumo::storage {

namespace {

QStringList CurrentStack()
{
    void* frames[32];
    const int count = backtrace(frames, 32);
    QStringList entries;
    char** symbols = backtrace_symbols(frames, count);
    if (symbols) {
        // Starts at 1 because frame 0 is this helper itself.
        for (int i = 1; i < count; ++i)
            entries << QString::fromLocal8Bit(symbols[i]);
        // backtrace_symbols allocates one block for the array and its strings, so a single free
        // releases both.
        free(symbols);
    }
    return entries;
}

}  // namespace

PersistentDatabaseLock::PersistentDatabaseLock() = default;
PersistentDatabaseLock::~PersistentDatabaseLock() = default;

void PersistentDatabaseLock::Enter()
{
    const auto me = std::this_thread::get_id();
    std::unique_lock guard(mMutex);
    // A default-constructed id means no owner. Entering twice on one thread gives mDepth 2, so two
    // leaves are needed.
    if (mOwner == me || mOwner == std::thread::id()) {
        mOwner = me;
        ++mDepth;
        const bool first = mLockCount == 0;
        ++mLockCount;
        guard.unlock();
        if (first)
            Log(QStringLiteral("Thread %1 has obtained the lock.").arg(CurrentThreadID()));
        return;
    }
    const std::thread::id owner = mOwner;
    const WaitObserver observer = mWaitObserver;
    guard.unlock();
    Log(QStringLiteral("Thread %1 is waiting for the lock.").arg(CurrentThreadID()));
    if (observer)
        observer(me, owner);
    guard.lock();
    // The predicate is tested before sleeping, so a release that happened while the mutex was
    // dropped for the log and observer is not missed. It is tested again after each wake-up, since
    // another thread may have claimed the lock first.
    mFree.wait(guard, [this] { return mOwner == std::thread::id(); });
    mOwner = me;
    mDepth = 1;
    const bool first = mLockCount == 0;
    ++mLockCount;
    guard.unlock();
    if (first)
        Log(QStringLiteral("Thread %1 has obtained the lock.").arg(CurrentThreadID()));
}

bool PersistentDatabaseLock::TryEnter()
{
    const auto me = std::this_thread::get_id();
    std::lock_guard guard(mMutex);
    if (mOwner != me && mOwner != std::thread::id())
        return false;
    mOwner = me;
    ++mDepth;
    ++mLockCount;
    return true;
}

void PersistentDatabaseLock::WaitUntilFree()
{
    const auto me = std::this_thread::get_id();
    std::unique_lock guard(mMutex);
    // The answer holds only for that moment: another thread can enter as soon as the mutex is
    // released.
    mFree.wait(guard, [this, me] { return mOwner == std::thread::id() || mOwner == me; });
}

void PersistentDatabaseLock::SetWaitObserver(WaitObserver observer)
{
    std::lock_guard guard(mMutex);
    mWaitObserver = std::move(observer);
}

void PersistentDatabaseLock::Leave()
{
    const auto me = std::this_thread::get_id();
    std::unique_lock guard(mMutex);
    if (mOwner != me) {
        // A thread that does not hold the lock must not lower anyone's count.
        guard.unlock();
        throw IllegalLockingException(GetPrunedStack(CurrentStack()));
    }
    --mLockCount;
    const bool last = mLockCount == 0;
    // With mDepth 2, the first leave only lowers the counts; the second frees the lock.
    if (--mDepth == 0) {
        mOwner = std::thread::id();
        guard.unlock();
        if (last)
            Log(QStringLiteral("Thread %1 is releasing the lock.").arg(CurrentThreadID()));
        // Every waiter: a thread that only waits for the lock to be free must not take the one
        // wake-up that a thread entering needs.
        mFree.notify_all();
        return;
    }
}

qint64 PersistentDatabaseLock::LockCount() const
{
    std::lock_guard guard(mMutex);
    return mLockCount;
}

bool PersistentDatabaseLock::IsHeldByCurrentThread() const
{
    std::lock_guard guard(mMutex);
    return mOwner == std::this_thread::get_id();
}

QString PersistentDatabaseLock::CurrentThreadID() const
{
    if (platform::MainThread::IsCurrent())
        return QStringLiteral("Main");
    return QString::number(qint64(QThread::currentThreadId()));
}

QString PersistentDatabaseLock::GetPrunedStack(const QStringList& entries)
{
    QStringList parts;
    for (const QString& entry : entries) {
        const qsizetype paren = entry.indexOf(QLatin1Char('('));
        // For example, "app(run+0x1c) [0x40]" becomes "app"; an entry without a parenthesis is
        // kept whole.
        parts << (paren < 0 ? entry : entry.left(paren));
    }
    return parts.join(QStringLiteral("; "));
}

void PersistentDatabaseLock::Log(const QString&) {}

}  // namespace lumo::storage
