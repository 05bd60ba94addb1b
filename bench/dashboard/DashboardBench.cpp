// Benchmarks of the dashboard over one meter with a year of one-minute readings (525,600 rows,
// generated once and kept in the temporary folder).
#include "meters/LocalMeter.h"
#include "platform/MemoryTuning.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/DashboardCartesianDataset.h"
#include "ui/main/dashboard/DashboardLineGraphWidget.h"
#include "ui/main/dashboard/DashboardComparisonChartOrganizer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <ctime>
#include <cstdio>
#include <string>

using namespace lumo;

namespace {

QString gFile;
storage::LumoDatabase* gDb = nullptr;
std::shared_ptr<meters::Meter> gMeter;      // a year of one-minute readings (raw rows)
std::shared_ptr<meters::Meter> gLiveMeter;  // 10,000 readings saved by the program's own road
// 365 days * 1,440 minutes, so the last reading falls on 31 December 2023 at 23:59, UTC-5, and the
// data covers exactly the days that the summaries ask for.
constexpr int kReadings = 525600;  // a year, one a minute
const QDateTime kStart(QDate(2023, 1, 1), QTime(5, 0), Qt::UTC);  // midnight at UTC-5

void Check(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Tells whether gFile was generated to its end, by the 'bench_complete' row that Generate writes
// last. A missing file, one without the Variables table and one left by an interrupted run all
// answer false and are generated again. The probe is read-only, so it cannot create the file it
// looks for.
bool Complete()
{
    sqlite3* probe = nullptr;
    bool complete = false;
    if (QFile::exists(gFile) &&
        sqlite3_open_v2(gFile.toUtf8().constData(), &probe, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(probe, "SELECT value FROM Variables WHERE name = 'bench_complete'", -1, &statement,
                               nullptr) == SQLITE_OK)
            complete = sqlite3_step(statement) == SQLITE_ROW;
        sqlite3_finalize(statement);
    }
    // A handle may be set even when opening failed, and it must still be closed; closing a null
    // one does nothing.
    sqlite3_close(probe);
    return complete;
}

// Makes the file in two passes: raw SQL for the year of meter 1, where speed counts, then the
// application's own save path for meter 2. The two connections follow one another, each closed
// before the next opens.
void Generate()
{
    std::fprintf(stderr, "Generating %d readings in %s ...\n", kReadings, gFile.toUtf8().constData());
    // A -wal or -shm file left from an earlier database must not be paired with the new one.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(gFile + QLatin1String(suffix));
    if (!gDb->Initialize(gFile))
        std::exit(1);
    gDb->Close();
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(gFile.toUtf8().constData(), &db), "open");
    Check(db, sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr),
          "begin");
    Check(db, sqlite3_exec(db, "INSERT INTO Meter (Id, Name, Number, Model) VALUES (1, 'Meter', 4711, 2)", nullptr,
                           nullptr, nullptr),
          "meter");
    sqlite3_stmt* insert = nullptr;
    Check(db,
          sqlite3_prepare_v2(db,
                             "INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, KilowattHour, "
                             "ReverseKilowattHour, Voltage1, Power1, DiffKilowattHour, DiffForwardKilowattHour, "
                             "DiffReverseKilowattHour, DiffNetKilowattHour, DiffsCalculated, PulseDiffsCalculated) "
                             "VALUES (1, 4711, 2, ?, ?, ?, 0, 120.5, ?, 0.01, 0.01, 0, 0.01, 1, 1)",
                             -1, &insert, nullptr),
          "prepare");
    for (int i = 0; i < kReadings; ++i) {
        // The time is written as the wall clock at UTC-5 with its offset: kStart is 05:00 UTC, so
        // i = 0 gives "2023-01-01 00:00:00 -05:00".
        const QByteArray text = (kStart.addSecs(qint64(i) * 60 - 5 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                                 QStringLiteral(" -05:00"))
                                    .toUtf8();
        sqlite3_reset(insert);
        // SQLITE_STATIC makes no copy, so `text` has to stay alive and unchanged until the
        // sqlite3_step below has read it.
        sqlite3_bind_text(insert, 1, text.constData(), int(text.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, text.constData(), int(text.size()), SQLITE_STATIC);
        // Grows by 0.01 a row, to agree with the differences of 0.01 that the insert stores as
        // already computed.
        sqlite3_bind_double(insert, 3, 1000.0 + i * 0.01);
        sqlite3_bind_int(insert, 4, 300 + i % 200);
        Check(db, sqlite3_step(insert), "insert");
    }
    sqlite3_finalize(insert);
    // ANALYZE gathers the statistics that SQLite's query planner uses, here for the year of
    // readings; meter 2 is added later.
    Check(db, sqlite3_exec(db, "COMMIT; ANALYZE;",
                           nullptr, nullptr, nullptr),
          "finish");
    sqlite3_close(db);
    // The real-time chart's meter: 10,000 readings saved as the program saves them.
    if (!gDb->Initialize(gFile))
        std::exit(1);
    gDb->SQLExecute(QStringLiteral("INSERT INTO Meter (Id, Name, Number, Model) VALUES (2, 'Live', 4712, 12)"), {});
    // One transaction for the 10,000 saves, so that they don't each pay for a commit.
    gDb->BeginTransaction();
    for (int i = 0; i < 10000; ++i) {
        readings::MeterData reading(7);
        reading.MeterModel = readings::MeterData::ModelV4;
        reading.MeterNumber = 4712;
        reading.SetMeterId(2);
        reading.KilowattHour = 100 + 0.01 * i;
        reading.Power1 = 300 + i % 200;
        reading.ComputerDate = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60 * i);
        // The same instant shown at another offset: the first reading, midnight UTC on 1 January
        // 2024, becomes 19:00 on 31 December 2023 at -05:00.
        reading.MeterDate = reading.ComputerDate.toOffsetFromUtc(-5 * 3600);
        gDb->SavePersistentObject(&reading);
    }
    gDb->Commit();
    // Has to stay the last write, after the commit: Complete takes this row as proof that
    // everything before it is in the file.
    gDb->SQLExecute(QStringLiteral("INSERT OR REPLACE INTO Variables VALUES ('bench_complete', 'True')"), {});
    gDb->Close();
}

// Runs the event loop (sleeping between events) until `done`.
void Pump(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer check;
    // `done` is polled about once a millisecond, so a wait can end up to about that much after the
    // event it waits for. There is no time limit: a condition that never comes true keeps the loop
    // running.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    // A condition that already holds skips the loop, so an answer given before Pump was called
    // costs no timer turn.
    if (!done())
        loop.exec();
}

// CPU time of the calling thread alone, in milliseconds. Time spent asleep in the event loop or
// working on other threads doesn't count, so the difference of two calls is what this thread
// itself computed.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// The per-day summary of 2023 as the comparison chart asks for it (a run of 365 days), from the
// lookup to the answer on the window's thread.
void BM_YearByDay_Organizer(benchmark::State& state)
{
    ui::main::DashboardComparisonChartOrganizer organizer(*gDb);
    organizer.Unlock(QStringLiteral("bench"));
    int days = 0;
    bool answered = false;
    QObject::connect(&organizer, &ui::main::DashboardComparisonChartOrganizer::SummariesAvailable,
                     [&](const QString&, const QString&, const ui::main::DashboardComparisonChartOrganizer::Summaries& s) {
                         // A null summary shows as -1 days in the report, apart from an empty one,
                         // which shows 0.
                         days = s ? int(s->size()) : -1;
                         answered = true;
                     });
    for (auto _ : state) {
        // Cleared before the lookup, not after it, so that an answer arriving during the call
        // isn't lost.
        answered = false;
        organizer.Lookup(gMeter, QStringLiteral("Total Kilowatt Hour"), 2023, 1, 1, 365);
        Pump([&] { return answered; });
    }
    state.counters["days"] = days;
}

// The same statement with the same values, run by the sqlite3 shell on the same file.
QString ShellStatement()
{
    // The period comes from the organizer's own RunOfDays, so the shell gets the same grouping and
    // bounds as the lookup above.
    const auto period = ui::main::DashboardComparisonChartOrganizer::RunOfDays(2023, 1, 1, 365);
    QString sql = storage::LumoDatabase::SummarySQL(storage::LumoDatabase::SummaryColumnForKey(QStringLiteral("Total Kilowatt Hour")),
                                                    storage::LumoDatabase::SummaryPattern(period.Grouping), -5);
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QVariantList window = storage::LumoDatabase::SummaryWindow(period.Begin, period.End, -5);
    const QStringList values = {QStringLiteral("1"), QLatin1Char('\'') + period.Begin.toString(format) + QLatin1Char('\''),
                                QLatin1Char('\'') + period.End.toString(format) + QLatin1Char('\''),
                                QLatin1Char('\'') + window[0].toString() + QLatin1Char('\''),
                                QLatin1Char('\'') + window[1].toString() + QLatin1Char('\'')};
    // Each pass fills the first "?" still left, so the values must stand in the statement's
    // parameter order: meter Id, begin, end, then the two window bounds. This works because no
    // value contains a "?" itself.
    for (const QString& value : values)
        sql.replace(sql.indexOf(QLatin1Char('?')), 1, value);
    return sql;
}

void BM_YearByDay_Sqlite3Shell(benchmark::State& state)
{
    // Built once, outside the timed loop; what is timed includes starting the sqlite3 process and
    // opening the file.
    const QString sql = ShellStatement();
    int lines = 0;
    for (auto _ : state) {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {gFile, sql});
        shell.waitForFinished(-1);
        // The shell prints a line per result row, so the count can be held against the organizer's
        // "days". A shell that doesn't start gives 0.
        lines = int(shell.readAllStandardOutput().count('\n'));
    }
    state.counters["days"] = lines;
}

// A history batch of 10,000 readings for the real-time chart: CPU time of the window's thread
// from the request to the drawn series (the query and the making of the points run on a storage
// worker).
void BM_History10000_WindowThread(benchmark::State& state)
{
    ui::main::DashboardLineGraphWidget widget;
    widget.SetDatabase(gDb);
    widget.NumberOfReads = 10000;
    widget.resize(598, 332);
    widget.show();
    widget.SetMeter(gLiveMeter);
    widget.NumberOfReads = 10000;  // after binding, which restores the meter's own count
    widget.DataSelector(0)->SetListIndex(widget.DataSelector(0)->findData(QStringLiteral("Power 1 (Watts 1)")));
    // Binding the meter and choosing the series may start queries of their own; both slots must be
    // idle before the first iteration, or their work would be counted in it.
    Pump([&] { return !widget.HistoryPending(0) && !widget.HistoryPending(1); });
    double wall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double before = ThreadCpuMs();
        widget.UpdateHistoryForMenu(0);
        Pump([&] { return !widget.HistoryPending(0); });
        // Reports CPU seconds instead of elapsed time: a request that takes 10 ms, 7 of them spent
        // waiting for the worker, counts as 3 ms. Pump's polling runs on this thread and is
        // included. The elapsed time goes into wall_ms.
        state.SetIterationTime((ThreadCpuMs() - before) / 1000.0);
        wall += double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["wall_ms"] = wall / double(state.iterations());
    state.counters["points"] = widget.SlotDataset(0) ? double(widget.SlotDataset(0)->ValueCount()) : 0;
}

}  // namespace

BENCHMARK(BM_YearByDay_Organizer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearByDay_Sqlite3Shell)->Unit(benchmark::kMillisecond);
// UseManualTime makes the library use the values given to SetIterationTime; without it the CPU
// figures set there would be ignored.
BENCHMARK(BM_History10000_WindowThread)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    // As the program does at start-up, so that batches are timed as the window gets them.
    lumo::platform::KeepFreedMemoryForReuse();
    // Qt picks its platform plugin while QApplication is constructed, so this must come first.
    // Offscreen lets the widget be shown without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Collects what belongs to the benchmark library. The loop starts at 0 because Initialize
    // expects the program name in front.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--bench_db=")))
            gFile = arg.mid(11);
        else
            rest.push_back(argv[i]);
    }
    if (gFile.isEmpty())
        gFile = QDir::tempPath() + QStringLiteral("/lumo-dashboard-bench.db");
    gDb = storage::LumoDatabase::GetInstance(true);
    if (!Complete())
        Generate();
    if (!gDb->Initialize(gFile))
        return 1;
    gMeter = meters::LocalMeterV3::Create(QStringLiteral("Meter"), 4711, readings::MeterData::ModelV4,
                                          QStringLiteral("/dev/null"), -1);
    // Ties the meter object to row 1 of the generated file; gLiveMeter is tied to row 2 in the
    // same way.
    gMeter->SetPersistentObjectInterface_Id(1);
    // UTC-5 all year, as the shell statement.
    gMeter->SetMtrClkTimezone(QStringLiteral("America/Bogota"));
    gLiveMeter = meters::LocalMeterV3::Create(QStringLiteral("Live"), 4712, readings::MeterData::ModelV4,
                                              QStringLiteral("/dev/null"), -1);
    gLiveMeter->SetPersistentObjectInterface_Id(2);
    gLiveMeter->SetMtrClkTimezone(QStringLiteral("America/Bogota"));
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Storage work still under way has to end before the database is closed.
    storage::StorageWorkers::WaitForIdle();
    gDb->Close();
    return 0;
}
