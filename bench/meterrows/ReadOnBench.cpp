// Another meter read while one meter's long work runs: a generated file whose meter row 1 holds
// all but a few of the readings, and a meter of its own ("Read on") on a simulated Tessio server,
// read by the meter manager every second. Each of the three long works runs on a fresh copy of
// the file, as the program runs it: the renumbering (MeterManager::RenumberMeter), the import of a
// meter file of the newest readings as a new meter (MeterExportFile::AddMeter on the write lane,
// as the meter settings window runs it) and the removal (MeterManager::DeleteMeter). For each:
// the work's time, the other meter's reads during it, and the longest gap between two of its reads
// that reaches into the work; and whether each of its readings was stored once.
//   readon_bench [--readings=1000000] [--import=200000] [--runs=3] [--keep=<folder>]
#include "BenchMeterStore.h"
#include "BenchTimes.h"
#include "ReadingsFile.h"

#include "core/tasks/WorkCarrier.h"
#include "maintenance/MeterExportFile.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "meters/MeterStore.h"
#include "meters/RemoteMeter.h"
#include "protocol/ProtocolFactory.h"
#include "simulator/MeterSimulator.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace lumo;

namespace {

constexpr qint64 kReadOnNumber = 300000000006;
constexpr qint64 kReadOnModel = 11; // a v.3 meter

struct Run {
    double seconds = 0;
    qint64 readsDuring = 0;
    double longestGapS = 0;
    bool eachStoredOnce = false;
};

// Opens `file` with the program's store and manager, adds the other meter on `port`, starts
// reading, runs `start` (which sets `ended` once the work has ended) and waits for the work.
Run RunWork(const QString& file, quint16 port,
            const std::function<void(meters::MeterManager&, const std::shared_ptr<meters::Meter>&, bool&)>& start)
{
    const auto [database, store] = bench::OpenMeterStore(file);
    const auto other = meters::RemoteMeterV3::Create(QStringLiteral("Read on"), kReadOnNumber, kReadOnModel,
                                                     QStringLiteral("127.0.0.1"), port, 1);
    store->Save(*other);
    Run run;
    {
        meters::MeterManager manager(store);
        for (const auto& meter : manager.Meters())
            if (meter->Number() != kReadOnNumber)
                meter->SetTimerInterval(-1);
        const auto meter = manager.ReturnMeterById(1);
        const auto readOn = manager.ReturnMeterByMeterNumber(kReadOnNumber);
        if (!meter || !readOn) {
            std::fprintf(stderr, "no meter 1, or no other meter\n");
            std::exit(1);
        }
        QElapsedTimer clock;
        clock.start();
        std::vector<double> reads; // seconds since the start, of each read handed to the store
        QObject::connect(readOn.get(), &meters::Meter::ReadHandedToSave, readOn.get(),
                         [&reads, &clock] { reads.push_back(clock.nsecsElapsed() / 1e9); });
        manager.StartAll();
        if (!bench::WaitUntil([&reads] { return reads.size() >= 3; }, 60'000)) {
            std::fprintf(stderr, "the other meter is not read\n");
            std::exit(1);
        }
        bool ended = false;
        const double began = clock.nsecsElapsed() / 1e9;
        start(manager, meter, ended);
        bench::WaitUntil([&] { return ended; }, 3'600'000);
        const double finished = clock.nsecsElapsed() / 1e9;
        // One more read after the end, so that the gap across the end is seen.
        const std::size_t atEnd = reads.size();
        bench::WaitUntil([&] { return reads.size() > atEnd; }, 60'000);
        run.seconds = finished - began;
        for (std::size_t i = 1; i < reads.size(); ++i) {
            if (reads[i] < began || reads[i - 1] > finished)
                continue;
            run.longestGapS = std::max(run.longestGapS, reads[i] - reads[i - 1]);
        }
        for (const double read : reads)
            if (read >= began && read <= finished)
                ++run.readsDuring;
        manager.PauseAll();
        readOn->SetTimerInterval(-1);
        bench::WaitUntil([&] { return readOn->Status() == meters::MeterModule::StatusIdle; }, 60'000);
        storage::StorageWorkers::WaitForIdle();
        bench::WaitUntil([] { return false; }, 600);
        storage::StorageWorkers::WaitForIdle();
        const storage::RecordSetPtr rows = database->SQLSelect(
            QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT Date) FROM MeterData WHERE MeterNumber = ?"),
            {kReadOnNumber});
        const qint64 stored = rows ? rows->FieldAt(1).toLongLong() : -1;
        run.eachStoredOnce = stored == qint64(reads.size());
        if (!run.eachStoredOnce)
            std::fprintf(stderr, "the other meter was read %zu times and %lld of its readings are stored\n",
                         reads.size(), static_cast<long long>(stored));
    }
    bench::CloseMeterStore(*database);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList arguments = QCoreApplication::arguments();
    const int readings = bench::Option(arguments, QStringLiteral("readings"), QStringLiteral("1000000")).toInt();
    const int imported = bench::Option(arguments, QStringLiteral("import"), QStringLiteral("200000")).toInt();
    const int runs = bench::Option(arguments, QStringLiteral("runs"), QStringLiteral("3")).toInt();
    QTemporaryDir temporary;
    const QString keep = bench::Option(arguments, QStringLiteral("keep"), temporary.path());
    QDir().mkpath(keep);
    meters::MeterPreferences::Install(nullptr);
    protocol::ProtocolFactory::InstallDefault();
    const QString made = keep + QStringLiteral("/Read on %1.db").arg(readings);
    if (!QFile::exists(made)) {
        bench::MakeReadingsFile(made, readings, true, 2);
        sqlite3* db = nullptr;
        bench::Check(db, sqlite3_open(made.toUtf8().constData(), &db), "open");
        bench::Check(db,
                     sqlite3_exec(db,
                                  "UPDATE MeterData SET MeterId = 1, MeterNumber = (SELECT Number FROM Meter WHERE Id = 1) "
                                  "WHERE MeterId = 2 AND Id % 1000 <> 0; PRAGMA wal_checkpoint(TRUNCATE);",
                                  nullptr, nullptr, nullptr),
                     "readings of meter 1");
        sqlite3_close(db);
    }
    const QString meterFile = keep + QStringLiteral("/Read on.mtr");
    QFile::remove(meterFile);
    if (const QString failure =
            maintenance::MeterExportFile::Write(made, 1, meterFile, 2, imported, readings);
        !failure.isEmpty()) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(failure));
        return 1;
    }
    const QString copy = keep + QStringLiteral("/Read on copy.db");
    const auto fresh = [&] {
        for (const char* end : {"", "-wal", "-shm"})
            QFile::remove(copy + QLatin1String(end));
        QFile::copy(made, copy);
    };
    simulator::MeterSimulator simulator;
    simulator.AddMeter({3, 0, kReadOnNumber, 0});
    const quint16 port = simulator.StartTcp();
    std::printf("readings: %d, import: %d, runs: %d; the other meter read every 1 s\n", readings, imported, runs);

    struct Work {
        const char* name;
        std::function<void(meters::MeterManager&, const std::shared_ptr<meters::Meter>&, bool&)> start;
    };
    const std::vector<Work> works = {
        {"renumber (MeterManager::RenumberMeter)",
         [](meters::MeterManager& manager, const std::shared_ptr<meters::Meter>& meter, bool& ended) {
             manager.RenumberMeter(meter, 777001, nullptr, [&ended](const meters::MeterManager::RenumberOutcome& outcome) {
                 if (!outcome.renumbered)
                     std::fprintf(stderr, "renumbering failed: %s\n", qPrintable(outcome.failure));
                 ended = true;
             });
         }},
        {"import (MeterExportFile::AddMeter on the write lane)",
         [&copy, &meterFile](meters::MeterManager&, const std::shared_ptr<meters::Meter>&, bool& ended) {
             const core::Work<QString> work = core::WorkCarrier::StartOn<QString>(
                 QStringLiteral("Meter import"),
                 storage::StorageWorkers::InOrder(storage::LumoDatabase::GetInstance()->WriteLane()),
                 [copy, meterFile](core::WorkControl& control) {
                     return maintenance::MeterExportFile::AddMeter(meterFile, copy, 999999, &control).failure;
                 });
             work.WhenEnded(QCoreApplication::instance(), [work, &ended] {
                 if (!work.Succeeded() || !work.Result().isEmpty())
                     std::fprintf(stderr, "import failed: %s %s\n", qPrintable(work.Failure()), qPrintable(work.Result()));
                 ended = true;
             });
         }},
        {"remove (MeterManager::DeleteMeter)",
         [](meters::MeterManager& manager, const std::shared_ptr<meters::Meter>& meter, bool& ended) {
             QObject::connect(&manager, &meters::MeterManager::MeterDeleted, &manager, [&ended](qint64, bool gone) {
                 if (!gone)
                     std::fprintf(stderr, "removal did not finish\n");
                 ended = true;
             });
             manager.DeleteMeter(meter);
         }},
    };
    for (const Work& work : works) {
        std::vector<double> seconds, gaps, during;
        bool once = true;
        for (int run = 0; run < runs; ++run) {
            fresh();
            const Run result = RunWork(copy, port, work.start);
            seconds.push_back(result.seconds);
            gaps.push_back(result.longestGapS);
            during.push_back(double(result.readsDuring));
            once = once && result.eachStoredOnce;
        }
        std::printf("%-52s work median %8.3f s; other meter: reads during it median %4.0f, longest gap "
                    "median %6.3f s, max %6.3f s; each reading stored once: %s\n",
                    work.name, bench::Median(seconds), bench::Median(during), bench::Median(gaps),
                    *std::max_element(gaps.begin(), gaps.end()), once ? "yes" : "NO");
    }
    return 0;
}
