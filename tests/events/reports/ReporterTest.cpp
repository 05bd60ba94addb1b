#include "../email/EmailTestSupport.h"
#include "../export/ExportTestSupport.h"

#include "core/notify/NotificationNames.h"
#include "core/timers/ClockTimer.h"
#include "core/util/Clock.h"
#include "events/reports/MeterReport.h"
#include "events/reports/Reporter.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/QtPrinters.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

using lumo::events::MeterReport;
using lumo::events::Reporter;
using lumo::storage::LumoDatabase;

namespace {

// A real application database, a New York meter (4242) and a Kolkata one (5151), and a clock
// that moves only when the test steps it: 15 January 2026, 11:00:10 UTC (06:00:10 in New York).
class ReporterTest : public testing::Test {
protected:
    void SetUp() override
    {
        db = LumoDatabase::GetInstance(true);
        ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        // Reports name their meter by number; 777 is stored but not loaded.
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Barn', 4242, 12), "
                                      "('Mill', 5151, 12), ('Shed', 777, 12)"));
        meters->Add(1, QStringLiteral("Barn"), 4242, QStringLiteral("America/New_York"));
        meters->Add(2, QStringLiteral("Mill"), 5151, QStringLiteral("Asia/Kolkata"));
        lumo::readings::InstallMeterLookup(meters);
    }
    void TearDown() override
    {
        lumo::readings::InstallMeterLookup(nullptr);
        db->Close();
    }

    static std::shared_ptr<MeterReport> Report(const QString& name, const QString& schedule,
                                               qint64 meter = 4242)
    {
        auto report = std::make_shared<MeterReport>();
        report->Name = name;
        report->MeterNumber = meter;
        report->SetDestinationAddress(QStringLiteral("ops@example.com"));
        report->Schedule = schedule;
        report->ScheduleEnabled = true;
        return report;
    }

    std::unique_ptr<Reporter> MakeReporter()
    {
        auto reporter = std::make_unique<Reporter>(*db, clock, [this](const MeterReport& report) {
            runs << report.Name + QLatin1Char(' ') + clock.Now().toUTC().toString(QStringLiteral("HH:mm"));
        });
        mStepped = reporter.get();
        return reporter;
    }

    // Moves the clock on and lets the schedule's timer of the last reporter made look at it, as
    // its poll does.
    void Step(double seconds)
    {
        clock.AdvanceSeconds(seconds);
        mStepped->findChild<lumo::core::ClockTimer*>()->Check();
    }
    Reporter* mStepped = nullptr;

    static QStringList Names(const std::vector<std::shared_ptr<MeterReport>>& reports)
    {
        QStringList names;
        for (const auto& report : reports)
            names << report->Name;
        return names;
    }

    LumoDatabase* db = nullptr;
    std::shared_ptr<lumo::test::ExportMeters> meters = std::make_shared<lumo::test::ExportMeters>();
    lumo::core::ManualClock clock{QDateTime(QDate(2026, 1, 15), QTime(11, 0, 10), Qt::UTC)};
    QStringList runs;
};

} // namespace

// Loaded in row order, then kept sorted by name as reports are added; copies only.
TEST_F(ReporterTest, ListsSavesAndDestroysCopies)
{
    for (const char* name : {"Zeta", "alpha", "Beta"})
        ASSERT_TRUE(Report(name, "0 * * * *")->Save(*db));
    auto reporter = MakeReporter();
    EXPECT_EQ(Names(reporter->AllReports()), (QStringList{"Zeta", "alpha", "Beta"}));

    auto gamma = Report("Gamma", "0 * * * *", 5151);
    ASSERT_TRUE(reporter->SaveReport(*gamma));
    EXPECT_GT(gamma->RowID, 0);
    EXPECT_EQ(Names(reporter->AllReports()), (QStringList{"alpha", "Beta", "Gamma", "Zeta"}));

    // A copy changed and not saved changes nothing; saved under a new name it keeps its place.
    auto copy = reporter->AllReports().at(1);
    copy->Name = QStringLiteral("Aardvark");
    EXPECT_EQ(Names(reporter->AllReports()), (QStringList{"alpha", "Beta", "Gamma", "Zeta"}));
    ASSERT_TRUE(reporter->SaveReport(*copy));
    EXPECT_EQ(Names(reporter->AllReports()), (QStringList{"alpha", "Aardvark", "Gamma", "Zeta"}));

    // A never saved definition destroys nothing; a copy of a stored one removes it and its row.
    reporter->DestroyReport(*Report("alpha", "0 * * * *"));
    EXPECT_EQ(reporter->AllReports().size(), 4u);
    reporter->DestroyReport(*copy);
    reporter->RemoveReportsForMeter(5151);
    EXPECT_EQ(Names(reporter->AllReports()), (QStringList{"alpha", "Zeta"}));
    EXPECT_EQ(Names(MeterReport::LoadAll(*db)), (QStringList{"Zeta", "alpha"}));
}

// The schedule over a stepped clock: patterns in the meter's zone, a malformed pattern beside good
// ones, a late tick, a clock set back into a minute already run, and a pause.
TEST_F(ReporterTest, TicksRunEachDueMinuteOnce)
{
    auto reporter = MakeReporter();
    auto off = Report("Off", "* * * * *");
    off->Enabled = false;
    auto notScheduled = Report("Not scheduled", "* * * * *");
    notScheduled->ScheduleEnabled = false;
    for (const auto& report : {Report("Aardvark", "* * *"), Report("Beta", "*/2 * * * *"),
                               Report("Dawn", "30 6 * * *"), Report("Kolkata noon", "0 17 * * *", 5151), off,
                               notScheduled, Report("No meter", "* * * * *", 777)})
        ASSERT_TRUE(reporter->SaveReport(*report));
    QSignalSpy problems(reporter.get(), &Reporter::ScheduleProblem);

    Step(60); // the schedule is still paused
    EXPECT_TRUE(runs.isEmpty());
    reporter->ResumeSchedule();
    reporter->ResumeSchedule();
    Step(60);  // 11:02:10: the minute of resuming counts too
    Step(60);  // 11:03:10
    Step(150); // 11:05:40, late: 11:04 is not skipped, and runs once
    clock.SetNow(QDateTime(QDate(2026, 1, 15), QTime(11, 4, 40), Qt::UTC));
    Step(60); // 11:05:40 again: no second run for 11:04 or 11:05
    EXPECT_EQ(runs, (QStringList{"Beta 11:02", "Beta 11:05"}));

    runs.clear();
    Step(24 * 60); // 11:29:40, very late: one run for the minutes it covers
    Step(60);      // 11:30:40: 06:30 in New York, 17:00 in Kolkata
    Step(60);      // 11:31:40
    EXPECT_EQ(runs, (QStringList{"Beta 11:29", "Beta 11:30", "Dawn 11:30", "Kolkata noon 11:30"}));
    EXPECT_EQ(problems.count(), 1);
    EXPECT_EQ(problems.at(0).at(0).toString(), "Aardvark");

    // Paused: nothing runs, and the minutes are not made up after resuming.
    runs.clear();
    reporter->PauseSchedule();
    Step(60);
    Step(60); // 11:33:40
    EXPECT_TRUE(runs.isEmpty());
    reporter->ResumeSchedule();
    Step(60); // 11:34:40: 11:33 and 11:34 are checked, 11:32 is not
    EXPECT_EQ(runs, QStringList{"Beta 11:34"});
    EXPECT_EQ(problems.count(), 1);
}

// A stored e-mail report whose recipients the address check refuses (an address an older
// release took) is never due: the activity list is told once which report and why, the other
// reports run, and the stored report is kept as it is.
TEST_F(ReporterTest, ARefusedRecipientIsToldOnceAndTheReportKept)
{
    const QString address = QStringLiteral("ops@example.com; boss@example.com");
    auto refused = Report("Monthly", "* * * * *");
    refused->SetDestinationAddress(address);
    ASSERT_TRUE(refused->Save(*db));
    auto paused = Report("Paused", "* * * * *");
    paused->SetDestinationAddress(QStringLiteral("not an address"));
    paused->ScheduleEnabled = false;
    ASSERT_TRUE(paused->Save(*db));
    ASSERT_TRUE(Report("Hourly", "* * * * *")->Save(*db));
    lumo::test::TestApplication app; // notifications are delivered
    lumo::test::NotificationRecorder told({lumo::core::NotificationNames::NotificationReportNotRun});
    auto reporter = MakeReporter();
    reporter->ResumeSchedule();
    Step(60);
    Step(60);
    EXPECT_EQ(runs, (QStringList{"Hourly 11:01", "Hourly 11:02"}));
    ASSERT_EQ(told.data.size(), 1);
    EXPECT_EQ(told.data[0],
              (QVariantList{QStringLiteral("Monthly"),
                            QStringLiteral("The recipient address \"ops@example.com; "
                                           "boss@example.com\" is not a valid e-mail address.")}));
    for (const auto& stored : MeterReport::LoadAll(*db)) {
        if (stored->Name == QStringLiteral("Monthly")) {
            EXPECT_EQ(stored->DestinationAddress(), address);
        }
    }
}

// The stored rows cannot be read once (another program has the table away): the registry keeps
// the definitions it has, and reads the rows at the next look.
TEST_F(ReporterTest, ATableUnreadableOnceKeepsTheDefinitions)
{
    auto reporter = MakeReporter();
    ASSERT_TRUE(reporter->SaveReport(*Report(QStringLiteral("Daily"), QStringLiteral("0 6 * * *"))));
    ASSERT_TRUE(reporter->SaveReport(*Report(QStringLiteral("Hourly"), QStringLiteral("0 * * * *"))));
    db->SQLExecute(QStringLiteral("ALTER TABLE Reports RENAME TO ReportsAside"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    reporter->Refresh();
    EXPECT_EQ(Names(reporter->AllReports()), (QStringList{"Daily", "Hourly"}));

    db->SQLExecute(QStringLiteral("ALTER TABLE ReportsAside RENAME TO Reports"));
    db->SQLExecute(QStringLiteral("UPDATE Reports SET Name = 'Daily, renamed' WHERE Name = 'Daily'"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    reporter->Refresh();
    EXPECT_EQ(Names(reporter->AllReports()), (QStringList{"Daily, renamed", "Hourly"}));
}

// The rows read while a report's removal waits on the write lane, its row still among them: the
// report does not come back, and is gone once its row is.
TEST_F(ReporterTest, ARefreshDuringARemovalDoesNotBringTheReportBack)
{
    auto reporter = MakeReporter();
    ASSERT_TRUE(reporter->SaveReport(*Report(QStringLiteral("Daily"), QStringLiteral("0 6 * * *"))));
    ASSERT_TRUE(reporter->SaveReport(*Report(QStringLiteral("Hourly"), QStringLiteral("0 * * * *"))));
    std::promise<void> opening;
    const std::shared_future<void> open = opening.get_future().share();
    lumo::storage::StorageWorkers::RunInOrder(db->WriteLane(), [open] { open.wait(); });
    std::optional<QString> ended;
    reporter->DestroyReportAsync(*reporter->AllReports().front(), [&](const QString& failure) { ended = failure; });
    // Another writer meanwhile: the registry reads the rows again.
    db->SQLExecute(QStringLiteral("UPDATE Reports SET Name = 'Hourly, renamed' WHERE Name = 'Hourly'"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    reporter->Refresh();
    EXPECT_EQ(Names(reporter->AllReports()), QStringList{"Hourly, renamed"});

    opening.set_value();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return ended.has_value(); }));
    EXPECT_TRUE(ended->isEmpty()) << ended->toStdString();
    reporter->Refresh();
    EXPECT_EQ(Names(reporter->AllReports()), QStringList{"Hourly, renamed"});
    EXPECT_EQ(MeterReport::LoadAll(*db).size(), 1u);
}

// The Reports page saves a report whose meter was renumbered after the page read it (the
// database's cascade moved its row): the registry shows it with the number its row now holds.
TEST_F(ReporterTest, ASaveWhileItsMeterWasRenumberedShowsTheNewNumber)
{
    auto reporter = MakeReporter();
    ASSERT_TRUE(reporter->SaveReport(*Report(QStringLiteral("Daily"), QStringLiteral("0 6 * * *"))));
    const auto shown = reporter->AllReports().front();
    db->SQLExecute(QStringLiteral("UPDATE Meter SET Number = 4343 WHERE Number = 4242"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    meters->List.front().second->SetNumber(4343);
    shown->Name = QStringLiteral("Daily, edited");
    std::optional<QString> ended;
    reporter->SaveReportAsync(shown, [&](const QString& failure) { ended = failure; });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return ended.has_value(); }));
    EXPECT_TRUE(ended->isEmpty()) << ended->toStdString();
    ASSERT_EQ(reporter->AllReports().size(), 1u);
    EXPECT_EQ(reporter->AllReports().front()->Name, QStringLiteral("Daily, edited"));
    EXPECT_EQ(reporter->AllReports().front()->MeterNumber, 4343);
    EXPECT_EQ(MeterReport::LoadAll(*db).front()->MeterNumber, 4343);
}
