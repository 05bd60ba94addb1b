#include "maintenance/DatabaseRebuild.h"

#include "platform/SQLiteTool.h"
#include "preferences/AppPreferences.h"
#include "preferences/ApplicationPreferences.h"
#include "storage/RecordedPaths.h"

#include "support/SqlFiles.h"
#include "support/TestStop.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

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

// The rebuild's temporary files in `folder` (hidden, of our own form).
QStringList TemporaryFiles(const QString& folder)
{
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (DatabaseRebuild::IsTemporaryName(name))
            found << name;
    return found;
}

QStringList RecordedFolders()
{
    return lumo::storage::RecordedPaths(lumo::preferences::NativePreferenceKeys::RebuildFolders).All();
}

using lumo::test::ModeOf;

}  // namespace

TEST(DatabaseRebuildTest, DerivedNamesReplaceTheFirstDbOnly)
{
    EXPECT_EQ(DatabaseRebuild::BackupName("/d/Site.db"), "/d/Site (Backup).db");
    EXPECT_EQ(DatabaseRebuild::BackupName("/d/a.db.db"), "/d/a (Backup).db.db");
    EXPECT_EQ(DatabaseRebuild::BackupName("/x.db/plain"), "");
}

// The temporary files carry a random part of our own form, the same for the dump and the new
// file of one rebuild and another for the next; a name without it is the user's.
TEST(DatabaseRebuildTest, TemporaryFilesHaveNamesOfOurOwnForm)
{
    const auto files = DatabaseRebuild::NewTemporaryFiles("/d/Site.db");
    EXPECT_TRUE(QRegularExpression(R"(^/d/\.Site\.db\.lumo-[0-9a-f]{16}\.sql$)").match(files.dump).hasMatch())
        << files.dump.toStdString();
    EXPECT_EQ(files.loading, files.dump.chopped(4) + ".rebuilding");
    EXPECT_NE(DatabaseRebuild::NewTemporaryFiles("/d/Site.db").dump, files.dump);
    for (const QString& ours : {QFileInfo(files.dump).fileName(), QFileInfo(files.loading).fileName(),
                                QFileInfo(files.loading).fileName() + "-journal"})
        EXPECT_TRUE(DatabaseRebuild::IsTemporaryName(ours)) << ours.toStdString();
    for (const char* users :
         {"Site.sql", "Site.db.rebuilding", "user.rebuilding", "user.rebuilding-journal",
          ".Site.db.rebuilding", ".Site.db.lumo-0123456789abcde.sql",
          ".Site.db.lumo-0123456789abcdef.sql-journal", ".Site.db.lumo-0123456789ABCDEF.sql",
          ".Site.db.lumo-0123456789abcdef.sql.txt", "Site.db.lumo-0123456789abcdef.sql"})
        EXPECT_FALSE(DatabaseRebuild::IsTemporaryName(users)) << users;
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
    EXPECT_EQ(TemporaryFiles(folder), QStringList());
    EXPECT_FALSE(QFileInfo::exists(database + "-shm"));
    EXPECT_EQ(ModeOf(database), 0600);
    EXPECT_EQ(RecordedFolders(), QStringList()) << "the folder is forgotten once the rebuild has ended";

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
    EXPECT_EQ(TemporaryFiles(dir.path()), QStringList());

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

// A rebuild cut short (the program killed during the dump, or during the load) leaves its dump,
// the file being loaded and its journal in a folder recorded for it; the next start or rebuild
// removes those, and nothing else: not the database, its backup copy, a file of the user's named
// like ours without the random part (whatever it holds), a link named like ours, a file of our
// form of another user, or files of our form in a folder that no rebuild recorded. (The backup
// copy's temporary copy is the copies' clean-up's, in the folders recorded for copies.)
TEST(DatabaseRebuildTest, LeftoversOfARebuildCutShortGoAtTheNextRebuild)
{
    lumo::preferences::InstallApplicationPreferences(
        std::make_shared<lumo::preferences::ApplicationPreferences>());
    QTemporaryDir dir;
    QTemporaryDir unrecorded;
    QTemporaryDir target;
    const QString site = dir.path() + "/Site.db";
    MakeReadings(site, 3000);
    const QByteArray siteBytes = Bytes(site);
    // The state a kill leaves, made by the same tools a rebuild uses: the backup copy, a whole dump,
    // and the new file loaded part way from the dump cut in half.
    ASSERT_TRUE(QFile::copy(site, dir.path() + "/Site (Backup).db"));
    const auto killed = DatabaseRebuild::NewTemporaryFiles(site);
    ASSERT_TRUE(lumo::platform::SQLiteTool::Dump(site, killed.dump).ok);
    const QByteArray wholeDump = Bytes(killed.dump);
    {
        QFile half(target.path() + "/half.txt");
        ASSERT_TRUE(half.open(QIODevice::WriteOnly));
        half.write(wholeDump.left(wholeDump.size() / 2));
    }
    EXPECT_FALSE(lumo::platform::SQLiteTool::Load(target.path() + "/half.txt", killed.loading).ok);
    ASSERT_TRUE(QFileInfo::exists(killed.loading));
    lumo::test::WriteFile(killed.loading + "-journal", "a journal");
    lumo::storage::RecordedPaths(lumo::preferences::NativePreferenceKeys::RebuildFolders).Add(dir.path());
    // Another user's rebuild beside ours (the test runs as root: else there is no other owner).
    const auto theirs = DatabaseRebuild::NewTemporaryFiles(dir.path() + "/Theirs.db");
    lumo::test::WriteFile(theirs.loading, "another user's");
    if (::chown(QFile::encodeName(theirs.loading).constData(), 65534, 65534) != 0)
        QFile::remove(theirs.loading);

    // The user's own files, named like ours without the random part, whatever they hold.
    lumo::test::WriteFile(dir.path() + "/user.rebuilding", "the user's notes");
    lumo::test::WriteFile(dir.path() + "/user.rebuilding-journal", "the user's");
    lumo::test::WriteFile(dir.path() + "/user.sql", "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n");
    lumo::test::WriteFile(dir.path() + "/Site.sql", "");
    lumo::test::WriteFile(dir.path() + "/Site.db.rebuilding", "the user's");
    lumo::test::WriteFile(site + ".0123456789abcdef.copying", "the user's");
    MakeReadings(dir.path() + "/mine.db", 5);
    ASSERT_TRUE(lumo::platform::SQLiteTool::Dump(dir.path() + "/mine.db", dir.path() + "/mine.sql").ok);
    MakeReadings(dir.path() + "/empty.db", 5);
    lumo::test::WriteFile(dir.path() + "/empty.sql", "");
    // Links named like ours, to a file and a folder with contents.
    lumo::test::WriteFile(target.path() + "/kept.txt", "the user's");
    ASSERT_TRUE(QFile::link(target.path() + "/kept.txt", dir.path() + "/.Site.db.lumo-00112233445566ff.sql"));
    ASSERT_TRUE(QFile::link(target.path(), dir.path() + "/.Site.db.lumo-00112233445566ff.rebuilding"));
    // Our own form in a folder no rebuild recorded.
    const auto elsewhere = DatabaseRebuild::NewTemporaryFiles(unrecorded.path() + "/Site.db");
    lumo::test::WriteFile(elsewhere.dump, "not ours to judge");
    lumo::test::WriteFile(elsewhere.loading, "not ours to judge");

    QStringList keep =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& ours : {killed.dump, killed.loading, killed.loading + "-journal"})
        keep.removeOne(QFileInfo(ours).fileName());
    MakeReadings(dir.path() + "/Rebuilt.db", 5);
    keep << "Rebuilt (Backup).db"
         << "Rebuilt.db";
    keep.sort();

    // The next rebuild, of another database, clears the folder first.
    ASSERT_TRUE(DatabaseRebuild::Run(dir.path() + "/Rebuilt.db").ok);
    QStringList left =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left.join(" | ").toStdString(), keep.join(" | ").toStdString());
    EXPECT_EQ(Bytes(site), siteBytes);
    EXPECT_EQ(Bytes(dir.path() + "/Site (Backup).db"), siteBytes);
    EXPECT_EQ(Bytes(dir.path() + "/user.rebuilding"), "the user's notes");
    EXPECT_EQ(Bytes(target.path() + "/kept.txt"), "the user's");
    EXPECT_EQ(Bytes(elsewhere.dump), "not ours to judge");
    EXPECT_EQ(Bytes(elsewhere.loading), "not ours to judge");
    EXPECT_EQ(RecordedFolders(), QStringList());

    // Nothing more goes at a second look.
    EXPECT_TRUE(DatabaseRebuild::RemoveLeftovers().isEmpty());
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
        {"during the dump", [&] { return !TemporaryFiles(dir.path()).filter(".sql").isEmpty(); }},
        {"during the load", [&] { return !TemporaryFiles(dir.path()).filter(".rebuilding").isEmpty(); }},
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
        EXPECT_EQ(TemporaryFiles(dir.path()), QStringList());
        EXPECT_EQ(RecordedFolders(), QStringList());
        // Stopped in the copy, the earlier copy stays; after it, the new copy is whole.
        const QByteArray copy = Bytes(backup);
        EXPECT_TRUE(copy == "an earlier backup copy" || copy == before);
    }
}
