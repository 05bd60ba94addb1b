#include "meters/MeterModule.h"

#include "meters/MeterConnection.h"
#include "protocol/CRC.h"
#include "protocol/CommandText.h"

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
    return QString::fromLatin1(protocol::CommandText::MeterClockText(date));
}

QByteArray ReadAll(MeterConnection* connection)
{
    if (!connection)
        return {};
    return connection->ReadAvailable();
}

}  // namespace lumo::meters::MeterModule
