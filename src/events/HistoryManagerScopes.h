#pragma once

// The scope guards of HistoryManager's own source files (its lock and its transactions) and the
// store's copy of an event.
#include "events/HistoryManager.h"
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

// "BEGIN TRANSACTION" now and "COMMIT TRANSACTION" on Commit; a scope left without the commit
// (a failed statement) rolls back, so no failure leaves a transaction open.
class HistoryManager::Transaction {
public:
    explicit Transaction(HistoryManager& manager) : mManager(manager)
    {
        mManager.SQLExecute(QStringLiteral("BEGIN TRANSACTION"));
    }
    ~Transaction()
    {
        if (!mDone && mManager.mData)
            mManager.mData->SQLExecute(QStringLiteral("ROLLBACK TRANSACTION"));
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit()
    {
        mManager.SQLExecute(QStringLiteral("COMMIT TRANSACTION"));
        mDone = true;
    }

private:
    HistoryManager& mManager;
    bool mDone = false;
};

}  // namespace lumo::events
