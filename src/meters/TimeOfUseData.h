#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <array>
#include <memory>
#include <vector>

namespace lumo::meters {

// One period of a day plan: the rate in force from its start, a time of day of which only the hour
// and minute count (never a moment, so no zone can move it).
class TimeOfUse final {
public:
    TimeOfUse(const QTime& start, qint64 rate) : StartTime(start), Rate(rate) {}
    QTime StartTime;
    qint64 Rate = 0;
};

// One day plan. Read from a meter it holds four periods; a write sends the first four.
class Schedule final {
public:
    std::vector<std::shared_ptr<meters::TimeOfUse>> TimeOfUse;
};

// One season start: a calendar day of which only the month and day count, never a moment, so no
// zone can move it; no date for a season the meter reports as 0/0.
class Season final {
public:
    Season();
    QDate Date; // null for none
    qint64 ScheduleId = 0;
};

class HolidayDate final {
public:
    qint64 Day = 0;
    qint64 Month = 0;
};

// One meter's time-of-use configuration, as a time-of-use read delivers it. Not stored.
class TimeOfUseData final {
public:
    explicit TimeOfUseData(qint64 meterNumber);
    // The cloud gateway's reply text of a v.3 cloud meter: no field is taken from it yet.
    TimeOfUseData(qint64 meterNumber, const QString& cloudReply);

    std::array<std::shared_ptr<HolidayDate>, 20> Holidays;  // Holiday01 .. Holiday20
    qint64 HolidayScheduleId = 0;
    qint64 MeterNumber = 0;
    std::array<std::shared_ptr<meters::Schedule>, 6> Schedules;  // Schedule1 .. Schedule6
    std::array<std::shared_ptr<meters::Season>, 4> Seasons;      // Season1 .. Season4
    qint64 WeekendScheduleId = 0;
};

}  // namespace lumo::meters
