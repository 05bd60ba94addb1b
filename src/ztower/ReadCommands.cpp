#include "ztower/ReadCommands.h"

#include "meters/Meter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"

#include <cmath>

namespace lumo::ztower {

namespace {

const QString kSeparator = QStringLiteral("; ");

QString Hex(quint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

template <typename T>
void Copy(std::vector<T>& target, const std::vector<T>& source)
{
    target.assign(source.begin(), source.end());
}

// The device clock's wall time on the reading's meter date, at the UTC offset of the zone of the
// meter with the reading's number (the date's earlier offset when no such meter is loaded); the
// zone's text is worked out from the meter when shown.
void ApplyDeviceClock(readings::MeterData& reading, const std::optional<QDateTime>& clock)
{
    // The clock's fields, also when they name a local time that the computer's zone skips (the
    // device keeps its winter time through the spring change until it is set).
    if (!clock || !clock->date().isValid() || !clock->time().isValid())
        return;
    int offsetSeconds = reading.MeterDate.isValid() ? reading.MeterDate.offsetFromUtc() : 0;
    std::shared_ptr<meters::Meter> meter;
    if (auto lookup = readings::InstalledMeterLookup())
        meter = lookup->ReturnMeterByMeterNumber(reading.MeterNumber);
    if (meter) {
        const double hours = meter->GMTOffset();
        if (std::isfinite(hours) && std::fabs(hours) <= 24)
            offsetSeconds = static_cast<int>(std::lround(hours * 3600.0));
    }
    reading.MeterDate = QDateTime(clock->date(), clock->time(), Qt::OffsetFromUTC, offsetSeconds);
    reading.DayOfWeek = clock->date().dayOfWeek() % 7 + 1;  // Qt: Monday 1 .. Sunday 7
}

void ApplyChecksums(readings::MeterData& reading, const Command& command)
{
    const QByteArray found = command.crcFound();
    const QByteArray computed = command.crcComputed();
    reading.Checksum = Command::Hex2(static_cast<quint8>(found[0])) + Command::Hex2(static_cast<quint8>(found[1]));
    reading.ChecksumCalculated =
        Command::Hex2(static_cast<quint8>(computed[0])) + Command::Hex2(static_cast<quint8>(computed[1]));
}

// What Read A and Read B both tell of the device: its clock, the frame's checks, its lifetime and
// its firmware.
void ApplyDeviceState(readings::MeterData& reading, const Command& command, const std::optional<QDateTime>& clock,
                      quint64 lifetimeMSec, quint16 firmwareVersion)
{
    ApplyDeviceClock(reading, clock);
    ApplyChecksums(reading, command);
    reading.LifetimeMSec = lifetimeMSec;
    reading.Firmware = QString::number(firmwareVersion, 16).toUpper();
}

void AppendDeviceState(DisplayPairs& pairs, quint16 firmwareVersion, const std::optional<QDateTime>& clock,
                       quint64 lifetimeMSec)
{
    pairs.append({QStringLiteral("Firmware Version"), Hex(firmwareVersion)});
    pairs.append({QStringLiteral("Time & Date"), Command::SqlDateTime(clock)});
    pairs.append({QStringLiteral("Lifetime(msec)"), QString::number(lifetimeMSec)});
}

void AppendAnalogInputs(DisplayPairs& pairs, quint8 count, const std::vector<quint16>& values,
                        const std::vector<quint8>& levelWatch)
{
    pairs.append({QStringLiteral("AI Pin Count"), QString::number(count)});
    pairs.append({QStringLiteral("AI Values"), Command::JoinUInt16(values, kSeparator)});
    pairs.append({QStringLiteral("AI Values (* Vdd)"), Command::JoinAnalogValues(values, kSeparator, 1)});
    pairs.append({QStringLiteral("AI Values (Vdd=3.3V)"), Command::JoinAnalogValues(values, kSeparator, 3.3)});
    pairs.append({QStringLiteral("AI Level Watch"), Command::JoinUInt8(levelWatch, kSeparator)});
}

void AppendDigitalInputs(DisplayPairs& pairs, quint8 count, const std::vector<quint8>& levels)
{
    pairs.append({QStringLiteral("DI Pin Count"), QString::number(count)});
    pairs.append({QStringLiteral("DI Levels"), Command::JoinUInt8(levels, kSeparator)});
}

}  // namespace

// ---- Read A -------------------------------------------------------------------------------

void CommandReadA::DecodeBody()
{
    CommandReadA d(*this);
    BodyReader in(body());
    d.deviceInfo = static_cast<quint16>(in.Int(2));
    d.firmwareVersion = static_cast<quint16>(in.Int(2));
    d.timeAndDate = in.Clock();
    d.LifetimeMSec = in.Int(8);
    d.AIPinCount = in.Byte();
    d.AIValues = in.List<quint16>(d.AIPinCount, 2);
    d.AILWatchInfo = in.List<quint8>(d.AIPinCount, 1);
    d.DIPinCount = in.Byte();
    d.DILevels = SplitBits(in.Byte(), d.DIPinCount);
    d.DICWatchInfo = in.List<quint8>(d.DIPinCount, 1);
    d.DILWatchInfo = in.List<quint8>(d.DIPinCount, 1);
    d.DIRWatchInfo = in.List<quint8>(d.DIPinCount, 1);
    d.DOPinCount = in.Byte();
    d.DOLevels = SplitBits(in.Byte(), d.DOPinCount);
    d.DOWaveOwnerID = in.List<quint8>(d.DOPinCount, 1);
    *this = d;
}

void CommandReadA::PopulateMeterData(readings::MeterData& reading) const
{
    Command::PopulateMeterData(reading);
    reading.Ain.assign(AIValues.begin(), AIValues.end());
    Copy(reading.Din, DILevels);
    Copy(reading.Dout, DOLevels);
    ApplyDeviceState(reading, *this, timeAndDate, LifetimeMSec, firmwareVersion);
}

DisplayPairs CommandReadA::returnInfo() const
{
    DisplayPairs pairs = Command::returnInfo();
    pairs.append({QStringLiteral("DeviceInfo"), Hex(deviceInfo)});
    AppendDeviceState(pairs, firmwareVersion, timeAndDate, LifetimeMSec);
    AppendAnalogInputs(pairs, AIPinCount, AIValues, AILWatchInfo);
    AppendDigitalInputs(pairs, DIPinCount, DILevels);
    pairs.append({QStringLiteral("DI Count Watch"), JoinUInt8(DICWatchInfo, kSeparator)});
    pairs.append({QStringLiteral("DI Level Watch"), JoinUInt8(DILWatchInfo, kSeparator)});
    pairs.append({QStringLiteral("DI Rate Watch"), JoinUInt8(DIRWatchInfo, kSeparator)});
    pairs.append({QStringLiteral("DO Pin Count"), QString::number(DOPinCount)});
    pairs.append({QStringLiteral("DO Levels"), JoinUInt8(DOLevels, kSeparator)});
    pairs.append({QStringLiteral("DO Waveform OwnerID"), JoinUInt8(DOWaveOwnerID, kSeparator)});
    return pairs;
}

// ---- Read B -------------------------------------------------------------------------------

void CommandReadB::DecodeBody()
{
    CommandReadB d(*this);
    BodyReader in(body());
    d.firmwareVersion = static_cast<quint16>(in.Int(2));
    d.timeAndDate = in.Clock();
    d.LifetimeMSec = in.Int(8);
    d.DIPinCount = in.Byte();
    d.DILevels = SplitBits(in.Byte(), d.DIPinCount);
    d.DICurrentLevelMSec = in.List<quint64>(d.DIPinCount, 8);
    d.DIPrevHiMs = in.List<quint64>(d.DIPinCount, 8);
    d.DIPrevLoMs = in.List<quint64>(d.DIPinCount, 8);
    d.DIResettableCount = in.List<quint64>(d.DIPinCount, 8);
    d.DILifetimeCount = in.List<quint64>(d.DIPinCount, 8);
    d.DITotalHiSec = in.List<quint64>(d.DIPinCount, 8);
    d.DITotalLoSec = in.List<quint64>(d.DIPinCount, 8);
    d.DOPinCount = in.Byte();
    d.DOLevels = SplitBits(in.Byte(), d.DOPinCount);
    *this = d;
}

void CommandReadB::PopulateMeterData(readings::MeterData& reading) const
{
    Command::PopulateMeterData(reading);
    Copy(reading.Din, DILevels);
    if (firmwareVersion > 274)
        Copy(reading.Dout, DOLevels);
    Copy(reading.DinCurrentLevelMSec, DICurrentLevelMSec);
    Copy(reading.DinPreviousHiMs, DIPrevHiMs);
    Copy(reading.DinPreviousLoMs, DIPrevLoMs);
    Copy(reading.DinResettablePulseCount, DIResettableCount);
    Copy(reading.DinLifetimePulseCount, DILifetimeCount);
    Copy(reading.DinTotalHiSec, DITotalHiSec);
    Copy(reading.DinTotalLoSec, DITotalLoSec);
    ApplyDeviceState(reading, *this, timeAndDate, LifetimeMSec, firmwareVersion);
}

DisplayPairs CommandReadB::returnInfo() const
{
    DisplayPairs pairs = Command::returnInfo();
    AppendDeviceState(pairs, firmwareVersion, timeAndDate, LifetimeMSec);
    AppendDigitalInputs(pairs, DIPinCount, DILevels);
    pairs.append({QStringLiteral("DI Current Level (ms)"), JoinUInt64(DICurrentLevelMSec, kSeparator)});
    pairs.append({QStringLiteral("DI Prev High (ms)"), JoinUInt64(DIPrevHiMs, kSeparator)});
    pairs.append({QStringLiteral("DI Prev Low (ms)"), JoinUInt64(DIPrevLoMs, kSeparator)});
    pairs.append({QStringLiteral("DI Resettable Count"), JoinUInt64(DIResettableCount, kSeparator)});
    pairs.append({QStringLiteral("DI Lifetime Count"), JoinUInt64(DILifetimeCount, kSeparator)});
    pairs.append({QStringLiteral("DI Total High (sec)"), JoinUInt64(DITotalHiSec, kSeparator)});
    pairs.append({QStringLiteral("DI Total Low (sec)"), JoinUInt64(DITotalLoSec, kSeparator)});
    pairs.append({QStringLiteral("DO Pin Count"), QString::number(DOPinCount)});
    pairs.append({QStringLiteral("DO Levels"), JoinUInt8(DOLevels, kSeparator)});
    return pairs;
}

// ---- Read 1 -------------------------------------------------------------------------------

void CommandRead1::DecodeBody()
{
    CommandRead1 d(*this);
    BodyReader in(body());
    d.AIPinCount = in.Byte();
    d.AIValues = in.List<quint16>(d.AIPinCount, 2);
    d.AILWatchInfo = in.List<quint8>(d.AIPinCount, 1);
    d.DIPinCount = in.Byte();
    d.DILevels = in.List<quint8>(d.DIPinCount, 1);
    d.DICurrentLevelMSec = in.List<quint64>(d.DIPinCount, 8);
    d.DICWatchInfo = in.List<quint8>(d.DIPinCount, 1);
    d.DILWatchInfo = in.List<quint8>(d.DIPinCount, 1);
    d.DIRWatchInfo = in.List<quint8>(d.DIPinCount, 1);
    d.DOLevels = in.List<quint8>(d.DIPinCount, 1);
    d.LifetimeMSec = in.Int(8);
    *this = d;
}

void CommandRead1::PopulateMeterData(readings::MeterData& reading) const
{
    Command::PopulateMeterData(reading);
    reading.Ain.assign(AIValues.begin(), AIValues.end());
    Copy(reading.Din, DILevels);
    Copy(reading.DinCurrentLevelMSec, DICurrentLevelMSec);
    Copy(reading.Dout, DOLevels);
    reading.LifetimeMSec = LifetimeMSec;
    for (auto* list : {&reading.DinPreviousHiMs, &reading.DinPreviousLoMs, &reading.DinResettablePulseCount,
                       &reading.DinLifetimePulseCount, &reading.DinTotalHiSec, &reading.DinTotalLoSec})
        list->resize(4);
}

DisplayPairs CommandRead1::returnInfo() const
{
    DisplayPairs pairs = Command::returnInfo();
    AppendAnalogInputs(pairs, AIPinCount, AIValues, AILWatchInfo);
    AppendDigitalInputs(pairs, DIPinCount, DILevels);
    pairs.append({QStringLiteral("DI Current Level (ms)"), JoinUInt64(DICurrentLevelMSec, kSeparator)});
    pairs.append({QStringLiteral("DI Count Watch"), JoinUInt8(DICWatchInfo, kSeparator)});
    pairs.append({QStringLiteral("DI Level Watch"), JoinUInt8(DILWatchInfo, kSeparator)});
    pairs.append({QStringLiteral("DI Rate Watch"), JoinUInt8(DIRWatchInfo, kSeparator)});
    pairs.append({QStringLiteral("DO Levels"), JoinUInt8(DOLevels, kSeparator)});
    pairs.append({QStringLiteral("Lifetime(msec)"), QString::number(LifetimeMSec)});
    return pairs;
}

// ---- Read 2 to Read 5 ---------------------------------------------------------------------

void CommandReadDigitalLists::DecodeBody()
{
    BodyReader in(body());
    const quint8 count = in.Byte();
    const std::vector<quint8> levels = in.List<quint8>(count, 1);
    const std::vector<ListSpec> lists = Lists();
    std::vector<std::vector<quint64>> values;
    for (size_t i = 0; i < lists.size(); ++i)
        values.push_back(in.List<quint64>(count, 8));
    DIPinCount = count;
    DILevels = levels;
    for (size_t i = 0; i < lists.size(); ++i)
        this->*(lists[i].List) = values[i];
}

DisplayPairs CommandReadDigitalLists::returnInfo() const
{
    DisplayPairs pairs = Command::returnInfo();
    AppendDigitalInputs(pairs, DIPinCount, DILevels);
    for (const ListSpec& list : Lists())
        pairs.append({QString::fromLatin1(list.Label), JoinUInt64(this->*(list.List), kSeparator)});
    return pairs;
}

std::vector<CommandReadDigitalLists::ListSpec> CommandRead2::Lists() const
{
    return {{&CommandRead2::DIPreviousHiMSec, "DI Previous Hi (ms)"},
            {&CommandRead2::DIPreviousLoMSec, "DI Previous Lo (ms)"}};
}

std::vector<CommandReadDigitalLists::ListSpec> CommandRead3::Lists() const
{
    return {{&CommandRead3::DIResetablePulseCounts, "DI Resetable Pulse Counts)"},
            {&CommandRead3::DILifetimePulseCounts, "DI Lifetime Pulse Counts"}};
}

std::vector<CommandReadDigitalLists::ListSpec> CommandRead4::Lists() const
{
    return {{&CommandRead4::DITotalHiSec, "DI Total Hi (sec)"}, {&CommandRead4::DITotalLoSec, "DI Total Lo (sec)"}};
}

std::vector<CommandReadDigitalLists::ListSpec> CommandRead5::Lists() const
{
    return {{&CommandRead5::DIPreviousHiMSec, "DI Previous Hi (sec)"},
            {&CommandRead5::DIPreviousLoMSec, "DI Previous Lo (sec)"},
            {&CommandRead5::DIResetablePulseCounts, "DI Resetable Pulse Count"},
            {&CommandRead5::DILifetimePulseCounts, "DI Lifetime Pulse Count"},
            {&CommandRead5::DITotalHiSec, "DI Total Hi (sec)"},
            {&CommandRead5::DITotalLoSec, "DI Total Lo (sec)"}};
}

}  // namespace lumo::ztower
