#include "protocol/ReadRegularData2Buffer.h"

#include "meters/Meter.h"
#include "meters/MeterStore.h"
#include "protocol/CommandText.h"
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

    double e = 0;
    switch (mData->DecimalPlaces) {
    case 0:
        e = 1;
        break;
    case 1:
        e = 0.1;
        break;
    case 2:
        e = 0.01;
        break;
    default:
        e = 0;
    }

    if (meter.IsZTower()) {
        ProcessZTower();
    } else {
        if (Buffer.size() != 255)
            return std::nullopt;
        const char* b = Buffer.constData();
        auto field = [b](qsizetype offset, qsizetype count, double factor) {
            return FrameFields::ToDouble(b + offset, count) * factor;
        };
        auto integer = [b](qsizetype offset, qsizetype count) {
            return FrameFields::ToInteger(b + offset, count);
        };
        readings::MeterData& d = *mData;
        d.Firmware = ReturnHex(3, 1);
        d.MeterModel = static_cast<int>(ReturnMeterTypeAndName(ReturnHex(1, 2), d.Firmware));
        d.MeterNumber = integer(4, 12);
        d.KilowattHourT1 = field(16, 8, e);
        d.KilowattHourT2 = field(24, 8, e);
        d.KilowattHourT3 = field(32, 8, e);
        d.KilowattHourT4 = field(40, 8, e);
        d.ReverseKilowattHourT1 = field(48, 8, e);
        d.ReverseKilowattHourT2 = field(56, 8, e);
        d.ReverseKilowattHourT3 = field(64, 8, e);
        d.ReverseKilowattHourT4 = field(72, 8, e);
        d.Voltage1 = field(80, 4, 0.1);
        d.Voltage2 = field(84, 4, 0.1);
        d.Voltage3 = field(88, 4, 0.1);
        d.Current1 = field(92, 5, 0.1);
        d.Current2 = field(97, 5, 0.1);
        d.Current3 = field(102, 5, 0.1);
        d.Power1 = integer(107, 7);
        d.Power2 = integer(114, 7);
        d.Power3 = integer(121, 7);
        d.Power4 = integer(128, 7);
        d.Cos1Sign = QString::fromLatin1(ReturnString(135, 1));
        d.Cos1 = field(136, 3, 0.01);
        d.Cos2Sign = QString::fromLatin1(ReturnString(139, 1));
        d.Cos2 = field(140, 3, 0.01);
        d.Cos3Sign = QString::fromLatin1(ReturnString(143, 1));
        d.Cos3 = field(144, 3, 0.01);
        d.MaxDemand = field(147, 8, 0.1);
        d.MaxDemandPeriod = integer(155, 1);
        d.Pulse1Ratio = integer(156, 4);
        d.Pulse2Ratio = integer(160, 4);
        d.Pulse3Ratio = integer(164, 4);
        d.CTRatio = integer(168, 4);
        d.AutoResetMaxDemand = integer(172, 1);
        d.PulseOutputRatio = integer(173, 4);

        auto moment = FrameFields::MeterTime(Buffer.mid(233, 14), meter, d.DayOfWeek);
        if (!moment)
            return std::nullopt;  // a clock that is no date would store a wrong reading
        d.MeterDate = *moment;

        d.ChecksumData = QString::fromLatin1(ReturnString(1, 252));
        // Not the reply to request B: refused whether or not checking is on.
        if (ReturnHex(247, 2) != QLatin1String("3031")) {
            d.Checksum = QStringLiteral("aaaa");
            d.ChecksumCalculated = QStringLiteral("bbbb");
            return std::nullopt;
        }
        d.Checksum = ReturnHex(253, 2);
        d.ChecksumCalculated =
            QString::fromLatin1(CommandText::CheckCharacters(Buffer.mid(1, 252)).toHex().toUpper());
    }

    if (mData->Checksum == mData->ChecksumCalculated || !meter.IsChecksumEnabled) {
        mData->ComputerDate = FrameFields::Now(meter);
        return MeterDataList{mData};
    }
    return std::nullopt;
}

void ReadRegularData2Buffer::ProcessZTower()
{
    if (const ZTowerFrames* frames = ZTowerFrames::Installed())
        frames->Decode(Buffer, mData.get());
    std::shared_ptr<readings::MeterData> latest;
    if (auto store = meters::MeterStore::Installed())
        latest = store->ReturnLatestMeterData(mMeter);
    mData->RecordDeltas(latest.get());
}

}  // namespace lumo::protocol
