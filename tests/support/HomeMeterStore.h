#pragma once

#include "meters/DatabaseMeterStore.h"
#include "meters/LocalMeter.h"
#include "meters/MeterGroup.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "meters/MeterStore.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace lumo::test {

// The program's database in the home folder opened as the program opens it, the meter store over
// it installed and the meter preferences left at their defaults, as a test of the meters' windows
// begins (header only: the tests that use it link the meters library themselves). A failure to
// open is fatal: call it under ASSERT_NO_FATAL_FAILURE.
inline void OpenHomeMeterStore(storage::LumoDatabase*& database, std::shared_ptr<meters::DatabaseMeterStore>& store)
{
    meters::MeterPreferences::Install(nullptr);
    database = storage::LumoDatabase::GetInstance(true);
    {
        const TestsOwnStatements own;
        ASSERT_TRUE(database->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
    }
    store = std::make_shared<meters::DatabaseMeterStore>(*database);
    meters::MeterStore::Install(store);
}

// The end of such a test: the storage work it started ended and its replies handed out, the
// manager let go, no meter store installed and the database closed.
inline void CloseHomeMeterStore(std::shared_ptr<meters::MeterManager>& manager, storage::LumoDatabase* database)
{
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    manager.reset();
    meters::MeterStore::Install(nullptr);
    database->Close();
}

// A group of meters named `name` at place `order`, saved by `manager` (a failed save fails the
// test).
inline std::shared_ptr<meters::MeterGroup> SavedGroup(meters::MeterManager& manager, const QString& name,
                                                      qint64 order = 0)
{
    auto group = std::make_shared<meters::MeterGroup>();
    group->Name = name;
    group->SetSortOrder(order);
    EXPECT_TRUE(SaveGroupAndWait(manager, group));
    return group;
}

// A serial v.3 meter that its timer never reads, in group `groupId` at place `order`, saved by
// `manager` (a failed save fails the test).
inline std::shared_ptr<meters::Meter> SavedUnreadMeter(meters::MeterManager& manager, const QString& name,
                                                       qint64 number, qint64 groupId = 0, qint64 order = 0)
{
    auto meter = meters::LocalMeterV3::Create(name, number, 11, QStringLiteral("/dev/ttyS9"), 60);
    meter->SetTimerInterval(-1);
    meter->SetGroupID(groupId);
    meter->SetSortOrder(order);
    EXPECT_TRUE(SaveMeterAndWait(manager, meter));
    return meter;
}

}  // namespace lumo::test
