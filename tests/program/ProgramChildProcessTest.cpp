// The program as its start routine runs it, in a child process of the test (this test executable
// running the program in the folders of the parent), so that a statement of the program's own can
// be held at a step while the parent sends the process a termination signal.
#include "preferences/AppPreferences.h"
#include "maintenance/DatabaseBackup.h"
#include "platform/SecretStore.h"
#include "platform/TerminationSignals.h"
#include "preferences/ApplicationPreferences.h"
#include "program/ProgramWiring.h"
#include "support/ProgramFiles.h"
#include "support/StatementSteps.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdio>

using namespace lumo;

using lumo::test::Count;
using lumo::test::EndBySigterm;
using lumo::test::Execute;
using lumo::test::PutTemporaryFile;

namespace {

// A removal step of the meter's readings, by its row Ids or the last one of all that are left.
constexpr const char* kRemovalStep = "DELETE FROM MeterData WHERE MeterID = ?1";
// More readings than the removal's first two steps take (2,000, then at most twice as many), so
// that some are left whether the quit's interrupt undoes the second one or finds it ended.
constexpr qint64 kReadings = 10'000;

const char* const kFolders[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                "XDG_RUNTIME_DIR"};

// The second removal step of the run, held as it runs until a termination signal has come (then it
// goes on slowly, so that the quit's interrupt most likely finds it running). Tells the parent when
// it holds. Bounded: after two minutes it lets the statement run freely.
class HeldRemovalStep final {
public:
    explicit HeldRemovalStep(const QString& file)
        : mSteps(
              file,
              [this](const QByteArray& statement) {
                  if (!statement.startsWith(kRemovalStep) || mSeen.load() < 2 || mGiveUp.hasExpired())
                      return;
                  if (!mSaid.exchange(true)) {
                      std::printf("UNDER WAY\n");
                      std::fflush(stdout);
                  }
                  while (platform::TerminationSignals::Received() == 0 && !mGiveUp.hasExpired())
                      QThread::msleep(1);
                  QThread::msleep(2);
              },
              100,
              [this](const QByteArray& statement) {
                  if (statement.startsWith(kRemovalStep))
                      ++mSeen;
              })
    {
    }

private:
    std::atomic<int> mSeen{0};
    std::atomic<bool> mSaid{false};
    const QDeadlineTimer mGiveUp{120000};
    test::StatementSteps mSteps; // last: its steps use the fields above
};

class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(mHome.path() + "/runtime");
        QFile(mHome.path() + "/runtime")
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString DataFolder() const
    {
        return mHome.path() + "/.local/share/" +
               QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    }
    QString Database() const { return DataFolder() + "/Vantrel Metering Database.db"; }

    // Starts the program in the child, in the folders of this test, its removal held or not; with
    // `quitHoldingBackupsIn` (the backup folder), the child quits as the user chooses to once its
    // start is over, its backup held as its copy begins.
    void Start(QProcess& process, bool holdRemoval, const QString& quitHoldingBackupsIn = QString())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LUMO_PROGRAM_HOME", mHome.path());
        environment.insert("LUMO_HOLD_REMOVAL", holdRemoval ? "1" : "0");
        environment.insert("LUMO_QUIT_HOLDING_BACKUPS", quitHoldingBackupsIn);
        environment.insert("VANTREL_LUMO_UNATTENDED", "1");
        lumo::test::PutSessionBusOutOfReach(environment);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ProgramTest.Child"});
        ASSERT_TRUE(process.waitForStarted(lumo::test::kHangGuardMs));
    }

    QTemporaryDir mHome;
};

} // namespace

// The child's side: the program in the parent's folders, as its start routine runs it (the
// dialogs answered on standard error, no keychain), until it ends.
TEST_F(ProgramTest, Child)
{
    const QString home = qEnvironmentVariable("LUMO_PROGRAM_HOME");
    if (home.isEmpty())
        GTEST_SKIP() << "run by the program's process tests";
    for (const char* name : kFolders) {
        const QByteArray folder = QByteArray(name) == "HOME"              ? home.toUtf8()
                                  : QByteArray(name) == "XDG_DATA_HOME"   ? (home + "/.local/share").toUtf8()
                                  : QByteArray(name) == "XDG_CONFIG_HOME" ? (home + "/.config").toUtf8()
                                  : QByteArray(name) == "XDG_CACHE_HOME"  ? (home + "/.cache").toUtf8()
                                                                          : (home + "/runtime").toUtf8();
        qputenv(name, folder);
    }
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
    std::unique_ptr<HeldRemovalStep> held;
    if (qEnvironmentVariable("LUMO_HOLD_REMOVAL") == "1")
        held = std::make_unique<HeldRemovalStep>(
            home + "/.local/share/" + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
            "/Vantrel Metering Database.db");
    auto options = program::ProgramWiring::Options::FromEnvironment();
    options.secrets = std::make_shared<platform::MemorySecretStore>();
    // The quit the user chooses, its backup held as its copy begins until the parent kills the
    // process (bounded: after two minutes the copy goes on).
    const QString backups = qEnvironmentVariable("LUMO_QUIT_HOLDING_BACKUPS");
    int code = -1;
    {
        program::ProgramWiring wiring(options);
        QTimer quit;
        if (!backups.isEmpty()) {
            maintenance::DatabaseBackup::Instance().SetStepObserver(
                [](maintenance::DatabaseBackup::Step step) {
                    if (step != maintenance::DatabaseBackup::Step::Copy)
                        return;
                    std::printf("BACKING UP\n");
                    std::fflush(stdout);
                    QThread::sleep(120);
                });
            QObject::connect(&quit, &QTimer::timeout, &quit, [&] {
                if (!wiring.Shell().StartupDone())
                    return;
                quit.stop();
                wiring.Shell().QuitTheApp();
            });
            quit.start(20);
        }
        code = wiring.Run();
    }
    EXPECT_EQ(code, 0);
}

// A meter's removal that the last run left unfinished (its row marked, its readings left) goes on
// at the start, beside the window. A logout (SIGTERM) while a step of it runs ends the program
// through its quit path: the step is undone, the meter's row and the rest of its readings stay for
// the next start, which finishes the removal; another meter keeps its row and its readings.
TEST_F(ProgramTest, SigtermEndsTheProgramWhileAMetersRemovalRunsAndTheNextStartFinishesIt)
{
    const QString data = DataFolder();
    const QString database = Database();
    {
        QProcess first;
        Start(first, false);
        ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(database + "-wal"); }, 60000))
            << first.readAllStandardError().toStdString();
        ASSERT_TRUE(EndBySigterm(first, 60000));
    }
    // Meter row 900 marked as deleted (its number is minus its Id; its readings keep the number
    // they had), meter row 901 kept with five readings.
    ASSERT_TRUE(Execute(
        database,
        QStringLiteral(
            "INSERT INTO Meter (Id, Name, Number, Model, TimerInterval, SerialPortPath, Type, Timezone) "
            "VALUES "
            "(900, 'Gone', -900, 11, 60, '', 2, 'UTC'), (901, 'Kept', 500002, 11, 60, '', 2, 'UTC');"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) INSERT INTO "
            "MeterData "
            "(MeterId, MeterNumber, Date, ComputerDate) SELECT 900, 500001, '2024-01-01 00:00:00 +00:00', "
            "'2024-01-01 00:00:00 +00:00' FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) INSERT INTO "
            "MeterData "
            "(MeterId, MeterNumber, Date, ComputerDate) SELECT 901, 500002, '2024-01-01 00:00:00 +00:00', "
            "'2024-01-01 00:00:00 +00:00' FROM n;")
            .arg(kReadings)));
    const QString gone = QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = 900");
    ASSERT_EQ(Count(database, gone), kReadings);

    QProcess program;
    Start(program, true);
    // The removal's first step is done, and its second one is under way.
    QByteArray said;
    while (!said.contains("UNDER WAY") && program.waitForReadyRead(60000))
        said += program.readAllStandardOutput();
    ASSERT_TRUE(said.contains("UNDER WAY"))
        << said.toStdString() << program.readAllStandardError().toStdString();
    const QString temporary = PutTemporaryFile(data);
    ASSERT_FALSE(temporary.isEmpty());
    // The wait only keeps a program that ignores the signal from holding up the test.
    ASSERT_TRUE(EndBySigterm(program, 60000)) << "SIGTERM was ignored while a meter's readings were removed";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardOutput().toStdString();
    EXPECT_FALSE(QFile::exists(temporary)) << "the quit path did not run to its end";
    EXPECT_FALSE(QFile::exists(data + "/Vantrel Lumo.lock"));
    // Cut short: the row is still marked, and holds what is left of its readings.
    const qint64 left = Count(database, gone);
    EXPECT_GT(left, 0);
    EXPECT_LT(left, kReadings);
    EXPECT_EQ(Count(database, QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = 900 AND Number = -900")),
              1);

    QProcess next;
    Start(next, false);
    EXPECT_TRUE(test::WaitUntil(
        [&] { return Count(database, QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = 900")) == 0; },
        120000));
    ASSERT_TRUE(EndBySigterm(next, 60000));
    EXPECT_EQ(Count(database, gone), 0);
    EXPECT_EQ(
        Count(database,
              QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = 901 AND MeterNumber = 500002")),
        5);
    EXPECT_EQ(
        Count(database, QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = 901 AND Number = 500002")), 1);
}

// A quit the user chose, with the backup "at quit": while its backup copies (held in the flush of
// its copy), the process is killed (SIGKILL, a power cut's stand-in as far as the settings go).
// The backup was owed on the disk before the copy began, though the quit holds the settings'
// saves until its end: the next start makes it.
TEST_F(ProgramTest, AKillDuringAChosenQuitsBackupLeavesItOwedAndTheNextStartMakesIt)
{
    const QString database = Database();
    const QString backups = mHome.path() + "/Backups";
    ASSERT_TRUE(QDir().mkpath(backups));
    {
        QProcess first;
        Start(first, false);
        ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(database + "-wal"); }, 60000))
            << first.readAllStandardError().toStdString();
        ASSERT_TRUE(EndBySigterm(first, 60000));
    }
    ASSERT_NO_FATAL_FAILURE(test::ChangeSettings(mHome.path(), [&](QJsonObject& values) {
        values.insert("AutoBackupSchedule", QJsonObject{{"int32", 2}}); // at quit
        values.insert("AutoBackupFolder", QJsonObject{{"text", backups}});
        values.insert("AutoBackupRemoveData", QJsonObject{{"bool", false}});
    }));
    const auto inBackups = [&] { return QDir(backups).entryList(QDir::Files | QDir::Hidden); };
    const auto made = [&] { return QDir(backups).entryList({"Lumo Backup *.db"}, QDir::Files); };

    QProcess program;
    Start(program, false, backups);
    // The copy is under way.
    QByteArray said;
    while (!said.contains("BACKING UP") && program.waitForReadyRead(60000))
        said += program.readAllStandardOutput();
    ASSERT_TRUE(said.contains("BACKING UP"))
        << said.toStdString() << program.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGKILL), 0);
    ASSERT_TRUE(program.waitForFinished(lumo::test::kHangGuardMs));
    EXPECT_EQ(test::SettingsValues(mHome.path()).value("QuitBackupDue"), QJsonObject({{"bool", true}}))
        << "the owed backup was not on the disk before the copy: " << inBackups().join(", ").toStdString()
        << " " << QJsonDocument(test::SettingsValues(mHome.path())).toJson().toStdString()
        << program.readAllStandardError().toStdString();
    // What the killed copy left is the backup's own matter (its next check removes a partial one).
    const QStringList killed = made();
    // A backup is named by its second: the next one is not to take the killed one's name.
    ASSERT_TRUE(test::WaitUntil([&] {
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        return !killed.contains(QStringLiteral("Lumo Backup %1.db").arg(now));
    }));

    QProcess next;
    Start(next, false);
    const auto madeAgain = [&] {
        QStringList now = made();
        for (const QString& name : killed)
            now.removeAll(name);
        return now;
    };
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            return madeAgain().size() == 1 &&
                   test::SettingsValues(mHome.path()).value("QuitBackupDue") == QJsonObject({{"bool", false}});
        },
        120000))
        << inBackups().join(", ").toStdString() << next.readAllStandardError().toStdString();
    ASSERT_TRUE(EndBySigterm(next, 60000));
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
}
