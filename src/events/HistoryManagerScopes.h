#pragma once

// The scope guards of HistoryManager's own source files (its lock and its transactions) and the
// store's copy of an event.
#include "events/HistoryManager.h"
#include "core/util/RuntimeException.h"
#include "storage/PersistentDatabase.h"

namespace lumo::events {

// The store's own copy of an event to write and announce: the caller may go on changing its own.
inline HistoryEventPtr CopyOf(const HistoryEvent& event)
{
    auto copy = std::make_shared<HistoryEvent>(event);
    for (auto& attachment : copy->Attachments) {
        if (attachment)
            attachment = std::make_shared<HistoryAttachment>(*attachment);
    }
    return copy;
}

// Holds the store's lock for a scope.
class HistoryManager::LockScope {
public:
    explicit LockScope(HistoryManager& manager) : mManager(manager) { mManager.Lock(); }
    ~LockScope() { mManager.Unlock(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    HistoryManager& mManager;
};

// The connection's transaction (PersistentDatabase::BeginTransaction) now and its commit on
// Commit; a scope left without the commit (a failed statement) rolls back, so no failure leaves a
// transaction open. A statement whose failure has already ended the transaction in the engine (a
// full disk) leaves nothing to roll back, and nothing is asked of the engine then.
class HistoryManager::Transaction {
public:
    explicit Transaction(HistoryManager& manager) : mManager(manager)
    {
        if (!mManager.mData)
            return;
        mManager.mData->BeginTransaction();
        if (mManager.mData->Error()) {
            const QString reason = mManager.mData->ErrorMessage();
            const qint64 code = mManager.mData->ErrorCode();
            mManager.mData->Rollback();  // lets go of the connection's exclusive access
            throw core::DatabaseException(reason + QStringLiteral("\nBEGIN TRANSACTION"), int(code));
        }
        mOpen = true;
    }
    ~Transaction()
    {
        if (mOpen && mManager.mData)
            mManager.mData->Rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit()
    {
        if (!mOpen)
            return;
        // A failed commit ends the transaction all the same (rolled back): nothing is left open.
        mOpen = false;
        mManager.mData->Commit();
        mManager.ThrowIfError(QStringLiteral("COMMIT TRANSACTION"));
    }

private:
    HistoryManager& mManager;
    bool mOpen = false;
};

// Marks the open file's connection as one whose work the quit interrupts (EndLongWork) for a
// scope. Callers hold the store's lock.
class HistoryManager::LongWork {
public:
    explicit LongWork(HistoryManager& manager) : mManager(manager)
    {
        std::lock_guard guard(mManager.mLongWorkMutex);
        mManager.mLongWork = mManager.mData.get();
    }
    ~LongWork()
    {
        std::lock_guard guard(mManager.mLongWorkMutex);
        mManager.mLongWork = nullptr;
    }
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

private:
    HistoryManager& mManager;
};

}  // namespace lumo::events
