#include "preferences/WallClock.h"

#include <QTimeZone>

namespace lumo::preferences {

bool WallClock::Read(const QString& text, QDate& date, QTime& time)
{
    if (text.size() != 19 || text[10] != u' ')
        return false;
    date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    return date.isValid() && time.isValid();
}

QDateTime WallClock::Local(const QDate& date, const QTime& time)
{
    const QDateTime local(date, time);
    if (local.isValid() || !date.isValid() || !time.isValid())
        return local;
    const QDateTime dayBefore(date.addDays(-1), time);
    if (!dayBefore.isValid())
        return local;
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-dayBefore.offsetFromUtc()).toLocalTime();
}

QDateTime WallClock::LocalFromText(const QString& text)
{
    QDate date;
    QTime time;
    return Read(text, date, time) ? Local(date, time) : QDateTime();
}

}  // namespace lumo::preferences
