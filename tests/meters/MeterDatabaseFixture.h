#pragma once

#include "meters/DatabaseMeterStore.h"
#include "meters/MeterPreferences.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/MainThreadPlans.h"
#include "support/TestApplication.h"

#include <QDir>

#include <gtest/gtest.h>

namespace lumo::meters::test {

// A real application database file in the test's own home folder, with the meter store over it.
class MeterDatabaseFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        MeterPreferences::Install(nullptr);
        Database = storage::LumoDatabase::GetInstance(true);
        {
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(Database->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        }
        Store = std::make_shared<DatabaseMeterStore>(*Database);
        storage::LumoDatabase::SetDatabaseIdStr(Database->DatabaseID());  // as start-up does
    }
    void TearDown() override
    {
        storage::StorageWorkers::WaitForIdle();
        Database->Close();
        storage::LumoDatabase::SetDatabaseIdStr(QString());
    }
    // The current value of one column of one meter row.
    QVariant Column(qint64 id, const QString& column)
    {
        auto rows = Database->SQLSelect(QStringLiteral("SELECT * FROM Meter WHERE Id = ?"), {id});
        return rows && rows->RecordCount() == 1 ? rows->Field(column) : QVariant(QStringLiteral("<no row>"));
    }
    qint64 RowCount(const QString& table)
    {
        auto rows = Database->SQLSelect(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table);
        return rows ? rows->IntegerValue(QStringLiteral("n")) : -1;
    }
    // The first column of the first row of `sql` (a COUNT).
    qint64 Count(const QString& sql)
    {
        auto rows = Database->SQLSelect(sql);
        return rows ? rows->FieldAt(1).toLongLong() : -1;
    }
    // `readings` readings of the meter row `meterId` under `number`, and a trigger on the number.
    void AddReadingsAndTrigger(qint64 meterId, qint64 number, int readings)
    {
        Database->BeginTransaction();
        for (int i = 0; i < readings; ++i)
            Database->SQLExecute(QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, Date) VALUES (?, ?, "
                                                "'2024-01-01 00:00:00 +00:00')"),
                                 {meterId, number});
        Database->SQLExecute(QStringLiteral("INSERT INTO DataTriggers (Name, MatchAllCriteria, Enabled, Period, "
                                            "MeterNumber) VALUES ('t', 1, 1, 0, ?)"),
                             {number});
        Database->Commit();
    }

    lumo::test::TestApplication App;
    storage::LumoDatabase* Database = nullptr;
    std::shared_ptr<DatabaseMeterStore> Store;
};

}  // namespace lumo::meters::test
