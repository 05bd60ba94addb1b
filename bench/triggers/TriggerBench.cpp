// Benchmarks of the data trigger engine over a generated database: two meters with a week (by
// default) of one-minute readings, each with 100 enabled rules triggers, evaluated as the engine
// does after each saved reading. The first meter's rules all look at the last 24 hours (one
// shared window); the second meter's each look at a window of their own within the last day.
#include "events/DataTrigger.h"
#include "events/DataTriggerManager.h"
#include "events/ReadingWindows.h"
#include "core/util/Clock.h"
#include "platform/MemoryTuning.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace lumo;

namespace {

int gDays = 7;
constexpr qint64 kMeterNumber = 555;
constexpr qint64 kOwnWindowsMeterNumber = 556;
QString gFile;
storage::LumoDatabase* gDb = nullptr;
const QDateTime kNow(QDate(2026, 3, 11), QTime(12, 0), Qt::UTC);

// A clock standing at the end of the generated readings.
class FixedClock final : public core::Clock {
public:
    QDateTime Now() const override { return kNow; }
    qint64 MonotonicMicroseconds() const override { return 0; }
};
FixedClock gClock;

qint64 AddMeterWithReadings(qint64 number)
{
    gDb->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Bench', ?, 12)"), {number});
    const qint64 meterId = gDb->LastRowID();
    const int readings = gDays * 24 * 60;
    storage::TransactionScope transaction(*gDb);
    for (int i = 0; i < readings; ++i) {
        readings::MeterData r(meterId, gClock);
        r.MeterNumber = number;
        r.MeterModel = readings::MeterData::ModelV4;
        r.ComputerDate = kNow.addSecs(-60LL * (readings - 1 - i));
        r.MeterDate = r.ComputerDate.toOffsetFromUtc(-5 * 3600);
        r.KilowattHour = 1000 + i * 0.01;
        r.Voltage1 = 230 + (i % 7);
        r.Voltage2 = 231;
        r.Voltage3 = 229;
        r.Power4 = 1000 + (i % 300);
        r.Frequency = 50;
        r.Pulse1Count = i / 3;
        gDb->SavePersistentObject(&r);
    }
    transaction.Commit();
    return meterId;
}

// 100 triggers on a spread of columns and operators; none of them holds, as on an ordinary
// reading, so the figure is the evaluation's own. `ownWindows`: trigger t looks at the newest
// 1440 - 14 t readings (even t) or the last 1 + t % 24 hours (odd t), else every trigger at
// the last 24 hours.
void AddTriggers(qint64 number, bool ownWindows)
{
    const char* keys[] = {"Voltage 1", "Voltage 2", "Voltage 3", "Total Kilowatt Hour", "Total Power (Watts)",
                          "Frequency (Hz)", "Pulse 1 Count"};
    for (int t = 0; t < 100; ++t) {
        auto trigger = std::make_shared<events::DataTrigger>();
        trigger->Name = QStringLiteral("Bench %1").arg(t);
        trigger->MeterNumber = number;
        trigger->PeriodType = 1;
        trigger->PeriodHours = 24;
        trigger->NumberOfReads = 1;
        if (ownWindows && t % 2 == 0) {
            trigger->PeriodType = 0;
            trigger->NumberOfReads = 1440 - 14 * t;
        } else if (ownWindows) {
            trigger->PeriodHours = 1 + t % 24;
        }
        for (int c = 0; c < 2; ++c) {
            auto rule = std::make_shared<events::DataTriggerCriteria>();
            rule->Key = QString::fromLatin1(keys[(t + c) % 7]);
            const bool counter = rule->Key.contains(QLatin1String("Kilowatt")) || rule->Key.contains(QLatin1String("Pulse"));
            rule->Operator = counter ? events::DataTriggerCriteria::IncreasesByMoreThan
                                     : events::DataTriggerCriteria::IsGreaterThan;
            rule->Value = 100000 + t;
            trigger->Criteria.push_back(rule);
        }
        trigger->AppendAction(std::make_shared<events::DataTriggerAction>(number));
        if (!trigger->Save(gDb))
            std::exit(1);
    }
}

qint64 gMeterId = 0;
qint64 gOwnWindowsMeterId = 0;

void Generate()
{
    if (!gDb->Initialize(gFile))
        std::exit(1);
    gMeterId = AddMeterWithReadings(kMeterNumber);
    AddTriggers(kMeterNumber, false);
    gOwnWindowsMeterId = AddMeterWithReadings(kOwnWindowsMeterNumber);
    AddTriggers(kOwnWindowsMeterNumber, true);
}

void BM_HundredTriggersAfterOneReading(benchmark::State& state)
{
    auto environment = std::make_shared<events::TriggerEnvironment>();
    environment->clock = &gClock;
    auto reading = std::make_shared<readings::MeterData>(gMeterId, gClock);
    reading->MeterNumber = kMeterNumber;
    for (auto _ : state)
        events::DataTriggerManager::EvaluateReadings(gMeterId, {reading}, -5, environment);
    state.SetLabel("100 triggers, 2 rules each, last 24 h of 1-minute readings");
}
BENCHMARK(BM_HundredTriggersAfterOneReading)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same with a window of its own per trigger (50 readings windows, 24 distinct hours windows).
void BM_HundredTriggersWithWindowsOfTheirOwn(benchmark::State& state)
{
    auto environment = std::make_shared<events::TriggerEnvironment>();
    environment->clock = &gClock;
    auto reading = std::make_shared<readings::MeterData>(gOwnWindowsMeterId, gClock);
    reading->MeterNumber = kOwnWindowsMeterNumber;
    for (auto _ : state)
        events::DataTriggerManager::EvaluateReadings(gOwnWindowsMeterId, {reading}, -5, environment);
    state.SetLabel("100 triggers, 2 rules each, each its own window within the last day of 1-minute readings");
}
BENCHMARK(BM_HundredTriggersWithWindowsOfTheirOwn)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Reference for the case above: the windows of those 100 triggers read as before, each with its
// own aggregate and ends statements (no prefetch), and then cut from one prefetch.
void OwnWindows(benchmark::State& state, bool prefetch)
{
    const qint64 meterId = gDb->LookupMeterIDForNumber(kOwnWindowsMeterNumber);
    QSet<QString> columns;
    for (const char* key : {"Voltage 1", "Voltage 2", "Voltage 3", "Total Kilowatt Hour", "Total Power (Watts)",
                            "Frequency (Hz)", "Pulse 1 Count"})
        columns.insert(events::DataTriggerCriteria::ColumnForKey(QString::fromLatin1(key), kOwnWindowsMeterNumber));
    std::vector<events::ReadingWindows::Window> windows;
    for (int t = 0; t < 100; ++t)
        windows.push_back(t % 2 == 0 ? events::ReadingWindows::Window{1440 - 14 * t, std::nullopt}
                                     : events::ReadingWindows::Window{1, kNow.addSecs(-3600 * (1 + t % 24))});
    for (auto _ : state) {
        events::ReadingWindows cut(*gDb, meterId, columns);
        if (prefetch)
            cut.Prefetch(windows);
        for (const auto& window : windows) {
            benchmark::DoNotOptimize(cut.AggregatesOf(window).count);
            benchmark::DoNotOptimize(cut.EndsOf(window).count);
        }
    }
}
void BM_HundredOwnWindowsStatementByStatement(benchmark::State& state) { OwnWindows(state, false); }
void BM_HundredOwnWindowsFromOnePrefetch(benchmark::State& state) { OwnWindows(state, true); }
BENCHMARK(BM_HundredOwnWindowsStatementByStatement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredOwnWindowsFromOnePrefetch)->Unit(benchmark::kMillisecond);

// Baseline: one aggregate over the same day of the same meter, straight through SQLite.
void BM_RawAggregateOfTheDay(benchmark::State& state)
{
    sqlite3* raw = nullptr;
    sqlite3_open(gFile.toUtf8().constData(), &raw);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT COUNT(*), MIN(Voltage1), MAX(Voltage1) FROM MeterData WHERE MeterID = ? AND "
                       "DateInstant >= ?",
                       -1, &statement, nullptr);
    const qint64 start = kNow.addSecs(-24 * 3600).toSecsSinceEpoch();
    for (auto _ : state) {
        sqlite3_bind_int64(statement, 1, gMeterId);
        sqlite3_bind_int64(statement, 2, start);
        sqlite3_step(statement);
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(raw);
}
BENCHMARK(BM_RawAggregateOfTheDay)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // As the program does at start-up, so that the engine is timed as it runs there.
    lumo::platform::KeepFreedMemoryForReuse();
    // Our own flag is taken out before the benchmark library reads the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--days=", 7) == 0)
            gDays = std::max(1, std::atoi(argv[i] + 7));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    gFile = folder.path() + QStringLiteral("/Vantrel Metering Database.db");
    gDb = storage::LumoDatabase::GetInstance(true);
    Generate();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gDb->Close();
    return 0;
}
