// A scheduled report of the running program: it runs by itself when its minute comes on the
// program's clock, is mailed with its CSV document to a local SMTP server, and the run is
// recorded in the history with the document attached.
#include "../events/email/EmailTestSupport.h"
#include "../events/export/ExportTestSupport.h"

#include "program/ProgramWiring.h"

#include "app/shell/App.h"
#include "core/http/CURLConnection.h"
#include "core/timers/ClockTimer.h"
#include "core/util/Clock.h"
#include "events/HistoryManager.h"
#include "events/email/EmailSupport.h"
#include "events/email/SMTPSettings.h"
#include "events/reports/MeterReport.h"
#include "events/reports/Reporter.h"
#include "meters/LocalMeter.h"
#include "meters/MeterManager.h"
#include "meters/MeterModule.h"
#include "platform/SecretStore.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "support/QtPrinters.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"
#include "ui/controls/ActivityListbox.h"
#include "ui/main/WindowMain.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumo;

// The program's options for a report test: the test's dialogs and clock, secrets in memory, and
// no meter read nor update asked for while it runs.
program::ProgramWiring::Options QuietOptions(core::ManualClock& clock)
{
    program::ProgramWiring::Options options;
    options.dialogs = &test::Dialogs();
    options.secrets = std::make_shared<platform::MemorySecretStore>();
    options.meterStartDelayMs = 600'000'000; // no meter is read
    options.updateCheckDelayMs = 600'000'000;
    options.clock = &clock;
    return options;
}

TEST(ProgramReport, AScheduledReportIsMailedAndRecordedByItself)
{
    test::LocalSmtpServer server(QStringLiteral("plain"));
    // 15 January 2026, 11:29:10 UTC: 06:29:10 in New York.
    core::ManualClock clock(QDateTime(QDate(2026, 1, 15), QTime(11, 29, 10), Qt::UTC));
    program::ProgramWiring wiring(QuietOptions(clock));
    ASSERT_TRUE(wiring.Shell().Open());
    ASSERT_TRUE(test::WaitUntil([&] { return wiring.Shell().StartupDone(); }));
    ASSERT_TRUE(wiring.Reports());

    test::UseLocalSmtpServer(server.Port(), -1);

    auto meter =
        meters::LocalMeterV3::Create(QStringLiteral("Roof"), 4242, meters::MeterModule::ModelTravexPulseV4,
                                     QStringLiteral("/dev/null"), 60);
    meter->SetMtrClkTimezone(QStringLiteral("America/New_York"));
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*wiring.Meters(), meter));
    auto* database = storage::LumoDatabase::GetInstance(false);
    const double energies[] = {10, 12.5, 20, 26};
    const QDateTime dates[] = {
        QDateTime(QDate(2026, 1, 13), QTime(9, 0), Qt::OffsetFromUTC, -5 * 3600),
        QDateTime(QDate(2026, 1, 13), QTime(21, 0), Qt::OffsetFromUTC, -5 * 3600),
        QDateTime(QDate(2026, 1, 14), QTime(9, 0), Qt::OffsetFromUTC, -5 * 3600),
        QDateTime(QDate(2026, 1, 14), QTime(21, 0), Qt::OffsetFromUTC, -5 * 3600),
    };
    for (int i = 0; i < 4; ++i) {
        readings::MeterData reading;
        reading.MeterNumber = 4242;
        reading.MeterModel = readings::MeterData::ModelV4;
        reading.SetMeterId(meter->PersistentObjectInterface_Id());
        reading.MeterDate = reading.ComputerDate = dates[i];
        reading.DecimalPlaces = 2;
        reading.KilowattHour = energies[i];
        database->SavePersistentObject(&reading);
    }

    // Daily minimum and maximum of the energy, mailed at 06:30 in the meter's zone.
    events::MeterReport report;
    report.Name = QStringLiteral("Morning energy");
    report.MeterNumber = 4242;
    report.SetDestinationAddress(QStringLiteral("ops@example.com"));
    report.SetEmailBodyFormat(QStringLiteral("Meter %mNumber% overnight."));
    report.ColumnNames = {QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour")};
    report.ColumnSummaryTypes = {1, 2 | 4};
    report.SummaryKey = QStringLiteral("Computer Date");
    report.SummaryBreak = QStringLiteral("Days");
    report.SummaryRangeFrom = 1;
    report.Schedule = QStringLiteral("30 6 * * *");
    report.ScheduleEnabled = true;
    ASSERT_TRUE(wiring.Reports()->SaveReport(report));

    // Nothing before its minute; one message once the clock reaches it.
    test::NotificationRecorder recorder{{QStringLiteral("NotificationReportFinished")}};
    clock.AdvanceSeconds(30); // 06:29:40
    wiring.Reports()->findChild<core::ClockTimer*>()->Check();  // the schedule's look at the clock
    EXPECT_TRUE(test::StaysFalse([&] { return !server.Messages().isEmpty(); }, 400));
    clock.AdvanceSeconds(30); // 06:30:10, a minute after the schedule started
    ASSERT_TRUE(test::WaitUntil([&] { return server.Messages().size() == 1; }));
    const QJsonObject message = server.Messages().at(0);
    EXPECT_EQ(message["subject"].toString(),
              "Vantrel Lumo Report \"Morning energy\" for 2026-01-15 06:30:10");
    EXPECT_EQ(message["rcpt_tos"].toArray().at(0).toString(), "ops@example.com");
    EXPECT_TRUE(message["plain"].toString().startsWith("Meter 4242 overnight."))
        << message["plain"].toString().toStdString();
    const QJsonArray attachments = message["attachments"].toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.at(0)["name"].toString(), "Roof.csv");
    EXPECT_EQ(attachments.at(0)["type"].toString(), "text/csv");
    const QByteArray csv = QByteArray::fromBase64(attachments.at(0)["data"].toString().toLatin1());
    const std::vector<QStringList> expected{
        {"Meter Number", "Reading Date", "Total Kilowatt Hour (Minimum)", "Total Kilowatt Hour (Maximum)", "Count"},
        {"4242", "2026-01-13 00:00:00", "10", "12.5", "2"},
        {"4242", "2026-01-14 00:00:00", "20", "26", "2"},
    };
    EXPECT_EQ(test::ParseCSV(csv), expected);

    // The run is in the history with the same document attached.
    auto& history = events::HistoryManager::SharedManager();
    events::HistoryEventPtr event;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const auto recent = history.GetRecentEvents(0, 10);
            if (recent)
                for (const auto& item : *recent)
                    if (item->Subject == "Report Morning energy")
                        event = history.GetEvent(item->ID, false);
            return bool(event);
        }));
    EXPECT_EQ(event->Body, "Meter 4242 overnight.");
    ASSERT_EQ(event->Attachments.size(), 1u);
    EXPECT_EQ(event->Attachments[0]->Filename, "Roof.csv");
    EXPECT_EQ(history.GetAttachment(event->Attachments[0]->ID)->Contents(), csv);
    EXPECT_EQ(recorder.Count("NotificationReportFinished"), 1);
    // The main window's activity log names the report it ran.
    ASSERT_TRUE(wiring.MainWindow());
    const auto* activity = wiring.MainWindow()->ListboxActivity;
    QStringList lines;
    for (int row = 0; row < activity->RowCount(); ++row)
        lines << activity->Cell(row, 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("Report \"Morning energy\" Started"))) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Report \"Morning energy\" Finished"))) << lines.join('|').toStdString();

    // The next minutes send nothing more.
    clock.AdvanceSeconds(60);
    wiring.Reports()->findChild<core::ClockTimer*>()->Check();
    EXPECT_TRUE(test::StaysFalse([&] { return server.Messages().size() > 1; }, 400));
    EXPECT_EQ(server.Messages().size(), 1);

    events::EmailSupport::SetMailer(nullptr);
    wiring.Shell().QuitTheApp();
    EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

// The running program's registry follows a meter's record: once a renumbering has ended its
// reports name the new number, before any tick of the schedule, and once a removal has ended the
// meter's reports are gone, so a meter that later takes the old number gets none of them.
TEST(ProgramReport, TheRegistryFollowsARenumberingAndARemovalAsTheyEnd)
{
    core::ManualClock clock(QDateTime(QDate(2026, 1, 15), QTime(11, 29, 10), Qt::UTC));
    program::ProgramWiring wiring(QuietOptions(clock));
    ASSERT_TRUE(wiring.Shell().Open());
    ASSERT_TRUE(test::WaitUntil([&] { return wiring.Shell().StartupDone(); }));
    ASSERT_TRUE(wiring.Reports());
    auto meter =
        meters::LocalMeterV3::Create(QStringLiteral("Roof"), 4242, meters::MeterModule::ModelTravexPulseV4,
                                     QStringLiteral("/dev/null"), 60);
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(*wiring.Meters(), meter));
    events::MeterReport report;
    report.Name = QStringLiteral("Roof energy");
    report.MeterNumber = 4242;
    report.SetDestinationAddress(QStringLiteral("ops@example.com"));
    report.ColumnNames = {QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour")};
    report.ColumnSummaryTypes = {1, 1};
    ASSERT_TRUE(wiring.Reports()->SaveReport(report));

    bool renumbered = false;
    wiring.Meters()->RenumberMeter(
        meter, 4343, nullptr,
        [&](const meters::MeterManager::RenumberOutcome& outcome) { renumbered = outcome.renumbered; });
    ASSERT_TRUE(test::WaitUntil([&] { return renumbered; }));
    auto reports = wiring.Reports()->AllReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front()->MeterNumber, 4343);

    QSignalSpy deleted(wiring.Meters().get(), &meters::MeterManager::MeterDeleted);
    const auto doomed = wiring.Meters()->ReturnMeterByMeterNumber(4343);
    ASSERT_TRUE(doomed);
    wiring.Meters()->DeleteMeter(doomed);
    ASSERT_TRUE(test::WaitUntil([&] { return !deleted.isEmpty(); }));
    EXPECT_TRUE(deleted.at(0).at(1).toBool());
    EXPECT_TRUE(wiring.Reports()->AllReports().empty());

    wiring.Shell().QuitTheApp();
    EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
    QGuiApplication::setQuitOnLastWindowClosed(true);
}
