#include "storage/IdleCacheRelease.h"

#include "platform/MemoryTuning.h"
#include "storage/PersistentDatabase.h"

namespace lumo::storage {

IdleCacheRelease::IdleCacheRelease(DatabaseSource source, int periodMs, QObject* parent)
    : QObject(parent), mSource(std::move(source))
{
    mTimer.setInterval(periodMs);
    connect(&mTimer, &QTimer::timeout, this, &IdleCacheRelease::Sweep);
    mTimer.start();
}

bool IdleCacheRelease::Sweep()
{
    PersistentDatabase* database = mSource ? mSource() : nullptr;
    if (!database)
        return false;
    const quint64 uses = database->UseCount();
    if (database != mDatabase || uses != mUsesSeen) {
        mDatabase = database;
        mUsesSeen = uses;
        mUsedSince = true;
        return false;
    }
    if (!mUsedSince || !database->TryReleaseCacheMemory())
        return false;
    mUsedSince = false;
    // The C library keeps freed memory for the next allocations (KeepFreedMemoryForReuse); after
    // a quiet period it goes back, and the next use faults in again only what it needs.
    platform::GiveBackFreedMemory();
    return true;
}

} // namespace lumo::storage
