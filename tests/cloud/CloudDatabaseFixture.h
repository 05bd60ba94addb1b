/*
 * Gives cloud tests an open database with a meter store and manager registered in the program's
 * global places, so that code under test finds them as usual. Each layer is built on the one
 * before it: database, store, manager, lookup. TearDown takes them away in reverse once background
 * storage work has ended. A derived fixture calls this SetUp first and this TearDown last.
 */
#pragma once

#include "meters/DatabaseMeterStore.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"

#include "support/TestApplication.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace lumo::cloud::test {

// A real application database in the test's home folder, with the meter store and a meter
// manager over it, installed as the program installs them.
class CloudDatabaseFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        meters::MeterPreferences::Install(nullptr);
        Database = storage::LumoDatabase::GetInstance(true);
        ASSERT_TRUE(Database->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        storage::LumoDatabase::SetDatabaseIdStr(Database->DatabaseID());
        Store = std::make_shared<meters::DatabaseMeterStore>(*Database);
        meters::MeterStore::Install(Store);
        Manager = std::make_shared<meters::MeterManager>(Store);
        readings::InstallMeterLookup(Manager);
    }
    void TearDown() override
    {
        // Workers may still use the database and leave events for this thread; both are finished
        // while the manager and store exist.
        storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();
        readings::InstallMeterLookup(nullptr);
        Manager.reset();
        meters::MeterStore::Install(nullptr);
        Database->Close();
        storage::LumoDatabase::SetDatabaseIdStr(QString());
    }
    qint64 ReadingCount(qint64 meterId)
    {
        auto rows = Database->SQLSelect(QStringLiteral("SELECT COUNT(*) AS n FROM MeterData WHERE MeterId = ?"),
                                        {meterId});
        // A failed query gives -1, so it cannot pass for an empty table.
        return rows ? rows->IntegerValue(QStringLiteral("n")) : -1;
    }

    lumo::test::TestApplication App;
    storage::LumoDatabase* Database = nullptr;
    std::shared_ptr<meters::DatabaseMeterStore> Store;
    std::shared_ptr<meters::MeterManager> Manager;
};

}  // namespace lumo::cloud::test
