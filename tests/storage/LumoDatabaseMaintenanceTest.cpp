#include "StorageFixture.h"

#include "support/TestEnvironment.h"

#include <QThread>

#include <thread>

using namespace lumo::storage;

namespace {
class MaintenanceTest : public lumo::test::StorageFixture {};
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

    db->SQLExecute(QStringLiteral("PRAGMA auto_vacuum = 0"));
    db->SQLExecute(QStringLiteral("VACUUM"));
    EXPECT_TRUE(db->NeedsCleanup());
    db->CleanUp();
    EXPECT_EQ(Count(QStringLiteral("PRAGMA auto_vacuum")), 1);
}

TEST_F(MaintenanceTest, OptimizeRecordsItsRunAndBenchmark)
{
    EXPECT_EQ(db->Benchmark(), 0.0);
    const qint64 meter = AddMeter(1);
    AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-01-01 00:00:00 +00:00"});
    db->SetShouldOptimize(true);
    db->Optimize();
    EXPECT_FALSE(db->ShouldOptimize());
    const auto last = db->PropertyValue(QStringLiteral("lastoptimized"));
    ASSERT_TRUE(last);
    const QDateTime when = QDateTime::fromString(*last, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_LT(qAbs(when.secsTo(QDateTime::currentDateTimeUtc().toTimeSpec(Qt::LocalTime))), 120);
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
