// Benchmarks of the database manager's copy, verify and rebuild, each against the system tool
// that does the same job, timed in the same run on the same files.
#include "maintenance/DatabaseRebuild.h"
#include "maintenance/FileCopier.h"
#include "platform/SQLiteTool.h"
#include "storage/LumoDatabase.h"
#include "storage/PersistentDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include "BenchFolder.h"
#include "BenchTimes.h"
#include "ReadingsFile.h"

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

using lumo::bench::BestTime;
using lumo::bench::Check;
using lumo::bench::PrintRatio;
using lumo::bench::RecordBest;
using lumo::bench::RunTool;

int gMegabytes = 1024;
int gReadings = 2'000'000;
QString gFolder;
QString gBig;       // the 1 GB database
QString gReadingsDb;  // the database of readings
QString gShell;

// The recursive query counts from 1 to gMegabytes and stores a blob of 1,000,000 random bytes for
// each number, so 1024 gives about 1.02 GB. A count of 0 or less still makes one blob, because the
// first SELECT yields its row before the limit is tested. The table is created unconditionally, so
// gBig must not hold one yet.
void MakeBig()
{
    std::fprintf(stderr, "Making a %d MB database ...\n", gMegabytes);
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(QFile::encodeName(gBig).constData(), &db), "open");
    Check(db, sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE Blobs(B BLOB);", nullptr, nullptr, nullptr), "create");
    const std::string insert = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                               std::to_string(gMegabytes) + ") INSERT INTO Blobs SELECT randomblob(1000000) FROM n;";
    Check(db, sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), "fill");
    sqlite3_close(db);
}

void MakeReadings()
{
    std::fprintf(stderr, "Making a database of %d readings ...\n", gReadings);
    // Without WAL the data lies in the one main file, which FreshCopy relies on when it copies
    // that file alone.
    lumo::bench::MakeReadingsFile(gReadingsDb, gReadings, false);
}

// ---- copy

void BM_CopyWithCp(benchmark::State& state)
{
    const QString target = gFolder + QStringLiteral("/big copy by cp.db");
    for (auto _ : state) {
        // A timer of its own beside the library's: the library reports an average over the
        // iterations, while RecordBest keeps the shortest for the comparison printed at the end.
        QElapsedTimer timer;
        timer.start();
        RunTool(QStringLiteral("cp"), {gBig, target});
        RecordBest("copy cp", timer.nsecsElapsed() / 1e9);
        // Deleting a large file takes time too, so it is kept out of the measurement. It also
        // makes the next iteration write a new file and not overwrite one.
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
    }
}

void BM_CopyWithFileCopier(benchmark::State& state)
{
    const QString target = gFolder + QStringLiteral("/big copy by copier.db");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        lumo::maintenance::FileCopier copier;
        // What the copy task does after each chunk: the fraction for the bar; the cancel flag
        // is tested by the copier itself.
        std::atomic<double> fraction{0};
        std::atomic<int> reports{0};
        // Stands in for the progress bar's work, so that the copier is timed with its reporting on
        // and not as a bare copy.
        copier.CopyProgress = [&](lumo::maintenance::FileCopier& c) {
            fraction = double(c.BytesCopied()) / double(c.BytesToCopy());
            ++reports;
        };
        copier.BeginCopy(gBig, target);
        RecordBest("copy FileCopier", timer.nsecsElapsed() / 1e9);
        // The last report must come with all bytes copied. The exact comparison holds because a
        // number divided by itself is exactly 1.0. The checks directly after BeginCopy treat the
        // copy as finished when it returns.
        if (!copier.Error().isEmpty() || reports == 0 || fraction != 1.0)
            state.SkipWithError("copy failed");
        state.counters["progress reports"] = double(reports.load());
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
    }
}

// ---- verify

void BM_VerifyWithShell(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        RunTool(gShell, {gReadingsDb, QStringLiteral("PRAGMA integrity_check;")});
        RecordBest("verify shell", timer.nsecsElapsed() / 1e9);
    }
}

void BM_VerifyWithPersistentDatabase(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Connecting and closing are inside the timed span, since the shell also opens and closes
        // the file in its run.
        lumo::storage::PersistentDatabase database;
        database.SetDatabaseFile(gReadingsDb);
        if (!database.Connect() || database.Corrupted(true))
            state.SkipWithError("verify failed");
        database.Close();
        RecordBest("verify ours", timer.nsecsElapsed() / 1e9);
    }
}

// ---- rebuild (each on a fresh copy of the readings database)

QString FreshCopy(const QString& name)
{
    const QString copy = gFolder + QLatin1Char('/') + name;
    // QFile::copy refuses to overwrite, so a file left from an earlier iteration has to go first.
    QFile::remove(copy);
    QFile::copy(gReadingsDb, copy);
    return copy;
}

// A fresh copy of the readings database named `stem`, and the places of its dump and of the
// database loaded from that (none there yet).
struct DumpRound {
    QString copy;
    QString dump;
    QString loaded;

    void Remove() const
    {
        QFile::remove(copy);
        QFile::remove(dump);
        QFile::remove(loaded);
    }
};

DumpRound FreshDumpRound(const QString& stem)
{
    DumpRound round{FreshCopy(stem + QStringLiteral(".db")), gFolder + QLatin1Char('/') + stem + QStringLiteral(".sql"),
                    gFolder + QLatin1Char('/') + stem + QStringLiteral(" loaded.db")};
    // The dump creates its tables anew, so loading it into a database that already has them would
    // fail.
    QFile::remove(round.loaded);
    return round;
}

void BM_DumpAndLoadWithShell(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Made while the timing is paused: the cost of the copy is no part of the rebuild.
        const DumpRound round = FreshDumpRound(QStringLiteral("shell"));
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // The first call sends the shell's output to the dump file; the second feeds that file to
        // a new shell as its input. The dump must be complete before the load starts, and RunTool
        // waits for that.
        RunTool(gShell, {round.copy, QStringLiteral(".dump")}, {}, round.dump);
        RunTool(gShell, {round.loaded}, round.dump);
        RecordBest("rebuild shell dump and load", timer.nsecsElapsed() / 1e9);
        state.PauseTiming();
        round.Remove();
        state.ResumeTiming();
    }
}

void BM_Rebuild(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString copy = FreshCopy(QStringLiteral("ours.db"));
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // Works on the file itself and makes a backup copy on the way, so its time covers more
        // than a dump and load. It is therefore recorded under a name of its own, apart from
        // BM_DumpAndLoadOurs.
        const auto result = lumo::maintenance::DatabaseRebuild::Run(copy);
        RecordBest("rebuild ours (backup copy, dump, load)", timer.nsecsElapsed() / 1e9);
        if (!result.ok)
            state.SkipWithError(result.message.toUtf8().constData());
        state.PauseTiming();
        QFile::remove(copy);
        // The backup lies under its own name, so removing the copy alone would leave it behind.
        QFile::remove(lumo::maintenance::DatabaseRebuild::BackupName(copy));
        state.ResumeTiming();
    }
}

void BM_DumpAndLoadOurs(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const DumpRound round = FreshDumpRound(QStringLiteral("ours2"));
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // The && skips the load when the dump failed, so no partial dump is loaded.
        const bool ok = lumo::platform::SQLiteTool::Dump(round.copy, round.dump).ok &&
                        lumo::platform::SQLiteTool::Load(round.dump, round.loaded).ok;
        RecordBest("rebuild ours dump and load", timer.nsecsElapsed() / 1e9);
        if (!ok)
            state.SkipWithError("dump and load failed");
        state.PauseTiming();
        round.Remove();
        state.ResumeTiming();
    }
}

}  // namespace

// The iteration count is fixed because a single pass is long; the best of three is what RecordBest
// keeps. Real time is needed as cp and the shell work in processes of their own, whose CPU time
// isn't this thread's.
BENCHMARK(BM_CopyWithCp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyWithFileCopier)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyWithShell)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyWithPersistentDatabase)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// Two iterations instead of three, here and for the two rebuilds below, as each one also prepares
// a fresh copy.
BENCHMARK(BM_DumpAndLoadWithShell)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DumpAndLoadOurs)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rebuild)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The three options of this program are taken out and the rest, with the program name in
    // front, goes to the benchmark library. A number that cannot be parsed becomes 0: --readings=x
    // gives a file with meters but no readings.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--megabytes=")))
            gMegabytes = arg.mid(12).toInt();
        else if (arg.startsWith(QLatin1String("--readings=")))
            gReadings = arg.mid(11).toInt();
        else if (arg.startsWith(QLatin1String("--folder=")))
            gFolder = arg.mid(9);
        else
            rest.push_back(argv[i]);
    }
    // Looked up before the databases are made, so that a missing shell ends the run at once and
    // not after the long generation.
    gShell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (gShell.isEmpty()) {
        std::fprintf(stderr, "The sqlcipher shell is needed as the baseline.\n");
        return 2;
    }
    lumo::bench::BenchFolder folder(gFolder.isEmpty() ? QDir::tempPath() + QStringLiteral("/lumo-dbman-bench")
                                                      : gFolder);
    // Until here gFolder is the folder asked for; from here it is the one the run's files go into.
    // The benchmarks build their paths from it, so it must be set before they run.
    gFolder = folder.Run();
    gBig = gFolder + QStringLiteral("/big.db");
    gReadingsDb = gFolder + QStringLiteral("/readings.db");
    // Both databases are made whatever --benchmark_filter selects, as the library reads its
    // arguments later.
    MakeBig();
    MakeReadings();
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nBest of each, same run:\n");
    // The names must match those given to RecordBest letter for letter, or no time is found and
    // nothing is printed. A goal of 2.0 allows the copier twice the time of cp.
    PrintRatio("copy FileCopier", "copy cp", 2.0);
    PrintRatio("verify ours", "verify shell", 1.5);
    PrintRatio("rebuild ours dump and load", "rebuild shell dump and load", 1.5);
    // Adds the best times of separate benchmarks. With 2 s to verify and 7 s to rebuild against
    // the shell's 2 s and 5 s, the ratio is 9 / 7, about 1.29, and the goal is met.
    const double verifyAndRebuildOurs = BestTime("verify ours") + BestTime("rebuild ours (backup copy, dump, load)");
    const double verifyAndRebuildShell = BestTime("verify shell") + BestTime("rebuild shell dump and load");
    // BestTime answers 0 for what didn't run, so this also keeps the division below from a zero
    // divisor.
    if (verifyAndRebuildOurs > 0 && verifyAndRebuildShell > 0)
        std::printf("verify + whole rebuild (with its backup copy) %.3f s vs shell check + dump + load %.3f s: ratio %.2f "
                    "(goal <= 1.5) %s\n",
                    verifyAndRebuildOurs, verifyAndRebuildShell, verifyAndRebuildOurs / verifyAndRebuildShell,
                    verifyAndRebuildOurs / verifyAndRebuildShell <= 1.5 ? "met" : "NOT MET");
    lumo::storage::LumoDatabase::GetInstance(true)->Close();
    return 0;
}
