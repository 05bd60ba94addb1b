#pragma once

#include "meters/MeterGroup.h"
#include "meters/MeterManager.h"
#include "storage/StorageWorkers.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSignalSpy>

#include <memory>

namespace lumo::test {

// The manager stores the rows of meters and groups on the write lane and tells each end
// (MeterManager::SaveEnded). These hand one row to it and wait for that end, as a test's setup
// needs the row stored before it goes on (header only: the tests that use it link the meters
// library themselves). True when the row was stored.
inline bool WaitForSaveEnd(meters::MeterManager& manager, const std::function<void()>& save)
{
    QSignalSpy ended(&manager, &meters::MeterManager::SaveEnded);
    save();
    if (!WaitUntil([&] { return ended.count() > 0; }))
        return false;
    const QString failure = ended.front().at(1).toString();
    if (!failure.isEmpty())
        qWarning().noquote() << "The save failed:" << failure;
    return failure.isEmpty();
}

inline bool SaveMeterAndWait(meters::MeterManager& manager, const std::shared_ptr<meters::Meter>& meter)
{
    return WaitForSaveEnd(manager, [&] { manager.SaveMeter(meter); });
}

// Removes the held meter of that number, if any, and waits until its removal has ended: a test that
// stores a new meter of the number again frees it first, as a user would.
inline bool RemoveMeterAndWait(meters::MeterManager& manager, qint64 number)
{
    const auto meter = manager.ReturnMeterByMeterNumber(number);
    if (!meter)
        return true;
    QSignalSpy deleted(&manager, &meters::MeterManager::MeterDeleted);
    manager.DeleteMeter(meter);
    return WaitUntil([&] { return deleted.count() > 0; }) && deleted.front().at(1).toBool();
}

inline bool SaveGroupAndWait(meters::MeterManager& manager, const std::shared_ptr<meters::MeterGroup>& group)
{
    return WaitForSaveEnd(manager, [&] { manager.SaveGroup(group); });
}

// Until every save handed to the storage workers so far (the write lane's among them) has ended and
// its outcome has reached the main thread.
inline void WaitForSavedRows()
{
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::sendPostedEvents();
}

} // namespace lumo::test
