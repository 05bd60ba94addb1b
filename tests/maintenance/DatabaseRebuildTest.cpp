#include "maintenance/DatabaseRebuild.h"

#include "platform/SQLiteTool.h"

#include "support/SqlFiles.h"
#include "support/TestStop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

using lumo::maintenance::DatabaseRebuild;
using lumo::test::ExecOnFile;

namespace {

QString One(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* statement = nullptr;
    QString value = QStringLiteral("<error>");
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void MakeReadings(const QString& file, int rows)
{
    ExecOnFile(file,
               QStringLiteral("PRAGMA page_size=4096; CREATE TABLE R(Id INTEGER PRIMARY KEY, V TEXT);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                              " INSERT INTO R SELECT i, printf('%.200c', 'x') FROM n;")
                   .arg(rows)
                   .toUtf8()
                   .constData());
}

}  // namespace

TEST(DatabaseRebuildTest, DerivedNamesReplaceTheFirstDbOnly)
{
    EXPECT_EQ(DatabaseRebuild::BackupName("/d/Site.db"), "/d/Site (Backup).db");
    EXPECT_EQ(DatabaseRebuild::DumpName("/d/Site.db"), "/d/Site.sql");
    EXPECT_EQ(DatabaseRebuild::BackupName("/d/a.db.db"), "/d/a (Backup).db.db");
    EXPECT_EQ(DatabaseRebuild::DumpName("/d/a.DB.db"), "/d/a.sql.db");
    EXPECT_EQ(DatabaseRebuild::BackupName("/x.db/plain"), "");
}

TEST(DatabaseRebuildTest, RebuildsInPlaceKeepingABackupInAFolderWithAwkwardCharacters)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/it's \"a\" $PATH `date` \\ folder");
    QDir().mkpath(folder);
    const QString database = folder + QStringLiteral("/Site.db");
    MakeReadings(database, 500);
    const QByteArray original = Bytes(database);
    QFile(database + "-shm").open(QIODevice::WriteOnly);  // a stale companion of the old file

    const auto result = DatabaseRebuild::Run(database);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_FALSE(result.salvaged);
    EXPECT_EQ(One(database, "SELECT count(*) FROM R"), "500");
    EXPECT_EQ(One(database, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Bytes(folder + "/Site (Backup).db"), original);
    EXPECT_FALSE(QFileInfo::exists(folder + "/Site.sql"));
    EXPECT_FALSE(QFileInfo::exists(database + "-shm"));
    EXPECT_FALSE(QFileInfo::exists(DatabaseRebuild::LoadName(database)));

    // A later rebuild replaces the earlier backup copy.
    ASSERT_TRUE(DatabaseRebuild::Run(database).ok);
    EXPECT_EQ(One(folder + "/Site (Backup).db", "SELECT count(*) FROM R"), "500");
}

TEST(DatabaseRebuildTest, DamagedFileIsSalvaged)
{
    QTemporaryDir dir;
    const QString database = dir.path() + "/Damaged.db";
    MakeReadings(database, 4000);
    {
        QFile damaged(database);
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        ASSERT_TRUE(damaged.seek(29 * 4096));
        damaged.write(QByteArray(3 * 4096, '\x5a'));
    }
    ASSERT_NE(One(database, "PRAGMA integrity_check"), "ok");
    const auto result = DatabaseRebuild::Run(database);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_TRUE(result.salvaged);
    EXPECT_EQ(One(database, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(One(database, "SELECT max(Id) FROM R"), "4000");
    EXPECT_GT(One(database, "SELECT count(*) FROM R").toInt(), 3000);
}

TEST(DatabaseRebuildTest, FailuresLeaveTheDatabaseAsItWas)
{
    QTemporaryDir dir;
    // The reload fails: a row that its table's CHECK refuses.
    const QString database = dir.path() + "/Checked.db";
    ExecOnFile(database, "CREATE TABLE T(V INTEGER CHECK (V > 0)); INSERT INTO T VALUES (1);"
                         "PRAGMA ignore_check_constraints=ON; INSERT INTO T VALUES (-1);");
    QFile(database + "-journal").open(QIODevice::WriteOnly);
    const QByteArray before = Bytes(database);
    auto result = DatabaseRebuild::Run(database);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.contains("reloaded")) << result.message.toStdString();
    EXPECT_EQ(Bytes(database), before);
    EXPECT_TRUE(QFileInfo::exists(database + "-journal"));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Checked (Backup).db"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Checked.sql"));
    EXPECT_FALSE(QFileInfo::exists(DatabaseRebuild::LoadName(database)));

    // Not a database at all: nothing to dump, nothing deleted.
    const QString notes = dir.path() + "/Notes.db";
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'n'));
    file.close();
    result = DatabaseRebuild::Run(notes);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(Bytes(notes), QByteArray(4096, 'n'));

    // A name without ".db" is refused before anything is written.
    const QString plain = dir.path() + "/Plain";
    MakeReadings(plain, 3);
    result = DatabaseRebuild::Run(plain);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter("Plain").size(), 1);
}

// A rebuild cut short (the program killed during the dump, or during the load) leaves its dump and
// the file being loaded; the next start or rebuild removes those, never the database, its backup
// copy or an SQL file of the user's.
TEST(DatabaseRebuildTest, LeftoversOfARebuildCutShortGoAtTheNextRebuild)
{
    QTemporaryDir dir;
    const QString site = dir.path() + "/Site.db";
    const QString other = dir.path() + "/Other.db";
    MakeReadings(site, 3000);
    MakeReadings(other, 20);
    const QByteArray siteBytes = Bytes(site);
    // The state a kill leaves, made by the same tools a rebuild uses: the backup copy, a whole dump,
    // and the new file loaded part way from the dump cut in half.
    ASSERT_TRUE(QFile::copy(site, dir.path() + "/Site (Backup).db"));
    ASSERT_TRUE(lumo::platform::SQLiteTool::Dump(site, dir.path() + "/Site.sql").ok);
    const QByteArray wholeDump = Bytes(dir.path() + "/Site.sql");
    {
        QFile half(dir.path() + "/half.txt");
        ASSERT_TRUE(half.open(QIODevice::WriteOnly));
        half.write(wholeDump.left(wholeDump.size() / 2));
    }
    EXPECT_FALSE(lumo::platform::SQLiteTool::Load(dir.path() + "/half.txt", DatabaseRebuild::LoadName(site)).ok);
    ASSERT_TRUE(QFileInfo::exists(DatabaseRebuild::LoadName(site)));
    // Another database's dump cut short while it was written, with no load begun.
    ASSERT_TRUE(QFile::copy(dir.path() + "/half.txt", dir.path() + "/Other.sql"));
    QFile::remove(dir.path() + "/half.txt");
    // The user's own SQL files beside databases: a whole dump, and a script of another kind.
    const QString mine = dir.path() + "/Mine.db";
    MakeReadings(mine, 5);
    ASSERT_TRUE(lumo::platform::SQLiteTool::Dump(mine, dir.path() + "/Mine.sql").ok);
    const QString script = dir.path() + "/Script.sql";
    MakeReadings(dir.path() + "/Script.db", 5);
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("UPDATE R SET V = 'y'\n");
    }
    MakeReadings(dir.path() + "/Rebuilt.db", 5);
    const QStringList keep = {"Mine.db",   "Mine.sql",   "Other.db",         "Rebuilt (Backup).db", "Rebuilt.db",
                              "Script.db", "Script.sql", "Site (Backup).db", "Site.db"};

    // The next rebuild, of another database, clears the folder first.
    ASSERT_TRUE(DatabaseRebuild::Run(dir.path() + "/Rebuilt.db").ok);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name).join(" | ").toStdString(), keep.join(" | ").toStdString());
    EXPECT_EQ(Bytes(site), siteBytes);
    EXPECT_EQ(Bytes(dir.path() + "/Site (Backup).db"), siteBytes);
    EXPECT_EQ(Bytes(script), "UPDATE R SET V = 'y'\n");

    // Nothing more goes at a second look, and a folder named twice is looked at once.
    EXPECT_TRUE(DatabaseRebuild::RemoveLeftovers(QStringList{dir.path(), dir.path() + "/."}).isEmpty());
}

// A rebuild stopped at any step (the backup copy, the dump, the load) leaves the database and an
// earlier backup copy as they were, and neither its dump nor its new file.
TEST(DatabaseRebuildTest, AStoppedRebuildLeavesEveryFileAsItWas)
{
    QTemporaryDir dir;
    const QString database = dir.path() + "/Site.db";
    const QString backup = dir.path() + "/Site (Backup).db";
    MakeReadings(database, 20000);
    const QByteArray before = Bytes(database);
    struct Case {
        const char* what;
        std::function<bool()> stopWhen;
    };
    const Case cases[] = {
        {"during the backup copy", [] { return true; }},
        {"during the dump", [&] { return QFileInfo::exists(DatabaseRebuild::DumpName(database)); }},
        {"during the load", [&] { return QFileInfo::exists(DatabaseRebuild::LoadName(database)); }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        {
            QFile earlier(backup);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
            earlier.write("an earlier backup copy");
        }
        const auto result = DatabaseRebuild::Run(database, lumo::test::TestStop(item.stopWhen));
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.stopped) << result.message.toStdString();
        EXPECT_EQ(Bytes(database), before);
        EXPECT_FALSE(QFileInfo::exists(DatabaseRebuild::DumpName(database)));
        EXPECT_FALSE(QFileInfo::exists(DatabaseRebuild::LoadName(database)));
        // Stopped in the copy, the earlier copy stays; after it, the new copy is whole.
        const QByteArray copy = Bytes(backup);
        EXPECT_TRUE(copy == "an earlier backup copy" || copy == before);
    }
}
