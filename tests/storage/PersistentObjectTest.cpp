/*
 * Runs a PersistentDatabase against a real SQLite file and checks what saves, deletes and selects
 * leave behind: rows, object ids, error state, open transaction and lock. The fixture prepares one
 * small table whose CHECK constraint refuses a single text, so a test can make an insert fail on
 * demand. The first tests work on the calling thread; later ones bring in a second connection,
 * several threads sharing one database object, and asynchronous calls. Asynchronous completions
 * arrive on the main thread, so those tests must wait with WaitUntil before they look at results.
 */
#include "storage/DatabaseVersion.h"
#include "storage/PersistentDatabase.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

using namespace lumo::storage;

namespace {

// The tests compare absolute row counts and use the same file path, so each depends on SetUp
// giving it an empty table. CREATE TABLE has no IF NOT EXISTS, so a leftover table would show up
// as an error there.
class PersistentObjectTest : public testing::Test {
protected:
    void SetUp() override
    {
        db.SetDatabaseFile(QDir::homePath() + QStringLiteral("/objects.sqlite"));
        ASSERT_TRUE(db.CreateDatabaseFile());
        db.SQLExecute(QStringLiteral("PRAGMA journal_mode = WAL;"));
        // AUTOINCREMENT matters: SQLite then does not hand out a deleted row's id again. With a
        // plain INTEGER PRIMARY KEY, deleting the only row (Id 1) and inserting again would give 1
        // once more, and a re-inserted object could not be told from the old one. A null or empty
        // Version passes the CHECK, so default objects can be saved.
        db.SQLExecute(QStringLiteral("CREATE TABLE DatabaseVersion(Id INTEGER PRIMARY KEY AUTOINCREMENT, Version VARCHAR "
                                     "CHECK (Version <> 'refused'))"));
        ASSERT_FALSE(db.Error());
    }
    // Gives -1 when the select yields no result, so a failed query cannot be mistaken for an empty
    // table. FieldAt counts columns from 1.
    qint64 Rows()
    {
        auto result = db.SQLSelect(QStringLiteral("SELECT COUNT(*) FROM DatabaseVersion"));
        return result ? result->FieldAt(1).toLongLong() : -1;
    }
    PersistentDatabase db;
};

// Shares its table name with DatabaseVersion, so ClassName can only tell the two apart by the C++
// type. It also sits in an unnamed namespace, which must not appear in the name.
class SpecialVersion final : public PersistentObjectInterface {
public:
    DatabaseRecord ToDatabaseRecord() const override { return {}; }
    void FromRecordSet(const RecordSet&) override {}
    qint64 PersistentObjectInterface_Id() const override { return 0; }
    void SetPersistentObjectInterface_Id(qint64) override {}
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("DatabaseVersion"); }
    void PersistentObjectInterface_UpdateRecordSet(RecordSet&) const override {}
};

}  // namespace

TEST_F(PersistentObjectTest, ANewObjectIsInsertedOnceAndUpdatedAfterwards)
{
    DatabaseVersion version;
    version.Version = QStringLiteral("2.1.0.3");
    db.SavePersistentObject(&version);
    // The insert writes the new row's id back into the object; the second save relies on that id
    // to update instead of inserting.
    ASSERT_GT(version.Id(), 0);
    version.Version = QStringLiteral("2.1.0.4");
    db.SavePersistentObject(&version);
    EXPECT_EQ(Rows(), 1);
    auto all = db.ReturnAll(version);
    ASSERT_EQ(all.RecordCount(), 1);
    DatabaseVersion loaded;
    loaded.FromRecordSet(*all.CurrentItem());
    EXPECT_EQ(loaded.Id(), version.Id());
    EXPECT_EQ(loaded.Version, QStringLiteral("2.1.0.4"));
    EXPECT_FALSE(db.Lock().IsHeldByCurrentThread());
    EXPECT_FALSE(db.InTransaction());
}

TEST_F(PersistentObjectTest, AnObjectWhoseRowHasGoneTakesTheNewRowsId)
{
    DatabaseVersion version;
    version.Version = QStringLiteral("1");
    db.SavePersistentObject(&version);
    // Kept aside because the next save overwrites the object's id.
    const qint64 oldId = version.Id();
    db.DeletePersistentObject(version, true);
    EXPECT_FALSE(db.DoesPersistentObjectExist(version));

    db.SavePersistentObject(&version);
    EXPECT_NE(version.Id(), oldId);
    EXPECT_TRUE(db.DoesPersistentObjectExist(version));
    // If the re-insert had left the old id in the object, each of these saves would again find no
    // row and insert another, ending with three rows instead of one.
    db.SavePersistentObject(&version);
    db.SavePersistentObject(&version);
    EXPECT_EQ(Rows(), 1) << "later saves of a re-inserted object made duplicates";
}

TEST_F(PersistentObjectTest, SavingInsideAnOpenTransactionLeavesTheOutcomeToTheCaller)
{
    DatabaseVersion version;
    version.Version = QStringLiteral("1");
    db.BeginTransaction();
    db.SavePersistentObject(&version);
    EXPECT_TRUE(db.InTransaction());
    // The id is assigned at the insert, before the outcome is known. Rolling back removes the row
    // but does not reset the object, which then holds an id without a row.
    const qint64 given = version.Id();
    db.Rollback();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(version.Id(), given);
}

TEST_F(PersistentObjectTest, AFailedInsertRollsBackAndReleasesEverything)
{
    DatabaseVersion version;
    version.Version = QStringLiteral("refused");
    db.SavePersistentObject(&version);
    // Still 0, so the object counts as new and can be saved again once its value is acceptable.
    EXPECT_EQ(version.Id(), 0);
    // The rollback ran last, and the failure is still what the caller learns.
    EXPECT_TRUE(db.Error());
    // 19 is SQLite's primary code SQLITE_CONSTRAINT; the extended code for a CHECK failure would
    // be 275.
    EXPECT_EQ(db.ErrorCode(), 19);
    EXPECT_TRUE(db.ErrorMessage().contains(QStringLiteral("CHECK constraint failed"))) << db.ErrorMessage().toStdString();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_FALSE(db.Lock().IsHeldByCurrentThread());
    EXPECT_EQ(db.Lock().LockCount(), 0);
    // Counted last, because Rows() runs a select of its own on the same database object and the
    // checks above are about the state the save left.
    EXPECT_EQ(Rows(), 0);
}

// Another program holds the write lock as a save begins and lets it go a moment later. The save
// waits for it, as a statement waits (the busy timeout), and is stored: a transaction that read
// the row before its first write would be refused at once, without waiting.
TEST_F(PersistentObjectTest, ASaveThatMeetsAnotherProgramsWriteLockWaitsForItAndIsStored)
{
    DatabaseVersion stored;
    stored.Version = QStringLiteral("1");
    db.SavePersistentObject(&stored);
    ASSERT_GT(stored.Id(), 0);
    // Each save, and what it adds to the rows beside the other program's one.
    const std::vector<std::tuple<const char*, std::function<void()>, int>> saves{
        {"a new object", [&] {
             DatabaseVersion fresh;
             fresh.Version = QStringLiteral("2");
             db.SavePersistentObject(&fresh);
         }, 1},
        {"a stored object", [&] {
             stored.Version = QStringLiteral("3");
             db.SavePersistentObject(&stored);
         }, 0},
        {"several objects", [&] {
             std::vector<std::shared_ptr<PersistentObjectInterface>> objects{std::make_shared<DatabaseVersion>(),
                                                                               std::make_shared<DatabaseVersion>()};
             db.SavePersistentObjects(objects);
         }, 2},
        {"a removal", [&] { db.DeletePersistentObject(stored, true); }, -1},
    };
    for (const auto& [what, save, added] : saves) {
        SCOPED_TRACE(what);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(db.DatabaseFile()).constData(), &other), SQLITE_OK);
        // BEGIN IMMEDIATE takes the write lock at once, and the uncommitted row stays invisible to
        // other connections.
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO DatabaseVersion(Version) VALUES ('other');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Taken before the commit, so it leaves out the other program's row; hence the 1 added
        // below. Over the four cases the count goes from 1 to 3, 4, 7 and stays at 7, where the
        // removal cancels the other row.
        const qint64 before = Rows();
        // The commit has to come from a second thread, since this one is blocked inside the save
        // while it waits for the lock.
        std::thread release([other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
        });
        save();
        // Error and message are read before Rows() runs another statement on the same object.
        const bool failed = db.Error();
        const QString reason = db.ErrorMessage();
        // Joined before the close, as the thread still uses the connection until its COMMIT
        // returns.
        release.join();
        sqlite3_close(other);
        EXPECT_FALSE(failed) << reason.toStdString();
        EXPECT_EQ(Rows(), before + 1 + added) << "the other program's row, and the save's, are both kept";
        EXPECT_FALSE(db.InTransaction());
        EXPECT_FALSE(db.Lock().IsHeldByCurrentThread());
    }
}

TEST_F(PersistentObjectTest, IteratorsAndDeletion)
{
    // Claims a stored id but names a table that does not exist, so queries about it fail.
    class Missing final : public PersistentObjectInterface {
    public:
        DatabaseRecord ToDatabaseRecord() const override { return {}; }
        void FromRecordSet(const RecordSet&) override {}
        qint64 PersistentObjectInterface_Id() const override { return 1; }
        void SetPersistentObjectInterface_Id(qint64) override {}
        QString PersistentObjectInterface_TableName() const override { return QStringLiteral("Nope"); }
        void PersistentObjectInterface_UpdateRecordSet(RecordSet&) const override {}
    } missing;
    // A failed select still gives a usable iterator, already at its end; only moving it throws.
    PersistentObjectIterator none = db.ReturnAll(missing);
    EXPECT_TRUE(none.AtEOF());
    EXPECT_EQ(none.RecordCount(), 0);
    EXPECT_THROW(none.MoveNext(), lumo::core::NilObjectException);
    EXPECT_FALSE(db.DoesPersistentObjectExist(missing));

    std::vector<DatabaseVersion> versions(3);
    for (auto& version : versions)
        db.SavePersistentObject(&version);
    EXPECT_EQ(db.ReturnMaxID(versions[0]), versions[2].Id());
    db.DeletePersistentObjects({&versions[0], &versions[2]}, true);
    EXPECT_EQ(Rows(), 1);
    // An empty list must not leave a transaction open behind it.
    db.DeletePersistentObjects({}, true);
    EXPECT_FALSE(db.InTransaction());

    EXPECT_EQ(ClassName(versions[1]), QStringLiteral("DatabaseVersion"));
    EXPECT_EQ(ClassName(SpecialVersion()), QStringLiteral("SpecialVersion"));
}

TEST_F(PersistentObjectTest, ManyThreadsSavingAtOnceLoseNothing)
{
    constexpr int kThreads = 6;
    constexpr int kEach = 60;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                DatabaseVersion version;
                // Unique per thread and step, such as 3.17, so the distinct count at the end
                // reveals a lost or doubled save.
                version.Version = QStringLiteral("%1.%2").arg(t).arg(i);
                // Steps 0, 10, 20, 30, 40 and 50 take this path: 6 of each thread's 60 saves.
                if (i % 10 == 0) {
                    // Some saves inside a transaction of the thread's own, with a read in between.
                    db.BeginTransaction();
                    db.SavePersistentObject(&version);
                    db.SQLSelect(QStringLiteral("SELECT COUNT(*) FROM DatabaseVersion"));
                    db.Commit();
                } else {
                    db.SavePersistentObject(&version);
                }
                if (version.Id() <= 0 || db.Error())
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Rows(), kThreads * kEach);
    auto distinct = db.SQLSelect(QStringLiteral("SELECT COUNT(DISTINCT Version) FROM DatabaseVersion"));
    ASSERT_TRUE(distinct);
    EXPECT_EQ(distinct->FieldAt(1).toLongLong(), kThreads * kEach);
    EXPECT_EQ(db.Lock().LockCount(), 0);
}

TEST_F(PersistentObjectTest, AsynchronousSavesAndQueriesReportOnTheMainThread)
{
    std::vector<PersistentObjectPtr> objects;
    for (const char* text : {"a", "refused", "c"}) {
        auto version = std::make_shared<DatabaseVersion>();
        version->Version = QString::fromLatin1(text);
        objects.push_back(version);
    }
    std::vector<PersistentObjectPtr> saved;
    bool onMain = false;
    db.SavePersistentObjects(objects, [&](std::vector<PersistentObjectPtr>& done) {
        onMain = QThread::currentThread() == qApp->thread();
        saved = done;
    });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !saved.empty(); }));
    EXPECT_TRUE(onMain);
    // The callback receives the refused object along with the stored ones, so the list's size says
    // nothing about success; the row count does.
    EXPECT_EQ(saved.size(), 3u);
    EXPECT_EQ(Rows(), 2) << "the failing object must not stop the others";

    bool emptyCalled = false;
    db.SavePersistentObjects({}, [&](std::vector<PersistentObjectPtr>& done) { emptyCalled = done.empty(); });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return emptyCalled; }));

    int calls = 0;
    bool error = false;
    QString message;
    // Starts non-null, so the later check proves that the callback really delivered a null record
    // set.
    RecordSetPtr records = std::make_shared<RecordSet>();
    db.AsyncSelect(QStringLiteral("SELECT * FROM Missing"), [&](RecordSetPtr rows, bool failed, const QString& text) {
        ++calls;
        records = rows;
        error = failed;
        message = text;
    });
    EXPECT_EQ(calls, 0) << "the completion must come after the call has returned";
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return calls == 1; }));
    EXPECT_FALSE(records);
    EXPECT_TRUE(error);
    EXPECT_TRUE(message.contains(QStringLiteral("no such table")));

    calls = 0;
    db.AsyncExecute(QStringLiteral("DELETE FROM DatabaseVersion"), [&](RecordSetPtr rows, bool failed, const QString&) {
        ++calls;
        // Folds two expectations into one flag: the statement succeeded, and a DELETE brings no
        // record set. The flag is still true from the failed select, so it must be overwritten to
        // pass.
        error = failed || rows;
    });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return calls == 1; }));
    EXPECT_FALSE(error);
    EXPECT_EQ(Rows(), 0);
}

TEST_F(PersistentObjectTest, SavesAndStatementsCompleteInRequestOrder)
{
    // A large save first, then small saves and statements: with four workers the small ones
    // would finish first unless the writes keep their order.
    std::vector<int> completed;
    std::vector<PersistentObjectPtr> large;
    for (int i = 0; i < 400; ++i) {
        auto version = std::make_shared<DatabaseVersion>();
        version->Version = QStringLiteral("large %1").arg(i);
        large.push_back(version);
    }
    db.SavePersistentObjects(large, [&](std::vector<PersistentObjectPtr>&) { completed.push_back(0); });
    for (int i = 1; i <= 30; ++i) {
        if (i % 2 == 0) {
            auto version = std::make_shared<DatabaseVersion>();
            version->Version = QStringLiteral("small %1").arg(i);
            // The loop counter is captured by value, because the callback runs after the loop has
            // moved on.
            db.SavePersistentObjects({version}, [&completed, i](std::vector<PersistentObjectPtr>&) { completed.push_back(i); });
        } else {
            db.AsyncExecute(QStringLiteral("INSERT INTO DatabaseVersion (Version) VALUES ('statement %1')").arg(i),
                            [&completed, i](RecordSetPtr, bool, const QString&) { completed.push_back(i); });
        }
    }
    // One large save plus 30 small requests. The vector has no lock of its own; it relies on the
    // completions running on the main thread.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return completed.size() == 31; }));
    std::vector<int> expected(31);
    for (int i = 0; i < 31; ++i)
        expected[std::size_t(i)] = i;
    EXPECT_EQ(completed, expected);
    // The rows landed in the same order.
    auto last = db.SQLSelect(QStringLiteral("SELECT Version FROM DatabaseVersion ORDER BY Id DESC LIMIT 1"));
    ASSERT_TRUE(last && last->RecordCount() == 1);
    EXPECT_EQ(last->StringValue(QStringLiteral("Version")), QStringLiteral("small 30"));
    // The 400 large rows take ids 1 to 400, so 401 belongs to the first small request; i = 1 is
    // odd and therefore a statement.
    auto firstSmall = db.SQLSelect(QStringLiteral("SELECT Version FROM DatabaseVersion WHERE Id = 401"));
    ASSERT_TRUE(firstSmall && firstSmall->RecordCount() == 1);
    EXPECT_EQ(firstSmall->StringValue(QStringLiteral("Version")), QStringLiteral("statement 1"));
}
