/*
 * Tests the database class against real SQLite files: nested transactions, the write lock shared
 * with other connections, errors kept per thread, damaged files, prepared statements, temporary
 * tables and the separate reader for the window's thread. RecordingDatabase keeps the statements
 * that were run, so a test can compare the exact SQL. OtherConnection uses SQLite directly to play
 * a second program on the same file. The fixture creates a fresh schema in WAL mode; tests that
 * need another journal mode or busy timeout set it themselves.
 */
#include "storage/PersistentDatabase.h"

#include "storage/DatabaseVersion.h"
#include "storage/PersistentDatabasePreparedStatement.h"
#include "storage/PersistentDatabaseTemporaryTable.h"
#include "storage/StatementRow.h"
#include "storage/WriteLockWaits.h"

#include "support/HeldStatement.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

using namespace lumo::storage;

namespace {

// Records every statement text it runs.
class RecordingDatabase final : public PersistentDatabase {
public:
    QStringList Statements()
    {
        // Hands out a copy made under the mutex, since statements may be logged from several
        // threads.
        std::lock_guard guard(mMutex);
        return mStatements;
    }
    void ClearStatements()
    {
        std::lock_guard guard(mMutex);
        mStatements.clear();
    }

protected:
    void LogSQL(const QString& sql) override
    {
        std::lock_guard guard(mMutex);
        mStatements << sql;
    }

private:
    std::mutex mMutex;
    QStringList mStatements;
};

class PersistentDatabaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        db.SetDatabaseFile(QDir::homePath() + QStringLiteral("/framework.sqlite"));
        ASSERT_TRUE(db.CreateDatabaseFile());
        // In WAL mode readers and a writer do not block each other, which the tests of the
        // window's reader need. Tests about blocked commits or damaged pages switch to DELETE
        // first.
        db.SQLExecute(QStringLiteral("PRAGMA journal_mode = WAL;"));
        db.SQLExecute(QStringLiteral("CREATE TABLE DatabaseVersion(Id INTEGER PRIMARY KEY AUTOINCREMENT, Version VARCHAR)"));
        db.SQLExecute(QStringLiteral("CREATE TABLE Items(Id INTEGER PRIMARY KEY, Name TEXT UNIQUE)"));
        ASSERT_FALSE(db.Error());
        // Drops the statements of the set-up, so that a test compares just its own.
        db.ClearStatements();
    }
    qint64 Rows(const QString& table)
    {
        // The text is joined to the SQL as it is, so a caller may add a condition, as in "Items
        // WHERE Id = 50", or the name of an attached database. A failed query gives -1, which no
        // count can be mistaken for.
        auto result = db.SQLSelect(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return result ? result->FieldAt(1).toLongLong() : -1;
    }
    RecordingDatabase db;
};

}  // namespace

TEST_F(PersistentDatabaseTest, NestedTransactionsUseNumberedSavepoints)
{
    db.BeginTransaction();
    db.BeginTransaction();
    db.BeginTransaction();
    // The innermost level comes first. The outermost has an empty name because it is a real
    // transaction and not a savepoint.
    EXPECT_EQ(db.Transactions(), (QStringList{QStringLiteral("trans2"), QStringLiteral("trans1"), QString()}));
    db.Commit();
    db.Commit();
    db.Commit();
    // The number of a savepoint is its depth, and the levels end in the reverse order of their
    // start, with the real COMMIT last.
    EXPECT_EQ(db.Statements(),
              (QStringList{QStringLiteral("BEGIN TRANSACTION;"), QStringLiteral("SAVEPOINT trans1;"),
                           QStringLiteral("SAVEPOINT trans2;"), QStringLiteral("RELEASE SAVEPOINT trans2;"),
                           QStringLiteral("RELEASE SAVEPOINT trans1;"), QStringLiteral("COMMIT TRANSACTION;")}));
    EXPECT_FALSE(db.InTransaction());
    // The database lock is held as long as a level is open, so the last Commit has to give it
    // back.
    EXPECT_FALSE(db.Lock().IsHeldByCurrentThread());
}

TEST_F(PersistentDatabaseTest, RollbackOfAnInnerLevelKeepsTheOuterChanges)
{
    db.BeginTransaction();
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES ('kept')"));
    db.BeginTransaction();
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES ('undone')"));
    db.ClearStatements();
    db.Rollback();
    // ROLLBACK TO undoes the changes but leaves the savepoint in place, so the RELEASE has to
    // follow to remove the level.
    EXPECT_EQ(db.Statements(), QStringList{QStringLiteral("ROLLBACK TO SAVEPOINT trans1;RELEASE SAVEPOINT trans1;")});
    EXPECT_TRUE(db.InTransaction());
    db.Commit();
    EXPECT_EQ(Rows(QStringLiteral("Items")), 1);
}

TEST_F(PersistentDatabaseTest, CommitOrRollbackFollowsTheLastOutcome)
{
    db.BeginTransaction();
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES ('a')"));
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES ('a')"));  // unique constraint
    EXPECT_TRUE(db.Error());
    // 19 is SQLITE_CONSTRAINT.
    EXPECT_EQ(db.ErrorCode(), 19);
    // The last statement failed, so this rolls back, and the first insert, which had succeeded,
    // goes with it.
    db.CommitOrRollback();
    // The ROLLBACK itself succeeds, yet the caller must still see the failure of the insert.
    EXPECT_TRUE(db.Error()) << "the rollback hid the failure it answered";
    EXPECT_EQ(db.ErrorCode(), 19);
    EXPECT_EQ(Rows(QStringLiteral("Items")), 0);

    db.BeginTransaction();
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES ('b')"));
    db.CommitOrRollback();
    EXPECT_EQ(Rows(QStringLiteral("Items")), 1);
}

namespace {
// Another connection to the file (another program), running statements of its own.
class OtherConnection {
public:
    // Opened without a busy timeout, so a statement that meets a lock fails at once instead of
    // waiting.
    explicit OtherConnection(const QString& file) { sqlite3_open(file.toUtf8().constData(), &mDb); }
    ~OtherConnection() { sqlite3_close(mDb); }
    void Run(const char* sql)
    {
        ASSERT_EQ(sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

private:
    sqlite3* mDb = nullptr;
};
} // namespace

// The write lock taken at once: refused with "database is locked" while another program holds
// it, with nothing held afterwards (another thread gets the database at once); taken when free.
TEST_F(PersistentDatabaseTest, AnImmediateTransactionWaitsOnlyAsLongAsAskedForTheWriteLock)
{
    OtherConnection other(db.DatabaseFile());
    // IMMEDIATE takes the write lock right away; a plain BEGIN would take it at the first write.
    other.Run("BEGIN IMMEDIATE");
    EXPECT_FALSE(db.BeginImmediateTransaction(10));
    EXPECT_TRUE(PersistentDatabase::IsLockedError(db.ErrorCode()));
    EXPECT_EQ(db.ErrorMessage(), QStringLiteral("database is locked"));
    EXPECT_FALSE(db.InTransaction());
    EXPECT_FALSE(db.Lock().IsHeldByCurrentThread());
    std::atomic<bool> entered = false;
    // Tried from another thread because the lock is reentrant: on this thread TryEnter would
    // succeed even if a level had been left behind.
    std::thread([&] {
        entered = db.Lock().TryEnter();
        if (entered)
            db.Lock().Leave();
    }).join();
    EXPECT_TRUE(entered);
    other.Run("COMMIT");

    ASSERT_TRUE(db.BeginImmediateTransaction(10));
    // Unlike BeginTransaction, this does not nest. The refusal leaves the open transaction as it
    // was: the insert and the commit below still work.
    EXPECT_FALSE(db.BeginImmediateTransaction(10)) << "not inside an open transaction";
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES ('a')"));
    db.Commit();
    EXPECT_FALSE(db.Error());
    EXPECT_EQ(Rows(QStringLiteral("Items")), 1);
    EXPECT_FALSE(db.Lock().IsHeldByCurrentThread());
}

// A write that finds another connection holding the write lock waits for it, its tries counted
// for the process's long writers, and goes in once the lock is released; with no wait it is
// refused at once, and no try is counted.
TEST_F(PersistentDatabaseTest, AWriteWaitsForAHeldWriteLockAndGoesInOnceItIsReleased)
{
    OtherConnection other(db.DatabaseFile());
    other.Run("BEGIN IMMEDIATE");
    // The count belongs to the whole process and may be above zero already, so the tests compare
    // it with its value from before.
    const std::uint64_t before = WaitingTries();
    bool failed = true;
    // The write blocks until the other connection commits, and that has to happen on this thread.
    std::thread writer([&] {
        db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES ('waited')"));
        failed = db.Error();
    });
    // Kept in a variable and checked after the join, so that the lock is released and the writer
    // ends even if no try was seen.
    const bool waited = lumo::test::WaitUntil([&] { return WaitingTries() > before; });
    other.Run("COMMIT");
    WriteLockReleased();
    writer.join();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(failed);
    EXPECT_EQ(Rows(QStringLiteral("Items")), 1);

    db.SetBusyTimeout(0);
    other.Run("BEGIN IMMEDIATE");
    // With a timeout of 0 the write must fail on its first attempt, so the count may not move.
    const std::uint64_t refusedFrom = WaitingTries();
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES ('refused')"));
    EXPECT_TRUE(PersistentDatabase::IsLockedError(db.ErrorCode()));
    EXPECT_EQ(WaitingTries(), refusedFrom);
    other.Run("ROLLBACK");
    db.SetBusyTimeout(5000);
    EXPECT_EQ(Rows(QStringLiteral("Items")), 1);
}

// A COMMIT that fails (a reader's lock on a file in rollback-journal mode) ends the transaction
// all the same: its changes are gone, the error is the caller's, and the next statement is not
// swallowed by a transaction that is never committed.
TEST_F(PersistentDatabaseTest, AFailedCommitEndsTheTransaction)
{
    // In this mode a commit needs the file to itself, so a reader can block it. In WAL mode the
    // commit would go through.
    db.SQLExecute(QStringLiteral("PRAGMA journal_mode = DELETE;"));
    db.SetBusyTimeout(50);
    OtherConnection reader(db.DatabaseFile());
    // The SELECT takes the shared lock, and the open transaction keeps it until its COMMIT.
    reader.Run("BEGIN; SELECT COUNT(*) FROM Items;");
    db.BeginTransaction();
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES ('lost')"));
    // The insert could still run beside the reader; the commit cannot, and gives up after the 50
    // ms set above.
    db.Commit();
    EXPECT_TRUE(PersistentDatabase::IsLockedError(db.ErrorCode()));
    EXPECT_FALSE(db.InTransaction());
    EXPECT_FALSE(db.Lock().IsHeldByCurrentThread());
    reader.Run("COMMIT");
    // Were the failed transaction still open, this insert would become part of it and be lost at
    // the close below.
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES ('kept')"));
    EXPECT_FALSE(db.Error());
    // Closed and opened again so that the query sees what is in the file, not what a transaction
    // still holds.
    db.Close();
    ASSERT_TRUE(db.Connect());
    auto names = db.SQLSelect(QStringLiteral("SELECT Name FROM Items"));
    ASSERT_TRUE(names);
    ASSERT_EQ(names->RecordCount(), 1);
    EXPECT_EQ(names->StringValue(QStringLiteral("Name")), QStringLiteral("kept"));
    db.SetBusyTimeout(5000);
}

TEST_F(PersistentDatabaseTest, EndingALevelWithoutHoldingTheDatabaseRaisesAndTouchesNothing)
{
    EXPECT_THROW(db.Commit(), IllegalLockingException);
    EXPECT_THROW(db.Rollback(), IllegalLockingException);
    // The check for the owner comes before the SQL, so a refused call sends nothing to SQLite.
    EXPECT_TRUE(db.Statements().isEmpty());

    // Another thread's open transaction is not ours to end.
    std::atomic<bool> begun{false};
    std::atomic<bool> release{false};
    std::thread owner([&] {
        db.BeginTransaction();
        db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES ('theirs')"));
        begun = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        db.Commit();
    });
    // Waits until the other thread has its transaction open, so that the Commit below really meets
    // a foreign one.
    while (!begun)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_THROW(db.Commit(), IllegalLockingException);
    // Whether a transaction is open is a fact of the database and is seen from other threads too;
    // the right to end it belongs to the owner.
    EXPECT_TRUE(db.InTransaction());
    release = true;
    owner.join();
    EXPECT_EQ(Rows(QStringLiteral("Items")), 1);
}

TEST_F(PersistentDatabaseTest, ErrorStateBelongsToTheThreadThatRanTheStatement)
{
    db.SQLExecute(QStringLiteral("SELECT * FROM Missing"));
    ASSERT_TRUE(db.Error());
    bool otherSawError = true;
    // The success of another thread must neither show this thread's failure there nor clear it
    // here.
    std::thread([&] {
        db.SQLExecute(QStringLiteral("SELECT 1"));
        otherSawError = db.Error();
    }).join();
    EXPECT_FALSE(otherSawError);
    EXPECT_TRUE(db.Error()) << "another thread's success cleared this thread's failure";
    EXPECT_TRUE(db.ErrorMessage().contains(QStringLiteral("no such table")));
}

TEST_F(PersistentDatabaseTest, SchemaProbes)
{
    EXPECT_TRUE(db.DoesTableExist(QStringLiteral("Items")));
    EXPECT_FALSE(db.DoesTableExist(QStringLiteral("items")));  // exact name in sqlite_master
    EXPECT_EQ(db.AllColumns(QStringLiteral("Items")), (QStringList{QStringLiteral("Id"), QStringLiteral("Name")}));
    // Column names are compared without regard to case, unlike the table names above.
    EXPECT_TRUE(db.DoesColumnExist(QStringLiteral("Items"), QStringLiteral("NAME")));
    EXPECT_FALSE(db.DoesColumnExist(QStringLiteral("Items"), QStringLiteral("Other")));

    db.SQLExecute(QStringLiteral("CREATE TABLE \"O'Brien\"(x)"));
    db.ClearStatements();
    EXPECT_EQ(db.AllColumns(QStringLiteral("O'Brien")), QStringList{QStringLiteral("x")});
    EXPECT_EQ(db.Statements(), QStringList{QStringLiteral("PRAGMA table_info('O''Brien');")});
}

TEST_F(PersistentDatabaseTest, CleanUpTurnsOnFullAutoVacuum)
{
    EXPECT_TRUE(db.NeedsCleanup());
    db.CleanUp();
    EXPECT_FALSE(db.NeedsCleanup());
    auto mode = db.SQLSelect(QStringLiteral("PRAGMA auto_vacuum;"));
    ASSERT_TRUE(mode);
    // 1 is the full mode.
    EXPECT_EQ(mode->FieldAt(1).toLongLong(), 1);
}

TEST_F(PersistentDatabaseTest, AMalformedFileFlagsTheObjectCorruptedForGood)
{
    // Without a WAL the rows are written to the main file itself, which is the one damaged below.
    db.SQLExecute(QStringLiteral("PRAGMA journal_mode = DELETE;"));
    db.BeginTransaction();
    for (int i = 0; i < 2000; ++i)
        db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES (?)"), {QStringLiteral("item %1 ").arg(i).repeated(5)});
    db.Commit();
    db.Close();
    QFile file(db.DatabaseFile());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray garbage(4096 * 3, '\x5a');
    // Overwrites 12288 bytes from offset 12288. The start of the file with its header stays
    // intact, so it still opens as a database and the damage shows up when the rows are read.
    file.seek(4096 * 3);
    file.write(garbage);
    file.close();

    ASSERT_TRUE(db.Connect());
    // Connecting does not reveal the damage; the flag comes with the first statement that meets
    // it.
    EXPECT_FALSE(db.Corrupted(false));
    auto rows = db.SQLSelect(QStringLiteral("SELECT * FROM Items ORDER BY Name"));
    EXPECT_FALSE(rows);
    EXPECT_TRUE(db.Corrupted(false));
    // This statement needs no page of the file, and it is refused all the same: once set, the flag
    // stops whatever comes after. 11 is SQLITE_CORRUPT.
    db.SQLExecute(QStringLiteral("SELECT 1"));
    EXPECT_EQ(db.ErrorCode(), 11);
    EXPECT_EQ(db.ErrorMessage(), QStringLiteral("Corrupted"));
}

// A file that is no database at all (random bytes, a text file) is a damaged database file: it
// flags the object as the malformed file does, and nothing writes to it.
TEST_F(PersistentDatabaseTest, AFileThatIsNoDatabaseCountsAsDamaged)
{
    db.Close();
    QByteArray random(64 * 1024, '\0');
    // The unsigned product wraps around, which gives mixed bytes that are the same on each run.
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 2654435761u) >> 13);
    const std::pair<const char*, QByteArray> cases[] = {
        {"random bytes", random},
        {"a text file", QByteArray("Meter readings, to be typed in later.\n").repeated(200)},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        const QString file = QDir::homePath() + QStringLiteral("/not a database.db");
        {
            // The block closes the file, so the content is written out before the database opens
            // it. Truncate matters for the second case, which reuses the name with a shorter text.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(content);
        }
        PersistentDatabase other;
        other.SetDatabaseFile(file);
        ASSERT_TRUE(other.Connect());  // SQLite reads nothing until the first statement
        // Reading the schema version makes SQLite look at the header, which is where it finds that
        // this is no database.
        EXPECT_FALSE(other.SQLSelect(QStringLiteral("PRAGMA schema_version;")));
        EXPECT_TRUE(other.Corrupted(false));
        // SQLite has a code of its own for such a file, SQLITE_NOTADB (26), but callers get the 11
        // of a malformed one, so they have one case to handle.
        EXPECT_EQ(other.ErrorCode(), 11);
        other.Close();
        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Neither the failed query nor the close may have changed a byte.
        EXPECT_EQ(kept.readAll(), content);
    }
}

TEST_F(PersistentDatabaseTest, ANumberReadInOneLookAtTheCellIsTheEnginesOwn)
{
    using Type = StatementRow::CellType;
    // A literal as it is put into the SQL, and what the REAL column should give back.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it comes back as ...992. The
    // text '12.5' is turned into a number by the type of the column, while 'volts' stays text and
    // reads as 0.
    struct Case {
        const char* cell;
        Type type;
        qint64 integer;
        double real;
    };
    // A REAL column stores a whole number as an integer and hands it back as a real.
    const Case cases[] = {{"NULL", Type::Null, 0, 0},
                          {"7", Type::Real, 0, 7},
                          {"-2.75", Type::Real, 0, -2.75},
                          {"9007199254740993", Type::Real, 0, 9007199254740992.0},
                          {"'12.5'", Type::Real, 0, 12.5},
                          {"'volts'", Type::Text, 0, 0},
                          {"x'00ff'", Type::Blob, 0, 0}};
    db.SQLExecute(QStringLiteral("CREATE TABLE Cells(Id INTEGER PRIMARY KEY, Whole INTEGER, Fraction REAL)"));
    // Puts the same literal into both columns, so that one case shows how the INTEGER and the REAL
    // column treat it.
    for (const Case& c : cases)
        db.SQLExecute(QStringLiteral("INSERT INTO Cells(Whole, Fraction) VALUES (%1, %1)").arg(QLatin1String(c.cell)));
    // One more row after the cases: the INTEGER column keeps 2^53 + 1 exactly, where the REAL
    // column lost the last digit.
    db.SQLExecute(QStringLiteral("INSERT INTO Cells(Whole, Fraction) VALUES (9007199254740993, 1e300)"));
    ASSERT_FALSE(db.Error());
    std::vector<std::pair<StatementRow::Number, StatementRow::Number>> read;
    ASSERT_TRUE(db.SQLSelectEach(QStringLiteral("SELECT Whole, Fraction FROM Cells ORDER BY Id"), {},
                                 [&read](const StatementRow& row) {
                                     // NumberAt counts columns from 0, while FieldAt of a record
                                     // set counts from 1.
                                     read.emplace_back(row.NumberAt(0), row.NumberAt(1));
                                 }));
    // The loop below indexes read by the position of the case, so a missing row has to stop the
    // test here.
    ASSERT_EQ(read.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.cell);
        const auto& [whole, fraction] = read[i];
        EXPECT_EQ(fraction.type, c.type);
        EXPECT_EQ(fraction.real, c.real);
        // The INTEGER column keeps a whole number as one, an integer's value both ways.
        if (c.type == Type::Real && c.real == std::trunc(c.real) && std::abs(c.real) < 1e15) {
            // Of the cases, just 7 gets here: -2.75 and 12.5 have fractions, 2^53 is above the
            // limit of 1e15, and the rest are not numbers.
            EXPECT_EQ(whole.type, Type::Integer);
            EXPECT_EQ(whole.integer, qint64(c.real));
            EXPECT_EQ(whole.real, c.real);
        }
    }
    EXPECT_EQ(read.back().first.type, Type::Integer);
    EXPECT_EQ(read.back().first.integer, 9007199254740993LL);
    EXPECT_EQ(read.back().second.type, Type::Real);
    EXPECT_EQ(read.back().second.real, 1e300);
}

TEST_F(PersistentDatabaseTest, PreparedStatementsBindByZeroBasedIndexAndRunOnAnyThread)
{
    auto insert = db.Prepare(QStringLiteral("INSERT INTO Items(Id, Name) VALUES (?, ?)"));
    insert->BindType({PersistentDatabase::BindInteger, PersistentDatabase::BindText});
    // The values follow the order of the placeholders: 7 is for Id and the text for Name.
    insert->SQLExecute({7, QStringLiteral("seven")});
    ASSERT_FALSE(db.Error());

    auto select = db.Prepare(QStringLiteral("SELECT Name FROM Items WHERE Id = ?"));
    select->Bind(0, 7);
    RecordSetPtr fromWorker;
    // Prepared and bound on this thread but run on another; the record set can be read here after
    // the join.
    std::thread([&] { fromWorker = select->SQLSelect(); }).join();
    ASSERT_TRUE(fromWorker);
    // The column is called Name; looking up a value by name ignores the case.
    EXPECT_EQ(fromWorker->StringValue(QStringLiteral("name")), QStringLiteral("seven"));

    // Faulty SQL still gives an object, with the error set. Running it yields no records and sets
    // the error again, so a caller need not test for null first.
    auto faulty = db.Prepare(QStringLiteral("SELECT FROM"));
    EXPECT_TRUE(db.Error());
    EXPECT_FALSE(faulty->SQLSelect());
    EXPECT_TRUE(db.Error());
}

TEST_F(PersistentDatabaseTest, TemporaryTablesHaveRandomNamesAndGoWithTheirObject)
{
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Name) VALUES ('x'), ('y')"));
    QString name;
    {
        // The bound value goes into the query that fills the table, so this one gets the single
        // row 'y' and the second one both rows.
        auto first = PersistentDatabaseTemporaryTable::Create(db, QStringLiteral("SELECT * FROM Items WHERE Name = ?"),
                                                              {QStringLiteral("y")});
        auto second = PersistentDatabaseTemporaryTable::Create(db, QStringLiteral("SELECT * FROM Items"));
        name = first->TableName();
        EXPECT_NE(name, second->TableName());
        EXPECT_EQ(name.size(), 16);
        EXPECT_TRUE(name.startsWith(QStringLiteral("tmp_")));
        for (QChar ch : name.mid(4))
            EXPECT_TRUE(QStringLiteral("0123456789ABCDEFGHJKLMNPQRSTUVWXYZ").contains(ch)) << name.toStdString();
        EXPECT_EQ(Rows(name), 1);
        EXPECT_EQ(Rows(second->TableName()), 2);
    }
    // The objects went at the end of the block, and their tables went with them.
    EXPECT_FALSE(db.SQLSelect(QStringLiteral("SELECT * FROM ") + name));
    EXPECT_TRUE(db.ErrorMessage().contains(QStringLiteral("no such table")));
}

// With the window's reader on, a query of the window's thread reads what was committed while a
// save of the write lane holds this connection, at its write or at its commit, and sees the saved
// row once the lane's completion has come.
TEST_F(PersistentDatabaseTest, TheWindowsQueriesDoNotWaitForTheWriteLanesTransaction)
{
    db.SetWindowReader(true);
    // Gets Id 1, which the check for an existing object below relies on.
    db.SQLExecute(QStringLiteral("INSERT INTO DatabaseVersion(Version) VALUES ('1.0')"));
    ASSERT_FALSE(db.Error());
    const QString file = db.DatabaseFile();
    const QString zones = QDir::homePath() + QStringLiteral("/zones.sqlite");
    {
        // A separate object creates the second file and is gone before db attaches it.
        PersistentDatabase attached;
        attached.SetDatabaseFile(zones);
        ASSERT_TRUE(attached.CreateDatabaseFile());
        attached.SQLExecute(
            QStringLiteral("CREATE TABLE Zone(Name); INSERT INTO Zone VALUES ('Europe/Oslo');"));
        ASSERT_FALSE(attached.Error());
    }
    const auto versions = [this] {
        QStringList found;
        const auto rows = db.SQLSelect(QStringLiteral("SELECT Version FROM DatabaseVersion ORDER BY Id"));
        EXPECT_TRUE(rows) << db.ErrorMessage().toStdString();
        for (const auto& row : rows ? rows->Rows() : std::vector<std::vector<QVariant>>{})
            found << row[0].toString();
        return found;
    };
    // The save is stopped once at its INSERT and once at its COMMIT. At both points its row is not
    // yet committed and must stay invisible.
    for (const char* held : {"INSERT INTO \"DatabaseVersion\"", "COMMIT"}) {
        SCOPED_TRACE(held);
        auto saved = std::make_shared<DatabaseVersion>();
        saved->Version = QStringLiteral("2.0");
        bool completed = false;
        // Read before the save starts; it is the state that the window must go on seeing during
        // the hold.
        const QStringList before = versions();
        {
            lumo::test::HeldStatement hold(file, held);
            // The hold reaches the connections opened from now on.
            db.Close();
            ASSERT_TRUE(db.Connect());
            // The close dropped the attached files along with the connection, so this has to be
            // repeated in each round.
            ASSERT_TRUE(db.AttachDatabase(zones, QStringLiteral("zones")));
            db.SavePersistentObjects({saved},
                                     [&completed](std::vector<PersistentObjectPtr>&) { completed = true; });
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return hold.Holding(); }));
            // If the save ran on the window's thread, the hold would stop the test itself, and the
            // queries below would prove nothing.
            ASSERT_FALSE(hold.OnWindowThread());
            const int turns = hold.TurnsWhileHeld();

            EXPECT_EQ(versions(), before);
            EXPECT_FALSE(db.Error());
            // A prepared statement must get past the held connection just as a plain query does.
            auto prepared =
                db.Prepare(QStringLiteral("SELECT COUNT(*) FROM DatabaseVersion WHERE Version = ?"));
            EXPECT_FALSE(db.Error());
            const auto count = prepared->SQLSelect({QStringLiteral("2.0")});
            ASSERT_TRUE(count) << db.ErrorMessage().toStdString();
            // No 2.0 is visible in the first round and one in the second, the row saved by the
            // first.
            EXPECT_EQ(count->FieldAt(1).toLongLong(), before.count(QStringLiteral("2.0")));
            DatabaseVersion first;
            first.SetPersistentObjectInterface_Id(1);
            EXPECT_TRUE(db.DoesPersistentObjectExist(first));
            // The ids run from 1 without gaps, so the highest equals the number of rows: 1 in the
            // first round, 2 in the second.
            EXPECT_EQ(db.ReturnMaxID(first), before.size());
            // The attached file has to be within reach of the window's reader as well as of the
            // connection.
            const auto zone = db.SQLSelect(QStringLiteral("SELECT Name FROM zones.Zone"));
            ASSERT_TRUE(zone) << db.ErrorMessage().toStdString();
            EXPECT_EQ(zone->FieldAt(1).toString(), QStringLiteral("Europe/Oslo"));

            // The window's thread went on meanwhile, and goes on.
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return hold.TurnsWhileHeld() >= turns + 3; }));
            EXPECT_FALSE(completed);
            hold.Release();
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return completed; }));
            // After the completion the new row must be visible at once, so the reader may not stay
            // on its older view.
            EXPECT_EQ(versions(), before + QStringList{QStringLiteral("2.0")});
            db.Close(); // before the hold goes: its steps are attached to the connection
        }
        // Opens a connection without the hold for the next round, which begins by reading the
        // versions.
        ASSERT_TRUE(db.Connect());
    }
}

// A query of the window's thread inside a transaction of its own reads on that transaction's
// connection, so it sees its own changes before they are committed.
TEST_F(PersistentDatabaseTest, AWindowQueryInItsOwnTransactionSeesItsOwnChanges)
{
    db.SetWindowReader(true);
    auto select = db.Prepare(QStringLiteral("SELECT Name FROM Items WHERE Id = ?"));
    // Run once outside a transaction, so that the same prepared statement has to change its
    // connection for the second run. It finds no row, but gives an empty record set and not null.
    ASSERT_TRUE(select->SQLSelect({1}));
    db.BeginTransaction();
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Id, Name) VALUES (1, 'mine')"));
    EXPECT_EQ(Rows(QStringLiteral("Items")), 1);
    const auto mine = select->SQLSelect({1});
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->RecordCount(), 1);
    db.Rollback();
    EXPECT_EQ(Rows(QStringLiteral("Items")), 0);
    // With the transaction gone the statement finds nothing again, so it did not keep the undone
    // row.
    EXPECT_EQ(select->SQLSelect({1})->RecordCount(), 0);
}

// What only this connection can answer stays on it when the window's reader is on: its temporary
// tables, its counts of changes, a statement that writes; and a file it detached is gone for the
// window too.
TEST_F(PersistentDatabaseTest, TheWindowsReaderLeavesTheConnectionsOwnStateToTheConnection)
{
    db.SetWindowReader(true);
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Id, Name) VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
    const QString other = QDir::homePath() + QStringLiteral("/other.sqlite");
    // One statement to prepare the state, a query, and the number it should give. A negative
    // number marks a statement that returns no rows to compare; its effect is checked after the
    // loop.
    struct Case {
        const char* what;
        QString setUp;
        QString query;
        qint64 expected;
    };
    const Case cases[] = {
        {"a temporary table", QStringLiteral("CREATE TEMP TABLE Scratch AS SELECT 5 AS n"),
         QStringLiteral("SELECT n FROM Scratch"), 5},
        {"the rows the last statement changed",
         QStringLiteral("UPDATE Items SET Name = Name || '!' WHERE Id < 3"),
         QStringLiteral("SELECT changes()"), 2},
        {"the last row inserted", QStringLiteral("INSERT INTO Items(Id, Name) VALUES (40, 'd')"),
         QStringLiteral("SELECT last_insert_rowid()"), 40},
        {"a statement that writes", QString(),
         QStringLiteral("WITH n(x) AS (SELECT 50) INSERT INTO Items(Id, Name) SELECT x, 'e' FROM n"), -1},
    };
    {
        PersistentDatabase attached;
        attached.SetDatabaseFile(other);
        ASSERT_TRUE(attached.CreateDatabaseFile());
        attached.SQLExecute(QStringLiteral("CREATE TABLE Things(n); INSERT INTO Things VALUES (1);"));
        ASSERT_FALSE(attached.Error());
    }
    ASSERT_TRUE(db.AttachDatabase(other, QStringLiteral("other")));
    // The cases build on each other's rows: the UPDATE changes Ids 1 and 2, so changes() is 2, and
    // the insert with Id 40 is what last_insert_rowid() reports.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.setUp.isEmpty()) {
            db.SQLExecute(c.setUp);
            ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
        }
        // The last case goes through SQLSelect as well. It starts with WITH like a query but
        // inserts a row, so the first word is not enough to send it to the reader.
        const auto rows = db.SQLSelect(c.query);
        ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
        if (c.expected < 0)
            continue;
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->FieldAt(1).toLongLong(), c.expected);
    }
    // The row written through SQLSelect is there, and the window sees it.
    EXPECT_EQ(Rows(QStringLiteral("Items WHERE Id = 50")), 1);
    EXPECT_EQ(Rows(QStringLiteral("other.Things")), 1);
    ASSERT_TRUE(db.DetachDatabase(QStringLiteral("other")));
    // If the reader kept its own attachment, this query would still find the table.
    EXPECT_FALSE(db.SQLSelect(QStringLiteral("SELECT COUNT(*) FROM other.Things")));
    EXPECT_TRUE(db.ErrorMessage().contains(QStringLiteral("no such table")))
        << db.ErrorMessage().toStdString();
}

// The window's reader lets go of the file where the connection needs it alone: a change of the
// journal mode, and the close, so that the last close still takes the WAL file and its shared
// memory away. It reads again after.
TEST_F(PersistentDatabaseTest, TheWindowsReaderLetsGoOfTheFileWhereTheConnectionNeedsItAlone)
{
    db.SetWindowReader(true);
    db.SQLExecute(QStringLiteral("INSERT INTO Items(Id, Name) VALUES (1, 'a')"));
    // Makes the reader open the file, so that the change of mode below meets a second connection.
    EXPECT_EQ(Rows(QStringLiteral("Items")), 1);
    // Leaving WAL mode needs the file without other connections, so the reader has to let go
    // first. Then the way back to WAL is tried.
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        db.SQLExecute(QStringLiteral("PRAGMA journal_mode = ") + QLatin1String(mode));
        ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
        const auto now = db.SQLSelect(QStringLiteral("PRAGMA journal_mode"));
        ASSERT_TRUE(now);
        // SQLite answers with the mode that is really in force, so a change that was refused would
        // show here.
        EXPECT_EQ(now->FieldAt(1).toString().toUpper(), QLatin1String(mode));
        EXPECT_EQ(Rows(QStringLiteral("Items")), 1);
    }
    const QString file = db.DatabaseFile();
    // Makes sure there is a WAL file to remove, otherwise its absence after the close would mean
    // nothing.
    ASSERT_TRUE(QFile::exists(file + QStringLiteral("-wal")));
    db.Close();
    // SQLite removes the two side files when the last connection closes, so a reader left open
    // would keep them in place.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-shm")));
    // After the close the reader must not open the file again by itself to answer a query.
    EXPECT_FALSE(db.SQLSelect(QStringLiteral("SELECT COUNT(*) FROM Items")));
    EXPECT_TRUE(db.Error());
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(Rows(QStringLiteral("Items")), 1);
}
