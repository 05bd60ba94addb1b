// Benchmarks of the move of a history's attachments from the table of layout 3 to that of layout
// 4 (events::HistoryLayoutMove), a step at a time, against the engine moving them all in one
// transaction (the move of the release before). Each run makes a page-encrypted history of
// layout 3 holding reports of 6 MiB of digits each, to the size asked (50 MB and 300 MB of
// digits), and moves a copy of it. Counters: "room_MB" the most the file and its log took beyond
// the file's size before (sampled every millisecond), "before_MB" and "after_MB" the file's size,
// "given_back_MB" its size once its free pages went back (the next start with the room), "ms" the
// move's time; the "..._ratio" counters divide the step-wise move's by the engine's.
#include "events/HistoryLayoutMove.h"
#include "storage/PersistentDatabase.h"

#include "BenchFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

using namespace lumo;

namespace {

QString gFolder = QStringLiteral("bench-history-move");
const QByteArray kKey = QByteArrayLiteral("bench history key");
constexpr qint64 kReportDigits = 6 << 20;  // a report of 3 MiB

void Run(storage::PersistentDatabase& data, const QString& sql)
{
    data.SQLExecute(sql);
    if (data.Error()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(data.ErrorMessage()));
        std::exit(1);
    }
}

// A history of layout 3 with `digits` of attachments in `file`, made once and kept.
void MakeOlderHistory(const QString& file, qint64 digits)
{
    if (QFileInfo::exists(file))
        return;
    storage::PersistentDatabase data;
    data.SetDatabaseFile(file);
    if (!data.CreateDatabaseFile() || !data.SetEncryptionKey(kKey))
        std::exit(1);
    Run(data, QStringLiteral("PRAGMA journal_mode = WAL;"));
    Run(data, QStringLiteral("CREATE TABLE \"events\" (\"event_id\" TEXT NOT NULL PRIMARY KEY, \"event_time\" TEXT NOT NULL);"));
    Run(data, QStringLiteral("CREATE TABLE \"attachments\" (\"attachment_id\" TEXT NOT NULL PRIMARY KEY, \"event_id\" TEXT "
                             "NOT NULL REFERENCES \"events\"(\"event_id\") ON DELETE CASCADE DEFERRABLE INITIALLY "
                             "DEFERRED, \"attachment_content\" TEXT NOT NULL, \"attachment_name\" TEXT NOT NULL, "
                             "\"attachment_mime_type\" TEXT NOT NULL, \"attachment_size\" INT64 NOT NULL);"));
    Run(data, QStringLiteral("CREATE INDEX \"attachments_event_id_idx\" ON \"attachments\"(\"event_id\");"));
    Run(data, QStringLiteral("CREATE INDEX \"attachments_lower_id_idx\" ON \"attachments\"(LOWER(\"attachment_id\"));"));
    for (qint64 i = 0; i * kReportDigits < digits; ++i) {
        data.SQLExecute(QStringLiteral("INSERT INTO \"events\" VALUES (?, '2026-12-01 10:00:00 +01:00');"),
                        {QStringLiteral("e%1").arg(i)});
        data.SQLExecute(QStringLiteral("INSERT INTO \"attachments\" VALUES (?, ?, hex(randomblob(?)), 'Barn.csv', "
                                       "'text/csv', ?);"),
                        {QStringLiteral("a%1").arg(i), QStringLiteral("e%1").arg(i), kReportDigits / 2, kReportDigits / 2});
        if (data.Error())
            std::exit(1);
    }
    Run(data, QStringLiteral("PRAGMA user_version = 3;"));
    data.Close();
}

qint64 Taken(const QString& file)
{
    return QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size();
}

struct Figures {
    double roomMB = 0, beforeMB = 0, afterMB = 0, givenBackMB = 0, ms = 0;
};

// Moves a copy of `older`, step-wise or (`oneTransaction`) as the release before did.
Figures MoveCopy(const QString& older, const QString& copy, bool oneTransaction)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(copy + QLatin1String(suffix));
    QFile::copy(older, copy);
    Figures figures;
    const qint64 before = QFileInfo(copy).size();
    figures.beforeMB = before / 1e6;
    std::atomic<bool> done{false};
    std::atomic<qint64> most{0};
    std::thread sampler([&] {
        while (!done) {
            most = std::max<qint64>(most, Taken(copy) - before);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    storage::PersistentDatabase data;
    data.SetDatabaseFile(copy);
    if (!data.Connect() || !data.SetEncryptionKey(kKey))
        std::exit(1);
    Run(data, QStringLiteral("PRAGMA journal_mode = WAL;"));
    Run(data, QStringLiteral("PRAGMA foreign_keys = ON;"));
    const auto began = std::chrono::steady_clock::now();
    if (oneTransaction) {
        Run(data, QStringLiteral("BEGIN;"));
        Run(data, QStringLiteral("CREATE TABLE \"attachments_moved\" (\"attachment_id\" TEXT NOT NULL PRIMARY KEY, \"event_id\" "
                                 "TEXT NOT NULL REFERENCES \"events\"(\"event_id\") ON DELETE CASCADE DEFERRABLE INITIALLY "
                                 "DEFERRED, \"attachment_name\" TEXT NOT NULL, \"attachment_mime_type\" TEXT NOT NULL, "
                                 "\"attachment_size\" INT64 NOT NULL, \"attachment_content\" TEXT NOT NULL);"));
        Run(data, QStringLiteral("INSERT INTO \"attachments_moved\" SELECT \"attachment_id\", \"event_id\", \"attachment_name\", "
                                 "\"attachment_mime_type\", \"attachment_size\", \"attachment_content\" FROM \"attachments\";"));
        Run(data, QStringLiteral("DROP TABLE \"attachments\";"));
        Run(data, QStringLiteral("ALTER TABLE \"attachments_moved\" RENAME TO \"attachments\";"));
        Run(data, QStringLiteral("COMMIT;"));
        data.GiveBackJournal();
    } else {
        const auto result = events::HistoryLayoutMove(
                                data, [] { return std::numeric_limits<qint64>::max(); }, [] { return false; })
                                .Run();
        if (result.outcome != events::HistoryLayoutMove::Outcome::Done) {
            std::fprintf(stderr, "the move did not end: %s\n", qPrintable(result.reason));
            std::exit(1);
        }
    }
    figures.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    done = true;
    sampler.join();
    figures.roomMB = most / 1e6;
    figures.afterMB = QFileInfo(copy).size() / 1e6;
    if (!oneTransaction) {
        events::HistoryLayoutMove::GiveBackFreePages(
            data, [] { return std::numeric_limits<qint64>::max(); }, nullptr);
        figures.givenBackMB = QFileInfo(copy).size() / 1e6;
    }
    data.Close();
    return figures;
}

void BM_HistoryMove(benchmark::State& state)
{
    const qint64 digits = state.range(0) * 1'000'000;
    bench::BenchFolder folder(gFolder);
    const QString older = folder.Kept(QStringLiteral("history-3-%1MB.sqlite").arg(state.range(0)));
    MakeOlderHistory(older, digits);
    const QString copy = folder.Run() + QStringLiteral("/Events.sqlite");
    for (auto _ : state) {
        const Figures engine = MoveCopy(older, copy, true);
        const Figures steps = MoveCopy(older, copy, false);
        state.counters["room_MB"] = steps.roomMB;
        state.counters["before_MB"] = steps.beforeMB;
        state.counters["after_MB"] = steps.afterMB;
        state.counters["given_back_MB"] = steps.givenBackMB;
        state.counters["ms"] = steps.ms;
        state.counters["engine_room_MB"] = engine.roomMB;
        state.counters["engine_after_MB"] = engine.afterMB;
        state.counters["engine_ms"] = engine.ms;
        state.counters["room_ratio"] = steps.roomMB / std::max(engine.roomMB, 0.001);
        state.counters["ms_ratio"] = steps.ms / std::max(engine.ms, 0.001);
    }
}
BENCHMARK(BM_HistoryMove)->Arg(50)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--folder=", 9) == 0)
            gFolder = QString::fromLocal8Bit(argv[i] + 9);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
