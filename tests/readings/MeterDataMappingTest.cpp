/*
 * Checks how a MeterData reading becomes table cells and how a row becomes a reading again.
 * Operator_Convert works in both directions: without an argument it gives name and value pairs,
 * and with a row it fills the reading. Most tests save a filled reading through the table fixture,
 * select the row by the Id that the save put into the reading, and compare or convert it. Others
 * damage the row first, with SQL or in the selected copy, to pin down what NULL, oversized,
 * missing or malformed cells lead to.
 */
#include "MeterDataTableFixture.h"
#include "ReadingFixtures.h"

#include "core/util/RuntimeException.h"
#include "readings/MeterData.h"

#include <gtest/gtest.h>

using lumo::readings::MeterData;
using lumo::test::MeterDataTableFixture;

namespace {

// Converts into a default MeterData instead of reusing the saved one, so a field that the
// conversion skipped shows up as a difference.
MeterData ReadBack(MeterDataTableFixture& table, qint64 id)
{
    MeterData read;
    read.Operator_Convert(table.Select(id));
    return read;
}

}  // namespace

// Every generation and the zTower device, inserted and then updated, read back equal.
TEST(MeterDataMapping, EveryKindRoundTripsThroughInsertAndUpdate)
{
    const struct {
        const char* Name;
        MeterData Reading;
    } cases[] = {
        {"no model", lumo::test::FilledMeterReading(0, 1)},
        {"v.2", lumo::test::FilledMeterReading(3, 2)},
        {"v.2 (10)", lumo::test::FilledMeterReading(10, 3)},
        {"v.3", lumo::test::FilledMeterReading(MeterData::ModelV3, 4)},
        {"v.4", lumo::test::FilledMeterReading(MeterData::ModelV4, 5)},
        {"v.5", lumo::test::FilledMeterReading(MeterData::ModelV5, 6)},
        {"zTower", lumo::test::FilledZTowerReading()},
    };
    MeterDataTableFixture table;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Saving writes the Id into the reading, and the cases are const, so the loop works on a
        // copy. The same copy is saved again below, and that Id makes the second save an update.
        MeterData reading = c.Reading;
        table.Save(reading);
        ASSERT_GT(reading.Id(), 0);
        MeterData inserted = ReadBack(table, reading.Id());
        EXPECT_EQ(inserted.Id(), reading.Id());
        lumo::test::ExpectSameStoredFields(reading, inserted);
        EXPECT_TRUE(table.Select(reading.Id()).Column("Date").toString().endsWith(QStringLiteral(" -05:00")));

        // A second save updates the same row: the dates keep the one form of every row (their own
        // offset, with it), the instants stay.
        reading.Firmware += QStringLiteral("b");
        reading.MaxDemand = 99.5;
        table.Save(reading);
        // The two dates keep different offsets in one row: 14:07:09 at -05:00 is 19:07:09 UTC, and
        // 20:07:11 at +01:00 is 19:07:11 UTC, two seconds later.
        EXPECT_EQ(table.Select(reading.Id()).Column("Date").toString(), QStringLiteral("2024-03-05 14:07:09 -05:00"));
        EXPECT_EQ(table.Select(reading.Id()).Column("ComputerDate").toString(),
                  QStringLiteral("2024-03-05 20:07:11 +01:00"));
        MeterData updated = ReadBack(table, reading.Id());
        lumo::test::ExpectSameStoredFields(reading, updated);
    }
}

TEST(MeterDataMapping, InsertWritesDatesInTheirOwnOffsetAndLeavesIdOut)
{
    MeterData reading = lumo::test::FilledMeterReading(12, 1);
    reading.MeterDate = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
    // The same instant as MeterDate, written at another offset. The cells must still differ below
    // (14:07:09 +00:00 and 09:07:09 -05:00), which shows that neither date is moved to a common
    // zone.
    reading.ComputerDate = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 9), Qt::OffsetFromUTC, -5 * 3600);
    // With an Id already set, its absence from the record is a rule of the conversion and not a
    // result of having no value.
    reading.PersistentObjectInterface_Id(55);
    const auto record = reading.Operator_Convert();
    // The map serves lookups by name only. Size and order are checked on the record itself,
    // because a map sorts its keys and would hide a name that occurs twice.
    QMap<QString, QVariant> cells;
    for (const auto& [name, value] : record)
        cells.insert(name, value);
    EXPECT_FALSE(cells.contains(QStringLiteral("Id")));
    EXPECT_EQ(cells.value(QStringLiteral("MeterId")).toLongLong(), 7);
    EXPECT_EQ(cells.value(QStringLiteral("Date")).toString(), QStringLiteral("2024-03-05 14:07:09 +00:00"));
    EXPECT_EQ(cells.value(QStringLiteral("ComputerDate")).toString(), QStringLiteral("2024-03-05 09:07:09 -05:00"));
    // Identity first, then the 54 meter columns, then the 24 common ones.
    EXPECT_EQ(record.size(), 4u + 54u + 24u);
    EXPECT_EQ(record[0].first, QStringLiteral("MeterId"));
}

TEST(MeterDataMapping, MeterRowKeepsZTowerColumnsAtDefaultAndZTowerRowLeavesMeterColumnsNull)
{
    MeterDataTableFixture table;
    MeterData meterReading = lumo::test::FilledMeterReading(12, 1);
    table.Save(meterReading);
    const auto meterRow = table.Select(meterReading.Id());
    // These columns belong to the zTower device, yet a meter row holds 0 in them and not NULL, so
    // SQL that reads them sees a number.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(meterRow.Column(QStringLiteral("DinResettablePulseCount%1").arg(i)), QVariant(qint64(0)));
        EXPECT_EQ(meterRow.Column(QStringLiteral("DinTotalLoSec%1").arg(i)), QVariant(qint64(0)));
    }

    MeterData tower = lumo::test::FilledZTowerReading();
    tower.Ain.clear();  // an empty array adds none of its columns
    table.Save(tower);
    // The stored type is asked for, since reading the row would hide the NULL: KilowattHour comes
    // back as 0.0 further down.
    for (const char* column : {"Cos1Sign", "KilowattHour", "KilowattHourT3", "Pulse4Count", "Pulse4Ratio",
                               "ReverseKilowattHour", "TotalReactivePower", "Frequency", "PulseInput1Hi",
                               "CurrentDirectionL3Forward", "Cos1", "Current3", "KilowattHourT1", "KilowattHourT2"})
        EXPECT_EQ(table.TypeOf(tower.Id(), QString::fromLatin1(column)), QStringLiteral("null")) << column;

    MeterData read = ReadBack(table, tower.Id());
    // The array was saved empty but is read at its full length of eight, filled with zeros, so
    // code that indexes Ain after a read finds the usual size.
    EXPECT_EQ(read.Ain, std::vector<double>(8, 0.0));
    EXPECT_EQ(read.KilowattHour, 0.0);
    EXPECT_EQ(read.DinLifetimePulseCount, tower.DinLifetimePulseCount);
}

TEST(MeterDataMapping, CountersBeyondDoublePrecisionKeepEveryDigit)
{
    MeterDataTableFixture table;
    MeterData tower = lumo::test::FilledZTowerReading();
    table.Save(tower);
    // Small counters stay numbers that SQL can add up; only the huge ones need the exact form.
    EXPECT_EQ(table.TypeOf(tower.Id(), QStringLiteral("Pulse2Ratio")), QStringLiteral("integer"));
    EXPECT_EQ(table.TypeOf(tower.Id(), QStringLiteral("DinResettablePulseCount1")), QStringLiteral("integer"));
    EXPECT_EQ(table.Select(tower.Id()).Column(QStringLiteral("DinResettablePulseCount1")), QVariant(qint64(-1)));
    EXPECT_EQ(table.TypeOf(tower.Id(), QStringLiteral("Voltage2")), QStringLiteral("real"));
    // This value is above 9223372036854775807, the largest signed 64-bit integer, so neither an
    // integer cell nor a double could carry it exactly.
    EXPECT_EQ(ReadBack(table, tower.Id()).LifetimeMSec, 18000000000000000123ULL);
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Passing through a
    // real would return 9007199254740992.
    EXPECT_EQ(ReadBack(table, tower.Id()).DinTotalHiSec[2], 9007199254740993ULL);
}

TEST(MeterDataMapping, ZTowerCellsReadAsBytesAndNullsAsDefaults)
{
    MeterDataTableFixture table;
    MeterData tower = lumo::test::FilledZTowerReading();
    table.Save(tower);
    table.Execute(QStringLiteral("UPDATE MeterData SET Power1 = 300, ReverseKilowattHourT2 = 300, Firmware = NULL, "
                                 "Output1On = NULL, MaxDemand = NULL, ComputerDate = NULL WHERE Id = %1")
                      .arg(tower.Id()));
    // Taken before the read because a NULL ComputerDate is read as the current time. The check
    // below allows 1000 ms of slack, enough for a value cut to whole seconds.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const MeterData read = ReadBack(table, tower.Id());
    // In a zTower row the Power1 cell supplies Din[0] and ReverseKilowattHourT2 supplies Dout[1].
    // Both are taken as bytes, so 300 keeps its low eight bits: 300 - 256 = 44.
    EXPECT_EQ(read.Din[0], 44);
    EXPECT_EQ(read.Dout[1], 44);
    EXPECT_EQ(read.Firmware, QString());
    EXPECT_FALSE(read.Output1On);
    EXPECT_EQ(read.MaxDemand, 0.0);
    EXPECT_GE(read.ComputerDate.toMSecsSinceEpoch() + 1000, before.toMSecsSinceEpoch());
}

TEST(MeterDataMapping, ModelFourteenRowIsReadAsZTowerAndUpdateNeedsFullArrays)
{
    MeterDataTableFixture table;
    MeterData tower = lumo::test::FilledZTowerReading();
    table.Save(tower);
    MeterData read = ReadBack(table, tower.Id());
    EXPECT_TRUE(read.IsZTower());
    ASSERT_EQ(read.DinTotalLoSec.size(), 4u);

    // The reading already has an Id, so this save takes the update path. An array that is too
    // short throws there instead of leaving some columns at their old values.
    tower.Dout.resize(2);
    EXPECT_THROW(table.Save(tower), lumo::core::OutOfBoundsException);
    // The same rule on the insert path, asked of the conversion directly. A partly filled array is
    // an error, unlike an empty one, which just adds no columns.
    MeterData fresh = lumo::test::FilledZTowerReading();
    fresh.DinPreviousHiMs.resize(3);
    EXPECT_THROW(fresh.Operator_Convert(), lumo::core::OutOfBoundsException);
}

TEST(MeterDataMapping, UpdateLeavesIdAndMeterIdAndDeletedRowIsInsertedAnew)
{
    MeterDataTableFixture table;
    MeterData reading = lumo::test::FilledMeterReading(12, 1);
    table.Save(reading);
    const qint64 firstId = reading.Id();
    // An update does not write MeterId: the row keeps 7 while the reading in memory says 99.
    reading.SetMeterId(99);
    table.Save(reading);
    EXPECT_EQ(table.Select(firstId).Column(QStringLiteral("MeterId")).toLongLong(), 7);

    table.Execute(QStringLiteral("DELETE FROM MeterData WHERE Id = %1").arg(firstId));
    // An Id of 0 turns the next save into an insert. That path does write MeterId, so the 99 set
    // earlier reaches the table only now, in a row with a new Id.
    reading.PersistentObjectInterface_Id(0);
    table.Save(reading);
    EXPECT_NE(reading.Id(), firstId);
    EXPECT_EQ(table.Select(reading.Id()).Column(QStringLiteral("MeterId")).toLongLong(), 99);
}

// Reading a row never asks the user anything: each fault is an error of that read.
TEST(MeterDataMapping, BadRowsFailTheReadWithoutADialog)
{
    MeterDataTableFixture table;
    MeterData reading = lumo::test::FilledMeterReading(12, 1);
    table.Save(reading);
    const qint64 id = reading.Id();

    // Each fault is put into a newly selected copy of the good row, so the faults do not add up
    // and the table itself stays unchanged.
    auto missing = table.Select(id);
    missing.Drop(QStringLiteral("Frequency"));
    MeterData target;
    EXPECT_THROW(target.Operator_Convert(missing), lumo::core::NilObjectException);

    auto badNumber = table.Select(id);
    // The cells are keyed by lower-case column name, so this replaces the KilowattHour value. A
    // key in mixed case would add a second entry beside it.
    badNumber.mCells.insert(QStringLiteral("kilowatthour"), QStringLiteral("lots"));
    EXPECT_THROW(target.Operator_Convert(badNumber), lumo::core::TypeMismatchException);

    // A null QString stands for a NULL cell and is reported as an empty text in the message. The
    // last text has the shape of a date, but month 13 and day 45 do not exist.
    for (const QString& text : {QString(), QStringLiteral("yesterday"), QStringLiteral("2024-13-45 10:00:00")}) {
        auto badDate = table.Select(id);
        badDate.mCells.insert(QStringLiteral("date"), text.isNull() ? QVariant() : QVariant(text));
        try {
            MeterData r;
            r.Operator_Convert(badDate);
            ADD_FAILURE() << "no error for date " << text.toStdString();
        } catch (const lumo::core::NilObjectException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid date \"%1\", MeterData:%2.").arg(text).arg(id));
        }
    }
}
