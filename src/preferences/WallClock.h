#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace lumo::preferences {

// The wall-clock dates that the preference files hold: "yyyy-MM-dd HH:mm:ss", no zone.
class WallClock final {
public:
    // The date and time of such a text; false when the text is not exactly of that form or
    // names no real date or time.
    static bool Read(const QString& text, QDate& date, QTime& time);
    // The local date-time that shows this date and time. A time the local clock skips (the hour
    // lost when daylight saving starts) is taken at the offset in force before the change, so
    // it shows one hour later: 02:30 on that day becomes 03:30. Invalid only for an invalid
    // date or time.
    static QDateTime Local(const QDate& date, const QTime& time);
    // Read, then Local; invalid when the text is not such a date.
    static QDateTime LocalFromText(const QString& text);
};

}  // namespace lumo::preferences
