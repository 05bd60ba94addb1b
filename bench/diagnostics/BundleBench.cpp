// The database part of a diagnostic upload over a generated database of `--readings` readings:
// the consistent copy, the clearing of secrets with its vacuum, and gzip at level 9 into a file,
// as the bundle writes it, beside `cp` and `gzip -9` of the same file, each `--runs` times in turn
// in one run; min and median of each, and the share of each step of ours. The compression uses
// the threads of FormData::CompressionThreads, which follows the cores the process may use:
// under `taskset -c N` it runs on one core, as the references do.
#include "BenchTimes.h"
#include "ReadingsFile.h"

#include "maintenance/FormData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <map>

using namespace lumo;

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
    QDir().mkpath(folder);
    const QString database = folder + QStringLiteral("/readings-%1.db").arg(readings);
    if (!QFileInfo::exists(database)) {
        std::fprintf(stderr, "Making a database of %d readings ...\n", readings);
        bench::MakeReadingsFile(database, readings, true);
    }
    const QString scratch = folder + QStringLiteral("/scratch");
    QDir().mkpath(scratch);
    const QString out = folder + QStringLiteral("/out");
    std::printf("database %.1f MB, %d readings; compression threads %d\n", QFileInfo(database).size() / 1e6,
                readings, maintenance::FormData::CompressionThreads());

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
        std::map<int, double> entered;
        QElapsedTimer clock;
        timed("bundle", [&] {
            maintenance::FormData form;
            form.AppendDatabase(QStringLiteral("userfile"), database, scrub);
            QFile body(out);
            if (!body.open(QIODevice::WriteOnly))
                std::exit(1);
            clock.start();
            if (!form.Write(body, scratch, [&](maintenance::FormStage stage, double) {
                    entered.try_emplace(int(stage), clock.nsecsElapsed() / 1e9);
                    return true;
                }))
                std::exit(1);
        });
        const double total = times["bundle"].back();
        const double compressing = entered.count(2) ? total - entered[2] : 0;
        times["bundle: copy, clearing, vacuum"].push_back(total - compressing);
        times["bundle: compression"].push_back(compressing);
        std::printf("run %d: body %.1f MB (gzip -9 %.1f MB)\n", run + 1, QFileInfo(out).size() / 1e6, reference / 1e6);
        QFile::remove(out);
    }
    const double gzipMin = *std::min_element(times["gzip -9"].begin(), times["gzip -9"].end());
    const double gzipMedian = bench::Median(times["gzip -9"]);
    for (const auto& [name, values] : times) {
        const double low = *std::min_element(values.begin(), values.end());
        const double median = bench::Median(values);
        std::printf("%-32s min %7.2f s  median %7.2f s  (%.2fx / %.2fx gzip -9)\n", name.c_str(), low, median,
                    low / gzipMin, median / gzipMedian);
    }
    if (!keep)
        QDir(folder).removeRecursively();
    return 0;
}
