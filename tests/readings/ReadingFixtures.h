#pragma once

#include "readings/MeterData.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumo::test {

// A meter reading with a distinct value in every stored field.
inline readings::MeterData FilledMeterReading(int model, qint64 seed)
{
    readings::MeterData r(7);
    r.MeterNumber = 300000000000LL + seed;
    r.MeterModel = model;
    r.Sequence = quint64(1718000000000LL + seed);
    r.Firmware = QStringLiteral("V%1.02").arg(seed);
    r.MeterDate = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::OffsetFromUTC, -5 * 3600);
    r.ComputerDate = QDateTime(QDate(2024, 3, 5), QTime(20, 7, 11), Qt::OffsetFromUTC, 3600);
    r.DayOfWeek = 3;
    double d = 0.125 + double(seed);
    for (double* f : {&r.KilowattHour, &r.KilowattHourT1, &r.KilowattHourT2, &r.KilowattHourT3, &r.KilowattHourT4,
                      &r.KilowattHourL1, &r.KilowattHourL2, &r.KilowattHourL3, &r.ReverseKilowattHour,
                      &r.ReverseKilowattHourT1, &r.ReverseKilowattHourT2, &r.ReverseKilowattHourT3,
                      &r.ReverseKilowattHourT4, &r.ReverseKilowattHourL1, &r.ReverseKilowattHourL2,
                      &r.ReverseKilowattHourL3, &r.ResettableKilowattHour, &r.ResettableReverseKilowattHour,
                      &r.ReactiveKilowattHour, &r.Voltage1, &r.Voltage2, &r.Voltage3, &r.Current1, &r.Current2,
                      &r.Current3, &r.Cos1, &r.Cos2, &r.Cos3, &r.ReactivePowerL1, &r.ReactivePowerL2,
                      &r.ReactivePowerL3, &r.TotalReactivePower, &r.Frequency, &r.MaxDemand, &r.Pulse1Count,
                      &r.Pulse2Count, &r.Pulse3Count, &r.Pulse4Count, &r.DeltaTotalKilowattHour,
                      &r.DeltaForwardKilowattHour, &r.DeltaReverseKilowattHour, &r.DeltaNetKilowattHour}) {
        *f = d;
        d = d * 1.37 + 0.1;  // no two alike, with fractions that must survive exactly
    }
    qint64 i = 11 + seed;
    for (qint64* f : {&r.Power1, &r.Power2, &r.Power3, &r.Power4, &r.MaxDemandPeriod, &r.AutoResetMaxDemand,
                      &r.DecimalPlaces, &r.CTRatio, &r.PulseOutputRatio, &r.Pulse1Ratio, &r.Pulse2Ratio,
                      &r.Pulse3Ratio, &r.Pulse4Ratio, &r.DeltaPulse1Count, &r.DeltaPulse2Count,
                      &r.DeltaPulse3Count}) {
        *f = i;
        i = i * 3 + 1;
    }
    r.DeltaPulse4Count = -480;
    r.Power4 = std::numeric_limits<qint64>::min() + 1;
    r.Cos1Sign = QStringLiteral("L");
    r.Cos2Sign = QStringLiteral("C");
    r.Cos3Sign = QString();
    r.PulseInput1Hi = true;
    r.PulseInput3Hi = true;
    r.Output2On = true;
    r.CurrentDirectionL1Forward = true;
    r.CurrentDirectionL3Forward = true;
    r.DeltasCalculated = true;
    r.PulseCountDeltasCalculated = true;
    r.Checksum = QStringLiteral("A1B2");
    r.ChecksumCalculated = QStringLiteral("A1B3");
    return r;
}

// A zTower reading with counters that need all 64 bits.
inline readings::MeterData FilledZTowerReading()
{
    readings::MeterData r = FilledMeterReading(readings::MeterData::ModelZTower, 40);
    r.Ain = {0.5, 1.25, -3.75, 4.0, 1e-9, 6.02e23, 7.0, 8.125};
    r.Din = {0, 1, 255, 128};
    r.Dout = {1, 0, 1, 254};
    const quint64 big = std::numeric_limits<quint64>::max();
    r.DinLifetimePulseCount = {big, (quint64(1) << 63), (quint64(1) << 53) + 1, 42};
    r.DinTotalHiSec = {(quint64(1) << 62) + 3, 0, 9007199254740993ULL, 1};
    r.DinCurrentLevelMSec = {123456789012345ULL, big - 1, 5, 6};
    r.DinPreviousHiMs = {7, 8, (quint64(1) << 63) + 12345, 10};
    r.DinPreviousLoMs = {11, 12, 13, big - 99};
    r.DinResettablePulseCount = {big, 1, 2, (quint64(1) << 63) + 1};
    r.DinTotalLoSec = {0, 9007199254740993ULL, 3, 4};
    r.LifetimeMSec = 18000000000000000123ULL;
    return r;
}

// Every stored field of two readings; dates compare as instants.
inline void ExpectSameStoredFields(const readings::MeterData& a, const readings::MeterData& b)
{
#define LUMO_SAME(field) EXPECT_EQ(a.field, b.field) << #field
    LUMO_SAME(MeterId());
    LUMO_SAME(MeterNumber);
    LUMO_SAME(MeterModel);
    LUMO_SAME(Sequence);
    LUMO_SAME(Firmware);
    EXPECT_EQ(a.MeterDate.toMSecsSinceEpoch(), b.MeterDate.toMSecsSinceEpoch());
    EXPECT_EQ(a.ComputerDate.toMSecsSinceEpoch(), b.ComputerDate.toMSecsSinceEpoch());
    LUMO_SAME(DayOfWeek);
    LUMO_SAME(MaxDemand);
    LUMO_SAME(MaxDemandPeriod);
    LUMO_SAME(AutoResetMaxDemand);
    LUMO_SAME(DecimalPlaces);
    LUMO_SAME(CTRatio);
    LUMO_SAME(PulseOutputRatio);
    LUMO_SAME(Output1On);
    LUMO_SAME(Output2On);
    LUMO_SAME(Checksum);
    LUMO_SAME(ChecksumCalculated);
    LUMO_SAME(DeltaTotalKilowattHour);
    LUMO_SAME(DeltaForwardKilowattHour);
    LUMO_SAME(DeltaReverseKilowattHour);
    LUMO_SAME(DeltaNetKilowattHour);
    LUMO_SAME(DeltaPulse1Count);
    LUMO_SAME(DeltaPulse2Count);
    LUMO_SAME(DeltaPulse3Count);
    LUMO_SAME(DeltaPulse4Count);
    LUMO_SAME(DeltasCalculated);
    LUMO_SAME(PulseCountDeltasCalculated);
    if (a.IsZTower()) {
        LUMO_SAME(Ain);
        LUMO_SAME(Din);
        LUMO_SAME(Dout);
        LUMO_SAME(DinResettablePulseCount);
        LUMO_SAME(DinLifetimePulseCount);
        LUMO_SAME(DinCurrentLevelMSec);
        LUMO_SAME(DinPreviousHiMs);
        LUMO_SAME(DinPreviousLoMs);
        LUMO_SAME(DinTotalHiSec);
        LUMO_SAME(DinTotalLoSec);
        LUMO_SAME(LifetimeMSec);
        return;
    }
    LUMO_SAME(KilowattHour);
    LUMO_SAME(KilowattHourT1);
    LUMO_SAME(KilowattHourT2);
    LUMO_SAME(KilowattHourT3);
    LUMO_SAME(KilowattHourT4);
    LUMO_SAME(KilowattHourL1);
    LUMO_SAME(KilowattHourL2);
    LUMO_SAME(KilowattHourL3);
    LUMO_SAME(ReverseKilowattHour);
    LUMO_SAME(ReverseKilowattHourT1);
    LUMO_SAME(ReverseKilowattHourT2);
    LUMO_SAME(ReverseKilowattHourT3);
    LUMO_SAME(ReverseKilowattHourT4);
    LUMO_SAME(ReverseKilowattHourL1);
    LUMO_SAME(ReverseKilowattHourL2);
    LUMO_SAME(ReverseKilowattHourL3);
    LUMO_SAME(ResettableKilowattHour);
    LUMO_SAME(ResettableReverseKilowattHour);
    LUMO_SAME(ReactiveKilowattHour);
    LUMO_SAME(Voltage1);
    LUMO_SAME(Voltage2);
    LUMO_SAME(Voltage3);
    LUMO_SAME(Current1);
    LUMO_SAME(Current2);
    LUMO_SAME(Current3);
    LUMO_SAME(Power1);
    LUMO_SAME(Power2);
    LUMO_SAME(Power3);
    LUMO_SAME(Power4);
    LUMO_SAME(Cos1);
    LUMO_SAME(Cos2);
    LUMO_SAME(Cos3);
    LUMO_SAME(Cos1Sign);
    LUMO_SAME(Cos2Sign);
    LUMO_SAME(Cos3Sign);
    LUMO_SAME(ReactivePowerL1);
    LUMO_SAME(ReactivePowerL2);
    LUMO_SAME(ReactivePowerL3);
    LUMO_SAME(TotalReactivePower);
    LUMO_SAME(Frequency);
    LUMO_SAME(Pulse1Ratio);
    LUMO_SAME(Pulse2Ratio);
    LUMO_SAME(Pulse3Ratio);
    LUMO_SAME(Pulse4Ratio);
    LUMO_SAME(Pulse1Count);
    LUMO_SAME(Pulse2Count);
    LUMO_SAME(Pulse3Count);
    LUMO_SAME(Pulse4Count);
    LUMO_SAME(PulseInput1Hi);
    LUMO_SAME(PulseInput2Hi);
    LUMO_SAME(PulseInput3Hi);
    LUMO_SAME(CurrentDirectionL1Forward);
    LUMO_SAME(CurrentDirectionL2Forward);
    LUMO_SAME(CurrentDirectionL3Forward);
#undef LUMO_SAME
}

}  // namespace lumo::test
