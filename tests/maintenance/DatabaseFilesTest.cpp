#include "maintenance/DatabaseFiles.h"

#include "support/DatabaseInAShell.h"
#include "support/SpawnedProgram.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

namespace DatabaseFiles = lumo::maintenance::DatabaseFiles;

namespace {

}  // namespace

// One rule for "the same file": whatever path leads to it (another spelling, a symbolic link to
// the file or to its folder, a hard link); two paths with no file yet are the same place when
// their folders are.
TEST(DatabaseFilesTest, SameFileFollowsEveryWayToTheFile)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    QDir().mkpath(data);
    const QString live = data + "/Vantrel Metering Database.db";
    lumo::test::WriteFile(live, "live");
    lumo::test::WriteFile(data + "/Other.db", "live");  // the same bytes, another file
    ASSERT_TRUE(QFile::link(live, dir.path() + "/link.db"));
    ASSERT_TRUE(QFile::link(data, dir.path() + "/folder link"));
    ASSERT_EQ(::link(QFile::encodeName(live).constData(), QFile::encodeName(dir.path() + "/hard.db").constData()), 0);
    struct Case {
        const char* what;
        QString a;
        QString b;
        bool same;
    };
    const Case cases[] = {
        {"itself", live, live, true},
        {"another spelling", live, data + "/../data/./Vantrel Metering Database.db", true},
        {"a symbolic link to the file", dir.path() + "/link.db", live, true},
        {"through a linked folder", dir.path() + "/folder link/Vantrel Metering Database.db", live, true},
        {"a hard link", dir.path() + "/hard.db", live, true},
        {"another file with the same bytes", data + "/Other.db", live, false},
        {"an existing file and a missing one", live, data + "/New.db", false},
        {"a missing file by two ways", data + "/New.db", dir.path() + "/folder link/New.db", true},
        {"two missing files", data + "/New.db", data + "/Newer.db", false},
        {"in missing folders", dir.path() + "/gone/x.db", dir.path() + "/gone/./x.db", true},
        {"an empty path", QString(), live, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(DatabaseFiles::SameFile(item.a, item.b), item.same);
        EXPECT_EQ(DatabaseFiles::SameFile(item.b, item.a), item.same);
    }
}

TEST(DatabaseFilesTest, FreeNameNumbersPastEveryTakenName)
{
    QTemporaryDir dir;
    EXPECT_EQ(DatabaseFiles::FreeName(dir.path(), "Site.db"), "Site.db");
    lumo::test::WriteFile(dir.path() + "/Site.db", "x");
    EXPECT_EQ(DatabaseFiles::FreeName(dir.path(), "Site.db"), "Site 2.db");
    lumo::test::WriteFile(dir.path() + "/Site 2.db", "x");
    ASSERT_TRUE(QFile::link(dir.path() + "/gone.db", dir.path() + "/Site 3.db"));  // a dangling link takes its name
    EXPECT_EQ(DatabaseFiles::FreeName(dir.path(), "Site.db"), "Site 4.db");
    lumo::test::WriteFile(dir.path() + "/Plain", "x");
    EXPECT_EQ(DatabaseFiles::FreeName(dir.path(), "Plain"), "Plain 2");
}

// The database manager lists the ".db" entries of the data folder, whatever their letter case
// and hidden ones too; companions, backups and other files stay out.
TEST(DatabaseFilesTest, DatabasesOfAFolder)
{
    QTemporaryDir dir;
    for (const char* name : {"Alpha.db", "beta.DB", ".hidden.db", "Alpha.db-wal", "Alpha.db-journal",
                             "Site.db.bak", "notes.txt", "db"})
        lumo::test::WriteFile(dir.path() + "/" + name, "x");
    const QString folder = QDir(dir.path()).absolutePath();
    EXPECT_EQ(DatabaseFiles::DatabasesIn(dir.path()),
              (QStringList{folder + "/.hidden.db", folder + "/Alpha.db", folder + "/beta.DB"}));
    EXPECT_EQ(DatabaseFiles::DatabasesIn(dir.path() + "/missing"), QStringList());
}

TEST(DatabaseFilesTest, ListingOfAFileOnDiskAndOfOneNotYetThere)
{
    QTemporaryDir dir;
    const QDateTime before = QDateTime::currentDateTime();
    lumo::test::WriteFile(dir.path() + "/Site.db", QByteArray(1234, 'x'));
    const auto present = DatabaseFiles::Describe(dir.path() + "/Site.db");
    EXPECT_EQ(present.Name, "Site.db");
    EXPECT_TRUE(present.Present);
    EXPECT_EQ(present.Size, 1234);
    EXPECT_TRUE(present.Created.isValid());
    EXPECT_TRUE(present.Modified.isValid());
    // The file's own time: from just before it was written (the file system's clock runs a
    // little behind) to now.
    EXPECT_GE(present.Modified, before.addSecs(-1));
    EXPECT_LE(present.Modified, QDateTime::currentDateTime());

    const auto missing = DatabaseFiles::Describe(dir.path() + "/Gone.db");
    EXPECT_EQ(missing.Name, "Gone.db");
    EXPECT_FALSE(missing.Present);
    EXPECT_EQ(missing.Size, 0);
    EXPECT_FALSE(missing.Created.isValid());
    EXPECT_FALSE(missing.Modified.isValid());
}

// A new database replaces the file and its old log; when the old file cannot go, nothing is
// created; a folder that is not there gives the database's own message.
TEST(DatabaseFilesTest, CreateEmptyReplacesTheFileAndItsCompanions)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Site.db";
    lumo::test::WriteFile(file, "not a database");
    lumo::test::WriteFile(file + "-wal", "old log");
    lumo::test::WriteFile(file + "-journal", "old journal");
    const auto created = DatabaseFiles::CreateEmpty(file);
    EXPECT_TRUE(created.Created);
    EXPECT_TRUE(created.NotDeleted.isEmpty());
    EXPECT_TRUE(created.Error.isEmpty());
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(QFileInfo(file).size(), 0);  // SQLite writes its first page with the first table
    EXPECT_FALSE(QFile::exists(file + "-journal"));
    EXPECT_FALSE(QFile::exists(file + "-wal"));

    const QString folderInTheWay = dir.path() + "/Folder.db";
    ASSERT_TRUE(QDir().mkpath(folderInTheWay + "/inside"));
    const auto blocked = DatabaseFiles::CreateEmpty(folderInTheWay);
    EXPECT_FALSE(blocked.Created);
    EXPECT_EQ(blocked.NotDeleted, QStringList{folderInTheWay});
    EXPECT_TRUE(QFileInfo(folderInTheWay + "/inside").isDir());

    const auto nowhere = DatabaseFiles::CreateEmpty(dir.path() + "/missing/Site.db");
    EXPECT_FALSE(nowhere.Created);
    EXPECT_TRUE(nowhere.NotDeleted.isEmpty());
    EXPECT_FALSE(nowhere.Error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.path() + "/missing/Site.db"));
}

// The database's question covers its companion files: another program holding a lock on the log
// or the shared-memory file alone (a tool that reads the log, an engine left in another locking
// mode) still has the database in use, though no process holds a lock on the database file.
TEST(DatabaseFilesTest, LockedByNoProcessCountsALockOnACompanionFileAlone)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Site.db";
    {
        lumo::test::DatabaseInAShell shell(
            file, "PRAGMA journal_mode=WAL; CREATE TABLE T(V); INSERT INTO T VALUES (1);");
        ASSERT_TRUE(shell.Ran());
        shell.Kill();
    }
    ASSERT_EQ(DatabaseFiles::SiblingSQLiteFiles(file), (QStringList{file + "-shm", file + "-wal"}))
        << "what the killed shell left";
    ASSERT_TRUE(DatabaseFiles::LockedByNoProcess(file));
    for (const char* companion : {"-wal", "-shm"}) {
        SCOPED_TRACE(companion);
        // Another program with a read lock on the companion file, as the engine takes its locks.
        lumo::test::SpawnedProgram holder(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import fcntl, sys\n"
                            "f = open(sys.argv[1], 'rb')\n"
                            "fcntl.lockf(f, fcntl.LOCK_SH, 1, 0)\n"
                            "print('locked', flush=True)\n"
                            "sys.stdin.read()\n"),
             file + companion});
        QByteArray said;
        ASSERT_TRUE(lumo::test::WaitUntil([&] {
            said += holder.ReadAvailable();
            return said.contains("locked");
        }));
        EXPECT_FALSE(DatabaseFiles::LockedByNoProcess(file)) << "a lock on the companion file alone";
        holder.Kill();
        EXPECT_TRUE(DatabaseFiles::LockedByNoProcess(file)) << "its lock went with it";
    }
}
