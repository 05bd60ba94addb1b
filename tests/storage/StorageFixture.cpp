/*
 * Opens a database for each test, closes it afterwards, and gives the tests short ways to insert
 * rows and run queries over the one connection in `db`. SetUp must have succeeded before a helper
 * that runs SQL is called. Those helpers report an engine error as a non-fatal failure and still
 * return, so the test carries on with whatever came back.
 */
#include "StorageFixture.h"

#include "storage/StorageHooks.h"

#include <QDir>

namespace lumo::test {

void StorageFixture::SetUp()
{
    db = storage::LumoDatabase::GetInstance(true);
    // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
    ASSERT_TRUE(db->Initialize(DatabasePath()));
}

void StorageFixture::TearDown()
{
    storage::StorageHooks::SetZTowerTest({});
    db->ClearUpdateException();
    db->Close();
}

QString StorageFixture::DatabasePath() const
{
    return QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db");
}

qint64 StorageFixture::AddMeter(qint64 number, const QString& name)
{
    db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES (?, ?, 1)"), {name, number});
    EXPECT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    return db->LastRowID();
}

qint64 StorageFixture::AddReading(const Reading& reading)
{
    // The values are bound by position, so their order must follow the column list. An empty
    // computerDate takes the reading's own date.
    db->SQLExecute(QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, Date, ComputerDate, KilowattHour, "
                                  "ReverseKilowattHour, Pulse1Count, Pulse2Count, Pulse3Count, Pulse4Count, Pulse1Ratio, "
                                  "Pulse2Ratio, DiffsCalculated, PulseDiffsCalculated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                                  "?, ?, ?, ?, ?, ?)"),
                   {reading.meterId, reading.meterNumber, reading.date,
                    reading.computerDate.isEmpty() ? reading.date : reading.computerDate, reading.kilowattHour,
                    reading.reverseKilowattHour, reading.pulses[0], reading.pulses[1], reading.pulses[2],
                    reading.pulses[3], reading.ratios[0], reading.ratios[1], reading.diffsCalculated,
                    reading.pulseDiffsCalculated});
    EXPECT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    return db->LastRowID();
}

qint64 StorageFixture::Count(const QString& sql, const QVariantList& values)
{
    storage::RecordSetPtr result = db->SQLSelect(sql, values);
    EXPECT_TRUE(result) << db->ErrorMessage().toStdString();
    // Fields count from 1, so this is the first column; -1 marks a failed query, which no COUNT(*)
    // can give.
    return result ? result->FieldAt(1).toLongLong() : -1;
}

QString StorageFixture::Plan(const QString& sql, const QVariantList& values)
{
    // SQLite only plans the statement here and does not run it, so even a DELETE would change
    // nothing.
    storage::RecordSetPtr plan = db->SQLSelect(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, values);
    EXPECT_TRUE(plan) << db->ErrorMessage().toStdString();
    QStringList steps;
    if (plan)
        for (plan->MoveFirst(); !plan->AtEOF(); plan->MoveNext())
            steps << plan->StringValue(QStringLiteral("detail"));
    return steps.join(QLatin1Char('\n'));
}

void StorageFixture::AddReadings(qint64 meterId, qint64 meterNumber, int count)
{
    // One statement makes all rows, a minute apart from 2020-01-01 00:00, with i as the
    // KilowattHour: a count of 20 gives 0 to 19, ending at 00:19. The first row is unconditional,
    // so a count of 0 still inserts one.
    db->SQLExecute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                                  "INSERT INTO MeterData (MeterId, MeterNumber, Date, ComputerDate, KilowattHour, "
                                  "DiffsCalculated, PulseDiffsCalculated) SELECT ?, ?, strftime('%Y-%m-%d %H:%M:%S "
                                  "+00:00', '2020-01-01', '+' || i || ' minutes'), strftime('%Y-%m-%d %H:%M:%S "
                                  "+00:00', '2020-01-01', '+' || i || ' minutes'), i, 1, 1 FROM n"),
                   {count, meterId, meterNumber});
    EXPECT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
}

}  // namespace lumo::test
