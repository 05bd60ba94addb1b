// Benchmarks of the backups (scheduled and manual) against cp of the same file, and of the
// removal of old readings that follows a scheduled backup against one DELETE, timed in the same
// run on the same files.
#include "maintenance/DatabaseBackup.h"
#include "storage/LumoDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "BenchFolder.h"
#include "BenchTimes.h"
#include "DiskWrites.h"
#include "ReadingsFile.h"

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumo::bench::Check;
using lumo::bench::PrintRatio;
using lumo::bench::RecordBest;
using lumo::bench::RunTool;

using lumo::maintenance::DatabaseBackup;

int gReadings = 1'000'000;
int gRemovalRounds = 5;
QString gFolder;
QString gReadingsDb;
QDateTime gLast;  // the newest reading's time

bool gKeepReadings = false; // --keep-readings: the file stays in the folder for the next run

// The application's database of `gReadings` readings of 20 meters, five minutes apart, in WAL
// mode as the program keeps it (the one a run before left, with --keep-readings).
void MakeReadings()
{
    if (gKeepReadings && QFileInfo::exists(gReadingsDb)) {
        gLast = lumo::bench::NewestReadingTime(gReadings);
        std::fprintf(stderr, "The kept database of %d readings, %.0f MB\n", gReadings, QFileInfo(gReadingsDb).size() / 1e6);
        return;
    }
    std::fprintf(stderr, "Making a database of %d readings ...\n", gReadings);
    gLast = lumo::bench::MakeReadingsFile(gReadingsDb, gReadings, true);
    std::fprintf(stderr, "%.0f MB\n", QFileInfo(gReadingsDb).size() / 1e6);
}

// The live file stays open in WAL mode beside the copy, as in the running program.
struct LiveConnection {
    LiveConnection() { sqlite3_open(QFile::encodeName(gReadingsDb).constData(), &db); }
    ~LiveConnection() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

// ---- copies

// cp of the live file; with `sync`, followed by sync of the copy.
void CopyWithCp(benchmark::State& state, const char* name, bool sync)
{
    const QString target = gFolder + QStringLiteral("/copy by cp.db");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        RunTool(QStringLiteral("cp"), {gReadingsDb, target});
        if (sync)
            RunTool(QStringLiteral("sync"), {target});
        RecordBest(name, timer.nsecsElapsed() / 1e9);
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
    }
}

// What the scheduled backup does: a stop flag asked after each step. With `flush`, the copy is
// then flushed to disk, as before old readings or older backups are removed.
void ScheduledBackupCopy(benchmark::State& state, const char* name, bool flush)
{
    const LiveConnection live;
    const QString target = gFolder + QStringLiteral("/Lumo Backup 20260101-000000.db");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        const bool ok = DatabaseBackup::CopyDatabaseSafely(gReadingsDb, target, &error, {});
        if (flush)
            RunTool(QStringLiteral("sync"), {target});
        RecordBest(name, timer.nsecsElapsed() / 1e9);
        if (!ok)
            state.SkipWithError(error.toUtf8().constData());
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
    }
}

void BM_ManualBackupCopy(benchmark::State& state)
{
    const LiveConnection live;
    const QString target = gFolder + QStringLiteral("/Vantrel Metering Database.db");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        std::atomic<double> shown{0};
        int reports = 0;
        // What the backup window's worker does: the share for the bar and the cancel flag after
        // each step, 1 ms between steps.
        const bool ok = DatabaseBackup::CopyDatabaseSafely(gReadingsDb, target, &error,
                                                           {lumo::core::WorkStop::Never(),
                                                            [&](double percent) {
                                                                shown = percent;
                                                                ++reports;
                                                            }},
                                                           DatabaseBackup::kPagesPerStep, 1);
        RecordBest("manual backup", timer.nsecsElapsed() / 1e9);
        if (!ok || shown != 100.0)
            state.SkipWithError(error.toUtf8().constData());
        state.counters["progress reports"] = reports;
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
    }
}

// A backup beside cp of the same file, the two taken in turn in every iteration (which goes first
// alternates), so that a busy machine weighs on both alike. `manual`: the backup window's way
// (the share for the bar and the cancel flag after each step, 1 ms between steps), else the
// scheduled backup's. Counters: each side's median in milliseconds and the ratio (backup / cp)
// of the medians, and the smallest ratio of one pair.
void BackupBesideCp(benchmark::State& state, bool manual)
{
    const LiveConnection live;
    const QString byCp = gFolder + QStringLiteral("/copy by cp.db");
    const QString target = gFolder + QStringLiteral("/Lumo Backup 20260101-000000.db");
    std::vector<double> cpTimes, backupTimes, ratios;
    int pair = 0;
    for (auto _ : state) {
        double cpSeconds = 0;
        double backupSeconds = 0;
        const auto cp = [&] {
            QElapsedTimer timer;
            timer.start();
            RunTool(QStringLiteral("cp"), {gReadingsDb, byCp});
            cpSeconds = timer.nsecsElapsed() / 1e9;
        };
        const auto backup = [&] {
            QElapsedTimer timer;
            timer.start();
            QString error;
            const bool ok = manual ? DatabaseBackup::CopyDatabaseSafely(gReadingsDb, target, &error, {},
                                                                        DatabaseBackup::kPagesPerStep, 1)
                                   : DatabaseBackup::CopyDatabaseSafely(gReadingsDb, target, &error, {});
            backupSeconds = timer.nsecsElapsed() / 1e9;
            if (!ok)
                state.SkipWithError(error.toUtf8().constData());
        };
        if (pair++ % 2 == 0) {
            cp();
            backup();
        } else {
            backup();
            cp();
        }
        cpTimes.push_back(cpSeconds * 1e3);
        backupTimes.push_back(backupSeconds * 1e3);
        ratios.push_back(backupSeconds / cpSeconds);
        state.PauseTiming();
        QFile::remove(byCp);
        QFile::remove(target);
        state.ResumeTiming();
    }
    const auto median = &lumo::bench::Median;
    state.counters["cp_ms"] = median(cpTimes);
    state.counters["backup_ms"] = median(backupTimes);
    state.counters["ratio"] = median(backupTimes) / median(cpTimes);
    state.counters["min_ratio"] = ratios.empty() ? 0.0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["median_ratio"] = median(ratios);
}

// ---- removal of all but the last 30 days (each on a fresh copy)

// The copy is flushed to disk before the timing begins: the program's file is not half a
// gigabyte of unwritten pages when a removal begins (the scheduled backup before it flushes only
// its own copy), and the first write-back of the journal would otherwise wait for all of them.
QString FreshCopy(const QString& name)
{
    const QString copy = gFolder + QLatin1Char('/') + name;
    QFile::remove(copy);
    RunTool(QStringLiteral("cp"), {gReadingsDb, copy});
    RunTool(QStringLiteral("sync"), {copy});
    return copy;
}

QDateTime Cutoff()
{
    return gLast.addSecs(-30 * 86'400);
}

// The times of each removal, over the rounds.
std::map<std::string, std::vector<double>> gRemovalTimes;
std::vector<double> gLongestWrites;
std::vector<double> gLongestLocks;

void RecordRemoval(const char* name, double seconds)
{
    RecordBest(name, seconds);
    gRemovalTimes[name].push_back(seconds);
}

// What this process has written to the disk so far (its page-cache writes included), in MB.
double WrittenMB()
{
    return double(lumo::bench::BytesWrittenToTheDisk()) / 1e6;
}

// Each round's figures, as they come: time, MB written and, beside the window, its longest write.
void PrintRound(const char* name, double seconds, double written, double longestWrite = -1)
{
    if (longestWrite < 0)
        std::printf("  %-28s %7.3f s  %6.0f MB written\n", name, seconds, written);
    else
        std::printf("  %-28s %7.3f s  %6.0f MB written  window write %.1f ms\n", name, seconds, written,
                    longestWrite);
    std::fflush(stdout);
}

// The readings the file keeps, for the check that each removal leaves the same.
qint64 ReadingsLeft(sqlite3* db)
{
    sqlite3_stmt* count = nullptr;
    Check(db, sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM MeterData", -1, &count, nullptr), "count");
    sqlite3_step(count);
    const qint64 left = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    return left;
}

qint64 ReadingsLeft(const QString& file)
{
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(QFile::encodeName(file).constData(), &db), "open");
    const qint64 left = ReadingsLeft(db);
    sqlite3_close(db);
    return left;
}

qint64 gLeftByDelete = -1;

void RemovalWithOneDelete(benchmark::State& state)
{
    const QString copy = FreshCopy(QStringLiteral("delete.db"));
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(QFile::encodeName(copy).constData(), &db), "open");
    const QByteArray cutoff = Cutoff().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + " +00:00";
    const std::string sql = "DELETE FROM MeterData WHERE Date < '" + cutoff.toStdString() + "';";
    const double written = WrittenMB();
    QElapsedTimer timer;
    timer.start();
    Check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), "delete");
    RecordRemoval("removal one DELETE", timer.nsecsElapsed() / 1e9);
    PrintRound("removal one DELETE", timer.nsecsElapsed() / 1e9, WrittenMB() - written);
    state.counters["deleted"] = sqlite3_changes(db);
    gLeftByDelete = ReadingsLeft(db);
    sqlite3_close(db);
    QFile::remove(copy);
}

// What this thread does beside the removal when `window` is set: what the window's thread does,
// reading the newest readings as its lists do every 2 ms and writing one small change every
// 50 ms, each through the application's connection; prints the longest wait of each.
void WindowBeside(lumo::storage::LumoDatabase& database, const std::atomic<bool>& done,
                  benchmark::State& state)
{
    double longestRead = 0;
    double longestWrite = 0;
    double longestLock = 0;
    double commits = 0; // the time the window's own writes held the write lock, ms
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    for (qint64 writes = 0; !done;) {
        QElapsedTimer statement;
        statement.start();
        database.SQLSelect(QStringLiteral("SELECT Id FROM MeterData ORDER BY Id DESC LIMIT 20"));
        longestRead = std::max(longestRead, statement.nsecsElapsed() / 1e6);
        if (sinceWrite.elapsed() >= 50) {
            // The write in a transaction of its own, so that its wait for the write lock (the
            // transaction's beginning) is told apart from its commit's wait for the disk.
            statement.restart();
            if (database.BeginImmediateTransaction(5000)) {
                longestLock = std::max(longestLock, statement.nsecsElapsed() / 1e6);
                const qint64 locked = statement.nsecsElapsed();
                database.SetPropertyValue(QStringLiteral("benchwindow"), ++writes);
                database.Commit();
                commits += (statement.nsecsElapsed() - locked) / 1e6;
            }
            longestWrite = std::max(longestWrite, statement.nsecsElapsed() / 1e6);
            sinceWrite.restart();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.counters["window read ms"] = longestRead;
    state.counters["window write ms"] = longestWrite;
    state.counters["window lock ms"] = longestLock;
    gLongestWrites.push_back(longestWrite);
    gLongestLocks.push_back(longestLock);
    state.counters["window commits s"] = commits / 1e3;
    std::printf("Longest wait of the window's thread: read %.1f ms, write %.1f ms, of which for the write lock %.1f ms "
                "(goal: at most 100 ms); the window's writes held the write lock for %.1f s in all\n",
                longestRead, longestWrite, longestLock, commits / 1e3);
}

// The removal on a worker, as the scheduled backup runs it, on a fresh copy opened as the
// program has it open; with `window`, beside what the window's thread does.
void RemovalAfterScheduledBackup(benchmark::State& state, const char* name, bool window)
{
    const QString copy = FreshCopy(QStringLiteral("removal.db"));
    auto* database = lumo::storage::LumoDatabase::GetInstance(true);
    if (!database->Initialize(copy)) {
        state.SkipWithError("open failed");
        return;
    }
    const double written = WrittenMB();
    QElapsedTimer timer;
    timer.start();
    std::atomic<bool> done{false};
    std::thread worker([database, &done] {
        database->DeleteAllMeterDataOlderThanThisDate(Cutoff());
        done = true;
    });
    if (window)
        WindowBeside(*database, done, state);
    worker.join();
    RecordRemoval(name, timer.nsecsElapsed() / 1e9);
    PrintRound(name, timer.nsecsElapsed() / 1e9, WrittenMB() - written, window ? gLongestWrites.back() : -1);
    database->Close();
    if (ReadingsLeft(copy) != gLeftByDelete)
        state.SkipWithError("the removal left other readings than one DELETE");
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-wal"));
    QFile::remove(copy + QStringLiteral("-shm"));
}

// Rounds of the three, one after the other in each round, so that a busy machine weighs on all
// three alike; every other round takes them in the reverse order, so that neither goes first in
// every round (the first round, in the first order, counts the readings one DELETE leaves).
void BM_RemovalRounds(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        QFile load(QStringLiteral("/proc/loadavg"));
        const QByteArray average = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray();
        std::printf("round %d, load %s\n", round + 1, average.constData());
        if (round++ % 2 == 0) {
            RemovalWithOneDelete(state);
            RemovalAfterScheduledBackup(state, "removal scheduled backup", false);
            RemovalAfterScheduledBackup(state, "removal beside the window", true);
        } else {
            RemovalAfterScheduledBackup(state, "removal beside the window", true);
            RemovalAfterScheduledBackup(state, "removal scheduled backup", false);
            RemovalWithOneDelete(state);
        }
    }
}

// Min and median of each removal over the rounds, and the ratio of the medians.
void PrintRemovals()
{
    const auto& reference = gRemovalTimes["removal one DELETE"];
    for (const char* name : {"removal one DELETE", "removal scheduled backup", "removal beside the window"}) {
        const auto& times = gRemovalTimes[name];
        if (times.empty() || reference.empty())
            continue;
        std::printf("%-30s min %7.3f s  median %7.3f s  (%zu rounds)  median ratio to one DELETE %.2f\n", name,
                    *std::min_element(times.begin(), times.end()), lumo::bench::Median(times), times.size(),
                    lumo::bench::Median(times) / lumo::bench::Median(reference));
    }
    if (!gLongestWrites.empty())
        std::printf("Longest write wait beside the removal: min %.1f ms, median %.1f ms, max %.1f ms "
                    "(goal: at most 100 ms)\n",
                    *std::min_element(gLongestWrites.begin(), gLongestWrites.end()), lumo::bench::Median(gLongestWrites),
                    *std::max_element(gLongestWrites.begin(), gLongestWrites.end()));
    if (!gLongestLocks.empty())
        std::printf("Longest wait for the write lock beside the removal: min %.1f ms, median %.1f ms, max %.1f ms "
                    "(goal: at most 100 ms)\n",
                    *std::min_element(gLongestLocks.begin(), gLongestLocks.end()), lumo::bench::Median(gLongestLocks),
                    *std::max_element(gLongestLocks.begin(), gLongestLocks.end()));
}

}  // namespace

BENCHMARK_CAPTURE(CopyWithCp, Cp, "copy cp", false)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ScheduledBackupCopy, Copy, "scheduled backup", false)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ManualBackupCopy)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CopyWithCp, CpAndSync, "copy cp and sync", true)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ScheduledBackupCopy, CopyFlushed, "scheduled backup flushed", true)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BackupBesideCp, Scheduled, false)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BackupBesideCp, Manual, true)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--readings=")))
            gReadings = arg.mid(11).toInt();
        else if (arg.startsWith(QLatin1String("--removal-rounds=")))
            gRemovalRounds = arg.mid(17).toInt();
        else if (arg == QLatin1String("--keep-readings"))
            gKeepReadings = true;
        else if (arg.startsWith(QLatin1String("--folder=")))
            gFolder = arg.mid(9);
        else
            rest.push_back(argv[i]);
    }
    lumo::bench::BenchFolder folder(gFolder.isEmpty() ? QDir::tempPath() + QStringLiteral("/lumo-backup-bench")
                                                      : gFolder);
    gFolder = folder.Run();
    gReadingsDb = folder.Kept(QStringLiteral("readings-%1.db").arg(gReadings));
    MakeReadings();
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RegisterBenchmark("BM_RemovalRounds", BM_RemovalRounds)
        ->Iterations(gRemovalRounds)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nBest of each, same run, %d readings:\n", gReadings);
    PrintRatio("scheduled backup", "copy cp", 2.0);
    PrintRatio("manual backup", "copy cp", 2.0);
    PrintRatio("scheduled backup flushed", "copy cp and sync", 0);
    PrintRatio("removal scheduled backup", "removal one DELETE", 1.0);
    PrintRatio("removal beside the window", "removal one DELETE", 0);
    PrintRemovals();
    lumo::storage::LumoDatabase::GetInstance(true)->Close();
    if (!gKeepReadings)
        lumo::bench::BenchFolder::RemoveKept(gReadingsDb);
    return 0;
}
