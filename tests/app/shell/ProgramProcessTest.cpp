// Starts the built program as a real process with its own HOME and XDG folders.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <csignal>

#include "support/SilentKeychain.h"
#include "support/SmallDisk.h"
#include "support/ProgramFiles.h"
#include "support/TestEnvironment.h"
#include "support/VirtualDisplay.h"

using lumo::test::Count;
using lumo::test::EndBySigterm;
using lumo::test::Execute;
using lumo::test::PutTemporaryFile;
using lumo::test::VirtualDisplay;

namespace {

class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        mBinary = QStringLiteral(LUMO_BINARY_DIR) + "/vantrel-lumo";
        ASSERT_TRUE(QFileInfo(mBinary).isExecutable()) << "build the vantrel-lumo target first";
        QDir().mkpath(mHome.path() + "/runtime");
        QFile(mHome.path() + "/runtime").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
    }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", mHome.path());
        env.insert("XDG_DATA_HOME", mHome.path() + "/.local/share");
        env.insert("XDG_CONFIG_HOME", mHome.path() + "/.config");
        env.insert("XDG_CACHE_HOME", mHome.path() + "/.cache");
        env.insert("XDG_RUNTIME_DIR", mHome.path() + "/runtime");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VANTREL_LUMO_UNATTENDED", "1");
        lumo::test::PutSessionBusOutOfReach(env);
        return env;
    }
    QString DataFolder(const QString& binary) const
    {
        return mHome.path() + "/.local/share/" + QFileInfo(binary).completeBaseName();
    }
    void Start(QProcess& process, const QString& binary)
    {
        process.setProcessEnvironment(Environment());
        process.start(binary, {});
        ASSERT_TRUE(process.waitForStarted(lumo::test::kHangGuardMs));
    }

    QTemporaryDir mHome;
    QString mBinary;
};

QJsonObject Text(const QString& text)
{
    return QJsonObject{{"text", text}};
}

// A meter with readings whose differences are still to be filled in: the program fills them in as
// the last step of its start, so their being filled says that the start is over.
const char* const kPendingDifferences =
    "INSERT INTO Meter (Id, Name, Number, Model, TimerInterval, SerialPortPath, Type, Timezone) VALUES "
    "(800, 'At rest', 500800, 11, 60, '', 2, 'UTC');"
    "INSERT INTO MeterData (MeterId, MeterNumber, Date, ComputerDate, KilowattHour) VALUES "
    "(800, 500800, '2024-01-01 00:00:00 +00:00', '2024-01-01 00:00:00 +00:00', 1),"
    "(800, 500800, '2024-01-01 00:15:00 +00:00', '2024-01-01 00:15:00 +00:00', 2),"
    "(800, 500800, '2024-01-01 00:30:00 +00:00', '2024-01-01 00:30:00 +00:00', 4);"
    "DELETE FROM Variables WHERE Name = 'needsdiffcalculation';";
const char* const kDifferencesPending =
    "SELECT COUNT(*) FROM MeterData WHERE MeterId = 800 AND DiffsCalculated = 0";

}  // namespace

TEST_F(ProgramTest, SecondInstanceRefusesAndLeavesTheFirstInstancesFilesAlone)
{
    QProcess first;
    Start(first, mBinary);
    const QString data = DataFolder(mBinary);
    const QString lock = data + "/Vantrel Lumo.lock";
    const QString log = data + "/AutoUpdateJVQ/Vantrel-Lumo_LogFile.txt";
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return QFile::exists(lock) && QFile::exists(log); }));
    // A rewrite of the log by the second instance must show in its time: the file system's clock
    // has moved on from the log's.
    ASSERT_TRUE(lumo::test::WaitUntil([&] {
        QFile probe(data + "/clock probe");
        return probe.open(QIODevice::WriteOnly) && probe.write("x") == 1 && probe.flush() &&
               QFileInfo(probe.fileName()).lastModified() > QFileInfo(log).lastModified();
    }));
    QFile::remove(data + "/clock probe");
    QDir().mkpath(data + "/Temp Files Only");
    QFile marker(data + "/Temp Files Only/in use.txt");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    const QDateTime logTime = QFileInfo(log).lastModified();
    QFile lockFile(lock);
    ASSERT_TRUE(lockFile.open(QIODevice::ReadOnly));
    const QByteArray lockContent = lockFile.readAll();
    lockFile.close();

    QProcess second;
    Start(second, mBinary);
    ASSERT_TRUE(second.waitForFinished(lumo::test::kHangGuardMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("DIALOG: Please only run one instance of Vantrel Lumo at a time"));

    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(QFile::exists(marker.fileName()));
    EXPECT_EQ(QFileInfo(log).lastModified(), logTime);
    ASSERT_TRUE(lockFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(lockFile.readAll(), lockContent);
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(lumo::test::kHangGuardMs));
}

TEST_F(ProgramTest, MissingReferenceDatabaseEndsStartUpWithItsMessage)
{
    // A copy of the program without the shipped reference databases beside it.
    QTemporaryDir install;
    const QString binary = install.path() + "/vantrel-lumo";
    ASSERT_TRUE(QFile::copy(mBinary, binary));
    QProcess program;
    Start(program, binary);
    ASSERT_TRUE(program.waitForFinished(lumo::test::kHangGuardMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);  // a start-up that cannot go on is a failure
    const QByteArray errors = program.readAllStandardError();
    EXPECT_TRUE(errors.contains("DIALOG: Auxiliary database not attached. | Vantrel Lumo contains a static database "
                                "for time zones which was not added to your database. Vantrel Lumo cannot continue."))
        << errors.toStdString();
    // The lock is released and the database was created.
    EXPECT_TRUE(QFile::exists(DataFolder(binary) + "/Vantrel Metering Database.db"));
    EXPECT_FALSE(QFile::exists(DataFolder(binary) + "/Vantrel Lumo.lock"));
}

// A logout (SIGTERM), a closed terminal (SIGHUP) and Ctrl+C (SIGINT) end the program through its
// ordinary quit path: the preferences file is written, the database is closed without its
// write-ahead log left beside it, and the lock is released.
TEST_F(ProgramTest, TerminationSignalsTakeTheOrdinaryQuitPath)
{
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        const QString data = DataFolder(mBinary);
        const QString database = data + "/Vantrel Metering Database.db";
        const QString prefs = mHome.path() + "/.config/Vantrel Lumo.prefs";
        QFile::remove(prefs);
        QProcess program;
        Start(program, mBinary);
        // The database in use (its write-ahead log open) means start-up has gone through the tasks.
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return QFile::exists(database + "-wal"); }));
        QThread::msleep(1000);
        ASSERT_EQ(::kill(pid_t(program.processId()), signalNumber), 0);
        ASSERT_TRUE(program.waitForFinished(lumo::test::kHangGuardMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(QFile::exists(prefs));
        EXPECT_TRUE(QFile::exists(database));
        EXPECT_FALSE(QFile::exists(database + "-wal"));
        EXPECT_FALSE(QFile::exists(database + "-shm"));
        EXPECT_FALSE(QFile::exists(data + "/Vantrel Lumo.lock"));
    }
}

// The database manager, asked for at the last run (File > Database Manager...), holds the start:
// a logout (SIGTERM) still ends the program within a few seconds through its quit path, and every
// file stays whole.
TEST_F(ProgramTest, SigtermEndsTheProgramWhileTheDatabaseManagerShows)
{
    const QString data = DataFolder(mBinary);
    const QString database = data + "/Vantrel Metering Database.db";
    const QString prefs = mHome.path() + "/.config/Vantrel Lumo.prefs";
    {
        QProcess first;
        Start(first, mBinary);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return QFile::exists(database + "-wal"); }));
        ASSERT_EQ(::kill(pid_t(first.processId()), SIGTERM), 0);
        ASSERT_TRUE(first.waitForFinished(lumo::test::kHangGuardMs));
    }
    QFile file(prefs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    const QByteArray key = "<key>DatabaseManagerAtStartup</key>";
    if (const qsizetype at = text.indexOf(key); at >= 0) {
        text.replace(text.indexOf("<false/>", at), 8, "<true/>");
    } else {
        const qsizetype root = text.indexOf("<xmldict");
        ASSERT_GE(root, 0) << text.toStdString();
        text.insert(text.indexOf('>', root) + 1, "\n\t" + key + "\n\t<true/>");
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    QFile whole(database);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray before = whole.readAll();
    whole.close();
    // The manager removes the temporary copy that an import cut short left in the data folder (recorded
    // for copies) as it opens: its going says the manager is up.
    const QString dump = data + "/.Imported.db.lumo-0123456789abcdef.copying";
    ASSERT_NO_FATAL_FAILURE(lumo::test::ChangeSettings(
        mHome.path(), [&](QJsonObject& values) { values.insert("CopyFolders", Text(data)); }));
    QFile leftover(dump);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("SQLite format 3");
    leftover.close();

    QProcess program;
    Start(program, mBinary);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !QFile::exists(dump); }))
        << text.toStdString() << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    const QString temporary = PutTemporaryFile(data);
    ASSERT_FALSE(temporary.isEmpty());
    // The wait only keeps a program that ignores the signal from holding up the test.
    ASSERT_TRUE(EndBySigterm(program, 60000)) << "SIGTERM was ignored while the database manager showed";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    EXPECT_EQ(whole.readAll(), before);
    EXPECT_FALSE(QFile::exists(database + "-wal"));
    EXPECT_FALSE(QFile::exists(data + "/Vantrel Lumo.lock"));
    EXPECT_FALSE(QFile::exists(temporary)) << "the quit path did not run to its end";
    // The request was one-shot: the preferences file no longer asks for the manager.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_FALSE(written.contains(key + "\n\t<true/>")) << written.toStdString();
}

// A keychain that shows its password prompt and is never answered (a locked or new keyring at a
// logout): a session bus of the test's own where the Secret Service's name is taken and no call
// is ever answered. SIGTERM still ends the program through its whole quit path while the
// keychain's question is open, and the history leaves no file behind while it waits for its key.
TEST_F(ProgramTest, AKeychainThatNeverAnswersHoldsUpNeitherTheQuitNorTheHistory)
{
    QProcess bus;
    bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address", "--address=unix:dir=/tmp"});
    ASSERT_TRUE(bus.waitForStarted(lumo::test::kHangGuardMs));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return bus.canReadLine() || bus.waitForReadyRead(100); }));
    const QString address = QString::fromLatin1(bus.readLine()).trimmed();
    {
        QDBusConnection keychain = QDBusConnection::connectToBus(address, "silent-keychain");
        ASSERT_TRUE(keychain.isConnected());
        lumo::test::SilentSecretService silent;
        ASSERT_TRUE(keychain.registerVirtualObject("/", &silent, QDBusConnection::SubPath));
        ASSERT_TRUE(keychain.registerService("org.freedesktop.secrets"));

        const QString data = DataFolder(mBinary);
        const QString database = data + "/Vantrel Metering Database.db";
        QProcessEnvironment env = Environment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(mBinary, {});
        ASSERT_TRUE(program.waitForStarted(lumo::test::kHangGuardMs));
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return QFile::exists(database + "-wal"); }));
        // The history's question to the keychain is open.
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return silent.questions > 0; }));
        EXPECT_FALSE(QFile::exists(data + "/Events.sqlite")) << "no history file before its key";
        const QString temporary = PutTemporaryFile(data);
        ASSERT_FALSE(temporary.isEmpty());

        // The wait only keeps a program that ignores the signal from holding up the test.
        ASSERT_TRUE(EndBySigterm(program, 60000)) << "the quit waited for the keychain's answer";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(database + "-wal"));
        EXPECT_FALSE(QFile::exists(data + "/Events.sqlite"));
        EXPECT_FALSE(QFile::exists(data + "/Vantrel Lumo.lock"));
        EXPECT_FALSE(QFile::exists(temporary)) << "the quit path did not run to its end";
    }
    QDBusConnection::disconnectFromBus("silent-keychain");
    bus.terminate();
    bus.waitForFinished(5000);
}

// A logout (SIGTERM) at rest with a database clean-up due (a file not yet in full auto-vacuum mode,
// which the clean-up rebuilds whole) and a backup due at quit: the program ends by itself through
// its quit path without either, and both are owed in the settings. The next start runs the
// clean-up and makes the backup.
TEST_F(ProgramTest, ASigtermLeavesTheCleanUpAndTheQuitBackupToTheNextStart)
{
    const QString data = DataFolder(mBinary);
    const QString database = data + "/Vantrel Metering Database.db";
    const QString backups = mHome.path() + "/Backups";
    ASSERT_TRUE(QDir().mkpath(backups));
    {
        QProcess first;
        Start(first, mBinary);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return QFile::exists(database + "-wal"); }, 60000));
        ASSERT_TRUE(EndBySigterm(first, 60000));
    }
    ASSERT_TRUE(Execute(database, QStringLiteral("PRAGMA auto_vacuum = 0; VACUUM;") + kPendingDifferences));
    ASSERT_EQ(Count(database, "PRAGMA auto_vacuum"), 0);
    ASSERT_NO_FATAL_FAILURE(lumo::test::ChangeSettings(mHome.path(), [&](QJsonObject& values) {
        values.insert("AutoBackupSchedule", QJsonObject{{"int32", 2}}); // at quit
        values.insert("AutoBackupFolder", Text(backups));
        values.insert("AutoBackupRemoveData", QJsonObject{{"bool", false}});  // the readings of 2024 stay
    }));
    const auto backupsMade = [&] {
        return QDir(backups).entryList({"Lumo Backup *"}, QDir::Files | QDir::Hidden);
    };

    QProcess program;
    Start(program, mBinary);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Count(database, kDifferencesPending) == 0; }, 60000))
        << program.readAllStandardError().toStdString();
    const QString temporary = PutTemporaryFile(data);
    ASSERT_FALSE(temporary.isEmpty());
    // The wait only keeps a program that ignores the signal from holding up the test.
    ASSERT_TRUE(EndBySigterm(program, 60000)) << "SIGTERM was ignored while a clean-up was due";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(temporary)) << "the quit path did not run to its end";
    EXPECT_FALSE(QFile::exists(data + "/Vantrel Lumo.lock"));
    EXPECT_EQ(Count(database, "PRAGMA auto_vacuum"), 0) << "the quit cleaned up the database";
    EXPECT_EQ(backupsMade(), QStringList()) << "the quit made a backup";
    EXPECT_EQ(lumo::test::SettingsValues(mHome.path()).value("DatabaseCleanupDue"), QJsonObject({{"bool", true}}));
    EXPECT_EQ(lumo::test::SettingsValues(mHome.path()).value("QuitBackupDue"), QJsonObject({{"bool", true}}));

    QProcess next;
    Start(next, mBinary);
    EXPECT_TRUE(lumo::test::WaitUntil(
        [&] { return Count(database, "PRAGMA auto_vacuum") == 1 && backupsMade().filter(".db").size() == 1; },
        120000))
        << backupsMade().join(", ").toStdString() << next.readAllStandardError().toStdString();
    ASSERT_TRUE(EndBySigterm(next, 60000));
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_EQ(Count(database, "SELECT COUNT(*) FROM MeterData WHERE MeterId = 800"), 3);
    EXPECT_EQ(lumo::test::SettingsValues(mHome.path()).value("DatabaseCleanupDue"), QJsonObject({{"bool", false}}));
}

// The start-up clean-up beside the user's own files: in the data folder, in the folder of a
// database kept elsewhere (Documents), and in the temporary folder, files and folders named like
// ours but without our random part, whatever they hold, and links named like ours, even in the
// folders the settings record for our work. After a real start every one of them is there
// unchanged, and so is what the links lead to.
TEST_F(ProgramTest, TheStartLeavesTheUsersLookAlikesAlone)
{
    const QString data = DataFolder(mBinary);
    const QString databases = mHome.path() + "/Documents/Databases";
    const QString temporary = mHome.path() + "/tmp";
    const QString kept = mHome.path() + "/kept";
    for (const QString& folder : {databases, temporary, kept})
        ASSERT_TRUE(QDir().mkpath(folder));
    {
        QProcess first;
        Start(first, mBinary);
        ASSERT_TRUE(lumo::test::WaitUntil(
            [&] { return QFile::exists(data + "/Vantrel Metering Database.db-wal"); }, 60000));
        ASSERT_TRUE(EndBySigterm(first, 60000));
    }
    const QString database = databases + "/Site.db";
    ASSERT_TRUE(QFile::copy(data + "/Vantrel Metering Database.db", database));
    ASSERT_TRUE(Execute(database, kPendingDifferences));

    const QByteArray dumpBegun = "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n";
    QMap<QString, QByteArray> files;
    for (const QString& folder : {data, databases, temporary}) {
        files[folder + "/user.rebuilding"] = "the user's notes";
        files[folder + "/user.rebuilding-journal"] = "the user's";
        files[folder + "/Site.db.rebuilding"] = "the user's";
        files[folder + "/Site.sql"] = dumpBegun;
        files[folder + "/mine.db"] = "the user's";
        files[folder + "/mine.sql"] = dumpBegun + "INSERT INTO t VALUES(1);\n";
        files[folder + "/empty.db"] = "the user's";
        files[folder + "/empty.sql"] = "";
        files[folder + "/plan.copying"] = "the user's";
        files[folder + "/draft.0123456789abcdef.copying"] = "the user's";
        files[folder + "/draft.partial"] = "the user's";
        files[folder + "/.Site.db.partial"] = "the user's";
    }
    files[temporary + "/Lumo Diagnostics-abc123/notes.txt"] = "the user's";
    files[kept + "/notes.txt"] = "the user's";
    files[mHome.path() + "/kept.txt"] = "the user's";
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QDir().mkpath(QFileInfo(it.key()).absolutePath());
        QFile file(it.key());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(it.value());
    }
    QStringList links;
    for (const QString& folder : {data, databases}) {
        links << folder + "/.Site.db.lumo-0123456789abcdef.sql"
              << folder + "/.Site.db.lumo-0123456789abcdef.rebuilding"
              << folder + "/.Site.db.lumo-0123456789abcdef.copying"
              << folder + "/.Site.db.lumo-0123456789abcdef.partial";
    }
    links << temporary + "/Lumo Diagnostics-Abc123" << temporary + "/Lumo Diagnostics-Def456";
    for (const QString& link : links)
        ASSERT_TRUE(QFile::link(
            link.contains("Diagnostics") || link.endsWith(".rebuilding") ? kept : mHome.path() + "/kept.txt",
            link));
    ASSERT_NO_FATAL_FAILURE(lumo::test::ChangeSettings(mHome.path(), [&](QJsonObject& values) {
        values.insert("DatabaseFile", Text(database));
        values.insert("RebuildFolders", Text(data + "\n" + databases));
        values.insert("CopyFolders", Text(data + "\n" + databases));
        values.insert("ManualBackupPartialFolder", Text(databases));
        values.insert("DiagnosticFolders", Text(temporary + "/Lumo Diagnostics-Abc123"));
        values.insert("ExportFoldersBeingFilled", Text(temporary + "/Lumo Diagnostics-abc123"));
    }));

    QProcess program;
    QProcessEnvironment environment = Environment();
    environment.insert("TMPDIR", temporary);
    program.setProcessEnvironment(environment);
    program.start(mBinary, {});
    ASSERT_TRUE(program.waitForStarted(lumo::test::kHangGuardMs));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Count(database, kDifferencesPending) == 0; }, 60000))
        << program.readAllStandardError().toStdString();
    ASSERT_TRUE(EndBySigterm(program, 60000));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(it.key());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == it.value()) << it.key().toStdString();
    }
    for (const QString& link : links)
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << link.toStdString();
    // The records of the start-up's own runs are done with.
    const QJsonObject values = lumo::test::SettingsValues(mHome.path());
    EXPECT_EQ(values.value("RebuildFolders"), Text(QString()));
    EXPECT_EQ(values.value("CopyFolders"), Text(QString()));
    EXPECT_EQ(values.value("DiagnosticFolders"), Text(QString()));
}

// A data folder that cannot be made is not mistaken for another running instance, and the
// program ends with a failure code.
TEST_F(ProgramTest, UnwritableDataFolderIsToldApartFromASecondInstance)
{
    QFile blocker(mHome.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcessEnvironment env = Environment();
    env.insert("XDG_DATA_HOME", blocker.fileName() + "/share");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(mBinary, {});
    ASSERT_TRUE(program.waitForStarted(lumo::test::kHangGuardMs));
    ASSERT_TRUE(program.waitForFinished(lumo::test::kHangGuardMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    const QByteArray errors = program.readAllStandardError();
    EXPECT_TRUE(errors.contains("DIALOG: Vantrel Lumo cannot write to its data folder")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("Please only run one instance")) << errors.toStdString();
}

// A damaged database in the program as a user runs it, with its real windows: a file that is no
// database at all, and the program's own database whose meters' table is damaged, so that it opens
// and its statements fail only as the meters load. The message that says so is the only window (no
// crash window comes over it, no crash report is written), and a logout (SIGTERM) ends the program
// through its quit path while the message waits for an answer, owing no clean-up to the next start.
// The file is kept, damage and all.
TEST_F(ProgramTest, ADamagedDatabaseShowsItsMessageAloneAndASigtermEndsTheProgram)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.Name().isEmpty()) << "Xvfb did not start";
    const QString data = DataFolder(mBinary);
    const QString database = data + "/Vantrel Metering Database.db";
    {
        QProcess first;
        Start(first, mBinary);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return QFile::exists(database + "-wal"); }));
        ASSERT_TRUE(EndBySigterm(first, lumo::test::kHangGuardMs));
    }
    const lumo::test::DamagedTable meterTable = lumo::test::DamageTablePage(database, "Meter");
    ASSERT_FALSE(meterTable.bytes.isEmpty()) << "no meters' table page in " << database.toStdString();
    const QByteArray text = QByteArray("Meter readings, to be typed in later.\n").repeated(200);
    struct Case {
        const char* what;
        QByteArray damaged;
        // The bytes that must be found again afterwards.
        qint64 keptAt;
        qint64 keptSize;
    };
    const Case cases[] = {
        {"a text file", text, 0, text.size()},
        {"the meters' table damaged", meterTable.bytes, meterTable.at, meterTable.size},
    };
    for (const auto& [what, damaged, keptAt, keptSize] : cases) {
        SCOPED_TRACE(what);
        // The X server takes down the windows of the program before once it has seen its
        // connection close, which may come after the program's end: its message would read as
        // this program's.
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return display.ShownTitles().isEmpty(); }))
            << display.ShownTitles().join(", ").toStdString();
        QDir(data + "/Exceptions").removeRecursively();
        {
            QFile file(database);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
        }
        QProcessEnvironment env = Environment();
        env.remove("VANTREL_LUMO_UNATTENDED");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display.Name());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(mBinary, {});
        ASSERT_TRUE(program.waitForStarted(lumo::test::kHangGuardMs));
        ASSERT_TRUE(
            lumo::test::WaitUntil([&] { return display.ShownTitles().contains("Vantrel Lumo"); }))
            << display.ShownTitles().join(", ").toStdString() << program.readAllStandardError().toStdString();
        EXPECT_EQ(display.ShownTitles(), QStringList{"Vantrel Lumo"});

        ASSERT_TRUE(EndBySigterm(program, lumo::test::kHangGuardMs)) << "SIGTERM was ignored while the message waited";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1) << "the program could not go on";
        EXPECT_FALSE(QFile::exists(data + "/Vantrel Lumo.lock"));
        EXPECT_TRUE(QDir(data + "/Exceptions").isEmpty()) << "no crash report";
        // A clean-up owed would run at the next start on the damaged file, before its message.
        EXPECT_NE(lumo::test::SettingsValues(mHome.path()).value("DatabaseCleanupDue"), QJsonObject({{"bool", true}}))
            << "a clean-up owed to the damaged file";
        QFile kept(database);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_TRUE(kept.readAll().mid(keptAt, keptSize) == damaged.mid(keptAt, keptSize))
            << "the file was changed";
    }
}

// A full disk (the data folder on a small file system of the test's own, filled up): a logout
// (SIGTERM) still ends the program through its whole quit path. The history cannot write its
// "Lumo Ended" (its writer logs the engine's reason); the steps after it run all the same: the
// preferences file is written, the lock released, and the program ends normally instead of
// aborting.
TEST_F(ProgramTest, ASigtermOnAFullDiskRunsEveryStepOfTheQuit)
{
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs the keychain of the test command's session bus, for the history";
    lumo::test::SmallDisk disk(mHome.path() + "/.local/share", 32);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    const QString data = DataFolder(mBinary);
    const QString database = data + "/Vantrel Metering Database.db";
    const QString prefs = mHome.path() + "/.config/Vantrel Lumo.prefs";
    QProcessEnvironment env = Environment();
    // The history opens once the keychain has given its key.
    env.insert("DBUS_SESSION_BUS_ADDRESS", qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(mBinary, {});
    ASSERT_TRUE(program.waitForStarted(lumo::test::kHangGuardMs));
    ASSERT_TRUE(lumo::test::WaitUntil(
        [&] { return QFile::exists(database + "-wal") && QFile::exists(data + "/Events.sqlite-wal"); }));
    ASSERT_GT(disk.Fill(), 0);

    ASSERT_TRUE(EndBySigterm(program, lumo::test::kHangGuardMs));
    const QByteArray errors = program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_TRUE(errors.contains("could not be added: database or disk is full")) << errors.toStdString();
    EXPECT_TRUE(QFile::exists(prefs));
    EXPECT_FALSE(QFile::exists(data + "/Vantrel Lumo.lock"));
}
