// Renumbering and removing a meter of a generated file (meter row 1 with all but a few readings,
// meter row 2 with the rest): each run on a fresh copy of the file.
//  - raw: the engine's own statements on a connection with references enforced (one UPDATE of
//    the meter row, whose references carry the number to the readings; one DELETE of the readings
//    and one of the row);
//  - before: the renumbering as the settings window stored it on its thread (the row's update and
//    then its own UPDATE of the readings, in one transaction);
//  - now: MeterManager::RenumberMeter by both roads of the meter settings window, side by side:
//    the Setup panel's OK (the panels' settings with the new number) and the Advanced panel's
//    "Set meter number" (the note of the number sent, then the move owed once the meter has it;
//    the frame itself left out), and DeleteMeter, timed to
//    their completions, while a 10 ms timer of the window's thread records the longest it waited
//    for its turn; and the renumbering stopped 1 s in (as a quit stops it), from the stop to the
//    work's return.
#include "BenchMeterStore.h"
#include "BenchTimes.h"
#include "ReadingsFile.h"

#include "meters/DatabaseMeterStore.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "meters/MeterStore.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace lumo;

namespace {

void Exec(sqlite3* db, const char* sql)
{
    bench::Check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

qint64 Count(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    bench::Check(db, sqlite3_open(file.toUtf8().constData(), &db), "open");
    sqlite3_stmt* statement = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

double Raw(const QString& file, const char* statements)
{
    sqlite3* db = nullptr;
    bench::Check(db, sqlite3_open(file.toUtf8().constData(), &db), "open");
    Exec(db, "PRAGMA foreign_keys = 1;");
    QElapsedTimer timer;
    timer.start();
    Exec(db, statements);
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    return seconds;
}

using bench::TurnWatch;

// The meter of row `id` as the settings window's panels build it anew from the stored row.
std::shared_ptr<meters::Meter> SettingsOf(meters::MeterStore& store, qint64 id)
{
    storage::RecordSet rows = store.MeterRows();
    for (rows.MoveFirst(); !rows.AtEOF(); rows.MoveNext())
        if (rows.IntegerValue(QStringLiteral("Id")) == id)
            return meters::Meter::CreateMeter(rows);
    return nullptr;
}

// Renumbers the meter to 777001 as the settings window does, its database's part: by the Setup
// panel's OK (with the panels' settings), or by the Advanced panel's "Set meter number" (the note
// of the number sent, which comes before the frame, then, the meter having answered, the move
// owed); `ended` once the outcome is in.
void Renumber(meters::MeterManager& manager, meters::MeterStore& store,
              const std::shared_ptr<meters::Meter>& meter, bool advanced, bool& ended)
{
    const auto move = [&manager, meter, &ended](const std::shared_ptr<meters::Meter>& settings, bool owed) {
        const auto done = [&ended](const meters::MeterManager::RenumberOutcome& outcome) {
            if (!outcome.renumbered)
                std::fprintf(stderr, "renumbering failed: %s\n", qPrintable(outcome.failure));
            ended = true;
        };
        if (owed)
            manager.RenumberToTakenNumber(meter, 777001, done);
        else
            manager.RenumberMeter(meter, 777001, settings, done);
    };
    if (advanced) {
        store.NoteUnansweredNumberAsync(
            meter->PersistentObjectInterface_Id(), 777001,
            [move](const QString& failure) {
                if (!failure.isEmpty())
                    std::fprintf(stderr, "the note failed: %s\n", qPrintable(failure));
                move(nullptr, true);
            },
            nullptr);
        return;
    }
    const std::shared_ptr<meters::Meter> settings = SettingsOf(store, 1);
    if (!settings) {
        std::fprintf(stderr, "no settings of meter 1\n");
        std::exit(1);
    }
    settings->SetNumber(777001);
    move(settings, false);
}

struct Ours {
    double seconds = 0;
    double longestTurnMs = 0;
    bool done = false;
};

// Opens the copy with the program's store and manager, runs `start` and waits for its end.
using Start = std::function<void(meters::MeterManager&, meters::MeterStore&,
                                 const std::shared_ptr<meters::Meter>&, bool&)>;
Ours RunOurs(const QString& file, const Start& start)
{
    const auto [database, store] = bench::OpenMeterStore(file);
    Ours ours;
    {
        meters::MeterManager manager(store);
        const auto meter = manager.ReturnMeterById(1);
        if (!meter) {
            std::fprintf(stderr, "no meter 1\n");
            std::exit(1);
        }
        bool ended = false;
        TurnWatch watch;
        QElapsedTimer timer;
        timer.start();
        start(manager, *store, meter, ended);
        bench::WaitUntil([&] { return ended; }, 3'600'000);
        ours.seconds = timer.nsecsElapsed() / 1e9;
        ours.longestTurnMs = watch.LongestMs();
        ours.done = ended;
    }
    bench::CloseMeterStore(*database);
    return ours;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int readings = bench::Option(arguments, QStringLiteral("readings"), QStringLiteral("1000000")).toInt();
    const int runs = bench::Option(arguments, QStringLiteral("runs"), QStringLiteral("3")).toInt();
    QTemporaryDir temporary;
    const QString keep = bench::Option(arguments, QStringLiteral("keep"), temporary.path());
    QDir().mkpath(keep);
    meters::MeterPreferences::Install(nullptr);
    // Meter 1 gets all but 1,000 of the readings, meter 2 the rest (one reading in 1,000).
    const QString made = keep + QStringLiteral("/Meter rows %1.db").arg(readings);
    if (!QFile::exists(made)) {
        bench::MakeReadingsFile(made, readings, true, 2);
        sqlite3* db = nullptr;
        bench::Check(db, sqlite3_open(made.toUtf8().constData(), &db), "open");
        Exec(db, "UPDATE MeterData SET MeterId = 1, MeterNumber = (SELECT Number FROM Meter WHERE Id = 1) "
                 "WHERE MeterId = 2 AND Id % 1000 <> 0;");
        Exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
        sqlite3_close(db);
    }
    // --runs=0 only makes the file (move-roads.sh starts the program on it).
    if (runs <= 0) {
        std::printf("%s\n", qPrintable(made));
        return 0;
    }
    const QString copy = keep + QStringLiteral("/Meter rows copy.db");
    const auto fresh = [&] {
        for (const char* end : {"", "-wal", "-shm"})
            QFile::remove(copy + QLatin1String(end));
        QFile::copy(made, copy);
    };
    std::printf("readings: %d, runs: %d\n", readings, runs);

    std::vector<double> raw, before, setup, advanced, rawRemove, nowRemove, setupTurn, advancedTurn,
        removeTurn, stopTurn;
    for (int run = 0; run < runs; ++run) {
        fresh();
        raw.push_back(Raw(copy, "BEGIN IMMEDIATE; UPDATE Meter SET Number = 777001 WHERE Id = 1; COMMIT;"));
        fresh();
        before.push_back(Raw(copy, "BEGIN IMMEDIATE; UPDATE Meter SET Number = 777001 WHERE Id = 1; "
                                   "UPDATE MeterData SET MeterNumber = 777001 WHERE MeterId = 1; COMMIT;"));
        // The two roads in turn, the first of them changing from run to run.
        for (const bool byAdvanced : {run % 2 == 1, run % 2 == 0}) {
            fresh();
            const Ours renumbered =
                RunOurs(copy, [byAdvanced](meters::MeterManager& manager, meters::MeterStore& store,
                                           const auto& meter, bool& ended) {
                    Renumber(manager, store, meter, byAdvanced, ended);
                });
            (byAdvanced ? advanced : setup).push_back(renumbered.seconds);
            (byAdvanced ? advancedTurn : setupTurn).push_back(renumbered.longestTurnMs);
            if (const qint64 moved = Count(copy, "SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 777001");
                moved != readings - readings / 1000)
                std::fprintf(stderr, "the %s road moved %lld readings\n", byAdvanced ? "Advanced" : "Setup",
                             static_cast<long long>(moved));
        }
        // Stopped 1 s in (as a quit stops it): from the stop to the work's return, nothing of it kept.
        fresh();
        QElapsedTimer stopped;
        RunOurs(copy, [&stopped](meters::MeterManager& manager, meters::MeterStore&, const auto& meter,
                                 bool& ended) {
            const core::WorkHandle work = manager.RenumberMeter(meter, 777001, nullptr, {});
            bench::WaitUntil([] { return false; }, 1000);
            stopped.start();
            work.Cancel();
            bench::WaitUntil([&work] { return !work.IsRunning(); }, 3'600'000);
            ended = true;
        });
        stopTurn.push_back(stopped.nsecsElapsed() / 1e6);
        if (const qint64 moved = Count(copy, "SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 777001"); moved != 0)
            std::fprintf(stderr, "a stopped renumbering left %lld readings renumbered\n", static_cast<long long>(moved));
        fresh();
        rawRemove.push_back(Raw(copy, "BEGIN IMMEDIATE; DELETE FROM MeterData WHERE MeterId = 1; "
                                      "DELETE FROM Meter WHERE Id = 1; COMMIT;"));
        fresh();
        const Ours removed = RunOurs(copy, [](meters::MeterManager& manager, meters::MeterStore&,
                                              const auto& meter, bool& ended) {
            QObject::connect(&manager, &meters::MeterManager::MeterDeleted, &manager,
                             [&ended](qint64, bool gone) {
                                 if (!gone)
                                     std::fprintf(stderr, "removal did not finish\n");
                                 ended = true;
                             });
            manager.DeleteMeter(meter);
        });
        nowRemove.push_back(removed.seconds);
        removeTurn.push_back(removed.longestTurnMs);
    }
    const auto line = [](const char* name, const std::vector<double>& values, const char* unit) {
        std::printf("%-58s min %9.3f  median %9.3f  max %9.3f %s\n", name,
                    *std::min_element(values.begin(), values.end()), bench::Median(values),
                    *std::max_element(values.begin(), values.end()), unit);
    };
    line("renumber, raw: UPDATE Meter (references carry it)", raw, "s");
    line("renumber, before: UPDATE Meter + UPDATE MeterData", before, "s");
    line("renumber, Setup road: RenumberMeter with the settings", setup, "s");
    line("renumber, Advanced road: the note, RenumberMeter owed", advanced, "s");
    line("renumber, Setup road: longest wait of the window's thread", setupTurn, "ms");
    line("renumber, Advanced road: longest wait of the window's thread", advancedTurn, "ms");
    line("renumber, now: stopped 1 s in, stop to the work's return", stopTurn, "ms");
    line("remove, raw: DELETE readings + DELETE row", rawRemove, "s");
    line("remove, now: MeterManager::DeleteMeter to MeterDeleted", nowRemove, "s");
    line("remove, now: longest wait of the window's thread", removeTurn, "ms");
    std::printf(
        "renumber Setup / raw (median): %.2f; Advanced / raw: %.2f; Advanced / Setup: %.2f; before / raw: "
        "%.2f; remove now / raw: %.2f\n",
        bench::Median(setup) / bench::Median(raw), bench::Median(advanced) / bench::Median(raw),
        bench::Median(advanced) / bench::Median(setup), bench::Median(before) / bench::Median(raw),
        bench::Median(nowRemove) / bench::Median(rawRemove));
    return 0;
}
