#include "meters/MeterModule.h"

#include "meters/MeterConnection.h"
#include "protocol/CRC.h"

#include <QDate>
#include <QTime>

namespace lumo::meters::MeterModule {

namespace {

char HexPair(const QByteArray& pair)
{
    bool ok = false;
    const int value = pair.toInt(&ok, 16);
    return ok ? char(value) : char(0);
}

}  // namespace

QByteArray CheckSumCRC16(const QByteArray& text)
{
    return protocol::CRC::CheckCharacters(text).toHex().toUpper();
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
