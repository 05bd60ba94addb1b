// The reference files (time zones, carriers) attached to the database's connection, and what an
// earlier release's commits across them left beside the database.
#include "StorageFixture.h"

#include "storage/DatabaseVersion.h"
#include "storage/TimezoneInfo.h"

#include "support/ProgramFiles.h"
#include "support/SqlFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>

#include <sqlcipher/sqlite3.h>

using namespace lumo::storage;

namespace {

class ReferenceFilesTest : public lumo::test::StorageFixture {
protected:
    // Copies of the shipped files beside the database, attached as the start attaches them.
    void AttachReferences()
    {
        const QString folder = QFileInfo(DatabasePath()).absolutePath();
        zones = folder + QStringLiteral("/timezones.sqlite");
        carriers = folder + QStringLiteral("/carriers.sqlite");
        ASSERT_TRUE(QFile::copy(QStringLiteral(LUMO_TIMEZONE_DB), zones));
        ASSERT_TRUE(QFile::copy(QStringLiteral(LUMO_CARRIERS_DB), carriers));
        ASSERT_TRUE(db->AttachDatabase(zones, QStringLiteral("timezones")));
        ASSERT_TRUE(db->AttachDatabase(carriers, QStringLiteral("carriers")));
    }
    QString zones;
    QString carriers;
};

// The names of the files made in `folder` while `work` runs.
QStringList FilesMadeDuring(const QString& folder, const std::function<void()>& work)
{
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO), 0);
    work();
    QStringList made;
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t read = ::read(watch, buffer.data(), buffer.size());
        if (read <= 0)
            break;
        for (ssize_t at = 0; at < read;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            if (event->len > 0)
                made << QString::fromUtf8(event->name);
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    ::close(watch);
    return made;
}

std::shared_ptr<DatabaseVersion> NewVersion(int i)
{
    auto version = std::make_shared<DatabaseVersion>();
    version->Version = QString::number(i);
    return version;
}

} // namespace

// An object's save, a batch of them and a transaction of the connection's own each write the
// database alone with the reference files attached: no file is made beside it at any commit, the
// reference files stay as they were (and refuse a write), and both are read as before, also by
// the window's reader.
TEST_F(ReferenceFilesTest, CommitsWithTheReferenceFilesAttachedMakeNoFileBesideTheDatabase)
{
    const qint64 meter = AddMeter(17);
    AttachReferences();
    const QByteArray zonesBefore = lumo::test::FileBytes(zones);
    const QByteArray carriersBefore = lumo::test::FileBytes(carriers);
    const QString folder = QFileInfo(DatabasePath()).absolutePath();
    const QStringList made = FilesMadeDuring(folder, [&] {
        for (int i = 0; i < 20; ++i) {
            auto version = NewVersion(i);
            db->SavePersistentObject(version.get());
            ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        }
        std::vector<lumo::storage::PersistentObjectPtr> batch;
        for (int i = 0; i < 50; ++i)
            batch.push_back(NewVersion(100 + i));
        bool saved = false;
        db->SavePersistentObjects(
            batch, [&saved](std::vector<lumo::storage::PersistentObjectPtr>&) { saved = true; });
        ASSERT_TRUE(lumo::test::WaitUntil([&saved] { return saved; }));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(db->BeginImmediateTransaction(1000)) << db->ErrorMessage().toStdString();
            db->SQLExecute(QStringLiteral("UPDATE Meter SET Name = ? WHERE Id = ?"),
                           {QString::number(i), meter});
            db->Commit();
            ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
            db->BeginWriteTransaction();
            db->SQLExecute(QStringLiteral("UPDATE Meter SET Name = 'w' WHERE Id = ?"), {meter});
            db->Commit();
            ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        }
    });
    EXPECT_EQ(made, QStringList()) << made.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(
        Count(QStringLiteral("SELECT COUNT(*) FROM DatabaseVersion WHERE CAST(Version AS INTEGER) >= 0")),
        71);

    // Another connection holds the database's write lock: a write transaction of ours waits and
    // then fails as busy, taking nothing.
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(DatabasePath()).constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_FALSE(db->BeginImmediateTransaction(50));
        EXPECT_EQ(db->ErrorCode(), SQLITE_BUSY) << db->ErrorMessage().toStdString();
        EXPECT_FALSE(db->InTransaction());
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }

    db->SQLExecute(QStringLiteral("DELETE FROM carriers.carriers"));
    EXPECT_EQ(db->ErrorCode(), SQLITE_READONLY) << db->ErrorMessage().toStdString();
    EXPECT_EQ(lumo::test::FileBytes(zones), zonesBefore);
    EXPECT_EQ(lumo::test::FileBytes(carriers), carriersBefore);
    EXPECT_FALSE(QFileInfo::exists(zones + QStringLiteral("-journal")));
    EXPECT_EQ(TimezoneInfo::lookupZoneName(QStringLiteral("europe/oslo"), db), QStringLiteral("Europe/Oslo"));
    EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*) FROM carriers.carriers")), 0);
}

// The window's reader attaches the reference files for reading alone, as the database's own
// connection does: a carriers file that a writer left with a hot journal (a program that ended
// mid-transaction) is not rolled back by the window's reads, which the database's connection
// answers instead; the file keeps its bytes and its journal.
TEST_F(ReferenceFilesTest, TheWindowsReaderWritesNothingIntoAReferenceFile)
{
    AddMeter(17);
    AttachReferences();
    // The writer's changed pages reached a copy of the file, and its journal holds the old ones;
    // the file and the journal take those bytes, with no writer holding them.
    const QString scratch = QFileInfo(carriers).absolutePath() + QStringLiteral("/scratch.sqlite");
    ASSERT_TRUE(QFile::copy(carriers, scratch));
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(scratch).constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode = DELETE; BEGIN; DELETE FROM carriers;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer);
    ASSERT_EQ(sqlite3_db_cacheflush(writer), SQLITE_OK);
    const QByteArray changed = lumo::test::FileBytes(scratch);
    const QByteArray journal = lumo::test::FileBytes(scratch + QStringLiteral("-journal"));
    sqlite3_close(writer);
    ASSERT_FALSE(journal.isEmpty());
    ASSERT_NE(changed, lumo::test::FileBytes(carriers));
    {
        QFile file(carriers);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(file.write(changed), changed.size());
    }
    lumo::test::WriteFile(carriers + QStringLiteral("-journal"), journal);

    // A read of the window's thread, which the window's reader takes with the files attached.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Meter")), 1);
    EXPECT_TRUE(lumo::test::FileBytes(carriers) == changed) << "the file was written";
    EXPECT_TRUE(lumo::test::FileBytes(carriers + QStringLiteral("-journal")) == journal)
        << "the journal was played back";
}

// A file name that the URI form gives a meaning ("?", "#", "%", a space) names the file itself,
// and a missing file is refused, not made.
TEST_F(ReferenceFilesTest, AReferenceFileIsAttachedByItsOwnNameAndAMissingOneIsRefused)
{
    const QString odd = QDir::homePath() + QStringLiteral("/zones ?mode=rwc#x%41.sqlite");
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMO_TIMEZONE_DB), odd));
    ASSERT_TRUE(db->AttachDatabase(odd, QStringLiteral("timezones"))) << db->ErrorMessage().toStdString();
    EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*) FROM timezones.zone")), 0);
    const QString missing = QDir::homePath() + QStringLiteral("/missing.sqlite");
    EXPECT_FALSE(db->AttachDatabase(missing, QStringLiteral("carriers")));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// With the reference files attached, a write transaction takes the database's write lock at its
// begin as BEGIN IMMEDIATE does, whatever the file's auto-vacuum (a user's file made by an older
// release may have none, or free pages kept for an incremental one): another connection's write
// is refused meanwhile, a transaction that writes nothing changes nothing another connection
// sees (the change count, the free pages, the journal), and a begin refused is told with the
// engine's reason, also after another file is detached. A file that keeps its free pages for an
// incremental vacuum keeps BEGIN IMMEDIATE across every file instead.
TEST(ReferenceFilesAttached, AWriteTransactionTakesTheLockAndChangesNothingOfItsOwn)
{
    struct Case {
        const char* mode;
        int autoVacuum;
    };
    for (const Case c : {Case{"none", 0}, Case{"full", 1}, Case{"incremental", 2}}) {
        SCOPED_TRACE(c.mode);
        const QString folder = QDir::homePath() + QLatin1Char('/') + QLatin1String(c.mode);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/Site.db");
        const QByteArray name = QFile::encodeName(file);
        sqlite3* maker = nullptr;
        ASSERT_EQ(sqlite3_open(name.constData(), &maker), SQLITE_OK);
        const std::string setup = "PRAGMA auto_vacuum = " + std::to_string(c.autoVacuum) +
                                  "; PRAGMA journal_mode = WAL; CREATE TABLE t(v BLOB);"
                                  " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                                  " WHERE i < 200) INSERT INTO t SELECT zeroblob(10000) FROM n;"
                                  " DELETE FROM t WHERE rowid % 2 = 0;";
        ASSERT_EQ(sqlite3_exec(maker, setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(maker);
        EXPECT_EQ(lumo::test::FirstNumber(maker, "PRAGMA auto_vacuum"), c.autoVacuum);
        if (c.autoVacuum != 1) {
            EXPECT_GT(lumo::test::FirstNumber(maker, "PRAGMA freelist_count"), 0);
        }
        ASSERT_EQ(sqlite3_wal_checkpoint_v2(maker, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr),
                  SQLITE_OK);

        PersistentDatabase db;
        db.SetDatabaseFile(file);
        ASSERT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
        const QString zones = folder + QStringLiteral("/timezones.sqlite");
        ASSERT_TRUE(QFile::copy(QStringLiteral(LUMO_TIMEZONE_DB), zones));
        ASSERT_TRUE(db.AttachDatabase(zones, QStringLiteral("timezones")));

        const qint64 changes = lumo::test::FirstNumber(maker, "PRAGMA data_version");
        const qint64 freePages = lumo::test::FirstNumber(maker, "PRAGMA freelist_count");
        sqlite3_busy_timeout(maker, 0);
        for (int road = 0; road < 2; ++road) {
            if (road == 0)
                ASSERT_TRUE(db.BeginImmediateTransaction(1000)) << db.ErrorMessage().toStdString();
            else
                db.BeginWriteTransaction();
            ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
            EXPECT_EQ(sqlite3_exec(maker, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_BUSY);
            EXPECT_EQ(sqlite3_exec(maker, "INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
                      SQLITE_BUSY);
            sqlite3_exec(maker, "ROLLBACK;", nullptr, nullptr, nullptr);
            // The time zones are in the transaction for reading alone, but where the lock step
            // would free a page.
            sqlite3* zonesWriter = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(zones).constData(), &zonesWriter), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(zonesWriter, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr),
                      c.autoVacuum == 2 ? SQLITE_BUSY : SQLITE_OK);
            sqlite3_exec(zonesWriter, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close(zonesWriter);
            db.Commit();
            ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
            EXPECT_EQ(lumo::test::FirstNumber(maker, "PRAGMA data_version"), changes);
            EXPECT_EQ(lumo::test::FirstNumber(maker, "PRAGMA freelist_count"), freePages);
            EXPECT_EQ(QFileInfo(file + QStringLiteral("-wal")).size(), 0);
        }

        // Another connection holds the write lock: the begin waits, then is refused as busy.
        ASSERT_EQ(sqlite3_exec(maker, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_FALSE(db.BeginImmediateTransaction(50));
        EXPECT_EQ(db.ErrorCode(), SQLITE_BUSY);
        EXPECT_EQ(db.ErrorMessage(), QString::fromUtf8(sqlite3_errstr(SQLITE_BUSY)));
        EXPECT_FALSE(db.InTransaction());
        sqlite3_exec(maker, "ROLLBACK;", nullptr, nullptr, nullptr);
        // And the connection is as before: its next write transaction is taken and commits.
        ASSERT_TRUE(db.BeginImmediateTransaction(1000)) << db.ErrorMessage().toStdString();
        db.SQLExecute(QStringLiteral("INSERT INTO t VALUES (2)"));
        db.Commit();
        EXPECT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
        EXPECT_NE(lumo::test::FirstNumber(maker, "PRAGMA data_version"), changes);
        // One of two files detached, the other stays attached as it was.
        ASSERT_TRUE(db.AttachDatabase(zones, QStringLiteral("zones")));
        ASSERT_TRUE(db.DetachDatabase(QStringLiteral("zones")));
        ASSERT_TRUE(db.BeginImmediateTransaction(1000)) << db.ErrorMessage().toStdString();
        db.Commit();
        EXPECT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
        db.Close();
        sqlite3_close(maker);
    }
}
