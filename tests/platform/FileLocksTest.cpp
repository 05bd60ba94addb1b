#include "platform/FileLocks.h"

#include "support/DatabaseInAShell.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

namespace FileLocks = lumo::platform::FileLocks;

namespace {

// A database file with every companion file the engine may keep beside it.
QStringList WithCompanions(const QString& file)
{
    return {file, file + "-wal", file + "-shm", file + "-journal"};
}

}  // namespace

// A program with a database open holds a lock on its files; one that ended without closing it
// leaves its log or journal and no lock. The lock list alone is read: the open connection of this
// process keeps its locks through the question, asked twice.
TEST(FileLocks, TellAFileOpenInAProgramFromTheLeftoversOfAnEndedRun)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray sql;
    };
    const Case cases[] = {
        {"a log", "PRAGMA journal_mode=WAL; CREATE TABLE T(V); INSERT INTO T VALUES (1);"},
        // A write under way holds the write lock and has its journal beside the file.
        {"a journal", "CREATE TABLE T(V); BEGIN IMMEDIATE; INSERT INTO T VALUES (1);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.path() + "/" + c.what + ".db";
        lumo::test::DatabaseInAShell shell(file, c.sql);
        ASSERT_TRUE(shell.Ran());
        EXPECT_FALSE(FileLocks::LockedByNoProcess(WithCompanions(file))) << "open in another program";
        shell.Kill();
        ASSERT_TRUE(QFile::exists(file + "-wal") || QFile::exists(file + "-journal")) << "what the killed shell left";
        EXPECT_TRUE(FileLocks::LockedByNoProcess(WithCompanions(file))) << "left by a program that ended";
    }

    const QString own = dir.path() + "/Own.db";
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(own).constData(), &connection), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(connection, "PRAGMA journal_mode=WAL; CREATE TABLE T(V); INSERT INTO T VALUES (1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_FALSE(FileLocks::LockedByNoProcess(WithCompanions(own)));
    EXPECT_FALSE(FileLocks::LockedByNoProcess(WithCompanions(own)))
        << "this process's locks went with the first question";
    sqlite3_close(connection);
    EXPECT_TRUE(FileLocks::LockedByNoProcess(WithCompanions(own)));
}
