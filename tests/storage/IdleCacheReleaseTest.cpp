#include "storage/IdleCacheRelease.h"

#include "storage/PersistentDatabase.h"

#include "support/TestEnvironment.h"

#include <QDir>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace lumo::storage;

namespace {

// Far longer than any test: the tests take each look themselves.
constexpr int kNoTimer = 24 * 3600 * 1000;

// A database in WAL mode with the window's reader, and rows enough to fill some hundred pages.
class IdleCacheReleaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        db.SetDatabaseFile(QDir::homePath() + QStringLiteral("/idle.sqlite"));
        ASSERT_TRUE(db.CreateDatabaseFile());
        db.SQLExecute(QStringLiteral("PRAGMA journal_mode = WAL;"));
        db.SQLExecute(
            QStringLiteral("CREATE TABLE Items(Id INTEGER PRIMARY KEY, Name TEXT);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO Items(Name) SELECT printf('%.200d', i) FROM n;"));
        ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
        db.SetWindowReader(true);
        db.ReleaseCacheMemory();
    }

    // Reads every row on the window's thread (the reader) and on another (the connection).
    void ReadEverything()
    {
        const QString sql = QStringLiteral("SELECT SUM(LENGTH(Name)) FROM Items");
        const auto onWindow = db.SQLSelect(sql);
        ASSERT_TRUE(onWindow);
        EXPECT_EQ(onWindow->FieldAt(1).toLongLong(), 600'000);
        std::thread([&] {
            const auto elsewhere = db.SQLSelect(sql);
            EXPECT_TRUE(elsewhere && elsewhere->FieldAt(1).toLongLong() == 600'000);
        }).join();
    }

    PersistentDatabase db;
};

} // namespace

// The cache goes at the end of a whole period in which nothing used the database; a read of the
// window's thread alone (on its own reader) is a use.
TEST_F(IdleCacheReleaseTest, TheCacheGoesOnlyAfterAWholePeriodUnused)
{
    IdleCacheRelease release([this] { return &db; }, kNoTimer);
    ReadEverything();
    const qint64 full = db.CacheBytes();
    ASSERT_GT(full, 500'000);
    EXPECT_FALSE(release.Sweep()); // used since the last look
    EXPECT_EQ(db.CacheBytes(), full);
    EXPECT_TRUE(release.Sweep());
    EXPECT_LT(db.CacheBytes(), full / 20);

    ASSERT_TRUE(db.SQLSelect(QStringLiteral("SELECT SUM(LENGTH(Name)) FROM Items")));
    const qint64 again = db.CacheBytes();
    ASSERT_GT(again, full / 4);
    EXPECT_FALSE(release.Sweep());
    EXPECT_EQ(db.CacheBytes(), again);
    EXPECT_TRUE(release.Sweep());
    EXPECT_LT(db.CacheBytes(), full / 20);
    // Nothing cached since: nothing to give back.
    EXPECT_FALSE(release.Sweep());
}

// A database that another thread holds at the end of a period keeps its cache, and the look
// does not wait for it; the next look after it lets go gives the cache back.
TEST_F(IdleCacheReleaseTest, ADatabaseHeldElsewhereIsNotWaitedFor)
{
    IdleCacheRelease release([this] { return &db; }, kNoTimer);
    ReadEverything();
    const qint64 full = db.CacheBytes();
    release.Sweep();

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool looked = false;
    std::thread holder([&] {
        ExclusiveAccess access(db, QStringLiteral("test.hold"));
        std::unique_lock guard(mutex);
        holding = true;
        changed.notify_all();
        // A look that waited for the lock would end here, after the guard, and give the cache
        // back: the checks below would fail rather than the test hang.
        changed.wait_for(guard, std::chrono::milliseconds(lumo::test::kHangGuardMs), [&] { return looked; });
    });
    {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return holding; });
    }
    EXPECT_FALSE(release.Sweep()); // the holder's entry is a use
    EXPECT_FALSE(release.Sweep()); // unused since, but held
    {
        std::lock_guard guard(mutex);
        looked = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_EQ(db.CacheBytes(), full);
    EXPECT_TRUE(release.Sweep());
    EXPECT_LT(db.CacheBytes(), full / 20);
}

// On its own timer, from its construction on; no database yet is no failure.
TEST_F(IdleCacheReleaseTest, LooksByItselfOncePerPeriod)
{
    PersistentDatabase* watched = nullptr;
    IdleCacheRelease release([&] { return watched; }, 10);
    ReadEverything();
    ASSERT_GT(db.CacheBytes(), 500'000);
    EXPECT_FALSE(release.Sweep());
    watched = &db;
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return db.CacheBytes() < 25'000; }));
}
