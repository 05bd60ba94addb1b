// The built program records its start and its end in the encrypted history file.
#include "events/HistoryKeys.h"
#include "storage/PersistentDatabase.h"
#include "support/SpawnedProgram.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumo;

namespace {

// The subjects of the log lines in the file, oldest first; empty while it cannot be read.
QStringList LogLines(const QString& file, const QByteArray& key)
{
    if (!QFile::exists(file))
        return {};
    storage::PersistentDatabase database;
    database.SetDatabaseFile(file);
    if (!database.Connect() || !database.SetEncryptionKey(key))
        return {};
    const auto records = database.SQLSelect(
        QStringLiteral("SELECT event_subject FROM events WHERE event_visible = 0 ORDER BY DATETIME(event_time), rowid;"));
    QStringList lines;
    if (records)
        for (const auto& row : records->Rows())
            lines << row.at(0).toString();
    return lines;
}

}  // namespace

TEST(ProgramHistoryTest, StartAndQuitAreLoggedInTheEncryptedHistory)
{
    const QString binary = QStringLiteral(LUMO_BINARY_DIR) + QStringLiteral("/vantrel-lumo");
    ASSERT_TRUE(QFileInfo(binary).isExecutable()) << "build the vantrel-lumo target first";
    QTemporaryDir home;
    QDir().mkpath(home.path() + QStringLiteral("/runtime"));
    QFile(home.path() + QStringLiteral("/runtime"))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The variables set for the program on top of the test's own.
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VANTREL_LUMO_UNATTENDED"), QStringLiteral("1"));
    // No keychain in reach: the history keeps the shared key until one of its own can be kept.
    lumo::test::PutSessionBusOutOfReach(env);

    // Started as the other children of the tests are, so that ThreadSanitizer keeps checking
    // this thread after it.
    lumo::test::SpawnedProgram program(binary, {}, lumo::test::SpawnedProgram::Errors::Dropped, env.toStringList());
    ASSERT_TRUE(program.Started());
    const QString file = home.path() + QStringLiteral("/.local/share/vantrel-lumo/Events.sqlite");
    const QByteArray key = events::HistoryKeys::DatabasePassword();
    EXPECT_TRUE(test::WaitUntil([&] {
        program.ReadAvailable();  // what it writes never fills the pipe
        return LogLines(file, key) == QStringList{QStringLiteral("Lumo Started")};
    }))
        << LogLines(file, key).join(QLatin1Char(',')).toStdString();

    program.Terminate();  // SIGTERM: the same quit path as the menu
    ASSERT_TRUE(program.WaitForExit(lumo::test::kHangGuardMs));
    EXPECT_EQ(LogLines(file, key), (QStringList{QStringLiteral("Lumo Started"), QStringLiteral("Lumo Ended")}));
    EXPECT_TRUE(LogLines(file, {}).isEmpty()) << "unreadable without its key";
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("Lumo Started"));
}
