#include "protocol/ReadRegularDataBuffer.h"

#include "meters/Meter.h"
#include "meters/MeterStore.h"
#include "protocol/FrameFields.h"
#include "protocol/ZTowerFrames.h"
#include "readings/MeterData.h"

namespace lumo::protocol {

namespace {

constexpr qsizetype FrameLength = 255;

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
        if (!ProcessZTower())
            return std::nullopt;  // not the answer to this meter's Read A
    } else {
        if (Buffer.size() != FrameLength)
            return std::nullopt;
        ReadEnvelope(*mData);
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

bool ReadRegularDataBuffer::ProcessZTower()
{
    const ZTowerFrames* frames = ZTowerFrames::Installed();
    return frames && frames->DecodeAnswer(Buffer, ZTowerFrames::OpcodeReadA,
                                          static_cast<quint64>(mMeter->Number()), mData.get());
}

void ReadRegularDataBuffer::MeterTimeField(qsizetype offset)
{
    if (!ReadMeterTime(*mData, offset))
        mValid = false;  // a clock that is no date would store a wrong reading
}

void ReadRegularDataBuffer::ProcessV2()
{
    readings::MeterData& d = *mData;
    d.KilowattHour = NumberField(16, 8, 0.01);
    d.KilowattHourT1 = NumberField(24, 8, 0.01);
    d.KilowattHourT2 = NumberField(32, 8, 0.01);
    d.KilowattHourT3 = NumberField(40, 8, 0.01);
    d.KilowattHourT4 = NumberField(48, 8, 0.01);
    d.ReverseKilowattHour = NumberField(56, 8, 0.01);
    d.ReverseKilowattHourT1 = NumberField(64, 8, 0.01);
    d.ReverseKilowattHourT2 = NumberField(72, 8, 0.01);
    d.ReverseKilowattHourT3 = NumberField(80, 8, 0.01);
    d.ReverseKilowattHourT4 = NumberField(88, 8, 0.01);
    d.Voltage1 = NumberField(96, 4, 0.1);
    d.Voltage2 = NumberField(100, 4, 0.1);
    d.Voltage3 = NumberField(104, 4, 0.1);
    d.Current1 = NumberField(108, 4, 0.1);
    d.Current2 = NumberField(112, 4, 0.1);
    d.Current3 = NumberField(116, 4, 0.1);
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
    d.Cos1Sign = TextField(144, 1);
    d.Cos1 = NumberField(145, 3, 0.01);
    d.Cos2Sign = TextField(148, 1);
    d.Cos2 = NumberField(149, 3, 0.01);
    d.Cos3Sign = TextField(152, 1);
    d.Cos3 = NumberField(153, 3, 0.01);
    d.MaxDemand = NumberField(156, 6, 0.1);
    d.MaxDemandPeriod = IntegerField(162, 1);
    MeterTimeField(163);
    d.CTRatio = IntegerField(177, 4);
    d.Pulse1Count = NumberField(181, 8, 0.01);
    d.Pulse2Count = NumberField(189, 8, 0.01);
    d.Pulse3Count = NumberField(197, 8, 0.01);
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
    d.KilowattHour = NumberField(16, 8, 0.1);
    d.KilowattHourT1 = NumberField(24, 8, 0.1);
    d.KilowattHourT2 = NumberField(32, 8, 0.1);
    d.KilowattHourT3 = NumberField(40, 8, 0.1);
    d.KilowattHourT4 = NumberField(48, 8, 0.1);
    d.ReverseKilowattHour = NumberField(56, 8, 0.1);
    d.ReverseKilowattHourT1 = NumberField(64, 8, 0.1);
    d.ReverseKilowattHourT2 = NumberField(72, 8, 0.1);
    d.ReverseKilowattHourT3 = NumberField(80, 8, 0.1);
    d.ReverseKilowattHourT4 = NumberField(88, 8, 0.1);
    ReadInstantaneousBlock(d, 96);
    d.MaxDemand = NumberField(163, 8, 0.1);
    d.MaxDemandPeriod = IntegerField(171, 1);
    MeterTimeField(172);
    d.CTRatio = IntegerField(186, 4);
    d.Pulse1Count = static_cast<double>(IntegerField(190, 8));
    d.Pulse2Count = static_cast<double>(IntegerField(198, 8));
    d.Pulse3Count = static_cast<double>(IntegerField(206, 8));
    d.Pulse1Ratio = IntegerField(214, 4);
    d.Pulse2Ratio = IntegerField(218, 4);
    d.Pulse3Ratio = IntegerField(222, 4);

    ReadCheckCharacters(d);
    d.ComputerDate = FrameFields::Now(*mMeter);
}

void ReadRegularDataBuffer::ProcessV4()
{
    readings::MeterData& d = *mData;
    d.DecimalPlaces = IntegerField(230, 1);
    const double e = readings::MeterData::KilowattFactorOfDecimalPlaces(d.DecimalPlaces);
    d.KilowattHour = NumberField(16, 8, e);
    d.ReactiveKilowattHour = NumberField(24, 8, e);
    d.ReverseKilowattHour = NumberField(32, 8, e);
    d.KilowattHourL1 = NumberField(40, 8, e);
    d.KilowattHourL2 = NumberField(48, 8, e);
    d.KilowattHourL3 = NumberField(56, 8, e);
    d.ReverseKilowattHourL1 = NumberField(64, 8, e);
    d.ReverseKilowattHourL2 = NumberField(72, 8, e);
    d.ReverseKilowattHourL3 = NumberField(80, 8, e);
    d.ResettableKilowattHour = NumberField(88, 8, e);
    d.ResettableReverseKilowattHour = NumberField(96, 8, e);
    ReadInstantaneousBlock(d, 104);
    d.ReactivePowerL1 = NumberField(171, 7, 1);
    d.ReactivePowerL2 = NumberField(178, 7, 1);
    d.ReactivePowerL3 = NumberField(185, 7, 1);
    d.TotalReactivePower = NumberField(192, 7, 1);
    d.Frequency = NumberField(199, 4, 0.01);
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
    // Not the reply to request A: refused whether or not checking is on.
    if (!ReadCheckCharacters(d, "00")) {
        mValid = false;
        return;
    }
    d.ComputerDate = FrameFields::Now(*mMeter);
}

}  // namespace lumo::protocol
