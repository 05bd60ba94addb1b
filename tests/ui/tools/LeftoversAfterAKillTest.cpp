// Long tasks ended by SIGKILL mid-way (a crash, a power cut, the session killed at logout), then
// the start-up clean-up of the next run on the same folders: nothing of ours is left, the user's
// files stay as they were, the database is whole.
#include "../../events/export/ExportTestSupport.h"

#include "app/preferences/AppPreferences.h"
#include "app/preferences/ApplicationPreferences.h"
#include "core/util/Clock.h"
#include "events/HistoryManager.h"
#include "events/export/CSVMeterDataExporter.h"
#include "events/reports/MeterReport.h"
#include "events/reports/MeterReportWorker.h"
#include "maintenance/FileCopier.h"
#include "storage/LumoDatabase.h"
#include "support/MainThreadPlans.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/tools/DatabaseInitStartupTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

using namespace lumo;

namespace {

// Tells the parent that the task is under way, then waits for the end of the process.
[[noreturn]] void SayUnderWayAndWait()
{
    std::printf("UNDER WAY\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// Where a write would make a file larger than the limit of the process: the task is under way.
void SayUnderWayAtTheSizeLimit(int)
{
    const char said[] = "UNDER WAY\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, said, sizeof said - 1);
    for (;;)
        ::pause();
}

// Readings that come in batches; the second batch never comes.
class StalledSource final : public events::ExportReadingSource {
public:
    QList<qint64> MeterNumbers() const override { return {17}; }
    bool Open() override { return true; }
    quint64 Total() const override { return 2000; }
    std::vector<std::shared_ptr<readings::MeterData>> NextBatch() override
    {
        if (mBatches++ > 0)
            SayUnderWayAndWait();
        std::vector<std::shared_ptr<readings::MeterData>> batch;
        for (int i = 0; i < 1000; ++i) {
            auto reading = std::make_shared<readings::MeterData>();
            reading->MeterNumber = 17;
            reading->MeterModel = readings::MeterData::ModelV4;
            batch.push_back(reading);
        }
        return batch;
    }

private:
    int mBatches = 0;
};

struct Task {
    const char* name;
    // Runs in the child, in the folders of the parent (`data`, `chosen`), until killed.
    std::function<void(const QString& data, const QString& chosen)> run;
};

const Task kTasks[] = {
    {"copy of a database into the data folder (Import in the database manager)",
     [](const QString& data, const QString&) {
         maintenance::FileCopier copier(4096);
         copier.CopyProgress = [](maintenance::FileCopier&) { SayUnderWayAndWait(); };
         copier.BeginCopy(data + "/Vantrel Metering Database.db", data + "/Imported.db");
     }},
    {"File > Export into a new export folder",
     [](const QString&, const QString& chosen) {
         auto meters = std::make_shared<test::ExportMeters>();
         meters->Add(1, QStringLiteral("Barn"), 17, QStringLiteral("UTC"));
         readings::InstallMeterLookup(meters);
         events::CSVMeterDataExporter exporter;
         const QStringList keys = readings::MeterData::AllKeysTravex();
         exporter.Setup(QStringLiteral("Barn"), std::make_unique<StalledSource>(), keys, keys);
         exporter.RunToFile(chosen + "/Lumo Export 20260310100000/Barn.csv", true);
         test::WaitUntil([] { return false; }, 60000);
     }},
    {"a report run into a new sub-folder of its folder, ended before its file is written",
     [](const QString& data, const QString& chosen) {
         // The settings of the parent, which plays the next start.
         qputenv("XDG_CONFIG_HOME", qgetenv("LUMO_KILLED_CONFIG"));
         preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
         auto* db = storage::LumoDatabase::GetInstance(true);
         if (!db->Initialize(data + "/Vantrel Metering Database.db"))
             return;
         auto meters = std::make_shared<test::ExportMeters>();
         meters->Add(1, QStringLiteral("Barn"), 17, QStringLiteral("UTC"))->SetPersistentObjectInterface_Id(1);
         readings::InstallMeterLookup(meters);
         core::ManualClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC)};
         events::HistoryManager history{clock};
         bool ready = false;
         if (!history.Connect(QDir::homePath() + "/Events of the killed run.sqlite", [&ready] { ready = true; }) ||
             !test::WaitUntil([&ready] { return ready; }))
             return;
         events::MeterReport report;
         report.Name = QStringLiteral("Daily");
         report.MeterNumber = 17;
         report.MaximumRecordCount = 3000;
         report.ColumnNames = {QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour")};
         report.ColumnSummaryTypes = {1, 1};
         report.SetAction(events::MeterReport::File);
         report.SetDestinationFolder(preferences::FolderItem(chosen));
         // The report's file (about 100 kB) is the first to outgrow the limit: the run stops
         // there, after its sub-folder was made.
         std::signal(SIGXFSZ, SayUnderWayAtTheSizeLimit);
         const rlimit limit{48 * 1024, 48 * 1024};
         ::setrlimit(RLIMIT_FSIZE, &limit);
         events::MeterReportWorker::Create(report, clock, &history)->Process();
     }},
};

// Every entry below `folder`, relative to it, folders marked with a trailing "/".
QStringList Entries(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << QDir(folder).relativeFilePath(info.absoluteFilePath()) + (info.isDir() ? "/" : "");
    }
    entries.sort();
    return entries;
}

std::string Listed(const QStringList& entries)
{
    return entries.join('\n').toStdString();
}

}  // namespace

// The child's side: runs one task of the table (named by the parent) until killed.
TEST(LeftoversAfterAKill, Child)
{
    const QString task = qEnvironmentVariable("LUMO_KILLED_TASK");
    if (task.isEmpty())
        GTEST_SKIP() << "run by NothingOfOursIsLeftAfterTheNextStart";
    kTasks[task.toInt()].run(qEnvironmentVariable("LUMO_KILLED_DATA"), qEnvironmentVariable("LUMO_KILLED_CHOSEN"));
    FAIL() << "the task ended before it was killed";
}

TEST(LeftoversAfterAKill, NothingOfOursIsLeftAfterTheNextStart)
{
    // The database is made and checked by the test, and the next start's clean-up runs on the
    // start-up task's thread in the program: none of it is the window's.
    const test::TestsOwnStatements own;
    for (int index = 0; index < int(std::size(kTasks)); ++index) {
        SCOPED_TRACE(kTasks[index].name);
        QTemporaryDir home;
        const QString data = home.path() + "/data";
        const QString chosen = home.path() + "/Exports";
        ASSERT_TRUE(QDir().mkpath(data) && QDir().mkpath(chosen));
        const QString database = data + "/Vantrel Metering Database.db";
        auto* db = storage::LumoDatabase::GetInstance(true);
        ASSERT_TRUE(db->Initialize(database));
        db->SQLExecute("INSERT INTO Meter (Name, Number, Model) VALUES ('Barn', 17, 12)");
        db->SQLExecute("CREATE TABLE Filler (Bytes BLOB)");
        db->SQLExecute("INSERT INTO Filler VALUES (randomblob(200000))");
        db->SQLExecute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                       "INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, KilowattHour) "
                       "SELECT 1, 17, 4, datetime('2026-01-01', '+' || i || ' minutes') || ' +00:00', "
                       "datetime('2026-01-01', '+' || i || ' minutes') || ' +00:00', i FROM n");
        db->Close();
        // The user's own files, some with names like ours.
        for (const QString& file : {data + "/x.copying", data + "/Site.db.copying", data + "/Backup.db.partial",
                                    chosen + "/Lumo Export 20250101000000/Barn.csv", chosen + "/notes.partial"})
        {
            QDir().mkpath(QFileInfo(file).absolutePath());
            test::WriteFile(file, "the user's");
        }
        ASSERT_TRUE(QDir().mkpath(chosen + "/Lumo Export old"));
        const QStringList before = Entries(home.path());

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LUMO_KILLED_TASK", QString::number(index));
        environment.insert("LUMO_KILLED_DATA", data);
        environment.insert("LUMO_KILLED_CHOSEN", chosen);
        environment.insert("LUMO_KILLED_CONFIG", qEnvironmentVariable("XDG_CONFIG_HOME"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LeftoversAfterAKill.Child"});
        ASSERT_TRUE(child.waitForStarted(lumo::test::kHangGuardMs));
        QByteArray said;
        while (!said.contains("UNDER WAY") && child.waitForReadyRead(60000))
            said += child.readAllStandardOutput();
        ASSERT_TRUE(said.contains("UNDER WAY")) << said.toStdString();
        ASSERT_NE(Listed(Entries(home.path())), Listed(before)) << "the task left nothing to clean up";
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(-1));

        // The next start's clean-up, with the places and the settings the killed run kept.
        preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
        ui::tools::DatabaseInitStartupTask::LeftoverPlaces places;
        places.dataFolders = {data};
        places.exportFolder = chosen;
        ui::tools::DatabaseInitStartupTask::RemoveLeftovers(places);
        ASSERT_TRUE(db->Initialize(database));
        auto check = db->SQLSelect("PRAGMA integrity_check");
        ASSERT_TRUE(check);
        EXPECT_EQ(check->FieldAt(1).toString(), "ok");
        db->Close();  // and with it the write-ahead log a reader killed mid-way leaves
        EXPECT_EQ(Listed(Entries(home.path())), Listed(before));
        EXPECT_EQ(test::FileBytes(data + "/x.copying").toStdString(), "the user's");
    }
}
