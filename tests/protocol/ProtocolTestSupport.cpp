#include "ProtocolTestSupport.h"

#include "meters/LocalMeter.h"
#include "readings/MeterData.h"

#include <gtest/gtest.h>

namespace lumo::protocol::test {

qint64 ModelOf(const simulator::SimulatedMeter::Config& config)
{
    switch (config.Generation) {
    case 3:
        return 11;
    case 4:
        return 12;
    case 5:
        return 13;
    default:
        return config.Model;
    }
}

std::shared_ptr<meters::Meter> MakeMeter(const simulator::SimulatedMeter::Config& config)
{
    if (config.Generation == 2)
        return meters::LocalMeterV2::Create(QStringLiteral("Test"), config.Number, ModelOf(config),
                                            QString(), 60);
    return meters::LocalMeterV3::Create(QStringLiteral("Test"), config.Number, ModelOf(config),
                                        QString(), 60);
}

QByteArray Resealed(QByteArray frame, int generation)
{
    if (generation == 2) {
        frame[254] = static_cast<char>(simulator::SimulatorChecks::Sum7(frame.mid(1, 253)));
    } else {
        const quint16 crc = simulator::SimulatorChecks::Crc16(frame.mid(1, 252));
        frame[253] = static_cast<char>(crc & 0x7F);
        frame[254] = static_cast<char>((crc >> 8) & 0x7F);
    }
    return frame;
}

QByteArray WithField(QByteArray frame, int offset, const QByteArray& text)
{
    frame.replace(offset, text.size(), text);
    return frame;
}

void ExpectReadingMatches(const readings::MeterData& d, const simulator::SimulatedReading& s,
                          int generation, bool withRequestB)
{
    const QDateTime clock(s.MeterClock.date(), s.MeterClock.time(), Qt::UTC);
    EXPECT_EQ(d.MeterDate.toUTC(), clock);
    EXPECT_EQ(d.DayOfWeek, s.MeterClock.date().dayOfWeek() % 7 + 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ((&d.Voltage1)[i], s.Voltage[i]) << "voltage " << i;
        EXPECT_DOUBLE_EQ((&d.Current1)[i], s.Current[i]) << "current " << i;
        EXPECT_DOUBLE_EQ((&d.Cos1)[i], s.Cos[i]) << "cos " << i;
    }
    EXPECT_EQ(d.Power1, s.Power[0]);
    EXPECT_EQ(d.Power2, s.Power[1]);
    EXPECT_EQ(d.Power3, s.Power[2]);
    EXPECT_EQ(d.Power4, s.TotalPower);
    EXPECT_EQ(d.Cos1Sign, QString(QLatin1Char(s.CosSign[0])));
    EXPECT_EQ(d.Cos2Sign, QString(QLatin1Char(s.CosSign[1])));
    EXPECT_EQ(d.Cos3Sign, QString(QLatin1Char(s.CosSign[2])));
    if (generation <= 3 || withRequestB) {
        EXPECT_DOUBLE_EQ(d.KilowattHourT1, s.KilowattHourT[0]);
        EXPECT_DOUBLE_EQ(d.KilowattHourT4, s.KilowattHourT[3]);
        EXPECT_DOUBLE_EQ(d.ReverseKilowattHourT2, s.ReverseKilowattHourT[1]);
        EXPECT_DOUBLE_EQ(d.MaxDemand, s.MaxDemand);
        EXPECT_EQ(d.MaxDemandPeriod, s.MaxDemandPeriod);
        EXPECT_EQ(d.CTRatio, s.CTRatio);
        EXPECT_EQ(d.Pulse1Ratio, s.PulseRatio[0]);
        EXPECT_EQ(d.Pulse3Ratio, s.PulseRatio[2]);
    }
    if (generation <= 3) {
        EXPECT_DOUBLE_EQ(d.KilowattHour, s.KilowattHour);
        EXPECT_DOUBLE_EQ(d.ReverseKilowattHour, s.ReverseKilowattHour);
        EXPECT_DOUBLE_EQ(d.Pulse1Count, static_cast<double>(s.PulseCount[0]));
        EXPECT_DOUBLE_EQ(d.Pulse3Count, static_cast<double>(s.PulseCount[2]));
        return;
    }
    if (withRequestB) {
        EXPECT_EQ(d.AutoResetMaxDemand, s.AutoResetMaxDemand);
        EXPECT_EQ(d.PulseOutputRatio, s.PulseOutputRatio);
        return;
    }
    EXPECT_EQ(d.DecimalPlaces, s.DecimalPlaces);
    EXPECT_DOUBLE_EQ(d.KilowattHour, s.KilowattHour);
    EXPECT_DOUBLE_EQ(d.ReactiveKilowattHour, s.ReactiveKilowattHour);
    EXPECT_DOUBLE_EQ(d.ReverseKilowattHour, s.ReverseKilowattHour);
    EXPECT_DOUBLE_EQ(d.KilowattHourL2, s.KilowattHourL[1]);
    EXPECT_DOUBLE_EQ(d.ReverseKilowattHourL3, s.ReverseKilowattHourL[2]);
    EXPECT_DOUBLE_EQ(d.ResettableKilowattHour, s.ResettableKilowattHour);
    EXPECT_DOUBLE_EQ(d.ResettableReverseKilowattHour, s.ResettableReverseKilowattHour);
    EXPECT_DOUBLE_EQ(d.ReactivePowerL1, static_cast<double>(s.ReactivePower[0]));
    EXPECT_DOUBLE_EQ(d.TotalReactivePower, static_cast<double>(s.TotalReactivePower));
    EXPECT_DOUBLE_EQ(d.Frequency, s.Frequency);
    EXPECT_DOUBLE_EQ(d.Pulse2Count, static_cast<double>(s.PulseCount[1]));
    EXPECT_EQ(d.PulseInput1Hi, s.InputHigh[0]);
    EXPECT_EQ(d.PulseInput2Hi, s.InputHigh[1]);
    EXPECT_EQ(d.PulseInput3Hi, s.InputHigh[2]);
    EXPECT_EQ(d.CurrentDirectionL1Forward, s.Forward[0]);
    EXPECT_EQ(d.CurrentDirectionL3Forward, s.Forward[2]);
    EXPECT_EQ(d.Output1On, s.Output[0]);
    EXPECT_EQ(d.Output2On, s.Output[1]);
}

}  // namespace lumo::protocol::test
