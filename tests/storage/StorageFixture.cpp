#include "StorageFixture.h"

#include "storage/StorageHooks.h"

#include <QDir>

namespace lumo::test {

void StorageFixture::SetUp()
{
    db = storage::LumoDatabase::GetInstance(true);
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
    return result ? result->FieldAt(1).toLongLong() : -1;
}

}  // namespace lumo::test
