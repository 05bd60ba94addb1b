// The Rates panel's rules as tables, without a window: which Set may send, the season and
// holiday the rows denote, the schedule's check before sending, and what the kept set takes once
// the meter accepted a write.
#include "ui/meterinfo/RatesPanelRules.h"

#include "meters/TimeOfUseData.h"
#include "ui/controls/pickers/TimeHMS.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumo::ui::meterinfo::test {
namespace {

namespace Rules = RatesPanelRules;
using controls::TimeHMS;

// A form where every Set may send: a version-3 set read, every row chosen.
Rules::RatesForm Complete()
{
    // The tests change one thing at a time in this form, so a Set that goes off can be traced to
    // that change.
    Rules::RatesForm form;
    form.Read = true;
    form.Version3 = true;
    // Four is the number of periods a schedule needs to be sent; -1 stands for no schedule
    // selected.
    form.SelectedSchedulePeriods = 4;
    // Schedule 1 with the first month and the first day. Month and day are row indexes from 0, and
    // -1 means that no row is chosen.
    for (auto& season : form.Seasons)
        season = {1, 0, 0};
    for (auto& holiday : form.Holidays)
        holiday = {0, 0};
    // 0 is a valid choice for both schedules, and only -1 counts as missing.
    form.WeekendSchedule = 0;
    form.HolidaySchedule = 0;
    return form;
}

TEST(RatesPanelRules, WhichSetMaySend)
{
    // Every Set needs a finished read and a meter that isn't a cloud one, and Holidays and
    // Schedules also need version 3. Beyond that, a gap in one group blocks that group's Set
    // alone: a season without its day leaves the other three on.
    const struct {
        const char* name;
        std::function<void(Rules::RatesForm&)> change;
        bool schedule, seasons, holidays, schedules;
    } cases[] = {
        {"every row chosen", [](Rules::RatesForm&) {}, true, true, true, true},
        {"nothing read yet", [](Rules::RatesForm& f) { f.Read = false; }, false, false, false, false},
        {"a cloud meter", [](Rules::RatesForm& f) { f.Cloud = true; }, false, false, false, false},
        {"not version 3", [](Rules::RatesForm& f) { f.Version3 = false; }, true, true, false, false},
        {"no schedule selected", [](Rules::RatesForm& f) { f.SelectedSchedulePeriods = -1; }, false, true, true, true},
        {"a schedule of three periods", [](Rules::RatesForm& f) { f.SelectedSchedulePeriods = 3; }, false, true, true,
         true},
        {"a season Off needs no date", [](Rules::RatesForm& f) { f.Seasons[2] = {0, -1, -1}; }, true, true, true, true},
        {"a season without a schedule row", [](Rules::RatesForm& f) { f.Seasons[3] = {-1, 0, 0}; }, true, false, true,
         true},
        {"a season without its month", [](Rules::RatesForm& f) { f.Seasons[0] = {2, -1, 0}; }, true, false, true, true},
        {"a season without its day", [](Rules::RatesForm& f) { f.Seasons[1] = {2, 5, -1}; }, true, false, true, true},
        {"the last holiday without a day", [](Rules::RatesForm& f) { f.Holidays[19] = {3, -1}; }, true, true, false,
         true},
        {"a holiday without a month", [](Rules::RatesForm& f) { f.Holidays[0] = {-1, 0}; }, true, true, false, true},
        {"no weekend schedule", [](Rules::RatesForm& f) { f.WeekendSchedule = -1; }, true, true, true, false},
        {"no holiday schedule", [](Rules::RatesForm& f) { f.HolidaySchedule = -1; }, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form for each case, so that no change carries over into the next.
        Rules::RatesForm form = Complete();
        c.change(form);
        const Rules::SetButtons enabled = Rules::EnabledSetButtons(form);
        EXPECT_EQ(enabled.Schedule, c.schedule);
        EXPECT_EQ(enabled.Seasons, c.seasons);
        EXPECT_EQ(enabled.Holidays, c.holidays);
        EXPECT_EQ(enabled.Schedules, c.schedules);
    }
}

TEST(RatesPanelRules, ASeasonsRowsAndItsStartDate)
{
    // Rows count from 0 and dates from 1, in the fixed year 2014: month row 11 and day row 30 give
    // 31 December. A row pair that names no real day gives no date instead of moving on to the
    // next month.
    const struct {
        Rules::SeasonRows rows;
        qint64 schedule;
        QDate date;  // null: no start date
    } cases[] = {
        {{1, 0, 0}, 1, {2014, 1, 1}},
        {{6, 11, 30}, 6, {2014, 12, 31}},
        {{3, 1, 27}, 3, {2014, 2, 28}},
        {{1, 2, 29}, 1, {2014, 3, 30}}, // Beirut skipped that midnight
        {{5, 8, 6}, 5, {2014, 9, 7}},   // and Santiago this one
        {{3, 1, 28}, 3, {}},            // 29 February: no such day in the common year
        {{2, 3, 30}, 2, {}},            // 31 April
        {{0, 4, 9}, 0, {}},             // Off keeps no date, whatever its rows show
        {{4, -1, 3}, 4, {}},            // no month chosen
        {{4, 2, -1}, 4, {}},            // no day chosen
        {{-1, 2, 2}, -1, {}},           // no schedule row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows.Schedule << "/" << c.rows.Month << "/" << c.rows.Day);
        const auto season = Rules::SeasonOf(c.rows);
        // Even rows without a usable date yield a season object; only its date is invalid.
        ASSERT_TRUE(season);
        // The schedule row is passed on as it is, including 0 for Off and -1 for no row.
        EXPECT_EQ(season->ScheduleId, c.schedule);
        if (c.date.isNull()) {
            EXPECT_FALSE(season->Date.isValid());
        } else {
            EXPECT_EQ(season->Date, c.date);
        }
    }
    // Unlike the season rows, a holiday's values are taken as they stand, with nothing added.
    const auto holiday = Rules::HolidayOf({12, 25});
    EXPECT_EQ(holiday->Month, 12);
    EXPECT_EQ(holiday->Day, 25);
}

TEST(RatesPanelRules, DaysOfTheMonthLists)
{
    const int year = QDate::currentDate().year();
    // Seasons always count February with 28 days, as in their fixed common year, while holidays
    // follow the current year. Months outside 1 to 12 give a holiday 31 days. A season value of -1
    // in this table means that it isn't checked.
    const struct {
        int month, season, holiday;
    } cases[] = {
        {1, 31, 31}, {2, 28, QDate::isLeapYear(year) ? 29 : 28}, {4, 30, 30}, {12, 31, 31},
        {0, -1, 31},  // Off
        {13, -1, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month);
        if (c.season >= 0) {
            EXPECT_EQ(Rules::SeasonDaysInMonth(c.month), c.season);
        }
        EXPECT_EQ(Rules::HolidayDaysInMonth(c.month), c.holiday);
    }
}

TEST(RatesPanelRules, AScheduleIsCheckedBeforeItIsSent)
{
    // Whole minutes on the 24-hour clock; the error texts print them with seconds, so 9:15 reads
    // 09:15:00.
    auto at = [](int hour, int minute) { return TimeHMS(hour, minute, 0, TimeHMS::HourMode::Hr24); };
    // A start may equal the one before it but not precede it. A period without a tariff counts as
    // midnight whatever its time shows: with 10:00, an unused 23:00 and then 5:00, the last is
    // compared with 00:00 and passes. "Tariff 3" in the message is the position of the period, not
    // the chosen tariff, which is 1 in the last case.
    const struct {
        const char* name;
        std::array<int, 4> tariffs;
        std::array<TimeHMS, 4> starts;
        const char* error;
    } cases[] = {
        {"no tariff", {0, 0, 0, 0}, {at(1, 0), at(2, 0), at(3, 0), at(4, 0)},
         "At least one tariff must be selected."},
        {"no rows chosen", {-1, -1, -1, -1}, {}, "At least one tariff must be selected."},
        {"in order", {1, 2, 3, 4}, {at(0, 0), at(6, 30), at(12, 0), at(18, 45)}, ""},
        {"equal starts", {1, 2, 0, 0}, {at(7, 0), at(7, 0), at(0, 0), at(0, 0)}, ""},
        {"out of order", {1, 2, 3, 0}, {at(6, 0), at(12, 0), at(9, 15), at(0, 0)},
         "Start times must be used in order. Tariff 3's value of 09:15:00 is less than the previous value of "
         "12:00:00."},
        {"a period without a tariff starts again at midnight", {1, 0, 2, 0}, {at(10, 0), at(23, 0), at(5, 0), at(0, 0)},
         ""},
        {"the first period's own start", {0, 4, 1, 0}, {at(0, 0), at(8, 0), at(7, 59), at(0, 0)},
         "Start times must be used in order. Tariff 3's value of 07:59:00 is less than the previous value of "
         "08:00:00."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty text means that the schedule may be sent.
        EXPECT_EQ(Rules::ScheduleError(c.tariffs, c.starts), QString::fromUtf8(c.error));
    }
}

// A set with every slot filled, each value telling its slot.
std::shared_ptr<meters::TimeOfUseData> FilledSet()
{
    auto set = std::make_shared<meters::TimeOfUseData>(400012399);
    // Rate is ten times the schedule plus the period, so schedule 2, period 1 holds 21 and a
    // misplaced value gives itself away.
    for (int s = 0; s < 6; ++s) {
        set->Schedules[s] = std::make_shared<meters::Schedule>();
        for (int p = 0; p < 4; ++p)
            set->Schedules[s]->TimeOfUse.push_back(std::make_shared<meters::TimeOfUse>(QTime(), s * 10 + p));
    }
    for (int i = 0; i < 4; ++i) {
        set->Seasons[i] = std::make_shared<meters::Season>();
        set->Seasons[i]->ScheduleId = i + 1;
    }
    // Days run from 1 to 20 and months start over after 12: the last holiday, index 19, is day 20
    // of month 8.
    for (int i = 0; i < 20; ++i) {
        set->Holidays[i] = std::make_shared<meters::HolidayDate>();
        set->Holidays[i]->Month = i % 12 + 1;
        set->Holidays[i]->Day = i + 1;
    }
    set->WeekendScheduleId = 1;
    set->HolidayScheduleId = 2;
    return set;
}

TEST(RatesPanelRules, CopiesShareNothingWithTheirSet)
{
    const auto set = FilledSet();
    // The set holds its parts through shared pointers, so copying the pointers alone would let an
    // edit of the copy reach the original. The edits below go through a schedule's period, a
    // season and a holiday to try each kind.
    const auto copy = Rules::CopyOf(*set);
    copy->Schedules[2]->TimeOfUse[1]->Rate = 99;
    copy->Seasons[0]->ScheduleId = 6;
    copy->Holidays[19]->Day = 31;
    EXPECT_EQ(set->Schedules[2]->TimeOfUse[1]->Rate, 21);
    EXPECT_EQ(set->Seasons[0]->ScheduleId, 1);
    EXPECT_EQ(set->Holidays[19]->Day, 20);
    // A null schedule is copied to null, so an empty slot needs no check before the call.
    EXPECT_FALSE(Rules::CopyOf(std::shared_ptr<meters::Schedule>()));
}

TEST(RatesPanelRules, TheKeptSetTakesOnlyWhatTheMeterAccepted)
{
    // All four groups are filled although each case accepts only one, so a write that also stored
    // its neighbours would be caught.
    Rules::SentValues sent;
    // Rows count from 0, so this is the fifth of the six schedules, whose first rate in a filled
    // set is 40.
    sent.ScheduleRow = 4;
    sent.Schedule = std::make_shared<meters::Schedule>();
    sent.Schedule->TimeOfUse.push_back(std::make_shared<meters::TimeOfUse>(QTime(), 3));
    // The ids run 6, 5, 4, 3, 2. The fourth slot takes 3, and the 2 has no slot to go to.
    for (int i = 0; i < 5; ++i) {  // one more than the set holds
        sent.Seasons.push_back(std::make_shared<meters::Season>());
        sent.Seasons.back()->ScheduleId = 6 - i;
    }
    // Two holidays for twenty slots: the first two are replaced, the second by one whose day is 0,
    // and the third keeps its day 3.
    sent.Holidays = {std::make_shared<meters::HolidayDate>(), std::make_shared<meters::HolidayDate>()};
    sent.Holidays[0]->Month = 7;
    sent.Holidays[0]->Day = 4;
    sent.WeekendSchedule = 5;
    sent.HolidaySchedule = 0;

    struct Kept {
        qint64 schedule4Rate, season1, season4, holiday1Month, holiday2Day, holiday3Day, weekend, holidaySchedule;
    };
    // Picks sample values from each group, including a slot just past the sent holidays.
    auto look = [](const meters::TimeOfUseData& set) {
        return Kept{set.Schedules[4]->TimeOfUse[0]->Rate, set.Seasons[0]->ScheduleId, set.Seasons[3]->ScheduleId,
                    set.Holidays[0]->Month, set.Holidays[1]->Day, set.Holidays[2]->Day,
                    set.WeekendScheduleId, set.HolidayScheduleId};
    };
    // An untouched set reads 40, 1, 4, 1, 2, 3, 1, 2. Each row differs from that only in the group
    // its write covers.
    const struct {
        Rules::Write write;
        Kept expected;
    } cases[] = {
        {Rules::Write::Schedule, {3, 1, 4, 1, 2, 3, 1, 2}},
        {Rules::Write::Seasons, {40, 6, 3, 1, 2, 3, 1, 2}},
        {Rules::Write::Holidays, {40, 1, 4, 7, 0, 3, 1, 2}},
        {Rules::Write::Schedules, {40, 1, 4, 1, 2, 3, 5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.write));
        const auto kept = FilledSet();
        Rules::KeepAccepted(*kept, c.write, sent);
        const Kept now = look(*kept);
        EXPECT_EQ(now.schedule4Rate, c.expected.schedule4Rate);
        EXPECT_EQ(now.season1, c.expected.season1);
        EXPECT_EQ(now.season4, c.expected.season4);
        EXPECT_EQ(now.holiday1Month, c.expected.holiday1Month);
        EXPECT_EQ(now.holiday2Day, c.expected.holiday2Day);
        EXPECT_EQ(now.holiday3Day, c.expected.holiday3Day);
        EXPECT_EQ(now.weekend, c.expected.weekend);
        EXPECT_EQ(now.holidaySchedule, c.expected.holidaySchedule);
    }

    // What was kept is a copy: a later edit of the sent values leaves it alone.
    const auto kept = FilledSet();
    Rules::KeepAccepted(*kept, Rules::Write::Schedule, sent);
    sent.Schedule->TimeOfUse[0]->Rate = 1;
    EXPECT_EQ(kept->Schedules[4]->TimeOfUse[0]->Rate, 3);
    // A schedule row outside the set's six changes nothing.
    for (const int row : {-1, 6}) {
        // The same sent values are used again with only the row changed, so the row alone decides
        // that nothing is stored.
        sent.ScheduleRow = row;
        const auto untouched = FilledSet();
        Rules::KeepAccepted(*untouched, Rules::Write::Schedule, sent);
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ(untouched->Schedules[s]->TimeOfUse[0]->Rate, s * 10);
    }
}

TEST(RatesPanelRules, ResultsAndTheirMessages)
{
    // The source name ties a finished request back to the Set that started it, and with that to
    // its two messages. SourceOf and WriteOfSource have to stay each other's inverse.
    const struct {
        Rules::Write write;
        const char* source;
        const char* success;
        const char* failure;
    } writes[] = {
        {Rules::Write::Schedule, "SocketChangeSchedule", "Time Of Use Changed Successfully",
         "Unable To Change The Time Of Use, Please Try Again"},
        {Rules::Write::Seasons, "SocketChangeSeasons", "Seasons Changed Successfully",
         "Unable To Change The Seasons, Please Try Again"},
        {Rules::Write::Holidays, "SocketChangeHolidays", "Holidays Changed Successfully",
         "Unable To Change The Holidays, Please Try Again"},
        {Rules::Write::Schedules, "SocketChangeSchedules", "Weekend and Holiday Schedule Changed Successfully",
         "Unable To Change The Weekend and Holiday Schedule, Please Try Again"},
    };
    for (const auto& c : writes) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Rules::SourceOf(c.write), QLatin1String(c.source));
        const auto result = Rules::WriteOfSource(QLatin1String(c.source));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->Kind, c.write);
        EXPECT_EQ(result->Success, QLatin1String(c.success));
        EXPECT_EQ(result->Failure, QLatin1String(c.failure));
    }
    // Sources of reads are no writes, and the comparison is exact: the lower-case spelling and the
    // empty name find nothing either.
    for (const char* other : {"SocketReadRates", "V3SocketReadRates", "socketchangeschedule", ""})
        EXPECT_FALSE(Rules::WriteOfSource(QLatin1String(other))) << other;

    // Only kind 3 from a meter without a gateway counts as a refused password; the same kind
    // through a gateway doesn't.
    const struct {
        bool gateway;
        qint64 kind;
        bool refused;
    } errors[] = {{false, 3, true}, {false, 1, false}, {false, 2, false}, {true, 3, false}, {true, -1, false}};
    for (const auto& c : errors) {
        SCOPED_TRACE(testing::Message() << c.gateway << " " << c.kind);
        EXPECT_EQ(Rules::PasswordRefused(c.gateway, c.kind), c.refused);
    }
    EXPECT_EQ(Rules::InvalidPasswordMessage(), QStringLiteral("Invalid Password, Please Try Again"));
    EXPECT_EQ(Rules::ReadFailureMessage(), QStringLiteral("Unable To Read The Rates Data, Please Try Again"));
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
