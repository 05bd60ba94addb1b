/*
 * Checks how RecordDeltas fills a reading's differences from the reading before it. The tests
 * build their readings by hand, call RecordDeltas with a pointer to the previous one or with null,
 * and compare the delta fields. The energy figures are binary fractions such as 0.75 and 0.25, so
 * comparing doubles exactly holds; figures like 0.1 would need a tolerance.
 */
#include "readings/MeterData.h"

#include <gtest/gtest.h>

using lumo::readings::MeterData;

TEST(MeterDataDeltas, FirstReadingHasNoDifferencesButIsMarkedCalculated)
{
    MeterData reading;
    reading.KilowattHour = 1201.25;
    reading.ReverseKilowattHour = 3.5;
    reading.Pulse1Count = 77;
    reading.DinLifetimePulseCount = {5, 6, 7, 8};
    reading.RecordDeltas(nullptr);
    EXPECT_TRUE(reading.DeltasCalculated);
    EXPECT_TRUE(reading.PulseCountDeltasCalculated);
    for (double d : {reading.DeltaTotalKilowattHour, reading.DeltaForwardKilowattHour,
                     reading.DeltaReverseKilowattHour, reading.DeltaNetKilowattHour})
        EXPECT_EQ(d, 0.0);
    for (qint64 d : {reading.DeltaPulse1Count, reading.DeltaPulse2Count, reading.DeltaPulse3Count,
                     reading.DeltaPulse4Count})
        EXPECT_EQ(d, 0);
}

TEST(MeterDataDeltas, EnergyAndPulseDifferencesAgainstThePreviousReading)
{
    MeterData previous;
    previous.KilowattHour = 1200.5;
    previous.ReverseKilowattHour = 10.0;
    previous.Pulse1Count = 500;
    previous.Pulse2Count = 3.2;
    previous.Pulse3Count = 0;
    previous.Pulse4Count = 9;
    MeterData reading;
    reading.KilowattHour = 1201.25;
    reading.ReverseKilowattHour = 10.5;
    reading.Pulse1Count = 20;    // counter reset: negative, not clamped
    reading.Pulse2Count = 10.7;  // 10 - 3.2 = 6.8, cut to 6
    reading.Pulse3Count = 4;
    reading.Pulse4Count = 9;
    // Copied before the call, so that the checks below can show the previous reading is read and
    // not written.
    const MeterData before = previous;
    reading.RecordDeltas(&previous);
    EXPECT_EQ(reading.DeltaTotalKilowattHour, 0.75);
    EXPECT_EQ(reading.DeltaReverseKilowattHour, 0.5);
    // Forward is the total difference less the reverse one, 0.75 - 0.5. Net takes the reverse off
    // once more, 0.25 - 0.5.
    EXPECT_EQ(reading.DeltaForwardKilowattHour, 0.25);
    EXPECT_EQ(reading.DeltaNetKilowattHour, -0.25);
    EXPECT_EQ(reading.DeltaPulse1Count, -480);
    // The order of cutting shows here: 10.7 - 3.2 = 7.5 would end as 7, and so would 10 - 3.
    EXPECT_EQ(reading.DeltaPulse2Count, 6);
    EXPECT_EQ(reading.DeltaPulse3Count, 4);
    EXPECT_EQ(reading.DeltaPulse4Count, 0);
    EXPECT_EQ(previous.DeltaTotalKilowattHour, before.DeltaTotalKilowattHour);
    EXPECT_FALSE(previous.DeltasCalculated);

    // Running it again with the same previous reading gives the same fields.
    reading.RecordDeltas(&previous);
    EXPECT_EQ(reading.DeltaPulse2Count, 6);
    EXPECT_EQ(reading.DeltaTotalKilowattHour, 0.75);
}

TEST(MeterDataDeltas, ZTowerUsesLifetimeCountsOnly)
{
    MeterData previous;
    previous.DinLifetimePulseCount = {90, 0, 9, 3};
    previous.Pulse1Count = 1000;
    MeterData reading;
    reading.MeterModel = MeterData::ModelZTower;
    reading.DinLifetimePulseCount = {100, 0, 7, 3};
    // A decoy: taken from the pulse counts, input 1 would give 5 - 1000 = -995.
    reading.Pulse1Count = 5;
    reading.Pulse4Count = 123;
    reading.RecordDeltas(&previous);
    EXPECT_EQ(reading.DeltaPulse1Count, 10);
    EXPECT_EQ(reading.DeltaPulse2Count, 0);
    EXPECT_EQ(reading.DeltaPulse3Count, -2);
    EXPECT_EQ(reading.DeltaPulse4Count, 0);

    // The new reading's kind alone decides: a meter reading after a zTower one uses pulse counts.
    MeterData meterReading;
    meterReading.Pulse1Count = 1010;
    // The decoy the other way round: lifetime counts would give 500 - 90 = 410 on input 1.
    meterReading.DinLifetimePulseCount = {500, 500, 500, 500};
    meterReading.RecordDeltas(&previous);
    EXPECT_EQ(meterReading.DeltaPulse1Count, 10);
    EXPECT_EQ(meterReading.DeltaPulse2Count, 0);
}
