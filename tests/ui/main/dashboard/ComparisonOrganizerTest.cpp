// The comparison chart's summary organiser over a real application database: periods, the lock
// that batches lookups, the order of its signals, stale and failed answers.
#include "ui/main/dashboard/DashboardComparisonChartOrganizer.h"

#include "HourlyMeterFixture.h"
#include "meters/LocalMeter.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::ui::main {
namespace {

using Organizer = DashboardComparisonChartOrganizer;
using Totals = QHash<QString, double>;

// Each row builds a period through one of four static builders and compares all six of its fields
// with literals, so a changed default or rounding shows up as a named field in a named row.
TEST(ComparisonPeriods, BoundsPrefixesAndGroupings)
{
    struct Case {
        Organizer::Period period;
        QString kind;
        QDateTime begin;
        QDateTime end;
        storage::LumoDatabase::GroupingType grouping;
        QString prefix;
        QString firstDate;
    };
    using G = storage::LumoDatabase::GroupingType;
    // Gives local wall-clock times, with the arguments in the order year, month, day, hour,
    // minute, second.
    const auto at = [](int y, int m, int d, int h, int mi, int s) { return QDateTime(QDate(y, m, d), QTime(h, mi, s)); };
    // Both ends of a period belong to it, so seven days from 5 June end on 11 June at 23:59:59.
    // Numbers out of range roll over: month 13 of 2024 is January 2025, and day 0 of March 2024 is
    // 29 February. February is checked in a leap year and in a common one. The hour prefix keeps
    // its trailing space because the two-digit hour follows it directly, while a run of days can
    // cross months and carries "*" in place of a date prefix.
    const Case cases[] = {
        {Organizer::MonthsOf(2024), "mo", at(2024, 1, 1, 0, 0, 0), at(2024, 12, 31, 23, 59, 59), G::Monthly, "2024-",
         "2024-01-01"},
        {Organizer::DaysOf(2024, 2), "dy", at(2024, 2, 1, 0, 0, 0), at(2024, 2, 29, 23, 59, 59), G::Daily, "2024-02-",
         "2024-02-01"},
        {Organizer::DaysOf(2023, 2), "dy", at(2023, 2, 1, 0, 0, 0), at(2023, 2, 28, 23, 59, 59), G::Daily, "2023-02-",
         "2023-02-01"},
        {Organizer::DaysOf(2024, 13), "dy", at(2025, 1, 1, 0, 0, 0), at(2025, 1, 31, 23, 59, 59), G::Daily,
         "2025-01-", "2025-01-01"},
        {Organizer::HoursOf(2024, 3, 5), "hr", at(2024, 3, 5, 0, 0, 0), at(2024, 3, 5, 23, 59, 59), G::Hourly,
         "2024-03-05 ", "2024-03-05"},
        {Organizer::HoursOf(2024, 3, 0), "hr", at(2024, 2, 29, 0, 0, 0), at(2024, 2, 29, 23, 59, 59), G::Hourly,
         "2024-02-29 ", "2024-02-29"},
        {Organizer::RunOfDays(2024, 6, 5, 1), "nd", at(2024, 6, 5, 0, 0, 0), at(2024, 6, 5, 23, 59, 59), G::Daily, "*",
         "2024-06-05"},
        {Organizer::RunOfDays(2024, 6, 5, 7), "nd", at(2024, 6, 5, 0, 0, 0), at(2024, 6, 11, 23, 59, 59), G::Daily,
         "*", "2024-06-05"},
        // Across the spring and autumn changes of zones with daylight saving: still the last
        // day's 23:59:59 on the wall clock.
        {Organizer::RunOfDays(2024, 3, 8, 4), "nd", at(2024, 3, 8, 0, 0, 0), at(2024, 3, 11, 23, 59, 59), G::Daily,
         "*", "2024-03-08"},
        {Organizer::RunOfDays(2024, 10, 26, 10), "nd", at(2024, 10, 26, 0, 0, 0), at(2024, 11, 4, 23, 59, 59),
         G::Daily, "*", "2024-10-26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstDate.toStdString() + " " + c.kind.toStdString());
        EXPECT_EQ(c.period.Kind, c.kind);
        // ISO text compares the wall clock to the second and leaves milliseconds out.
        EXPECT_EQ(c.period.Begin.toString(Qt::ISODate), c.begin.toString(Qt::ISODate));
        EXPECT_EQ(c.period.End.toString(Qt::ISODate), c.end.toString(Qt::ISODate));
        EXPECT_EQ(c.period.Grouping, c.grouping);
        EXPECT_EQ(c.period.Prefix, c.prefix);
        EXPECT_EQ(c.period.FirstDate, c.firstDate);
    }
}

// The meter of HourlyMeterFixture.h.
class ComparisonOrganizer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Database = storage::LumoDatabase::GetInstance(true);
        Meter = test::CreateHourlyKolkataMeter(*Database);
        // A fatal failure here keeps the test body from running with a null meter; TearDown still
        // runs.
        ASSERT_TRUE(Meter) << Database->ErrorMessage().toStdString();
        ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
    }
    void TearDown() override
    {
        // The workers must be idle and their posted events handled before Close, so that no lookup
        // is still using the database when it goes away.
        storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();
        Database->Close();
    }

    // Records the organiser's signals in order; the answers by prefix.
    void Watch(Organizer& organizer)
    {
        // The lambdas write into the fixture, which outlives the organiser because each test holds
        // that as a local. One shared list for all three signals is what lets a test check their
        // relative order.
        QObject::connect(&organizer, &Organizer::LookupStarted, [this] { Events << QStringLiteral("started"); });
        QObject::connect(&organizer, &Organizer::LookupComplete, [this] { Events << QStringLiteral("complete"); });
        QObject::connect(&organizer, &Organizer::SummariesAvailable,
                         [this](const QString& prefix, const QString& firstDate, const Organizer::Summaries& totals) {
                             // With an hour prefix the entry has a space before the bar, as in
                             // "available 2024-03-10 |2024-03-10".
                             Events << QStringLiteral("available ") + prefix + QStringLiteral("|") + firstDate;
                             Answers.push_back(totals);
                         });
    }
    // The wait comes first so that results finished on the workers are already queued when events
    // are processed. Several passes follow because handling one event may post another. Checks
    // that nothing was raised depend on this too: made earlier, they would pass before a late
    // signal arrived.
    static void Settle()
    {
        storage::StorageWorkers::WaitForIdle();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Builds the expected hourly answer, with `from` and `to` both included and hours padded to
    // two digits. Hours("2024-03-09 ", 5, 23, 0.5) gives 19 entries from "2024-03-09 05" to
    // "2024-03-09 23", 9.5 in total.
    static Totals Hours(const QString& prefix, int from, int to, double each)
    {
        Totals totals;
        for (int h = from; h <= to; ++h)
            totals.insert(prefix + QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')), each);
        return totals;
    }

    storage::LumoDatabase* Database = nullptr;
    std::shared_ptr<meters::Meter> Meter;
    QStringList Events;
    // One entry for each "available" event. An empty optional is a failed lookup; a present but
    // empty hash is a successful one that found no readings.
    std::vector<Organizer::Summaries> Answers;
};

TEST_F(ComparisonOrganizer, OnlyTheNewestLookupWaitsForTheFinalUnlock)
{
    Organizer organizer(*Database);
    Watch(organizer);
    EXPECT_TRUE(organizer.IsLocked());  // locked once until its owner opens
    const QString key = QStringLiteral("Total Kilowatt Hour");
    // Replaced by the next call while the lock is held, so the hours of 10 March never produce a
    // signal.
    organizer.Lookup(Meter, key, 2024, 3, 10);
    organizer.Lookup(Meter, key, 2024, 3);
    organizer.Lock(QStringLiteral("test-1"));
    // The lock is counted: this inner pair goes from 1 to 2 and back to 1, which must not release
    // the waiting lookup.
    organizer.Unlock(QStringLiteral("test-1"));
    Settle();
    EXPECT_TRUE(Events.isEmpty());

    organizer.Unlock(QStringLiteral("open"));
    EXPECT_FALSE(organizer.IsLocked());
    // The waiting lookup starts within Unlock itself, before any event is processed.
    EXPECT_TRUE(organizer.IsWorking());
    Settle();
    ASSERT_EQ(Events, QStringList({"started", "complete", "available 2024-03-|2024-03-01"}));
    ASSERT_TRUE(Answers[0].has_value());
    // The first day has 19 hours of 0.5, hence 9.5; full days have 24, hence 12; the last day
    // stops at 2.5. Together they make the 36 that the yearly lookup reports for March in the next
    // test.
    EXPECT_EQ(*Answers[0], Totals({{"2024-03-09", 9.5}, {"2024-03-10", 12}, {"2024-03-11", 12}, {"2024-03-12", 2.5}}));
    EXPECT_FALSE(organizer.IsWorking());

    // An Unlock at 0 stays at 0 and has nothing left to run.
    organizer.Unlock(QStringLiteral("extra"));
    Settle();
    EXPECT_FALSE(organizer.IsLocked());
    EXPECT_EQ(Events.size(), 3);

    // ForceUpdate runs the last waiting lookup's place again only when one was made while
    // locked; with no meter waiting nothing starts and the organiser does not stay working.
    organizer.Lock(QStringLiteral("force"));
    organizer.ForceUpdate();
    organizer.Unlock(QStringLiteral("force"));
    Settle();
    EXPECT_EQ(Events.size(), 3);
    EXPECT_FALSE(organizer.IsWorking());
}

TEST_F(ComparisonOrganizer, EachReportKindGroupsOnTheMetersClock)
{
    Organizer organizer(*Database);
    // Opened up front, so each lookup below runs at once instead of waiting.
    organizer.Unlock(QStringLiteral("open"));
    Watch(organizer);
    const QString key = QStringLiteral("Total Kilowatt Hour");
    struct Case {
        std::function<void()> lookup;
        QString header;
        Totals totals;
    };
    // The number of arguments picks the grouping: a year gives months, a month gives days, a day
    // gives hours, and a fourth number gives a run of that many days. April has no readings and
    // must still answer, with an empty hash and not an absent one.
    const Case cases[] = {
        {[&] { organizer.Lookup(Meter, key, 2024); }, "available 2024-|2024-01-01", {{"2024-03", 36}}},
        {[&] { organizer.Lookup(Meter, key, 2024, 3, 10); }, "available 2024-03-10 |2024-03-10",
         Hours("2024-03-10 ", 0, 23, 0.5)},
        {[&] { organizer.Lookup(Meter, key, 2024, 3, 9); }, "available 2024-03-09 |2024-03-09",
         Hours("2024-03-09 ", 5, 23, 0.5)},
        {[&] { organizer.Lookup(Meter, key, 2024, 3, 10, 2); }, "available *|2024-03-10",
         {{"2024-03-10", 12}, {"2024-03-11", 12}}},
        {[&] { organizer.Lookup(Meter, key, 2024, 4); }, "available 2024-04-|2024-04-01", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        Events.clear();
        // Cleared together with Events so that Answers[0] belongs to this case.
        Answers.clear();
        c.lookup();
        Settle();
        // Fatal on purpose: without an "available" event, Answers would be empty and the index
        // below out of range.
        ASSERT_EQ(Events, QStringList({"started", "complete", c.header}));
        ASSERT_TRUE(Answers[0].has_value());
        EXPECT_EQ(*Answers[0], c.totals);
    }
}

TEST_F(ComparisonOrganizer, StaleCancelledAndFailedLookupsEndTheWorkingState)
{
    Organizer organizer(*Database);
    organizer.Unlock(QStringLiteral("open"));
    Watch(organizer);
    const QString key = QStringLiteral("Total Kilowatt Hour");

    // A second lookup while the first runs: only the second answers, with its own period.
    organizer.Lookup(Meter, key, 2024);
    organizer.Lookup(Meter, key, 2024, 3, 11);
    Settle();
    // The overlapping lookups share one "started" and one "complete", since the organiser was
    // already working when the second came.
    EXPECT_EQ(Events, QStringList({"started", "complete", "available 2024-03-11 |2024-03-11"}));
    ASSERT_EQ(Answers.size(), 1u);
    EXPECT_EQ(*Answers[0], Hours("2024-03-11 ", 0, 23, 0.5));

    // Cancel drops the running answer.
    Events.clear();
    organizer.Lookup(Meter, key, 2024, 3);
    organizer.Cancel();
    Settle();
    // A cancelled lookup still raises "complete", so whoever reacted to "started" gets its
    // counterpart, but no "available" follows.
    EXPECT_EQ(Events, QStringList({"started", "complete"}));
    EXPECT_FALSE(organizer.IsWorking());
    organizer.Cancel();  // not working: nothing is raised
    EXPECT_EQ(Events.size(), 2);

    // A key the database cannot sum: an absent answer, the organiser stops working.
    Events.clear();
    Answers.clear();
    organizer.Lookup(Meter, QStringLiteral("Voltage 1"), 2024, 3);
    Settle();
    EXPECT_EQ(Events, QStringList({"started", "complete", "available 2024-03-|2024-03-01"}));
    ASSERT_EQ(Answers.size(), 1u);
    // Failure is reported through the same signal, with the period's prefix and first date, so a
    // listener can tell which period has no answer.
    EXPECT_FALSE(Answers[0].has_value());

    // A lookup with no meter starts nothing.
    Events.clear();
    organizer.Lookup(nullptr, key, 2024);
    Settle();
    EXPECT_TRUE(Events.isEmpty());
    EXPECT_FALSE(organizer.IsWorking());
}

}  // namespace
}  // namespace lumo::ui::main
