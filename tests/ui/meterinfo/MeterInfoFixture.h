#pragma once

// A real application database (with the time-zone reference attached), meter store and meter
// manager, which stores what the meter settings window saves.
#include "meters/DatabaseMeterStore.h"
#include "meters/LocalMeter.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/MainThreadPlans.h"
#include "support/QtPrinters.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ui/meterinfo/MeterExportProgress.h"
#include "ui/meterinfo/MeterInfoServices.h"
#include "ui/meterinfo/WindowMeterInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::ui::meterinfo::test {

class MeterInfoFixture : public ::testing::Test {
protected:
    void SetUp() override { OpenDatabase(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")); }
    void TearDown() override
    {
        CloseWindows();
        CloseDatabase();
        MeterInfoServices::InstallLookup({});
        MeterInfoServices::InstallBulkChooser({});
    }
    void OpenDatabase(const QString& file)
    {
        meters::MeterPreferences::Install(nullptr);
        preferences::NativePreferenceKeys::LastTimezone.Set(preferences::NativeStore(), QStringLiteral("GMT"));
        Database = storage::LumoDatabase::GetInstance(true);
        {
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(Database->Initialize(file));
        }
        ASSERT_TRUE(Database->AttachDatabase(QStringLiteral(LUMO_TIMEZONE_DB), QStringLiteral("timezones")));
        Store = std::make_shared<meters::DatabaseMeterStore>(*Database);
        meters::MeterStore::Install(Store);
        Manager = std::make_shared<meters::MeterManager>(Store);
        MeterInfoServices::InstallMeterManager(Manager);
    }
    void CloseDatabase()
    {
        storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();
        MeterInfoServices::InstallMeterManager({});
        Manager.reset();
        meters::MeterStore::Install(nullptr);
        Database->DetachDatabase(QStringLiteral("timezones"));
        Database->Close();
    }
    static void CloseWindows()
    {
        for (WindowMeterInfo* window : WindowMeterInfo::OpenWindows())
            delete window;
        QCoreApplication::processEvents();
    }
    // A stored meter of the kind, read on no schedule.
    std::shared_ptr<meters::Meter> StoredLocal(qint64 number, qint64 model, const QString& zone = QStringLiteral("GMT"))
    {
        auto meter = meters::LocalMeterV3::Create(QStringLiteral("Kitchen"), number, model, QStringLiteral("/dev/ttyS7"), 300);
        meter->SetMtrClkTimezone(zone);
        EXPECT_TRUE(
            lumo::test::RemoveMeterAndWait(*Manager, number)); // one stored before, of the same number
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
        return meter;
    }
    // Readings of a meter, one a minute from a fixed moment; their ids oldest first.
    QList<qint64> StoreReadings(const std::shared_ptr<meters::Meter>& meter, int count)
    {
        QList<qint64> ids;
        const QDateTime first(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
        for (int i = 0; i < count; ++i) {
            readings::MeterData reading(meter->PersistentObjectInterface_Id());
            reading.MeterNumber = meter->Number();
            reading.ComputerDate = first.addSecs(60 * i);
            reading.MeterDate = reading.ComputerDate.toOffsetFromUtc(-5 * 3600);
            reading.KilowattHour = 1000.5 + i;
            reading.KilowattHourT1 = 10.25 * i;
            Database->SavePersistentObject(&reading);
            ids << reading.PersistentObjectInterface_Id();
        }
        return ids;
    }
    // The sheet over the window while a picked meter file is checked, answered by waiting until
    // the check has ended.
    static void ExpectFileCheck()
    {
        lumo::test::Dialogs().ExpectSheet(QStringLiteral("Import Meter Settings"), [](QObject* sheet) {
            auto* progress = qobject_cast<MeterExportProgress*>(sheet);
            ASSERT_TRUE(progress);
            ASSERT_TRUE(QTest::qWaitFor([progress] { return !progress->Work().IsRunning(); }, lumo::test::kHangGuardMs));
        });
    }
    // From now on, until AcceptAgain, the database refuses `event` (such as "INSERT ON Meter") with
    // `reason`, on every connection (a trigger of the file's own).
    void Refuse(const QString& event, const QString& reason)
    {
        const lumo::test::TestsOwnStatements own;
        Database->SQLExecute(
            QStringLiteral("CREATE TRIGGER Refusal BEFORE %1 BEGIN SELECT RAISE(ABORT, '%2'); END;")
                .arg(event, reason));
        ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
    }
    void AcceptAgain()
    {
        const lumo::test::TestsOwnStatements own;
        Database->SQLExecute(QStringLiteral("DROP TRIGGER Refusal"));
        ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
    }
    // The stored rows of table Meter that `condition` picks.
    qint64 MeterRows(const QString& condition)
    {
        const lumo::test::TestsOwnStatements own;
        const auto rows =
            Database->SQLSelect(QStringLiteral("SELECT COUNT(*) AS n FROM Meter WHERE ") + condition);
        return rows ? rows->IntegerValue(QStringLiteral("n")) : -1;
    }
    static bool Idle(WindowMeterInfo* window)
    {
        return lumo::test::WaitUntil([window] { return !window->UserInterface_IsUIProcessing(); });
    }

    lumo::test::TestApplication App;  // notifications are delivered only with an application
    storage::LumoDatabase* Database = nullptr;
    std::shared_ptr<meters::DatabaseMeterStore> Store;
    std::shared_ptr<meters::MeterManager> Manager;
};

}  // namespace lumo::ui::meterinfo::test
