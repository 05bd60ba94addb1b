#include "platform/DatabaseConnection.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using lumo::platform::DatabaseConnection;
using lumo::platform::LetWaitersTry;
using lumo::platform::WaitingTries;
using lumo::platform::WriteLockReleased;

namespace {

// A connection of another program: the engine's own, with no wait of ours.
class OtherConnection {
public:
    explicit OtherConnection(const QString& file)
    {
        sqlite3_open_v2(QFile::encodeName(file).constData(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
    }
    ~OtherConnection() { sqlite3_close(mDb); }
    int Run(const char* sql) { return sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr); }
    sqlite3* Handle() const { return mDb; }

private:
    sqlite3* mDb = nullptr;
};

int Exec(const DatabaseConnection& connection, const char* sql)
{
    return sqlite3_exec(connection.Handle(), sql, nullptr, nullptr, nullptr);
}

qint64 Count(const DatabaseConnection& connection)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection.Handle(), "SELECT COUNT(*) FROM Items", -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    const qint64 count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return count;
}

class DatabaseConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        file = folder.filePath(QStringLiteral("own.db"));
        OtherConnection maker(file);
        ASSERT_EQ(maker.Run("PRAGMA journal_mode = WAL; CREATE TABLE Items(Name TEXT);"), SQLITE_OK);
    }

    QTemporaryDir folder;
    QString file;
};

// A write that finds the write lock held by another connection waits through the program's wait
// (its tries counted for the process's long writers): it goes in once the lock is released, and
// fails as "database is locked" (SQLITE_BUSY) once its bound has passed; with no wait it fails
// at once, counting no try.
TEST_F(DatabaseConnectionTest, AWriteWaitsForAHeldLockWithinItsBoundAndThenTellsTheLockAsItself)
{
    OtherConnection other(file);
    ASSERT_EQ(other.Run("BEGIN IMMEDIATE"), SQLITE_OK);

    DatabaseConnection waiting;
    ASSERT_TRUE(waiting.Open(file));
    const std::uint64_t before = WaitingTries();
    std::atomic<int> written{-1};
    std::thread writer([&] { written = Exec(waiting, "INSERT INTO Items VALUES ('waited')"); });
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return WaitingTries() > before; }, 60000));
    EXPECT_EQ(written.load(), -1);
    other.Run("COMMIT");
    WriteLockReleased();
    writer.join();
    EXPECT_EQ(written.load(), SQLITE_OK);
    EXPECT_EQ(Count(waiting), 1);

    ASSERT_EQ(other.Run("BEGIN IMMEDIATE"), SQLITE_OK);
    DatabaseConnection bounded;
    ASSERT_TRUE(bounded.Open(file, {SQLITE_OPEN_READWRITE, 100}));
    const std::uint64_t boundedFrom = WaitingTries();
    EXPECT_EQ(Exec(bounded, "INSERT INTO Items VALUES ('late')"), SQLITE_BUSY);
    EXPECT_STREQ(sqlite3_errmsg(bounded.Handle()), "database is locked");
    EXPECT_GT(WaitingTries(), boundedFrom);

    bounded.SetBusyTimeout(DatabaseConnection::kNoWait);
    const std::uint64_t refusedFrom = WaitingTries();
    EXPECT_EQ(Exec(bounded, "INSERT INTO Items VALUES ('refused')"), SQLITE_BUSY);
    EXPECT_EQ(WaitingTries(), refusedFrom);
    other.Run("ROLLBACK");
    EXPECT_EQ(Count(bounded), 1);
}

// A statement that lost a try and is trying the lock again at the moment of a release (held here
// in its stop, which is asked at every try) is owed its try as one napping is: the writer's next
// transaction begins only after that statement has gone in.
TEST_F(DatabaseConnectionTest, AStatementTryingAgainAtAReleaseHasItsTryBeforeTheNextTransaction)
{
    OtherConnection holder(file);
    ASSERT_EQ(holder.Run("BEGIN IMMEDIATE"), SQLITE_OK);
    std::atomic<int> asked{0};
    std::atomic<bool> trying{false};
    std::atomic<bool> go{false};
    DatabaseConnection waiting;
    ASSERT_TRUE(waiting.Open(file, {SQLITE_OPEN_READWRITE, 60000, [&] {
                                        if (++asked == 2) {
                                            trying = true;
                                            while (!go)
                                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                        }
                                        return false;
                                    }}));
    std::atomic<int> written{-1};
    std::thread writer([&] { written = Exec(waiting, "INSERT INTO Items VALUES ('waited')"); });
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return trying.load(); }, 60000));

    ASSERT_EQ(holder.Run("COMMIT"), SQLITE_OK);
    // Lets the statement go on a little later, so that a next transaction that did not wait for
    // it would have taken the lock first.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        go = true;
    });
    WriteLockReleased(holder.Handle());
    EXPECT_TRUE(LetWaitersTry(std::chrono::seconds(60)));
    ASSERT_EQ(holder.Run("BEGIN IMMEDIATE"), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(holder.Handle(), "SELECT COUNT(*) FROM Items", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(count, 0), 1) << "the next transaction began before the waiting statement went in";
    sqlite3_finalize(count);
    holder.Run("COMMIT");
    letGo.join();
    writer.join();
    EXPECT_EQ(written.load(), SQLITE_OK);
}

// A writer that lost tries of its own before it took the lock does not wait at its release for
// itself: its rollback (which tells nobody that it went) leaves no statement owed a try.
TEST_F(DatabaseConnectionTest, AWritersReleaseOwesNoTryToItsOwnWait)
{
    OtherConnection holder(file);
    ASSERT_EQ(holder.Run("BEGIN IMMEDIATE"), SQLITE_OK);
    DatabaseConnection writer;
    ASSERT_TRUE(writer.Open(file, {SQLITE_OPEN_READWRITE, 60000}));
    const std::uint64_t before = WaitingTries();
    std::atomic<int> begun{-1};
    std::thread beginning([&] { begun = Exec(writer, "BEGIN IMMEDIATE"); });
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return WaitingTries() > before; }, 60000));
    // Released as another program would, telling nobody: the writer's next try takes the lock.
    holder.Run("COMMIT");
    beginning.join();
    ASSERT_EQ(begun.load(), SQLITE_OK);
    ASSERT_EQ(Exec(writer, "INSERT INTO Items VALUES ('dropped'); ROLLBACK"), SQLITE_OK);
    WriteLockReleased(writer.Handle());
    EXPECT_TRUE(LetWaitersTry(std::chrono::milliseconds(0)));
}

// A connection that waits until it is stopped waits past every bound, and its wait ends, the
// lock told as itself, once its stop says so; also after its busy timeout was changed (the stop
// stays as it was opened with).
TEST_F(DatabaseConnectionTest, AWaitUntilStoppedEndsAtTheStop)
{
    for (const bool timeoutChanged : {false, true}) {
        SCOPED_TRACE(timeoutChanged ? "after SetBusyTimeout" : "as opened");
        OtherConnection other(file);
        ASSERT_EQ(other.Run("BEGIN IMMEDIATE"), SQLITE_OK);
        std::atomic<bool> stop = false;
        DatabaseConnection waiting;
        ASSERT_TRUE(waiting.Open(file, {SQLITE_OPEN_READWRITE, DatabaseConnection::kUntilStopped,
                                        [&stop] { return stop.load(); }}));
        if (timeoutChanged) {
            waiting.SetBusyTimeout(DatabaseConnection::kNoWait);
            waiting.SetBusyTimeout(DatabaseConnection::kUntilStopped);
        }
        std::atomic<int> written{-1};
        const std::uint64_t before = WaitingTries();
        std::thread writer([&] { written = Exec(waiting, "INSERT INTO Items VALUES ('stopped')"); });
        // Past the default bound, the write is still waiting.
        EXPECT_TRUE(lumo::test::WaitUntil(
            [&] { return WaitingTries() > before + (DatabaseConnection::kBusyMilliseconds / 5) + 10; },
            60000));
        EXPECT_EQ(written.load(), -1);
        stop = true;
        // A wait that no longer hears its stop ends only when the lock goes: the other connection
        // lets it go after the hang guard, so that the test ends.
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return written.load() != -1; })) << "the stop was not heard";
        other.Run("ROLLBACK");
        writer.join();
        EXPECT_EQ(written.load(), SQLITE_BUSY);
        EXPECT_EQ(Count(waiting), 0);
    }
}

// A keyed file opens with its key and is refused without it or with another; a read-only
// connection reads and changes nothing; a file that cannot be opened tells why, keeping no
// connection.
TEST_F(DatabaseConnectionTest, KeyedReadOnlyAndFailedOpens)
{
    const QString keyed = folder.filePath(QStringLiteral("keyed.db"));
    {
        DatabaseConnection maker;
        ASSERT_TRUE(maker.Open(keyed, {SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, DatabaseConnection::kBusyMilliseconds, {}, "right key"}));
        ASSERT_EQ(Exec(maker, "CREATE TABLE Items(Name TEXT); INSERT INTO Items VALUES ('secret')"), SQLITE_OK);
    }
    QFile raw(keyed);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("secret"));

    struct KeyCase {
        QByteArray key;
        qint64 rows;
    };
    for (const KeyCase& keyCase : {KeyCase{"right key", 1}, KeyCase{"wrong key", -1}, KeyCase{{}, -1}}) {
        SCOPED_TRACE(keyCase.key.toStdString());
        DatabaseConnection reader;
        ASSERT_TRUE(reader.Open(keyed, {SQLITE_OPEN_READWRITE, DatabaseConnection::kBusyMilliseconds, {}, keyCase.key}));
        EXPECT_EQ(Count(reader), keyCase.rows);
        if (keyCase.rows < 0) {
            EXPECT_EQ(sqlite3_errcode(reader.Handle()), SQLITE_NOTADB);
        }
    }

    DatabaseConnection reader;
    ASSERT_TRUE(reader.Open(file, {SQLITE_OPEN_READONLY}));
    EXPECT_EQ(Count(reader), 0);
    EXPECT_EQ(Exec(reader, "INSERT INTO Items VALUES ('refused')") & 0xff, SQLITE_READONLY);
    EXPECT_EQ(Count(reader), 0);

    DatabaseConnection missing;
    EXPECT_FALSE(missing.Open(folder.filePath(QStringLiteral("no folder/none.db"))));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Code() & 0xff, SQLITE_CANTOPEN);
    EXPECT_EQ(missing.Failure(), QStringLiteral("unable to open database file"));
    EXPECT_NE(missing.SystemError(), 0);
}

}  // namespace
