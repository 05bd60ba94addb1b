// How fast readings are read, parsed and checked: the parser alone, whole regular reads over
// loopback TCP against the meter simulator (no added delay), and the same reads with each reading
// stored in a real database file in its own transaction, beside the wire time a 255-byte reply
// takes at 1200 and 9600 baud (10 bits a character).
//
//   build-release/bench/protocol/bench_protocol
#include "meters/LocalMeter.h"
#include "meters/RemoteMeter.h"
#include "protocol/ReadRegularDataBuffer.h"
#include "protocol/ReadRegularDataProtocol.h"
#include "readings/MeterData.h"
#include "simulator/MeterSimulator.h"
#include "storage/LumoDatabase.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace lumo;

// Ten characters on the line per byte sent would be wrong: each character costs 10 bits, so 255
// bytes are 2550 bits, giving 2.125 s at 1200 baud and about 0.266 s at 9600. The baud rate must
// not be zero.
constexpr double WireSeconds(double baud)
{
    return 255.0 * 10.0 / baud;
}

// Called after the timed loop. The counters are plain values, so the library prints them as they
// are instead of dividing them by time or iterations.
void AddWireCounters(benchmark::State& state)
{
    state.counters["wire_1200_s"] = WireSeconds(1200);
    state.counters["wire_9600_s"] = WireSeconds(9600);
}

void BM_ParseReply(benchmark::State& state)
{
    const int generation = static_cast<int>(state.range(0));
    simulator::SimulatedMeter simulated({generation, 1, 12345, 0});
    const QByteArray frame = simulated.BuildReply('A');
    // Generation 2 maps to model 1, generation 3 to 11 and generation 4 to 12.
    const qint64 model = generation == 2 ? 1 : generation + 8;
    // The two Create calls give different pointer types, so both branches are converted to the
    // base pointer. Generations 3 and 4 share the V3 class.
    auto meter = generation == 2
                     ? std::shared_ptr<meters::Meter>(meters::LocalMeterV2::Create(QStringLiteral("B"), 12345, model, QString(), 60))
                     : std::shared_ptr<meters::Meter>(meters::LocalMeterV3::Create(QStringLiteral("B"), 12345, model, QString(), 60));
    std::int64_t parsed = 0;
    for (auto _ : state) {
        // A new buffer for each pass keeps bytes and connections from carrying over; making and
        // connecting it is therefore part of the measured time.
        protocol::ReadRegularDataBuffer buffer(meter, nullptr);
        QObject::connect(&buffer, &protocol::ReadRegularDataBuffer::DataAvailable,
                         [&](protocol::ReadRegularDataBuffer*, const protocol::MeterDataList&) { ++parsed; });
        buffer.Add(frame);
        buffer.Run();
    }
    // Each pass must deliver exactly one reply, so a refused frame makes the counts differ and the
    // run is reported as failed.
    if (parsed != state.iterations())
        state.SkipWithError("a reply was refused");
    state.SetItemsProcessed(parsed);
    AddWireCounters(state);
}
BENCHMARK(BM_ParseReply)->Arg(2)->Arg(3)->Arg(4);

// Whole reads over TCP; with `store`, each reading is saved in the application database.
void ReadOverTcp(benchmark::State& state, bool store)
{
    const int generation = static_cast<int>(state.range(0));
    // Declared first so that it is removed last, after the database file inside it has been
    // closed.
    QTemporaryDir folder;
    // Stays null when nothing is stored, which is what the handler and the closing step test.
    storage::LumoDatabase* database = nullptr;
    qint64 meterRowId = 0;
    if (store) {
        database = storage::LumoDatabase::GetInstance(true);
        if (!database->Initialize(folder.filePath(QStringLiteral("Bench.db")))) {
            state.SkipWithError("the database could not be made");
            return;
        }
        database->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('B', 12345, 12)"));
        // Taken straight after the insert, before another insert can change it; the handler puts
        // it on each reading.
        meterRowId = database->LastRowID();
    }
    simulator::MeterSimulator simulator;
    simulator.AddMeter({generation, 1, 12345, 0});
    const quint16 port = simulator.StartTcp();
    const qint64 model = generation == 2 ? 1 : generation + 8;
    std::shared_ptr<meters::Meter> meter =
        generation == 2 ? std::shared_ptr<meters::Meter>(meters::RemoteMeterV2::Create(
                              QStringLiteral("B"), 12345, model, QStringLiteral("127.0.0.1"), port, 60))
                        : std::shared_ptr<meters::Meter>(meters::RemoteMeterV3::Create(
                              QStringLiteral("B"), 12345, model, QStringLiteral("127.0.0.1"), port, 60));
    protocol::ReadRegularDataProtocol protocol(meter, nullptr);
    QEventLoop loop;
    std::int64_t readings = 0, errors = 0;
    // Saving happens before the loop quits, so its cost falls inside the timed pass.
    QObject::connect(&protocol, &meters::MeterProtocol::ReadSuccess, &loop,
                     [&](QList<std::shared_ptr<readings::MeterData>> received) {
                         for (const auto& reading : received) {
                             if (database) {
                                 reading->SetMeterId(meterRowId);
                                 database->SavePersistentObject(reading.get());
                                 if (database->Error())
                                     ++errors;
                             }
                             ++readings;
                         }
                         loop.quit();
                     });
    // A failed read must also quit the loop, or the pass would wait forever.
    QObject::connect(&protocol, &meters::MeterProtocol::Error, &loop,
                     [&](qint64, qint64, QString) { ++errors; loop.quit(); });
    for (auto _ : state) {
        protocol.SendCommand();
        // The reply has to arrive while the loop runs, since a quit before exec() has no effect.
        loop.exec();
    }
    if (database)
        database->Close();
    if (errors > 0)
        state.SkipWithError("a read or save failed");
    state.SetItemsProcessed(readings);
    AddWireCounters(state);
}

void BM_ReadOverTcp(benchmark::State& state)
{
    ReadOverTcp(state, false);
}
// Wall time is used because the thread mostly sleeps in the event loop, which CPU time would not
// count.
BENCHMARK(BM_ReadOverTcp)->Arg(2)->Arg(3)->Arg(4)->UseRealTime()->MinTime(2.0);

void BM_ReadAndStoreOverTcp(benchmark::State& state)
{
    ReadOverTcp(state, true);
}
BENCHMARK(BM_ReadAndStoreOverTcp)->Arg(2)->Arg(3)->Arg(4)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    // The event loops and sockets need the application object, so it is made before a benchmark
    // runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
