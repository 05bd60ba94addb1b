#include "ui/meterinfo/RatesPanelRules.h"

#include "meters/TimeOfUseData.h"
#include "ui/controls/pickers/TimeHMS.h"

#include <QDate>

namespace lumo::ui::meterinfo::RatesPanelRules {

using controls::TimeHMS;
using meters::HolidayDate;
using meters::Schedule;
using meters::Season;
using meters::TimeOfUseData;

SetButtons EnabledSetButtons(const RatesForm& form)
{
    const bool writable = form.Read && !form.Cloud;
    SetButtons enabled;
    enabled.Schedule = writable && form.SelectedSchedulePeriods >= 4;

    enabled.Seasons = writable;
    for (const SeasonRows& season : form.Seasons)
        enabled.Seasons = enabled.Seasons && season.Schedule >= 0 &&
                          (season.Schedule == 0 || (season.Month >= 0 && season.Day >= 0));

    enabled.Holidays = writable && form.Version3;
    for (const HolidayRows& holiday : form.Holidays)
        enabled.Holidays = enabled.Holidays && holiday.Month >= 0 && holiday.Day >= 0;

    enabled.Schedules = writable && form.Version3 && form.WeekendSchedule >= 0 && form.HolidaySchedule >= 0;
    return enabled;
}

int SeasonDaysInMonth(int month)
{
    return QDate(2014, month, 1).daysInMonth();  // a common year: February has 28 days
}

int HolidayDaysInMonth(int month)
{
    if (month < 1 || month > 12)
        return 31;
    return QDate(QDate::currentDate().year(), month, 1).daysInMonth();
}

std::shared_ptr<Season> SeasonOf(const SeasonRows& rows)
{
    auto season = std::make_shared<Season>();
    season->ScheduleId = rows.Schedule;
    const int month = rows.Month + 1;
    const int day = rows.Day + 1;
    // The month and day chosen, in a common year.
    const QDate date(2014, month, day);
    const bool dated = season->ScheduleId > 0 && month >= 1 && day >= 1 && date.isValid();
    season->Date = dated ? date : QDate();
    return season;
}

std::shared_ptr<HolidayDate> HolidayOf(const HolidayRows& rows)
{
    auto holiday = std::make_shared<HolidayDate>();
    holiday->Month = rows.Month;
    holiday->Day = rows.Day;
    return holiday;
}

QString ScheduleError(const std::array<int, 4>& tariffRows, const std::array<TimeHMS, 4>& startTimes)
{
    bool anyTariff = false;
    for (const int row : tariffRows)
        anyTariff = anyTariff || row > 0;
    if (!anyTariff)
        return QStringLiteral("At least one tariff must be selected.");
    TimeHMS previous(0, 0, 0, TimeHMS::HourMode::Hr24);
    for (std::size_t i = 0; i < tariffRows.size(); ++i) {
        if (tariffRows[i] <= 0) {
            previous = TimeHMS(0, 0, 0, TimeHMS::HourMode::Hr24);
            continue;
        }
        TimeHMS start = startTimes[i];
        if (start.Operator_Compare(previous) < 0)
            return QStringLiteral("Start times must be used in order. Tariff %1's value of %2 is less than the "
                                  "previous value of %3.")
                .arg(i + 1)
                .arg(start.ToString(), previous.ToString());
        previous = start;
    }
    return QString();
}

std::shared_ptr<Schedule> CopyOf(const std::shared_ptr<Schedule>& schedule)
{
    if (!schedule)
        return nullptr;
    auto copy = std::make_shared<Schedule>();
    for (const auto& period : schedule->TimeOfUse)
        copy->TimeOfUse.push_back(period ? std::make_shared<meters::TimeOfUse>(*period) : nullptr);
    return copy;
}

std::shared_ptr<TimeOfUseData> CopyOf(const TimeOfUseData& set)
{
    auto copy = std::make_shared<TimeOfUseData>(set);
    for (auto& schedule : copy->Schedules)
        schedule = CopyOf(schedule);
    for (auto& season : copy->Seasons)
        if (season)
            season = std::make_shared<Season>(*season);
    for (auto& holiday : copy->Holidays)
        if (holiday)
            holiday = std::make_shared<HolidayDate>(*holiday);
    return copy;
}

void KeepAccepted(TimeOfUseData& kept, Write write, const SentValues& sent)
{
    switch (write) {
    case Write::Schedule:
        if (sent.ScheduleRow >= 0 && sent.ScheduleRow < int(kept.Schedules.size()))
            kept.Schedules[sent.ScheduleRow] = CopyOf(sent.Schedule);
        break;
    case Write::Seasons:
        for (std::size_t i = 0; i < sent.Seasons.size() && i < kept.Seasons.size(); ++i)
            kept.Seasons[i] = std::make_shared<Season>(*sent.Seasons[i]);
        break;
    case Write::Holidays:
        for (std::size_t i = 0; i < sent.Holidays.size() && i < kept.Holidays.size(); ++i)
            kept.Holidays[i] = std::make_shared<HolidayDate>(*sent.Holidays[i]);
        break;
    case Write::Schedules:
        kept.WeekendScheduleId = sent.WeekendSchedule;
        kept.HolidayScheduleId = sent.HolidaySchedule;
        break;
    }
}

namespace {

struct WriteTexts {
    Write Kind;
    const char* Source;
    const char* Success;
    const char* Failure;
};
const WriteTexts kWrites[] = {
    {Write::Schedule, "SocketChangeSchedule", "Time Of Use Changed Successfully",
     "Unable To Change The Time Of Use, Please Try Again"},
    {Write::Seasons, "SocketChangeSeasons", "Seasons Changed Successfully",
     "Unable To Change The Seasons, Please Try Again"},
    {Write::Holidays, "SocketChangeHolidays", "Holidays Changed Successfully",
     "Unable To Change The Holidays, Please Try Again"},
    {Write::Schedules, "SocketChangeSchedules", "Weekend and Holiday Schedule Changed Successfully",
     "Unable To Change The Weekend and Holiday Schedule, Please Try Again"},
};

}  // namespace

QString SourceOf(Write write)
{
    for (const WriteTexts& texts : kWrites)
        if (texts.Kind == write)
            return QString::fromLatin1(texts.Source);
    return QString();
}

std::optional<WriteResult> WriteOfSource(const CommandSource& source)
{
    for (const WriteTexts& texts : kWrites)
        if (source.Is(texts.Source, CommandSource::LetterCase::Counts))
            return WriteResult{texts.Kind, QString::fromLatin1(texts.Success), QString::fromLatin1(texts.Failure)};
    return std::nullopt;
}

bool PasswordRefused(bool throughGateway, qint64 kindOrCode)
{
    return !throughGateway && kindOrCode == 3;
}

QString InvalidPasswordMessage()
{
    return QStringLiteral("Invalid Password, Please Try Again");
}

QString ReadFailureMessage()
{
    return QStringLiteral("Unable To Read The Rates Data, Please Try Again");
}

}  // namespace lumo::ui::meterinfo::RatesPanelRules
