// The database part of a diagnostic upload over a generated database of `--readings` readings:
// the consistent copy, the clearing of secrets with its vacuum, and gzip at level 9 into a file,
// as the bundle writes it, beside `cp` and `gzip -9` of the same file, `gzip -9` of the cleared
// and vacuumed copy that the bundle compresses (made once, kept with the database) and the former
// one-stream zlib of it, each `--runs` times in turn in one run; min and median of each, and the
// share of each step of ours. The compression uses
// the threads of FormData::CompressionThreads, which follows the cores the process may use:
// under `taskset -c N` it runs on one core, as the references do.
#include "BenchFolder.h"
#include "BenchTimes.h"
#include "ReadingsFile.h"

#include "maintenance/DatabaseBackup.h"
#include "maintenance/FormData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <map>

#include <zlib.h>

using namespace lumo;

namespace {

// The compression as the bundle did it before its pieces: one zlib stream at level 9, fed 1 MiB
// at a time. Answers the compressed size.
qint64 OneStream(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        std::exit(1);
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray input(1 << 20, Qt::Uninitialized);
    QByteArray output(1 << 20, Qt::Uninitialized);
    qint64 size = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const qint64 got = in.read(input.data(), input.size());
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = uInt(std::max<qint64>(got, 0));
        const int flush = got <= 0 || in.atEnd() ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = uInt(output.size());
            rc = deflate(&stream, flush);
            size += output.size() - qint64(stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return size;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int readings = 2'000'000;
    int runs = 3;
    QString folder = QStringLiteral("/dev/shm/lumo-bundle-bench");
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--readings="))
            readings = arg.mid(11).toInt();
        else if (arg.startsWith("--runs="))
            runs = arg.mid(7).toInt();
        else if (arg.startsWith("--folder="))
            folder = QString::fromLocal8Bit(arg.mid(9));
        else if (arg == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 1;
        }
    }
    bench::BenchFolder files(folder);
    const QString database = files.Kept(QStringLiteral("readings-%1.db").arg(readings));
    if (!QFileInfo::exists(database)) {
        std::fprintf(stderr, "Making a database of %d readings ...\n", readings);
        bench::MakeReadingsFile(database, readings, true);
    }
    const QString scratch = files.Run() + QStringLiteral("/scratch");
    QDir().mkpath(scratch);
    const QString out = files.Run() + QStringLiteral("/out");
    std::printf("database %.1f MB, %d readings; compression threads %d\n", QFileInfo(database).size() / 1e6,
                readings, maintenance::FormData::CompressionThreads());

    // What the bundle compresses: the copy with its secrets cleared and vacuumed (it packs its
    // pages anew, which makes level 9 slower on it than on the live file).
    const QString snapshot = files.Kept(QStringLiteral("snapshot-%1.db").arg(readings));
    if (!QFileInfo::exists(snapshot)) {
        QString error;
        if (!maintenance::DatabaseBackup::CopyDatabase(database, snapshot, &error))
            std::exit(1);
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(snapshot).constData(), &db);
        bench::Check(db, sqlite3_exec(db, "PRAGMA journal_mode = OFF; PRAGMA secure_delete = ON; UPDATE Meter SET Password = NULL, ApiKey = NULL, WattVisionSecretKey = NULL; UPDATE SMTPSettings SET Password = NULL; VACUUM;", nullptr, nullptr, nullptr), "snapshot");
        sqlite3_close(db);
    }
    std::printf("snapshot %.1f MB\n", QFileInfo(snapshot).size() / 1e6);

    std::map<std::string, std::vector<double>> times;
    auto timed = [&times](const char* name, const std::function<void()>& work) {
        QElapsedTimer clock;
        clock.start();
        work();
        times[name].push_back(clock.nsecsElapsed() / 1e9);
    };
    const QStringList scrub{QStringLiteral("UPDATE Meter SET Password = NULL, ApiKey = NULL, WattVisionSecretKey = NULL"),
                            QStringLiteral("UPDATE SMTPSettings SET Password = NULL")};
    for (int run = 0; run < runs; ++run) {
        timed("cp", [&] { bench::RunTool(QStringLiteral("cp"), {database, out}); });
        QFile::remove(out);
        timed("gzip -9", [&] { bench::RunTool(QStringLiteral("gzip"), {QStringLiteral("-9"), QStringLiteral("-c"), database}, {}, out); });
        const double reference = QFileInfo(out).size();
        QFile::remove(out);
        timed("gzip -9 of the snapshot", [&] { bench::RunTool(QStringLiteral("gzip"), {QStringLiteral("-9"), QStringLiteral("-c"), snapshot}, {}, out); });
        const double snapshotReference = QFileInfo(out).size();
        QFile::remove(out);
        qint64 oneStream = 0;
        timed("zlib -9 one stream of the snapshot (before)", [&] { oneStream = OneStream(snapshot); });
        std::map<int, double> entered;
        QElapsedTimer clock;
        timed("bundle", [&] {
            maintenance::FormData form;
            form.AppendDatabase(QStringLiteral("userfile"), database, scrub);
            QFile body(out);
            if (!body.open(QIODevice::WriteOnly))
                std::exit(1);
            clock.start();
            if (!form.Write(body, scratch,
                            {core::WorkStop::Never(), [&](maintenance::FormStage stage, double) {
                                 entered.try_emplace(int(stage), clock.nsecsElapsed() / 1e9);
                             }}))
                std::exit(1);
        });
        const double total = times["bundle"].back();
        const double compressing = entered.count(2) ? total - entered[2] : 0;
        times["bundle: copy, clearing, vacuum"].push_back(total - compressing);
        times["bundle: compression"].push_back(compressing);
        std::printf("run %d: body %.1f MB (gzip -9 %.1f MB, of the snapshot %.1f MB, one stream %.1f MB)\n", run + 1,
                    QFileInfo(out).size() / 1e6, reference / 1e6, snapshotReference / 1e6, oneStream / 1e6);
        std::fflush(stdout);
        QFile::remove(out);
    }
    const auto& snapshotTimes = times["gzip -9 of the snapshot"];
    const double snapshotMin = *std::min_element(snapshotTimes.begin(), snapshotTimes.end());
    const double snapshotMedian = bench::Median(snapshotTimes);
    const double gzipMin = *std::min_element(times["gzip -9"].begin(), times["gzip -9"].end());
    const double gzipMedian = bench::Median(times["gzip -9"]);
    for (const auto& [name, values] : times) {
        const double low = *std::min_element(values.begin(), values.end());
        const double median = bench::Median(values);
        std::printf("%-44s min %7.2f s  median %7.2f s  (%.2fx / %.2fx gzip -9 of the file; %.2fx / %.2fx of the "
                    "snapshot)\n",
                    name.c_str(), low, median, low / gzipMin, median / gzipMedian, low / snapshotMin,
                    median / snapshotMedian);
    }
    if (!keep) {
        bench::BenchFolder::RemoveKept(database);
        bench::BenchFolder::RemoveKept(snapshot);
    }
    return 0;
}
