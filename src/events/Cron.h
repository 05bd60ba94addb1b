#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace lumo::core {
class Clock;
}

namespace lumo::events {

// Five-field schedule patterns ("minute hour day-of-month month day-of-week") tested against the
// current minute in a zone given by its offset from GMT in hours. Used by the data triggers and
// the scheduled reports. Stateless; any thread.
//
// A malformed pattern raises core::UnsupportedFormatException with a fixed message.
namespace Cron {

// True when the clock's current minute, seen at `gmtOffset` hours from GMT, matches `pattern`.
// The "L" and "#" items of the day-of-week field work on the computer's local calendar.
bool Test(const QString& pattern, double gmtOffset, const core::Clock& clock);
// The same for a given moment (UTC or any zone).
bool TestAt(const QString& pattern, double gmtOffset, const QDateTime& now);

// The field testers; `moment` is already at the wanted offset, `localToday` the computer's date.
bool TestMinutesField(const QDateTime& moment, const QString& field);
bool TestHoursField(const QDateTime& moment, const QString& field);
bool TestDayOfMonthField(const QDateTime& moment, const QString& field);
bool TestMonthField(const QDateTime& moment, const QString& field);
bool TestDayOfWeekField(const QDateTime& moment, const QDate& localToday, const QString& field);
bool TestGenericField(qint64 value, const QString& field);

// The working day (Monday to Friday) nearest to the given day inside its month: a Saturday moves
// to the Friday before (on the 1st to the Monday after), a Sunday to the Monday after (on the
// last day to the Friday before). An invalid date for a day outside the month.
QDate GetNearestWeekday(int year, int month, int day);

}  // namespace Cron

}  // namespace lumo::events
