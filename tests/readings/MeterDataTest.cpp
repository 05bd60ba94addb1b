#include "readings/MeterData.h"

#include "core/util/Clock.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using lumo::readings::MeterData;

TEST(MeterData, NewReadingOfAMeterRowStartsEmptyWithBothDatesNow)
{
    lumo::test::ScopedTimeZone zone("America/New_York");
    lumo::core::ManualClock clock(QDateTime(QDate(2024, 7, 1), QTime(16, 0, 0), Qt::UTC));
    const MeterData reading(7, clock);
    EXPECT_EQ(reading.MeterId(), 7);
    EXPECT_EQ(reading.Id(), 0);
    EXPECT_EQ(reading.MeterDate.toMSecsSinceEpoch(), clock.Now().toMSecsSinceEpoch());
    EXPECT_EQ(reading.ComputerDate.toMSecsSinceEpoch(), clock.Now().toMSecsSinceEpoch());
    EXPECT_EQ(reading.MeterDate.offsetFromUtc(), -4 * 3600);  // the computer's zone, summer time
    EXPECT_EQ(reading.MeterDate.time(), QTime(12, 0, 0));
    EXPECT_EQ(reading.MeterModel, 0);
    EXPECT_EQ(reading.KilowattHour, 0.0);
    EXPECT_TRUE(reading.Firmware.isEmpty());
    EXPECT_FALSE(reading.DeltasCalculated);
    EXPECT_FALSE(reading.PulseCountDeltasCalculated);
    EXPECT_TRUE(reading.Ain.empty() && reading.Din.empty() && reading.Dout.empty() &&
                reading.DinResettablePulseCount.empty() && reading.DinLifetimePulseCount.empty() &&
                reading.DinCurrentLevelMSec.empty() && reading.DinPreviousHiMs.empty() &&
                reading.DinPreviousLoMs.empty() && reading.DinTotalHiSec.empty() && reading.DinTotalLoSec.empty());
    EXPECT_EQ(reading.PersistentObjectInterface_TableName(), QStringLiteral("MeterData"));
    EXPECT_EQ(MeterData(-1).PersistentObjectInterface_TableName(), QStringLiteral("MeterData"));
}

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
        MeterData reading;
        reading.MeterModel = c.Model;
        EXPECT_EQ(reading.IsV3(), c.V3) << c.Model;
        EXPECT_EQ(reading.IsV4(), c.V4) << c.Model;
        EXPECT_EQ(reading.IsV5(), c.V5) << c.Model;
        EXPECT_EQ(reading.IsZTower(), c.ZTower) << c.Model;
        EXPECT_EQ(reading.hasPulseCounts(), c.PulseCounts) << c.Model;
    }
}

TEST(MeterData, ForwardAndNetKilowattHours)
{
    MeterData reading;
    reading.KilowattHour = 100.0;
    reading.ReverseKilowattHour = 30.0;
    EXPECT_EQ(reading.ForwardKilowattHour(), 70.0);
    EXPECT_EQ(reading.NetKilowattHour(), 40.0);
    reading.KilowattHour = 10.0;
    EXPECT_EQ(reading.ForwardKilowattHour(), -20.0);
    EXPECT_EQ(reading.NetKilowattHour(), -50.0);
}

TEST(MeterData, DatabaseColumnsMapDisplayKeysToColumns)
{
    const auto& columns = MeterData::DatabaseColumns();
    EXPECT_EQ(columns.size(), 66);
    EXPECT_EQ(&columns, &MeterData::DatabaseColumns());
    EXPECT_EQ(columns.value(QStringLiteral("Meter Date")), QStringLiteral("Date"));
    EXPECT_EQ(columns.value(QStringLiteral("Total Power (Watts)")), QStringLiteral("Power4"));
    EXPECT_EQ(columns.value(QString::fromUtf8("Cos\xce\xb8 2 (Power Factor 2)")), QStringLiteral("Cos2"));
    EXPECT_EQ(columns.value(QStringLiteral("Settable Pulse Output Ratio")), QStringLiteral("CFRatio"));
    EXPECT_EQ(columns.value(QStringLiteral("Pulse 4 Ratio")), QStringLiteral("Pulse4Ratio"));
    EXPECT_FALSE(columns.contains(QStringLiteral("Meter Number")));
    EXPECT_FALSE(columns.contains(QStringLiteral("Analog Input 1")));
    EXPECT_FALSE(columns.contains(QStringLiteral("Forward Kilowatt Hour")));
}
