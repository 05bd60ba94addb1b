#pragma once

#include <QDateTime>
#include <QString>

namespace lumo::ui::controls {

// A time of day: hour, minute and second in 12- or 24-hour counting. In 12-hour mode the hour is
// 0 to 12 and the marker ("AM"/"PM") says which half of the day it is; switching between the
// modes converts the hour and keeps the afternoon (15:00 is 3 PM and back 15:00, 12 PM is noon,
// 12 AM midnight). Minute and second are stored unchecked. A value type; any thread.
class TimeHMS {
public:
    enum class HourMode : qint64 { Hr12 = 0, Hr24 = 1 };

    // 12-hour mode, 12:00:00 AM... held as hour 0.
    TimeHMS();
    // The hour, minute and second of `dateTime` (its date and zone unused), in `mode`.
    TimeHMS(const QDateTime& dateTime, HourMode mode);
    // Throws OutOfBoundsException "value=<h>: 24hr mode active-valid range is 0-23" (or the
    // 12-hour text, 0-12) for an hour outside the mode's range; stores nothing then.
    TimeHMS(qint64 hour, qint64 minute, qint64 second, HourMode mode);

    // As the constructor with a date-time; throws NilObjectException for an invalid one.
    void FromDateTime(const QDateTime& dateTime, HourMode mode);

    qint64 Hour() const { return mHour; }
    // Checks against the current mode (the out-of-bounds text above) before changing anything.
    // In 24-hour mode the marker follows the hour; in 12-hour mode the marker is kept.
    void SetHour(qint64 hour);
    QString AMPMStr() const { return mAMPM; }
    HourMode TimeHrMode() const { return mTimeHrMode; }
    // Converts the hour to the new counting: to 12 hours 13..23 become 1..11 PM and 12 PM stays
    // 12; to 24 hours the marker's afternoon hours come back (1 PM is 13, 12 AM is 0).
    void SetTimeHrMode(HourMode mode);

    // Three-way order of the times of day (1 later, -1 earlier, 0 equal); both values are left
    // in 24-hour mode.
    int Operator_Compare(TimeHMS& other);
    // 1 January 1970 at this time of day, in the computer's time zone.
    QDateTime ToDateTime() const;
    // "HH:MM:SS", each at least two digits, then " AM"/" PM" in 12-hour mode.
    QString ToString() const;

    qint64 Minute = 0;
    qint64 Second = 0;

private:
    static void CheckHour(qint64 hour, HourMode mode);
    qint64 HourOfDay() const;

    qint64 mHour = 0;
    HourMode mTimeHrMode = HourMode::Hr12;
    QString mAMPM = QStringLiteral("AM");
};

}  // namespace lumo::ui::controls
