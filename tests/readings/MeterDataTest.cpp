/*
 * Checks a reading on its own, without a database or a loaded meter. The tests cover the state the
 * constructor leaves, the answers that depend on the model code, the forward and net energy sums,
 * and the fixed table from display keys to column names. Each test builds the objects it needs, so
 * they can run in any order.
 */
#include "readings/MeterData.h"

#include "core/util/Clock.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using lumo::readings::MeterData;

// A new reading must have Id 0, which marks it as not yet stored, and must take both of its dates
// from the clock passed in.
TEST(MeterData, NewReadingOfAMeterRowStartsEmptyWithBothDatesNow)
{
    // The zone has to be in force before the reading is built, because the expected date carries
    // the local offset.
    lumo::test::ScopedTimeZone zone("America/New_York");
    // New York is on summer time on 1 July, four hours behind UTC, so 16:00 UTC has to appear as
    // 12:00 with an offset of -14400 seconds.
    lumo::core::ManualClock clock(QDateTime(QDate(2024, 7, 1), QTime(16, 0, 0), Qt::UTC));
    const MeterData reading(7, clock);
    EXPECT_EQ(reading.MeterId(), 7);
    EXPECT_EQ(reading.Id(), 0);
    // Milliseconds since the epoch name the instant whatever the offset, so this checks the moment
    // alone; the offset and the wall time are checked separately below.
    EXPECT_EQ(reading.MeterDate.toMSecsSinceEpoch(), clock.Now().toMSecsSinceEpoch());
    EXPECT_EQ(reading.ComputerDate.toMSecsSinceEpoch(), clock.Now().toMSecsSinceEpoch());
    EXPECT_EQ(reading.MeterDate.offsetFromUtc(), -4 * 3600);  // the computer's zone, summer time
    EXPECT_EQ(reading.MeterDate.time(), QTime(12, 0, 0));
    EXPECT_EQ(reading.MeterModel, 0);
    EXPECT_EQ(reading.KilowattHour, 0.0);
    EXPECT_TRUE(reading.Firmware.isEmpty());
    EXPECT_FALSE(reading.DeltasCalculated);
    EXPECT_FALSE(reading.PulseCountDeltasCalculated);
    // The lists start without elements rather than with zeros, so code that indexes them must
    // check their size first.
    EXPECT_TRUE(reading.Ain.empty() && reading.Din.empty() && reading.Dout.empty() &&
                reading.DinResettablePulseCount.empty() && reading.DinLifetimePulseCount.empty() &&
                reading.DinCurrentLevelMSec.empty() && reading.DinPreviousHiMs.empty() &&
                reading.DinPreviousLoMs.empty() && reading.DinTotalHiSec.empty() && reading.DinTotalLoSec.empty());
    EXPECT_EQ(reading.PersistentObjectInterface_TableName(), QStringLiteral("MeterData"));
    // A reading made with meter id -1 and no clock argument gives the same name, so the table name
    // does not hang on the meter.
    EXPECT_EQ(MeterData(-1).PersistentObjectInterface_TableName(), QStringLiteral("MeterData"));
}

// Codes 11 to 14 each satisfy exactly one of the four model tests, and the sampled codes from 0 to
// 10 satisfy none. Pulse counts do not follow the same split: they are expected for every listed
// code except 11 and 14, so a model that passes no test still has them.
TEST(MeterData, ModelTestsFollowTheModelCode)
{
    const struct {
        int Model;
        bool V3, V4, V5, ZTower, PulseCounts;
    } cases[] = {
        {0, false, false, false, false, true},   {1, false, false, false, false, true},
        {6, false, false, false, false, true},   {9, false, false, false, false, true},
        {10, false, false, false, false, true},  {11, true, false, false, false, false},
        {12, false, true, false, false, true},   {13, false, false, true, false, true},
        {14, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        // A fresh reading for each case keeps one model's state from reaching the next, and the
        // streamed code names the case that failed.
        MeterData reading;
        reading.MeterModel = c.Model;
        EXPECT_EQ(reading.IsV3(), c.V3) << c.Model;
        EXPECT_EQ(reading.IsV4(), c.V4) << c.Model;
        EXPECT_EQ(reading.IsV5(), c.V5) << c.Model;
        EXPECT_EQ(reading.IsZTower(), c.ZTower) << c.Model;
        EXPECT_EQ(reading.hasPulseCounts(), c.PulseCounts) << c.Model;
    }
}

// Forward energy is the total less the reverse energy, and net energy takes the reverse off once
// more: 100 - 30 = 70, then 70 - 30 = 40. The inputs are whole numbers, which doubles hold
// exactly, so plain equality is enough.
TEST(MeterData, ForwardAndNetKilowattHours)
{
    MeterData reading;
    reading.KilowattHour = 100.0;
    reading.ReverseKilowattHour = 30.0;
    EXPECT_EQ(reading.ForwardKilowattHour(), 70.0);
    EXPECT_EQ(reading.NetKilowattHour(), 40.0);
    // A total below the reverse energy must give negative results, not zero: 10 - 30 = -20, then
    // -20 - 30 = -50.
    reading.KilowattHour = 10.0;
    EXPECT_EQ(reading.ForwardKilowattHour(), -20.0);
    EXPECT_EQ(reading.NetKilowattHour(), -50.0);
}

// Both the size and every pair are pinned, so adding, dropping or renaming a key means changing
// this test as well.
TEST(MeterData, DatabaseColumnsMapDisplayKeysToColumns)
{
    const auto& columns = MeterData::DatabaseColumns();
    EXPECT_EQ(columns.size(), 66);
    // Equal addresses show that the table is one shared object and not a new copy for each call.
    EXPECT_EQ(&columns, &MeterData::DatabaseColumns());
    EXPECT_EQ(columns.value(QStringLiteral("Meter Date")), QStringLiteral("Date"));
    EXPECT_EQ(columns.value(QStringLiteral("Total Power (Watts)")), QStringLiteral("Power4"));
    // The key holds a Greek theta written as two UTF-8 bytes. It must be decoded with fromUtf8,
    // since Latin-1 would make two characters of it and the lookup would miss.
    EXPECT_EQ(columns.value(QString::fromUtf8("Cos\xce\xb8 2 (Power Factor 2)")), QStringLiteral("Cos2"));
    EXPECT_EQ(columns.value(QStringLiteral("Settable Pulse Output Ratio")), QStringLiteral("CFRatio"));
    EXPECT_EQ(columns.value(QStringLiteral("Pulse 4 Ratio")), QStringLiteral("Pulse4Ratio"));
    // Not everything that can be shown has an entry. Forward energy is calculated from two
    // columns, and the meter number is left out although the table has a MeterNumber column. The
    // test uses contains because value would return an empty string for a missing key without any
    // sign of it.
    EXPECT_FALSE(columns.contains(QStringLiteral("Meter Number")));
    EXPECT_FALSE(columns.contains(QStringLiteral("Analog Input 1")));
    EXPECT_FALSE(columns.contains(QStringLiteral("Forward Kilowatt Hour")));

    // Every pair, as the trigger engine and the rule editor look columns up.
    const char* const pairs[][2] = {
        {"Model", "MeterModel"}, {"Meter Date", "Date"}, {"Meter Day of Week", "DayOfWeek"},
        {"Computer Date", "ComputerDate"}, {"Firmware", "Firmware"}, {"CT Ratio", "FiveACTRatio"},
        {"Settable Pulse Output Ratio", "CFRatio"}, {"Decimal Places", "DecimalPlaces"},
        {"Auto Reset Max Demand", "AutoResetMaxDemand"}, {"Max Demand", "MaxDemand"},
        {"Max Demand Period", "MaxDemandPeriod"}, {"Total Kilowatt Hour", "KilowattHour"},
        {"Total Kilowatt Hour T1 (TOU1)", "KilowattHourT1"}, {"Total Kilowatt Hour T2 (TOU2)", "KilowattHourT2"},
        {"Total Kilowatt Hour T3 (TOU3)", "KilowattHourT3"}, {"Total Kilowatt Hour T4 (TOU4)", "KilowattHourT4"},
        {"Total Kilowatt Hour L1", "KilowattHourL1"}, {"Total Kilowatt Hour L2", "KilowattHourL2"},
        {"Total Kilowatt Hour L3", "KilowattHourL3"}, {"Reverse Kilowatt Hour", "ReverseKilowattHour"},
        {"Reverse Kilowatt Hour T1", "ReverseKilowattHourT1"}, {"Reverse Kilowatt Hour T2", "ReverseKilowattHourT2"},
        {"Reverse Kilowatt Hour T3", "ReverseKilowattHourT3"}, {"Reverse Kilowatt Hour T4", "ReverseKilowattHourT4"},
        {"Reverse Kilowatt Hour L1", "ReverseKilowattHourL1"}, {"Reverse Kilowatt Hour L2", "ReverseKilowattHourL2"},
        {"Reverse Kilowatt Hour L3", "ReverseKilowattHourL3"},
        {"Resettable Total Kilowatt Hour", "ResettableKilowattHour"},
        {"Resettable Reverse Kilowatt Hour", "ResettableReverseKilowattHour"},
        {"Reactive Kilowatt Hour (kVARh)", "ReactiveKilowattHour"}, {"Voltage 1", "Voltage1"},
        {"Voltage 2", "Voltage2"}, {"Voltage 3", "Voltage3"}, {"Current 1 (Amps 1)", "Current1"},
        {"Current 2 (Amps 2)", "Current2"}, {"Current 3 (Amps 3)", "Current3"}, {"Power 1 (Watts 1)", "Power1"},
        {"Power 2 (Watts 2)", "Power2"}, {"Power 3 (Watts 3)", "Power3"}, {"Total Power (Watts)", "Power4"},
        {"Cos\xce\xb8 1 (Power Factor 1)", "Cos1"}, {"Cos\xce\xb8 2 (Power Factor 2)", "Cos2"},
        {"Cos\xce\xb8 3 (Power Factor 3)", "Cos3"}, {"Reactive Power L1 (VARs)", "ReactivePowerL1"},
        {"Reactive Power L2", "ReactivePowerL2"}, {"Reactive Power L3", "ReactivePowerL3"},
        {"Total Reactive Power", "TotalReactivePower"}, {"Frequency (Hz)", "Frequency"},
        {"Pulse 1 Count", "Pulse1Count"}, {"Pulse 2 Count", "Pulse2Count"}, {"Pulse 3 Count", "Pulse3Count"},
        {"Pulse 4 Count", "Pulse4Count"}, {"Pulse 1 Ratio", "Pulse1Ratio"}, {"Pulse 2 Ratio", "Pulse2Ratio"},
        {"Pulse 3 Ratio", "Pulse3Ratio"}, {"Pulse 4 Ratio", "Pulse4Ratio"},
        {"Pulse Input State 1", "PulseInput1Hi"}, {"Pulse Input State 2", "PulseInput2Hi"},
        {"Pulse Input State 3", "PulseInput3Hi"}, {"Current Direction L1", "CurrentDirectionL1Forward"},
        {"Current Direction L2", "CurrentDirectionL2Forward"}, {"Current Direction L3", "CurrentDirectionL3Forward"},
        {"Output 1", "Output1On"}, {"Output 2", "Output2On"}, {"Checksum", "Checksum"},
        {"Checksum Calculated", "ChecksumCalculated"},
    };
    // Inserting a repeated key would overwrite the earlier pair, so the size check below also
    // catches a duplicate in the list.
    QHash<QString, QString> expected;
    for (const auto& pair : pairs)
        expected.insert(QString::fromUtf8(pair[0]), QString::fromLatin1(pair[1]));
    // Together with the same size expected of the real table, this makes the comparison complete:
    // 66 distinct expected keys found in a table of 66 leave no room for an extra one.
    ASSERT_EQ(expected.size(), 66);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(columns.value(it.key(), QStringLiteral("<none>")), it.value()) << it.key().toStdString();
}
