#include "FakeMeterProtocols.h"
#include "MeterDatabaseFixture.h"

#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/tasks/WorkCarrier.h"
#include "core/util/Clock.h"
#include "core/util/WholeFileWriter.h"
#include "meters/LocalMeter.h"
#include "meters/MeterGroup.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "meters/ResetMaxDemandTimer.h"
#include "platform/SecretStore.h"
#include "preferences/XMLPreferences.h"
#include "readings/MeterData.h"
#include "storage/StorageWorkers.h"
#include "support/HeldStatement.h"
#include "support/QtPrinters.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/SmallDisk.h"
#include "support/SpawnedProgram.h"
#include "support/StatementSteps.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace lumo;
using namespace lumo::meters;
using namespace lumo::meters::test;
namespace Names = lumo::core::NotificationNames;

namespace {

class Scheduling : public MeterDatabaseFixture {
protected:
    void SetUp() override
    {
        MeterDatabaseFixture::SetUp();
        MeterStore::Install(Store);
    }
    void TearDown() override
    {
        Manager.reset();
        MeterStore::Install(nullptr);
        MeterDatabaseFixture::TearDown();
    }
    // Saves a meter row, then (re)loads the manager from the database.
    std::shared_ptr<Meter> Add(std::shared_ptr<Meter> meter)
    {
        meter->SetTimerInterval(-1);
        Store->Save(*meter);
        meter->StoreSecrets();
        return meter;
    }
    void Load()
    {
        Manager = std::make_unique<MeterManager>(Store, &Clock);
        for (const auto& meter : Manager->Meters()) {
            meter->SetTimerInterval(-1);
            meter->SetResetMaxDemandOnThisHour(-1);
        }
    }
    // Runs `save` (which hands rows to the manager) and waits until `saves` saves have ended; the
    // failures they told, empty ones for those stored.
    QStringList Stored(const std::function<void()>& save, int saves = 1)
    {
        QSignalSpy ended(Manager.get(), &MeterManager::SaveEnded);
        save();
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return ended.count() >= saves; }));
        QStringList failures;
        for (const auto& end : ended)
            failures << end.at(1).toString();
        return failures;
    }
    std::shared_ptr<Meter> Due(qint64 position)
    {
        auto meter = Manager->ReturnMeterAtIndex(position);
        meter->BasedOnTimerIntervalIsReadyToRead = true;
        return meter;
    }

    core::ManualClock Clock{QDateTime(QDate(2026, 4, 1), QTime(8, 15), Qt::UTC)};
    ScopedFakeFactory Factory;
    std::unique_ptr<MeterManager> Manager;
};

TEST_F(Scheduling, RoundRobinOneJobAtATime)
{
    for (int i = 0; i < 3; ++i)
        Add(LocalMeterV3::Create(QString("M%1").arg(i), 1000 + i, 11, QString("/dev/ttyS%1").arg(i), 60));
    Load();
    ASSERT_EQ(Manager->Count(), 3);
    Manager->Handler_Timer_Action();  // nothing due
    EXPECT_TRUE(Factory->Made.empty());

    for (int i = 0; i < 3; ++i)
        Due(i);
    std::vector<qint64> served;
    for (int job = 0; job < 4; ++job) {
        Manager->Handler_Timer_Action();
        ASSERT_TRUE(Manager->IsJobInProgress());
        served.push_back(Manager->CurrentMeterIndexToRead());
        // While the job runs, ticks change nothing.
        const size_t made = Factory->Made.size();
        Manager->Handler_Timer_Action();
        EXPECT_EQ(Factory->Made.size(), made);
        // Messages that end no job leave the slot taken, a busy report about another request too.
        auto meter = Manager->ReturnMeterAtIndex(served.back());
        meter->SubjectInterface_NotifyObservers(
            *core::Notifications::Make(Names::Notification_Meter_SuccessReadSixMonthData, nullptr));
        meter->SubjectInterface_NotifyObservers(
            *core::Notifications::Make(Names::Notification_Verify_Success, nullptr));
        meter->ReadMeterSixMonthData();  // busy
        EXPECT_TRUE(Manager->IsJobInProgress());
        Factory->Last()->Deliver({});
        EXPECT_FALSE(Manager->IsJobInProgress());
        meter->BasedOnTimerIntervalIsReadyToRead = true;
    }
    EXPECT_EQ(served, (std::vector<qint64>{0, 1, 2, 0}));
}

// A read ends its job as its readings go to the store: the next meter's job starts while they
// are saved, and their save, announced to the first meter's observers, leaves that job alone.
TEST_F(Scheduling, AReadEndsItsJobWhenItsReadingsGoToTheStore)
{
    Add(LocalMeterV3::Create("A", 3001, 11, "/dev/ttyS1", 60));
    Add(LocalMeterV3::Create("B", 3002, 11, "/dev/ttyS2", 60));
    Load();
    const auto first = Due(0);
    Manager->Handler_Timer_Action();
    ASSERT_TRUE(Manager->IsJobInProgress());
    auto reading = std::make_shared<readings::MeterData>(first->PersistentObjectInterface_Id());
    reading->MeterNumber = first->Number();
    reading->MeterDate = first->ClockSource().Now();
    Factory->Last()->Deliver({reading});
    EXPECT_EQ(first->Status(), MeterModule::StatusSavingReads);
    EXPECT_FALSE(Manager->IsJobInProgress());

    Due(1);
    Manager->Handler_Timer_Action();
    ASSERT_TRUE(Manager->IsJobInProgress());
    EXPECT_EQ(Manager->CurrentMeterIndexToRead(), 1);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return first->Status() == MeterModule::StatusIdle; }));
    EXPECT_GT(reading->PersistentObjectInterface_Id(), 0);
    EXPECT_TRUE(Manager->IsJobInProgress());
    Factory->Last()->Deliver({});
    EXPECT_FALSE(Manager->IsJobInProgress());
}

TEST_F(Scheduling, WatchdogEndsAJobThatNeverEndsAndTheMeterIsReadAgain)
{
    RecordingReceiver errors({Names::Notification_Meter_ErrorCommunicationProtocol});
    Add(LocalMeterV3::Create("A", 2001, 11, "/dev/ttyS1", 60));
    Add(LocalMeterV3::Create("B", 2002, 11, "/dev/ttyS2", 60));
    Load();
    auto stuck = Due(0);
    Due(1);
    Manager->Handler_Timer_Action();
    ASSERT_TRUE(Manager->IsJobInProgress());
    EXPECT_EQ(stuck->Status(), MeterModule::StatusCommandSent);  // and its protocol never answers
    Clock.AdvanceSeconds(MeterManager::JobWatchdogSeconds - 1);
    Manager->Handler_Timer_Action();
    EXPECT_EQ(Factory->Made.size(), 1u);
    Clock.AdvanceSeconds(2);
    Manager->Handler_Timer_Action();
    EXPECT_EQ(Factory->Made.size(), 2u);
    EXPECT_EQ(Manager->CurrentMeterIndexToRead(), 1);
    EXPECT_EQ(stuck->Status(), MeterModule::StatusIdle);
    ASSERT_EQ(errors.Data.size(), 1u);
    EXPECT_EQ(errors.Data[0].value(1).toLongLong(), 1);  // a time-out

    // The stuck meter takes its turn again.
    Factory->Last()->Deliver({});
    Due(0);
    Manager->Handler_Timer_Action();
    EXPECT_EQ(Factory->Made.size(), 3u);
    EXPECT_EQ(Manager->CurrentMeterIndexToRead(), 0);
}

TEST_F(Scheduling, AJobThatFailsToStartFreesTheSlot)
{
    Add(LocalMeterV3::Create("A", 2101, 11, "/dev/ttyS1", 60));
    Load();
    auto meter = Due(0);
    Factory->ThrowOnNextRead = true;
    EXPECT_THROW(Manager->Handler_Timer_Action(), core::IOException);
    EXPECT_FALSE(Manager->IsJobInProgress());
    EXPECT_EQ(meter->Status(), MeterModule::StatusIdle);

    meter->BasedOnTimerIntervalIsReadyToRead = true;
    Manager->Handler_Timer_Action();
    ASSERT_TRUE(Manager->IsJobInProgress());
    meter->ReadMeterSixMonthData();  // busy about another request: the job goes on
    EXPECT_TRUE(Manager->IsJobInProgress());
}

TEST_F(Scheduling, JobsOfConversationsNotOfferedAreNotStarted)
{
    RecordingReceiver errors({Names::Notification_Meter_ErrorCommunicationProtocol});
    Factory->Withheld = {MeterProtocolFactory::Conversation::Change};
    auto meter = LocalMeterV3::Create("Clocked", 2201, 11, "/dev/ttyS1", 60);
    meter->NeedsDailyClockSet = true;
    meter->SetPassword(31);
    Add(meter);
    Load();
    auto held = Manager->ReturnMeterAtIndex(0);
    held->SetResetMaxDemandOnThisHour(9);
    Clock.SetNow(QDateTime(QDate(2026, 4, 2), QTime(9, 0), Qt::UTC));
    Manager->Handler_Timer_Action();  // a clock set and a reset wait, but neither can be made
    EXPECT_TRUE(Factory->Made.empty());
    EXPECT_FALSE(Manager->IsJobInProgress());
    held->BasedOnTimerIntervalIsReadyToRead = true;
    Manager->Handler_Timer_Action();
    ASSERT_EQ(Factory->Made.size(), 1u);
    EXPECT_EQ(Factory->Last()->Kind, "read");
    EXPECT_TRUE(errors.Data.empty());
}

TEST_F(Scheduling, PausingByNumberAndByPort)
{
    Add(LocalMeterV3::Create("L1", 3001, 11, "/dev/ttyS7", 60));
    Add(LocalMeterV3::Create("L2", 3002, 11, "/dev/ttyS7", 60));
    Add(RemoteMeterV3::Create("R1", 3003, 11, "10.0.0.1", 4001, 60));
    Add(RemoteMeterV3::Create("R2", 3004, 11, "10.0.0.2", 4001, 60));
    Add(NimboMeterV3::Create("C1", 3005, 11, "k", 60, 60, QString()));
    Load();
    Manager->PauseMeter(3001);
    Manager->PauseMeter(3001);
    Manager->PauseMeter(3003);
    Manager->PauseMeter(9999);
    EXPECT_EQ(Manager->PausedMeters().size(), 3u);
    EXPECT_EQ(Manager->PausedMeters()[2], nullptr);
    EXPECT_EQ(Manager->PausedPorts(), (QStringList{"/dev/ttyS7", "4001"}));
    for (int i = 0; i < 5; ++i)
        Due(i);
    Manager->Handler_Timer_Action();
    ASSERT_TRUE(Manager->IsJobInProgress());
    EXPECT_EQ(Manager->ReturnMeterAtIndex(Manager->CurrentMeterIndexToRead())->Number(), 3005);
    Factory->Last()->Fail(1);
    Manager->UnPauseMeter(3003);
    Manager->UnPauseMeter(4242);
    Manager->Handler_Timer_Action();
    EXPECT_EQ(Manager->ReturnMeterAtIndex(Manager->CurrentMeterIndexToRead())->Number(), 3003);

    // A disabled meter is passed over.
    Factory->Last()->Fail(1);
    Manager->UnPauseMeter(3001);
    Manager->ReturnMeterByMeterNumber(3004)->SetEnabled(false);
    Manager->Handler_Timer_Action();
    EXPECT_EQ(Manager->ReturnMeterAtIndex(Manager->CurrentMeterIndexToRead())->Number(), 3001);
}

TEST_F(Scheduling, ClockSetComesFirstAndIsStoredWhenConfirmed)
{
    auto meter = LocalMeterV3::Create("Clocked", 4001, 11, "/dev/ttyS1", 60);
    meter->NeedsDailyClockSet = true;
    meter->SetPassword(31);
    Add(meter);
    auto noPassword = LocalMeterV3::Create("NoPassword", 4002, 11, "/dev/ttyS2", 60);
    noPassword->NeedsDailyClockSet = true;
    noPassword->SetPassword(-1);
    Add(noPassword);
    Load();
    Due(0);
    Due(1);
    Manager->Handler_Timer_Action();
    ASSERT_EQ(Factory->Last()->Kind, "change");
    EXPECT_EQ(Factory->Last()->Change.What, MeterChange::DateAndTime);
    EXPECT_EQ(Factory->Last()->Password, 31);
    Stored([&] { Factory->Last()->Succeed(); });
    const qint64 id = Manager->ReturnMeterAtIndex(0)->PersistentObjectInterface_Id();
    EXPECT_EQ(Column(id, "LastClockSetDate").toString(), "2026-04-01");

    // The meter without a password gets no clock set, but it is read.
    Manager->Handler_Timer_Action();
    EXPECT_EQ(Factory->Last()->Kind, "read");
    EXPECT_EQ(Manager->CurrentMeterIndexToRead(), 1);
    Factory->Last()->Deliver({});
    // Then the clocked meter's read follows.
    Manager->Handler_Timer_Action();
    EXPECT_EQ(Factory->Last()->Kind, "read");
    EXPECT_EQ(Manager->CurrentMeterIndexToRead(), 0);
}

TEST_F(Scheduling, DeletingMetersWhileAJobRuns)
{
    auto a = Add(LocalMeterV3::Create("A", 5001, 11, "/dev/ttyS1", 60));
    auto b = Add(LocalMeterV3::Create("B", 5002, 11, "/dev/ttyS2", 60));
    Load();
    QSignalSpy deleted(Manager.get(), &MeterManager::MeterDeleted);
    auto first = Due(0);
    Manager->Handler_Timer_Action();
    const qint64 firstId = first->PersistentObjectInterface_Id();
    ASSERT_TRUE(Manager->IsJobInProgress());
    // Deleting the meter whose job runs ends that job and frees the slot at once.
    Manager->DeleteMeter(first);
    EXPECT_FALSE(Manager->IsJobInProgress());
    EXPECT_EQ(first->Status(), MeterModule::StatusIdle);
    std::weak_ptr<Meter> gone = first;
    first.reset();
    EXPECT_TRUE(gone.expired());
    Factory->Last()->Deliver({});  // a late answer reaches nobody
    auto second = Due(0);
    Manager->Handler_Timer_Action();
    EXPECT_TRUE(Manager->IsJobInProgress());
    Factory->Last()->Fail(1);
    // Two deletes pending at once do not collide on the unique meter number.
    Manager->DeleteMeter(second);
    EXPECT_EQ(Manager->Count(), 0);
    EXPECT_EQ(Manager->ReturnMeterById(firstId), nullptr);
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return deleted.count() == 2; }));
    for (const QList<QVariant>& end : deleted)
        EXPECT_TRUE(end.at(1).toBool());
    EXPECT_EQ(RowCount("Meter"), 0);

    // A row left with a negative number by an unfinished delete is removed at the next load.
    auto c = Add(LocalMeterV3::Create("C", 5003, 11, "/dev/ttyS3", 60));
    c->SetNumber(-c->PersistentObjectInterface_Id());
    Store->Save(*c);
    Load();
    QSignalSpy again(Manager.get(), &MeterManager::MeterDeleted);
    EXPECT_EQ(Manager->Count(), 0);
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return again.count() == 1; }));
    EXPECT_EQ(RowCount("Meter"), 0);
}

// Remove Meter on a full disk: the meter leaves the lists, and the failure is told with the
// system's reason and that the removal goes on at the next start. Nothing of the meter is lost
// meanwhile. A start whose removal fails again tells it once, not at every start; the start
// after the disk has room again finishes it, silently.
TEST_F(Scheduling, ARemovalOnAFullDiskIsToldWithItsReasonAndAtTheNextStartsOnce)
{
    constexpr int kGuardMs = 120000; // against a hang only
    const QString folder = QDir::homePath() + QStringLiteral("/small");
    lumo::test::SmallDisk disk(folder, 8);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
    Database->Close();
    const QString file = folder + QStringLiteral("/Vantrel Metering Database.db");
    ASSERT_TRUE(Database->Initialize(file));
    const qint64 id = Add(LocalMeterV3::Create("Barn", 5001, 11, "/dev/ttyS1", 60))->PersistentObjectInterface_Id();
    Database->SQLExecute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                        "INSERT INTO MeterData (MeterId, MeterNumber, Date, KilowattHour) SELECT ?, "
                                        "5001, '2024-01-01 00:00:00 +00:00', i FROM n"),
                         {id});
    ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
    const auto count = [this](const QString& sql) { return Database->SQLSelect(sql)->FieldAt(1).toLongLong(); };
    const QString readings = QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = %1").arg(id);
    Load();
    ASSERT_TRUE(Manager->ReturnMeterById(id));

    // The disk fills up once the row is marked, as the first batch of its readings begins.
    std::atomic<int> begins{0};
    std::atomic<bool> filled{false};
    std::optional<lumo::test::StatementSteps> filling;
    filling.emplace(file, [](const QByteArray&) {}, 100, [&](const QByteArray& statement) {
        if (statement.startsWith("BEGIN IMMEDIATE;") && ++begins == 2 && disk.Fill() > 0)
            filled = true;
    });
    // Ends once the removal the manager began has ended; the removal's outcome.
    const auto removalEnds = [&] {
        QSignalSpy deleted(Manager.get(), &MeterManager::MeterDeleted);
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return deleted.count() == 1; }, kGuardMs));
        return !deleted.isEmpty() && deleted.front().at(1).toBool();
    };
    QSignalSpy deleted(Manager.get(), &MeterManager::MeterDeleted);
    lumo::test::Dialogs().ExpectMessage(QStringLiteral("The meter \"Barn\" could not be removed completely.\n"
                                                       "No space left on device.\n\nThe meter is no longer listed"));
    Manager->DeleteMeter(Manager->ReturnMeterById(id));
    EXPECT_EQ(Manager->ReturnMeterById(id), nullptr);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return deleted.count() == 1; }, kGuardMs));
    filling.reset();
    ASSERT_TRUE(filled);
    EXPECT_FALSE(deleted.front().at(1).toBool());
    ASSERT_FALSE(lumo::test::Dialogs().Shown().isEmpty());
    EXPECT_TRUE(lumo::test::Dialogs().Shown().last().contains(QStringLiteral("goes on at the next start")));
    // Nothing lost, nothing half done: the row keeps its mark and every reading.
    EXPECT_EQ(count(readings), 3000);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = %1 AND Number = %2").arg(id).arg(-id)), 1);

    // The next start goes on with it and fails again: told once, with the reason.
    lumo::test::Dialogs().ExpectMessage(
        QStringLiteral("The removal of the meter \"Barn\" could not go on.\nNo space left on device."));
    Load();
    EXPECT_EQ(Manager->ReturnMeterById(id), nullptr);
    EXPECT_FALSE(removalEnds());
    const qsizetype told = lumo::test::Dialogs().Shown().size();
    // The starts after it tell nothing more.
    for (int start = 0; start < 2; ++start) {
        Load();
        EXPECT_FALSE(removalEnds());
    }
    EXPECT_EQ(lumo::test::Dialogs().Shown().size(), told);
    EXPECT_EQ(count(readings), 3000);

    // With room again the next start finishes it, and tells nothing.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
    Load();
    EXPECT_TRUE(removalEnds());
    EXPECT_EQ(lumo::test::Dialogs().Shown().size(), told);
    EXPECT_EQ(count(readings), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = %1").arg(id)), 0);
    Database->Close();
}

// Remove Meter while another program holds the database's write lock beyond the busy timeout:
// the removal waits for it, the activity list is told that it waits, and once the lock goes the
// meter and its readings are removed, nothing told in a box. A quit while it waits ends the wait:
// the row keeps its number and its readings, and the meter is listed again at the next start.
TEST_F(Scheduling, ARemovalWaitsForTheWriteLockAnotherProgramHoldsAndAQuitEndsTheWait)
{
    constexpr int kGuardMs = 120000; // against a hang only
    struct Case {
        const char* name;
        bool quit; // else the other program lets the lock go
    };
    qint64 number = 5201;
    for (const Case& c : {Case{"the lock goes", false}, Case{"a quit while it waits", true}}) {
        SCOPED_TRACE(c.name);
        auto barn = LocalMeterV3::Create("Barn", ++number, 11, "/dev/ttyS1", 60);
        barn->SetPassword(4321);
        const qint64 id = Add(barn)->PersistentObjectInterface_Id();
        ASSERT_TRUE(lumo::test::WaitUntil(
            [&] { return platform::Secrets().Read(Meter::SecretKey("Password", id)).has_value(); }));
        Database->SQLExecute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                           "INSERT INTO MeterData (MeterId, MeterNumber, Date, KilowattHour) SELECT ?, ?, "
                           "'2024-01-01 00:00:00 +00:00', i FROM n"),
            {id, number});
        ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
        const auto count = [this](const QString& sql) {
            return Database->SQLSelect(sql)->FieldAt(1).toLongLong();
        };
        const QString readings = QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = %1").arg(id);
        const QString row =
            QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = %1 AND Number = %2").arg(id);
        Load();
        ASSERT_TRUE(Manager->ReturnMeterById(id));

        // Another program holds the write lock for longer than the busy timeout.
        const int busy = Database->BusyTimeout();
        Database->SetBusyTimeout(200);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(Database->DatabaseFile().toUtf8().constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        RecordingReceiver told({Names::Notification_Meter_RemovalWaits});
        QSignalSpy deleted(Manager.get(), &MeterManager::MeterDeleted);
        const core::WorkHandle removal = Manager->DeleteMeter(Manager->ReturnMeterById(id));
        EXPECT_EQ(Manager->ReturnMeterById(id), nullptr);
        ASSERT_TRUE(
            lumo::test::WaitUntil([&] { return !told.Names.isEmpty() || deleted.count() > 0; }, kGuardMs));
        ASSERT_EQ(deleted.count(), 0) << "the removal did not wait";
        // Told once, and still waiting: nothing of the meter is changed yet.
        QTest::qWait(600);
        EXPECT_EQ(told.Names, QStringList{Names::Notification_Meter_RemovalWaits});
        EXPECT_TRUE(removal.IsRunning());
        EXPECT_EQ(deleted.count(), 0);
        if (c.quit) {
            EXPECT_TRUE(core::WorkCarrier::StopAll(core::WorkCarrier::kQuitWaitMilliseconds));
        }
        ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return deleted.count() == 1; }, kGuardMs));
        EXPECT_EQ(deleted.front().at(1).toBool(), !c.quit);
        storage::StorageWorkers::WaitForIdle();
        Database->SetBusyTimeout(busy);
        EXPECT_EQ(count(readings), c.quit ? 300 : 0);
        EXPECT_EQ(count(row.arg(number)), c.quit ? 1 : 0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = %1").arg(id)), c.quit ? 1 : 0);
        EXPECT_EQ(lumo::test::Dialogs().Shown(), QStringList());
        // The meter's password goes with the meter, and stays with one that comes back.
        ASSERT_TRUE(lumo::test::WaitUntil([&] {
            return platform::Secrets().Read(Meter::SecretKey("Password", id)).has_value() == c.quit;
        })) << "the password was " << (c.quit ? "lost" : "kept");
        if (c.quit) {
            // Listed again at the next start, as it was.
            Load();
            ASSERT_TRUE(Manager->ReturnMeterById(id));
            EXPECT_EQ(Manager->ReturnMeterById(id)->Number(), number);
            EXPECT_EQ(Manager->ReturnMeterById(id)->Password(), 4321);
        }
    }
}

// A removal whose failure at the starts was told once, and which then ended, is told as any other
// once more: a later removal of a row under the same Id (the engine gives a freed Id to the next
// row of a table that holds none above it) that fails at a start is told again.
TEST_F(Scheduling, ARemovalThatEndedIsForgottenAsToldAndALaterOneUnderItsIdIsTold)
{
    const QString file = QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db");
    // A meter with a reading whose removal an earlier run began (its row marked), under the row Id
    // `id` when given.
    const auto markedMeter = [&](const char* name, qint64 id = 0) {
        const qint64 added =
            Add(LocalMeterV3::Create(name, 5101, 11, "/dev/ttyS1", 60))->PersistentObjectInterface_Id();
        if (id == 0)
            id = added;
        Database->SQLExecute(
            QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, Date, KilowattHour) "
                           "VALUES (?, 5101, '2024-01-01 00:00:00 +00:00', 1)"),
            {added});
        Database->SQLExecute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        Database->SQLExecute(QStringLiteral("UPDATE Meter SET Id = ?, Number = ? WHERE Id = ?"),
                             {id, -id, added});
        Database->SQLExecute(
            QStringLiteral("UPDATE MeterData SET MeterId = ?, MeterNumber = ? WHERE MeterId = ?"),
            {id, -id, added});
        Database->SQLExecute(QStringLiteral("PRAGMA foreign_keys = ON"));
        EXPECT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
        return id;
    };
    // A start, and the end of the removal it goes on with: whether that removed the meter.
    const auto start = [&] {
        Load();
        QSignalSpy deleted(Manager.get(), &MeterManager::MeterDeleted);
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return deleted.count() == 1; }));
        return !deleted.isEmpty() && deleted.front().at(1).toBool();
    };
    // Starts whose removals the database refuses: the readings stay.
    const auto refusedStarts = [&](int starts) {
        Database->SQLExecute(
            QStringLiteral("CREATE TRIGGER KeepReadings BEFORE DELETE ON MeterData BEGIN SELECT "
                           "RAISE(ABORT, 'the readings are kept'); END;"));
        for (int i = 0; i < starts; ++i)
            EXPECT_FALSE(start());
        Manager.reset();
        Database->SQLExecute(QStringLiteral("DROP TRIGGER KeepReadings"));
        EXPECT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
    };

    const qint64 id = markedMeter("Barn");
    lumo::test::Dialogs().ExpectMessage(
        QStringLiteral("The removal of the meter \"Barn\" could not go on.\nthe readings are kept."));
    refusedStarts(2); // told at the first only
    EXPECT_TRUE(start());
    Manager.reset();
    EXPECT_EQ(RowCount("Meter"), 0);

    markedMeter("Shed", id);
    lumo::test::Dialogs().ExpectMessage(
        QStringLiteral("The removal of the meter \"Shed\" could not go on.\nthe readings are kept."));
    refusedStarts(1);
    lumo::test::Dialogs().VerifyAllUsed();
}

TEST_F(Scheduling, SavedMetersAndGroups)
{
    Load();
    auto meter = LocalMeterV3::Create("New", 6001, 11, "/dev/ttyS1", 60);
    Stored([&] { Manager->SaveMeter(meter); });
    EXPECT_GT(meter->PersistentObjectInterface_Id(), 0);
    EXPECT_EQ(Manager->ReturnMeterById(meter->PersistentObjectInterface_Id()), meter);
    EXPECT_TRUE(Manager->DoesMeterNumberExist(6001));
    Stored([&] { Manager->SaveMeter(meter); });
    EXPECT_EQ(Manager->Count(), 1);
    EXPECT_EQ(RowCount("Meter"), 1);

    auto groupA = std::make_shared<MeterGroup>();
    groupA->Name = "Barns";
    Stored([&] { Manager->SaveGroup(groupA); });
    auto groupB = std::make_shared<MeterGroup>();
    groupB->Name = "Sheds";
    groupB->SetSortOrder(2);
    // A second save while the first is on its way is stored after it, under the same row.
    Stored(
        [&] {
            Manager->SaveGroup(groupB);
            Manager->SaveGroup(groupB);
        },
        2);
    EXPECT_EQ(Manager->GroupCount(), 2);
    EXPECT_EQ(RowCount("MeterGroup"), 2);
    meter->SetSortOrder(1);
    auto other = LocalMeterV3::Create("Other", 6002, 11, "/dev/ttyS1", 60);
    other->SetSortOrder(3);
    auto member = LocalMeterV3::Create("Member", 6003, 11, "/dev/ttyS1", 60);
    member->SetGroupID(groupA->PersistentObjectInterface_Id());
    member->SetSortOrder(7);
    Stored(
        [&] {
            Manager->SaveMeter(meter);
            Manager->SaveMeter(other);
            Manager->SaveMeter(member);
        },
        3);

    const auto top = Manager->ReturnObjectsInParent(0);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<MeterGroup>>(top[0]));
    EXPECT_EQ(std::get<std::shared_ptr<Meter>>(top[1]), meter);
    EXPECT_EQ(std::get<std::shared_ptr<MeterGroup>>(top[2]), groupB);
    EXPECT_EQ(std::get<std::shared_ptr<Meter>>(top[3]), other);
    EXPECT_EQ(Manager->ReturnObjectsInParent(groupA->PersistentObjectInterface_Id()).size(), 1u);
    EXPECT_TRUE(Manager->ReturnObjectsInParent(999).empty());

    // The groups come back from the database; deleting one moves its meters to the top level.
    Load();
    ASSERT_EQ(Manager->GroupCount(), 2);
    auto loadedA = Manager->ReturnGroupByID(groupA->PersistentObjectInterface_Id());
    ASSERT_TRUE(loadedA);
    EXPECT_EQ(loadedA->Name, "Barns");
    EXPECT_TRUE(loadedA->Number.isEmpty());
    EXPECT_EQ(Stored([&] { Manager->DeleteGroup(loadedA); }), QStringList{QString()});
    EXPECT_EQ(Manager->GroupCount(), 1);
    const auto moved = Manager->ReturnMeterByMeterNumber(6003);
    EXPECT_EQ(moved->GroupID(), 0);
    EXPECT_EQ(moved->SortOrder(), 7);
    EXPECT_TRUE(Column(moved->PersistentObjectInterface_Id(), "GroupID").isNull());
    EXPECT_EQ(RowCount("MeterGroup"), 1);
    QSignalSpy ended(Manager.get(), &MeterManager::SaveEnded);
    Manager->DeleteGroup(loadedA); // not held any more: nothing happens
    storage::StorageWorkers::WaitForIdle();
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return ended.count() > 0; }, 50));
    EXPECT_EQ(RowCount("MeterGroup"), 1);
}

// Each save of the meter list goes to the write lane: held at its statement there, the window's
// thread goes on, and the outcome (a new row's Id, the held meters and groups) reaches the main
// thread once it has committed.
TEST_F(Scheduling, TheListsSavesRunOnTheWriteLaneAndTheirOutcomeReachesTheWindow)
{
    const QString file = QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db");
    auto stored = LocalMeterV3::Create("Stored", 6101, 11, "/dev/ttyS1", 60);
    Add(stored);
    auto group = std::make_shared<MeterGroup>();
    group->Name = "Barns";
    Store->Save(*group);
    Load();
    const auto held = Manager->ReturnMeterByMeterNumber(6101);
    ASSERT_TRUE(held);
    held->SetGroupID(group->PersistentObjectInterface_Id());
    Store->Save(*held);
    auto fresh = LocalMeterV3::Create("Fresh", 6102, 11, "/dev/ttyS2", 60);
    auto freshGroup = std::make_shared<MeterGroup>();
    freshGroup->Name = "Sheds";
    struct Case {
        const char* what;
        QByteArray statement;
        std::function<void()> save;
        // What holds while the statement is held, in memory and in the file as the window reads
        // it there (what was committed before: the window's reads never wait for the lane)
        std::function<void()> before;
        std::function<void()> after; // what holds once the save has ended
    };
    const Case cases[] = {
        {"a new meter", "INSERT INTO \"Meter\"", [&] { Manager->SaveMeter(fresh); },
         [&] {
             EXPECT_EQ(fresh->PersistentObjectInterface_Id(), 0);
             EXPECT_FALSE(Manager->DoesMeterNumberExist(6102));
             EXPECT_EQ(RowCount("Meter"), 1);
         },
         [&] {
             ASSERT_GT(fresh->PersistentObjectInterface_Id(), 0);
             EXPECT_EQ(Column(fresh->PersistentObjectInterface_Id(), "Number").toLongLong(), 6102);
             EXPECT_EQ(Manager->ReturnMeterByMeterNumber(6102), fresh);
         }},
        {"a stored meter", "UPDATE \"Meter\"",
         [&] {
             held->SetName(QStringLiteral("Renamed"));
             Manager->SaveMeter(held);
             held->SetName(QStringLiteral("Changed after the save")); // the lane stores its copy
         },
         [&] {
             EXPECT_EQ(Manager->ReturnMeterById(held->PersistentObjectInterface_Id()), held);
             EXPECT_EQ(Column(held->PersistentObjectInterface_Id(), "Name").toString(), "Stored");
         },
         [&] { EXPECT_EQ(Column(held->PersistentObjectInterface_Id(), "Name").toString(), "Renamed"); }},
        {"a new group", "INSERT INTO \"MeterGroup\"", [&] { Manager->SaveGroup(freshGroup); },
         [&] {
             EXPECT_EQ(Manager->GroupCount(), 1);
             EXPECT_EQ(RowCount("MeterGroup"), 1);
         },
         [&] {
             ASSERT_GT(freshGroup->PersistentObjectInterface_Id(), 0);
             EXPECT_EQ(Manager->ReturnGroupByID(freshGroup->PersistentObjectInterface_Id()), freshGroup);
             EXPECT_EQ(RowCount("MeterGroup"), 2);
         }},
        {"a group's removal", "DELETE FROM \"MeterGroup\"",
         [&] { Manager->DeleteGroup(Manager->ReturnGroupByID(group->PersistentObjectInterface_Id())); },
         [&] {
             EXPECT_EQ(Manager->GroupCount(), 1);
             EXPECT_EQ(held->GroupID(), 0);
             EXPECT_EQ(RowCount("MeterGroup"), 2);
             EXPECT_EQ(Column(held->PersistentObjectInterface_Id(), "GroupID").toLongLong(),
                       group->PersistentObjectInterface_Id());
         },
         [&] {
             EXPECT_EQ(RowCount("MeterGroup"), 1);
             EXPECT_TRUE(Column(held->PersistentObjectInterface_Id(), "GroupID").isNull());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy ended(Manager.get(), &MeterManager::SaveEnded);
        {
            lumo::test::HeldStatement hold(file, c.statement);
            // The hold reaches the connections opened from now on.
            Database->Close();
            ASSERT_TRUE(Database->Connect());
            c.save();
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return hold.Holding(); }));
            ASSERT_FALSE(hold.OnWindowThread());
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return hold.TurnsWhileHeld() >= 3; }));
            EXPECT_EQ(ended.count(), 0);
            c.before();
            hold.Release();
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return ended.count() == 1; }));
            Database->Close(); // before the hold goes: its steps are attached to the connection
        }
        ASSERT_TRUE(Database->Connect());
        EXPECT_EQ(ended.front().at(1).toString(), QString());
        c.after();
    }
}

// A save the database refuses is told as itself, with the engine's reason, once it has ended, and
// the program goes on: to the one who asked for it when it listens, else to the user (never to the
// failure handler). A new meter is then not held; an object that took the place of a stored one
// under its row gives that one its place back (the lists show what is stored); a group whose
// removal failed is held again with its meters.
TEST_F(Scheduling, ARefusedSaveIsToldWithTheEnginesReason)
{
    auto member = LocalMeterV3::Create("Member", 6201, 11, "/dev/ttyS1", 60);
    auto group = std::make_shared<MeterGroup>();
    group->Name = "Barns";
    Store->Save(*group);
    member->SetGroupID(group->PersistentObjectInterface_Id());
    Add(member);
    const QString file = QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db");
    lumo::test::StatementSteps steps(
        file, [](const QByteArray&) {}, 1);
    steps.FailWhen([](const QByteArray& statement) {
        return statement.startsWith("INSERT INTO \"Meter\"") || statement.startsWith("UPDATE \"Meter\"") ||
               statement.startsWith("UPDATE \"MeterGroup\"") ||
               statement.startsWith("DELETE FROM \"MeterGroup\"");
    });
    Database->Close();
    ASSERT_TRUE(Database->Connect());
    Load();
    const qint64 memberId = member->PersistentObjectInterface_Id();
    const qint64 groupId = group->PersistentObjectInterface_Id();

    // Told to the user, through the message queue, when nobody listens; a refusal that ends while
    // that box is open (a burst, as the list's order saved after a drop) is not told again.
    auto fresh = LocalMeterV3::Create("Fresh", 6202, 11, "/dev/ttyS2", 60);
    auto second = LocalMeterV3::Create("Second", 6205, 11, "/dev/ttyS2", 60);
    QStringList whileOpen;
    lumo::test::Dialogs().ExpectMessage(
        QStringLiteral("The meter \"Fresh\" could not be saved.\ninterrupted.\n\nThe meter was not added."),
        platform::DialogResult::Action, [&] { whileOpen = Stored([&] { Manager->SaveMeter(second); }); });
    // (The second save ends within the first's end, which hears it too.)
    EXPECT_EQ(Stored([&] { Manager->SaveMeter(fresh); }),
              (QStringList{QStringLiteral("interrupted"), QStringLiteral("interrupted")}));
    EXPECT_EQ(whileOpen, QStringList{QStringLiteral("interrupted")});
    EXPECT_FALSE(Manager->DoesMeterNumberExist(6205));
    EXPECT_EQ(fresh->PersistentObjectInterface_Id(), 0);
    EXPECT_FALSE(Manager->DoesMeterNumberExist(6202));
    EXPECT_EQ(RowCount("Meter"), 1);

    // An edited meter (a new object under the stored one's row, as the settings window hands it
    // over): held at once, and given back after the refusal, reading as before; the listener hears it.
    const auto stored = Manager->ReturnMeterById(memberId);
    ASSERT_TRUE(stored);
    stored->SetTimerInterval(60);
    auto edited = LocalMeterV3::Create("Edited", 6201, 11, "/dev/ttyS1", 60);
    edited->SetPersistentObjectInterface_Id(memberId);
    edited->SetGroupID(groupId);
    stored->Pause(); // as the settings window leaves the object it replaces
    QStringList heard;
    QObject listener;
    EXPECT_EQ(Stored([&] {
                  Manager->SaveMeter(
                      edited, [&](const QString& failure) { heard << failure; }, &listener);
                  EXPECT_EQ(Manager->ReturnMeterById(memberId), edited);
              }),
              QStringList{QStringLiteral("interrupted")});
    EXPECT_EQ(heard, QStringList{QStringLiteral("interrupted")});
    EXPECT_EQ(Manager->ReturnMeterById(memberId), stored);
    EXPECT_EQ(Manager->ReturnMeterByMeterNumber(6201)->Name(), QStringLiteral("Member"));
    EXPECT_TRUE(stored->IsReadTimerActive());
    EXPECT_FALSE(edited->IsReadTimerActive());
    EXPECT_EQ(Column(memberId, "Name").toString(), QStringLiteral("Member"));

    // The same for a renamed group.
    auto renamed = std::make_shared<MeterGroup>();
    renamed->SetPersistentObjectInterface_Id(groupId);
    renamed->Name = "Sheds";
    heard.clear();
    EXPECT_EQ(Stored([&] { Manager->SaveGroup(renamed, [&](const QString& failure) { heard << failure; }); }),
              QStringList{QStringLiteral("interrupted")});
    EXPECT_EQ(heard, QStringList{QStringLiteral("interrupted")});
    ASSERT_TRUE(Manager->ReturnGroupByID(groupId));
    EXPECT_EQ(Manager->ReturnGroupByID(groupId)->Name, QStringLiteral("Barns"));
    // A listener that has gone hears nothing: the user is told.
    auto late = LocalMeterV3::Create("Late", 6204, 11, "/dev/ttyS2", 60);
    lumo::test::Dialogs().ExpectMessage(
        QStringLiteral("The meter \"Late\" could not be saved.\ninterrupted."));
    EXPECT_EQ(Stored([&] {
                  auto gone = std::make_unique<QObject>();
                  Manager->SaveMeter(
                      late, [&](const QString& failure) { heard << failure; }, gone.get());
              }),
              QStringList{QStringLiteral("interrupted")});
    EXPECT_EQ(heard, QStringList{QStringLiteral("interrupted")});

    const auto loaded = Manager->ReturnGroupByID(groupId);
    lumo::test::Dialogs().ExpectMessage(
        QStringLiteral("The group \"Barns\" could not be deleted.\ninterrupted."));
    EXPECT_EQ(Stored([&] { Manager->DeleteGroup(loaded); }), QStringList{QStringLiteral("interrupted")});
    EXPECT_EQ(Manager->ReturnGroupByID(groupId), loaded);
    EXPECT_EQ(Manager->ReturnMeterByMeterNumber(6201)->GroupID(), groupId);
    EXPECT_EQ(Column(memberId, "GroupID").toLongLong(), groupId);
    EXPECT_EQ(RowCount("MeterGroup"), 1);
    lumo::test::Dialogs().VerifyAllUsed();
    EXPECT_EQ(App.Failures(), QStringList());
    Database->Close();
}

TEST_F(Scheduling, DailyMaximumDemandResetRunsAsAJob)
{
    // The reset hour is an hour of the computer's own clock.
    Clock.SetNow(QDateTime(QDate(2026, 4, 1), QTime(8, 15), Qt::LocalTime));
    auto v3 = LocalMeterV3::Create("Reset", 7001, 11, "/dev/ttyS1", 60);
    v3->SetPassword(55);
    Add(v3);
    Add(LocalMeterV3::Create("Pulse", 7002, 12, "/dev/ttyS2", 60));
    Load();
    auto meter = Manager->ReturnMeterAtIndex(0);
    auto v4 = Manager->ReturnMeterAtIndex(1);
    v4->SetResetMaxDemandOnThisHour(7);
    EXPECT_FALSE(v4->MaxDemandResetTimer()->IsOn());  // v.4 meters keep their own reset period

    // The reset hour is the computer's local time, in whatever zone it runs.
    Clock.SetNow(QDateTime(QDate(2026, 4, 1), QTime(8, 15), Qt::LocalTime));
    meter->SetResetMaxDemandOnThisHour(7);  // at 08:15: tomorrow 07:00
    EXPECT_EQ(*meter->MaxDemandResetTimer()->NextActionDate(), QDateTime(QDate(2026, 4, 2), QTime(7, 0), Qt::LocalTime));
    meter->SetResetMaxDemandOnThisHour(-1);
    EXPECT_FALSE(meter->MaxDemandResetTimer()->IsOn());
    Clock.SetNow(QDateTime(QDate(2026, 4, 2), QTime(6, 59, 50), Qt::LocalTime));
    meter->SetResetMaxDemandOnThisHour(7);
    EXPECT_EQ(*meter->MaxDemandResetTimer()->NextActionDate(), QDateTime(QDate(2026, 4, 2), QTime(7, 0), Qt::LocalTime));

    // The series ticks once a second; here each step of the clock is followed by one tick.
    ResetMaxDemandTimer* timer = meter->MaxDemandResetTimer();
    const auto tickThenRun = [&] {
        timer->Tick();
        Manager->Handler_Timer_Action();
    };
    tickThenRun();
    EXPECT_TRUE(Factory->Made.empty());
    Clock.SetNow(QDateTime(QDate(2026, 4, 2), QTime(7, 0, 0), Qt::LocalTime));
    tickThenRun();
    ASSERT_EQ(Factory->Made.size(), 1u);
    EXPECT_EQ(Factory->Last()->Change.What, MeterChange::ResetMaxDemand);
    EXPECT_EQ(Factory->Last()->Change.Value, 999);
    EXPECT_EQ(Factory->Last()->Password, 55);
    Factory->Last()->Fail(1);
    EXPECT_FALSE(Manager->IsJobInProgress());
    tickThenRun();
    EXPECT_EQ(Factory->Made.size(), 1u);  // the retry waits 5 seconds
    Clock.AdvanceSeconds(4);
    tickThenRun();
    EXPECT_EQ(Factory->Made.size(), 1u);
    Clock.AdvanceSeconds(1);
    tickThenRun();
    ASSERT_EQ(Factory->Made.size(), 2u);
    Factory->Last()->Succeed();
    Clock.AdvanceSeconds(1);
    tickThenRun();
    EXPECT_EQ(Factory->Made.size(), 2u);  // one reset a day
    EXPECT_EQ(*timer->NextActionDate(), QDateTime(QDate(2026, 4, 3), QTime(7, 0), Qt::LocalTime));

    // Retries are bounded.
    Clock.SetNow(QDateTime(QDate(2026, 4, 3), QTime(7, 0, 0), Qt::LocalTime));
    for (int attempt = 0; attempt <= ResetMaxDemandTimer::MaxRetries + 2; ++attempt) {
        tickThenRun();
        if (Manager->IsJobInProgress())
            Factory->Last()->Fail(3);
        Clock.AdvanceSeconds(5);
    }
    EXPECT_EQ(Factory->Made.size(), 2u + 1u + ResetMaxDemandTimer::MaxRetries);
}

}  // namespace

namespace {

// A stored meter with readings and a trigger, another meter, and the renumbering's UPDATE held
// under way on the write lane until Release.
class Renumbering : public Scheduling {
protected:
    void SetUp() override
    {
        Scheduling::SetUp();
        mA = Add(LocalMeterV3::Create("A", 5001, 11, "/dev/ttyS1", 60));
        mB = Add(LocalMeterV3::Create("B", 5002, 11, "/dev/ttyS2", 60));
        AddReadingsAndTrigger(mA->PersistentObjectInterface_Id(), 5001, 2000);
        Load();
    }
    std::shared_ptr<readings::MeterData> ReadingOfB()
    {
        auto reading = std::make_shared<readings::MeterData>(mB->PersistentObjectInterface_Id());
        reading->MeterNumber = 5002;
        reading->MeterDate = QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);
        reading->ComputerDate = reading->MeterDate;
        return reading;
    }

    std::shared_ptr<Meter> mA;
    std::shared_ptr<Meter> mB;
};

}  // namespace

TEST_F(Renumbering, TheNumberReachesRowReadingsAndTriggersOnceOrACancelLeavesItAsItWas)
{
    struct Case {
        const char* name;
        bool cancel;
    };
    for (const Case& c : {Case{"cancelled under way", true}, Case{"committed", false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        lumo::test::StatementSteps hold(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db"),
                                        [&](const QByteArray& statement) {
                                            if (!statement.startsWith("UPDATE Meter SET"))
                                                return;
                                            held = true;
                                            while (!release)
                                                QThread::msleep(1);
                                        });
        QSignalSpy told(Manager.get(), &MeterManager::MeterRenumbered);
        std::optional<MeterManager::RenumberOutcome> outcome;
        const auto meter = Manager->ReturnMeterByMeterNumber(5001);
        ASSERT_TRUE(meter);
        const core::WorkHandle work = Manager->RenumberMeter(
            meter, 7001, nullptr, [&](const MeterManager::RenumberOutcome& o) { outcome = o; }, nullptr);
        ASSERT_TRUE(work.IsValid());
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return held.load(); }));
        // Meanwhile the meter is not read, and a reading of another meter waits in the write lane.
        EXPECT_TRUE(Manager->IsMeterPaused(5001));
        EXPECT_TRUE(Manager->IsMeterPaused(7001));
        QList<MeterStore::SaveOutcome> saved;
        Store->SaveReadingsAsync({ReadingOfB()}, [&saved](MeterStore::SaveOutcome o) { saved << o; }, nullptr);
        QCoreApplication::processEvents();
        EXPECT_TRUE(saved.isEmpty());
        if (c.cancel)
            work.Cancel();
        release = true;
        // Its read is answered Waiting once the work has held it a moment, and Saved after the work.
        ASSERT_TRUE(lumo::test::WaitUntil(
            [&] { return outcome && !saved.isEmpty() && saved.back() == MeterStore::SaveOutcome::Saved; }));
        EXPECT_LE(saved.size(), 2);
        EXPECT_EQ(saved.count(MeterStore::SaveOutcome::Saved), 1);
        ASSERT_EQ(told.count(), 1);
        EXPECT_EQ(outcome->renumbered, !c.cancel);
        EXPECT_EQ(outcome->failure, QString());
        const qint64 number = c.cancel ? 5001 : 7001;
        EXPECT_EQ(meter->Number(), number);
        EXPECT_EQ(Column(mA->PersistentObjectInterface_Id(), QStringLiteral("Number")).toLongLong(), number);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = %1").arg(number)), 2000);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggers WHERE MeterNumber = %1").arg(number)), 1);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 5002")), 1);
        EXPECT_FALSE(Manager->IsMeterPaused(5001));
        EXPECT_FALSE(Manager->IsMeterPaused(7001));
        Database->SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE MeterNumber = 5002"));
    }
}

// While a meter's record moves to a new number, its pause (the settings window's, the move's own)
// leaves its line to the other meters on it; once the move has ended, committed or cancelled, a
// pause of that meter holds its line again.
TEST_F(Renumbering, APauseOfTheMeterHoldsItsLineAgainOnceItsRenumberingHasEnded)
{
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled under way" : "committed");
        lumo::test::HeldStatement move(Database->DatabaseFile(), "UPDATE Meter SET");
        const auto meter = Manager->ReturnMeterById(mA->PersistentObjectInterface_Id());
        ASSERT_TRUE(meter);
        const qint64 from = meter->Number();
        Manager->PauseMeter(from);
        std::optional<MeterManager::RenumberOutcome> outcome;
        const core::WorkHandle work = Manager->RenumberMeter(
            meter, from + 3000, nullptr, [&](const MeterManager::RenumberOutcome& o) { outcome = o; }, nullptr);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return move.Holding(); }));
        EXPECT_EQ(Manager->PausedPorts(), QStringList());
        if (cancel)
            work.Cancel();
        move.Release();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return outcome.has_value(); }));
        ASSERT_EQ(outcome->renumbered, !cancel) << outcome->failure.toStdString();
        Manager->UnPauseMeter(from);
        EXPECT_EQ(Manager->PausedPorts(), QStringList());
        Manager->PauseMeter(*meter);
        EXPECT_EQ(Manager->PausedPorts(), QStringList{"/dev/ttyS1"});
        Manager->UnPauseMeter(*meter);
    }
}

// The user's enabled state, which is kept by meter number, follows a renumbering by either road
// (a disabled meter stays disabled under its new number), and a number a meter no longer has is
// free: a meter given it later starts enabled. A removal frees it too, unless the meter's row never
// took the mark of a meter being deleted: that meter comes back at the next start as it was.
TEST_F(Renumbering, TheEnabledStateFollowsTheMetersNumberAndItsRemoval)
{
    struct Case {
        const char* name;
        qint64 from;
        qint64 to;     // 0: removed
        bool settings; // the Setup panel's OK: the window's new object for the row
        bool refused;  // the removal's mark refused
    };
    const Case cases[] = {
        {"the Setup panel's OK", 5001, 7001, true, false},
        {"a number the meter took", 5002, 7002, false, false},
        {"removed", 7001, 0, false, false},
        {"a removal whose mark was refused", 7002, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto meter = Manager->ReturnMeterByMeterNumber(c.from);
        ASSERT_TRUE(meter);
        meter->SetEnabled(false);
        if (c.to != 0) {
            std::optional<MeterManager::RenumberOutcome> outcome;
            const auto done = [&](const MeterManager::RenumberOutcome& o) { outcome = o; };
            if (c.settings)
                Manager->RenumberMeter(meter, c.to, LocalMeterV3::Create("A", c.to, 11, "/dev/ttyS1", 60),
                                       done);
            else
                Manager->RenumberToTakenNumber(meter, c.to, done);
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return outcome.has_value(); }));
            ASSERT_TRUE(outcome->renumbered) << outcome->failure.toStdString();
            const auto held = Manager->ReturnMeterByMeterNumber(c.to);
            ASSERT_TRUE(held);
            EXPECT_FALSE(held->Enabled());
        } else {
            if (c.refused) {
                Database->SQLExecute(
                    QStringLiteral("CREATE TRIGGER KeepNumbers BEFORE UPDATE OF Number ON Meter "
                                   "BEGIN SELECT RAISE(ABORT, 'the number is kept'); END;"));
                lumo::test::Dialogs().ExpectMessage(
                    QStringLiteral("The meter \"B\" could not be removed.\nthe "
                                   "number is kept."));
            }
            QSignalSpy deleted(Manager.get(), &MeterManager::MeterDeleted);
            Manager->DeleteMeter(meter);
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return deleted.count() == 1; }));
            EXPECT_EQ(deleted.front().at(1).toBool(), !c.refused);
            lumo::test::Dialogs().VerifyAllUsed();
            if (c.refused) {
                Database->SQLExecute(QStringLiteral("DROP TRIGGER KeepNumbers"));
                // The next start: the meter is back, as it was.
                Load();
                const auto back = Manager->ReturnMeterByMeterNumber(c.from);
                ASSERT_TRUE(back);
                EXPECT_FALSE(back->Enabled());
                continue;
            }
        }
        // The number it had is free: a meter given it starts enabled.
        const auto next = LocalMeterV3::Create("Next", c.from, 11, "/dev/ttyS3", -1);
        ASSERT_TRUE(lumo::test::SaveMeterAndWait(*Manager, next));
        EXPECT_TRUE(next->Enabled());
    }
}

// The child of the test below, on the database and the configuration folder it names: the meter
// 5001 unticked by the user (in memory only, as a click leaves it), then renumbered to 7001; once
// the move has committed, the window's thread stands still (it never hears of the end) until the
// test kills the process. Runs only when the test starts it.
TEST(RenumberedThenKilledChild, StandsStillOnceTheMoveHasCommitted)
{
    const QString database = qEnvironmentVariable("LUMO_TEST_RENUMBERED_DATABASE");
    if (database.isEmpty())
        GTEST_SKIP() << "started by Renumbering.AnUntickedMeterKilledRightAfterItsMoveCommittedStaysUnticked only";
    lumo::test::TestApplication app;
    qputenv("XDG_CONFIG_HOME", qgetenv("LUMO_TEST_RENUMBERED_CONFIG"));
    preferences::XMLPreferences prefs(QStringLiteral("Vantrel Lumo.prefs"));
    MeterPreferences::Install(std::make_shared<XmlMeterPreferences>(prefs));
    storage::LumoDatabase* db = storage::LumoDatabase::GetInstance(true);
    {
        const lumo::test::TestsOwnStatements own;
        ASSERT_TRUE(db->Initialize(database));
    }
    const auto store = std::make_shared<DatabaseMeterStore>(*db);
    MeterStore::Install(store);
    MeterManager manager(store);
    const auto meter = manager.ReturnMeterByMeterNumber(5001);
    ASSERT_TRUE(meter);
    meter->SetEnabled(false);
    ASSERT_TRUE(manager.RenumberMeter(meter, 7001).IsValid());
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(database.toUtf8().constData(), &reader), SQLITE_OK);
    for (;;) {
        qint64 number = 0;
        sqlite3_exec(
            reader, "SELECT Number FROM Meter WHERE Name = 'A'",
            [](void* found, int, char** values, char**) {
                *static_cast<qint64*>(found) = values[0] ? QByteArray(values[0]).toLongLong() : 0;
                return 0;
            },
            &number, nullptr);
        if (number == 7001)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("COMMITTED\n");
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A kill right after a committed renumbering of a meter the user unticked: the next start reads
// the meter under its new number, still unticked, and the preferences file names its old number
// no more, so that a later meter given that number starts enabled.
TEST_F(Renumbering, AnUntickedMeterKilledRightAfterItsMoveCommittedStaysUnticked)
{
    const QString database = QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    Manager.reset();
    storage::StorageWorkers::WaitForIdle();
    lumo::test::SpawnedProgram child(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                                     {QStringLiteral("--gtest_filter=RenumberedThenKilledChild.*")},
                                     lumo::test::SpawnedProgram::Errors::Forwarded,
                                     {QStringLiteral("LUMO_TEST_RENUMBERED_DATABASE=") + database,
                                      QStringLiteral("LUMO_TEST_RENUMBERED_CONFIG=") + config});
    ASSERT_TRUE(child.Started());
    QByteArray said;
    const bool committed = lumo::test::WaitUntil([&] {
        said += child.ReadAvailable();
        return said.contains("COMMITTED");
    }, lumo::test::kHangGuardMs);
    child.Kill();
    ASSERT_TRUE(committed) << said.toStdString();
    ASSERT_EQ(Column(mA->PersistentObjectInterface_Id(), QStringLiteral("Number")).toLongLong(), 7001);

    // The next start.
    const auto prefs = std::make_unique<preferences::XMLPreferences>(QStringLiteral("Vantrel Lumo.prefs"));
    MeterPreferences::Install(std::make_shared<XmlMeterPreferences>(*prefs));
    Load();
    const auto renumbered = Manager->ReturnMeterByMeterNumber(7001);
    ASSERT_TRUE(renumbered);
    EXPECT_FALSE(renumbered->Enabled());
    EXPECT_TRUE(Manager->ReturnMeterByMeterNumber(5002)->Enabled());
    ASSERT_TRUE(core::WholeFileWriter::WaitForAllSaves(lumo::test::kHangGuardMs));
    const preferences::XMLPreferences onTheDisk(QStringLiteral("Vantrel Lumo.prefs"));
    const QStringList states = onTheDisk.Value(QStringLiteral("metersEnabledState")).toString().split(',');
    EXPECT_TRUE(states.contains(QStringLiteral("-7001"))) << states.join(',').toStdString();
    EXPECT_FALSE(states.contains(QStringLiteral("-5001")) || states.contains(QStringLiteral("+5001")))
        << states.join(',').toStdString();
    EXPECT_EQ(onTheDisk.Value(QStringLiteral("metersEnabledStateMoves")).toString(), QString());
    Manager.reset();
    MeterPreferences::Install(nullptr);
}

// A meter added with the number of one whose removal is under way: the readings are matched by
// the meter's row Id, so the removal takes only the removed meter's readings and row, and the new
// meter keeps its own (and its reading stored meanwhile).
TEST_F(Renumbering, AMeterAddedWithTheNumberOfOneBeingRemovedKeepsItsOwnReadings)
{
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::atomic<int> begins{0};
    // The removal held before its first batch of readings takes the lock: the first transaction
    // of the removal's own connections is the mark, the second that batch.
    lumo::test::StatementSteps hold(
        QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db"), [](const QByteArray&) {}, 100,
        [&](const QByteArray& statement) {
            if (!statement.startsWith("BEGIN IMMEDIATE") || ++begins != 2)
                return;
            held = true;
            while (!release)
                QThread::msleep(1);
        });
    QSignalSpy deleted(Manager.get(), &MeterManager::MeterDeleted);
    const qint64 goneId = mA->PersistentObjectInterface_Id();
    Manager->DeleteMeter(Manager->ReturnMeterById(goneId));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return held.load(); }));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = %1 AND MeterNumber = 5001").arg(goneId)), 2000);
    auto again = LocalMeterV3::Create("A again", 5001, 11, "/dev/ttyS3", 60);
    again->SetTimerInterval(-1);
    Stored([&] { Manager->SaveMeter(again); });
    const qint64 newId = again->PersistentObjectInterface_Id();
    ASSERT_GT(newId, 0);
    ASSERT_NE(newId, goneId);
    auto reading = std::make_shared<readings::MeterData>(newId);
    reading->MeterNumber = 5001;
    reading->MeterDate = QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);
    reading->ComputerDate = reading->MeterDate;
    QList<MeterStore::SaveOutcome> saved;
    Store->SaveReadingsAsync({reading}, [&saved](MeterStore::SaveOutcome o) { saved << o; }, nullptr);
    release = true;
    ASSERT_TRUE(lumo::test::WaitUntil([&] {
        return deleted.count() == 1 && !saved.isEmpty() && saved.back() == MeterStore::SaveOutcome::Saved;
    }));
    EXPECT_TRUE(deleted.front().at(1).toBool());
    EXPECT_EQ(saved.count(MeterStore::SaveOutcome::Saved), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = %1").arg(goneId)), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = %1").arg(goneId)), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = %1 AND Number = 5001").arg(newId)), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = %1 AND MeterNumber = 5001").arg(newId)), 1);
    ASSERT_TRUE(Manager->ReturnMeterByMeterNumber(5001));
    EXPECT_EQ(Manager->ReturnMeterByMeterNumber(5001)->PersistentObjectInterface_Id(), newId);
}

TEST_F(Renumbering, AFailureIsToldWithTheEnginesReasonAndARemovedMeterStaysRemoved)
{
    // The number of another meter: the engine refuses it, and everything stays as it was.
    std::optional<MeterManager::RenumberOutcome> outcome;
    Manager->RenumberMeter(mA, 5002, nullptr, [&](const MeterManager::RenumberOutcome& o) { outcome = o; });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->renumbered);
    EXPECT_TRUE(outcome->failure.contains(QStringLiteral("UNIQUE"))) << outcome->failure.toStdString();
    EXPECT_EQ(Manager->ReturnMeterById(mA->PersistentObjectInterface_Id())->Number(), 5001);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 5001")), 2000);

    // Removed and renumbered at once: the removal wins, whichever came first, and nothing of the
    // meter is left.
    QSignalSpy deleted(Manager.get(), &MeterManager::MeterDeleted);
    const auto a = Manager->ReturnMeterById(mA->PersistentObjectInterface_Id());
    outcome.reset();
    Manager->DeleteMeter(a);
    Manager->RenumberMeter(a, 7001, nullptr, [&](const MeterManager::RenumberOutcome& o) { outcome = o; });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return outcome.has_value() && deleted.count() == 1; }));
    EXPECT_FALSE(outcome->renumbered);
    EXPECT_TRUE(deleted.front().at(1).toBool());
    EXPECT_EQ(Manager->ReturnMeterById(mA->PersistentObjectInterface_Id()), nullptr);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = %1").arg(mA->PersistentObjectInterface_Id())), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggers")), 0);
    EXPECT_EQ(RowCount("Meter"), 1);
}

TEST_F(Renumbering, ASaveThatKeepsTheNumberLeavesItUnassignedAndAChangedOneCarriesTheReadings)
{
    // Assigned, even to the value it holds, the number has the engine look through every reading
    // for the ones that refer to it (a save on the window's thread that grows with the readings).
    // The trigger counts the saves that assign it.
    Database->SQLExecute(QStringLiteral("CREATE TABLE NumberAssigned (Number INTEGER)"));
    Database->SQLExecute(QStringLiteral("CREATE TRIGGER number_assigned AFTER UPDATE OF Number ON Meter BEGIN "
                                        "INSERT INTO NumberAssigned VALUES (new.Number); END"));
    const auto a = Manager->ReturnMeterById(mA->PersistentObjectInterface_Id());
    a->SetName(QStringLiteral("A renamed"));
    Stored([&] { Manager->SaveMeter(a); });
    EXPECT_EQ(Column(a->PersistentObjectInterface_Id(), "Name").toString(), "A renamed");
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NumberAssigned")), 0);

    // A save with another number still writes it, and the readings follow it.
    a->SetNumber(5009);
    Store->Save(*a);
    EXPECT_EQ(Column(a->PersistentObjectInterface_Id(), "Number").toLongLong(), 5009);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NumberAssigned WHERE Number = 5009")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 5009")), 2000);
}
