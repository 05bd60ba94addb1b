#pragma once

#include "core/util/RuntimeException.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace lumo::storage {

// Raised when a thread leaves the exclusive-access lock of a database that it does not hold.
// Its message is the pruned call stack of the wrong leave.
class IllegalLockingException : public core::RuntimeException {
public:
    explicit IllegalLockingException(const QString& message = {}, int errorNumber = 0,
                                     std::source_location where = std::source_location::current())
        : core::RuntimeException(message, errorNumber, where)
    {
    }
    QString TypeName() const override { return QStringLiteral("IllegalLockingException"); }
};

// The exclusive-access lock of one database object: a re-entrant critical section with an
// owner. The owning thread may enter again without waiting and must leave as often as it
// entered; a leave by any other thread raises IllegalLockingException and changes nothing.
// Safe to use from any thread.
class PersistentDatabaseLock {
public:
    PersistentDatabaseLock();
    virtual ~PersistentDatabaseLock();
    PersistentDatabaseLock(const PersistentDatabaseLock&) = delete;
    PersistentDatabaseLock& operator=(const PersistentDatabaseLock&) = delete;

    // Enters, waiting while another thread owns the lock.
    virtual void Enter();
    // Leaves one level. Raises IllegalLockingException when the caller does not own the lock.
    virtual void Leave();
    // Enters without waiting; false when another thread owns the lock.
    bool TryEnter();
    // Waits until no thread owns the lock, without entering it (a connection of the caller's own
    // lets the users of this one go first). Returns at once when the calling thread owns it.
    void WaitUntilFree();

    // Told on the waiting thread each time a thread is about to wait for the lock: the waiting
    // thread and the owner it waits for. Never called under the lock's own mutex.
    using WaitObserver = std::function<void(std::thread::id waiter, std::thread::id owner)>;
    void SetWaitObserver(WaitObserver observer);

    // Entries minus leaves over all threads; only decides which progress texts are logged.
    qint64 LockCount() const;
    // True when the calling thread owns the lock.
    bool IsHeldByCurrentThread() const;

    // "Main" on the application's main thread, else the thread's numeric id in decimal.
    virtual QString CurrentThreadID() const;
    // The part of each entry before its first "(", joined with "; ".
    static QString GetPrunedStack(const QStringList& entries);

protected:
    // Receives the progress texts (waiting, obtained, releasing). Discards them.
    virtual void Log(const QString& text);

private:
    mutable std::mutex mMutex;
    std::condition_variable mFree;
    WaitObserver mWaitObserver;
    std::thread::id mOwner;
    qint64 mDepth = 0;
    qint64 mLockCount = 0;
};

}  // namespace lumo::storage
