#include "protocol/CommandText.h"

#include "core/util/RuntimeException.h"

namespace lumo::protocol::CommandText {

QByteArray MeterClockText(const QDateTime& date)
{
    if (!date.isValid())
        throw core::NilObjectException(QStringLiteral("The date for the meter clock is missing."));
    const QDate day = date.date();
    const QTime time = date.time();
    const int weekDay = day.dayOfWeek() % 7 + 1;  // Qt: Monday 1 .. Sunday 7; meter: Sunday 1
    return QStringLiteral("%1%2%3%4%5%6%7")
        .arg(day.year() % 100, 2, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(weekDay, 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .toLatin1();
}

QByteArray PlainDigits(qint64 value, const char* field)
{
    if (value < 0)
        throw core::InvalidArgumentException(
            QStringLiteral("The %1 %2 is negative.").arg(QLatin1String(field)).arg(value));
    return QByteArray::number(value);
}

}  // namespace lumo::protocol::CommandText
