#include "protocol/CommunicationBuffer.h"

#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "meters/MeterModule.h"
#include "protocol/FrameFields.h"
#include "readings/MeterData.h"

namespace lumo::protocol {

CommunicationBuffer::CommunicationBuffer(std::shared_ptr<meters::Meter> meter, QObject* parent)
    : QObject(parent), mMeterLink(meter)
{
}

CommunicationBuffer::~CommunicationBuffer() = default;

void CommunicationBuffer::Add(const QByteArray& chunk)
{
    BufferArray.append(chunk);
    mBufferArrayLength += chunk.size();
}

QByteArray CommunicationBuffer::ReturnDataAsString() const
{
    if (BufferArray.size() == 1)
        return BufferArray.front();
    QByteArray joined;
    joined.reserve(mBufferArrayLength);
    for (const QByteArray& chunk : BufferArray)
        joined += chunk;
    return joined;
}

QString CommunicationBuffer::Command() const
{
    for (const QByteArray& chunk : BufferArray) {
        if (!chunk.isEmpty())
            return QStringLiteral("%1").arg(static_cast<unsigned char>(chunk[0]), 2, 16,
                                            QLatin1Char('0')).toUpper();
    }
    return {};
}

void CommunicationBuffer::Run()
{
    RunHoldingMeter();
}

void CommunicationBuffer::Process()
{
    RunHoldingMeter();
}

void CommunicationBuffer::RunHoldingMeter()
{
    struct Hold {
        std::shared_ptr<meters::Meter>& held;
        ~Hold() { held.reset(); }
    } hold{mMeter};
    mMeter = mMeterLink.lock();
    OnRun();
}

QByteArray CommunicationBuffer::ReturnString(qint64 offset, qint64 count) const
{
    if (count <= 0 || offset < 0 || offset >= Buffer.size())
        return {};
    return Buffer.mid(offset, count);
}

QString CommunicationBuffer::ReturnHex(qint64 offset, qint64 count) const
{
    return QString::fromLatin1(ReturnString(offset, count).toHex().toUpper());
}

QString CommunicationBuffer::ChecksumCBC(const QString& hex)
{
    qint64 sum = 0;
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        bool ok = false;
        const int byte = hex.mid(i, 2).toInt(&ok, 16);
        if (ok)
            sum += byte;
    }
    return QString::number(sum % 128, 16).toUpper();
}

qint64 CommunicationBuffer::ReturnMeterTypeAndName(const QString& code, const QString& firmware)
{
    struct Row {
        const char* Code;
        const char* Swapped;
        qint64 Model;
    };
    static constexpr Row rows[] = {
        {"1011", "1110", 1},  {"1012", "1210", 2},  {"1013", "1310", 3},  {"1014", "1410", 4},
        {"1015", "1510", 5},  {"1016", "1610", 6},  {"1017", "1710", -1}, {"1018", "1810", 8},
        {"1020", "2010", 9},  {"1021", "2110", 10}, {"1022", "2210", 11}, {"1024", "2410", 12},
        {"1025", "2510", 13},
    };
    for (const Row& row : rows) {
        if (code == QLatin1String(row.Code) || code == QLatin1String(row.Swapped)) {
            if (row.Model == -1)
                return firmware == QLatin1String("11") ? 7 : 11;
            return row.Model;
        }
    }
    return 0;
}

const char* CommunicationBuffer::FieldData(qsizetype offset, qsizetype count) const
{
    if (offset < 0 || count < 0 || offset + count > Buffer.size())
        throw core::OutOfBoundsException(QStringLiteral("The reply field at %1 (%2 bytes) lies outside its %3 bytes.")
                                             .arg(offset)
                                             .arg(count)
                                             .arg(Buffer.size()));
    return Buffer.constData() + offset;
}

double CommunicationBuffer::NumberField(qsizetype offset, qsizetype count, double factor) const
{
    return FrameFields::ToDouble(FieldData(offset, count), count) * factor;
}

qint64 CommunicationBuffer::IntegerField(qsizetype offset, qsizetype count) const
{
    return FrameFields::ToInteger(FieldData(offset, count), count);
}

QString CommunicationBuffer::TextField(qsizetype offset, qsizetype count) const
{
    return QString::fromLatin1(FieldData(offset, count), count);
}

void CommunicationBuffer::ReadEnvelope(readings::MeterData& reading) const
{
    reading.Firmware = ReturnHex(3, 1);
    reading.MeterModel = static_cast<int>(ReturnMeterTypeAndName(ReturnHex(1, 2), reading.Firmware));
    reading.MeterNumber = IntegerField(4, 12);
}

bool CommunicationBuffer::ReadMeterTime(readings::MeterData& reading, qsizetype offset) const
{
    if (!mMeter)
        return false;
    const auto moment = FrameFields::MeterTime(QByteArray(FieldData(offset, 14), 14), *mMeter, reading.DayOfWeek);
    if (!moment)
        return false;
    reading.MeterDate = *moment;
    return true;
}

void CommunicationBuffer::ReadInstantaneousBlock(readings::MeterData& d, qsizetype offset) const
{
    const qsizetype currents = offset + 12, powers = offset + 27, factors = offset + 55;
    d.Voltage1 = NumberField(offset, 4, 0.1);
    d.Voltage2 = NumberField(offset + 4, 4, 0.1);
    d.Voltage3 = NumberField(offset + 8, 4, 0.1);
    d.Current1 = NumberField(currents, 5, 0.1);
    d.Current2 = NumberField(currents + 5, 5, 0.1);
    d.Current3 = NumberField(currents + 10, 5, 0.1);
    d.Power1 = IntegerField(powers, 7);
    d.Power2 = IntegerField(powers + 7, 7);
    d.Power3 = IntegerField(powers + 14, 7);
    d.Power4 = IntegerField(powers + 21, 7);
    d.Cos1Sign = TextField(factors, 1);
    d.Cos1 = NumberField(factors + 1, 3, 0.01);
    d.Cos2Sign = TextField(factors + 4, 1);
    d.Cos2 = NumberField(factors + 5, 3, 0.01);
    d.Cos3Sign = TextField(factors + 8, 1);
    d.Cos3 = NumberField(factors + 9, 3, 0.01);
}

bool CommunicationBuffer::ReadCheckCharacters(readings::MeterData& reading, const char* messageType) const
{
    const QByteArray data(FieldData(1, 252), 252);
    reading.ChecksumData = QString::fromLatin1(data);
    if (messageType && QByteArray(FieldData(247, 2), 2) != messageType) {
        reading.Checksum = QStringLiteral("aaaa");
        reading.ChecksumCalculated = QStringLiteral("bbbb");
        return false;
    }
    reading.Checksum = ReturnHex(253, 2);
    reading.ChecksumCalculated = QString::fromLatin1(meters::MeterModule::CheckSumCRC16(data));
    return true;
}

}  // namespace lumo::protocol
