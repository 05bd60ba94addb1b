// How long the window's thread waits while a meter with a long history is read: one meter with
// 1, 3 and 5 million stored readings (a generated file), read over loopback TCP from the meter
// simulator (a v.4 meter) through the program's own read path: the meter manager starts the job,
// the meter's read protocol talks to the simulator, the meter store saves the readings on the
// database's write lane and the meter ends the read on the main thread.
//
// A probe thread posts a queued call to the main thread every millisecond and notes how long
// each took to run there, as a window manager's ping would find the window. For each read the
// bench reports the longest of those waits beside the read's own time (job start to the save's
// answer on the main thread); min, median and max over the reads. Beside them, as the baseline,
// the time of counting the meter's readings on the main thread, which every read once did.
//
//   build-release/bench/readpath/readpath_bench [--readings=1000000,3000000,5000000] [--reads=15]
//       [--keep=<folder>]   (generated files are kept there and used again)
#include "BenchTimes.h"
#include "ReadingsFile.h"

#include "core/util/Clock.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "meters/MeterModule.h"
#include "meters/MeterPreferences.h"
#include "protocol/ProtocolFactory.h"
#include "readings/MeterData.h"
#include "simulator/MeterSimulator.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lumo;

constexpr qint64 kMeterNumber = 400000000077;

// Posts a stamped call to the main thread every millisecond; the main thread keeps the longest
// delay since the last Take.
class Probe {
public:
    explicit Probe(QObject* mainObject) : mMain(mainObject)
    {
        mThread = std::thread([this] {
            while (!mStop) {
                const qint64 sent = Now();
                QMetaObject::invokeMethod(
                    mMain,
                    [this, sent] {
                        const qint64 waited = Now() - sent;
                        mLongest = std::max(mLongest, waited);
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~Probe()
    {
        mStop = true;
        mThread.join();
        QCoreApplication::processEvents();
    }
    // The longest wait (microseconds) since the last call; main thread.
    qint64 Take() { return std::exchange(mLongest, 0); }

private:
    static qint64 Now()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    QObject* mMain;
    std::atomic<bool> mStop{false};
    std::thread mThread;
    qint64 mLongest = 0; // main thread
};

struct Figures {
    std::vector<double> waitMs;
    std::vector<double> readMs;
    double countMs = 0; // the baseline: counting the meter's readings, as each read once did
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The file with `readings` readings of meter 1, made (or found in `keep`).
QString ReadingsFile(const QString& folder, int readings)
{
    const QString path = QDir(folder).filePath(QStringLiteral("Readings %1.db").arg(readings));
    if (QFile::exists(path))
        return path;
    std::fprintf(stderr, "making %d readings of one meter...\n", readings);
    bench::MakeReadingsFile(path, readings, true, 1);
    return path;
}

Figures ReadMeter(const QString& file, int reads)
{
    Figures figures;
    simulator::MeterSimulator simulator;
    auto simulated = simulator.AddMeter({4, 1, kMeterNumber, 0});
    const quint16 port = simulator.StartTcp();
    auto* database = storage::LumoDatabase::GetInstance(true);
    if (!port || !database->Initialize(file)) {
        std::fprintf(stderr, "the simulator or the database did not start\n");
        std::exit(1);
    }
    // Meter 1 of the file is the simulated v.4 meter, reached over TCP.
    database->SQLExecute(QStringLiteral("UPDATE Meter SET Type = 4, Model = 12, Number = ?, RemoteAddress = "
                                        "'127.0.0.1', RemotePort = ? WHERE Id = 1"),
                         {kMeterNumber, qint64(port)});
    auto store = std::make_shared<meters::DatabaseMeterStore>(*database);
    meters::MeterStore::Install(store);
    {
        meters::MeterManager manager(store);
        const auto meter = manager.ReturnMeterById(1);
        if (!meter) {
            std::fprintf(stderr, "the meter was not loaded\n");
            std::exit(1);
        }
        meter->SetTimerInterval(-1);
        meter->SetResetMaxDemandOnThisHour(-1);
        QObject main;
        Probe probe(&main);
        for (int i = 0; i <= reads; ++i) {
            auto values = simulated->Values();
            values.KilowattHour += 0.5;
            simulated->SetValues(values);
            const auto before = meter->LatestMeterData;
            bench::WaitUntil([] { return false; }, 50); // the probe's view of a quiet moment
            probe.Take();
            QElapsedTimer read;
            read.start();
            meter->BasedOnTimerIntervalIsReadyToRead = true;
            manager.Handler_Timer_Action();
            const bool done = bench::WaitUntil(
                [&] {
                    return meter->Status() == meters::MeterModule::StatusIdle && meter->LatestMeterData != before &&
                           meter->LatestMeterData->PersistentObjectInterface_Id() > 0;
                },
                30000);
            const double readMs = double(read.nsecsElapsed()) / 1e6;
            bench::WaitUntil([] { return false; }, 5);
            const double waitMs = double(probe.Take()) / 1000.0;
            if (!done) {
                std::fprintf(stderr, "read %d did not end\n", i);
                std::exit(1);
            }
            if (i == 0)
                continue; // the first read warms the caches and looks up whether readings exist
            figures.readMs.push_back(readMs);
            figures.waitMs.push_back(waitMs);
        }
    }
    storage::StorageWorkers::WaitForIdle();
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer count;
        count.start();
        database->NumberOfReadsForMeter(1);
        const double ms = double(count.nsecsElapsed()) / 1e6;
        figures.countMs = i == 0 ? ms : std::min(figures.countMs, ms);
    }
    meters::MeterStore::Install(nullptr);
    store.reset();
    database->Close();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes{1'000'000, 3'000'000, 5'000'000};
    int reads = 15;
    QString keep;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QStringLiteral("--readings="))) {
            sizes.clear();
            for (const QString& size : arg.mid(11).split(QLatin1Char(',')))
                sizes.push_back(size.toInt());
        } else if (arg.startsWith(QStringLiteral("--reads="))) {
            reads = arg.mid(8).toInt();
        } else if (arg.startsWith(QStringLiteral("--keep="))) {
            keep = arg.mid(7);
        }
    }
    meters::MeterPreferences::Install(nullptr);
    protocol::ProtocolFactory::InstallDefault();
    QTemporaryDir temporary;
    const QString folder = keep.isEmpty() ? temporary.path() : keep;
    QDir().mkpath(folder);
    std::printf("%-10s %5s | %-28s | %-28s | %s\n", "readings", "reads", "window's longest wait, ms", "read, ms",
                "baseline: COUNT of the meter's readings, ms");
    std::printf("%-10s %5s | %8s %8s %8s   | %8s %8s %8s   | %8s\n", "", "", "min", "median", "max", "min", "median",
                "max", "min of 3");
    for (const int size : sizes) {
        const Figures f = ReadMeter(ReadingsFile(folder, size), reads);
        if (f.waitMs.empty()) {
            std::printf("%-10d %5d |\n", size, 0);
            continue;
        }
        std::printf("%-10d %5zu | %8.2f %8.2f %8.2f   | %8.2f %8.2f %8.2f   | %8.2f\n", size, f.waitMs.size(),
                    *std::min_element(f.waitMs.begin(), f.waitMs.end()), Median(f.waitMs),
                    *std::max_element(f.waitMs.begin(), f.waitMs.end()),
                    *std::min_element(f.readMs.begin(), f.readMs.end()), Median(f.readMs),
                    *std::max_element(f.readMs.begin(), f.readMs.end()), f.countMs);
        std::fflush(stdout);
    }
    return 0;
}
