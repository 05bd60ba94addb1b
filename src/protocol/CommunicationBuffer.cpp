#include "protocol/CommunicationBuffer.h"

#include "meters/Meter.h"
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

}  // namespace lumo::protocol
