#include "protocol/ReadRegularDataBuffer.h"

#include "meters/Meter.h"
#include "meters/MeterStore.h"
#include "protocol/FrameFields.h"
#include "protocol/CommandText.h"
#include "protocol/ZTowerFrames.h"
#include "readings/MeterData.h"

namespace lumo::protocol {

namespace {

constexpr qsizetype FrameLength = 255;

// The v.4/v.5 kWh factor of a kWh_Scale digit.
double EnergyFactor(qint64 decimalPlaces)
{
    switch (decimalPlaces) {
    case 0:
        return 1.0;
    case 1:
        return 0.1;
    case 2:
        return 0.01;
    default:
        return 0.0;
    }
}

}  // namespace

ReadRegularDataBuffer::ReadRegularDataBuffer(std::shared_ptr<meters::Meter> meter,
                                             MeterDataPtr reading, QObject* parent)
    : CommunicationBuffer(std::move(meter), parent), mGiven(std::move(reading))
{
}

ReadRegularDataBuffer::~ReadRegularDataBuffer() = default;

void ReadRegularDataBuffer::OnRun()
{
    std::optional<MeterDataList> readings;
    try {
        readings = ProcessReply();
    } catch (...) {
        readings.reset();
    }
    if (readings)
        emit DataAvailable(this, *readings);
    else
        emit Error(this);
}

std::optional<MeterDataList> ReadRegularDataBuffer::ProcessReply()
{
    if (!mMeter)
        return std::nullopt;
    const meters::Meter& meter = *mMeter;

    if ((meter.IsV4() || meter.IsV5() || meter.IsZTower()) && mGiven) {
        // Start from a copy: the meter's latest reading is never changed in place.
        mData = std::make_shared<readings::MeterData>(*mGiven);
        mData->PersistentObjectInterface_Id(0);
        mData->ComputerDate = FrameFields::Now(meter);
    } else {
        mData = std::make_shared<readings::MeterData>(meter.PersistentObjectInterface_Id(),
                                                      meter.ClockSource());
    }

    Buffer = ReturnDataAsString();
    if (meter.IsZTower()) {
        ProcessZTower();
    } else {
        if (Buffer.size() != FrameLength)
            return std::nullopt;
        mData->Firmware = ReturnHex(3, 1);
        mData->MeterModel = static_cast<int>(ReturnMeterTypeAndName(ReturnHex(1, 2), mData->Firmware));
        mData->MeterNumber = FrameFields::ToInteger(Buffer.constData() + 4, 12);
        mValid = true;
        if (meter.IsV3())
            ProcessV3a();
        else if (meter.IsV4() || meter.IsV5())
            ProcessV4();
        else
            ProcessV2();
        if (!mValid)
            return std::nullopt;

        std::shared_ptr<readings::MeterData> latest;
        if (auto store = meters::MeterStore::Installed())
            latest = store->ReturnLatestMeterData(mMeter);
        mData->RecordDeltas(latest.get());
    }

    if (meter.Model() != mData->MeterModel)
        return std::nullopt;
    if (mData->Checksum == mData->ChecksumCalculated || !meter.IsChecksumEnabled)
        return MeterDataList{mData};
    return std::nullopt;
}

void ReadRegularDataBuffer::ProcessZTower()
{
    const ZTowerFrames* frames = ZTowerFrames::Installed();
    if (frames)
        frames->Decode(Buffer, mData.get());
}

double ReadRegularDataBuffer::Field(qsizetype offset, qsizetype count, double factor) const
{
    return FrameFields::ToDouble(Buffer.constData() + offset, count) * factor;
}

qint64 ReadRegularDataBuffer::IntegerField(qsizetype offset, qsizetype count) const
{
    return FrameFields::ToInteger(Buffer.constData() + offset, count);
}

void ReadRegularDataBuffer::MeterTimeField(qsizetype offset)
{
    auto moment = FrameFields::MeterTime(Buffer.mid(offset, 14), *mMeter, mData->DayOfWeek);
    if (moment)
        mData->MeterDate = *moment;
    else
        mValid = false;  // a clock that is no date would store a wrong reading
}

void ReadRegularDataBuffer::ProcessV2()
{
    readings::MeterData& d = *mData;
    d.KilowattHour = Field(16, 8, 0.01);
    d.KilowattHourT1 = Field(24, 8, 0.01);
    d.KilowattHourT2 = Field(32, 8, 0.01);
    d.KilowattHourT3 = Field(40, 8, 0.01);
    d.KilowattHourT4 = Field(48, 8, 0.01);
    d.ReverseKilowattHour = Field(56, 8, 0.01);
    d.ReverseKilowattHourT1 = Field(64, 8, 0.01);
    d.ReverseKilowattHourT2 = Field(72, 8, 0.01);
    d.ReverseKilowattHourT3 = Field(80, 8, 0.01);
    d.ReverseKilowattHourT4 = Field(88, 8, 0.01);
    d.Voltage1 = Field(96, 4, 0.1);
    d.Voltage2 = Field(100, 4, 0.1);
    d.Voltage3 = Field(104, 4, 0.1);
    d.Current1 = Field(108, 4, 0.1);
    d.Current2 = Field(112, 4, 0.1);
    d.Current3 = Field(116, 4, 0.1);
    const qint64 p1 = IntegerField(120, 6), p2 = IntegerField(126, 6), p3 = IntegerField(132, 6),
                 p4 = IntegerField(138, 6);
    if (d.MeterModel == 10) {  // Vantrel-M8 v.2: lines 1 to 3, then the total
        d.Power1 = p1;
        d.Power2 = p2;
        d.Power3 = p3;
        d.Power4 = p4;
    } else {  // the total first
        d.Power4 = p1;
        d.Power1 = p2;
        d.Power2 = p3;
        d.Power3 = p4;
    }
    d.Cos1Sign = QString::fromLatin1(ReturnString(144, 1));
    d.Cos1 = Field(145, 3, 0.01);
    d.Cos2Sign = QString::fromLatin1(ReturnString(148, 1));
    d.Cos2 = Field(149, 3, 0.01);
    d.Cos3Sign = QString::fromLatin1(ReturnString(152, 1));
    d.Cos3 = Field(153, 3, 0.01);
    d.MaxDemand = Field(156, 6, 0.1);
    d.MaxDemandPeriod = IntegerField(162, 1);
    MeterTimeField(163);
    d.CTRatio = IntegerField(177, 4);
    d.Pulse1Count = Field(181, 8, 0.01);
    d.Pulse2Count = Field(189, 8, 0.01);
    d.Pulse3Count = Field(197, 8, 0.01);
    d.Pulse1Ratio = IntegerField(205, 4);
    d.Pulse2Ratio = IntegerField(209, 4);
    d.Pulse3Ratio = IntegerField(213, 4);

    d.ChecksumData = ReturnHex(1, 253);
    d.Checksum = ReturnHex(254, 1);
    d.ChecksumCalculated = ChecksumCBC(d.ChecksumData).rightJustified(2, QLatin1Char('0'));
    d.ComputerDate = FrameFields::Now(*mMeter);
}

void ReadRegularDataBuffer::ProcessV3a()
{
    readings::MeterData& d = *mData;
    d.KilowattHour = Field(16, 8, 0.1);
    d.KilowattHourT1 = Field(24, 8, 0.1);
    d.KilowattHourT2 = Field(32, 8, 0.1);
    d.KilowattHourT3 = Field(40, 8, 0.1);
    d.KilowattHourT4 = Field(48, 8, 0.1);
    d.ReverseKilowattHour = Field(56, 8, 0.1);
    d.ReverseKilowattHourT1 = Field(64, 8, 0.1);
    d.ReverseKilowattHourT2 = Field(72, 8, 0.1);
    d.ReverseKilowattHourT3 = Field(80, 8, 0.1);
    d.ReverseKilowattHourT4 = Field(88, 8, 0.1);
    d.Voltage1 = Field(96, 4, 0.1);
    d.Voltage2 = Field(100, 4, 0.1);
    d.Voltage3 = Field(104, 4, 0.1);
    d.Current1 = Field(108, 5, 0.1);
    d.Current2 = Field(113, 5, 0.1);
    d.Current3 = Field(118, 5, 0.1);
    d.Power1 = IntegerField(123, 7);
    d.Power2 = IntegerField(130, 7);
    d.Power3 = IntegerField(137, 7);
    d.Power4 = IntegerField(144, 7);
    d.Cos1Sign = QString::fromLatin1(ReturnString(151, 1));
    d.Cos1 = Field(152, 3, 0.01);
    d.Cos2Sign = QString::fromLatin1(ReturnString(155, 1));
    d.Cos2 = Field(156, 3, 0.01);
    d.Cos3Sign = QString::fromLatin1(ReturnString(159, 1));
    d.Cos3 = Field(160, 3, 0.01);
    d.MaxDemand = Field(163, 8, 0.1);
    d.MaxDemandPeriod = IntegerField(171, 1);
    MeterTimeField(172);
    d.CTRatio = IntegerField(186, 4);
    d.Pulse1Count = static_cast<double>(IntegerField(190, 8));
    d.Pulse2Count = static_cast<double>(IntegerField(198, 8));
    d.Pulse3Count = static_cast<double>(IntegerField(206, 8));
    d.Pulse1Ratio = IntegerField(214, 4);
    d.Pulse2Ratio = IntegerField(218, 4);
    d.Pulse3Ratio = IntegerField(222, 4);

    d.ChecksumData = QString::fromLatin1(ReturnString(1, 252));
    d.Checksum = ReturnHex(253, 2);
    d.ChecksumCalculated = QString::fromLatin1(CommandText::CheckCharacters(Buffer.mid(1, 252)).toHex().toUpper());
    d.ComputerDate = FrameFields::Now(*mMeter);
}

void ReadRegularDataBuffer::ProcessV4()
{
    readings::MeterData& d = *mData;
    d.DecimalPlaces = IntegerField(230, 1);
    const double e = EnergyFactor(d.DecimalPlaces);
    d.KilowattHour = Field(16, 8, e);
    d.ReactiveKilowattHour = Field(24, 8, e);
    d.ReverseKilowattHour = Field(32, 8, e);
    d.KilowattHourL1 = Field(40, 8, e);
    d.KilowattHourL2 = Field(48, 8, e);
    d.KilowattHourL3 = Field(56, 8, e);
    d.ReverseKilowattHourL1 = Field(64, 8, e);
    d.ReverseKilowattHourL2 = Field(72, 8, e);
    d.ReverseKilowattHourL3 = Field(80, 8, e);
    d.ResettableKilowattHour = Field(88, 8, e);
    d.ResettableReverseKilowattHour = Field(96, 8, e);
    d.Voltage1 = Field(104, 4, 0.1);
    d.Voltage2 = Field(108, 4, 0.1);
    d.Voltage3 = Field(112, 4, 0.1);
    d.Current1 = Field(116, 5, 0.1);
    d.Current2 = Field(121, 5, 0.1);
    d.Current3 = Field(126, 5, 0.1);
    d.Power1 = IntegerField(131, 7);
    d.Power2 = IntegerField(138, 7);
    d.Power3 = IntegerField(145, 7);
    d.Power4 = IntegerField(152, 7);
    d.Cos1Sign = QString::fromLatin1(ReturnString(159, 1));
    d.Cos1 = Field(160, 3, 0.01);
    d.Cos2Sign = QString::fromLatin1(ReturnString(163, 1));
    d.Cos2 = Field(164, 3, 0.01);
    d.Cos3Sign = QString::fromLatin1(ReturnString(167, 1));
    d.Cos3 = Field(168, 3, 0.01);
    d.ReactivePowerL1 = Field(171, 7, 1);
    d.ReactivePowerL2 = Field(178, 7, 1);
    d.ReactivePowerL3 = Field(185, 7, 1);
    d.TotalReactivePower = Field(192, 7, 1);
    d.Frequency = Field(199, 4, 0.01);
    d.Pulse1Count = static_cast<double>(IntegerField(203, 8));
    d.Pulse2Count = static_cast<double>(IntegerField(211, 8));
    d.Pulse3Count = static_cast<double>(IntegerField(219, 8));

    // State_Inputs: a set bit means the input is low (4 input 1, 2 input 2, 1 input 3).
    const char inputs = Buffer[227];
    if (inputs >= '0' && inputs <= '7') {
        const int bits = inputs - '0';
        d.PulseInput1Hi = !(bits & 4);
        d.PulseInput2Hi = !(bits & 2);
        d.PulseInput3Hi = !(bits & 1);
    }
    // State_Watts_Dir: 1 all forward .. 8 all reverse.
    static constexpr bool directions[8][3] = {
        {true, true, true},  {true, true, false},  {true, false, true},  {false, true, true},
        {true, false, false}, {false, true, false}, {false, false, true}, {false, false, false},
    };
    const char direction = Buffer[228];
    if (direction >= '1' && direction <= '8') {
        const auto& row = directions[direction - '1'];
        d.CurrentDirectionL1Forward = row[0];
        d.CurrentDirectionL2Forward = row[1];
        d.CurrentDirectionL3Forward = row[2];
    }
    // State_Out: 1 both off, 2 output 2 on, 3 output 1 on, 4 both on.
    const char outputs = Buffer[229];
    if (outputs >= '1' && outputs <= '4') {
        const int code = outputs - '1';
        d.Output1On = code >= 2;
        d.Output2On = code == 1 || code == 3;
    }

    MeterTimeField(233);
    d.ChecksumData = QString::fromLatin1(ReturnString(1, 252));

    const QString messageType = ReturnHex(247, 2);
    if (messageType != QLatin1String("3030")) {
        // Not the reply to request A: refused whether or not checking is on.
        d.Checksum = QStringLiteral("aaaa");
        d.ChecksumCalculated = QStringLiteral("bbbb");
        mValid = false;
        return;
    }
    d.Checksum = ReturnHex(253, 2);
    d.ChecksumCalculated = QString::fromLatin1(CommandText::CheckCharacters(Buffer.mid(1, 252)).toHex().toUpper());
    d.ComputerDate = FrameFields::Now(*mMeter);
}

}  // namespace lumo::protocol
