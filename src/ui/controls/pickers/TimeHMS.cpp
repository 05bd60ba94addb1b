/*
 * Keeps a time of day as an hour, a counting mode and an AM/PM marker, and converts between the
 * countings through the hour of the day, 0 to 23. In 24-hour mode the marker is derived from the
 * hour; in 12-hour mode it is separate information. The order in which mode, marker and hour are
 * set therefore matters.
 */
#include "ui/controls/pickers/TimeHMS.h"

#include "core/util/RuntimeException.h"

namespace lumo::ui::controls {

namespace {

QString TwoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

TimeHMS::TimeHMS()
{
    SetHour(0);
}

TimeHMS::TimeHMS(const QDateTime& dateTime, HourMode mode)
{
    FromDateTime(dateTime, mode);
}

TimeHMS::TimeHMS(qint64 hour, qint64 minute, qint64 second, HourMode mode)
{
    CheckHour(hour, mode);
    mTimeHrMode = mode;
    // With no marker given, 12 counts as noon and lower hours as morning; in 24-hour mode SetHour
    // replaces this choice, so 15 becomes PM.
    mAMPM = hour == 12 ? QStringLiteral("PM") : QStringLiteral("AM");
    SetHour(hour);
    Minute = minute;
    Second = second;
}

void TimeHMS::CheckHour(qint64 hour, HourMode mode)
{
    const bool twentyFour = mode == HourMode::Hr24;
    const qint64 last = twentyFour ? 23 : 12;
    if (hour < 0 || hour > last) {
        throw core::OutOfBoundsException(
            QStringLiteral("value=") + QString::number(hour) +
            (twentyFour ? QStringLiteral(": 24hr mode active-valid range is 0-23")
                        : QStringLiteral(": 12hr mode active-valid range is 0-12")));
    }
}

void TimeHMS::FromDateTime(const QDateTime& dateTime, HourMode mode)
{
    // SetHour checks against the current mode, so an hour such as 15 is stored in 24-hour counting
    // first; the last step makes it 3 PM if 12-hour mode is asked for.
    SetTimeHrMode(HourMode::Hr24);
    if (!dateTime.isValid())
        throw core::NilObjectException(QStringLiteral("no date and time"));
    const QTime time = dateTime.time();
    SetHour(time.hour());
    Minute = time.minute();
    Second = time.second();
    SetTimeHrMode(mode);
}

void TimeHMS::SetHour(qint64 hour)
{
    CheckHour(hour, mTimeHrMode);
    if (mTimeHrMode == HourMode::Hr24)
        mAMPM = hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    mHour = hour;
}

qint64 TimeHMS::HourOfDay() const
{
    if (mTimeHrMode == HourMode::Hr24)
        return mHour;
    const bool afternoon = mAMPM == QLatin1String("PM");
    // 12 breaks the pattern: 12 AM is 0 and 12 PM is 12, while 3 PM is 3 + 12 = 15.
    if (mHour == 12)
        return afternoon ? 12 : 0;
    return afternoon ? mHour + 12 : mHour;
}

void TimeHMS::SetTimeHrMode(HourMode mode)
{
    if (mode == mTimeHrMode)
        return;
    // Read before the mode changes, because the stored hour can mean something else in the other
    // counting.
    const qint64 hourOfDay = HourOfDay();
    mTimeHrMode = mode;
    if (mode == HourMode::Hr24) {
        SetHour(hourOfDay);
        return;
    }
    // Set by hand, as SetHour keeps the marker in 12-hour mode: 15 gives PM and hour 3.
    mAMPM = hourOfDay < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    // 0 stays 0 (midnight, AM); 12 stays 12 (noon, PM).
    SetHour(hourOfDay > 12 ? hourOfDay - 12 : hourOfDay);
}

int TimeHMS::Operator_Compare(TimeHMS& other)
{
    // 1 PM must rank after 11 AM, which the 12-hour numbers 1 and 11 would reverse.
    SetTimeHrMode(HourMode::Hr24);
    other.SetTimeHrMode(HourMode::Hr24);
    const auto order = [](qint64 mine, qint64 theirs) { return mine > theirs ? 1 : (mine < theirs ? -1 : 0); };
    if (const int byHour = order(mHour, other.mHour))
        return byHour;
    if (const int byMinute = order(Minute, other.Minute))
        return byMinute;
    return order(Second, other.Second);
}

QDateTime TimeHMS::ToDateTime() const
{
    return QDateTime(QDate(1970, 1, 1), QTime(int(HourOfDay()), int(Minute), int(Second)), Qt::LocalTime);
}

QString TimeHMS::ToString() const
{
    QString text = TwoDigits(mHour) + QLatin1Char(':') + TwoDigits(Minute) + QLatin1Char(':') + TwoDigits(Second);
    if (mTimeHrMode == HourMode::Hr12)
        text += QLatin1Char(' ') + mAMPM;
    return text;
}

}  // namespace lumo::ui::controls
