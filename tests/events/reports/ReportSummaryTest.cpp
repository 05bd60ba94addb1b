#include "../export/ExportTestSupport.h"

#include "core/util/RuntimeException.h"
#include "events/reports/MeterReport.h"
#include "events/reports/ReportSummary.h"
#include "storage/LumoDatabase.h"
#include "storage/RecordSet.h"
#include "support/QtPrinters.h"

#include <QDir>

#include <optional>

#include <gtest/gtest.h>

using lumo::events::MeterReport;
using lumo::readings::MeterData;
using lumo::storage::LumoDatabase;

namespace {

using Readings = std::vector<std::shared_ptr<MeterData>>;

QDateTime At(int month, int day, int hour, int minute, int offsetMinutes, int second = 0)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute, second), Qt::OffsetFromUTC,
                     offsetMinutes * 60);
}

const QString kDate = QStringLiteral("Computer Date");
const QString kEnergy = QStringLiteral("Total Kilowatt Hour");
const QString kPower = QStringLiteral("Total Power (Watts)");

// Code bits of a number column: Mean 1, Minimum 2, Maximum 4, Sum 8, Range 16.
std::shared_ptr<MeterReport> Settings(const QString& breakName, double from, double step = 0)
{
    auto settings = std::make_shared<MeterReport>();
    settings->SummaryKey = kDate;
    settings->SummaryBreak = breakName;
    settings->SummaryRangeFrom = from;
    settings->SummaryRangeStep = step;
    settings->ColumnNames = {kDate, kEnergy, kPower};
    settings->ColumnSummaryTypes = {1, 2 | 4 | 16, 1 | 8};
    return settings;
}

// The summary rows as the report file shows them: the label, the count, then every cell.
std::vector<QStringList> Table(const Readings& rows, const MeterReport& settings)
{
    std::vector<QStringList> table;
    for (const auto& row : rows) {
        QStringList cells;
        for (const QString& key : settings.ColumnNames)
            cells << row->ExportableValues(key);
        cells << row->ExportableValues(QStringLiteral("Count"));
        table.push_back(cells);
    }
    return table;
}

// A real application database holding a New York meter's readings around both daylight-saving
// changes of 2024 (10 March: 01:59 -05:00 to 03:00 -04:00; 3 November: 01:59 -04:00 back to
// 01:00 -05:00) and a Kolkata meter's (+05:30). The dates carry their own offsets, so the
// tables are the same in every zone the tests run in.
class ReportSummaryTest : public testing::Test {
protected:
    void SetUp() override
    {
        db = LumoDatabase::GetInstance(true);
        ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        newYork = AddMeter(QStringLiteral("Barn"), 4242, QStringLiteral("America/New_York"));
        kolkata = AddMeter(QStringLiteral("Mill"), 5151, QStringLiteral("Asia/Kolkata"));
        lumo::readings::InstallMeterLookup(meters);
    }
    void TearDown() override
    {
        lumo::readings::InstallMeterLookup(nullptr);
        db->Close();
    }

    qint64 AddMeter(const QString& name, qint64 number, const QString& zone)
    {
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('%1', %2, 12)")
                           .arg(name)
                           .arg(number));
        const qint64 id = db->LastRowID();
        meters->Add(id, name, number, zone);
        return id;
    }

    void Store(qint64 meterId, qint64 number, const QDateTime& date, double kwh, qint64 watts)
    {
        MeterData reading;
        reading.MeterNumber = number;
        reading.MeterModel = MeterData::ModelV4;
        reading.SetMeterId(meterId);
        reading.MeterDate = date;
        reading.ComputerDate = date;
        reading.DecimalPlaces = 2;
        reading.KilowattHour = kwh;
        reading.Power4 = watts;
        db->SavePersistentObject(&reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }

    // The meter's readings as a report run reads them: the newest first.
    Readings Load(qint64 meterId)
    {
        auto rows = db->ReturnReadingsForMeter(meterId, 1000, false);
        if (!rows || !rows->CurrentItem())
            return {};
        return MeterData::ReadingsFromRecordSet(*rows->CurrentItem());
    }

    void StoreSpringForward()
    {
        // Saved out of order.
        Store(newYork, 4242, At(3, 10, 3, 15, -240), 5, 500); // 07:15 UTC, after the change
        Store(newYork, 4242, At(3, 9, 22, 0, -300), 1, 100);
        Store(newYork, 4242, At(3, 10, 1, 45, -300), 4, 400);
        Store(newYork, 4242, At(3, 9, 23, 30, -300), 2.5, 200);
        Store(newYork, 4242, At(3, 10, 0, 30, -300), 3, 300);
        Store(newYork, 4242, At(3, 10, 23, 59, -240), 6, 600);
        Store(newYork, 4242, At(3, 11, 0, 5, -240), 7, 700);
    }

    LumoDatabase* db = nullptr;
    qint64 newYork = 0;
    qint64 kolkata = 0;
    std::shared_ptr<lumo::test::ExportMeters> meters = std::make_shared<lumo::test::ExportMeters>();
};

} // namespace

// Days run from midnight to midnight of the readings' own clocks: the 23-hour day of the change
// is one slot. Minimum, maximum and range of the energy, mean and sum of the power.
TEST_F(ReportSummaryTest, DaysAcrossTheSpringChange)
{
    StoreSpringForward();
    auto rows = Load(newYork);
    ASSERT_EQ(rows.size(), 7u);
    const auto settings = Settings(QStringLiteral("Days"), 1);
    settings->Summarize(rows);
    EXPECT_EQ(settings->ColumnSummaryTypeName, (QStringList{"", "Minimum\tMaximum\tRange", "Mean\tSum"}));
    const std::vector<QStringList> expected{
        {"2024-03-09", "1", "2.5", "1 to 2.5", "150", "300", "2"},
        {"2024-03-10", "3", "6", "3 to 6", "450", "1800", "4"},
        {"2024-03-11", "7", "7", "7 to 7", "700", "700", "1"},
    };
    EXPECT_EQ(Table(rows, *settings), expected);
    // The label is the slot's start on the clock of its first reading.
    EXPECT_EQ(rows[1]->Value(kDate).toDateTime(), At(3, 10, 0, 0, -300));
}

// Hours count in real time: 02:00 does not exist on 10 March, so 03:15 -04:00 is the fifth hour
// after 22:00 -05:00, and its slot starts at 03:00 -04:00.
TEST_F(ReportSummaryTest, HoursAcrossTheSpringChange)
{
    StoreSpringForward();
    auto rows = Load(newYork);
    auto settings = Settings(QStringLiteral("Hour"), 1);
    settings->ColumnSummaryTypes = {1, 2, 8};
    settings->Summarize(rows);
    const std::vector<QStringList> expected{
        {"2024-03-09 22:00:00", "1", "100", "1"}, {"2024-03-09 23:00:00", "2.5", "200", "1"},
        {"2024-03-10", "3", "300", "1"},          {"2024-03-10 01:00:00", "4", "400", "1"},
        {"2024-03-10 03:00:00", "5", "500", "1"}, {"2024-03-10 23:00:00", "6", "600", "1"},
        {"2024-03-11", "7", "700", "1"},
    };
    EXPECT_EQ(Table(rows, *settings), expected);
    EXPECT_EQ(rows[4]->Value(QStringLiteral("slot")).toDouble(), 4.0);
    EXPECT_EQ(rows[4]->Value(kDate).toDateTime(), At(3, 10, 3, 0, -240));
}

// When the clocks go back, the repeated hour stays two hours; the hour of the day puts both
// into one row, in the order the hours first appear.
TEST_F(ReportSummaryTest, RepeatedHourInTheAutumn)
{
    Store(newYork, 4242, At(11, 3, 1, 20, -300), 4, 40);
    Store(newYork, 4242, At(11, 3, 0, 30, -240), 1, 10);
    Store(newYork, 4242, At(11, 3, 1, 10, -240), 2, 20);
    Store(newYork, 4242, At(11, 3, 2, 30, -300), 5, 50);
    Store(newYork, 4242, At(11, 3, 1, 50, -240), 3, 30);

    auto hours = Load(newYork);
    auto settings = Settings(QStringLiteral("Hours"), 1);
    settings->ColumnSummaryTypes = {1, 4, 8};
    settings->Summarize(hours);
    EXPECT_EQ(Table(hours, *settings), (std::vector<QStringList>{{"2024-11-03", "1", "10", "1"},
                                                                 {"2024-11-03 01:00:00", "3", "50", "2"},
                                                                 {"2024-11-03 01:00:00", "4", "40", "1"},
                                                                 {"2024-11-03 02:00:00", "5", "50", "1"}}));
    EXPECT_EQ(hours[1]->Value(kDate).toDateTime().offsetFromUtc(), -4 * 3600);
    EXPECT_EQ(hours[2]->Value(kDate).toDateTime().offsetFromUtc(), -5 * 3600);

    auto cycle = Load(newYork);
    settings->SummaryBreak = QStringLiteral("Hour of Day");
    settings->Summarize(cycle);
    EXPECT_EQ(Table(cycle, *settings),
              (std::vector<QStringList>{
                  {"00:00", "1", "10", "1"}, {"01:00", "4", "90", "3"}, {"02:00", "5", "50", "1"}}));
}

// A half-hour zone: quarter-hour slots begin on the quarter of the meter's own clock.
TEST_F(ReportSummaryTest, QuarterHoursOnAHalfHourClock)
{
    Store(kolkata, 5151, At(5, 1, 10, 37, 330, 20), 1, 10);
    Store(kolkata, 5151, At(5, 1, 10, 44, 330), 2, 20);
    Store(kolkata, 5151, At(5, 1, 11, 2, 330), 3, 30);
    auto rows = Load(kolkata);
    auto settings = Settings(QStringLiteral("Minutes"), 15);
    settings->ColumnSummaryTypes = {1, 16, 1};
    settings->Summarize(rows);
    EXPECT_EQ(Table(rows, *settings),
              (std::vector<QStringList>{{"2024-05-01 10:30:00", "1 to 2", "15", "2"},
                                        {"2024-05-01 11:00:00", "3 to 3", "30", "1"}}));
    EXPECT_EQ(rows[1]->Value(QStringLiteral("slot")).toDouble(), 2.0);
    EXPECT_EQ(rows[1]->Value(kDate).toDateTime(), At(5, 1, 11, 0, 330));
}

// Numbers in steps, calendar months, the cyclic breaks and the line limit, on readings in memory.
TEST(ReportSummaryRules, StepsMonthsCyclesAndLimits)
{
    const auto reading = [](const QDateTime& date, double kwh, qint64 watts) {
        auto r = std::make_shared<MeterData>();
        r->MeterModel = MeterData::ModelV3;
        r->ComputerDate = date;
        r->KilowattHour = kwh;
        r->Power4 = watts;
        return r;
    };
    struct Case {
        const char* name;
        std::shared_ptr<MeterReport> settings;
        std::vector<std::pair<QDateTime, double>> readings;
        std::vector<QStringList> table;
    };
    auto steps = Settings(QStringLiteral("Steps"), 0, 10);
    steps->SummaryKey = kEnergy;
    steps->ColumnNames = {kEnergy, kPower};
    steps->ColumnSummaryTypes = {1, 1 | 2 | 4 | 8 | 16};
    auto months = Settings(QStringLiteral("Months"), 3);
    months->ColumnNames = {kDate, kPower};
    months->ColumnSummaryTypes = {1, 8};
    auto limited = Settings(QStringLiteral("Day of Month"), 0);
    limited->ColumnNames = {kDate, kPower};
    limited->ColumnSummaryTypes = {1, 8};
    limited->SummaryMaxLines = 3;
    auto weekdays = limited->Clone();
    weekdays->SummaryBreak = QStringLiteral("Day of Week");
    weekdays->SummaryMaxLines = 20;
    auto weeks = limited->Clone();
    weeks->SummaryBreak = QStringLiteral("Weeks");
    weeks->SummaryRangeFrom = 1;
    weeks->SummaryMaxLines = 0;
    auto weekNumbers = weeks->Clone();
    weekNumbers->SummaryBreak = QStringLiteral("Week of Year");
    auto monthNames = weeks->Clone();
    monthNames->SummaryBreak = QStringLiteral("Month of Year");
    auto values = steps->Clone();
    values->SummaryBreak = QStringLiteral("Value");
    values->ColumnSummaryTypes = {1, 8};
    const std::vector<std::pair<QDateTime, double>> wedSunMon{
        {At(5, 13, 9, 0, 0), 4}, {At(5, 8, 9, 0, 0), 1}, {At(5, 12, 23, 0, 0), 2}};
    const Case cases[] = {
        // Weeks begin on Monday, for the weekly slots and their numbers alike.
        {"weeks", weeks, wedSunMon, {{"2024-05-06", "3", "2"}, {"2024-05-13", "4", "1"}}},
        {"week numbers", weekNumbers, wedSunMon, {{"Week 19", "3", "2"}, {"Week 20", "4", "1"}}},
        {"month names",
         monthNames,
         {{At(6, 30, 9, 0, 0), 4}, {At(5, 20, 9, 0, 0), 1}, {At(6, 3, 9, 0, 0), 2}},
         {{"May", "1", "1"}, {"June", "6", "2"}}},
        {"values",
         values,
         {{At(1, 1, 0, 0, 0), 7}, {At(1, 1, 0, 0, 0), 5}, {At(1, 1, 0, 0, 0), 5}},
         {{"5.0", "10", "2"}, {"7.0", "7", "1"}}}, // the readings' own values stay
        {"steps",
         steps,
         {{At(1, 1, 0, 0, 0), 17}, {At(1, 1, 0, 0, 0), 5}, {At(1, 1, 0, 0, 0), 12}},
         {{"0 - 10", "5", "5", "5", "5", "5 to 5", "1"},
          {"10 - 20", "14.5", "12", "17", "29", "12 to 17", "2"}}},
        {"negative steps",
         steps,
         {{At(1, 1, 0, 0, 0), 5}, {At(1, 1, 0, 0, 0), -5}, {At(1, 1, 0, 0, 0), -15}},
         {{"-20 - -10", "-15", "-15", "-15", "-15", "-15 to -15", "1"},
          {"-10 - 0", "-5", "-5", "-5", "-5", "-5 to -5", "1"},
          {"0 - 10", "5", "5", "5", "5", "5 to 5", "1"}}},
        {"quarters",
         months,
         {{At(1, 20, 8, 0, 60), 0}, {At(4, 2, 8, 0, 120), 0}, {At(3, 31, 23, 0, 120), 0}},
         {{"2024-01-01", "2", "2"}, {"2024-04-01", "1", "1"}}},
        {"last three of ten days", limited, {}, {{"8", "8", "1"}, {"9", "9", "1"}, {"10", "10", "1"}}},
        {"weekdays",
         weekdays,
         {{At(5, 6, 9, 0, 0), 0}, {At(5, 5, 9, 0, 0), 0}, {At(5, 12, 9, 0, 0), 0}},
         {{"Sun", "2", "2"}, {"Mon", "1", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Readings rows;
        if (c.readings.empty())
            for (int day = 10; day >= 1; --day)
                rows.push_back(reading(At(5, day, 12, 0, 0), day, day));
        for (const auto& [date, value] : c.readings)
            rows.push_back(
                reading(date, value,
                        QString(c.name) == "quarters" || QString(c.name) == "weekdays" ? 1 : qint64(value)));
        c.settings->Summarize(rows);
        EXPECT_EQ(Table(rows, *c.settings), c.table);
    }
}

TEST(ReportSummaryRules, NothingToSummarise)
{
    auto settings = Settings(QStringLiteral("Days"), 1);
    Readings rows;
    settings->Summarize(rows);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(settings->ColumnSummaryTypeName.isEmpty());

    // Without a summary key the readings keep their order and their own values.
    for (int i = 0; i < 3; ++i) {
        auto r = std::make_shared<MeterData>();
        r->ComputerDate = At(1, 3 - i, 0, 0, 0);
        rows.push_back(r);
    }
    const Readings before = rows;
    for (const QString& key : {QStringLiteral(""), QStringLiteral("none")}) {
        settings->SummaryKey = key;
        settings->Summarize(rows);
        EXPECT_EQ(rows, before);
        EXPECT_TRUE(settings->ColumnSummaryTypeName.isEmpty());
    }

    // A date column's range drops a midnight time.
    auto first = std::make_shared<MeterData>();
    first->MeterModel = MeterData::ModelV3;
    first->ComputerDate = At(5, 1, 0, 0, 0);
    auto second = std::make_shared<MeterData>(*first);
    second->ComputerDate = At(5, 1, 13, 45, 0, 10);
    Readings dates{second, first};
    settings = Settings(QStringLiteral("All Readings"), 0);
    settings->SummaryKey = kEnergy;
    settings->ColumnNames = {kDate};
    settings->ColumnSummaryTypes = {4};
    settings->Summarize(dates);
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dates[0]->ExportableValues(kDate), QStringList{"2024-05-01 to 2024-05-01 13:45:10"});
    EXPECT_EQ(dates[0]->Value(QStringLiteral("Count")).toLongLong(), 2);
}

TEST(ReportSummaryRules, FunctionOutsideTheColumnsChoices)
{
    // A function bit beyond the column's choices is an error of the run.
    auto settings = Settings(QStringLiteral("Days"), 1);
    settings->ColumnSummaryTypes = {1, 64, 1};
    Readings rows{std::make_shared<MeterData>()};
    rows[0]->ComputerDate = At(1, 1, 0, 0, 0);
    EXPECT_THROW(settings->Summarize(rows), lumo::core::RuntimeException);
}

// A row of the summary goes out as soon as no later reading can fall into its slot, so a run over
// many readings holds only the rows still open: after five days of hourly readings (New York,
// ordered by their instants), how many rows are out before the end, and how many in all.
TEST(ReportSummaryRules, RowsLeaveOnceNoLaterReadingCanJoinThem)
{
    struct Case {
        const char* breakName;
        qint64 maxLines;
        std::size_t outBeforeTheEnd;
        std::size_t rows;
    };
    const Case cases[] = {
        {"Hours", 0, 119, 120},
        {"Value", 0, 119, 120},
        // The last reading is at 5 March 23:30; a clock two days behind its instant may still
        // stand on 4 March: the first three days are out.
        {"Day", 0, 3, 5},
        {"Hour of Day", 0, 0, 24},
        {"All Readings", 0, 0, 1},
        {"Months", 0, 0, 1},
        // With a line limit the rows wait for the end, the last three kept.
        {"Hours", 3, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.breakName) + " " + std::to_string(c.maxLines));
        auto settings = Settings(QString::fromLatin1(c.breakName), 1);
        settings->ColumnNames = {kDate, kEnergy};
        settings->ColumnSummaryTypes = {1, 1};
        settings->SummaryMaxLines = c.maxLines;
        lumo::events::ReportSummary summary(*settings);
        Readings out;
        for (int hour = 0; hour < 120; ++hour) {
            auto reading = std::make_shared<MeterData>();
            reading->MeterModel = MeterData::ModelV3;
            reading->ComputerDate = At(3, 1, 0, 30, -5 * 60).addSecs(qint64(hour) * 3600);
            reading->KilowattHour = hour;
            summary.Add(reading, out);
        }
        EXPECT_EQ(out.size(), c.outBeforeTheEnd);
        summary.Finish(out);
        EXPECT_EQ(out.size(), c.rows);
    }
}

// A month's (and a year's) row stays open while a clock that stands behind its instant may still
// show the month: readings on its last two days, in the order of their instants, the second one's
// clock already in the next month and the third's (an instant later) still in the old one. One
// row per month, each with its readings.
TEST(ReportSummaryRules, AMonthsRowWaitsForTheClocksSpreadAtItsEnd)
{
    const auto at = [](int year, int month, int day, int hour, int offsetMinutes) {
        return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::OffsetFromUTC, offsetMinutes * 60);
    };
    struct Case {
        const char* breakName;
        std::vector<QDateTime> dates; // ascending instants
        QStringList labels;
    };
    const Case cases[] = {
        {"Months",
         {at(2024, 1, 30, 12, 0), at(2024, 2, 1, 1, 60), at(2024, 1, 31, 23, -600)},
         {"2024-01-01", "2024-02-01"}},
        {"Years",
         {at(2024, 12, 30, 12, 0), at(2025, 1, 1, 1, 60), at(2024, 12, 31, 23, -600)},
         {"2024-01-01", "2025-01-01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.breakName);
        auto settings = Settings(QString::fromLatin1(c.breakName), 1);
        settings->ColumnNames = {kDate, kEnergy};
        settings->ColumnSummaryTypes = {1, 8};
        lumo::events::ReportSummary summary(*settings);
        Readings out;
        for (std::size_t i = 0; i < c.dates.size(); ++i) {
            ASSERT_LT(i == 0 ? 0 : c.dates[i - 1].toSecsSinceEpoch(), c.dates[i].toSecsSinceEpoch());
            auto reading = std::make_shared<MeterData>();
            reading->MeterModel = MeterData::ModelV3;
            reading->ComputerDate = c.dates[i];
            reading->KilowattHour = double(i + 1);
            summary.Add(reading, out);
        }
        summary.Finish(out);
        const auto table = Table(out, *settings);
        ASSERT_EQ(table.size(), 2u);
        EXPECT_EQ(table[0], (QStringList{c.labels[0], "4", "2"}));
        EXPECT_EQ(table[1], (QStringList{c.labels[1], "2", "1"}));
    }
}

// The results keep every digit of their kinds: whole numbers add as whole numbers (beyond the
// digits of a double), doubles left to right, a column whose values are whole numbers and a
// double turns to doubles from that value on, and readings without a value (a meter that is not
// loaded) compare below every number and add as nothing. A day is the reading's own clock's, also
// for clocks a day apart from their instants.
TEST(ReportSummaryRules, ResultsKeepEveryDigitOfTheirKinds)
{
    struct Reading {
        QDateTime date;
        qint64 watts = 0;
        double kwh = 0;
        int model = MeterData::ModelV3;
        std::optional<QVariant> assignedWatts = std::nullopt;
    };
    struct Case {
        const char* name;
        const char* breakName;
        std::vector<Reading> readings;
        std::vector<QStringList> table;
        // The first row's sums of the power and the energy, exactly.
        QVariant wattsSum;
        QVariant kwhSum;
    };
    const Case cases[] = {
        {"whole numbers beyond a double's digits",
         "All Readings",
         {{At(5, 1, 0, 0, 0), 9007199254740993LL, 0.1}, {At(5, 1, 1, 0, 0), 2, 0.2}, {At(5, 1, 2, 0, 0), -1, 0.3}},
         {{"2024-05-01", "3002399751580331.5", "-1", "9007199254740992", "9007199254740994", "-1 to 9007199254740992",
           "0.2", "0.6", "3"}},
         QVariant(qint64(9007199254740994LL)),
         QVariant((0.1 + 0.2) + 0.3)},
        {"whole numbers and a double in one column",
         "All Readings",
         {{At(5, 1, 0, 0, 0), 100, 1}, {At(5, 1, 1, 0, 0), 0, 2, MeterData::ModelV3, QVariant(1.5)},
          {At(5, 1, 2, 0, 0), 7, 3}},
         {{"2024-05-01", "36.17", "1.5", "100", "108.5", "1.5 to 100", "2", "6", "3"}},
         QVariant(108.5),
         QVariant(6.0)},
        // The reading of the v.4 meter comes first: its date is none.
        {"no value",
         "All Readings",
         {{At(5, 1, 0, 0, 0), 5, 2.5}, {At(5, 1, 1, 0, 0), 9, 4, MeterData::ModelV4}},
         {{"", "2.5", "", "5", "5", " to 5", "1.25", "2.5", "2"}},
         QVariant(5.0),
         QVariant(2.5)},
        // Instants in order; the clocks of the first and the third stand on 2 May, the second's
        // on 1 May.
        {"clocks a day apart",
         "Days",
         {{At(5, 1, 20, 0, 0).toOffsetFromUtc(14 * 3600), 1, 1}, {At(5, 2, 9, 0, 0).toOffsetFromUtc(-10 * 3600), 2, 2},
          {At(5, 2, 12, 0, 0).toOffsetFromUtc(-10 * 3600), 3, 3}},
         {{"2024-05-02", "2", "1", "3", "4", "1 to 3", "2", "4", "2"},
          {"2024-05-01", "2", "2", "2", "2", "2 to 2", "2", "2", "1"}},
         QVariant(qint64(4)),
         QVariant(4.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = Settings(QString::fromLatin1(c.breakName), 1);
        settings->ColumnNames = {kDate, kPower, kEnergy};
        settings->ColumnSummaryTypes = {1 | 2 | 4, 1 | 2 | 4 | 8 | 16, 1 | 8};
        Readings rows;
        qint64 number = 1;
        for (const Reading& reading : c.readings) {
            auto r = std::make_shared<MeterData>();
            r->MeterNumber = number++; // a v.4 meter's reading: its meter is not loaded
            r->MeterModel = reading.model;
            r->ComputerDate = reading.date;
            r->Power4 = reading.watts;
            r->KilowattHour = reading.kwh;
            if (reading.assignedWatts)
                r->SetValue(kPower, *reading.assignedWatts);
            rows.push_back(r);
        }
        settings->Summarize(rows);
        EXPECT_EQ(Table(rows, *settings), c.table);
        ASSERT_FALSE(rows.empty());
        const QVariant watts = rows[0]->Value(kPower).toList().value(3);
        const QVariant kwh = rows[0]->Value(kEnergy).toList().value(1);
        EXPECT_EQ(watts.typeId(), c.wattsSum.typeId());
        EXPECT_EQ(watts, c.wattsSum) << watts.toString().toStdString();
        EXPECT_EQ(kwh.typeId(), c.kwhSum.typeId());
        EXPECT_EQ(kwh, c.kwhSum) << kwh.toString().toStdString();
    }
}
