// Benchmarks of the data trigger engine over a generated database: one meter with a week (by
// default) of one-minute readings, 100 enabled rules triggers whose rules look at the last 24
// hours, evaluated as the engine does after each saved reading.
#include "events/DataTrigger.h"
#include "events/DataTriggerManager.h"
#include "core/util/Clock.h"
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
QString gFile;
storage::LumoDatabase* gDb = nullptr;
qint64 gMeterId = 0;
const QDateTime kNow(QDate(2026, 3, 11), QTime(12, 0), Qt::UTC);

// A clock standing at the end of the generated readings.
class FixedClock final : public core::Clock {
public:
    QDateTime Now() const override { return kNow; }
    qint64 MonotonicMicroseconds() const override { return 0; }
};
FixedClock gClock;

void Generate()
{
    if (!gDb->Initialize(gFile))
        std::exit(1);
    gDb->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Bench', ?, 12)"), {kMeterNumber});
    gMeterId = gDb->LastRowID();
    const int readings = gDays * 24 * 60;
    storage::TransactionScope transaction(*gDb);
    for (int i = 0; i < readings; ++i) {
        readings::MeterData r(gMeterId, gClock);
        r.MeterNumber = kMeterNumber;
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

    // 100 triggers over the last 24 hours on a spread of columns and operators; none of them holds,
    // as on an ordinary reading, so the figure is the evaluation's own.
    const char* keys[] = {"Voltage 1", "Voltage 2", "Voltage 3", "Total Kilowatt Hour", "Total Power (Watts)",
                          "Frequency (Hz)", "Pulse 1 Count"};
    for (int t = 0; t < 100; ++t) {
        auto trigger = std::make_shared<events::DataTrigger>();
        trigger->Name = QStringLiteral("Bench %1").arg(t);
        trigger->MeterNumber = kMeterNumber;
        trigger->PeriodType = 1;
        trigger->PeriodHours = 24;
        trigger->NumberOfReads = 1;
        for (int c = 0; c < 2; ++c) {
            auto rule = std::make_shared<events::DataTriggerCriteria>();
            rule->Key = QString::fromLatin1(keys[(t + c) % 7]);
            const bool counter = rule->Key.contains(QLatin1String("Kilowatt")) || rule->Key.contains(QLatin1String("Pulse"));
            rule->Operator = counter ? events::DataTriggerCriteria::IncreasesByMoreThan
                                     : events::DataTriggerCriteria::IsGreaterThan;
            rule->Value = 100000 + t;
            trigger->Criteria.push_back(rule);
        }
        trigger->AppendAction(std::make_shared<events::DataTriggerAction>(kMeterNumber));
        if (!trigger->Save(gDb))
            std::exit(1);
    }
}

void BM_HundredTriggersAfterOneReading(benchmark::State& state)
{
    auto environment = std::make_shared<events::TriggerEnvironment>();
    environment->clock = &gClock;
    auto reading = std::make_shared<readings::MeterData>(gMeterId, gClock);
    reading->MeterNumber = kMeterNumber;
    for (auto _ : state)
        events::DataTriggerManager::EvaluateReadings(kMeterNumber, {reading}, -5, environment);
    state.SetLabel("100 triggers, 2 rules each, last 24 h of 1-minute readings");
}
BENCHMARK(BM_HundredTriggersAfterOneReading)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Baseline: one aggregate over the same day of the same meter, straight through SQLite.
void BM_RawAggregateOfTheDay(benchmark::State& state)
{
    sqlite3* raw = nullptr;
    sqlite3_open(gFile.toUtf8().constData(), &raw);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT COUNT(*), MIN(Voltage1), MAX(Voltage1) FROM MeterData WHERE MeterID = ? AND Date >= ? "
                       "AND DATETIME(Date) >= ?",
                       -1, &statement, nullptr);
    const QByteArray wide = kNow.addSecs(-44 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    const QByteArray start = kNow.addSecs(-24 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    for (auto _ : state) {
        sqlite3_bind_int64(statement, 1, gMeterId);
        sqlite3_bind_text(statement, 2, wide.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, start.constData(), -1, SQLITE_STATIC);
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
