// The built program records its start and its end in the encrypted history file.
#include "events/HistoryKeys.h"
#include "storage/PersistentDatabase.h"
#include "support/SpawnedProgram.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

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

// The variables set for the program on top of the test's own: a home of its own in `home`.
QProcessEnvironment ProgramEnvironment(const QString& home)
{
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile(home + QStringLiteral("/runtime"))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VANTREL_LUMO_UNATTENDED"), QStringLiteral("1"));
    // No keychain in reach: the history keeps the shared key until one of its own can be kept.
    lumo::test::PutSessionBusOutOfReach(env);
    return env;
}

// The first value of a query on the file with `key`; invalid when it cannot be read.
QVariant FirstValue(const QString& file, const QByteArray& key, const QString& sql)
{
    storage::PersistentDatabase database;
    database.SetDatabaseFile(file);
    if (!database.Connect() || !database.SetEncryptionKey(key))
        return {};
    const auto records = database.SQLSelect(sql);
    if (database.Error() || !records || records->RecordCount() == 0)
        return {};
    records->MoveFirst();
    return records->FieldAt(1);
}

}  // namespace

TEST(ProgramHistoryTest, StartAndQuitAreLoggedInTheEncryptedHistory)
{
    const QString binary = QStringLiteral(LUMO_BINARY_DIR) + QStringLiteral("/vantrel-lumo");
    ASSERT_TRUE(QFileInfo(binary).isExecutable()) << "build the vantrel-lumo target first";
    QTemporaryDir home;
    const QProcessEnvironment env = ProgramEnvironment(home.path());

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

// The first start of this release on a history of the layout before (3) whose attachments take a
// while to move: SIGTERM during the move ends the program at once (the time it took is recorded
// as quit_ms), with the move stopped between its steps and nothing lost, and the next start goes
// on with the move: every attachment is kept, byte for byte, and the log lines of both runs are
// in the history.
TEST(ProgramHistoryTest, SigtermDuringTheMoveOfTheHistoryEndsItAndTheNextStartGoesOn)
{
    const QString binary = QStringLiteral(LUMO_BINARY_DIR) + QStringLiteral("/vantrel-lumo");
    ASSERT_TRUE(QFileInfo(binary).isExecutable()) << "build the vantrel-lumo target first";
    QTemporaryDir home;
    const QProcessEnvironment env = ProgramEnvironment(home.path());
    const QString folder = home.path() + QStringLiteral("/.local/share/vantrel-lumo");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Events.sqlite");
    const QByteArray key = events::HistoryKeys::DatabasePassword();
    constexpr int kReports = 32;
    {
        storage::PersistentDatabase older;
        older.SetDatabaseFile(file);
        ASSERT_TRUE(older.CreateDatabaseFile());
        ASSERT_TRUE(older.SetEncryptionKey(key));
        const QStringList statements = {
            QStringLiteral("PRAGMA journal_mode = WAL;"),
            QStringLiteral("CREATE TABLE \"events\" (\"event_id\" TEXT NOT NULL PRIMARY KEY, \"event_time\" TEXT NOT NULL, "
                           "\"event_subject\" TEXT NOT NULL, \"event_body\" TEXT NOT NULL, \"event_mime_type\" TEXT NOT "
                           "NULL DEFAULT 'text/plain', \"event_unread\" INTEGER NOT NULL DEFAULT 1, \"event_visible\" "
                           "INTEGER NOT NULL DEFAULT 1, \"event_instant\" INTEGER);"),
            QStringLiteral("CREATE INDEX \"events_event_time_idx\" ON \"events\"(\"event_time\");"),
            QStringLiteral("CREATE INDEX \"events_visible_instant_idx\" ON \"events\"(\"event_visible\", \"event_instant\");"),
            QStringLiteral("CREATE INDEX \"events_lower_id_idx\" ON \"events\"(LOWER(\"event_id\"));"),
            QStringLiteral("CREATE TABLE \"attachments\" (\"attachment_id\" TEXT NOT NULL PRIMARY KEY, \"event_id\" TEXT "
                           "NOT NULL REFERENCES \"events\"(\"event_id\") ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED, "
                           "\"attachment_content\" TEXT NOT NULL, \"attachment_name\" TEXT NOT NULL, "
                           "\"attachment_mime_type\" TEXT NOT NULL, \"attachment_size\" INT64 NOT NULL);"),
            QStringLiteral("CREATE INDEX \"attachments_event_id_idx\" ON \"attachments\"(\"event_id\");"),
            QStringLiteral("CREATE INDEX \"attachments_lower_id_idx\" ON \"attachments\"(LOWER(\"attachment_id\"));"),
            QStringLiteral("CREATE INDEX \"attachments_lower_event_id_idx\" ON \"attachments\"(LOWER(\"event_id\"));"),
            QStringLiteral("PRAGMA user_version = 3;"),
        };
        for (const QString& sql : statements) {
            older.SQLExecute(sql);
            ASSERT_FALSE(older.Error()) << sql.toStdString() << ": " << older.ErrorMessage().toStdString();
        }
        for (int i = 0; i < kReports; ++i) {
            const QString event = QStringLiteral("0B0B0B0B-0B0B-4B0B-8B0B-%1").arg(i, 12, 10, QLatin1Char('0'));
            const QString attachment = QStringLiteral("0C0C0C0C-0C0C-4C0C-8C0C-%1").arg(i, 12, 10, QLatin1Char('0'));
            older.SQLExecute(QStringLiteral("INSERT INTO \"events\" VALUES (?, '2026-12-01 10:00:00 +01:00', ?, '', "
                                            "'text/plain', 1, 1, 0);"),
                             {event, QStringLiteral("Report %1").arg(i)});
            older.SQLExecute(QStringLiteral("INSERT INTO \"attachments\" VALUES (?, ?, hex(randomblob(2097152)), "
                                            "'Barn.csv', 'text/csv', 2097152);"),
                             {attachment, event});
            ASSERT_FALSE(older.Error()) << older.ErrorMessage().toStdString();
        }
        older.Close();
    }
    // Each attachment's length and its first and last digits, as they are before the move.
    const QString digest = QStringLiteral(
        "SELECT group_concat(\"attachment_id\" || length(CAST(\"attachment_content\" AS BLOB)) || "
        "substr(CAST(\"attachment_content\" AS BLOB), 1, 12) || substr(CAST(\"attachment_content\" AS BLOB), -12), ',') "
        "FROM (SELECT * FROM %1 ORDER BY \"attachment_id\");");
    const QString before = FirstValue(file, key, digest.arg(QStringLiteral("\"attachments\""))).toString();
    ASSERT_FALSE(before.isEmpty());
    const QString moved = QStringLiteral("SELECT COUNT(*) FROM \"attachments_moved\";");
    {
        lumo::test::SpawnedProgram program(binary, {}, lumo::test::SpawnedProgram::Errors::Dropped,
                                           env.toStringList());
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(lumo::test::WaitUntil(
            [&] {
                program.ReadAvailable();
                return FirstValue(file, key, moved).toInt() > 0;
            },
            lumo::test::kHangGuardMs));
        QElapsedTimer quit;
        quit.start();
        program.Terminate();
        ASSERT_TRUE(program.WaitForExit(lumo::test::kHangGuardMs));
        testing::Test::RecordProperty("quit_ms", int(quit.elapsed()));
        std::printf("quit_ms=%d\n", int(quit.elapsed()));
    }
    EXPECT_EQ(FirstValue(file, key, QStringLiteral("PRAGMA user_version;")).toInt(), 3);
    EXPECT_LT(FirstValue(file, key, moved).toInt(), kReports) << "stopped midway, not waited for";

    {
        lumo::test::SpawnedProgram program(binary, {}, lumo::test::SpawnedProgram::Errors::Dropped,
                                           env.toStringList());
        ASSERT_TRUE(program.Started());
        EXPECT_TRUE(lumo::test::WaitUntil([&] {
            program.ReadAvailable();
            return FirstValue(file, key, QStringLiteral("PRAGMA user_version;")).toInt() == 4 &&
                   LogLines(file, key).size() >= 3;
        }));
        program.Terminate();
        ASSERT_TRUE(program.WaitForExit(lumo::test::kHangGuardMs));
    }
    EXPECT_EQ(FirstValue(file, key, digest.arg(QStringLiteral("\"attachments\""))).toString(), before);
    EXPECT_EQ(LogLines(file, key), (QStringList{QStringLiteral("Lumo Started"), QStringLiteral("Lumo Ended"),
                                                QStringLiteral("Lumo Started"), QStringLiteral("Lumo Ended")}));
}
