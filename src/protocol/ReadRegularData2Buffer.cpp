#include "protocol/ReadRegularData2Buffer.h"

#include "meters/Meter.h"
#include "meters/MeterStore.h"
#include "protocol/FrameFields.h"
#include "protocol/ZTowerFrames.h"
#include "readings/MeterData.h"

namespace lumo::protocol {

ReadRegularData2Buffer::ReadRegularData2Buffer(std::shared_ptr<meters::Meter> meter,
                                               MeterDataPtr reading, QObject* parent)
    : CommunicationBuffer(std::move(meter), parent)
{
    // Complete a copy, so that a refused reply leaves the request-A reading as it was.
    if (reading)
        mData = std::make_shared<readings::MeterData>(*reading);
}

ReadRegularData2Buffer::~ReadRegularData2Buffer() = default;

void ReadRegularData2Buffer::OnRun()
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

std::optional<MeterDataList> ReadRegularData2Buffer::ProcessReply()
{
    if (BufferArray.isEmpty() || !mData || !mMeter)
        return std::nullopt;
    const meters::Meter& meter = *mMeter;
    Buffer = ReturnDataAsString();

    if (meter.IsZTower()) {
        if (!ProcessZTower())
            return std::nullopt;
    } else {
        if (Buffer.size() != 255)
            return std::nullopt;
        readings::MeterData& d = *mData;
        const double e = readings::MeterData::KilowattFactorOfDecimalPlaces(d.DecimalPlaces);
        ReadEnvelope(d);
        d.KilowattHourT1 = NumberField(16, 8, e);
        d.KilowattHourT2 = NumberField(24, 8, e);
        d.KilowattHourT3 = NumberField(32, 8, e);
        d.KilowattHourT4 = NumberField(40, 8, e);
        d.ReverseKilowattHourT1 = NumberField(48, 8, e);
        d.ReverseKilowattHourT2 = NumberField(56, 8, e);
        d.ReverseKilowattHourT3 = NumberField(64, 8, e);
        d.ReverseKilowattHourT4 = NumberField(72, 8, e);
        ReadInstantaneousBlock(d, 80);
        d.MaxDemand = NumberField(147, 8, 0.1);
        d.MaxDemandPeriod = IntegerField(155, 1);
        d.Pulse1Ratio = IntegerField(156, 4);
        d.Pulse2Ratio = IntegerField(160, 4);
        d.Pulse3Ratio = IntegerField(164, 4);
        d.CTRatio = IntegerField(168, 4);
        d.AutoResetMaxDemand = IntegerField(172, 1);
        d.PulseOutputRatio = IntegerField(173, 4);
        if (!ReadMeterTime(d, 233))
            return std::nullopt;  // a clock that is no date would store a wrong reading
        // Not the reply to request B: refused whether or not checking is on.
        if (!ReadCheckCharacters(d, "01"))
            return std::nullopt;
    }

    if (mData->Checksum == mData->ChecksumCalculated || !meter.IsChecksumEnabled) {
        mData->ComputerDate = FrameFields::Now(meter);
        return MeterDataList{mData};
    }
    return std::nullopt;
}

bool ReadRegularData2Buffer::ProcessZTower()
{
    const ZTowerFrames* frames = ZTowerFrames::Installed();
    if (!frames || !frames->DecodeAnswer(Buffer, ZTowerFrames::OpcodeReadB,
                                         static_cast<quint64>(mMeter->Number()), mData.get()))
        return false;  // not the answer to this meter's Read B
    std::shared_ptr<readings::MeterData> latest;
    if (auto store = meters::MeterStore::Installed())
        latest = store->ReturnLatestMeterData(mMeter);
    mData->RecordDeltas(latest.get());
    return true;
}

}  // namespace lumo::protocol
