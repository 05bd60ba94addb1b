// Benchmarks of the upgrade of an older application database. A file of readings in the layout
// before the reading instants is generated once and kept; each run copies it, turns the copy into
// an older layout and upgrades it to the newest step. Each step that rewrites the readings is
// timed on its own (counters "step_<version>_ms"; "..._and_end_ms" includes the work that ends every
// upgrade and its commit, timed with the last step) beside the bare engine doing the same work in
// one transaction. A file of this release that has the instant of Date alone gets the instant of
// the computer date when it is opened: timed the same way beside the engine.
#include "storage/LumoDatabase.h"
#include "storage/StorageHooks.h"
#include "storage/WriteLockWaits.h"
#include "storage/migrations/MigrationEnvironment.h"
#include "storage/migrations/MigrationSteps.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include "BenchTimes.h"

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace lumo::storage;

namespace {

int gMeters = 20;
int gReadingsPerMeter = 50000;
QString gDir;
const QDateTime kStart(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);

void Check(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void Exec(sqlite3* db, const char* sql)
{
    Check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

std::string LowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

QString Template()
{
    return gDir + QStringLiteral("/migration-before-instants-%1x%2.db").arg(gMeters).arg(gReadingsPerMeter);
}

// A current file with the readings, made once.
void Generate()
{
    const QString file = Template();
    if (QFile::exists(file))
        return;
    std::fprintf(stderr, "Generating %d x %d readings in %s ...\n", gMeters, gReadingsPerMeter,
                 file.toUtf8().constData());
    const QString partial = file + QStringLiteral(".partial");
    QFile::remove(partial);
    LumoDatabase* database = LumoDatabase::GetInstance(true);
    if (!database->Initialize(partial))
        std::exit(1);
    database->Close();
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(partial.toUtf8().constData(), &db), "open");
    // The readings table as it was before the instants: no column, index or triggers for them,
    // the other indexes as they are.
    std::vector<std::string> indexes;
    {
        sqlite3_stmt* list = nullptr;
        Check(db,
              sqlite3_prepare_v2(
                  db,
                  "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'MeterData' AND "
                  "sql IS NOT NULL AND name NOT LIKE '%instant_idx' AND name NOT LIKE '%diffscalculated_idx'",
                  -1, &list, nullptr),
              "list indexes");
        while (sqlite3_step(list) == SQLITE_ROW)
            indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
        sqlite3_finalize(list);
    }
    Exec(db, "DROP TABLE MeterData;");
    Exec(db, (LumoDatabase::MeterDataCreationSQL().toStdString() + ";").c_str());
    for (const std::string& index : indexes)
        Exec(db, index.c_str());
    // The index of meter and computer date text that files had before the instants, and the flag
    // indexes over every reading that the upgrades of the difference columns made.
    Exec(db, "CREATE INDEX meterdata_meterid_computerdate_idx ON meterdata(meterid, computerdate);");
    Exec(db, "CREATE INDEX meterdata_diffscalculated_idx ON MeterData(DiffsCalculated);");
    Exec(db, "CREATE INDEX meterdata_pulsediffscalculated_idx ON MeterData(PulseDiffsCalculated);");
    Exec(db, "PRAGMA synchronous = OFF; BEGIN;");
    for (int m = 1; m <= gMeters; ++m) {
        const std::string sql = "INSERT INTO Meter (Id, Name, Number, Model, Type) VALUES (" + std::to_string(m) +
                                ", 'Meter " + std::to_string(m) + "', " + std::to_string(100000 + m) + ", 2, 1)";
        Exec(db, sql.c_str());
    }
    sqlite3_stmt* insert = nullptr;
    Check(db,
          sqlite3_prepare_v2(db,
                             "INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, KilowattHour, "
                             "Voltage1, Current1, Power1, Frequency, Pulse1Count, PulseInput1Hi, DiffKilowattHour, "
                             "DiffsCalculated) VALUES (?, ?, 2, ?, ?, ?, 120.5, 3.2, 380, 60.0, ?, 0, 0.25, 1)",
                             -1, &insert, nullptr),
          "prepare");
    for (int i = 0; i < gReadingsPerMeter; ++i) {
        const QByteArray text =
            kStart.addSecs(qint64(i) * 300).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        for (int m = 1; m <= gMeters; ++m) {
            sqlite3_reset(insert);
            sqlite3_bind_int(insert, 1, m);
            sqlite3_bind_int(insert, 2, 100000 + m);
            sqlite3_bind_text(insert, 3, text.constData(), int(text.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, text.constData(), int(text.size()), SQLITE_STATIC);
            sqlite3_bind_double(insert, 5, 1000.0 + i * 0.25);
            sqlite3_bind_int(insert, 6, i);
            Check(db, sqlite3_step(insert), "insert");
        }
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT;");
    sqlite3_close(db);
    QFile::rename(partial, file);
}

// A copy of the template as the given release left it: the version row, and for 1.7.1.2 the
// readings table with its GroupMonth column. The 1.x copies lack the index of meter and computer
// date (made at the end of their upgrade); the 2.1.0.3 copy keeps it, so that its figure is the
// step of the instants and the end of the upgrade alone.
QString OlderCopy(const char* version, bool groupMonth)
{
    const QString file = gDir + QStringLiteral("/migration-work.db");
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    QFile::copy(Template(), file);
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(file.toUtf8().constData(), &db), "open copy");
    const std::string stamp = std::string("UPDATE DatabaseVersion SET Version = '") + version + "';";
    Exec(db, stamp.c_str());
    if (groupMonth)
        Exec(db, "ALTER TABLE MeterData ADD COLUMN GroupMonth INTEGER;");
    if (version[0] != '2')
        Exec(db, "DROP INDEX IF EXISTS meterdata_meterid_computerdate_idx;");
    sqlite3_close(db);
    return file;
}

void Upgrade(benchmark::State& state, const char* version, bool groupMonth)
{
    Generate();
    LumoDatabase* database = LumoDatabase::GetInstance(true);
    // The time of each pass: from its progress report to the next one.
    std::map<std::string, double> passes;
    std::string current;
    auto began = std::chrono::steady_clock::now();
    MigrationEnvironment environment;
    environment.progress = [&](int done, int total, const QString& step) {
        const auto now = std::chrono::steady_clock::now();
        if (!current.empty())
            passes[current] += std::chrono::duration<double, std::milli>(now - began).count();
        // The end of the upgrade and its commit follow the last pass and are timed with it.
        current = done == total       ? std::string()
                  : done == total - 1 ? "step_" + step.toStdString() + "_and_end"
                                      : "step_" + step.toStdString();
        began = now;
    };
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = OlderCopy(version, groupMonth);
        if (!database->Initialize(file))
            std::exit(1);
        state.ResumeTiming();
        bool done = false;
        {
            ExclusiveAccess access(*database, QStringLiteral("MigrationBench"));
            done = database->UpdateDatabase(environment);
        }
        state.PauseTiming();
        if (!done) {
            std::fprintf(stderr, "upgrade failed: %s\n", database->ErrorMessage().toUtf8().constData());
            std::exit(1);
        }
        database->Close();
        state.ResumeTiming();
    }
    state.counters["readings"] = double(gMeters) * gReadingsPerMeter;
    for (const auto& [pass, milliseconds] : passes)
        if (milliseconds >= 50 || pass.find("_and_end") != std::string::npos)
            state.counters[pass + "_ms"] = milliseconds / double(state.iterations());
}

// The GroupMonth rebuild of 1.7.1.3 and the end of the upgrade.
void BM_UpgradeFrom1_7_1_2(benchmark::State& state)
{
    Upgrade(state, "1.7.1.2", true);
}

// The three rewrites of every reading time (1.3.0.3, 1.4.0.4, 1.4.0.10) with their index brackets.
void BM_UpgradeFrom1_3_0_2(benchmark::State& state)
{
    Upgrade(state, "1.3.0.2", false);
}

// The instants of 2.3.1 alone, both in one pass over the readings (and the end of the upgrade,
// which finds nothing to convert).
void BM_UpgradeFrom2_1_0_3(benchmark::State& state)
{
    Upgrade(state, "2.1.0.3", false);
}

// The engine alone: the same rebuild of the readings table, in one transaction.
void BM_RawRebuild(benchmark::State& state)
{
    Generate();
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = OlderCopy("1.7.1.2", true);
        sqlite3* db = nullptr;
        Check(db, sqlite3_open(file.toUtf8().constData(), &db), "open");
        Exec(db, "PRAGMA journal_mode = WAL;");
        std::string columns;
        {
            sqlite3_stmt* info = nullptr;
            sqlite3_prepare_v2(db, "PRAGMA table_info(MeterData)", -1, &info, nullptr);
            while (sqlite3_step(info) == SQLITE_ROW) {
                const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
                if (name != "GroupMonth")
                    columns += (columns.empty() ? "\"" : ", \"") + name + "\"";
            }
            sqlite3_finalize(info);
        }
        const std::string create = LumoDatabase::MeterDataCreationSQL().toStdString() + ";";
        const std::string copy = "INSERT INTO MeterData (" + columns + ") SELECT " + columns + " FROM MeterData_old;";
        state.ResumeTiming();
        Exec(db, "BEGIN; ALTER TABLE MeterData RENAME TO MeterData_old; DROP INDEX INDEXDate; DROP INDEX "
                 "meterdata_date_ridx; DROP INDEX meterdata_meterid_date_idx; DROP INDEX "
                 "meterdata_meterid_date_desc_idx;");
        Exec(db, create.c_str());
        Exec(db, copy.c_str());
        Exec(db, "DROP TABLE MeterData_old; CREATE INDEX INDEXDate ON MeterData (Date); CREATE INDEX meterdata_date_ridx "
                 "ON meterdata (date DESC); CREATE INDEX meterdata_meterid_date_idx ON meterdata (meterid, date); "
                 "CREATE INDEX meterdata_meterid_date_desc_idx ON meterdata (meterid, date DESC); CREATE INDEX "
                 "meterdata_computerdate_idx ON meterdata(computerdate); CREATE INDEX meterdata_meterid_idx ON "
                 "meterdata(meterid); COMMIT;");
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["readings"] = double(gMeters) * gReadingsPerMeter;
}

// The readings' boolean columns, as PRAGMA table_info gives them.
std::vector<std::string> BooleanColumns(sqlite3* db)
{
    std::vector<std::string> columns;
    sqlite3_stmt* info = nullptr;
    Check(db, sqlite3_prepare_v2(db, "PRAGMA table_info(MeterData)", -1, &info, nullptr), "table info");
    while (sqlite3_step(info) == SQLITE_ROW) {
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(info, 2));
        if (type.find("BOOL") != std::string::npos)
            columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info, 1)));
    }
    sqlite3_finalize(info);
    return columns;
}

// The statement that adds the column `instant` for the instant of `time`, left empty.
std::string InstantColumn(const std::string& instant)
{
    return "ALTER TABLE MeterData ADD COLUMN " + instant + " INTEGER; ";
}

// The statements that give that column its index with the meter and the trigger that follows an
// update of `time`. Made after the column is filled, as the program does: an index made first
// would be kept up row by row through the whole update.
std::string InstantIndexAndTrigger(const std::string& time, const std::string& instant)
{
    return "CREATE INDEX meterdata_meterid_" + LowerCase(instant) + "_idx ON MeterData(MeterID, " + instant +
           "); CREATE TRIGGER meterdata_" + LowerCase(instant) + "_update AFTER UPDATE OF " + time +
           " ON MeterData BEGIN UPDATE MeterData SET " + instant + " = CAST(strftime('%s', NEW." + time +
           ") AS INTEGER) WHERE Id = NEW.Id; END; ";
}

const char* const kInsertTrigger =
    "CREATE TRIGGER meterdata_instants_insert AFTER INSERT ON MeterData WHEN NEW.DateInstant IS NULL OR "
    "NEW.ComputerDateInstant IS NULL BEGIN UPDATE MeterData SET DateInstant = "
    "CAST(strftime('%s', NEW.Date) AS INTEGER), ComputerDateInstant = "
    "CAST(strftime('%s', NEW.ComputerDate) AS INTEGER) WHERE Id = NEW.Id; END;";

// The flag indexes over every reading replaced by those of the waiting readings, as the end of
// the upgrade does.
std::string WaitingIndexes()
{
    std::string sql;
    for (const char* flag : {"DiffsCalculated", "PulseDiffsCalculated"}) {
        const std::string index = "meterdata_" + LowerCase(flag) + "_idx";
        sql += "DROP INDEX " + index + "; " +
               LumoDatabase::WaitingDifferenceIndexSQL(QString::fromLatin1(flag)).toStdString() + "; ";
    }
    return sql;
}

// The engine alone: the instants of 2.3.1 (both columns filled in one pass over the readings,
// which also turns the words older engines stored for booleans into numbers, their indexes and
// triggers, the text index they replace dropped), in one transaction. The connection is set as
// the program's is during an upgrade: references not enforced, the journal written back after a
// commit that leaves it at kJournalWriteBackPages pages or more (the engine's own automatic
// write-back at that size; the program's hook does the same). Answers the milliseconds of the
// statements alone (opening and closing the copy not counted).
double RawAddInstantsOnce()
{
    const QString file = OlderCopy("2.1.0.3", false);
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(file.toUtf8().constData(), &db), "open");
    const std::string settings = "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = 0; PRAGMA wal_autocheckpoint = " +
                                 std::to_string(kJournalWriteBackPages) + ";";
    Exec(db, settings.c_str());
    std::string booleans;
    for (const std::string& column : BooleanColumns(db)) {
        const std::string quoted = "\"" + column + "\"";
        booleans += ", " + quoted + " = CASE WHEN typeof(" + quoted + ") <> 'text' THEN " + quoted +
                    " WHEN lower(trim(" + quoted + ")) = 'true' THEN 1 WHEN lower(trim(" + quoted +
                    ")) = 'false' THEN 0 ELSE " + quoted + " END";
    }
    const std::string sql = "BEGIN; " + InstantColumn("DateInstant") + InstantColumn("ComputerDateInstant") +
                            "UPDATE MeterData SET DateInstant = CAST(strftime('%s', Date) AS INTEGER), "
                            "ComputerDateInstant = CAST(strftime('%s', ComputerDate) AS INTEGER)" +
                            booleans + "; " + InstantIndexAndTrigger("Date", "DateInstant") +
                            InstantIndexAndTrigger("ComputerDate", "ComputerDateInstant") + kInsertTrigger +
                            " DROP INDEX meterdata_meterid_computerdate_idx; " + WaitingIndexes() +
                            "UPDATE DatabaseVersion SET Version = '" +
                            MigrationSteps::kReadingsRewrittenAt + "'; COMMIT;";
    const auto began = std::chrono::steady_clock::now();
    Exec(db, sql.c_str());
    const double milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    sqlite3_close(db);
    return milliseconds;
}

void BM_RawAddInstants(benchmark::State& state)
{
    Generate();
    for (auto _ : state)
        state.SetIterationTime(RawAddInstantsOnce() / 1e3);
    state.counters["readings"] = double(gMeters) * gReadingsPerMeter;
}

// The upgrade from 2.1.0.3 (the instants of 2.3.1 and the end of the upgrade with its commit);
// the milliseconds of the upgrade alone (opening and closing the copy not counted).
double UpgradeFrom2_1_0_3Once()
{
    LumoDatabase* database = LumoDatabase::GetInstance(true);
    if (!database->Initialize(OlderCopy("2.1.0.3", false)))
        std::exit(1);
    const auto began = std::chrono::steady_clock::now();
    bool done = false;
    {
        ExclusiveAccess access(*database, QStringLiteral("MigrationBench"));
        done = database->UpdateDatabase(MigrationEnvironment());
    }
    const double milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    if (!done) {
        std::fprintf(stderr, "upgrade failed: %s\n", database->ErrorMessage().toUtf8().constData());
        std::exit(1);
    }
    database->Close();
    return milliseconds;
}

// The upgrade from 2.1.0.3 beside the engine's statements, the two taken in turn in every
// iteration (which goes first alternates), so that a busy machine weighs on both alike.
// Counters: each side's shortest and median time in milliseconds and their ratios (upgrade / raw).
void BM_AddInstantsBesideRaw(benchmark::State& state)
{
    Generate();
    std::vector<double> raw, upgrade;
    for (auto _ : state) {
        if (raw.size() % 2 == 0) {
            raw.push_back(RawAddInstantsOnce());
            upgrade.push_back(UpgradeFrom2_1_0_3Once());
        } else {
            upgrade.push_back(UpgradeFrom2_1_0_3Once());
            raw.push_back(RawAddInstantsOnce());
        }
        state.SetIterationTime((raw.back() + upgrade.back()) / 1e3);
    }
    const double rawMin = *std::min_element(raw.begin(), raw.end());
    const double upgradeMin = *std::min_element(upgrade.begin(), upgrade.end());
    state.counters["raw_min_ms"] = rawMin;
    state.counters["raw_median_ms"] = lumo::bench::Median(raw);
    state.counters["upgrade_min_ms"] = upgradeMin;
    state.counters["upgrade_median_ms"] = lumo::bench::Median(upgrade);
    state.counters["ratio_min"] = upgradeMin / rawMin;
    state.counters["ratio_median"] = lumo::bench::Median(upgrade) / lumo::bench::Median(raw);
    state.counters["readings"] = double(gMeters) * gReadingsPerMeter;
}

// A file of this release made before the instant of the computer date: the instant of Date, its
// index and its own insert trigger, the index of meter and computer date text. Made once from the
// template.
QString DateInstantOnlyTemplate()
{
    const QString file =
        gDir + QStringLiteral("/migration-dateinstant-only-%1x%2.db").arg(gMeters).arg(gReadingsPerMeter);
    if (QFile::exists(file))
        return file;
    Generate();
    const QString partial = file + QStringLiteral(".partial");
    QFile::remove(partial);
    QFile::copy(Template(), partial);
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(partial.toUtf8().constData(), &db), "open");
    const std::string sql =
        "BEGIN; UPDATE DatabaseVersion SET Version = '" + std::string(MigrationSteps::kReadingsRewrittenAt) +
        "'; " + InstantColumn("DateInstant") +
        "UPDATE MeterData SET DateInstant = CAST(strftime('%s', Date) AS INTEGER); " +
        InstantIndexAndTrigger("Date", "DateInstant") +
        "CREATE TRIGGER "
        "meterdata_dateinstant_insert AFTER INSERT ON MeterData WHEN NEW.DateInstant IS NULL BEGIN "
        "UPDATE MeterData SET DateInstant = CAST(strftime('%s', NEW.Date) AS INTEGER) WHERE Id = NEW.Id; "
        "END; COMMIT;";
    Exec(db, sql.c_str());
    sqlite3_close(db);
    QFile::rename(partial, file);
    return file;
}

QString DateInstantOnlyCopy()
{
    const QString source = DateInstantOnlyTemplate();
    const QString file = gDir + QStringLiteral("/migration-work.db");
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    QFile::copy(source, file);
    return file;
}

// Such a file opened by this build: the instant of the computer date added to every reading, its
// index made, the insert trigger and the text index replaced (LumoDatabase::Initialize).
void BM_OpenAddsComputerDateInstant(benchmark::State& state)
{
    LumoDatabase* database = LumoDatabase::GetInstance(true);
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = DateInstantOnlyCopy();
        state.ResumeTiming();
        if (!database->Initialize(file) ||
            !database->HasColumnInTable(LumoDatabase::ComputerInstantColumn(), QStringLiteral("MeterData"))) {
            state.SkipWithError("the instant was not added");
            break;
        }
        state.PauseTiming();
        database->Close();
        state.ResumeTiming();
    }
    state.counters["readings"] = double(gMeters) * gReadingsPerMeter;
}

// The engine alone doing the same, in one transaction.
void BM_RawAddComputerDateInstant(benchmark::State& state)
{
    const std::string sql = "BEGIN; " + InstantColumn("ComputerDateInstant") +
                            "UPDATE MeterData SET ComputerDateInstant = CAST(strftime('%s', ComputerDate) AS "
                            "INTEGER); " +
                            InstantIndexAndTrigger("ComputerDate", "ComputerDateInstant") +
                            "DROP TRIGGER meterdata_dateinstant_insert; " + kInsertTrigger +
                            " DROP INDEX meterdata_meterid_computerdate_idx; COMMIT;";
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = DateInstantOnlyCopy();
        sqlite3* db = nullptr;
        Check(db, sqlite3_open(file.toUtf8().constData(), &db), "open");
        Exec(db, "PRAGMA journal_mode = WAL;");
        state.ResumeTiming();
        Exec(db, sql.c_str());
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["readings"] = double(gMeters) * gReadingsPerMeter;
}

// What the end of every upgrade spent before: looking through every reading for words stored
// for booleans (here finding none).
void BM_RawBooleanWordsScan(benchmark::State& state)
{
    Generate();
    const QString file = OlderCopy("2.1.0.3", false);
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(file.toUtf8().constData(), &db), "open");
    std::string condition;
    for (const std::string& column : BooleanColumns(db))
        condition += std::string(condition.empty() ? "" : " OR ") + "typeof(\"" + column + "\") = 'text'";
    const std::string sql = "SELECT COUNT(*) FROM MeterData WHERE " + condition;
    for (auto _ : state)
        Exec(db, sql.c_str());
    sqlite3_close(db);
    state.counters["readings"] = double(gMeters) * gReadingsPerMeter;
}

// Each upgrade beside the engine doing the same rewrite in the same run.
BENCHMARK(BM_RawRebuild)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RawAddInstants)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_RawAddComputerDateInstant)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_OpenAddsComputerDateInstant)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RawBooleanWordsScan)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_UpgradeFrom1_7_1_2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_UpgradeFrom2_1_0_3)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_UpgradeFrom1_3_0_2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_AddInstantsBesideRaw)->Unit(benchmark::kMillisecond)->Iterations(6)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    gDir = QDir::tempPath();
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--meters=", 9) == 0)
            gMeters = std::atoi(argv[i] + 9);
        else if (std::strncmp(argv[i], "--readings_per_meter=", 21) == 0)
            gReadingsPerMeter = std::atoi(argv[i] + 21);
        else if (std::strncmp(argv[i], "--bench_dir=", 12) == 0)
            gDir = QString::fromUtf8(argv[i] + 12);
        else
            rest.push_back(argv[i]);
    }
    // Upgrades go as far as the newest step, as in the program.
    StorageHooks::SetApplicationVersion(QString::fromLatin1(MigrationSteps::Table().back().version));
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
