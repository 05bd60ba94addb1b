// Benchmarks of the application database. The file of readings is generated once per size and
// kept (by default in the temporary folder) so later runs start at once.
#include "meters/LocalMeter.h"
#include "platform/MemoryTuning.h"
#include "readings/MeterData.h"
#include "readings/ReadingPages.h"
#include "storage/LumoDatabase.h"
#include "storage/LumoDatabaseDeltaProcessingThread.h"
#include "storage/PersistentDatabasePreparedStatement.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include "BenchTimes.h"

#include "DiskWrites.h"
#include <benchmark/benchmark.h>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

using namespace lumo::storage;

namespace {

// Times the operations of the database layer (the _Lumo cases) and, for many of them, the same SQL
// run directly through the SQLite C API (the _Raw cases), so that the two can be compared. Both
// sides work on one file through two connections, gDb and gRaw, which main opens before any case
// runs and closes after the last. Because the cases share that file, those that save, remove or
// mark readings put back what later cases need, outside the timed part. The file is generated when
// it does not yet carry its completion marker.
int gMeters = 20;
// With one reading every 300 seconds, 250000 readings cover about 868 days, from January 2023 into
// May 2025. That is long enough for the yearly summary and ends before the 2030 date that the save
// cases use.
int gReadingsPerMeter = 250000;
QString gFile;
// The folder of the time zones and carriers files that the start attaches (--references).
QString gReferences;
// The layer's connection. Initialize and Close may be called on it again and again, as Generate
// and WithReferences do.
LumoDatabase* gDb = nullptr;
// The second connection to the same file. Generate opens it for its own use and resets it to null,
// then Open opens it for the whole run.
sqlite3* gRaw = nullptr;
const QDateTime kStart(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC);
constexpr int kIntervalSeconds = 300;  // one reading every five minutes

// The first reading, 2023-01-01 00:00 UTC, becomes "2022-12-31 19:00:00 -05:00". The offset is
// appended as fixed text, so the shift of 5 hours and the suffix must be changed together.
QString LocalText(const QDateTime& utc)
{
    // Readings are stored in their own offset (here UTC-5).
    return utc.addSecs(-5 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" -05:00");
}

// Takes the results of open, exec, prepare and step alike, which is why DONE and ROW count as
// success beside OK. The message is read from gRaw, so use it only for calls made on that
// connection. A failure ends the whole process, not just the current case.
void Check(int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(gRaw));
        std::exit(1);
    }
}

void Generate()
{
    std::fprintf(stderr, "Generating %d x %d readings in %s ...\n", gMeters, gReadingsPerMeter,
                 gFile.toUtf8().constData());
    QFile::remove(gFile);
    // The write-ahead log and its shared memory file go together with the database. A log left
    // from an earlier file must not meet the new one.
    QFile::remove(gFile + QStringLiteral("-wal"));
    QFile::remove(gFile + QStringLiteral("-shm"));
    // The layer creates the tables, indexes and triggers, so the raw inserts below fill the same
    // layout that the program uses. Its connection is then closed and the generation writes
    // through gRaw alone.
    if (!gDb->Initialize(gFile))
        std::exit(1);
    gDb->Close();
    Check(sqlite3_open(gFile.toUtf8().constData(), &gRaw), "open");
    // WAL mode stays with the file, whereas synchronous = OFF lasts only as long as this
    // connection. It speeds up the generation and does not carry over to the timed cases, since
    // Open makes a new connection.
    Check(sqlite3_exec(gRaw, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr), "pragma");
    Check(sqlite3_exec(gRaw, "BEGIN", nullptr, nullptr, nullptr), "begin");
    for (int m = 1; m <= gMeters; ++m) {
        // Ids run from 1 to gMeters and numbers from 100001. The cases rely on both: they compute
        // ids with a modulo, and the saved readings name meter 1 with number 100001.
        const std::string sql = "INSERT INTO Meter (Id, Name, Number, Model) VALUES (" + std::to_string(m) + ", 'Meter " +
                                std::to_string(m) + "', " + std::to_string(100000 + m) + ", 2)";
        Check(sqlite3_exec(gRaw, sql.c_str(), nullptr, nullptr, nullptr), "meter");
    }
    sqlite3_stmt* insert = nullptr;
    // The differences are stored as already calculated: the total grows by 0.25 per reading and
    // DiffKilowattHour is 0.25, with both flags set to 1. No reading is therefore waiting until
    // MarkPending makes some wait. The instant columns are left out, so the insert trigger fills
    // them.
    Check(sqlite3_prepare_v2(gRaw,
                             "INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, KilowattHour, "
                             "ReverseKilowattHour, Voltage1, Voltage2, Current1, Current2, Power1, Power2, Frequency, "
                             "Pulse1Count, Pulse2Count, DiffKilowattHour, DiffForwardKilowattHour, "
                             "DiffReverseKilowattHour, DiffNetKilowattHour, DiffsCalculated, DiffPulse1Count, "
                             "PulseDiffsCalculated) VALUES (?, ?, 2, ?, ?, ?, ?, 120.5, 121.0, 3.2, 3.1, 380, 375, 60.0, "
                             "?, 0, 0.25, 0.25, 0, 0.25, 1, 1, 1)",
                             -1, &insert, nullptr),
          "prepare");
    // Interleave the meters in time, as they are read.
    for (int i = 0; i < gReadingsPerMeter; ++i) {
        // The cast makes the product 64 bits wide. As an int it would overflow beyond about 7.1
        // million readings per meter.
        const QDateTime at = kStart.addSecs(qint64(i) * kIntervalSeconds);
        const QByteArray text = LocalText(at).toUtf8();
        for (int m = 1; m <= gMeters; ++m) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset. The
            // bindings use SQLITE_STATIC, so no copy is made and text has to live until the step,
            // which it does for all meters of this instant.
            sqlite3_reset(insert);
            sqlite3_bind_int(insert, 1, m);
            sqlite3_bind_int(insert, 2, 100000 + m);
            sqlite3_bind_text(insert, 3, text.constData(), int(text.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, text.constData(), int(text.size()), SQLITE_STATIC);
            sqlite3_bind_double(insert, 5, 1000.0 + i * 0.25);
            sqlite3_bind_double(insert, 6, 0);
            sqlite3_bind_int(insert, 7, i);
            Check(sqlite3_step(insert), "insert");
        }
        // Commits every 20000 instants, which is 400000 rows with 20 meters, and begins the next
        // transaction at once. With 250000 instants the first progress line says 8%. The remaining
        // instants after the last full block are committed by the closing statement.
        if (i % 20000 == 19999) {
            Check(sqlite3_exec(gRaw, "COMMIT; BEGIN", nullptr, nullptr, nullptr), "commit");
            std::fprintf(stderr, "  %d%%\n", int(100.0 * (i + 1) / gReadingsPerMeter));
        }
    }
    sqlite3_finalize(insert);
    // The marker is written last, after the commit and ANALYZE. If generation stops earlier the
    // marker is absent, and the next run's Open generates the file anew instead of timing a
    // partial one.
    Check(sqlite3_exec(gRaw, "COMMIT; ANALYZE; INSERT OR REPLACE INTO Variables VALUES ('bench_complete', 'True');",
                       nullptr, nullptr, nullptr),
          "finish");
    sqlite3_close(gRaw);
    gRaw = nullptr;
}

// Leaves both connections open on a complete file. The marker alone decides whether a file is
// reused, not the number of meters or readings in it, so a file named with --bench_db must be used
// with the same sizes it was generated with.
void Open()
{
    bool complete = false;
    if (QFile::exists(gFile)) {
        sqlite3* probe = nullptr;
        // Read-only, so that the look at the file neither creates nor changes anything.
        if (sqlite3_open_v2(gFile.toUtf8().constData(), &probe, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            // A file that lacks the Variables table fails in the prepare and counts as incomplete,
            // just like one without the marker row.
            if (sqlite3_prepare_v2(probe, "SELECT value FROM Variables WHERE name = 'bench_complete'", -1, &statement,
                                   nullptr) == SQLITE_OK)
                complete = sqlite3_step(statement) == SQLITE_ROW;
            sqlite3_finalize(statement);
        }
        // Closed even when the open failed, because SQLite normally hands out a handle in that
        // case too.
        sqlite3_close(probe);
    }
    if (!complete)
        Generate();
    // Needed on both paths, since Generate closes the layer's connection. It comes before the raw
    // open so that gRaw finds the schema in its current form.
    if (!gDb->Initialize(gFile))
        std::exit(1);
    Check(sqlite3_open(gFile.toUtf8().constData(), &gRaw), "open");
    // Two connections write to one file. When the other one holds the write lock, a raw statement
    // waits up to 5 seconds instead of returning SQLITE_BUSY at once.
    sqlite3_busy_timeout(gRaw, 5000);
    // The setting belongs to the connection. Without it the raw writes could skip the foreign key
    // checks and look cheaper than they are.
    sqlite3_exec(gRaw, "PRAGMA foreign_keys = 1;", nullptr, nullptr, nullptr);
    // The indexes of the waiting differences are made (or brought to their current form) by the
    // opening above.
}

// Runs a statement through the C API, reading every column of every row as the database layer
// does (numbers, text).
qint64 RawQuery(const char* sql, std::initializer_list<qint64> integers, std::initializer_list<const char*> texts = {})
{
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(gRaw, sql, -1, &statement, nullptr), sql);
    // SQLite numbers parameters from 1. The integers take the first places and the texts the
    // following ones, so the SQL must have its integer parameters before its text parameters.
    int index = 1;
    for (qint64 value : integers)
        sqlite3_bind_int64(statement, index++, value);
    // The texts are not copied, so the caller has to keep them alive until this function returns.
    for (const char* text : texts)
        sqlite3_bind_text(statement, index++, text, -1, SQLITE_STATIC);
    qint64 rows = 0;
    // Collects something from each column and is handed to DoNotOptimize at the end, so that the
    // compiler cannot drop the reads as unused.
    double sink = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_TEXT:
                sink += sqlite3_column_bytes(statement, c);
                benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
                break;
            default:
                // Integers and floating-point values take this path, and so do nulls, which SQLite
                // reads as 0.
                sink += sqlite3_column_double(statement, c);
            }
        }
    }
    benchmark::DoNotOptimize(sink);
    sqlite3_finalize(statement);
    return rows;
}

// Returns the number of rows read and not an Id: 1 when the meter has a reading, 0 when it has
// none. The callers compare the result with 1.
qint64 RawLatestId(qint64 meterId)
{
    // The statement of the layer: the meter's readings by instant, newest first.
    return RawQuery("SELECT * FROM MeterData WHERE MeterID = ? ORDER BY DateInstant DESC, Id DESC LIMIT 1", {meterId});
}

// The statements of the previous ordering by stored text (before the instant column): newest
// text, the latest instant among the readings near it, the row.
qint64 RawLatestIdByText(qint64 meterId)
{
    // Three statements in a row: the newest text, then the latest instant within reach of that
    // text, then the full row. Text order alone does not settle it, because "2025-05-17 22:00:00
    // -05:00" sorts before "2025-05-18 01:00:00 +00:00" yet is two hours later.
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(gRaw, "SELECT id AS latest_read, date FROM MeterData WHERE MeterID = ? ORDER BY date DESC LIMIT 1;",
                       -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, meterId);
    qint64 latest = 0;
    QString newest;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        latest = sqlite3_column_int64(statement, 0);
        newest = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    // The first 19 characters are the date and time without the offset. Marking the value as UTC
    // keeps the clock reading as it stands, so the subtraction below is plain arithmetic on the
    // stored text.
    QDateTime bound = QDateTime::fromString(newest.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    bound.setTimeSpec(Qt::UTC);
    // Offsets from UTC-12 to UTC+14 lie 26 hours apart, so a later instant can have a text at most
    // 26 hours lower. The 30 hours cover that and still leave few rows for julianday to order.
    const QByteArray lowest = bound.addSecs(-30 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    sqlite3_prepare_v2(gRaw,
                       "SELECT id AS latest_read FROM MeterData WHERE MeterID = ? AND date >= ? ORDER BY julianday(date) "
                       "DESC, date DESC LIMIT 1;",
                       -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, meterId);
    sqlite3_bind_text(statement, 2, lowest.constData(), -1, SQLITE_STATIC);
    if (sqlite3_step(statement) == SQLITE_ROW)
        latest = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    // Like RawLatestId, this gives the number of rows. If nothing was found, latest is still 0 and
    // no generated reading has that Id, so the caller sees 0.
    return RawQuery("SELECT * FROM MeterData WHERE ID = ?", {latest});
}

// --- saving one reading in its own transaction ---

class BenchReading final : public PersistentObjectInterface {
public:
    // These are the same 13 columns that SaveReadingRaw inserts with the same values. Change both
    // together, or the two save cases no longer do the same work.
    DatabaseRecord ToDatabaseRecord() const override
    {
        DatabaseRecord record;
        record.IntegerColumn(QStringLiteral("MeterId"), 1);
        record.IntegerColumn(QStringLiteral("MeterNumber"), 100001);
        record.IntegerColumn(QStringLiteral("MeterModel"), 2);
        record.Column(QStringLiteral("Date"), mDate);
        record.Column(QStringLiteral("ComputerDate"), mDate);
        record.DoubleColumn(QStringLiteral("KilowattHour"), 12345.5);
        record.DoubleColumn(QStringLiteral("ReverseKilowattHour"), 0);
        record.DoubleColumn(QStringLiteral("Voltage1"), 120.5);
        record.DoubleColumn(QStringLiteral("Current1"), 3.2);
        record.IntegerColumn(QStringLiteral("Power1"), 380);
        record.DoubleColumn(QStringLiteral("Frequency"), 60);
        // Both flags are set so that a saved reading does not join those waiting for the
        // difference calculation.
        record.IntegerColumn(QStringLiteral("DiffsCalculated"), 1);
        record.IntegerColumn(QStringLiteral("PulseDiffsCalculated"), 1);
        return record;
    }
    // The cases save readings of this class and never load them, so there is nothing to fill in.
    void FromRecordSet(const RecordSet&) override {}
    qint64 PersistentObjectInterface_Id() const override { return mId; }
    void SetPersistentObjectInterface_Id(qint64 id) override { mId = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("MeterData"); }
    void PersistentObjectInterface_UpdateRecordSet(RecordSet&) const override {}

    // Stays 0 until the save assigns the Id of the new row. The save cases take a value that is
    // still 0 or below as a failed save.
    qint64 mId = 0;
    // Lies after the generated series at the default size, which ends in 2025. The cleanup
    // statements delete by exactly this text, so it must stay the same there and in
    // SaveReadingRaw.
    QString mDate = QStringLiteral("2030-01-01 00:00:00 -05:00");
};

void BM_SaveReading_Lumo(benchmark::State& state)
{
    for (auto _ : state) {
        // A new object in each iteration has Id 0, so the save inserts a row. Reusing the object
        // would carry the Id of the previous row into the next save.
        BenchReading reading;
        gDb->SavePersistentObject(&reading);
        if (reading.mId <= 0)
            state.SkipWithError("save failed");
    }
    // Runs after the loop, when the timer has stopped. Without it the 2030 readings would be the
    // newest of meter 1 in the cases that follow.
    gDb->SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE Date = '2030-01-01 00:00:00 -05:00'"));
}

// --- the same saves with the time zones and carriers attached as the start attaches them ---

// How the reference files are attached to a connection of its own for the case.
enum class References {
    ReadOnly,  // as the start attaches them (AttachDatabase)
    ReadWrite, // as an earlier release did: each commit's transaction takes them in too
};

// Opens the database again with the reference files attached (the connection as a new start
// has it), runs `save` for each iteration, and opens it again as it was.
template <typename Save>
void WithReferences(benchmark::State& state, References references, int readings, Save save)
{
    // Without the --references option the four cases that use the reference files report an error
    // and the rest of the run goes on.
    if (gReferences.isEmpty()) {
        state.SkipWithError("no --references folder");
        return;
    }
    // ATTACH belongs to a connection, so a fresh one starts without files attached by an earlier
    // case.
    gDb->Close();
    if (!gDb->Initialize(gFile)) {
        state.SkipWithError("open failed");
        return;
    }
    // The schema name also gives the file name, as in timezones.sqlite, so the folder must hold
    // both files under these names.
    for (const char* schema : {"timezones", "carriers"}) {
        const QString file =
            gReferences + QLatin1Char('/') + QLatin1String(schema) + QStringLiteral(".sqlite");
        if (references == References::ReadOnly)
            gDb->AttachDatabase(file, QLatin1String(schema));
        else
            gDb->SQLExecute(QStringLiteral("ATTACH DATABASE ? AS ") + QLatin1String(schema), {file});
        if (gDb->Error()) {
            state.SkipWithError(gDb->ErrorMessage().toStdString().c_str());
            return;
        }
    }
    // Taken after the attaching and read again before the cleanup, so the counter covers the saves
    // alone.
    const qint64 writtenBefore = lumo::bench::BytesWrittenToTheDisk();
    for (auto _ : state)
        if (!save())
            state.SkipWithError("save failed");
    // What the kernel sent to the disk for the process meanwhile, per reading stored.
    state.counters["disk_bytes_per_reading"] =
        double(lumo::bench::BytesWrittenToTheDisk() - writtenBefore) / double(state.iterations() * readings);
    // Deletes the saved readings through the connection under test, before the reopening below
    // drops the attached files.
    gDb->SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE Date = '2030-01-01 00:00:00 -05:00'"));
    gDb->Close();
    gDb->Initialize(gFile);
}

// Stores one reading in a transaction of its own and tells by the Id whether it worked.
// WithReferences counts it as one reading per iteration.
bool SaveOneReading()
{
    BenchReading reading;
    gDb->SavePersistentObject(&reading);
    return reading.mId > 0;
}

// 100 readings in one transaction, as a batch of the meters' saves is committed.
bool SaveBatchOfReadings()
{
    // The explicit transaction spans all 100 saves, so they share one commit. Compared with
    // SaveOneReading this shows how much of a save is the commit.
    gDb->BeginWriteTransaction();
    for (int i = 0; i < 100; ++i) {
        BenchReading reading;
        gDb->SavePersistentObject(&reading);
        if (reading.mId <= 0) {
            // Ends the transaction before giving up. Left open, it would hold the write lock and
            // the next iteration would begin inside it.
            gDb->Rollback();
            return false;
        }
    }
    gDb->Commit();
    // The Ids are assigned before the commit, so only the error state after it shows whether the
    // batch was really stored.
    return !gDb->Error();
}

void BM_SaveReading_ReferencesReadOnly_Lumo(benchmark::State& state)
{
    WithReferences(state, References::ReadOnly, 1, SaveOneReading);
}
void BM_SaveReading_ReferencesReadWrite_Lumo(benchmark::State& state)
{
    WithReferences(state, References::ReadWrite, 1, SaveOneReading);
}
// The 100 passed here divides the bytes written and has to match the loop count in
// SaveBatchOfReadings. With 50 iterations the counter is per 5000 readings.
void BM_SaveBatchOf100_ReferencesReadOnly_Lumo(benchmark::State& state)
{
    WithReferences(state, References::ReadOnly, 100, SaveBatchOfReadings);
}
void BM_SaveBatchOf100_ReferencesReadWrite_Lumo(benchmark::State& state)
{
    WithReferences(state, References::ReadWrite, 100, SaveBatchOfReadings);
}

// How the writer treats the instant column of the readings.
enum class InstantWriting {
    ByTrigger,      // left out: the file's insert trigger fills it (what every writer does)
    ByWriter,       // bound by the writer: the trigger's condition is false, the index is kept
    NoInstants,     // the layout before the instants: no column filled, no trigger, no index
};

// Repeats a save by hand on gRaw: begin, look for the row by Id, insert, take the new Id, commit.
// The three variants differ in who fills the instant columns and whether their triggers and
// indexes exist.
void SaveReadingRaw(benchmark::State& state, InstantWriting writing)
{
    // Drops only the triggers and indexes; the columns stay and are left empty. It happens before
    // the prepares so that the insert is compiled for the reduced layout.
    if (writing == InstantWriting::NoInstants)
        Check(sqlite3_exec(
                  gRaw,
                  "DROP TRIGGER meterdata_instants_insert; DROP TRIGGER meterdata_dateinstant_update; "
                  "DROP TRIGGER meterdata_computerdateinstant_update; DROP INDEX "
                  "meterdata_meterid_dateinstant_idx; DROP INDEX meterdata_meterid_computerdateinstant_idx;",
                  nullptr, nullptr, nullptr),
              "drop instants");
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(gRaw, "SELECT * FROM \"MeterData\" WHERE Id = ?", -1, &select, nullptr);
    const std::string columns = "INSERT INTO \"MeterData\" (\"MeterId\", \"MeterNumber\", \"MeterModel\", \"Date\", "
                                "\"ComputerDate\", \"KilowattHour\", \"ReverseKilowattHour\", \"Voltage1\", "
                                "\"Current1\", \"Power1\", \"Frequency\", \"DiffsCalculated\", "
                                "\"PulseDiffsCalculated\"";
    // The variant that binds the instants itself has 15 parameters, the other two have 13.
    // Parameters 14 and 15 are bound further down under the same condition.
    const std::string sql = writing == InstantWriting::ByWriter
                                ? columns +
                                      ", \"DateInstant\", \"ComputerDateInstant\") VALUES (?, ?, ?, ?, ?, ?, "
                                      "?, ?, ?, ?, ?, ?, ?, ?, ?);"
                                : columns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
    Check(sqlite3_prepare_v2(gRaw, sql.c_str(), -1, &insert, nullptr), "prepare insert");
    const char* date = "2030-01-01 00:00:00 -05:00";
    // Midnight at UTC-5 is 05:00 UTC, so this is the instant of the text above: 1893474000 seconds
    // since 1970.
    const qint64 instant = QDateTime(QDate(2030, 1, 1), QTime(5, 0), Qt::UTC).toSecsSinceEpoch();
    for (auto _ : state) {
        sqlite3_exec(gRaw, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
        sqlite3_reset(select);
        // A new reading has Id 0, so this lookup finds no row. It is there for the cost of the
        // query, and the empty loop steps it to its end so that no read is left open at the
        // commit.
        sqlite3_bind_int64(select, 1, 0);
        while (sqlite3_step(select) == SQLITE_ROW) {
        }
        sqlite3_reset(insert);
        sqlite3_bind_int64(insert, 1, 1);
        sqlite3_bind_int64(insert, 2, 100001);
        sqlite3_bind_int64(insert, 3, 2);
        sqlite3_bind_text(insert, 4, date, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, date, -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 6, 12345.5);
        sqlite3_bind_double(insert, 7, 0);
        sqlite3_bind_double(insert, 8, 120.5);
        sqlite3_bind_double(insert, 9, 3.2);
        sqlite3_bind_int64(insert, 10, 380);
        sqlite3_bind_double(insert, 11, 60);
        sqlite3_bind_int64(insert, 12, 1);
        sqlite3_bind_int64(insert, 13, 1);
        if (writing == InstantWriting::ByWriter) {
            sqlite3_bind_int64(insert, 14, instant);
            sqlite3_bind_int64(insert, 15, instant);
        }
        Check(sqlite3_step(insert), "raw insert");
        benchmark::DoNotOptimize(sqlite3_last_insert_rowid(gRaw));
        sqlite3_exec(gRaw, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(select);
    sqlite3_finalize(insert);
    // Comes before the instants are put back, so the rows saved without them are gone by then.
    sqlite3_exec(gRaw, "DELETE FROM MeterData WHERE Date = '2030-01-01 00:00:00 -05:00'", nullptr, nullptr, nullptr);
    // Later cases order by DateInstant and depend on its index. If the layout cannot be restored
    // their times would mean nothing, so the whole run stops.
    if (writing == InstantWriting::NoInstants && !gDb->AddReadingInstants()) {
        std::fprintf(stderr, "the instants could not be put back\n");
        std::exit(1);
    }
}

void BM_SaveReading_Raw(benchmark::State& state) { SaveReadingRaw(state, InstantWriting::ByTrigger); }
void BM_SaveReading_InstantBoundByWriter_Raw(benchmark::State& state) { SaveReadingRaw(state, InstantWriting::ByWriter); }
void BM_SaveReading_WithoutInstants_Raw(benchmark::State& state) { SaveReadingRaw(state, InstantWriting::NoInstants); }

// --- reading queries ---

void BM_LatestReading_Lumo(benchmark::State& state)
{
    // Counts iterations and is mapped to a meter by meter % gMeters + 1. With 20 meters, 0 gives
    // meter 1, 19 gives 20 and 20 gives 1 again, so the cases go round the meters instead of
    // asking for the same rows each time.
    qint64 meter = 0;
    for (auto _ : state) {
        auto row = gDb->ReturnLatestMeterData(meter % gMeters + 1);
        if (!row)
            state.SkipWithError("no latest reading");
        ++meter;
    }
}

void BM_LatestReading_Raw(benchmark::State& state)
{
    qint64 meter = 0;
    for (auto _ : state) {
        if (RawLatestId(meter % gMeters + 1) != 1)
            state.SkipWithError("no latest reading");
        ++meter;
    }
}

void BM_LatestReading_ByText_Raw(benchmark::State& state)
{
    qint64 meter = 0;
    for (auto _ : state) {
        if (RawLatestIdByText(meter % gMeters + 1) != 1)
            state.SkipWithError("no latest reading");
        ++meter;
    }
}

void BM_Page1001_Lumo(benchmark::State& state)
{
    qint64 meter = 0;
    for (auto _ : state) {
        auto page = gDb->ReturnXReadingsForMeter(meter % gMeters + 1, 0, 1001, true);
        // A file generated with fewer than 1001 readings per meter gives shorter pages, so the
        // expected count is the smaller of the two numbers.
        if (page.RecordCount() != std::min(1001, gReadingsPerMeter))
            state.SkipWithError("short page");
        ++meter;
    }
}

// The layer's statement of a page of the readings list.
const QByteArray kPageSQL = LumoDatabase::ReturnXReadingsForMeterSQL(true).toUtf8();

void BM_Page1001_Raw(benchmark::State& state)
{
    qint64 meter = 0;
    for (auto _ : state) {
        RawQuery(kPageSQL.constData(), {meter % gMeters + 1, 0, 1001});
        ++meter;
    }
}

// What the readings list gets: the same page turned into reading objects, the meter's zone
// offset read once for the page (what a worker does for ReadingPages).
void BM_Page1001Objects_Lumo(benchmark::State& state)
{
    qint64 meter = 0;
    for (auto _ : state) {
        auto page = gDb->ReturnXReadingsForMeter(meter % gMeters + 1, 0, 1001, true);
        // Building the objects is part of the timed work here, unlike in BM_Page1001_Lumo. The
        // difference between the two cases is the cost of turning a page into objects.
        auto readings = lumo::readings::MeterData::ReadingsFromRecordSet(*page.CurrentItem(), QStringLiteral("America/New_York"));
        if (readings.size() != std::size_t(std::min(1001, gReadingsPerMeter)))
            state.SkipWithError("short page");
        benchmark::DoNotOptimize(readings);
        ++meter;
    }
}

// The same page read straight from the statement into reading objects, as ReadingPages reads it.
std::vector<std::shared_ptr<lumo::readings::MeterData>> PageFromStatement(qint64 meterId)
{
    auto readings = lumo::readings::MeterData::ReadingsFromQuery(
        *gDb, LumoDatabase::ReturnXReadingsForMeterSQL(true), LumoDatabase::ReturnXReadingsForMeterValues(meterId, 0, 1001),
        QStringLiteral("America/New_York"));
    // A failed query becomes an empty vector, which the callers then report as a short page.
    return readings ? std::move(*readings) : std::vector<std::shared_ptr<lumo::readings::MeterData>>();
}

void BM_Page1001Objects_FromStatement_Lumo(benchmark::State& state)
{
    qint64 meter = 0;
    for (auto _ : state) {
        const auto readings = PageFromStatement(meter % gMeters + 1);
        if (readings.size() != std::size_t(std::min(1001, gReadingsPerMeter)))
            state.SkipWithError("short page");
        benchmark::DoNotOptimize(readings);
        ++meter;
    }
}

// The page as objects beside the raw engine's page of the same meter, the two taken in turn in
// every iteration (which goes first alternates), so that a busy machine weighs on both alike.
// Counters: each side's median in milliseconds, of the wall clock and of the thread's processor
// time, and their ratios (objects / raw). `fromStatement`: the objects read straight from the
// statement (the readings list's way), else from a record set of the page.
void Page1001ObjectsBesideRaw(benchmark::State& state, bool fromStatement)
{
    using Clock = std::chrono::steady_clock;
    // Processor time of the calling thread in milliseconds: 2 s and 500000000 ns give 2500. Work
    // done by other threads or processes is not in it.
    const auto cpuNow = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    std::vector<double> rawWall, rawCpu, objectsWall, objectsCpu;
    qint64 meter = 0;
    for (auto _ : state) {
        const qint64 meterId = meter % gMeters + 1;
        // The wall clock starts before the processor clock and stops after it, so the wall time
        // encloses the processor time. The lambda for the objects measures in the same order.
        const auto raw = [&] {
            const auto began = Clock::now();
            const double cpu = cpuNow();
            RawQuery(kPageSQL.constData(), {meterId, 0, 1001});
            rawCpu.push_back(cpuNow() - cpu);
            rawWall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        };
        const auto objects = [&] {
            const auto began = Clock::now();
            const double cpu = cpuNow();
            // The record set lives until the times are taken, as the readings do: each side is
            // timed without freeing what it made.
            std::optional<PersistentObjectIterator> page;
            std::vector<std::shared_ptr<lumo::readings::MeterData>> readings;
            if (fromStatement) {
                readings = PageFromStatement(meterId);
            } else {
                // The record set is built in the outer optional so that it outlives this block. As
                // a local of the block it would be freed inside the timed part.
                page.emplace(gDb->ReturnXReadingsForMeter(meterId, 0, 1001, true));
                readings = lumo::readings::MeterData::ReadingsFromRecordSet(*page->CurrentItem(),
                                                                            QStringLiteral("America/New_York"));
            }
            objectsCpu.push_back(cpuNow() - cpu);
            objectsWall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
            // Checked after both times are stored, so the check is not part of them.
            if (readings.size() != std::size_t(std::min(1001, gReadingsPerMeter)))
                state.SkipWithError("short page");
            benchmark::DoNotOptimize(readings);
        };
        if (meter % 2 == 0) {
            raw();
            objects();
        } else {
            objects();
            raw();
        }
        ++meter;
    }
    // The counters are medians, so a few iterations disturbed by other work hardly move them. The
    // time that the library itself reports for this case covers both sides together.
    const auto median = &lumo::bench::Median;
    state.counters["raw_ms"] = median(rawWall);
    state.counters["objects_ms"] = median(objectsWall);
    // A quotient of the two medians, not a median of quotients: 6 ms for the objects and 4 ms for
    // the raw page give 1.5.
    state.counters["ratio"] = median(objectsWall) / median(rawWall);
    state.counters["raw_cpu_ms"] = median(rawCpu);
    state.counters["objects_cpu_ms"] = median(objectsCpu);
    state.counters["cpu_ratio"] = median(objectsCpu) / median(rawCpu);
}

// The same, asked of ReadingPages as the window does: from the request on the main thread to
// the answer there, through a database worker.
void BM_Page1001Objects_Async(benchmark::State& state)
{
    std::vector<std::shared_ptr<lumo::meters::Meter>> meters;
    for (int m = 1; m <= gMeters; ++m) {
        auto created = lumo::meters::LocalMeterV3::Create(QStringLiteral("Meter %1").arg(m), 100000 + m, 2,
                                                          QStringLiteral("/dev/null"), -1);
        // The meter objects are made here and not loaded, so each needs the Id of its row for the
        // request to find the generated readings.
        created->SetPersistentObjectInterface_Id(m);
        created->SetMtrClkTimezone(QStringLiteral("America/New_York"));
        meters.push_back(created);
    }
    lumo::readings::ReadingPages pages(*gDb);
    QEventLoop loop;
    std::size_t received = 0;
    // The loop is the context object of the connection, so the lambda is disconnected when the
    // loop goes away and cannot touch the locals of a finished case.
    QObject::connect(&pages, &lumo::readings::ReadingPages::PageReady, &loop,
                     [&](quint64, qint64, const lumo::readings::MeterDataList& readings, const QStringList&) {
                         received = readings.size();
                         loop.quit();
                     });
    // A failed request must end the loop too, otherwise exec would wait forever. The count is then
    // still 0 and the case reports a short page.
    QObject::connect(&pages, &lumo::readings::ReadingPages::PageFailed, &loop, [&] { loop.quit(); });
    qint64 meter = 0;
    for (auto _ : state) {
        // Cleared before each request, so that a failure is not hidden by the count of the
        // previous page.
        received = 0;
        pages.RequestPage(*meters[std::size_t(meter % gMeters)], 0, 1001);
        // Runs until one of the two lambdas quits the loop. The answer has to arrive through the
        // event loop, because a quit before exec has no effect.
        loop.exec();
        if (received != std::size_t(std::min(1001, gReadingsPerMeter)))
            state.SkipWithError("short page");
        ++meter;
    }
}

// --- a week of several meters, as the export gathers them ---

constexpr int kSearchMeters = 3;

// The instant of the last generated reading. The first is at kStart itself, hence the minus one:
// 249999 intervals after it by default.
QDateTime NewestInstant()
{
    return kStart.addSecs(qint64(gReadingsPerMeter - 1) * kIntervalSeconds);
}

void BM_WeekOfThreeMeters_Lumo(benchmark::State& state)
{
    // The week is counted back from the newest reading and not from today, so the case finds data
    // whatever the date of the run.
    const QDateTime end = NewestInstant();
    const QDateTime start = end.addDays(-7);
    QList<qint64> ids;
    for (int m = 1; m <= kSearchMeters; ++m)
        ids << m;
    for (auto _ : state) {
        auto records = gDb->ReturnReadingsForMeters(ids, start, end, true, false);
        if (!records || !records->CurrentItem())
            state.SkipWithError("no result");
        auto readings = lumo::readings::MeterData::ReadingsFromRecordSet(*records->CurrentItem());
        benchmark::DoNotOptimize(readings);
    }
}

// The statements of the merge through the C API: a temporary table from the first meter's
// select, one insert per further meter, the ordered select read in full, the drop.
void WeekOfThreeMetersRaw(benchmark::State& state, QString clause, const QStringList& bounds, const QString& order)
{
    // Writes each bound into the first question mark that is left, so the bounds must come in the
    // order of their places. The texts need their own quotes, since they become literals in SQL
    // that sqlite3_exec runs without parameters.
    for (const QString& bound : bounds)
        clause.replace(clause.indexOf(QLatin1Char('?')), 1, bound);
    // The %1 is filled with the meter below. Neither the clause nor the order may contain a
    // percent sign followed by a digit, because arg would replace that as well.
    const QString select = QStringLiteral("SELECT * FROM MeterData WHERE MeterID = %1") + clause + order;
    for (auto _ : state) {
        sqlite3_exec(gRaw, "BEGIN", nullptr, nullptr, nullptr);
        const QByteArray create = (QStringLiteral("CREATE TEMPORARY TABLE bench_merge AS ") + select.arg(1)).toUtf8();
        Check(sqlite3_exec(gRaw, create.constData(), nullptr, nullptr, nullptr), "create");
        for (int m = 2; m <= kSearchMeters; ++m) {
            const QByteArray insert = (QStringLiteral("INSERT INTO bench_merge ") + select.arg(m)).toUtf8();
            Check(sqlite3_exec(gRaw, insert.constData(), nullptr, nullptr, nullptr), "insert");
        }
        sqlite3_exec(gRaw, "COMMIT", nullptr, nullptr, nullptr);
        if (RawQuery((QStringLiteral("SELECT * FROM bench_merge") + order).toUtf8().constData(), {}) == 0)
            state.SkipWithError("no rows");
        // The next iteration creates a table of the same name and would fail if this one were
        // still there.
        sqlite3_exec(gRaw, "DROP TABLE bench_merge", nullptr, nullptr, nullptr);
    }
}

// The layer's statements.
void BM_WeekOfThreeMeters_Raw(benchmark::State& state)
{
    const QDateTime end = NewestInstant();
    const QDateTime start = end.addDays(-7);
    QVariantList values;
    // RangeClause also fills values with the bounds for its question marks. The loop below turns
    // them into literals: a text gets quotes, a number stays as it is.
    const QString clause = LumoDatabase::RangeClause(QStringLiteral("Date"), start, end, values);
    QStringList bounds;
    for (const QVariant& value : values)
        bounds << (value.typeId() == QMetaType::QString ? QStringLiteral("'") + value.toString() + QStringLiteral("'")
                                                        : value.toString());
    WeekOfThreeMetersRaw(state, clause, bounds,
                         QStringLiteral(" ORDER BY ") + LumoDatabase::TimeOrder(QStringLiteral("Date"), true));
}

// The statements of the previous ordering by stored text: each bound on the text widened by 20
// hours and on DATETIME(Date), ordered by the text.
void BM_WeekOfThreeMeters_ByText_Raw(benchmark::State& state)
{
    const QDateTime end = NewestInstant();
    const QDateTime start = end.addDays(-7);
    const auto text = [](const QDateTime& at) {
        return QStringLiteral("'") + LumoDatabase::SQLDateTimeInGMT(at) + QStringLiteral("'");
    };
    // The plain text bounds narrow the rows and the DATETIME bounds decide. A reading at the very
    // start, stored at UTC-5, has a text 5 hours below the UTC bound and would be lost without the
    // widening. Both ends count, so a week is 7 * 288 + 1 = 2017 readings per meter.
    WeekOfThreeMetersRaw(state,
                         QStringLiteral(" AND Date >= ? AND DATETIME(Date) >= ? AND Date <= ? AND DATETIME(Date) <= ?"),
                         {text(start.addSecs(-20 * 3600)), text(start), text(end.addSecs(20 * 3600)), text(end)},
                         QStringLiteral(" ORDER BY Date ASC"));
}

// --- removal of readings older than a date: the oldest 1, 7 or 30 days of every meter ---

QDateTime RemovalCutoff(int days)
{
    // Counted from the first reading: one day gives 2023-01-02 00:00 UTC, which takes the readings
    // 0 to 287 of each meter.
    return kStart.addDays(days);
}

// One table per number of days, so that the copies for 1, 7 and 30 days stay apart in the same
// file.
std::string RemovedTable(int days)
{
    return "bench_removed_" + std::to_string(days);
}

// Puts the removed readings back (not timed), with their own Ids and instants, through the
// connection that removes them next (so that each side starts with the pages in its own cache).
void RestoreRemoved(int days, bool throughLumo = false)
{
    // Rows still in place have the same Id and are ignored, so this may be called whether all,
    // some or none of the readings are missing. SELECT * relies on the copy having the same
    // columns in the same order as MeterData.
    const std::string sql = "INSERT OR IGNORE INTO MeterData SELECT * FROM " + RemovedTable(days);
    if (throughLumo)
        gDb->SQLExecute(QString::fromStdString(sql));
    else
        Check(sqlite3_exec(gRaw, sql.c_str(), nullptr, nullptr, nullptr), "restore");
}

// Keeps a copy of the readings that the removal takes (made once per file) and makes sure they
// are in place.
void PrepareRemoval(int days)
{
    const std::string cutoff = LumoDatabase::SQLDateTimeInGMT(RemovalCutoff(days)).toStdString();
    // IF NOT EXISTS keeps the copy of an earlier run. The restore that follows then brings back
    // readings which a run that ended during a removal left out.
    const std::string sql = "CREATE TABLE IF NOT EXISTS " + RemovedTable(days) +
                            " AS SELECT * FROM MeterData WHERE Date < '" + cutoff + "' AND DATETIME(Date) < '" +
                            cutoff + "'";
    Check(sqlite3_exec(gRaw, sql.c_str(), nullptr, nullptr, nullptr), "keep removed");
    RestoreRemoved(days);
}

// Computed and not counted: a day has 86400 / 300 = 288 readings, so 20 meters give 5760 rows for
// 1 day and 172800 for 30. A shorter series limits it to what each meter has.
double RemovedRows(int days)
{
    return double(gMeters) * std::min(double(gReadingsPerMeter), days * 86400.0 / kIntervalSeconds);
}

// What runs after a backup: DeleteAllMeterDataOlderThanThisDate, in its batches.
void BM_RemoveOldest_Lumo(benchmark::State& state)
{
    const int days = int(state.range(0));
    PrepareRemoval(days);
    for (auto _ : state) {
        // Each iteration needs the old readings in place again, and putting them back must not
        // count as removal time.
        state.PauseTiming();
        RestoreRemoved(days, true);
        state.ResumeTiming();
        gDb->DeleteAllMeterDataOlderThanThisDate(RemovalCutoff(days));
    }
    // The last iteration leaves the readings removed. They are restored for the cases that follow.
    RestoreRemoved(days);
    state.counters["rows"] = RemovedRows(days);
}

// The reference: the layer's condition as one statement in one transaction.
void BM_RemoveOldest_OneStatement_Raw(benchmark::State& state)
{
    const int days = int(state.range(0));
    PrepareRemoval(days);
    QVariantList values;
    const QByteArray sql = (QStringLiteral("DELETE FROM MeterData WHERE ") +
                            LumoDatabase::OlderThanClause(QStringLiteral("Date"), RemovalCutoff(days), values))
                               .toUtf8();
    // OlderThanClause gives two values, first the bound on the text and then the cutoff as a
    // number, and the binds below follow that order. The byte array stays alive through the loop
    // because it is bound without a copy.
    const QByteArray window = values[0].toString().toUtf8();
    const qint64 cutoff = values[1].toLongLong();
    for (auto _ : state) {
        state.PauseTiming();
        RestoreRemoved(days);
        state.ResumeTiming();
        sqlite3_exec(gRaw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(gRaw, sql.constData(), -1, &statement, nullptr), "prepare removal");
        sqlite3_bind_text(statement, 1, window.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(statement, 2, cutoff);
        Check(sqlite3_step(statement), "remove");
        sqlite3_finalize(statement);
        Check(sqlite3_exec(gRaw, "COMMIT", nullptr, nullptr, nullptr), "commit removal");
    }
    RestoreRemoved(days);
    state.counters["rows"] = RemovedRows(days);
}

// The batch size at work: the layer's batch statement through the C API, each batch its own
// transaction, for a range of sizes. "longest_ms" is the longest batch, i.e. the longest time a
// save or a window's query waits for the database while removal runs.
void BM_RemoveOldest_Batches_Raw(benchmark::State& state)
{
    const int days = int(state.range(0));
    const qint64 batch = state.range(1);
    PrepareRemoval(days);
    QVariantList values;
    // The rows are picked by a subselect with LIMIT, because DELETE takes a LIMIT of its own only
    // in specially built SQLite libraries. The batch size is the third parameter, after the two of
    // the clause.
    const QByteArray sql = (QStringLiteral("DELETE FROM MeterData WHERE Id IN (SELECT Id FROM MeterData WHERE ") +
                            LumoDatabase::OlderThanClause(QStringLiteral("Date"), RemovalCutoff(days), values) +
                            QStringLiteral(" LIMIT ?)"))
                               .toUtf8();
    const QByteArray window = values[0].toString().toUtf8();
    const qint64 cutoff = values[1].toLongLong();
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RestoreRemoved(days);
        state.ResumeTiming();
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(gRaw, sql.constData(), -1, &statement, nullptr), "prepare batch");
        for (;;) {
            const auto began = std::chrono::steady_clock::now();
            sqlite3_exec(gRaw, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_reset(statement);
            sqlite3_bind_text(statement, 1, window.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(statement, 2, cutoff);
            sqlite3_bind_int64(statement, 3, batch);
            Check(sqlite3_step(statement), "batch");
            // Counts the rows deleted from MeterData itself, without those changed by triggers.
            const int deleted = sqlite3_changes(gRaw);
            Check(sqlite3_exec(gRaw, "COMMIT", nullptr, nullptr, nullptr), "commit batch");
            // Measured over the whole batch including its commit, and kept as the maximum across
            // all iterations.
            longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                                 began).count());
            // A batch that is not full was the last. For 172800 rows and a size of 50000 there are
            // three full batches and a fourth of 22800. If the rows divide evenly, one more batch
            // runs and deletes nothing.
            if (deleted < batch)
                break;
        }
        sqlite3_finalize(statement);
    }
    RestoreRemoved(days);
    state.counters["rows"] = RemovedRows(days);
    state.counters["longest_ms"] = longest;
}

// The statement before the instants: the zone modifier on every row, no index.
void BM_RemoveOldestDay_WholeTableScan_Raw(benchmark::State& state)
{
    // Uses the same copy as the 1 day case of the other removals, so its time can be set beside
    // theirs.
    PrepareRemoval(1);
    const QByteArray cutoff = LumoDatabase::SQLDateTimeInGMT(RemovalCutoff(1)).toUtf8();
    const std::string sql = "DELETE FROM MeterData WHERE DATETIME(Date, 'UTC') < '" + cutoff.toStdString() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        RestoreRemoved(1);
        state.ResumeTiming();
        Check(sqlite3_exec(gRaw, sql.c_str(), nullptr, nullptr, nullptr), "remove by scan");
    }
    RestoreRemoved(1);
}

// The summary statement of a meter at UTC-5 over a period ending at the newest reading.
struct SummaryRange {
    // The two ends of the period as local clock time of the meter, without an offset.
    QString first;
    QString last;
    // The bounds that SummaryWindow derives from the same period and offset. They are bound after
    // first and last, as the summary statement expects.
    QString windowFirst;
    QString windowLast;
};

SummaryRange LastPeriod(int days)
{
    // Shifted by 5 hours so that the formatted text shows the meter's local clock. The value is
    // still marked as UTC, which keeps Qt from converting it again.
    const QDateTime end = kStart.addSecs(qint64(gReadingsPerMeter - 1) * kIntervalSeconds).addSecs(-5 * 3600);
    const QDateTime start = end.addDays(-days);
    const QVariantList window = LumoDatabase::SummaryWindow(start, end, -5);
    return {start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            window[0].toString(), window[1].toString()};
}

void SummaryLumo(benchmark::State& state, LumoDatabase::GroupingType grouping, int days)
{
    const SummaryRange range = LastPeriod(days);
    const QString sql = LumoDatabase::SummarySQL(QStringLiteral("DiffKilowattHour"), LumoDatabase::SummaryPattern(grouping), -5);
    qint64 meter = 0;
    for (auto _ : state) {
        // What the summary task runs on its worker.
        auto statement = gDb->Prepare(sql);
        // Positions count from 0 here, whereas the C API counts from 1. The order is the one
        // RawQuery gets in SummaryRaw: meter, first, last, then the two window bounds.
        statement->Bind(0, meter % gMeters + 1, LumoDatabase::BindInteger);
        statement->Bind(1, range.first, LumoDatabase::BindText);
        statement->Bind(2, range.last, LumoDatabase::BindText);
        statement->Bind(3, range.windowFirst, LumoDatabase::BindText);
        statement->Bind(4, range.windowLast, LumoDatabase::BindText);
        auto rows = statement->SQLSelect();
        // Collecting the groups into a hash is part of the timed work. The raw case reads the
        // columns without building one.
        QHash<QString, double> totals;
        for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext())
            totals.insert(rows->StringValue(QStringLiteral("GroupKey")), rows->DoubleValue(QStringLiteral("Value")));
        benchmark::DoNotOptimize(totals);
        ++meter;
    }
}

void SummaryRaw(benchmark::State& state, LumoDatabase::GroupingType grouping, int days)
{
    const SummaryRange range = LastPeriod(days);
    const QByteArray sql =
        LumoDatabase::SummarySQL(QStringLiteral("DiffKilowattHour"), LumoDatabase::SummaryPattern(grouping), -5).toUtf8();
    // These arrays are made before the loop and outlive it, because RawQuery binds the pointers
    // without copying the text.
    const QByteArray first = range.first.toUtf8();
    const QByteArray last = range.last.toUtf8();
    const QByteArray windowFirst = range.windowFirst.toUtf8();
    const QByteArray windowLast = range.windowLast.toUtf8();
    qint64 meter = 0;
    for (auto _ : state) {
        RawQuery(sql.constData(), {meter % gMeters + 1},
                 {first.constData(), last.constData(), windowFirst.constData(), windowLast.constData()});
        ++meter;
    }
}

void BM_MonthByDay_Lumo(benchmark::State& state) { SummaryLumo(state, LumoDatabase::GroupingType::Daily, 31); }
void BM_MonthByDay_Raw(benchmark::State& state) { SummaryRaw(state, LumoDatabase::GroupingType::Daily, 31); }
// A year is 365 * 288 = 105120 readings of one meter, against 8928 for the 31 days above.
void BM_YearByMonth_Lumo(benchmark::State& state) { SummaryLumo(state, LumoDatabase::GroupingType::Monthly, 365); }
void BM_YearByMonth_Raw(benchmark::State& state) { SummaryRaw(state, LumoDatabase::GroupingType::Monthly, 365); }

// --- difference back-fill ---

constexpr int kBackfillRows = 20000;

// Makes the newest 20000 readings of a meter wait for their differences again, about 69 days of
// them. The rows/s counters use the constant, so they presume a meter with at least that many
// readings.
void MarkPending(qint64 meter)
{
    const std::string sql = "UPDATE MeterData SET DiffsCalculated = 0 WHERE Id IN (SELECT Id FROM MeterData WHERE "
                            "MeterId = " + std::to_string(meter) + " ORDER BY Date DESC LIMIT " +
                            std::to_string(kBackfillRows) + ")";
    Check(sqlite3_exec(gRaw, sql.c_str(), nullptr, nullptr, nullptr), "mark pending");
}

// The comparison chart's check of a meter whose differences are all done, on a connection of
// its own as the chart's worker makes it.
void BM_DeltasReadyForMeter_Lumo(benchmark::State& state)
{
    qint64 meter = 0;
    for (auto _ : state) {
        QString error;
        // Compared with an optional that holds true, so both a plain false and an empty result
        // from a failed check count as not ready.
        if (LumoDatabase::DeltasReadyForMeter(gFile, meter % gMeters + 1, &error) != std::optional<bool>(true))
            state.SkipWithError("not ready");
        ++meter;
    }
}

// The difference thread's search of the meters with waiting readings, and of one meter's.
void BM_PendingSearch_Lumo(benchmark::State& state)
{
    qint64 meter = 0;
    for (auto _ : state) {
        // With the differences of the generated readings done, both searches normally find
        // nothing. The case then shows what a look for work costs when there is none.
        auto meters = gDb->SQLSelect(LumoDatabaseDeltaProcessingThread::PendingMetersSQL(QStringLiteral("diffscalculated")));
        auto readings = gDb->SQLSelect(
            LumoDatabaseDeltaProcessingThread::PendingReadingsSQL(QStringLiteral("diffscalculated"),
                                                                  {QStringLiteral("\"kilowatthour\"")}),
            {meter % gMeters + 1});
        benchmark::DoNotOptimize(meters);
        benchmark::DoNotOptimize(readings);
        ++meter;
    }
}

void BM_DifferenceBackfill_Lumo(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MarkPending(1);
        // Asks for the energy differences and not for the pulse differences, so the passes do the
        // work that the raw case does.
        gDb->SetNeedsDiffCalculation(true);
        gDb->SetNeedsPulseDiffCalculation(false);
        state.ResumeTiming();
        LumoDatabaseDeltaProcessingThread thread(gDb);
        thread.SetPauseFactor(0);  // the pause only yields to other work; measure the work itself
        // Called directly, so the passes run on this thread and are finished when the call
        // returns. The object is made anew for each iteration.
        thread.RunPasses();
    }
    state.counters["rows/s"] = benchmark::Counter(double(kBackfillRows) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_DifferenceBackfill_Raw(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MarkPending(1);
        state.ResumeTiming();
        sqlite3_stmt* pending = nullptr;
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(gRaw,
                           "SELECT \"id\", \"date\", \"kilowatthour\", \"reversekilowatthour\" FROM \"meterdata\" WHERE "
                           "\"meterid\" = 1 AND \"diffscalculated\" = 0 ORDER BY \"date\" ASC;",
                           -1, &pending, nullptr);
        sqlite3_prepare_v2(gRaw,
                           "UPDATE \"meterdata\" SET \"diffkilowatthour\" = ?, \"diffforwardkilowatthour\" = ?, "
                           "\"diffreversekilowatthour\" = ?, \"diffnetkilowatthour\" = ?, \"diffscalculated\" = 1 WHERE "
                           "\"id\" = ?;",
                           -1, &update, nullptr);
        // All waiting rows are read into memory and the select is finalized before the first
        // update, so the table is not changed under an open read.
        std::vector<std::tuple<qint64, double, double>> rows;
        while (sqlite3_step(pending) == SQLITE_ROW)
            rows.emplace_back(sqlite3_column_int64(pending, 0), sqlite3_column_double(pending, 2),
                              sqlite3_column_double(pending, 3));
        sqlite3_finalize(pending);
        double total = 0;
        double reverse = 0;
        int n = 0;
        sqlite3_exec(gRaw, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
        for (const auto& [id, rowTotal, rowReverse] : rows) {
            sqlite3_reset(update);
            // Each row is compared with the one before it, which is why the select orders by date.
            // From 1000.25 to 1000.5 without reverse energy the values are 0.25, 0.25, 0 and 0.25.
            sqlite3_bind_double(update, 1, rowTotal - total);
            sqlite3_bind_double(update, 2, (rowTotal - rowReverse) - (total - reverse));
            sqlite3_bind_double(update, 3, rowReverse - reverse);
            // Forward energy is the total less the reverse, and net is forward less reverse again,
            // hence twice the reverse. If the total rises by 5 and the reverse by 2, forward rises
            // by 3 and net by 1.
            sqlite3_bind_double(update, 4, (rowTotal - 2 * rowReverse) - (total - 2 * reverse));
            sqlite3_bind_int64(update, 5, id);
            Check(sqlite3_step(update), "update");
            // Commits after every 1000 rows, so 20000 rows take 20 full transactions. The last
            // commit below closes the transaction begun after the final block, which is then
            // empty.
            if (++n == 1000) {
                sqlite3_exec(gRaw, "COMMIT TRANSACTION; BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
                n = 0;
            }
            total = rowTotal;
            reverse = rowReverse;
        }
        sqlite3_exec(gRaw, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr);
        sqlite3_finalize(update);
    }
    // With kIsRate the library divides the number of rows by the measured time, so restoring the
    // waiting state in the paused part does not lower the rate.
    state.counters["rows/s"] = benchmark::Counter(double(kBackfillRows) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SaveReading_Lumo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveReading_Raw)->Unit(benchmark::kMicrosecond);
// Real time is used because a save also waits for the disk, and that waiting does not appear in
// processor time.
BENCHMARK(BM_SaveReading_ReferencesReadOnly_Lumo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SaveReading_ReferencesReadWrite_Lumo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SaveBatchOf100_ReferencesReadOnly_Lumo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SaveBatchOf100_ReferencesReadWrite_Lumo)->Unit(benchmark::kMicrosecond)->UseRealTime();
// The cost of the instant column on every insert: the same insert with the instant bound by the
// writer, and in the layout before the instants (no trigger, no index).
BENCHMARK(BM_SaveReading_InstantBoundByWriter_Raw)->Unit(benchmark::kMicrosecond);
// With a fixed number of iterations the library does not call the function repeatedly to find one,
// so the triggers and indexes are dropped and rebuilt once.
BENCHMARK(BM_SaveReading_WithoutInstants_Raw)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(BM_LatestReading_Lumo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LatestReading_Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LatestReading_ByText_Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Page1001_Lumo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Page1001_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Page1001Objects_Lumo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Page1001Objects_FromStatement_Lumo)->Unit(benchmark::kMillisecond);
// The 400 iterations split into 200 with the raw page first and 200 with the objects first.
BENCHMARK_CAPTURE(Page1001ObjectsBesideRaw, FromRecordSet, false)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK_CAPTURE(Page1001ObjectsBesideRaw, FromStatement, true)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_Page1001Objects_Async)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekOfThreeMeters_Lumo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekOfThreeMeters_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekOfThreeMeters_ByText_Raw)->Unit(benchmark::kMillisecond);
// Each removal beside its reference in the same run: 1, 7 and 30 days.
BENCHMARK(BM_RemoveOldest_OneStatement_Raw)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->Arg(1);
// Few and fixed iterations, since each one needs its rows restored beforehand. The time for that
// is not shown but still adds to the run.
BENCHMARK(BM_RemoveOldest_Lumo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->Arg(1);
BENCHMARK(BM_RemoveOldest_OneStatement_Raw)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->Arg(7);
BENCHMARK(BM_RemoveOldest_Lumo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->Arg(7);
BENCHMARK(BM_RemoveOldest_OneStatement_Raw)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->Arg(30);
BENCHMARK(BM_RemoveOldest_Lumo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->Arg(30);
BENCHMARK(BM_RemoveOldest_Batches_Raw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime()
    ->ArgsProduct({{30}, {2000, 5000, 10000, 20000, 50000}});
BENCHMARK(BM_RemoveOldestDay_WholeTableScan_Raw)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MonthByDay_Lumo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthByDay_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearByMonth_Lumo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearByMonth_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltasReadyForMeter_Lumo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingSearch_Lumo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DifferenceBackfill_Lumo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DifferenceBackfill_Raw)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // As the program does at start-up, so that pages are timed as a window gets them.
    lumo::platform::KeepFreedMemoryForReuse();
    // Has to exist before the event loop of the asynchronous page case can run.
    QCoreApplication app(argc, argv);
    // Collects what is not an option of this program, beginning with the program name, and is
    // passed on to the benchmark library, so options such as its filter keep working.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--meters=")))
            gMeters = arg.mid(9).toInt();
        else if (arg.startsWith(QLatin1String("--readings_per_meter=")))
            gReadingsPerMeter = arg.mid(21).toInt();
        else if (arg.startsWith(QLatin1String("--bench_db=")))
            gFile = arg.mid(11);
        else if (arg.startsWith(QLatin1String("--references=")))
            gReferences = arg.mid(13);
        else
            rest.push_back(argv[i]);
    }
    // toInt gives 0 for text that is not a number, so a mistyped value ends here as well. The
    // cases also take the meter modulo gMeters, which must not be 0.
    if (gMeters < 1 || gReadingsPerMeter < 1) {
        std::fprintf(stderr, "--meters and --readings_per_meter must be positive\n");
        return 2;
    }
    // The sizes are part of the default name, so each combination keeps a file of its own and
    // changing an option does not reuse a file of another size.
    if (gFile.isEmpty())
        gFile = QDir::tempPath() + QStringLiteral("/lumo-storage-bench-%1x%2.db").arg(gMeters).arg(gReadingsPerMeter);
    gDb = LumoDatabase::GetInstance(true);
    Open();
    // Warm both connections and the file cache the same way before timing anything.
    for (int meter = 1; meter <= gMeters; ++meter) {
        // The page and the latest reading of each meter are read once on either side, so neither
        // connection starts with an empty cache in the first cases.
        RawQuery(kPageSQL.constData(), {meter, 0, 1001});
        gDb->ReturnXReadingsForMeter(meter, 0, 1001, true);
        RawLatestId(meter);
        gDb->ReturnLatestMeterData(meter);
    }
    int count = int(rest.size());
    // Initialize removes the options it knows from the list and adjusts the count.
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlite3_close(gRaw);
    gDb->Close();
    return 0;
}
