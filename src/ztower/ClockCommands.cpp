/*
 * Translates the clock commands between fields and message bytes: GetBody packs what is sent,
 * DecodeBody unpacks what comes back, and the info methods append readable pairs to those of the
 * base class.
 */
#include "ztower/ClockCommands.h"

namespace lumo::ztower {

void CommandGetDateTime::DecodeBody()
{
    BodyReader in(body());
    datetime = in.Clock();
}

DisplayPairs CommandGetDateTime::returnInfo() const
{
    DisplayPairs pairs = Command::returnInfo();
    pairs.append({QStringLiteral("Date/Time"), SqlDateTime(datetime)});
    return pairs;
}

CommandSetDateTime::CommandSetDateTime(quint64 serialNumber, const QDateTime& date)
    : Command(serialNumber), datetime(date)
{
}

// Seven bytes, plain binary, smallest unit first: 14:07:09 on 5 March 2024 gives 9, 7, 14, 5, 3,
// then 2024 in the last two bytes.
QByteArray CommandSetDateTime::GetBody() const
{
    const QDate date = datetime.date();
    const QTime time = datetime.time();
    QByteArray out(7, '\0');
    out[0] = static_cast<char>(time.second());
    out[1] = static_cast<char>(time.minute());
    out[2] = static_cast<char>(time.hour());
    out[3] = static_cast<char>(date.day());
    out[4] = static_cast<char>(date.month());
    // The year is held at 0 or above because a negative one would turn into a huge number in the
    // unsigned cast.
    IntToBytes(static_cast<quint64>(qMax(date.year(), 0)), out, 5, 2);
    return out;
}

DisplayPairs CommandSetDateTime::parameterInfo() const
{
    DisplayPairs pairs = Command::parameterInfo();
    pairs.append({QStringLiteral("Date/Time set to"), SqlDateTime(datetime)});
    return pairs;
}

CommandDateTimeAdjust::CommandDateTimeAdjust(quint64 serialNumber, quint8 writeFlag_, quint8 period_,
                                             qint8 amount_)
    : Command(serialNumber), writeFlag(writeFlag_), period(period_), amount(amount_)
{
}

QByteArray CommandDateTimeAdjust::GetBody() const
{
    QByteArray out(3, '\0');
    out[0] = static_cast<char>(writeFlag);
    out[1] = static_cast<char>(period);
    // The sign survives as two's complement: -5 is sent as 0xFB, and DecodeBody casts it back to
    // -5.
    out[2] = static_cast<char>(amount);
    return out;
}

DisplayPairs CommandDateTimeAdjust::parameterInfo() const
{
    DisplayPairs pairs = Command::parameterInfo();
    pairs.append({QStringLiteral("Write Flag"), QString::number(writeFlag)});
    pairs.append({QStringLiteral("Period"), QString::number(period)});
    pairs.append({QStringLiteral("Amount"), QString::number(amount)});
    return pairs;
}

DisplayPairs CommandDateTimeAdjust::returnInfo() const
{
    DisplayPairs pairs = Command::returnInfo();
    pairs.append({QStringLiteral("Period"), QString::number(period)});
    pairs.append({QStringLiteral("Amount"), QString::number(amount)});
    return pairs;
}

// The reply's values replace the ones that were sent, so afterwards parameterInfo shows them too;
// writeFlag keeps its value. The reads must stay in this order, period before amount.
void CommandDateTimeAdjust::DecodeBody()
{
    BodyReader in(body());
    const quint8 newPeriod = in.Byte();
    const qint8 newAmount = static_cast<qint8>(in.Byte());
    period = newPeriod;
    amount = newAmount;
}

}  // namespace lumo::ztower
