// A run that stores readings with the time zones and carriers attached, ended by SIGKILL mid-way,
// then the start-up task of the next run on the same folder: no journal of a commit across files
// is beside the database, and what an earlier release's killed commit left there goes, unless a
// journal that is still to be rolled back names it.
#include "preferences/ApplicationPreferences.h"
#include "storage/LumoDatabase.h"
#include "support/SqlFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/tools/DatabaseInitStartupTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <csignal>

using namespace lumo;

namespace {

const char kDatabaseName[] = "Vantrel Metering Database.db";

// The files beside `database` named as the engine names a journal of all the files of a commit.
QStringList SuperJournalsBeside(const QString& database)
{
    const QFileInfo info(database);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + QStringLiteral("-mj*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// The child's side: the database opened and the reference files attached as the start does, then
// readings stored one transaction each, as the meters' reads store them, until killed.
TEST(SuperJournalsAfterAKill, Child)
{
    const QString data = qEnvironmentVariable("LUMO_KILLED_DATA");
    if (data.isEmpty())
        GTEST_SKIP() << "run by NoneIsLeftAfterTheNextStart";
    auto* db = storage::LumoDatabase::GetInstance(true);
    ASSERT_TRUE(db->Initialize(data + QLatin1Char('/') + QLatin1String(kDatabaseName)));
    ASSERT_TRUE(db->AttachDatabase(data + QStringLiteral("/timezones.sqlite"), QStringLiteral("timezones")));
    ASSERT_TRUE(db->AttachDatabase(data + QStringLiteral("/carriers.sqlite"), QStringLiteral("carriers")));
    for (qint64 i = 0;; ++i) {
        ASSERT_TRUE(db->BeginImmediateTransaction(5000)) << db->ErrorMessage().toStdString();
        db->SQLExecute(QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, "
                                      "ComputerDate, KilowattHour) VALUES (1, 17, 4, ?, ?, ?)"),
                       {QStringLiteral("2026-01-01 00:00:00 +00:00"),
                        QStringLiteral("2026-01-01 00:00:00 +00:00"), double(i)});
        db->Commit();
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        if (i == 50) {
            std::printf("UNDER WAY\n");
            std::fflush(stdout);
        }
    }
}

// The run killed while it stores readings; before it, an earlier release left two journals of
// commits across files beside the database: one that no journal names (its commit was whole) and
// one that a journal of another file, still to be rolled back, points back to. The next start
// leaves the second alone and nothing else of that form, and the readings stored are there.
TEST(SuperJournalsAfterAKill, NoneIsLeftAfterTheNextStart)
{
    const test::TestsOwnStatements own;
    QTemporaryDir home;
    const QString data = home.path() + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(data));
    const QString database = data + QLatin1Char('/') + QLatin1String(kDatabaseName);
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
    auto* db = storage::LumoDatabase::GetInstance(true);
    ASSERT_TRUE(db->Initialize(database));
    db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Barn', 17, 12)"));
    db->Close();
    test::ExecOnFile(data + QStringLiteral("/timezones.sqlite"), "CREATE TABLE t(x INTEGER)");
    test::ExecOnFile(data + QStringLiteral("/carriers.sqlite"), "CREATE TABLE t(x INTEGER)");

    const QString whole = database + QStringLiteral("-mj1a2b3c4d");
    test::WriteFile(whole, QFile::encodeName(data + QStringLiteral("/timezones.sqlite-journal")) + '\0' +
                               QFile::encodeName(data + QStringLiteral("/carriers.sqlite-journal")) + '\0');
    const QString named = database + QStringLiteral("-mj5E6F7A8B");
    const QString hot = data + QStringLiteral("/Imported.db-journal");
    test::WriteFile(named, QFile::encodeName(hot) + '\0');
    test::WriteFile(data + QStringLiteral("/Imported.db"), QByteArray(4096, 'd'));
    test::WriteFile(hot, QByteArray(512, 'j') + test::SuperJournalPointer(QFile::encodeName(named)));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMO_KILLED_DATA"), data);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SuperJournalsAfterAKill.Child")});
    ASSERT_TRUE(child.waitForStarted(test::kHangGuardMs));
    QByteArray said;
    while (!said.contains("UNDER WAY") && child.waitForReadyRead(60000))
        said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains("UNDER WAY"))
        << said.toStdString() << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(-1));

    {
        auto start = core::TaskJVQ::Create<ui::tools::DatabaseInitStartupTask>(database, data);
        QSignalSpy done(start.get(), &core::TaskJVQ::PostRun);
        start->Run();
        ASSERT_TRUE(test::WaitUntil([&] { return done.count() == 1; }, 60000));
        EXPECT_EQ(start->Status(), ui::tools::DatabaseInitStartupTask::Finished);
    }
    EXPECT_EQ(SuperJournalsBeside(database), QStringList{QFileInfo(named).fileName()});
    EXPECT_TRUE(QFileInfo::exists(hot));
    auto readings = db->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData"));
    ASSERT_TRUE(readings);
    EXPECT_GT(readings->FieldAt(1).toLongLong(), 50);
    db->Close();
}
