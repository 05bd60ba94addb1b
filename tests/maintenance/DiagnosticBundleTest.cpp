#include "maintenance/DiagnosticBundle.h"

#include "preferences/AppPreferences.h"
#include "preferences/ApplicationPreferences.h"
#include "preferences/UserDefaults.h"
#include "storage/RecordedPaths.h"
#include "support/HeldFlushes.h"
#include "support/SpawnedProgram.h"
#include "support/StatementSteps.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <iterator>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

namespace lumo::maintenance {
namespace {

// A live database of the program's shape as far as the bundle cares: a meter with its secrets
// and some readings.
void MakeDatabase(const QString& file)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode = WAL;"
                           "CREATE TABLE Meter (Id INTEGER PRIMARY KEY, Name TEXT, Password TEXT, ApiKey TEXT,"
                           " WattVisionSecretKey TEXT);"
                           "CREATE TABLE MeterData (Id INTEGER PRIMARY KEY, MeterId INTEGER, Value REAL);"
                           "INSERT INTO Meter VALUES (1, 'Barn', 'pw-1', 'key-2', 'secret-3');"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
                           " INSERT INTO MeterData (MeterId, Value) SELECT 1, i * 0.25 FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

DiagnosticBundle::Contents ContentsOf(const QString& database)
{
    DiagnosticBundle::Contents contents;
    contents.databaseFile = database;
    contents.comment = QStringLiteral("it broke");
    contents.salt = QStringLiteral("SALT");
    contents.key = [] { return QStringLiteral("KEY"); };
    return contents;
}

QStringList RecordedFolders()
{
    return storage::RecordedPaths(preferences::NativePreferenceKeys::DiagnosticFolders).All();
}

using test::ModeOf;

// Holds the first statement that a thread other than the test's runs on the live file (the
// copy's first), until Release.
class Hold {
public:
    explicit Hold(const QString& file)
        : mSteps(file, [this](const QByteArray&) {
              if (QThread::currentThread() == mTestThread)
                  return;
              std::unique_lock lock(mMutex);
              mHeld = true;
              mChanged.notify_all();
              mChanged.wait(lock, [this] { return mReleased; });
          },
                 1) // the copy's statements are short: every step of the engine
    {
    }
    bool WaitUntilHeld()
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30), [this] { return mHeld; });
    }
    void Release()
    {
        std::lock_guard lock(mMutex);
        mReleased = true;
        mChanged.notify_all();
    }
    ~Hold() { Release(); }

private:
    QThread* const mTestThread = QThread::currentThread();
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mHeld = false;
    bool mReleased = false;
    test::StatementSteps mSteps;
};

class DiagnosticBundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings of this test's own folders, where the bundles record their folders.
        preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
        ASSERT_TRUE(Temporary.isValid());
        Database = Live.filePath(QStringLiteral("Vantrel Metering Database.db"));
        MakeDatabase(Database);
        mUmask = ::umask(022);
    }
    void TearDown() override { ::umask(mUmask); }
    QStringList Entries() const
    {
        return QDir(Temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // This test executable run again as a child for the disabled test `name`, its bundles'
    // folders in Temporary and its settings where this test keeps them. Started as the other
    // children of the tests are, so that ThreadSanitizer keeps checking this thread after it.
    test::SpawnedProgram Child(const QString& name) const
    {
        return test::SpawnedProgram(
            QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
            {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=DiagnosticBundleTest.") + name},
            test::SpawnedProgram::Errors::Forwarded,
            {QStringLiteral("LUMO_BUNDLE_FOLDER=") + Temporary.path(),
             QStringLiteral("LUMO_BUNDLE_CONFIG=") + qEnvironmentVariable("XDG_CONFIG_HOME")});
    }

    test::TestApplication App;
    QTemporaryDir Live;
    QTemporaryDir Temporary;
    QString Database;
    mode_t mUmask = 022;
};

// The bundle's folder and files are the user's alone from their first byte, also under a umask
// that lets others read; a whole bundle keeps its file until it goes.
TEST_F(DiagnosticBundleTest, TheFolderAndItsFilesAreTheUsersAlone)
{
    {
        Hold hold(Database);
        DiagnosticBundle bundle(ContentsOf(Database), Temporary.path());
        ASSERT_TRUE(hold.WaitUntilHeld());
        const QStringList copies = QDir(bundle.Folder()).entryList({QStringLiteral("database-*")}, QDir::Dirs);
        ASSERT_EQ(copies.size(), 1);
        const QString snapshot = bundle.Folder() + QLatin1Char('/') + copies[0] + QStringLiteral("/snapshot.db");
        EXPECT_EQ(RecordedFolders(), QStringList{bundle.Folder()});
        EXPECT_EQ(ModeOf(bundle.Folder()), 0700);
        EXPECT_EQ(ModeOf(QFileInfo(snapshot).path()), 0700);
        EXPECT_EQ(ModeOf(snapshot), 0600);
        hold.Release();
        ASSERT_TRUE(bundle.Handle().Wait(lumo::test::kHangGuardMs));
        EXPECT_EQ(bundle.Error(), QString());
        ASSERT_FALSE(bundle.File().isEmpty());
        EXPECT_GT(QFileInfo(bundle.File()).size(), 0);
        EXPECT_EQ(ModeOf(bundle.File()), 0600);
        EXPECT_FALSE(QFileInfo::exists(snapshot)); // the copy went once it was packed
    }
    // The folder goes beside the window, and then its record.
    EXPECT_TRUE(test::WaitUntil([this] { return Entries().isEmpty() && RecordedFolders().isEmpty(); }, 60000))
        << Entries().join(',').toStdString();
}

// The window's thread starts a bundle without waiting for the disk: the bundle's work records its
// folder beside the window, and the record is on the disk before the folder is made.
TEST_F(DiagnosticBundleTest, TheWorkRecordsItsFolderBesideTheWindowBeforeItMakesIt)
{
    test::HeldFlushes flushes(QFileInfo(preferences::UserDefaults::StandardFile()).absolutePath());
    DiagnosticBundle bundle(ContentsOf(Database), Temporary.path());
    EXPECT_EQ(flushes.Ended(), 0) << "the window's thread waited for the record's flush";
    ASSERT_TRUE(test::WaitUntil([&] { return flushes.Held() > 0; }));
    EXPECT_TRUE(flushes.WindowTurnsWhileHeld())
        << "the window's thread stood still while the record was flushed";
    EXPECT_EQ(flushes.BegunOnMainThread(), 0);
    EXPECT_EQ(Entries(), QStringList()) << "the folder was made before its record was on the disk";
    EXPECT_EQ(bundle.Folder(), QString());
    flushes.Release();
    ASSERT_TRUE(bundle.Handle().Wait(lumo::test::kHangGuardMs));
    EXPECT_EQ(bundle.Error(), QString());
    EXPECT_TRUE(QFileInfo(bundle.Folder()).isDir());
    EXPECT_EQ(RecordedFolders(), QStringList{bundle.Folder()});
}

// The bundle's folder (its body hundreds of megabytes) is removed beside the window when the bundle
// goes: the window's thread turns while the removal is under way.
TEST_F(DiagnosticBundleTest, AWholeBundlesFolderIsRemovedBesideTheWindow)
{
    auto bundle = std::make_unique<DiagnosticBundle>(ContentsOf(Database), Temporary.path());
    ASSERT_TRUE(bundle->Handle().Wait(lumo::test::kHangGuardMs));
    ASSERT_EQ(bundle->Error(), QString());
    const QString folder = bundle->Folder();
    std::atomic<bool> held{false};
    std::atomic<bool> probed{false};
    std::atomic<bool> probedWhileHeld{false};
    // On the removal's thread: held until the window's thread has turned. Held on the window's
    // thread, it could never be let go: it goes on after a while, and the probe has not fired.
    bundle->SetRemovalObserver([&] {
        held = true;
        const QDeadlineTimer giveUp(lumo::test::kHangGuardMs);
        while (!probed && !giveUp.hasExpired())
            QThread::msleep(1);
        probedWhileHeld = probed.load();
    });
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        if (held)
            probed = true;
    });
    probe.start();
    bundle.reset();
    EXPECT_TRUE(
        test::WaitUntil([&] { return !QFileInfo::exists(folder) && RecordedFolders().isEmpty(); }, 60000));
    EXPECT_TRUE(held);
    EXPECT_TRUE(probedWhileHeld) << "the folder was removed on the window's thread";
}

// What the progress says of each stage, in the words the diagnostic window's sheet shows.
TEST(DiagnosticBundleStages, EachStageIsToldInTheSheetsWords)
{
    const struct {
        FormStage stage;
        double percent;
        const char* text;
    } cases[] = {
        {FormStage::CopyingDatabase, -1, "Copying the database..."},
        {FormStage::CopyingDatabase, 42.7, "Copying the database... 42%"},
        {FormStage::ClearingSecrets, -1, "Removing passwords and keys from the copy..."},
        {FormStage::ClearingSecrets, 50, "Removing passwords and keys from the copy..."},
        {FormStage::CompressingDatabase, 0, "Compressing the database... 0%"},
        {FormStage::CompressingDatabase, 100, "Compressing the database... 100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiagnosticBundle::StageText(c.stage, c.percent), QString::fromLatin1(c.text)) << c.text;
}

// Cancel while the copy is under way: the work ends at its stop, before anything else, and the
// folder goes with it; a bundle that fails leaves no folder either.
TEST_F(DiagnosticBundleTest, AStoppedOrFailedBundleEndsAtOnceAndLeavesNoFolder)
{
    {
        Hold hold(Database);
        DiagnosticBundle bundle(ContentsOf(Database), Temporary.path());
        ASSERT_TRUE(hold.WaitUntilHeld());
        ASSERT_TRUE(QFileInfo(bundle.Folder()).isDir());
        bundle.Handle().Cancel();
        hold.Release();
        ASSERT_TRUE(bundle.Handle().Wait(lumo::test::kHangGuardMs));
        EXPECT_TRUE(bundle.Finished());
        EXPECT_EQ(bundle.Error(), QStringLiteral("cancelled"));
        EXPECT_TRUE(bundle.Handle().ProgressText().startsWith(QStringLiteral("Copying the database...")))
            << bundle.Handle().ProgressText().toStdString(); // it went no further
        EXPECT_FALSE(QFileInfo::exists(bundle.Folder()));
    }
    const QString notADatabase = Live.filePath(QStringLiteral("text.db"));
    QFile text(notADatabase);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(8192, 'x'));
    text.close();
    const struct {
        const char* name;
        QString database;
        const char* reason;
    } failures[] = {
        {"no database file", Live.filePath(QStringLiteral("gone.db")), "there is no file"},
        {"not a database", notADatabase, "not a database"},
    };
    for (const auto& [name, database, reason] : failures) {
        SCOPED_TRACE(name);
        DiagnosticBundle bundle(ContentsOf(database), Temporary.path());
        ASSERT_TRUE(bundle.Handle().Wait(lumo::test::kHangGuardMs));
        EXPECT_TRUE(bundle.Error().contains(QString::fromLatin1(reason))) << bundle.Error().toStdString();
        EXPECT_TRUE(bundle.File().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(bundle.Folder()));
    }
    EXPECT_EQ(Entries(), QStringList());
}

// Started by the next test as a child process: the process ends at the bundle's mkdir of its
// folder, before the folder is made (the system kills it there), as a kill at that moment would.
TEST_F(DiagnosticBundleTest, DISABLED_ChildKilledAtItsMkdir)
{
    const QString folder = qEnvironmentVariable("LUMO_BUNDLE_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    qputenv("XDG_CONFIG_HOME", qgetenv("LUMO_BUNDLE_CONFIG"));
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
    // The settings' first use makes their folders: before the stop.
    EXPECT_EQ(RecordedFolders(), QStringList());
#if defined(__x86_64__)
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mkdir, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The bundle's own folder is the one made for its owner alone (the settings' folders are
        // made as usual, 0777 less the umask).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0700, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
    ASSERT_EQ(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program), 0);
    DiagnosticBundle bundle(ContentsOf(Database), folder);
    // The folder is made by the bundle's work.
    bundle.Handle().Wait(lumo::test::kHangGuardMs);
    FAIL() << "no mkdir";
#else
    GTEST_SKIP() << "the system's stop at a mkdir is written for x86-64";
#endif
}

// A bundle's folder is known to the next start from before it is made: a process that ends as it
// makes it has recorded it, and the next start, finding nothing there, forgets it.
TEST_F(DiagnosticBundleTest, TheFolderIsRecordedBeforeItIsMade)
{
    test::SpawnedProgram child = Child(QStringLiteral("DISABLED_ChildKilledAtItsMkdir"));
    ASSERT_TRUE(child.WaitForExit(lumo::test::kHangGuardMs));
    const QString said = QString::fromLocal8Bit(child.ReadAvailable());
    if (said.contains(QStringLiteral("[  SKIPPED ]")))
        GTEST_SKIP() << said.toStdString();
    ASSERT_NE(child.Signal(), 0) << said.toStdString();
    EXPECT_EQ(Entries(), QStringList());
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
    const QStringList recorded = RecordedFolders();
    ASSERT_EQ(recorded.size(), 1) << said.toStdString();
    EXPECT_EQ(QFileInfo(recorded.first()).absolutePath(), QFileInfo(Temporary.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(recorded.first()).fileName().startsWith(DiagnosticBundle::kFolderPrefix));
    EXPECT_EQ(DiagnosticBundle::RemoveLeftovers(), QStringList());
    EXPECT_EQ(RecordedFolders(), QStringList());
}

// Started by the next test as a child process: a bundle held in its copy until the process is
// killed, its folder recorded in the settings of the parent, which plays the next start.
TEST_F(DiagnosticBundleTest, DISABLED_ChildHeldUntilKilled)
{
    const QString folder = qEnvironmentVariable("LUMO_BUNDLE_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    qputenv("XDG_CONFIG_HOME", qgetenv("LUMO_BUNDLE_CONFIG"));
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
    Hold hold(Database);
    DiagnosticBundle bundle(ContentsOf(Database), folder);
    ASSERT_TRUE(hold.WaitUntilHeld());
    std::printf("held %s\n", qPrintable(bundle.Folder()));
    std::fflush(stdout);
    ::pause();
}

// What a killed run left goes at the next start: only the folders recorded as bundles made them,
// real folders of this user, none that a running bundle holds. A folder named like ours that was
// not recorded (an older release's, the user's) stays, and so does what a link named like ours
// leads to, recorded or not.
TEST_F(DiagnosticBundleTest, TheNextStartRemovesWhatAKilledRunLeftAndNothingElse)
{
    test::SpawnedProgram child = Child(QStringLiteral("DISABLED_ChildHeldUntilKilled"));
    QByteArray said;
    ASSERT_TRUE(test::WaitUntil([&] {
        said += child.ReadAvailable();
        return (said.contains("held ") && said.endsWith('\n')) || !child.Running();
    }));
    ASSERT_TRUE(said.contains("held ")) << said.constData();
    const QString killed = QString::fromLocal8Bit(said.mid(said.indexOf("held ") + 5).trimmed());
    child.Kill();
    ASSERT_TRUE(child.WaitForExit(lumo::test::kHangGuardMs));
    ASSERT_TRUE(QFileInfo(killed).isDir());
    ASSERT_TRUE(QFileInfo::exists(killed + QStringLiteral("/bundle.lock")));
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
    ASSERT_EQ(RecordedFolders(), QStringList{killed});

    // An older release's folder, with a file and no lock; what a user made under names that are
    // not ours.
    const QString older = Temporary.filePath(QStringLiteral("Lumo Diagnostics-Ab12Cd"));
    ASSERT_TRUE(QDir().mkpath(older + QStringLiteral("/database-x1y2z3")));
    test::WriteFile(older + QStringLiteral("/notes.txt"), "the user's");
    const QStringList users{QStringLiteral("Lumo Diagnostics-mine"), QStringLiteral("Lumo Diagnostics-abcdefg"),
                            QStringLiteral("Lumo Diagnostics-my-old")};
    for (const QString& name : users)
        ASSERT_TRUE(QDir().mkpath(Temporary.filePath(name)));
    QFile file(Temporary.filePath(QStringLiteral("Lumo Diagnostics-file01")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Links named like ours to folders with a file in them, one of them where a recorded folder
    // was.
    QTemporaryDir elsewhere;
    test::WriteFile(elsewhere.filePath(QStringLiteral("kept.txt")), "the user's");
    for (const char* name : {"Lumo Diagnostics-link01", "Lumo Diagnostics-link02"})
        ASSERT_TRUE(QFile::link(elsewhere.path(), Temporary.filePath(QString::fromLatin1(name))));
    storage::RecordedPaths(preferences::NativePreferenceKeys::DiagnosticFolders)
        .Add(Temporary.filePath(QStringLiteral("Lumo Diagnostics-link02")));
    // Folders of the user's recorded as ours (a settings file edited by hand, an older release's):
    // a name not of our form is never taken for ours, whatever the record says.
    const QString documents = Temporary.filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(documents));
    test::WriteFile(documents + QStringLiteral("/letter.txt"), "the user's");
    for (const QString& path : {documents, Temporary.filePath(QStringLiteral("Lumo Diagnostics-abcdefg"))})
        storage::RecordedPaths(preferences::NativePreferenceKeys::DiagnosticFolders).Add(path);

    // A bundle of this process is under way meanwhile.
    Hold hold(Database);
    DiagnosticBundle running(ContentsOf(Database), Temporary.path());
    ASSERT_TRUE(hold.WaitUntilHeld());

    EXPECT_EQ(DiagnosticBundle::RemoveLeftovers(), QStringList{killed});
    QStringList left = Entries();
    left.sort();
    QStringList kept{QFileInfo(running.Folder()).fileName(),     QStringLiteral("Documents"),
                     QStringLiteral("Lumo Diagnostics-Ab12Cd"),
                     QStringLiteral("Lumo Diagnostics-abcdefg"), QStringLiteral("Lumo Diagnostics-file01"),
                     QStringLiteral("Lumo Diagnostics-link01"),  QStringLiteral("Lumo Diagnostics-link02"),
                     QStringLiteral("Lumo Diagnostics-mine"),    QStringLiteral("Lumo Diagnostics-my-old")};
    kept.sort();
    EXPECT_EQ(left, kept) << left.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(test::FileBytes(older + QStringLiteral("/notes.txt")), "the user's");
    EXPECT_EQ(test::FileBytes(documents + QStringLiteral("/letter.txt")), "the user's");
    EXPECT_EQ(test::FileBytes(elsewhere.filePath(QStringLiteral("kept.txt"))), "the user's");
    // The running bundle's folder stays recorded; the others are forgotten.
    EXPECT_EQ(RecordedFolders(), QStringList{running.Folder()});
    hold.Release();
    ASSERT_TRUE(running.Handle().Wait(lumo::test::kHangGuardMs));
    EXPECT_EQ(running.Error(), QString());
}

}  // namespace
}  // namespace lumo::maintenance
