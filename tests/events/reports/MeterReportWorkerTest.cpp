#include "../email/EmailTestSupport.h"
#include "../export/ExportTestSupport.h"

#include "core/notify/NotificationNames.h"
#include "core/timers/ClockTimer.h"
#include "core/util/Clock.h"
#include "core/util/FileErrors.h"
#include "events/HistoryManager.h"
#include "events/reports/MeterReport.h"
#include "events/reports/MeterReportWorker.h"
#include "events/reports/Reporter.h"
#include "platform/MemoryTuning.h"
#include "preferences/AppFolders.h"
#include "preferences/FolderItem.h"
#include "storage/BackupState.h"
#include "storage/LumoDatabase.h"
#include "storage/RecordedPaths.h"
#include "support/HeldFlushes.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestStop.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <cerrno>

using lumo::events::HistoryManager;
using lumo::events::MeterReport;
using lumo::events::MeterReportWorker;
using lumo::readings::MeterData;
using lumo::storage::LumoDatabase;
namespace Names = lumo::core::NotificationNames;

namespace {

// A real application database with five readings of a Kolkata meter whose name holds a ":" and
// a "/", a history store of the test's own and a clock at 1 June 2024, 06:30:00 UTC (12:00:00 in
// Kolkata).
class MeterReportWorkerTest : public testing::Test {
protected:
    void SetUp() override
    {
        db = LumoDatabase::GetInstance(true);
        ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Barn', 4242, 12)"));
        const qint64 id = db->LastRowID();
        meters->Add(id, QStringLiteral("Barn: East/West"), 4242, QStringLiteral("Asia/Kolkata"))
            ->SetPersistentObjectInterface_Id(id);
        lumo::readings::InstallMeterLookup(meters);
        for (int day = 1; day <= 5; ++day) {
            MeterData reading;
            reading.MeterNumber = 4242;
            reading.MeterModel = MeterData::ModelV4;
            reading.SetMeterId(id);
            reading.MeterDate = reading.ComputerDate =
                QDateTime(QDate(2024, 5, 27).addDays(day), QTime(8, 0), Qt::OffsetFromUTC, 5 * 3600 + 1800);
            reading.DecimalPlaces = 2;
            reading.KilowattHour = 10 * day;
            db->SavePersistentObject(&reading);
        }
        ASSERT_TRUE(
            history.Connect(QDir::homePath() + QStringLiteral("/Events.sqlite"), [this] { ready = true; }));
        ASSERT_TRUE(lumo::test::WaitUntil([this] { return ready; }));
        destination = QDir::homePath() + QStringLiteral("/Reports");
        QDir().mkpath(destination);
    }
    void TearDown() override
    {
        lumo::readings::InstallMeterLookup(nullptr);
        history.WaitForSchemaThread();
        db->Close();
    }

    std::shared_ptr<MeterReport> FolderReport(const QString& folder)
    {
        auto report = std::make_shared<MeterReport>();
        report->Name = QStringLiteral("Daily: ../energy");
        report->MeterNumber = 4242;
        report->MaximumRecordCount = 3;
        report->ColumnNames = {QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour")};
        report->ColumnSummaryTypes = {1, 1};
        report->SetAction(MeterReport::File);
        report->SetDestinationFolder(lumo::preferences::FolderItem(folder));
        return report;
    }

    // `count` more readings of the meter, five minutes apart from 1 January 2024 08:00 in
    // Kolkata, before the five of the fixture; each holds its index in its energy.
    void AddReadings(int count)
    {
        const qint64 id = meters->List.front().first;
        db->BeginTransaction();
        for (int i = 0; i < count; ++i) {
            MeterData reading;
            reading.MeterNumber = 4242;
            reading.MeterModel = MeterData::ModelV4;
            reading.SetMeterId(id);
            reading.MeterDate = reading.ComputerDate =
                QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::OffsetFromUTC, 5 * 3600 + 1800).addSecs(qint64(i) * 300);
            reading.DecimalPlaces = 2;
            reading.KilowattHour = i;
            db->SavePersistentObject(&reading);
        }
        db->Commit();
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }

    // The one event the run recorded, with its attachments' contents.
    lumo::events::HistoryEventPtr RecordedEvent()
    {
        std::unique_ptr<HistoryManager::HistoryEventList> events;
        lumo::test::WaitUntil([&] {
            events = history.GetRecentEvents(0, 10);
            return events && !events->empty();
        });
        if (!events || events->size() != 1)
            return nullptr;
        return history.GetEvent(events->front()->ID, false);
    }

    lumo::test::TestApplication application; // notifications are delivered only with one
    LumoDatabase* db = nullptr;
    std::shared_ptr<lumo::test::ExportMeters> meters = std::make_shared<lumo::test::ExportMeters>();
    lumo::core::ManualClock clock{QDateTime(QDate(2024, 6, 1), QTime(6, 30), Qt::UTC)};
    HistoryManager history{clock};
    bool ready = false;
    QString destination;
    lumo::test::NotificationRecorder recorder{{Names::NotificationReportStarted,
                                               Names::NotificationReportFinished,
                                               Names::Notification_ReportExport_SaveError}};
};

} // namespace

// The newest three readings, newest first, in a new time-stamped sub-folder whose name (and the
// file's) cannot leave the chosen folder; the file's name drops the meter name's ":", the
// sub-folder keeps the report name's, which is made again when it has gone; the run is
// recorded with the file attached. The worker runs on a copy: the definition's own object is not
// touched.
TEST_F(MeterReportWorkerTest, SavesIntoATimeStampedSubFolder)
{
    // The chosen folder no longer exists: it is made again.
    const QString chosen = destination + "/Gone";
    const auto report = FolderReport(chosen);
    auto worker = MeterReportWorker::Create(*report, clock, &history);
    report->Name = QStringLiteral("Edited after the start");
    EXPECT_EQ(worker->Process(), MeterReportWorker::Outcome::Finished);

    const QStringList folders = QDir(chosen).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders, QStringList{"Daily: ..-energy - 20240601120000"});
    const QString file = chosen + "/" + folders.at(0) + "/Barn East-West.csv";
    QFile output(file);
    ASSERT_TRUE(output.open(QIODevice::ReadOnly)) << file.toStdString();
    const QByteArray bytes = output.readAll();
    const std::vector<QStringList> expected{
        {"Meter Number", "Reading Date", "Total Kilowatt Hour"},
        {"4242", "2024-06-01 08:00:00", "50.00"},
        {"4242", "2024-05-31 08:00:00", "40.00"},
        {"4242", "2024-05-30 08:00:00", "30.00"},
    };
    EXPECT_EQ(lumo::test::ParseCSV(bytes), expected);

    EXPECT_EQ(recorder.names,
              (QStringList{Names::NotificationReportStarted, Names::NotificationReportFinished}));
    const auto started =
        recorder.DataOf(Names::NotificationReportStarted).at(0).at(0).value<std::shared_ptr<MeterReport>>();
    ASSERT_TRUE(started);
    EXPECT_NE(started.get(), report.get());
    EXPECT_EQ(started->Name, "Daily: ../energy");
    EXPECT_TRUE(report->ColumnSummaryTypeName.isEmpty());

    const auto event = RecordedEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->Subject, "Report Daily: ../energy");
    EXPECT_TRUE(event->Body.isEmpty());
    ASSERT_EQ(event->Attachments.size(), 1u);
    EXPECT_EQ(event->Attachments[0]->Filename, "Barn East-West.csv");
    EXPECT_EQ(event->Attachments[0]->ContentType, "text/csv");
    EXPECT_EQ(history.GetAttachment(event->Attachments[0]->ID)->Contents(), bytes);
}

// A destination that cannot take the output is reported, and the run is not announced as finished:
// the history event says why and still carries the report.
TEST_F(MeterReportWorkerTest, AFailedWriteIsReportedNotFinished)
{
    const QString occupied = destination + "/occupied";
    QFile blocker(occupied);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto report = FolderReport(occupied);
    QString failure;
    EXPECT_EQ(MeterReportWorker::Create(*report, clock, &history)->Process(&failure),
              MeterReportWorker::Outcome::Failed);

    const QString message =
        "Could not write to " + QDir::toNativeSeparators(occupied) + ": " + lumo::core::FileErrors::SystemReason(ENOTDIR) + ".";
    EXPECT_EQ(failure, message) << "the caller is told what failed, as the history is";
    EXPECT_EQ(recorder.names,
              (QStringList{Names::NotificationReportStarted, Names::Notification_ReportExport_SaveError}));
    EXPECT_EQ(recorder.DataOf(Names::Notification_ReportExport_SaveError).at(0).at(0).toString(), message);
    const auto event = RecordedEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->Body, "The report was not delivered.\n" + message);
    ASSERT_EQ(event->Attachments.size(), 1u);
    EXPECT_EQ(history.GetAttachment(event->Attachments[0]->ID)->Contents().count('\n'), 3);
}

// A report that does not fit on its disk, either its file or (on a disk that takes no more files)
// the run's own sub-folder: the save error tells the system's reason, in the history too.
TEST_F(MeterReportWorkerTest, AFullDiskIsToldAsItself)
{
    const struct {
        const char* what;
        int files;         // the disk's limit of files and folders, 0 for none
        const char* made;  // what could not be made: the file (its name) or the sub-folder (no name)
    } cases[] = {
        {"room for the report's folder but not for its file", 0, "/Barn East-West.csv"},
        {"no room for the report's folder", 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.names.clear();
        recorder.data.clear();
        const QString small = destination + "/Small";
        lumo::test::SmallDisk disk(small, 1, c.files);
        if (!disk.Mounted())
            GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
        ASSERT_GT(disk.Fill(), 0);
        const auto report = FolderReport(small);
        EXPECT_EQ(MeterReportWorker::Create(*report, clock, &history)->Process(), MeterReportWorker::Outcome::Failed);
        ASSERT_TRUE(recorder.names.contains(Names::Notification_ReportExport_SaveError));
        const QString message = recorder.DataOf(Names::Notification_ReportExport_SaveError).at(0).at(0).toString();
        // In the system's words, which follow the user's language.
        const QString told = "Could not write to " + QDir::toNativeSeparators(small) +
                             "/Daily: ..-energy - 20240601120000" + QString::fromLatin1(c.made) + ": " +
                             lumo::core::FileErrors::SystemReason(ENOSPC) + ".";
        EXPECT_EQ(message.toStdString(), told.toStdString());
        EXPECT_FALSE(recorder.names.contains(Names::NotificationReportFinished));
        // The history tells it too, and the run's own folder, left empty, is gone.
        const auto event = RecordedEvent();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->Body, "The report was not delivered.\n" + message);
        EXPECT_EQ(QDir(small).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
        history.RemoveEvent(event);  // the next case records its own
        history.WaitForWrites();
    }
}

// The document is made in the data folder and read back from there: a data folder on a full disk
// fails the run in the system's words, with nothing saved or mailed, and the history tells it.
TEST_F(MeterReportWorkerTest, ADocumentTheDataFolderCannotTakeIsToldAsItself)
{
    const QString data = lumo::preferences::AppFolders::ApplicationSupport();
    lumo::test::SmallDisk disk(data, 1);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
    ASSERT_GT(disk.Fill(), 0);
    lumo::test::LocalSmtpServer server(QStringLiteral("plain"));
    lumo::test::UseLocalSmtpServer(server.Port(), -1);
    const auto filed = FolderReport(destination + QStringLiteral("/Full"));
    const auto mailed = FolderReport(destination + QStringLiteral("/Mailed"));
    mailed->SetAction(MeterReport::Email);
    mailed->SetDestinationAddress(QStringLiteral("ops@example.com"));
    mailed->SetEmailIncludeFullReport(true);
    const QString told = "Its document could not be written into \"" + QDir::toNativeSeparators(data) +
                         "\": " + lumo::core::FileErrors::SystemReason(ENOSPC);
    for (const auto& report : {filed, mailed}) {
        SCOPED_TRACE(report->Action());
        QString failure;
        EXPECT_EQ(MeterReportWorker::Create(*report, clock, &history)->Process(&failure),
                  MeterReportWorker::Outcome::Failed);
        EXPECT_EQ(failure.toStdString(), told.toStdString());
        const auto event = RecordedEvent();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->Body.toStdString(), ("The report could not be produced: " + told).toStdString());
        EXPECT_TRUE(event->Attachments.empty());
        history.RemoveEvent(event);  // the next case records its own
        history.WaitForWrites();
        EXPECT_EQ(lumo::test::OpenFilesIn(data), QStringList());
    }
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/Full")));
    EXPECT_FALSE(recorder.names.contains(Names::NotificationReportFinished));
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return !server.Messages().isEmpty(); }, 300));
}

// While a backup copies the database no report runs: nothing is written, announced or recorded.
TEST_F(MeterReportWorkerTest, NothingRunsWhileABackupCopiesTheDatabase)
{
    const QString chosen = destination + "/During backup";
    const auto report = FolderReport(chosen);
    {
        const lumo::storage::BackupState::Running backup;
        MeterReportWorker::Create(*report, clock, &history)->Run(false);
    }
    EXPECT_FALSE(QDir(chosen).exists());
    EXPECT_TRUE(recorder.names.isEmpty());

    // Once the backup is over the report runs; its run is the only one in the history.
    MeterReportWorker::Create(*report, clock, &history)->Run(false);
    EXPECT_TRUE(QDir(chosen).exists());
    EXPECT_TRUE(RecordedEvent());
}

// An e-mailed report without the full report renders nothing: the message has no attachment and
// its body no added line ends; the subject shows the run on the meter's clock (Kolkata), and the
// history holds the body alone.
TEST_F(MeterReportWorkerTest, EmailWithoutTheFullReportCarriesNoDocument)
{
    lumo::test::LocalSmtpServer server(QStringLiteral("plain"));
    lumo::test::UseLocalSmtpServer(server.Port(), -1);
    MeterReport report;
    report.Name = QStringLiteral("Noon");
    report.MeterNumber = 4242;
    report.SetDestinationAddress(QStringLiteral("ops@example.com"));
    report.SetEmailBodyFormat(QStringLiteral("Meter %mNumber% at noon."));
    report.SetEmailIncludeFullReport(false);
    report.SetEmailIncludeDateInFilename(true);
    EXPECT_EQ(MeterReportWorker::Create(report, clock, &history)->Process(), MeterReportWorker::Outcome::Finished);

    ASSERT_TRUE(lumo::test::WaitUntil([&] { return server.Messages().size() == 1; }));
    const QJsonObject message = server.Messages().at(0);
    EXPECT_EQ(message["subject"].toString(), "Vantrel Lumo Report \"Noon\" for 2024-06-01 12:00:00");
    EXPECT_EQ(message["plain"].toString().trimmed(), "Meter 4242 at noon.");
    EXPECT_FALSE(message["plain"].toString().contains("\n\n\n"));
    EXPECT_TRUE(message["attachments"].toArray().isEmpty());

    const auto event = RecordedEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->Subject, "Report Noon");
    EXPECT_EQ(event->Body, "Meter 4242 at noon.");
    EXPECT_TRUE(event->Attachments.empty());
}

// "Since" and "between" select by the computer date, both ends included, oldest first; the date
// option puts the run's time stamp (the meter's clock) before the meter's name. An output format
// the program does not know ends the run after it was announced as started.
TEST_F(MeterReportWorkerTest, RangesByComputerDateAndTheDateOption)
{
    const auto at = [](int day) {
        return QDateTime(QDate(2024, 5, day), QTime(8, 0), Qt::OffsetFromUTC, 5 * 3600 + 1800);
    };
    struct Case {
        qint64 range;
        std::optional<QDateTime> from, to;
        QStringList energies;
    };
    const std::vector<Case> cases = {
        {1, at(30), {}, {"30.00", "40.00", "50.00"}},
        {2, at(29), at(31), {"20.00", "30.00", "40.00"}},
        {2, {}, at(29), {"10.00", "20.00"}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const QString chosen = destination + "/Range " + QString::number(++run);
        const auto report = FolderReport(chosen);
        report->SetAction(MeterReport::Email);
        report->SetEmailIncludeDateInFilename(true);
        report->SetAction(MeterReport::File);
        report->RecordRange = c.range;
        report->SinceDate = c.from;
        report->BetweenFromDate = c.from;
        report->BetweenToDate = c.to;
        ASSERT_EQ(MeterReportWorker::Create(*report, clock, &history)->Process(), MeterReportWorker::Outcome::Finished);
        QFile output(chosen + "/Daily: ..-energy - 20240601120000/20240601120000 Barn East-West.csv");
        ASSERT_TRUE(output.open(QIODevice::ReadOnly)) << output.fileName().toStdString();
        const auto rows = lumo::test::ParseCSV(output.readAll());
        QStringList energies;
        for (std::size_t i = 1; i < rows.size(); ++i)
            energies << rows[i].value(2);
        EXPECT_EQ(energies, c.energies);
    }

    recorder.names.clear();
    const auto unknown = FolderReport(destination + "/Unknown format");
    unknown->Format = MeterReport::Formats(2);
    EXPECT_EQ(MeterReportWorker::Create(*unknown, clock, &history)->Process(), MeterReportWorker::Outcome::NotRun);
    EXPECT_EQ(recorder.names, QStringList{Names::NotificationReportStarted});
    EXPECT_FALSE(QDir(destination + "/Unknown format").exists());
}

// The schedule as the user has it: a report run every minute into a folder by the real worker.
// The meter renumbered (the database's cascade moves its report's row): the next run writes its
// readings under the new number. The meter removed (the cascade deletes the report's row) and a
// new meter given the old meter's number: no run of the old meter's report, for either.
TEST_F(MeterReportWorkerTest, AScheduledReportFollowsItsMeterThroughARenumberingAndARemoval)
{
    const auto report = FolderReport(destination);
    report->Schedule = QStringLiteral("* * * * *");
    report->ScheduleEnabled = true;
    ASSERT_TRUE(report->Save(*db));
    QStringList outcomes;
    lumo::events::Reporter reporter(*db, clock, [&](const MeterReport& due) {
        const auto outcome = MeterReportWorker::Create(due, clock, &history)->Process();
        outcomes << QStringLiteral("%1 %2").arg(due.MeterNumber).arg(int(outcome));
    });
    reporter.ResumeSchedule();
    const auto nextMinute = [&] {
        clock.AdvanceSeconds(60);
        reporter.findChild<lumo::core::ClockTimer*>()->Check();
    };
    const auto newestCsv = [&] {
        QStringList files;
        for (const QFileInfo& folder :
             QDir(destination).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            for (const QFileInfo& file :
                 QDir(folder.filePath()).entryInfoList({QStringLiteral("*.csv")}, QDir::Files))
                files << file.filePath();
        QFile file(files.value(files.size() - 1));
        return file.open(QIODevice::ReadOnly) ? lumo::test::ParseCSV(file.readAll())
                                              : std::vector<QStringList>{};
    };
    const QString finished = QString::number(int(MeterReportWorker::Outcome::Finished));
    nextMinute();
    ASSERT_EQ(outcomes, QStringList{"4242 " + finished});
    EXPECT_EQ(newestCsv().size(), 4u);

    const qint64 id = meters->List.front().first;
    db->SQLExecute(QStringLiteral("UPDATE Meter SET Number = 4343 WHERE Id = ?"), {id});
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET MeterNumber = 4343 WHERE MeterNumber = 4242"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    meters->List.front().second->SetNumber(4343);
    nextMinute();
    ASSERT_EQ(outcomes, (QStringList{"4242 " + finished, "4343 " + finished}));
    const std::vector<QStringList> renumbered = newestCsv();
    ASSERT_EQ(renumbered.size(), 4u);
    EXPECT_EQ(renumbered.at(1).value(0), "4343");
    ASSERT_EQ(reporter.AllReports().size(), 1u);
    EXPECT_EQ(reporter.AllReports().front()->MeterNumber, 4343);

    // The definition as read before the renumbering, saved once another meter has the old
    // number: it stays with its meter.
    db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Byre', 4242, 12)"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    report->Name = QStringLiteral("Daily, edited");
    ASSERT_TRUE(report->Save(*db));
    EXPECT_EQ(report->MeterNumber, 4343);
    const auto rows = MeterReport::LoadAll(*db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front()->MeterNumber, 4343);
    db->SQLExecute(QStringLiteral("DELETE FROM Meter WHERE Number = 4242"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();

    db->SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE MeterNumber = 4343"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    db->SQLExecute(QStringLiteral("DELETE FROM Meter WHERE Id = ?"), {id});
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    meters->List.clear();
    db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Silo', 4343, 12)"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    meters->Add(db->LastRowID(), QStringLiteral("Silo"), 4343, QStringLiteral("Asia/Kolkata"))
        ->SetPersistentObjectInterface_Id(db->LastRowID());
    nextMinute();
    nextMinute();
    EXPECT_EQ(outcomes.size(), 2) << outcomes.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(reporter.AllReports().empty());

    // Nor once its meter has gone and another meter has that meter's number.
    QString failure;
    EXPECT_FALSE(report->Save(*db, &failure));
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_TRUE(MeterReport::LoadAll(*db).empty());
}

// While a run writes its file, the sub-folder it made for it is recorded, so that the next start
// removes it if the run is cut short and leaves it empty; a folder of that name that was there
// already (the user's, empty) is not recorded: no start ever removes it.
TEST_F(MeterReportWorkerTest, OnlyTheSubFolderARunMadeIsRecordedWhileItsFileIsWritten)
{
    const lumo::storage::RecordedPaths& recorded = lumo::storage::RecordedPaths::ReportFoldersBeingFilled();
    for (const bool usersOwn : {false, true}) {
        SCOPED_TRACE(usersOwn ? "the user's empty folder" : "a folder the run made");
        const QString chosen = destination + (usersOwn ? "/Users" : "/Made");
        const QString subFolder = chosen + "/Daily: ..-energy - 20240601120000";
        if (usersOwn) {
            ASSERT_TRUE(QDir().mkpath(subFolder));
        }
        const auto report = FolderReport(chosen);
        auto worker = MeterReportWorker::Create(*report, clock, &history);
        lumo::test::HeldFlushes held(subFolder);
        MeterReportWorker::Outcome outcome = MeterReportWorker::Outcome::Failed;
        std::thread running([&] { outcome = worker->Process(); });
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return held.Held() > 0; }));
        EXPECT_EQ(recorded.All().contains(subFolder), !usersOwn) << recorded.All().join(", ").toStdString();
        held.Release();
        running.join();
        EXPECT_EQ(outcome, MeterReportWorker::Outcome::Finished);
        EXPECT_TRUE(QFile::exists(subFolder + "/Barn East-West.csv"));
        EXPECT_FALSE(recorded.All().contains(subFolder));
    }
}

// A report of many readings, run by the real worker a batch at a time: the newest first, every
// one of them, and the same bytes in its file, in its e-mail and in the history, whose log is
// given back after the write; summarised by day, every reading counted once.
TEST_F(MeterReportWorkerTest, AReportOfManyReadingsIsOneDocumentInItsFileItsMailAndTheHistory)
{
    constexpr int kReadings = 25000;
    AddReadings(kReadings);
    lumo::test::LocalSmtpServer server(QStringLiteral("plain"));
    lumo::test::UseLocalSmtpServer(server.Port(), -1);
    const QString historyLog = QDir::homePath() + QStringLiteral("/Events.sqlite-wal");
    // The document is spooled in the data folder until the last of its readers is done with it.
    const QString data = lumo::preferences::AppFolders::ApplicationSupport();
    const QStringList dataEntries = QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const auto attachedBytes = [&] {
        const auto event = RecordedEvent();
        const bool one = event && event->Attachments.size() == 1;
        const QByteArray bytes = one ? history.GetAttachment(event->Attachments[0]->ID)->Contents() : QByteArray();
        if (event)
            history.RemoveEvent(event);  // the next run records its own
        history.WaitForWrites();
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return lumo::test::OpenFilesIn(data).isEmpty(); }))
            << "the spool is let go once delivered and recorded: "
            << lumo::test::OpenFilesIn(data).join(' ').toStdString();
        EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), dataEntries);
        return bytes;
    };

    const auto report = FolderReport(destination + QStringLiteral("/Many"));
    report->MaximumRecordCount = 100000;
    ASSERT_EQ(MeterReportWorker::Create(*report, clock, &history)->Process(), MeterReportWorker::Outcome::Finished);
    const QByteArray file = lumo::test::OnlyCsvFileUnder(destination + QStringLiteral("/Many"));
    const auto rows = lumo::test::ParseCSV(file);
    ASSERT_EQ(rows.size(), std::size_t(kReadings + 5 + 1));
    EXPECT_EQ(rows[1].value(2), "50.00");
    EXPECT_EQ(rows[6].value(2), QString::number(kReadings - 1) + ".00");
    EXPECT_EQ(rows.back().value(2), "0.00");
    {
        const QByteArray attached = attachedBytes();
        EXPECT_TRUE(attached == file) << "the history carries the file: " << attached.size() << " bytes of "
                                      << file.size();
    }
    EXPECT_LT(QFileInfo(historyLog).size(), file.size()) << "the history's log is given back after the write";

    report->SetAction(MeterReport::Email);
    report->SetDestinationAddress(QStringLiteral("ops@example.com"));
    report->SetEmailIncludeFullReport(true);
    ASSERT_EQ(MeterReportWorker::Create(*report, clock, &history)->Process(), MeterReportWorker::Outcome::Finished);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return server.Messages().size() == 1; }));
    const QJsonArray mailed = server.Messages().at(0)["attachments"].toArray();
    ASSERT_EQ(mailed.size(), 1);
    EXPECT_EQ(mailed[0]["name"].toString(), "Barn East-West.csv");
    EXPECT_EQ(mailed[0]["type"].toString(), "text/csv");
    EXPECT_TRUE(QByteArray::fromBase64(mailed[0]["data"].toString().toLatin1()) == file) << "the mail carries the file";
    {
        const QByteArray attached = attachedBytes();
        EXPECT_TRUE(attached == file) << "the history carries the file: " << attached.size() << " bytes of "
                                      << file.size();
    }

    const auto byDay = FolderReport(destination + QStringLiteral("/By day"));
    byDay->MaximumRecordCount = 100000;
    byDay->SummaryKey = QStringLiteral("Computer Date");
    byDay->SummaryBreak = QStringLiteral("Day");
    byDay->SummaryRangeFrom = 1;
    ASSERT_EQ(MeterReportWorker::Create(*byDay, clock, &history)->Process(), MeterReportWorker::Outcome::Finished);
    const auto days = lumo::test::ParseCSV(lumo::test::OnlyCsvFileUnder(destination + QStringLiteral("/By day")));
    // 25,000 readings from 1 January 08:00 at five minutes run to 28 March; then the fixture's
    // five days.
    ASSERT_EQ(days.size(), std::size_t(88 + 5 + 1));
    qint64 counted = 0;
    for (std::size_t i = 1; i < days.size(); ++i)
        counted += days[i].value(days[i].size() - 1).toLongLong();
    EXPECT_EQ(counted, kReadings + 5);
    EXPECT_EQ(days[1].value(1), "2024-01-01 00:00:00");
}

// A run whose stop is asked (a quit, a cancelled Run Report) while it reads ends at its next batch
// of readings: nothing saved or mailed, no history event, never announced as finished; the read's
// interrupt is set for the run and cleared after it. Either way the run's freed memory goes back.
TEST_F(MeterReportWorkerTest, AStoppedRunEndsAtItsNextBatchAndLeavesNothing)
{
    AddReadings(25000);
    lumo::test::LocalSmtpServer server(QStringLiteral("plain"));
    lumo::test::UseLocalSmtpServer(server.Port(), -1);
    const auto filed = FolderReport(destination + QStringLiteral("/Stopped"));
    filed->MaximumRecordCount = 100000;
    const auto mailed = FolderReport(destination + QStringLiteral("/Mailed"));
    mailed->MaximumRecordCount = 100000;
    mailed->SetAction(MeterReport::Email);
    mailed->SetDestinationAddress(QStringLiteral("ops@example.com"));
    mailed->SetEmailIncludeFullReport(true);
    for (const auto& report : {filed, mailed}) {
        SCOPED_TRACE(report->Action());
        std::atomic<int> checks{0}; // asked by the export's stages, each on its own thread
        QStringList interrupts;
        lumo::test::TestStop stop([&checks] { return ++checks > 3; });
        stop.interruptible = [&interrupts](std::function<void()> interrupt) {
            interrupts << (interrupt ? QStringLiteral("set") : QStringLiteral("cleared"));
            return true;
        };
        const auto giveBacks = lumo::platform::FreedMemoryGiveBacks();
        EXPECT_EQ(MeterReportWorker::Create(*report, clock, &history)->Process(nullptr, stop),
                  MeterReportWorker::Outcome::Stopped);
        EXPECT_EQ(interrupts, (QStringList{"set", "cleared"}));
        // The records are made with a check before each reading (25,005 of them, unstopped): a
        // few dozen checks at most once the stop is asked.
        EXPECT_LT(checks.load(), 1000);
        EXPECT_EQ(lumo::platform::FreedMemoryGiveBacks(), giveBacks + 1);
    }
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/Stopped")));
    history.WaitForWrites();
    const auto events = history.GetRecentEvents(0, 10);
    ASSERT_TRUE(events);
    EXPECT_TRUE(events->empty());
    EXPECT_FALSE(recorder.names.contains(Names::NotificationReportFinished));
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return !server.Messages().isEmpty(); }, 300));

    // Unstopped, the same run is delivered, and gives back its memory once too.
    const auto giveBacks = lumo::platform::FreedMemoryGiveBacks();
    EXPECT_EQ(MeterReportWorker::Create(*filed, clock, &history)->Process(), MeterReportWorker::Outcome::Finished);
    EXPECT_EQ(lumo::platform::FreedMemoryGiveBacks(), giveBacks + 1);
}

// A summary by a number key (a register's values, which only a definition file can name) takes
// the readings in the order of their values, whatever the order of their dates: one row a value,
// ascending, as sorting the readings themselves gives it.
TEST_F(MeterReportWorkerTest, ASummaryByANumberKeyTakesTheReadingsInTheOrderOfTheirValues)
{
    const double energies[] = {30, 10, 30, 20, 10}; // 28 May to 1 June
    for (int day = 1; day <= 5; ++day)
        db->SQLExecute(QStringLiteral("UPDATE MeterData SET KilowattHour = ?, Firmware = ? WHERE Id = ?"),
                       {energies[day - 1], QStringLiteral("v%1").arg(day), day});
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    const auto report = FolderReport(destination + QStringLiteral("/By value"));
    report->MaximumRecordCount = 5;
    report->ColumnNames = {QStringLiteral("Total Kilowatt Hour"), QStringLiteral("Firmware"),
                           QStringLiteral("Computer Date")};
    report->ColumnSummaryTypes = {1, 1, 1};
    report->SummaryKey = QStringLiteral("Total Kilowatt Hour");
    report->SummaryBreak = QStringLiteral("Value");
    ASSERT_EQ(MeterReportWorker::Create(*report, clock, &history)->Process(), MeterReportWorker::Outcome::Finished);
    const auto rows = lumo::test::ParseCSV(lumo::test::OnlyCsvFileUnder(destination + QStringLiteral("/By value")));
    const std::vector<QStringList> expected{
        {"Meter Number", "Total Kilowatt Hour", "Firmware", "Computer Date (Minimum)", "Count"},
        {"4242", "10.00", "v2", "2024-05-29 08:00:00", "2"},
        {"4242", "20.00", "v4", "2024-05-31 08:00:00", "1"},
        {"4242", "30.00", "v1", "2024-05-28 08:00:00", "2"},
    };
    EXPECT_EQ(rows, expected);
}

// A range the database cannot read is told as the failure it is, in the history too: no empty
// report is delivered as if the meter had no readings.
TEST_F(MeterReportWorkerTest, ReadingsThatCannotBeReadAreToldNotAnEmptyReport)
{
    db->SQLExecute(QStringLiteral("ALTER TABLE MeterData RENAME TO MeterDataAside"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    const auto report = FolderReport(destination + QStringLiteral("/Unreadable"));
    QString failure;
    EXPECT_EQ(MeterReportWorker::Create(*report, clock, &history)->Process(&failure),
              MeterReportWorker::Outcome::Failed);
    EXPECT_EQ(failure, "The readings could not be read: no such table: MeterData");
    EXPECT_TRUE(lumo::test::OnlyCsvFileUnder(destination + QStringLiteral("/Unreadable")).isEmpty());
    EXPECT_FALSE(recorder.names.contains(Names::NotificationReportFinished));
    const auto event = RecordedEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->Body, "The report could not be produced: " + failure);
    db->SQLExecute(QStringLiteral("ALTER TABLE MeterDataAside RENAME TO MeterData"));
}

// A summary that cannot be made of the readings (a day's break over a value that is no date) fails
// the run with its reason, as it meets the readings on their way to the writer: no file is kept.
TEST_F(MeterReportWorkerTest, ASummaryThatCannotBeMadeIsToldAsItsFailure)
{
    const auto report = FolderReport(destination + QStringLiteral("/No summary"));
    report->SummaryKey = QStringLiteral("Total Kilowatt Hour");
    report->SummaryBreak = QStringLiteral("Day");
    report->SummaryRangeFrom = 1;
    QString failure;
    EXPECT_EQ(MeterReportWorker::Create(*report, clock, &history)->Process(&failure), MeterReportWorker::Outcome::Failed);
    EXPECT_TRUE(failure.startsWith("The summary break \"Day\" needs a date")) << failure.toStdString();
    EXPECT_TRUE(lumo::test::OnlyCsvFileUnder(destination + QStringLiteral("/No summary")).isEmpty());
    const auto event = RecordedEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->Body, "The report could not be produced: " + failure);
}
