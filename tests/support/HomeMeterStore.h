#pragma once

#include "meters/DatabaseMeterStore.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "meters/MeterStore.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/MainThreadPlans.h"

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

}  // namespace lumo::test
