/*
 * Builds a database file of evenly spaced meter readings for benchmarks to run on. The
 * application's own database class creates the file first and is closed; a plain SQLite connection
 * then fills the tables in one transaction, reusing one prepared insert for the readings. A
 * failing SQLite call that goes through the check ends the process. The newest reading's time can
 * also be worked out from the same counts, without opening the file.
 */
#include "ReadingsFile.h"

#include "storage/LumoDatabase.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumo::bench {

void Check(sqlite3* db, int rc, const char* what)
{
    // sqlite3_step answers SQLITE_ROW or SQLITE_DONE on success, so both pass beside SQLITE_OK.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

QDateTime NewestReadingTime(int readings, int meters)
{
    // 100 readings of 20 meters are 5 rounds, the newest 4 * 300 s after the start, at 00:20.
    // Fewer readings than meters give the start itself, as `last` does below.
    return QDateTime(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(std::max(readings / meters - 1, 0)) * 300);
}

QDateTime MakeReadingsFile(const QString& path, int readings, bool wal, int meters)
{
    auto* database = storage::LumoDatabase::GetInstance(true);
    if (!database->Initialize(path))
        std::exit(1);
    database->Close();
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(QFile::encodeName(path).constData(), &db), "open");
    // SQLite cannot enter WAL mode inside a transaction, so this comes before BEGIN.
    if (wal)
        Check(db, sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr), "journal");
    Check(db, sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN;", nullptr, nullptr, nullptr), "begin");
    for (int m = 1; m <= meters; ++m) {
        const std::string sql = "INSERT INTO Meter (Id, Name, Number, Model) VALUES (" + std::to_string(m) + ", 'Meter " +
                                std::to_string(m) + "', " + std::to_string(100000 + m) + ", 2)";
        Check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), "meter");
    }
    sqlite3_stmt* insert = nullptr;
    Check(
        db,
        sqlite3_prepare_v2(
            db,
            "INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, KilowattHour, "
            "ReverseKilowattHour, Voltage1, Voltage2, Current1, Current2, Power1, Power2, Frequency, "
            "Pulse1Count, DiffKilowattHour, DiffsCalculated, PulseDiffsCalculated) VALUES (?, ?, 2, ?, ?, ?, "
            "0, 120.5, 121.0, 3.2, 3.1, 380, 375, 60.0, ?, 0.25, 1, 1)",
            -1, &insert, nullptr),
        "prepare");
    const QDateTime start(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC);
    QDateTime last = start;
    // The division drops a remainder: 105 readings of 20 meters make 5 rounds, 100 rows.
    for (int i = 0; i < readings / meters; ++i) {
        last = start.addSecs(qint64(i) * 300);
        const QByteArray text = last.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + " +00:00";
        for (int m = 1; m <= meters; ++m) {
            sqlite3_reset(insert);
            sqlite3_bind_int(insert, 1, m);
            sqlite3_bind_int(insert, 2, 100000 + m);
            sqlite3_bind_text(insert, 3, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            // Rises by 0.25 a round, in step with the DiffKilowattHour of 0.25 that the insert
            // stores as already computed.
            sqlite3_bind_double(insert, 5, 1000.0 + i * 0.25);
            sqlite3_bind_int(insert, 6, i);
            Check(db, sqlite3_step(insert), "insert");
        }
    }
    sqlite3_finalize(insert);
    // As a user's file at rest: every difference computed, the meters' clocks in a zone.
    Check(db,
          sqlite3_exec(
              db,
              "UPDATE Meter SET Timezone = 'America/New_York'; INSERT OR REPLACE INTO Variables VALUES "
              "('needsdiffcalculation', 'False'); INSERT OR REPLACE INTO Variables VALUES "
              "('needspulsediffcalculation', 'False');",
              nullptr, nullptr, nullptr),
          "at rest");
    // A checkpoint cannot run inside the transaction, so it follows COMMIT. TRUNCATE moves the
    // pages into the main file and empties the -wal file.
    Check(db, sqlite3_exec(db, wal ? "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);" : "COMMIT;", nullptr, nullptr, nullptr),
          "commit");
    sqlite3_close(db);
    return last;
}

}  // namespace lumo::bench
