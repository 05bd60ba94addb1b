#include "StorageFixture.h"
#include "WaitingAllAlong.h"

#include "support/SmallDisk.h"
#include "support/StatementSteps.h"
#include "support/TestEnvironment.h"
#include "support/TestStop.h"
#include "storage/SaveWaits.h"
#include "storage/WriteLockWaits.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

using namespace lumo::storage;
using lumo::storage::test::WaitingAllAlong;

namespace {
class MaintenanceTest : public lumo::test::StorageFixture {
protected:
    // Removes the readings before 2025 while a statement waits all along (every batch is then one
    // step): the readings left after each batch.
    std::vector<qint64> LeftAfterEachBatchWhileAStatementWaits();
};

std::vector<qint64> MaintenanceTest::LeftAfterEachBatchWhileAStatementWaits()
{
    std::vector<qint64> left;
    WaitingAllAlong waiting;
    EXPECT_TRUE(waiting.Started());
    if (!waiting.Started())
        return left;
    // The waiter naps between its tries: on a busy machine a step may fall between two of them,
    // and its batch would go on. Each deletion of the removal begins once it has tried again, so
    // every step sees it wait.
    const lumo::test::StatementSteps eachDeletion(
        DatabasePath(), [](const QByteArray&) {}, 100, [](const QByteArray& statement) {
            if (statement.startsWith("DELETE FROM MeterData"))
                WaitingAllAlong::TriesAgain();
        });
    db->DeleteAllMeterDataOlderThanThisDate(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), lumo::test::TestStop([&] {
        left.push_back(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")));
        return false;
    }));
    return left;
}

// A trigger that makes the deletion of each reading (of those `when` names) slow.
void MakeDeletionsSlow(lumo::storage::LumoDatabase& database, const QString& when = QString())
{
    database.SQLExecute(QStringLiteral("CREATE TABLE Burn (x); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                       "FROM c WHERE x < 40) INSERT INTO Burn SELECT x FROM c; CREATE TRIGGER "
                                       "SlowRemoval AFTER DELETE ON MeterData %1 BEGIN SELECT COUNT(*) FROM Burn a, "
                                       "Burn b; END;")
                            .arg(when));
}
}  // namespace

TEST_F(MaintenanceTest, OrphanReadingsAreFoundOnceAndCleanedUp)
{
    const qint64 meter = AddMeter(1);
    AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-01-01 00:00:00 +00:00"});
    EXPECT_FALSE(db->NeedsCleanup());
    EXPECT_TRUE(db->HasCleanedOrphans());

    db->SetHasCleanedOrphans(false);
    db->SQLExecute(QStringLiteral("PRAGMA foreign_keys = 0"));
    AddReading({.meterId = 999, .meterNumber = 999, .date = "2024-01-01 00:00:00 +00:00"});
    db->SQLExecute(QStringLiteral("PRAGMA foreign_keys = 1"));
    EXPECT_TRUE(db->NeedsCleanup());
    db->CleanUp();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 1);
    EXPECT_TRUE(db->HasCleanedOrphans());
    EXPECT_FALSE(db->NeedsCleanup());

    // An orphan between two meters, and one past the last, are found too; readings without a
    // meter Id were never orphans.
    const qint64 gone = AddMeter(2);
    const qint64 third = AddMeter(3);
    db->SQLExecute(QStringLiteral("DELETE FROM Meter WHERE Id = ?"), {gone});
    for (const qint64 orphan : {gone, third + 5}) {
        SCOPED_TRACE(orphan);
        db->SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE MeterID NOT IN (?, ?)"), {meter, third});
        AddReading({.meterId = third, .meterNumber = 3, .date = "2024-01-01 00:00:00 +00:00"});
        db->SQLExecute(QStringLiteral("INSERT INTO MeterData (MeterID, MeterNumber, Date) VALUES (NULL, 0, "
                                      "'2024-01-01 00:00:00 +00:00')"));
        db->SetHasCleanedOrphans(false);
        EXPECT_FALSE(db->NeedsCleanup());
        db->SetHasCleanedOrphans(false);
        db->SQLExecute(QStringLiteral("PRAGMA foreign_keys = 0"));
        AddReading({.meterId = orphan, .meterNumber = 999, .date = "2024-01-01 00:00:00 +00:00"});
        db->SQLExecute(QStringLiteral("PRAGMA foreign_keys = 1"));
        EXPECT_TRUE(db->NeedsCleanup());
    }
    // Each step seeks the meter index rather than reading every reading.
    RecordSetPtr plan =
        db->SQLSelect(QStringLiteral("EXPLAIN QUERY PLAN ") + LumoDatabase::OrphanStepSQL(true), {meter});
    ASSERT_TRUE(plan);
    QStringList steps;
    for (plan->MoveFirst(); !plan->AtEOF(); plan->MoveNext())
        steps << plan->StringValue(QStringLiteral("detail"));
    EXPECT_TRUE(steps.join(QLatin1Char('\n')).contains(QStringLiteral("(MeterId>?)"), Qt::CaseInsensitive))
        << steps.join(QLatin1Char('\n')).toStdString();
    db->CleanUp();
    db->SetHasCleanedOrphans(false);
    EXPECT_FALSE(db->NeedsCleanup());

    db->SQLExecute(QStringLiteral("PRAGMA auto_vacuum = 0"));
    db->SQLExecute(QStringLiteral("VACUUM"));
    EXPECT_TRUE(db->NeedsCleanup());
    db->CleanUp();
    EXPECT_EQ(Count(QStringLiteral("PRAGMA auto_vacuum")), 1);
}

TEST_F(MaintenanceTest, AFailedOrphanStepDecidesNothing)
{
    const qint64 first = AddMeter(1);
    const qint64 second = AddMeter(2);
    AddReading({.meterId = first, .meterNumber = 1, .date = "2024-01-01 00:00:00 +00:00"});
    AddReading({.meterId = second, .meterNumber = 2, .date = "2024-01-01 00:00:00 +00:00"});
    db->SQLExecute(QStringLiteral("PRAGMA foreign_keys = 0"));
    AddReading({.meterId = second + 5, .meterNumber = 999, .date = "2024-01-01 00:00:00 +00:00"});
    db->SQLExecute(QStringLiteral("PRAGMA foreign_keys = 1"));
    db->SetHasCleanedOrphans(false);
    {
        // The step after the first meter fails, once: the orphan past the second is not reached.
        bool interrupted = false;
        lumo::test::StatementSteps steps(DatabasePath(), [](const QByteArray&) {}, 1);
        steps.FailWhen([&](const QByteArray& statement) {
            if (interrupted || !statement.contains("MeterID > ?"))
                return false;
            interrupted = true;
            return true;
        });
        db->Close();
        ASSERT_TRUE(db->Initialize(DatabasePath()));
        EXPECT_FALSE(db->NeedsCleanup());
        EXPECT_TRUE(interrupted);
        db->Close();
    }
    ASSERT_TRUE(db->Initialize(DatabasePath()));
    EXPECT_FALSE(db->HasCleanedOrphans());
    EXPECT_TRUE(db->NeedsCleanup()) << "the orphan is still found";
}

TEST_F(MaintenanceTest, OrphanStepsSeekTheMeterIndexWithAndWithoutStatistics)
{
    // Meters with thousands of readings each: with statistics too, each step reads one entry of
    // an index led by the meter, never the readings.
    for (const qint64 number : {1, 2, 3})
        AddReadings(AddMeter(number), number, 4000);
    for (const bool analysed : {false, true}) {
        if (analysed)
            db->SQLExecute(QStringLiteral("ANALYZE"));
        for (const bool after : {false, true}) {
            SCOPED_TRACE(std::string(analysed ? "analysed" : "no statistics") + (after ? ", next step" : ", first step"));
            const QString plan = Plan(LumoDatabase::OrphanStepSQL(after), after ? QVariantList{qint64(1)} : QVariantList{});
            EXPECT_TRUE(plan.contains(QStringLiteral("SEARCH TABLE MeterData USING COVERING INDEX"), Qt::CaseInsensitive))
                << plan.toStdString();
            EXPECT_FALSE(plan.contains(QStringLiteral("SCAN TABLE MeterData"), Qt::CaseInsensitive)) << plan.toStdString();
            if (after) {
                EXPECT_TRUE(plan.contains(QStringLiteral("(MeterId>?)"), Qt::CaseInsensitive)) << plan.toStdString();
            }
        }
    }
    db->SetHasCleanedOrphans(false);
    EXPECT_FALSE(db->NeedsCleanup());
}

TEST_F(MaintenanceTest, OptimizeRecordsItsRunAndBenchmark)
{
    EXPECT_EQ(db->Benchmark(), 0.0);
    const qint64 meter = AddMeter(1);
    AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-01-01 00:00:00 +00:00"});
    db->SetShouldOptimize(true);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    db->Optimize();
    EXPECT_FALSE(db->ShouldOptimize());
    const auto last = db->PropertyValue(QStringLiteral("lastoptimized"));
    ASSERT_TRUE(last);
    QDateTime when = QDateTime::fromString(*last, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    when.setTimeSpec(Qt::UTC);
    // Stamped between `before` and now, to the second.
    EXPECT_GE(when, before.addMSecs(-before.time().msec()));
    EXPECT_LE(when, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(db->PropertyValue(QStringLiteral("benchmarktime")));
}

TEST_F(MaintenanceTest, RemovalByDateComparesInstants)
{
    const qint64 meter = AddMeter(1);
    // 10:00 at +05:00 is 05:00 UTC: older than a 06:00 UTC cut-off although its text sorts later.
    const qint64 early = AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-03-01 10:00:00 +05:00"});
    const qint64 atCutoff = AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-03-01 06:00:00 +00:00"});
    const qint64 secondBefore = AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-03-01 05:59:59 +00:00"});
    const QDateTime cutoff(QDate(2024, 3, 1), QTime(6, 0), Qt::UTC);
    EXPECT_EQ(db->ReturnNumberOfMeterDataOlderThanThisDate(cutoff), 2);
    db->DeleteMeterDataOlderThanThisDate(cutoff, 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 2);
    db->DeleteAllMeterDataOlderThanThisDate(cutoff);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE Id IN (?, ?)"), {early, secondBefore}), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE Id = ?"), {atCutoff}), 1);

    // By the age setting, on the computer date.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    AddReading({.meterId = meter, .meterNumber = 1, .date = now.addDays(-3).toString("yyyy-MM-dd HH:mm:ss +00:00")});
    AddReading({.meterId = meter, .meterNumber = 1,
                .date = now.toOffsetFromUtc(-8 * 3600).addDays(-1).toString("yyyy-MM-dd HH:mm:ss -08:00")});
    db->SetRemoveMeterDataDays(2);
    db->RemoveData();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 1);
}

TEST_F(MaintenanceTest, RemovalByDateReadsBothStoredFormsAsInstantsInEveryZone)
{
    // A row written back holds UTC text without an offset; a new row its own offset. Neither
    // may be read in the computer's zone.
    const qint64 meter = AddMeter(1);
    const QDateTime cutoff(QDate(2024, 3, 1), QTime(6, 0), Qt::UTC);
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        lumo::test::ScopedTimeZone scoped(zone);
        db->SQLExecute(QStringLiteral("DELETE FROM MeterData"));
        const qint64 utcAfter = AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-03-01 06:30:00"});
        const qint64 offsetAt = AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-03-01 01:00:00 -05:00"});
        const qint64 utcBefore = AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-03-01 05:59:59"});
        const qint64 offsetBefore =
            AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-03-01 11:29:59 +05:30"});

        EXPECT_EQ(db->ReturnNumberOfMeterDataOlderThanThisDate(cutoff), 2);
        db->DeleteMeterDataOlderThanThisDate(cutoff, 1);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 3);
        db->DeleteAllMeterDataOlderThanThisDate(cutoff);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE Id IN (?, ?)"), {utcBefore, offsetBefore}), 0);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE Id IN (?, ?)"), {utcAfter, offsetAt}), 2);

        // By the age setting, on the computer date in the form a written-back row has.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        db->SQLExecute(QStringLiteral("DELETE FROM MeterData"));
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        const qint64 young = AddReading({.meterId = meter, .meterNumber = 1,
                                         .date = now.addSecs(-2 * 86400 + 3600).toString(format)});
        AddReading({.meterId = meter, .meterNumber = 1, .date = now.addSecs(-2 * 86400 - 3600).toString(format)});
        db->SetRemoveMeterDataDays(2);
        db->RemoveData();
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 1);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE Id = ?"), {young}), 1);
    }
}

TEST_F(MaintenanceTest, RemovalByDateFindsItsRowsThroughAnIndexAndInBatches)
{
    for (const char* column : {"Date", "ComputerDate"}) {
        QVariantList values;
        const QString condition = LumoDatabase::OlderThanClause(QString::fromLatin1(column),
                                                                QDateTime::currentDateTimeUtc(), values);
        RecordSetPtr plan = db->SQLSelect(QStringLiteral("EXPLAIN QUERY PLAN SELECT Id FROM MeterData WHERE ") + condition,
                                          values);
        ASSERT_TRUE(plan);
        QString detail;
        for (plan->MoveFirst(); !plan->AtEOF(); plan->MoveNext())
            detail += plan->StringValue(QStringLiteral("detail")) + QLatin1Char(';');
        EXPECT_TRUE(detail.contains(QStringLiteral("USING"))) << column << ": " << detail.toStdString();
        EXPECT_FALSE(detail.contains(QStringLiteral("SCAN MeterData;"))) << column << ": " << detail.toStdString();
    }

    // 45,000 old readings go in several transactions (the first of 2,000 readings); a thread that
    // keeps asking for the database gets in before the removal has ended.
    const qint64 meter = AddMeter(1);
    db->BeginTransaction();
    for (int i = 0; i < 45000; ++i)
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2020-01-01 00:00:00 +00:00"});
    AddReading({.meterId = meter, .meterNumber = 1, .date = "2030-01-01 00:00:00 +00:00"});
    db->Commit();
    std::atomic<bool> removing{true};
    qint64 seenDuring = -1;
    std::thread remover([&] {
        db->DeleteAllMeterDataOlderThanThisDate(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
        removing = false;
    });
    while (removing) {
        const qint64 left = Count(QStringLiteral("SELECT COUNT(*) FROM MeterData"));
        if (removing && left > 1 && left < 45001)
            seenDuring = left;
    }
    remover.join();
    EXPECT_GT(seenDuring, 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 1);
    EXPECT_EQ(db->Lock().LockCount(), 0);
}

// A removal stopped before its first batch removes nothing; one stopped after it keeps what it
// removed and leaves the file whole, the newer readings and the old ones not yet reached in place.
TEST_F(MaintenanceTest, RemovalStoppedBetweenBatchesLeavesTheFileWhole)
{
    const qint64 meter = AddMeter(1);
    db->BeginTransaction();
    for (int i = 0; i < 10000; ++i)
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2020-01-01 00:00:00 +00:00"});
    const qint64 newer =
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2030-01-01 00:00:00 +00:00"});
    db->Commit();
    const QDateTime cutoff(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    for (const int batches : {0, 1}) {
        SCOPED_TRACE(batches);
        const qint64 before = Count(QStringLiteral("SELECT COUNT(*) FROM MeterData"));
        int asked = 0;
        db->DeleteAllMeterDataOlderThanThisDate(cutoff, lumo::test::TestStop([&] { return asked++ >= batches; }));
        EXPECT_EQ(asked, batches + 1);
        const qint64 left = Count(QStringLiteral("SELECT COUNT(*) FROM MeterData"));
        if (batches == 0)
            EXPECT_EQ(left, before);
        else
            EXPECT_TRUE(left > 1 && left < before) << left;
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE Id = ?"), {newer}), 1);
        RecordSetPtr check = db->SQLSelect(QStringLiteral("PRAGMA integrity_check"));
        ASSERT_TRUE(check && check->RecordCount() > 0);
        EXPECT_EQ(check->FieldAt(1).toString().toStdString(), "ok");
        EXPECT_EQ(db->Lock().LockCount(), 0);
    }
}

// The removal walks the readings in the order of their stored text, step by step; each step
// decides by the instant (a text with a later offset may be older, one with an earlier offset
// newer), a crowd of readings of one text that stays does not hold the steps up, and a reading
// saved behind the steps while the removal runs goes at the end too.
TEST_F(MaintenanceTest, RemovalStepsDecideByInstantAndTakeWhatWasSavedBehindThem)
{
    const qint64 meter = AddMeter(1);
    const QDateTime cutoff(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime first(QDate(2024, 12, 1), QTime(0, 0), Qt::UTC);
    db->BeginTransaction();
    for (int i = 0; i < 6000; ++i) {
        // Old readings, in both stored forms and in several offsets.
        const QDateTime at = first.addSecs(i * 60);
        const QString text =
            i % 3 == 0 ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            : i % 3 == 1
                ? at.toOffsetFromUtc(5 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +05:00"))
                : at.toOffsetFromUtc(-8 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss -08:00"));
        AddReading({.meterId = meter, .meterNumber = 1, .date = text});
    }
    // 03:00 at +05:00 is 22:00 UTC the day before: older, although its text sorts after the cut-off.
    for (int i = 0; i < 2500; ++i)
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2025-01-01 03:00:00 +05:00"});
    // 20:00 at -10:00 is 06:00 UTC the next day: newer, although its text sorts before it. More of
    // them than a step holds.
    for (int i = 0; i < 3000; ++i)
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-12-31 20:00:00 -10:00"});
    const qint64 newer =
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2025-01-01 00:00:00 +00:00"});
    db->Commit();

    int asked = 0;
    qint64 behind = 0;
    db->DeleteAllMeterDataOlderThanThisDate(cutoff, lumo::test::TestStop([&] {
        if (++asked == 2)
            behind = AddReading({.meterId = meter, .meterNumber = 1, .date = "2019-06-01 00:00:00 +00:00"});
        return asked > 1000; // only to end a removal that never would
    }));
    EXPECT_LE(asked, 1000);
    EXPECT_GT(behind, 0);
    EXPECT_EQ(
        Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE Date = '2024-12-31 20:00:00 -10:00'")),
        3000);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE Id = ?"), {newer}), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 3001);
    RecordSetPtr check = db->SQLSelect(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check && check->RecordCount() > 0);
    EXPECT_EQ(check->FieldAt(1).toString().toStdString(), "ok");
}

// While the removal runs on its own connection, a commit of the database's connection writes
// nothing of the journal back into the file (the removal does, between its batches); afterwards
// it does again, and the journal's file is cut back at the end when nobody is in it.
TEST_F(MaintenanceTest, RemovalWritesTheJournalBackItselfAndCutsItsFileAtTheEnd)
{
    const qint64 meter = AddMeter(1);
    db->BeginTransaction();
    for (int i = 0; i < 5000; ++i)
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2020-01-01 00:00:00 +00:00"});
    db->Commit();
    db->SQLExecute(QStringLiteral("CREATE TABLE Scratch(Bytes BLOB);"));
    const auto fileBytes = [this] {
        QFile file(DatabasePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // A commit that leaves the journal far above the pages at which it is written back.
    const auto largeCommit = [this] {
        db->SQLExecute(QStringLiteral("INSERT INTO Scratch VALUES (zeroblob(8000000));"));
    };
    QByteArray before;
    QByteArray afterCommit;
    db->DeleteAllMeterDataOlderThanThisDate(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), lumo::test::TestStop([&] {
        if (before.isEmpty()) {
            before = fileBytes();
            largeCommit();
            afterCommit = fileBytes();
        }
        return false;
    }));
    ASSERT_FALSE(before.isEmpty());
    EXPECT_TRUE(afterCommit == before) << "a commit during the removal wrote the journal back";
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 0);
    EXPECT_EQ(QFileInfo(DatabasePath() + QStringLiteral("-wal")).size(), 0);
    EXPECT_EQ(db->Lock().LockCount(), 0);

    const QByteArray ended = fileBytes();
    largeCommit();
    EXPECT_FALSE(fileBytes() == ended) << "after the removal a large commit is written back again";
}

// The removal goes upwards from the oldest reading until it has deleted as many readings as the
// file keeps, then downwards from the newest old one to where it turned: the pages that the file's
// auto-vacuum moves at each commit from its end into the freed ones are then at first those of
// the readings it keeps, after the turn none (the freed pages are at the end), never readings
// that a later batch deletes. A trigger records the order in which the readings go, and makes
// each deletion slow, so that every step is of 2,000 readings on any machine. Readings that share
// one text are counted by row id: a step ends within a crowd of them as anywhere else, and one
// larger than a step takes several.
TEST_F(MaintenanceTest, RemovalTurnsDownwardsOnceItHasDeletedAsManyReadingsAsTheFileKeeps)
{
    const qint64 meter = AddMeter(1);
    const QDateTime first(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    constexpr int kOld = 12000;
    constexpr int kKept = 3000;
    db->SQLExecute(QStringLiteral(
        "CREATE TABLE Gone(Seq INTEGER PRIMARY KEY, Id INTEGER); CREATE TABLE Burn (x); WITH RECURSIVE c(x) AS "
        "(SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 40) INSERT INTO Burn SELECT x FROM c; CREATE TRIGGER "
        "GoneOrder AFTER DELETE ON MeterData BEGIN INSERT INTO Gone(Id) VALUES (old.Id); SELECT COUNT(*) FROM Burn "
        "a, Burn b; END;"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    // Readings of one text each, in crowds that steps begin and end within, and in crowds of more
    // than a step.
    for (const int crowd : {1, 700, 1500, 5000}) {
        SCOPED_TRACE(crowd);
        db->SQLExecute(QStringLiteral("DELETE FROM Gone;"));
        db->BeginTransaction();
        std::vector<qint64> old;
        for (int i = 0; i < kOld; ++i)
            old.push_back(AddReading(
                {.meterId = meter,
                 .meterNumber = 1,
                 .date =
                     first.addSecs(i / crowd * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +00:00"))}));
        for (int i = 0; i < kKept; ++i)
            AddReading({.meterId = meter, .meterNumber = 1, .date = "2030-01-01 00:00:00 +00:00"});
        db->Commit();

        db->DeleteAllMeterDataOlderThanThisDate(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), kKept);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Gone")), kOld);
        // Two steps upwards (4,000 readings, the first step to hold at least 3,000), then the
        // 2,000 newest old readings, and on downwards, each step in order.
        std::vector<qint64> expected(old.begin(), old.begin() + 4000);
        for (int step = 1; step <= 4; ++step)
            expected.insert(expected.end(), old.end() - 2000 * step, old.end() - 2000 * (step - 1));
        std::vector<qint64> gone;
        RecordSetPtr order = db->SQLSelect(QStringLiteral("SELECT Id FROM Gone ORDER BY Seq"));
        ASSERT_TRUE(order);
        for (order->MoveFirst(); !order->AtEOF(); order->MoveNext())
            gone.push_back(order->FieldAt(1).toLongLong());
        const auto differ = std::mismatch(gone.begin(), gone.end(), expected.begin(), expected.end());
        EXPECT_TRUE(differ.first == gone.end() && differ.second == expected.end())
            << "the readings went in another order from the " << (differ.first - gone.begin()) + 1 << "th on";
        db->SQLExecute(QStringLiteral("DELETE FROM MeterData;"));
    }
    RecordSetPtr check = db->SQLSelect(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check && check->RecordCount() > 0);
    EXPECT_EQ(check->FieldAt(1).toString().toStdString(), "ok");
}

// A save of readings that found a batch of the removal holding the write lock goes before the
// next batch: the removal waits between its batches while a save waits.
TEST_F(MaintenanceTest, RemovalLetsAWaitingSaveGoBeforeItsNextBatch)
{
    const qint64 meter = AddMeter(1);
    db->BeginTransaction();
    for (int i = 0; i < 10000; ++i)
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2020-01-01 00:00:00 +00:00"});
    db->Commit();
    SetLongestWaitForASave(std::chrono::minutes(5));
    const qint64 before = Count(QStringLiteral("SELECT COUNT(*) FROM MeterData"));
    std::atomic<int> asked{0};
    std::atomic<bool> waitingAtTheSecondBatch{false};
    std::thread removal([&] {
        db->DeleteAllMeterDataOlderThanThisDate(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), lumo::test::TestStop([&] {
            if (asked++ == 0)
                SetSaveWaiting(true); // as a save does when the first batch holds the lock
            else if (asked == 2)
                waitingAtTheSecondBatch = SaveWaiting();
            return false;
        }));
    });
    // The first batch is gone; the removal waits for the save before it goes on.
    EXPECT_TRUE(lumo::test::WaitUntil(
        [&] { return Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")) < before; }));
    SetSaveWaiting(false);
    removal.join();
    SetLongestWaitForASave(std::chrono::seconds(2));
    EXPECT_GE(asked, 2);
    EXPECT_FALSE(waitingAtTheSecondBatch) << "the next batch ran while a save waited";
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 0);
}

// A save of readings that begins to wait for the write lock while a batch of a meter's removal
// runs (after the batch's first step, in a batch that has time for more): the batch ends with that
// step, and the removal lets the save go before its next batch.
TEST_F(MaintenanceTest, RemovalBatchEndsAfterTheStepInWhichASaveBeganToWait)
{
    const qint64 meter = AddMeter(1);
    db->BeginTransaction();
    for (int i = 0; i < 10000; ++i)
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-01-01 00:00:00 +00:00"});
    db->Commit();
    SetLongestWaitForASave(std::chrono::minutes(5));
    // The removal's statements as they begin (its own connection is the only one opened meanwhile, but
    // for the window's reader at the end).
    std::mutex mutex;
    int batches = 0;
    bool marked = false;
    bool committed = false;
    QList<QByteArray> afterTheMark;
    lumo::test::StatementSteps steps(
        db->DatabaseFile(), [](const QByteArray&) {}, 1000, [&](const QByteArray& statement) {
            std::lock_guard lock(mutex);
            if (statement.startsWith("BEGIN IMMEDIATE"))
                ++batches;
            if (committed)
                return;
            if (marked) {
                afterTheMark << statement;
                if (statement.startsWith("COMMIT")) {
                    committed = true;
                    SetSaveWaiting(false); // the save got in
                }
            } else if (batches == 2 && statement.startsWith("DELETE FROM MeterData")) {
                marked = true;
                SetSaveWaiting(true); // as a save does when this batch holds the lock
            }
        });
    EXPECT_TRUE(db->DeleteMeterData(meter));
    SetSaveWaiting(false);
    SetLongestWaitForASave(std::chrono::seconds(2));
    // Before the lock: the window's read may open a connection (its reader) whose statements it sees.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 0);
    std::lock_guard lock(mutex);
    ASSERT_TRUE(marked) << "no second batch";
    ASSERT_FALSE(afterTheMark.isEmpty());
    EXPECT_TRUE(afterTheMark.front().startsWith("COMMIT")) << "the batch went on: " << afterTheMark.join(" | ").toStdString();
}

// A writer of this process on a connection of its own (as the write lane's) that begins to wait
// for the write lock while a batch of the removal runs gets the lock after that batch, before the
// next one: the removal does not take the lock again until the woken writer has had its try.
// The removal's second batch is held in its deletion until the writer waits; when the third
// batch begins, the writer must already hold the lock (it then commits, which lets the removal
// go on).
TEST_F(MaintenanceTest, AWriterThatBeganToWaitDuringABatchGetsTheLockBeforeTheNextBatch)
{
    const qint64 meter = AddMeter(1);
    db->BeginTransaction();
    for (int i = 0; i < 10000; ++i)
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-01-01 00:00:00 +00:00"});
    db->Commit();
    // The writer's connection, opened before the hook below so that only the removal's is held.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(DatabasePath()).constData(), &writer), SQLITE_OK);
    BusyWait writerWait;
    writerWait.Install(writer, 60000);
    InstallJournalWriteBack(writer);
    std::atomic<bool> writerHasTheLock{false};
    std::thread writing;
    std::mutex mutex;
    int batches = 0;
    bool held = false;
    std::optional<bool> lockedAtTheNextBatch;
    {
        lumo::test::StatementSteps steps(
            db->DatabaseFile(),
            [&](const QByteArray& statement) {
                {
                    std::lock_guard lock(mutex);
                    if (held || batches != 2 || !statement.startsWith("DELETE FROM MeterData"))
                        return;
                    held = true;
                }
                const std::uint64_t triesBefore = WaitingTries();
                writing = std::thread([&] {
                    if (sqlite3_exec(writer, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK)
                        return;
                    writerHasTheLock = true;
                    sqlite3_exec(writer, "INSERT OR REPLACE INTO Variables VALUES ('handoff', 'x'); COMMIT;", nullptr,
                                 nullptr, nullptr);
                });
                EXPECT_TRUE(lumo::test::WaitUntil([&] { return WaitingTries() > triesBefore; }))
                    << "the writer never waited";
            },
            100,
            [&](const QByteArray& statement) {
                std::lock_guard lock(mutex);
                if (!statement.startsWith("BEGIN IMMEDIATE"))
                    return;
                if (++batches == 3)
                    lockedAtTheNextBatch = writerHasTheLock.load();
            });
        EXPECT_TRUE(db->DeleteMeterData(meter));
    }
    if (writing.joinable())
        writing.join();
    sqlite3_close(writer);
    ASSERT_TRUE(held) << "no second batch";
    ASSERT_TRUE(lockedAtTheNextBatch.has_value()) << "no third batch";
    EXPECT_TRUE(*lockedAtTheNextBatch) << "the next batch began before the writer that waited had the lock";
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Variables WHERE Name = 'handoff'")), 1);
}

// A batch of the removal ends after the step in which a statement of the program began to wait
// for a lock. Here one waits all along (for the lock of another file, which another connection
// holds), so every batch is one step. A trigger makes each deletion slow, so that every step
// after the first (of 2,000 readings) is as short as a step may be, 2,000 readings, on any
// machine; a batch that went on for its full time would take several.
TEST_F(MaintenanceTest, RemovalBatchEndsAfterTheStepInWhichAStatementBeganToWait)
{
    const qint64 meter = AddMeter(1);
    db->BeginTransaction();
    for (int i = 0; i < 12000; ++i)
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2020-01-01 00:00:00 +00:00"});
    db->Commit();
    MakeDeletionsSlow(*db);
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();

    const std::vector<qint64> left = LeftAfterEachBatchWhileAStatementWaits();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 0);
    EXPECT_GE(left.size(), 4u);
    for (std::size_t i = 1; i < left.size(); ++i)
        EXPECT_LE(left[i - 1] - left[i], 2000) << "batch " << i;
}

// A step that deleted nothing (here of 2,000 readings at the top whose text is before the
// cut-off's and whose instant after it) took next to no time: the next is at most twice its size,
// not what that time would allow. Nothing is kept by its text, so the removal turns downwards
// after its first step (of 2,000 quick deletions); a trigger makes every later deletion slow, and
// a statement waits all along, so a batch ends after the first step that deleted any.
TEST_F(MaintenanceTest, RemovalStepsGrowAtMostTwofold)
{
    const qint64 meter = AddMeter(1);
    db->BeginTransaction();
    for (int i = 0; i < 30000; ++i)
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2020-01-01 00:00:00 +00:00"});
    for (int i = 0; i < 2000; ++i)
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-12-31 20:00:00 -10:00"});
    db->Commit();
    MakeDeletionsSlow(*db, QStringLiteral("WHEN old.Id > 2000"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    const std::vector<qint64> left = LeftAfterEachBatchWhileAStatementWaits();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 2000);
    ASSERT_GE(left.size(), 3u);
    EXPECT_EQ(left[0] - left[1], 2000) << "the first step upwards";
    std::size_t next = 1;
    while (next + 1 < left.size() && left[next] == left[next + 1])
        ++next;
    ASSERT_LT(next + 1, left.size());
    // The 2,000 that stay, then a step of at most 4,000.
    EXPECT_LE(left[next] - left[next + 1], 4000);
}

TEST_F(MaintenanceTest, DeletingAMetersReadingsRunsInBatchesAndLetsOthersIn)
{
    const qint64 meter = AddMeter(1);
    const qint64 other = AddMeter(2);
    db->BeginTransaction();
    for (int i = 0; i < 250; ++i)
        AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-01-01 00:00:00 +00:00"});
    AddReading({.meterId = other, .meterNumber = 2, .date = "2024-01-01 00:00:00 +00:00"});
    db->Commit();

    std::atomic<bool> done{false};
    std::thread worker([&] {
        db->DeleteMeterData(meter);
        done = true;
    });
    // The main thread gets the database between batches.
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")) < 251; }));
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = ?"), {meter}), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = ?"), {other}), 1);

    db->DeleteMeterChartSettings(other);  // no such table in a new file: logged, nothing raised
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(db->Lock().LockCount(), 0);
}
