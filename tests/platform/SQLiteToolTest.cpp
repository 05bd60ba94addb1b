/*
 * Sends databases through SQLiteTool::Dump into an SQL text file and through SQLiteTool::Load into
 * a new database, then compares the two by way of SQLite itself. Exec builds a source, Rows reads
 * a source or its copy in a form that shows each value's type, and DamagePages spoils a file on
 * purpose. The tests cover the full round trip, a damaged table, input that must be refused, and a
 * dump or load that is asked to stop. Each test works in a temporary folder of its own.
 */
#include "platform/SQLiteTool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

using lumo::platform::SQLiteTool;

namespace {

// Runs one or more statements separated by semicolons, creating the file if it is missing. An
// ASSERT leaves only this function: the calling test is marked as failed but goes on.
void Exec(const QString& file, const QString& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Every row of a query as one text, values joined by "|" with their storage class.
QStringList Rows(const QString& file, const QString& sql)
{
    QStringList rows;
    sqlite3* db = nullptr;
    // Opened without the create flag, so a query on a missing file does not leave an empty
    // database behind.
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))};
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList values;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            // Asked before the value is read: reading it as text may convert it, and the type is
            // undefined after that.
            const int type = sqlite3_column_type(statement, column);
            QString text;
            // Blobs become hex and reals get 17 significant digits, enough to tell any two
            // different doubles apart. Integers and texts use the text SQLite gives.
            if (type == SQLITE_BLOB)
                text = QString::fromLatin1(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                                      sqlite3_column_bytes(statement, column))
                                               .toHex());
            else if (type == SQLITE_FLOAT)
                text = QString::number(sqlite3_column_double(statement, column), 'g', 17);
            else
                text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
            // The integer 5 gives "1:5" and the text ok gives "3:ok". NULL gives "5:", an empty
            // text "3:" and an empty blob "4:", so the three stay apart.
            values << QString::number(type) + QLatin1Char(':') + text;
        }
        rows << values.join(QLatin1Char('|'));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// A folder whose name holds the characters a shell would act on.
QString AwkwardFolder(const QTemporaryDir& dir)
{
    const QString folder = dir.path() + QStringLiteral("/my \"data\" $HOME `id` it's");
    QDir().mkpath(folder);
    return folder;
}

// Overwrites pages `first` to `last` (1-based, 4096 bytes each) with a pattern.
void DamagePages(const QString& file, int first, int last)
{
    QFile damaged(file);
    // ReadWrite keeps the rest of the file; opening with WriteOnly alone would truncate it.
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    for (int page = first; page <= last; ++page) {
        // Page 1 starts at byte 0, so page 30 starts at 29 * 4096 = 118784.
        ASSERT_TRUE(damaged.seek(qint64(page - 1) * 4096));
        damaged.write(QByteArray(4096, '\x5a'));
    }
}

}  // namespace

TEST(SQLiteToolTest, DumpAndLoadKeepEveryValueTableIndexTriggerAndView)
{
    QTemporaryDir dir;
    const QString folder = AwkwardFolder(dir);
    const QString source = folder + QStringLiteral("/Site.db");
    Exec(source, QStringLiteral(
                     "PRAGMA auto_vacuum=1; PRAGMA journal_mode=WAL;"
                     "CREATE TABLE \"Meter Data\"(Id INTEGER PRIMARY KEY AUTOINCREMENT, Value REAL, Label TEXT, Raw BLOB, Loose);"
                     "INSERT INTO \"Meter Data\"(Value, Label, Raw, Loose) VALUES"
                     " (2.0, 'it''s \"quoted\"\nand on two lines', x'00ff10', 7),"
                     " (0.1, '', NULL, 2.5),"
                     " (-1e300, 'ünïcødé', x'', 'text'),"
                     " (NULL, NULL, NULL, NULL),"
                     " (9e999, 'inf', NULL, -9e999);"
                     "DELETE FROM \"Meter Data\" WHERE Id = 4;"
                     "CREATE INDEX ByValue ON \"Meter Data\"(Value);"
                     "CREATE TABLE Log(Line TEXT);"
                     "CREATE TRIGGER Logged AFTER INSERT ON \"Meter Data\" BEGIN INSERT INTO Log VALUES (new.Label); END;"
                     "CREATE VIEW Labels AS SELECT Label FROM \"Meter Data\";"));
    const QString dump = folder + QStringLiteral("/Site.sql");
    const QString loaded = folder + QStringLiteral("/Site copy.db");

    const auto dumped = SQLiteTool::Dump(source, dump);
    ASSERT_TRUE(dumped.ok) << dumped.message.toStdString();
    EXPECT_FALSE(dumped.salvaged);
    EXPECT_EQ(dumped.count, 4 + 1);  // four readings and the sequence row
    const auto result = SQLiteTool::Load(dump, loaded, SQLiteTool::AutoVacuum(source));
    ASSERT_TRUE(result.ok) << result.message.toStdString();

    const QString all = QStringLiteral("SELECT * FROM \"Meter Data\" ORDER BY Id");
    EXPECT_EQ(Rows(loaded, all), Rows(source, all));
    // Two queries failing alike would also compare equal, so the number of rows is checked by
    // itself. Five were inserted and Id 4 was deleted.
    EXPECT_EQ(Rows(loaded, all).size(), 4);
    EXPECT_EQ(Rows(loaded, "SELECT type, name, sql FROM sqlite_master ORDER BY name"),
              Rows(source, "SELECT type, name, sql FROM sqlite_master ORDER BY name"));
    // Exactly one row is expected: a second one for the same table, beside the one that the
    // inserts themselves create, would fail here too.
    EXPECT_EQ(Rows(loaded, "SELECT seq FROM sqlite_sequence"), QStringList{"1:5"});
    EXPECT_EQ(Rows(loaded, "PRAGMA auto_vacuum"), QStringList{"1:1"});
    EXPECT_EQ(Rows(loaded, "PRAGMA integrity_check"), QStringList{"3:ok"});
    // The trigger works in the new file, and no rows were logged by loading.
    EXPECT_TRUE(Rows(loaded, "SELECT * FROM Log").isEmpty());
}

TEST(SQLiteToolTest, DumpOfDamagedTableGivesTheRowsOnBothSidesOfTheDamage)
{
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/Damaged.db");
    // A row takes a little over 200 bytes, so about 19 fit on a page and 4000 rows fill roughly
    // 210 pages. Pages 30 to 32 therefore lie well inside the table, with intact rows on both
    // sides. The page size must match the 4096 that DamagePages assumes.
    Exec(source, QStringLiteral("PRAGMA page_size=4096; CREATE TABLE R(Id INTEGER PRIMARY KEY, V TEXT);"
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)"
                                " INSERT INTO R SELECT i, printf('%.200c', 'x') FROM n;"));
    DamagePages(source, 30, 32);
    // Makes sure the damage took effect; otherwise the test would only be dumping a healthy file.
    ASSERT_NE(Rows(source, "PRAGMA integrity_check"), QStringList{"3:ok"});

    const QString dump = dir.path() + QStringLiteral("/Damaged.sql");
    const auto dumped = SQLiteTool::Dump(source, dump);
    ASSERT_TRUE(dumped.ok) << dumped.message.toStdString();
    // A partial dump is still ok: this flag is what tells it from a whole one.
    EXPECT_TRUE(dumped.salvaged);
    EXPECT_TRUE(dumped.message.contains(QStringLiteral("R"))) << dumped.message.toStdString();
    // Three pages hold about 57 rows, so some 3940 should survive. The bounds are loose because
    // the exact number depends on the page layout.
    EXPECT_GT(dumped.count, 3000);
    EXPECT_LT(dumped.count, 4000);

    const QString loaded = dir.path() + QStringLiteral("/Loaded.db");
    ASSERT_TRUE(SQLiteTool::Load(dump, loaded).ok);
    // The first and the last rows both survive.
    EXPECT_EQ(Rows(loaded, "SELECT min(Id), max(Id) FROM R"), QStringList{"1:1|1:4000"});
    EXPECT_EQ(Rows(loaded, "PRAGMA integrity_check"), QStringList{"3:ok"});
}

TEST(SQLiteToolTest, RefusalsAndFailuresAreReported)
{
    QTemporaryDir dir;
    const QString notDatabase = dir.path() + QStringLiteral("/notes.db");
    QFile file(notDatabase);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // SQLite takes an empty file for an empty database, so this one is filled with bytes that lack
    // its header.
    file.write(QByteArray(8192, 'n'));
    file.close();
    const auto refused = SQLiteTool::Dump(notDatabase, dir.path() + QStringLiteral("/notes.sql"));
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.message.isEmpty());
    EXPECT_FALSE(SQLiteTool::Dump(dir.path() + QStringLiteral("/missing.db"), dir.path() + QStringLiteral("/m.sql")).ok);

    // A row that breaks its table's CHECK on the way in stops the load where it fails.
    const QString checked = dir.path() + QStringLiteral("/Checked.db");
    Exec(checked, QStringLiteral("CREATE TABLE T(V INTEGER CHECK (V > 0)); INSERT INTO T VALUES (1);"
                                 "PRAGMA ignore_check_constraints=ON; INSERT INTO T VALUES (-1);"));
    const QString dump = dir.path() + QStringLiteral("/Checked.sql");
    ASSERT_TRUE(SQLiteTool::Dump(checked, dump).ok);
    const auto failed = SQLiteTool::Load(dump, dir.path() + QStringLiteral("/Reloaded.db"));
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.message.contains(QStringLiteral("CHECK"))) << failed.message.toStdString();

    // An existing file is never loaded into.
    const auto occupied = SQLiteTool::Load(dump, checked);
    EXPECT_FALSE(occupied.ok);
    // Both rows, 1 and -1, are still there: the refused load added and removed nothing.
    EXPECT_EQ(Rows(checked, "SELECT count(*) FROM T"), QStringList{"1:2"});
}

// Asked to stop, a dump or a load ends early as "stopped", and the database it read is untouched.
TEST(SQLiteToolTest, DumpAndLoadStopWhenAsked)
{
    QTemporaryDir dir;
    const QString database = dir.path() + "/Site.db";
    Exec(database, "CREATE TABLE R(Id INTEGER PRIMARY KEY, V TEXT);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                   " INSERT INTO R SELECT i, printf('%.100c', 'x') FROM n;");
    QFile original(database);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();

    int asked = 0;
    // The first 5000 questions are answered with false and the next one with true. The count is
    // only checked to lie between 0 and 20000, so the test does not depend on how many rows pass
    // between questions.
    const auto dumped = SQLiteTool::Dump(database, dir.path() + "/part.sql", [&] { return ++asked > 5000; });
    EXPECT_FALSE(dumped.ok);
    EXPECT_TRUE(dumped.stopped);
    EXPECT_GT(dumped.count, 0);
    EXPECT_LT(dumped.count, 20000);
    // Opened afresh so that the read starts at the first byte, as the one before the dump did.
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), before);

    // A callback that never asks to stop must not change the result: all rows arrive and stopped
    // stays false.
    const auto whole = SQLiteTool::Dump(database, dir.path() + "/Site.sql", [] { return false; });
    ASSERT_TRUE(whole.ok) << whole.message.toStdString();
    EXPECT_FALSE(whole.stopped);
    EXPECT_EQ(whole.count, 20000);
    // The counter is already past 5000 from the dump; without the reset the load would be stopped
    // at its first question.
    asked = 0;
    const auto loaded = SQLiteTool::Load(dir.path() + "/Site.sql", dir.path() + "/new.db", -1, [&] { return ++asked > 5000; });
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.stopped);
    EXPECT_LT(loaded.count, 20000);
}
