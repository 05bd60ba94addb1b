// Long tasks ended by SIGKILL mid-way (a crash, a power cut, the session killed at logout), then
// the start-up task of the next run on the same folders and settings: nothing of ours is left, the
// user's files stay as they were, the database is whole.
#include "../../events/export/ExportTestSupport.h"

#include "core/util/Clock.h"
#include "core/util/Date.h"
#include "core/util/DateExtensions.h"
#include "events/HistoryManager.h"
#include "events/export/CSVMeterDataExporter.h"
#include "events/reports/MeterReport.h"
#include "events/reports/MeterReportWorker.h"
#include "maintenance/DatabaseBackup.h"
#include "maintenance/DatabaseRebuild.h"
#include "maintenance/DiagnosticBundle.h"
#include "maintenance/FileCopier.h"
#include "preferences/AppFolders.h"
#include "preferences/AppPreferences.h"
#include "preferences/ApplicationPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "storage/LumoDatabase.h"
#include "support/MainThreadPlans.h"
#include "support/SqlFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestStop.h"
#include "ui/tools/DatabaseInitStartupTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

using namespace lumo;

namespace {

// When the reports of the tasks below run.
const QDateTime kReportRunDate(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);

// Tells the parent that the task is under way, then waits for the end of the process.
[[noreturn]] void SayUnderWayAndWait()
{
    // What a save of the window's thread handed over is on the disk by now in the program, where
    // the task runs beside the window some time after; here it may have begun a moment ago.
    lumo::test::SettingsSaved();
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

// Readings that come in batches; the second batch never comes. With `madeByTheFirstBytes`, the
// export is under way once that path is there (the export reads its next batch while it writes
// the last).
class StalledSource final : public events::ExportReadingSource {
public:
    explicit StalledSource(QString madeByTheFirstBytes = {})
        : mMadeByTheFirstBytes(std::move(madeByTheFirstBytes))
    {
    }
    QList<qint64> MeterNumbers() const override { return {17}; }
    bool Open() override { return true; }
    quint64 Total() const override { return 2000; }
    std::vector<std::shared_ptr<readings::MeterData>> NextBatch() override
    {
        if (mBatches++ > 0) {
            while (!mMadeByTheFirstBytes.isEmpty() && !QFileInfo::exists(mMadeByTheFirstBytes))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            SayUnderWayAndWait();
        }
        return test::ReadingsOfSeventeen(1000);
    }

private:
    QString mMadeByTheFirstBytes;
    int mBatches = 0;
};

// The folders of one run below its HOME: the data folder, a folder the user chose for exports and
// backups, the folder of a database the user keeps elsewhere (the database in use), and the
// temporary folder.
struct Folders {
    explicit Folders(const QString& home)
        : data(home + "/data"), chosen(home + "/Exports"), databases(home + "/Documents/Databases"),
          temporary(home + "/tmp")
    {
    }
    QString data;
    QString chosen;
    QString databases;
    QString temporary;
    QString Database() const { return databases + "/Site.db"; }
};

struct Task {
    const char* name;
    // Runs in the child, in the folders of the parent, until killed.
    std::function<void(const Folders& folders)> run;
    // Whether the task, under way, has files or folders of its own to show (an export into a
    // folder that was there already shows none: its file has no name until it is whole).
    bool showsFiles = true;
};

// The rebuild's temporary files in `folder` (not the links named like them).
bool HasRebuildFiles(const QString& folder)
{
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        if (maintenance::DatabaseRebuild::IsTemporaryName(name))
            return true;
    return false;
}

// A report named `name` run into the folder the user chose, ended as it writes its file (its
// sub-folder is there by then).
void RunReportUntilItsFile(const Folders& folders, const QString& name)
{
    const QString data = folders.data;
    const QString chosen = folders.chosen;
    auto* db = storage::LumoDatabase::GetInstance(true);
    if (!db->Initialize(data + "/Vantrel Metering Database.db"))
        return;
    auto meters = std::make_shared<test::ExportMeters>();
    meters->Add(1, QStringLiteral("Barn"), 17, QStringLiteral("UTC"))->SetPersistentObjectInterface_Id(1);
    readings::InstallMeterLookup(meters);
    core::ManualClock clock{kReportRunDate};
    events::HistoryManager history{clock};
    bool ready = false;
    if (!history.Connect(QDir::homePath() + "/Events of the killed run.sqlite", [&ready] { ready = true; }) ||
        !test::WaitUntil([&ready] { return ready; }))
        return;
    events::MeterReport report;
    report.Name = name;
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
    // Beside the window, as the program runs it; the window's thread turns meanwhile.
    std::thread run([&] { events::MeterReportWorker::Create(report, clock, &history)->Process(); });
    test::WaitUntil([] { return false; }, 120000);
    run.join();
}

const Task kTasks[] = {
    {"copy of a database into the data folder (Import in the database manager)",
     [](const Folders& folders) {
         const QString data = folders.data;
         maintenance::FileCopier copier(4096);
         copier.CopyProgress = [](maintenance::FileCopier&) { SayUnderWayAndWait(); };
         copier.BeginCopy(data + "/Vantrel Metering Database.db", data + "/Imported.db");
     }},
    {"copy of the database kept elsewhere into a folder the user chose (Export in the database manager)",
     [](const Folders& folders) {
         maintenance::FileCopier copier(4096);
         copier.CopyProgress = [](maintenance::FileCopier&) { SayUnderWayAndWait(); };
         copier.BeginCopy(folders.Database(), folders.chosen + "/Exported Database.db");
     }},
    {"File > Export into an empty folder of the user's named as an export's",
     [](const Folders& folders) {
         auto meters = std::make_shared<test::ExportMeters>();
         meters->Add(1, QStringLiteral("Barn"), 17, QStringLiteral("UTC"));
         readings::InstallMeterLookup(meters);
         events::CSVMeterDataExporter exporter;
         const QStringList keys = readings::MeterData::AllKeysTravex();
         exporter.Setup(QStringLiteral("Barn"), std::make_unique<StalledSource>(), keys, keys);
         exporter.RunToFile(folders.chosen + "/Lumo Export 20250101000001/Barn.csv", true);
         test::WaitUntil([] { return false; }, 60000);
     },
     false},
    {"File > Export into a new export folder",
     [](const Folders& folders) {
         const QString chosen = folders.chosen;
         auto meters = std::make_shared<test::ExportMeters>();
         meters->Add(1, QStringLiteral("Barn"), 17, QStringLiteral("UTC"));
         readings::InstallMeterLookup(meters);
         events::CSVMeterDataExporter exporter;
         const QStringList keys = readings::MeterData::AllKeysTravex();
         exporter.Setup(QStringLiteral("Barn"),
                        std::make_unique<StalledSource>(chosen + "/Lumo Export 20260310100000"), keys, keys);
         exporter.RunToFile(chosen + "/Lumo Export 20260310100000/Barn.csv", true);
         test::WaitUntil([] { return false; }, 60000);
     }},
    {"a report run into a new sub-folder of its folder, ended before its file is written",
     [](const Folders& folders) { RunReportUntilItsFile(folders, QStringLiteral("Daily")); }},
    {"a report run into a sub-folder that the user made and left empty, ended before its file is written",
     [](const Folders& folders) { RunReportUntilItsFile(folders, QStringLiteral("Weekly")); }},
    {"a manual backup into a folder of the user's (Help > Create Database Backup...)",
     [](const Folders& folders) {
         QString error;
         int code = 0;
         // Beside the window, as the program runs it.
         std::thread copy([&] {
             maintenance::DatabaseBackup::CopyManualBackup(
                 folders.data + "/Vantrel Metering Database.db", folders.chosen + "/Backup.db", &error,
                 {core::WorkStop::Never(), [](double) { SayUnderWayAndWait(); }}, &code);
         });
         copy.join();
     }},
    {"a rebuild of the database kept elsewhere (Rebuild in the database manager), during its dump",
     [](const Folders& folders) {
         const test::TestStop stop([&folders] {
             if (HasRebuildFiles(folders.databases))
                 SayUnderWayAndWait();
             return false;
         });
         maintenance::DatabaseRebuild::Run(folders.Database(), stop);
     }},
    {"a diagnostic bundle in the temporary folder (Help > Send Diagnostic Information...)",
     [](const Folders& folders) {
         maintenance::DiagnosticBundle::Contents contents;
         contents.databaseFile = folders.data + "/Vantrel Metering Database.db";
         maintenance::DiagnosticBundle bundle(contents, folders.temporary);
         // Its work makes the folder first.
         test::WaitUntil([&] { return bundle.Finished() || QFileInfo(bundle.Folder()).isDir(); });
         if (bundle.Error().isEmpty() && QFileInfo(bundle.Folder()).isDir())
             SayUnderWayAndWait();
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

// The child's side: runs one task of the table (named by the parent) until killed, with the
// settings of the parent, which plays the next start.
TEST(LeftoversAfterAKill, Child)
{
    const QString task = qEnvironmentVariable("LUMO_KILLED_TASK");
    if (task.isEmpty())
        GTEST_SKIP() << "run by NothingOfOursIsLeftAfterTheNextStart";
    qputenv("XDG_CONFIG_HOME", qgetenv("LUMO_KILLED_CONFIG"));
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
    kTasks[task.toInt()].run(Folders(qEnvironmentVariable("LUMO_KILLED_HOME")));
    FAIL() << "the task ended before it was killed";
}

// Each task killed mid-way, then a real start on the same folders and settings: what the task left
// of ours is gone, and the user's own files, among them names like ours without our random part
// (whatever they hold) and links named like ours (and what they lead to), are there unchanged, in
// the data folder, the folder of a database kept elsewhere, the folders the user chose and the
// temporary folder.
TEST(LeftoversAfterAKill, NothingOfOursIsLeftAfterTheNextStart)
{
    // The database is made and checked by the test, and the next start's clean-up runs on the
    // start-up task's thread in the program: none of it is the window's.
    const test::TestsOwnStatements own;
    for (int index = 0; index < int(std::size(kTasks)); ++index) {
        SCOPED_TRACE(kTasks[index].name);
        QTemporaryDir home;
        const Folders folders(home.path());
        const QString& data = folders.data;
        const QString& chosen = folders.chosen;
        for (const QString& folder : {data, chosen, folders.databases, folders.temporary})
            ASSERT_TRUE(QDir().mkpath(folder));
        preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
        preferences::AppFolders::SetDatabaseFile(folders.Database());
        preferences::NativePreferenceKeys::LastMeterExportFolder.Set(preferences::NativeStore(), chosen);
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
        ASSERT_TRUE(QFile::copy(database, folders.Database()));
        ASSERT_TRUE(QFile::copy(database, folders.databases + "/Site (Backup).db"));
        // The shipped time zones and carriers, as the start attaches them.
        test::ExecOnFile(data + "/timezones.sqlite", "CREATE TABLE t(x INTEGER)");
        test::ExecOnFile(data + "/carriers.sqlite", "CREATE TABLE t(x INTEGER)");
        // The user's own files, some with names like ours: in the data folder and beside the
        // database kept elsewhere ...
        const QByteArray dumpBegun = "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n";
        for (const QString& folder : {data, folders.databases}) {
            test::WriteFile(folder + "/user.rebuilding", "the user's notes");
            test::WriteFile(folder + "/user.rebuilding-journal", "the user's");
            test::WriteFile(folder + "/user.sql", dumpBegun);
            test::WriteFile(folder + "/mine.db", "the user's");
            test::WriteFile(folder + "/mine.sql", dumpBegun + "INSERT INTO t VALUES(1);\n");
            test::WriteFile(folder + "/empty.db", "the user's");
            test::WriteFile(folder + "/empty.sql", "");
            test::WriteFile(folder + "/Site.sql", "");
            test::WriteFile(folder + "/plan.copying", "the user's");
            test::WriteFile(folder + "/draft.0123456789abcdef.copying", "the user's");
            test::WriteFile(folder + "/draft.partial", "the user's");
        }
        // ... in the folders the user chose ...
        for (const QString& file :
             {data + "/x.copying", data + "/Site.db.copying", data + "/Backup.db.partial",
              chosen + "/Lumo Export 20250101000000/Barn.csv", chosen + "/notes.partial",
              chosen + "/draft.partial", chosen + "/.Backup.db.partial", chosen + "/Meter 7.mtr.part"}) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            test::WriteFile(file, "the user's");
        }
        ASSERT_TRUE(QDir().mkpath(chosen + "/Lumo Export old"));
        ASSERT_TRUE(QDir().mkpath(chosen + "/Lumo Export 20250101000001"));
        // A report's sub-folder that the user made, empty (named as the run below names it).
        ASSERT_TRUE(QDir().mkpath(chosen + "/Weekly - " +
                                  core::DateExtensions::YYYYMMDDHHMMSS(core::Date::FromDateTime(kReportRunDate))));
        // ... in the temporary folder, and links named like ours that lead to the user's files.
        test::WriteFile(home.path() + "/kept.txt", "the user's");
        ASSERT_TRUE(QDir().mkpath(home.path() + "/kept"));
        test::WriteFile(home.path() + "/kept/notes.txt", "the user's");
        ASSERT_TRUE(QDir().mkpath(folders.temporary + "/Lumo Diagnostics-abc123"));
        test::WriteFile(folders.temporary + "/Lumo Diagnostics-abc123/notes.txt", "the user's");
        ASSERT_TRUE(QFile::link(home.path() + "/kept", folders.temporary + "/Lumo Diagnostics-Abc123"));
        for (const QString& folder : {data, folders.databases, chosen}) {
            ASSERT_TRUE(
                QFile::link(home.path() + "/kept.txt", folder + "/.Site.db.lumo-0123456789abcdef.sql"));
            ASSERT_TRUE(
                QFile::link(home.path() + "/kept", folder + "/.Site.db.lumo-0123456789abcdef.rebuilding"));
            ASSERT_TRUE(
                QFile::link(home.path() + "/kept.txt", folder + "/.Site.db.lumo-0123456789abcdef.copying"));
            ASSERT_TRUE(
                QFile::link(home.path() + "/kept.txt", folder + "/.Backup.db.lumo-0123456789abcdef.partial"));
            ASSERT_TRUE(
                QFile::link(home.path() + "/kept.txt", folder + "/.Meter 7.mtr.lumo-0123456789abcdef.part"));
        }
        // ... and files of our form of another user, in the folders the runs record (the test runs
        // as root: else there is no other owner).
        for (const QString& file :
             {folders.databases + "/.Theirs.db.lumo-0123456789abcdef.rebuilding",
              folders.databases + "/.Theirs.db.lumo-0123456789abcdef.copying",
              data + "/.Theirs.db.lumo-0123456789abcdef.copying", chosen + "/.Theirs.db.lumo-0123456789abcdef.copying"}) {
            test::WriteFile(file, "another user's");
            if (::chown(QFile::encodeName(file).constData(), 65534, 65534) != 0)
                QFile::remove(file);
        }
        const QStringList before = Entries(home.path());

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LUMO_KILLED_TASK", QString::number(index));
        environment.insert("LUMO_KILLED_HOME", home.path());
        environment.insert("LUMO_KILLED_CONFIG", qEnvironmentVariable("XDG_CONFIG_HOME"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LeftoversAfterAKill.Child"});
        ASSERT_TRUE(child.waitForStarted(lumo::test::kHangGuardMs));
        QByteArray said;
        while (!said.contains("UNDER WAY") && child.waitForReadyRead(60000))
            said += child.readAllStandardOutput();
        ASSERT_TRUE(said.contains("UNDER WAY")) << said.toStdString();
        if (kTasks[index].showsFiles) {
            ASSERT_NE(Listed(Entries(home.path())), Listed(before)) << "the task left nothing to clean up";
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(-1));

        // The next start, with the settings the killed run kept.
        preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
        {
            auto start = core::TaskJVQ::Create<ui::tools::DatabaseInitStartupTask>(folders.Database(), data);
            QSignalSpy done(start.get(), &core::TaskJVQ::PostRun);
            start->Run();
            ASSERT_TRUE(test::WaitUntil([&] { return done.count() == 1; }, 60000));
            EXPECT_EQ(start->Status(), ui::tools::DatabaseInitStartupTask::Finished);
        }
        // Both databases whole, the one in use (a rebuild's) with all its readings.
        for (const QString& file : {folders.Database(), database}) {
            db->Close();
            ASSERT_TRUE(db->Initialize(file));
            auto check = db->SQLSelect("PRAGMA integrity_check");
            ASSERT_TRUE(check);
            EXPECT_EQ(check->FieldAt(1).toString(), "ok");
            auto readings = db->SQLSelect("SELECT COUNT(*) FROM MeterData");
            ASSERT_TRUE(readings);
            EXPECT_EQ(readings->FieldAt(1).toLongLong(), 3000);
        }
        db->Close();  // and with it the write-ahead log a reader killed mid-way leaves
        EXPECT_EQ(Listed(Entries(home.path())), Listed(before));
        EXPECT_EQ(test::FileBytes(data + "/x.copying").toStdString(), "the user's");
        for (const QString& folder : {data, folders.databases}) {
            EXPECT_EQ(test::FileBytes(folder + "/user.rebuilding"), "the user's notes");
            EXPECT_EQ(test::FileBytes(folder + "/empty.sql"), "");
        }
        EXPECT_EQ(test::FileBytes(home.path() + "/kept.txt"), "the user's");
        EXPECT_EQ(test::FileBytes(home.path() + "/kept/notes.txt"), "the user's");
        EXPECT_EQ(test::FileBytes(folders.temporary + "/Lumo Diagnostics-abc123/notes.txt"), "the user's");
    }
}
