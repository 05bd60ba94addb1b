#include "meters/MeterModule.h"

#include "meters/MeterConnection.h"

#include <QDate>
#include <QTime>

namespace lumo::meters::MeterModule {

namespace {

// CRC-16 with the reflected polynomial A001, initial FFFF, no final XOR, each byte masked to its
// low 7 bits (the meter frames are 7-bit text).
quint16 Crc16Of7BitData(const QByteArray& bytes)
{
    quint16 crc = 0xFFFF;
    for (const char byte : bytes) {
        crc ^= quint16(quint8(byte) & 0x7F);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray TwoHex(int value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(2, '0');
}

char HexPair(const QByteArray& pair)
{
    bool ok = false;
    const int value = pair.toInt(&ok, 16);
    return ok ? char(value) : char(0);
}

}  // namespace

QByteArray CheckSumCRC16(const QByteArray& text)
{
    if (text.isEmpty())
        return {};
    const quint16 crc = Crc16Of7BitData(text);
    const int high = (crc >> 8) & 0x7F;
    const int low = crc & 0x7F;
    return TwoHex(low) + TwoHex(high);
}

char LeftTwo(const QByteArray& text)
{
    return text.size() < 2 ? char(0) : HexPair(text.left(2));
}

char RightTwo(const QByteArray& text)
{
    return text.size() < 2 ? char(0) : HexPair(text.right(2));
}

QString DateToVantrelString(const QDateTime& date)
{
    const QDate day = date.date();
    const QTime time = date.time();
    const int weekday = day.dayOfWeek() % 7 + 1;  // Qt: Monday 1 .. Sunday 7; meter: Sunday 1
    auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    const QString year = QString::number(day.year());
    return year.right(2) + two(day.month()) + two(day.day()) + two(weekday) + two(time.hour()) +
           two(time.minute()) + two(time.second());
}

QByteArray ReadAll(MeterConnection* connection)
{
    if (!connection)
        return {};
    return connection->ReadAvailable();
}

}  // namespace lumo::meters::MeterModule
