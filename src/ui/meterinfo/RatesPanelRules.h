#pragma once

#include "meters/TimeOfUseData.h"
#include "ui/controls/pickers/TimeHMS.h"
#include "ui/meterinfo/SocketEvent.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The rules of the Rates panel of the meter settings window, kept apart from its widgets: which
// Set may send, the season and holiday a view's rows denote, the checks of a schedule before it
// is sent, and what the meter's kept set takes once a write is accepted. Rows are list indexes
// as the views hold them (-1: no row chosen). Pure functions; any thread.
namespace lumo::ui::meterinfo::RatesPanelRules {

// ---- what the views show, as far as the Set buttons care
struct SeasonRows {
    int Schedule = -1;  // 0: Off, 1..6: Schedule 1..6
    int Month = -1;     // 0: January
    int Day = -1;       // 0: the 1st
};
struct HolidayRows {
    int Month = -1;  // 0: Off, 1..12: January..December
    int Day = -1;    // 0: Off, 1..: the day
};
struct RatesForm {
    bool Read = false;     // a set has been read and is shown
    bool Cloud = false;    // a cloud meter: the gateway takes no time-of-use writes
    bool Version3 = false; // holidays and overrides are the meter's
    int SelectedSchedulePeriods = -1;  // the periods of the selected schedule; -1 for none
    std::array<SeasonRows, 4> Seasons{};
    std::array<HolidayRows, 20> Holidays{};
    int WeekendSchedule = -1;
    int HolidaySchedule = -1;
};
struct SetButtons {
    bool Schedule = false, Seasons = false, Holidays = false, Schedules = false;
};
// Nothing is sent before a set has been read, nor to a cloud meter, nor while a value has no row
// chosen; a schedule needs its four periods; holidays and overrides only for version-3 models.
SetButtons EnabledSetButtons(const RatesForm& form);

// ---- the views' days
// The days a season's day list offers for a month 1..12 (February always 28).
int SeasonDaysInMonth(int month);
// A holiday's: the current year's; 31 for a month outside 1..12 (Off).
int HolidayDaysInMonth(int month);

// ---- collected values
// A season from its rows, in a common year. A season set to Off, or one whose rows name no day,
// has no start date (it goes out as month and day 0).
std::shared_ptr<meters::Season> SeasonOf(const SeasonRows& rows);
// A holiday from its rows (the rows are the month and the day, 0 for Off).
std::shared_ptr<meters::HolidayDate> HolidayOf(const HolidayRows& rows);

// ---- the schedule's check before it is sent
// Empty when the schedule may be sent: at least one period has a tariff (row > 0), and the start
// times of the periods with one follow each other (a period without a tariff starts the order
// again at 00:00). Otherwise the message the user sees.
QString ScheduleError(const std::array<int, 4>& tariffRows, const std::array<controls::TimeHMS, 4>& startTimes);

// ---- copies and what the meter accepted
std::shared_ptr<meters::Schedule> CopyOf(const std::shared_ptr<meters::Schedule>& schedule);
std::shared_ptr<meters::TimeOfUseData> CopyOf(const meters::TimeOfUseData& set);

// The four writes, and what the one in flight sent.
enum class Write { Schedule, Seasons, Holidays, Schedules };
struct SentValues {
    int ScheduleRow = -1;  // 0..5
    std::shared_ptr<meters::Schedule> Schedule;
    std::vector<std::shared_ptr<meters::Season>> Seasons;
    std::vector<std::shared_ptr<meters::HolidayDate>> Holidays;
    qint64 WeekendSchedule = 0;
    qint64 HolidaySchedule = 0;
};
// The meter's kept set takes copies of what an accepted write sent (a schedule row outside 0..5
// and values past the set's slots are left out).
void KeepAccepted(meters::TimeOfUseData& kept, Write write, const SentValues& sent);

// ---- command results
// A write's source, the source of its result ("SocketChangeSchedule", ...).
QString SourceOf(Write write);
// The write a result's source names, with the messages of its outcome; none for another source.
struct WriteResult {
    Write Kind;
    QString Success;
    QString Failure;
};
std::optional<WriteResult> WriteOfSource(const CommandSource& source);
// Whether an error tells that the meter refused its password: kind 3 from the meter. Through the
// gateway, code 3 is a failed transfer (no meter password is involved): the password stays.
bool PasswordRefused(bool throughGateway, qint64 kindOrCode);
QString InvalidPasswordMessage();
QString ReadFailureMessage();

}  // namespace lumo::ui::meterinfo::RatesPanelRules
