#include "maintenance/MeterExportFile.h"

#include "core/tasks/WorkCarrier.h"
#include "core/util/Clock.h"
#include "core/util/DateExtensions.h"

#include "storage/LumoDatabase.h"
#include "storage/PersistentDatabase.h"
#include "storage/StorageWorkers.h"

#include "support/QtPrinters.h"
#include "support/SqlFiles.h"
#include "support/StatementSteps.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

namespace lumo::maintenance::test {
namespace {

namespace File = MeterExportFile;

// Runs statements on a file over a connection of the test's own; the first cell of the last
// statement's first row, or "<error: ...>".
QString Sql(const QString& file, const QString& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    QString value;
    const QByteArray text = sql.toUtf8();
    const char* next = text.constData();
    while (next && *next) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, next, -1, &statement, &next) != SQLITE_OK) {
            value = QStringLiteral("<error: ") + QString::fromUtf8(sqlite3_errmsg(db)) + QLatin1Char('>');
            break;
        }
        if (!statement)
            continue;
        const int step = sqlite3_step(statement);
        if (step == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        else if (step != SQLITE_DONE)
            value = QStringLiteral("<error: ") + QString::fromUtf8(sqlite3_errmsg(db)) + QLatin1Char('>');
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// Holds the first statement on connections to `file` whose text contains `statement`, once it has
// run `steps` steps, until released (it then goes on).
class HeldStatement {
public:
    HeldStatement(const QString& file, const QByteArray& statement, int steps = 20)
        : mSteps(file, [this, statement, steps](const QByteArray& running) {
              if (!running.contains(statement) || ++mCount < steps || mReleased)
                  return;
              ++mHolds;
              while (!mReleased && !mOneStep.exchange(false))
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
          })
    {
    }
    void WaitUntilReached() const
    {
        while (mHolds == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Release() { mReleased = true; }
    // The statement takes its next step, and is held again at the one after it: a statement
    // that its connection's interrupt ended is not held again.
    void LetOneStepGo() { mOneStep = true; }
    // How many times the statement was held.
    int Holds() const { return mHolds; }

private:
    std::atomic<int> mCount = 0;
    std::atomic<int> mHolds = 0;
    std::atomic<bool> mOneStep = false;
    std::atomic<bool> mReleased = false;
    lumo::test::StatementSteps mSteps;
};

// Long enough for a machine many times slower than this one: a guard against a hang, never a
// bound a test asserts on.
constexpr int kGuardMs = 120000;

QStringList FilesIn(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    files.sort();
    return files;
}

constexpr qint64 kReadings = 5000;  // more than two batches

// An application database with one meter (row Id 1, number 10000777) and its readings.
class MeterExportFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        Database = Folder.filePath(QStringLiteral("Vantrel Metering Database.db"));
        storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
        ASSERT_TRUE(database->Initialize(Database));
        database->Close();
        ASSERT_EQ(Sql(Database, QStringLiteral("INSERT INTO Meter (Id, Name, Number, Model, Password, ApiKey) VALUES "
                                               "(1, 'Kitchen', 10000777, 11, 4321, 'secret key');"
                                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                               "INSERT INTO MeterData (MeterId, MeterNumber, Date, ComputerDate, KilowattHour) "
                                               "SELECT 1, 10000777, strftime('%Y-%m-%d %H:%M:%S', '2026-03-01 10:00:00', "
                                               "'+' || i || ' minutes') || ' -05:00', strftime('%Y-%m-%d %H:%M:%S', "
                                               "'2026-03-01 15:00:30', '+' || i || ' minutes'), 1000.5 + i FROM n;"
                                               "SELECT COUNT(*) FROM MeterData")
                          .arg(kReadings)),
                  QString::number(kReadings));
    }
    QString Path(const QString& name) const { return Folder.filePath(name); }
    // An export of every reading of the meter.
    QString Exported(const QString& name)
    {
        const QString path = Path(name);
        const QString failure = File::Write(Database, 1, path, 1, 0, kReadings);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        return path;
    }
    QString CountFor(qint64 number) const
    {
        return Sql(Database, QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = %1").arg(number));
    }
    QString MetersNumbered(qint64 number) const
    {
        return Sql(Database, QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Number = %1").arg(number));
    }

    QTemporaryDir Folder;
    QString Database;
};

// A read that fails mid-copy is a failed export, told with its reason: no file under the chosen
// name, nothing beside it.
TEST_F(MeterExportFileTest, AReadFailingMidCopyFailsTheExportAndLeavesNoFile)
{
    const QString folder = Path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    std::atomic<int> steps = 0;
    lumo::test::StatementSteps failing(Database, [](const QByteArray&) {});
    failing.FailWhen([&](const QByteArray& statement) {
        return statement.contains("INSERT INTO export.MeterData") && ++steps == 100;
    });
    const QString failure = File::Write(Database, 1, folder + QStringLiteral("/meter.mtr"), 1, 0, kReadings);
    EXPECT_EQ(failure, QStringLiteral("interrupted"));
    EXPECT_EQ(steps, 100);
    EXPECT_EQ(FilesIn(folder), QStringList());
}

// What a killed export leaves beside the chosen file goes at the next start; the user's own
// files of like names stay.
TEST_F(MeterExportFileTest, AKilledExportsLeftoversGoAtTheNextStartAndNothingElse)
{
    const QString folder = Path(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList users{QStringLiteral(".meter.mtr-4k2j9x.part"), QStringLiteral("meter.mtr.part"),
                            QStringLiteral(".meter.mtr.lumo-0123.part"), QStringLiteral("notes.lumo-0123456789abcdef.part"),
                            QStringLiteral(".meter.mtr.lumo-0123456789abcdef.partial")};
    for (const QString& name : users) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The export, killed while it copies the readings.
        lumo::test::StatementSteps steps(Database, [](const QByteArray& statement) {
            if (statement.contains("INSERT INTO export.MeterData"))
                ::raise(SIGKILL);
        });
        File::Write(Database, 1, folder + QStringLiteral("/meter.mtr"), 1, 0, kReadings);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    QStringList left = FilesIn(folder);
    for (const QString& name : users)
        left.removeAll(name);
    ASSERT_FALSE(left.isEmpty());
    for (const QString& name : left)
        EXPECT_TRUE(File::IsLeftover(name)) << name.toStdString();

    const QStringList removed = File::RemoveLeftovers(folder);
    EXPECT_EQ(removed.size(), left.size());
    QStringList expected = users;
    expected.sort();
    EXPECT_EQ(FilesIn(folder), expected);
    EXPECT_TRUE(File::RemoveLeftovers(QString()).isEmpty());
}

// A stop mid-way adds neither the meter nor any reading; the same file then imports whole, each
// reading once.
TEST_F(MeterExportFileTest, AStoppedImportAddsNothingAndTheSameFileImportsAgain)
{
    const QString path = Exported(QStringLiteral("meter.mtr"));
    auto import = [&] {
        return core::WorkCarrier::Start<File::Added>(
            QStringLiteral("Meter import"), [path, this](core::WorkControl& control) {
                return File::AddMeter(path, Database, 555, &control);
            });
    };
    {
        HeldStatement held(Database, "INSERT INTO main.MeterData");
        const core::Work<File::Added> stopped = import();
        held.WaitUntilReached();
        stopped.Cancel();
        held.Release();
        ASSERT_TRUE(stopped.Wait(lumo::test::kHangGuardMs));
        EXPECT_TRUE(stopped.IsCancelled());
    }
    EXPECT_EQ(MetersNumbered(555), QStringLiteral("0"));
    EXPECT_EQ(CountFor(555), QStringLiteral("0"));

    const core::Work<File::Added> whole = import();
    ASSERT_TRUE(whole.Wait(lumo::test::kHangGuardMs));
    ASSERT_TRUE(whole.Succeeded());
    const File::Added added = whole.Result();
    ASSERT_TRUE(added.failure.isEmpty()) << added.failure.toStdString();
    EXPECT_EQ(whole.Future().progressValue(), 1000);
    EXPECT_EQ(Sql(Database, QStringLiteral("SELECT Number || ' ' || Name || ' ' || ifnull(Password, 'none') || ' ' || "
                                           "ifnull(ApiKey, 'none') FROM Meter WHERE Id = %1")
                                .arg(added.meterId)),
              QStringLiteral("555 Kitchen none none"));
    EXPECT_EQ(Sql(Database, QStringLiteral("SELECT COUNT(DISTINCT Date) || ' ' || COUNT(*) FROM MeterData WHERE "
                                           "MeterId = %1 AND MeterNumber = 555 AND DateInstant IS NOT NULL")
                                .arg(added.meterId)),
              QStringLiteral("%1 %1").arg(kReadings));
    // Each reading's instants are those the database gave the same times (the computer's clock
    // half a minute ahead of the meter's, so that the two differ).
    EXPECT_EQ(Sql(Database, QStringLiteral("SELECT COUNT(*) FROM MeterData AS a JOIN MeterData AS b ON "
                                           "b.MeterId = 1 AND b.Date = a.Date AND b.ComputerDate = a.ComputerDate "
                                           "WHERE a.MeterId = %1 AND a.DateInstant = b.DateInstant AND "
                                           "a.ComputerDateInstant = b.ComputerDateInstant AND "
                                           "a.DateInstant <> a.ComputerDateInstant")
                                .arg(added.meterId)),
              QString::number(kReadings));
    EXPECT_EQ(CountFor(10000777), QString::number(kReadings));
    // The number is taken now.
    EXPECT_FALSE(File::AddMeter(path, Database, 555).failure.isEmpty());
    EXPECT_EQ(CountFor(555), QString::number(kReadings));
}

// While another connection holds the write lock the import waits, and then stores everything;
// the other writer's row is kept too.
TEST_F(MeterExportFileTest, AnImportWaitsForAHeldWriteLockAndLosesNothing)
{
    const QString path = Exported(QStringLiteral("meter.mtr"));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(Database).constData(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder,
                           "BEGIN IMMEDIATE; INSERT INTO MeterData (MeterId, MeterNumber, Date, ComputerDate) VALUES "
                           "(1, 10000777, '2027-01-01 00:00:00 +00:00', '2027-01-01 00:00:00');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::atomic<bool> done = false;
    File::Added added;
    std::thread import([&] {
        added = File::AddMeter(path, Database, 555);
        done = true;
    });
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return done.load(); }, 300));  // the lock is still held
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    import.join();
    sqlite3_close(holder);
    ASSERT_TRUE(added.failure.isEmpty()) << added.failure.toStdString();
    EXPECT_EQ(CountFor(555), QString::number(kReadings));
    EXPECT_EQ(CountFor(10000777), QString::number(kReadings + 1));
}

// An import of many readings grows the journal as large as they are; it is given back to the disk
// beside the write lane once the import has committed (while another program's reader holds it
// back, it stays as large, for the next commits to cut).
TEST_F(MeterExportFileTest, TheJournalThatAnImportGrewIsGivenBackToTheDisk)
{
    constexpr qint64 kBound = 64 * 1024 * 1024;
    constexpr qint64 kMany = 150000;
    ASSERT_EQ(
        Sql(Database,
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO MeterData (MeterId, MeterNumber, Date, ComputerDate, KilowattHour) "
                           "SELECT 1, 10000777, strftime('%Y-%m-%d %H:%M:%S', '2027-01-01 10:00:00', "
                           "'+' || i || ' minutes') || ' -05:00', strftime('%Y-%m-%d %H:%M:%S', "
                           "'2027-01-01 15:00:30', '+' || i || ' minutes'), i FROM n;"
                           "PRAGMA wal_checkpoint(TRUNCATE); SELECT COUNT(*) FROM MeterData")
                .arg(kMany - kReadings)),
        QString::number(kMany));
    const QString path = Path(QStringLiteral("many.mtr"));
    ASSERT_EQ(File::Write(Database, 1, path, 1, 0, kMany), QString());
    const auto logBytes = [this] { return QFileInfo(Database + QStringLiteral("-wal")).size(); };
    // The database open as the program has it, so that the journal outlives the import's own
    // connection.
    storage::LumoDatabase* open = storage::LumoDatabase::GetInstance(true);
    ASSERT_TRUE(open->Initialize(Database));
    qint64 number = 555;
    for (const bool readerHolds : {false, true}) {
        SCOPED_TRACE(readerHolds ? "a reader holds the journal at the end" : "no reader");
        // Another program's reader, in a read transaction from before the import's commit.
        sqlite3* reader = nullptr;
        if (readerHolds) {
            ASSERT_EQ(sqlite3_open(QFile::encodeName(Database).constData(), &reader), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM Meter;", nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
        const File::Added added = File::AddMeter(path, Database, ++number);
        ASSERT_EQ(added.failure, QString());
        // The give-back, beside the write lane, has ended (or given up on the reader).
        storage::StorageWorkers::WaitForIdle();
        if (reader) {
            EXPECT_GT(logBytes(), kBound) << "the import did not grow the journal past the bound";
            sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
            sqlite3_close(reader);
        } else {
            EXPECT_LE(logBytes(), kBound);
        }
        EXPECT_EQ(CountFor(number), QString::number(kMany));
    }
    open->Close();
}

// The newest reading of a file is the row of the latest instant, whatever the order of its rows:
// files of another installation or of an older release need not be in order.
TEST_F(MeterExportFileTest, TheNewestReadingIsTheLatestInstantWhateverTheOrderOfTheRows)
{
    const QString newestFirst = Exported(QStringLiteral("newest-first.mtr"));
    // Three rows of a file in the order given, their KilowattHour 1, 2, 3.
    const auto rowsInOrder = [&](const QString& name, const QStringList& dates) {
        const QString path = Path(name);
        EXPECT_TRUE(QFile::copy(newestFirst, path));
        QString sql = QStringLiteral("DELETE FROM MeterData;");
        for (int i = 0; i < dates.size(); ++i)
            sql += QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, Date, KilowattHour) VALUES "
                                  "(1, 10000777, '%1', %2);")
                       .arg(dates[i])
                       .arg(i + 1);
        EXPECT_EQ(Sql(path, sql + QStringLiteral("SELECT COUNT(*) FROM MeterData")), QString::number(dates.size()));
        return path;
    };
    const QString oldestFirst = Path(QStringLiteral("oldest-first.mtr"));
    ASSERT_TRUE(QFile::copy(newestFirst, oldestFirst));
    ASSERT_EQ(Sql(oldestFirst, QStringLiteral("CREATE TABLE Copy AS SELECT * FROM MeterData; UPDATE Copy SET Id = 1000000 - Id; "
                                              "DELETE FROM MeterData; INSERT INTO MeterData SELECT * FROM Copy; "
                                              "DROP TABLE Copy; SELECT KilowattHour FROM MeterData ORDER BY rowid LIMIT 1")),
              QStringLiteral("6000.5"));
    const struct {
        const char* name;
        QString path;
        double newest;
    } cases[] = {
        {"newest first", newestFirst, 1000.5 + double(kReadings)},
        {"oldest first", oldestFirst, 1000.5 + double(kReadings)},
        {"the newest in the middle", rowsInOrder(QStringLiteral("unordered.mtr"),
                                                 {QStringLiteral("2024-01-01 00:00:00 +00:00"),
                                                  QStringLiteral("2024-03-01 00:00:00 +00:00"),
                                                  QStringLiteral("2024-02-01 00:00:00 +00:00")}),
         2},
        // 04:00 at -05:00 is 09:00 UTC: the newest, though its text is the smallest of that day.
        {"offsets decide, not texts", rowsInOrder(QStringLiteral("offsets.mtr"),
                                                  {QStringLiteral("2024-03-01 06:00:00 +00:00"),
                                                   QStringLiteral("2024-03-01 04:00:00 -05:00"),
                                                   QStringLiteral("2024-02-01 00:00:00 +00:00")}),
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storage::PersistentDatabase file;
        file.SetDatabaseFile(c.path);
        ASSERT_TRUE(file.Connect());
        const storage::RecordSetPtr newest = File::NewestReading(file);
        ASSERT_TRUE(newest);
        ASSERT_EQ(newest->RecordCount(), 1);
        newest->MoveFirst();
        EXPECT_DOUBLE_EQ(newest->DoubleValue(QStringLiteral("KilowattHour")), c.newest);
        file.Close();
    }
}

// A Cancel ends the export's copy of the readings at once: the statement under way stops at its
// next step, not at its end.
TEST_F(MeterExportFileTest, ACancelInterruptsTheExportsCopyUnderWay)
{
    const QString folder = Path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/meter.mtr");
    HeldStatement held(Database, "INSERT INTO export.MeterData");
    const QString database = Database;
    const core::Work<QString> work = core::WorkCarrier::Start<QString>(
        QStringLiteral("Meter export"), [database, path](core::WorkControl& control) {
            return File::Write(database, 1, path, 1, 0, kReadings, &control);
        });
    held.WaitUntilReached();
    work.Cancel();
    held.LetOneStepGo();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !work.IsRunning() || held.Holds() > 1; }, kGuardMs));
    EXPECT_EQ(held.Holds(), 1) << "the copy went on after the Cancel";
    held.Release();
    ASSERT_TRUE(work.Wait(kGuardMs));
    EXPECT_TRUE(work.IsCancelled());
    EXPECT_EQ(FilesIn(folder), QStringList());
}

// Holds every opening of a connection to `file` by this process, inside the engine's opening and
// before any statement, until released. One at a time.
class HeldOpening {
public:
    explicit HeldOpening(const QString& file)
    {
        Path() = QFileInfo(file).absoluteFilePath();
        Released() = false;
        Holds() = 0;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&HeldOpening::Hold));
    }
    ~HeldOpening()
    {
        Release();
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&HeldOpening::Hold));
    }
    void WaitUntilReached() const
    {
        while (Holds() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Release() { Released() = true; }

private:
    static QString& Path()
    {
        static QString path;
        return path;
    }
    static std::atomic<bool>& Released()
    {
        static std::atomic<bool> released{false};
        return released;
    }
    static std::atomic<int>& Holds()
    {
        static std::atomic<int> holds{0};
        return holds;
    }
    static int Hold(sqlite3* db, const char**, const void*)
    {
        const char* name = sqlite3_db_filename(db, "main");
        if (!name || QFileInfo(QString::fromUtf8(name)).absoluteFilePath() != Path())
            return SQLITE_OK;
        ++Holds();
        while (!Released())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return SQLITE_OK;
    }
};

// A Cancel that comes while the meter file is being opened, before its tables are listed, ends
// the check there: not one statement is run on the file.
TEST_F(MeterExportFileTest, ACancelDuringTheFilesOpeningEndsTheCheckBeforeItsFirstStatement)
{
    const QString path = Exported(QStringLiteral("meter.mtr"));
    std::mutex mutex;
    QStringList statements;
    lumo::test::StatementSteps steps(
        path, [](const QByteArray&) {}, 100,
        [&](const QByteArray& statement) {
            std::lock_guard lock(mutex);
            statements << QString::fromUtf8(statement);
        });
    HeldOpening opening(path);
    const core::Work<int> work =
        core::WorkCarrier::Start<int>(QStringLiteral("Meter file check"), [path](core::WorkControl& control) {
            return int(File::Open(path, &control).status);
        });
    opening.WaitUntilReached();
    work.Cancel();
    opening.Release();
    ASSERT_TRUE(work.Wait(kGuardMs));
    EXPECT_TRUE(work.IsCancelled());
    std::lock_guard lock(mutex);
    EXPECT_EQ(statements, QStringList()) << "the check went on after the Cancel";
}

// A Cancel that comes as the import's COMMIT begins keeps nothing: the Cancel the user saw
// succeed leaves neither the meter nor a reading.
TEST_F(MeterExportFileTest, ACancelAsTheImportCommitsKeepsNothing)
{
    const QString path = Exported(QStringLiteral("meter.mtr"));
    std::mutex starting; // held until the work's handle is known
    core::WorkHandle running;
    std::atomic<bool> cancelled = false;
    lumo::test::StatementSteps steps(
        Database, [](const QByteArray&) {}, 100, [&](const QByteArray& statement) {
            if (!statement.startsWith("COMMIT") || cancelled.exchange(true))
                return;
            std::lock_guard lock(starting);
            running.Cancel();
        });
    auto added = std::make_shared<File::Added>();
    core::Work<void> work;
    {
        std::lock_guard lock(starting);
        const QString database = Database;
        work = core::WorkCarrier::Start<void>(QStringLiteral("Meter import"),
                                              [path, database, added](core::WorkControl& control) {
                                                  *added = File::AddMeter(path, database, 555, &control);
                                              });
        running = work;
    }
    ASSERT_TRUE(work.Wait(kGuardMs));
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(work.IsCancelled());
    EXPECT_EQ(added->failure, QStringLiteral("stopped"));
    EXPECT_EQ(MetersNumbered(555), QStringLiteral("0"));
    EXPECT_EQ(CountFor(555), QStringLiteral("0"));
}

// The user's file is only read: one that a writer left with a hot journal beside it (a program
// that ended mid-transaction) keeps its bytes, its journal and its folder through the check and
// the import, which refuse it.
TEST_F(MeterExportFileTest, AFileWithAHotJournalKeepsItsBytesAndItsFolder)
{
    const QString folder = Path(QStringLiteral("user"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/meter.mtr");
    ASSERT_TRUE(File::Write(Database, 1, path, 1, 0, kReadings).isEmpty());
    ASSERT_NO_FATAL_FAILURE(lumo::test::LeaveHotJournal(path));
    const auto contents = [&folder] {
        QMap<QString, QByteArray> files;
        for (const QString& name : FilesIn(folder)) {
            QFile file(folder + QLatin1Char('/') + name);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            files.insert(name, file.readAll());
        }
        return files;
    };
    const QMap<QString, QByteArray> before = contents();
    ASSERT_EQ(before.keys(), (QStringList{QStringLiteral("meter.mtr"), QStringLiteral("meter.mtr-journal")}));
    ASSERT_GT(before.value(QStringLiteral("meter.mtr-journal")).size(), 0);

    // Told as a file in use, not as a file of another kind.
    const File::OpenedFile opened = File::Open(path);
    EXPECT_EQ(opened.status, File::OpenedFile::InUse);
    EXPECT_FALSE(opened.file);
    EXPECT_EQ(contents(), before);
    EXPECT_FALSE(File::AddMeter(path, Database, 555).failure.isEmpty());
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(MetersNumbered(555), QStringLiteral("0"));
    EXPECT_EQ(CountFor(555), QStringLiteral("0"));
}

// Readings of a meter file whose Date names no moment (none, an empty text, a text that is no
// date) are imported as the file holds them, and counted; the others keep theirs.
TEST_F(MeterExportFileTest, ReadingsWithoutADateAreImportedAsTheyAreAndCounted)
{
    const QString path = Exported(QStringLiteral("meter.mtr"));
    ASSERT_EQ(Sql(path, QStringLiteral("UPDATE MeterData SET Date = NULL WHERE rowid % 5 = 0;"
                                       "UPDATE MeterData SET Date = '' WHERE rowid % 5 = 1;"
                                       "UPDATE MeterData SET Date = 'yesterday' WHERE rowid % 5 = 2;"
                                       "SELECT COUNT(*) FROM MeterData WHERE strftime('%s', Date) IS NULL")),
              QString::number(kReadings * 3 / 5));
    const File::Added added = File::AddMeter(path, Database, 555);
    ASSERT_TRUE(added.failure.isEmpty()) << added.failure.toStdString();
    EXPECT_EQ(added.undated, kReadings * 3 / 5);
    EXPECT_EQ(CountFor(555), QString::number(kReadings));
    EXPECT_EQ(Sql(Database, QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 555 AND "
                                           "(Date IS NULL OR Date IN ('', 'yesterday')) AND DateInstant IS NULL")),
              QString::number(kReadings * 3 / 5));
    EXPECT_EQ(Sql(Database, QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 555 AND Date LIKE "
                                           "'2026-03-%% -05:00' AND DateInstant = strftime('%s', Date)")),
              QString::number(kReadings * 2 / 5));

    // A file whose readings all have their dates counts none.
    const File::Added dated = File::AddMeter(Exported(QStringLiteral("dated.mtr")), Database, 556);
    ASSERT_TRUE(dated.failure.isEmpty()) << dated.failure.toStdString();
    EXPECT_EQ(dated.undated, 0);
    EXPECT_EQ(CountFor(556), QString::number(kReadings));
}

// The file's column names are only matched against the database's own: a column of a name
// that would end the statement's text if it were pasted in is left out, and the rest imports.
TEST_F(MeterExportFileTest, AColumnOfTheFileThatTheDatabaseLacksIsLeftOut)
{
    const QString path = Exported(QStringLiteral("meter.mtr"));
    ASSERT_EQ(Sql(path, QStringLiteral("ALTER TABLE Meter ADD COLUMN \"x\"\" FROM T; --\" TEXT;"
                                       "ALTER TABLE MeterData ADD COLUMN \"x\"\" FROM T; --\" TEXT;"
                                       "UPDATE Meter SET \"x\"\" FROM T; --\" = 'odd';"
                                       "UPDATE MeterData SET \"x\"\" FROM T; --\" = 'odd';"
                                       "SELECT COUNT(*) FROM MeterData WHERE \"x\"\" FROM T; --\" = 'odd'")),
              QString::number(kReadings));
    const File::Added added = File::AddMeter(path, Database, 555);
    ASSERT_TRUE(added.failure.isEmpty()) << added.failure.toStdString();
    EXPECT_EQ(MetersNumbered(555), QStringLiteral("1"));
    EXPECT_EQ(CountFor(555), QString::number(kReadings));
    EXPECT_EQ(Sql(Database, QStringLiteral("SELECT SUM(KilowattHour) = (SELECT SUM(KilowattHour) FROM MeterData WHERE "
                                           "MeterNumber = 10000777) FROM MeterData WHERE MeterNumber = 555")),
              QStringLiteral("1"));
    EXPECT_EQ(Sql(Database, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%FROM T;%'")),
              QStringLiteral("0"));
}

}  // namespace
}  // namespace lumo::maintenance::test
