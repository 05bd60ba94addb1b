#include "meters/TimeOfUseData.h"

namespace lumo::meters {

Season::Season() : Date(QDate::currentDate()) {}

TimeOfUseData::TimeOfUseData(qint64 meterNumber) : MeterNumber(meterNumber)
{
    for (auto& holiday : Holidays)
        holiday = std::make_shared<HolidayDate>();
    for (auto& schedule : Schedules)
        schedule = std::make_shared<meters::Schedule>();
    for (auto& season : Seasons)
        season = std::make_shared<meters::Season>();
}

TimeOfUseData::TimeOfUseData(qint64 meterNumber, const QString&) : TimeOfUseData(meterNumber) {}

}  // namespace lumo::meters
