// Times, on a file of one meter's readings: the single-meter export of every reading (as the
// meter settings window writes it, on a connection of its own) beside the sqlcipher shell's
// INSERT … SELECT into a new attached file; and the import of a file of the newest 200,000 of
// them as a new meter (meter row and readings in one transaction) beside the shell's
// INSERT … SELECT from the attached file, with the import's peak memory above what the process
// held before it. Each five times; min and median. The import also as the window runs it, on
// the work carrier while a 10 ms timer of the window's thread records its longest wait, and
// stopped 1 s in (as a quit stops it): from the stop to the work's return, nothing of it kept.
#include "../common/BenchTimes.h"
#include "../common/ProcessMemory.h"
#include "../common/ReadingsFile.h"

#include "core/tasks/WorkCarrier.h"
#include "maintenance/MeterExportFile.h"
#include "storage/LumoDatabase.h"
#include "storage/PersistentDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumo;
namespace File = maintenance::MeterExportFile;

namespace {

// Runs `script` in the shell on `database`. The shell waits for a lock that another connection
// holds, as the program's connections do: the give-back of the log that an import leaves beside
// the window may hold the file's lock when the bench's next script begins.
QString Shell(const QString& shell, const QString& database, const QString& script, const QString& folder)
{
    const QString scriptFile = folder + QStringLiteral("/script.sql");
    QFile file(scriptFile);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(".timeout 600000\n");
    file.write(script.toUtf8());
    file.close();
    bench::RunTool(shell, {database}, scriptFile);
    return scriptFile;
}

double Seconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e9;
}

void Report(const char* what, const std::vector<double>& ours, const std::vector<double>& reference)
{
    const double oursMin = *std::min_element(ours.begin(), ours.end());
    const double referenceMin = *std::min_element(reference.begin(), reference.end());
    std::printf("%s: ours min %.2f s median %.2f s; shell min %.2f s median %.2f s; ratio min %.2f median %.2f\n", what,
                oursMin, bench::Median(ours), referenceMin, bench::Median(reference), oursMin / referenceMin,
                bench::Median(ours) / bench::Median(reference));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int readings = bench::Option(arguments, QStringLiteral("readings"), QStringLiteral("1000000")).toInt();
    const int imported = bench::Option(arguments, QStringLiteral("import"), QStringLiteral("200000")).toInt();
    const int runs = bench::Option(arguments, QStringLiteral("runs"), QStringLiteral("5")).toInt();
    const QString shell = bench::Option(arguments, QStringLiteral("shell"), QStringLiteral("sqlcipher"));
    QTemporaryDir folder(bench::Option(arguments, QStringLiteral("out"), QDir::tempPath()) + QStringLiteral("/meterexport-XXXXXX"));
    QString databaseFile = bench::Option(arguments, QStringLiteral("bench_db"), QString());
    if (databaseFile.isEmpty()) {
        databaseFile = folder.filePath(QStringLiteral("bench.db"));
        bench::MakeReadingsFile(databaseFile, readings, true, 1);
    } else if (!QFileInfo(databaseFile).isFile()) {
        // Opening it would make an empty database there, and time nothing.
        std::fprintf(stderr, "--bench_db names no file: %s\n", qPrintable(databaseFile));
        return 2;
    }
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    if (!database->Initialize(databaseFile)) {
        std::fprintf(stderr, "%s does not open: %s\n", qPrintable(databaseFile), qPrintable(database->ErrorMessage()));
        return 1;
    }
    const qint64 count = qint64(database->NumberOfReadsForMeter(1));
    if (count <= 0) {
        database->Close();
        std::fprintf(stderr, "%s holds no readings of meter 1: there is nothing to time\n", qPrintable(databaseFile));
        return 1;
    }
    QStringList readingColumns;
    for (const QString& column : database->AllColumns(QStringLiteral("MeterData")))
        if (!storage::LumoDatabase::InstantColumns().contains(column, Qt::CaseInsensitive))
            readingColumns << storage::PersistentDatabase::QuoteIdentifier(column);
    database->Close();
    std::printf("readings of the meter: %lld; %d runs each\n", static_cast<long long>(count), runs);

    // The export of every reading.
    const QString path = folder.filePath(QStringLiteral("meter.mtr"));
    const QString columns = readingColumns.join(QLatin1Char(','));
    QString exportScript = QStringLiteral("ATTACH '") + path + QStringLiteral("' AS e;\n") +
                           storage::LumoDatabase::MeterDataCreationSQL().replace(
                               QStringLiteral("CREATE TABLE MeterData("), QStringLiteral("CREATE TABLE e.MeterData(")) +
                           QStringLiteral(";\n") +
                           storage::LumoDatabase::MeterCreationSQL().replace(
                               QStringLiteral("CREATE TABLE IF NOT EXISTS Meter "), QStringLiteral("CREATE TABLE e.Meter ")) +
                           QStringLiteral(";\nBEGIN;\nINSERT INTO e.Meter SELECT * FROM main.Meter WHERE Id = 1;\n"
                                          "INSERT INTO e.MeterData (") +
                           columns + QStringLiteral(") SELECT ") + columns +
                           QStringLiteral(" FROM main.MeterData WHERE MeterId = 1 ORDER BY DateInstant DESC, Id DESC;\nCOMMIT;\n");
    std::vector<double> ours, reference;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(path);
        QElapsedTimer timer;
        timer.start();
        const QString failure = File::Write(databaseFile, 1, path, 1, 0, count);
        ours.push_back(Seconds(timer));
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "export failed: %s\n", failure.toUtf8().constData());
            return 1;
        }
        QFile::remove(path);
        timer.restart();
        Shell(shell, databaseFile, exportScript, folder.path());
        reference.push_back(Seconds(timer));
    }
    Report("export of every reading", ours, reference);

    // The import of the newest `imported` readings as a new meter.
    QFile::remove(path);
    if (const QString failure = File::Write(databaseFile, 1, path, 2, imported, count); !failure.isEmpty()) {
        std::fprintf(stderr, "export failed: %s\n", failure.toUtf8().constData());
        return 1;
    }
    const QString importScript =
        QStringLiteral("ATTACH '") + path +
        QStringLiteral("' AS i;\nBEGIN;\nINSERT INTO Meter (Name, Number) VALUES ('reference', 888888);\n"
                       "INSERT INTO MeterData (") +
        columns.split(QLatin1Char(',')).mid(3).join(QLatin1Char(',')) + QStringLiteral(", MeterId, MeterNumber) SELECT ") +
        columns.split(QLatin1Char(',')).mid(3).join(QLatin1Char(',')) +
        QStringLiteral(", (SELECT Id FROM Meter WHERE Number = 888888), 888888 FROM i.MeterData;\nCOMMIT;\n");
    const QString cleanUp = QStringLiteral(
        "DELETE FROM MeterData WHERE MeterNumber IN (888888, 999999); DELETE FROM Meter WHERE Number IN (888888, "
        "999999); PRAGMA wal_checkpoint(TRUNCATE);\n");
    if (!readingColumns.mid(0, 3).join(QLatin1Char(',')).contains(QLatin1String("MeterNumber"))) {
        std::fprintf(stderr, "the first columns are not Id, MeterId, MeterNumber\n");
        return 1;
    }
    ours.clear();
    reference.clear();
    double peak = 0;
    for (int run = 0; run < runs; ++run) {
        Shell(shell, databaseFile, cleanUp, folder.path());
        const double rest = bench::StatusMiB("VmRSS:");
        bench::ResetPeak();
        QElapsedTimer timer;
        timer.start();
        const File::Added added = File::AddMeter(path, databaseFile, 999999);
        ours.push_back(Seconds(timer));
        peak = std::max(peak, bench::StatusMiB("VmHWM:") - rest);
        if (!added.failure.isEmpty()) {
            std::fprintf(stderr, "import failed: %s\n", added.failure.toUtf8().constData());
            return 1;
        }
        Shell(shell, databaseFile, cleanUp, folder.path());
        timer.restart();
        Shell(shell, databaseFile, importScript, folder.path());
        reference.push_back(Seconds(timer));
    }
    Shell(shell, databaseFile, cleanUp, folder.path());
    Report(QStringLiteral("import of %1 readings").arg(imported).toUtf8().constData(), ours, reference);
    std::printf("import peak memory above rest: %.1f MiB\n", peak);

    const auto import = [&path, &databaseFile] {
        return core::WorkCarrier::Start<QString>(QStringLiteral("Meter import"), [path, databaseFile](core::WorkControl& control) {
            return File::AddMeter(path, databaseFile, 999999, &control).failure;
        });
    };
    const auto kept = [&databaseFile, database] {
        if (!database->Initialize(databaseFile))
            return qint64(-1);
        const storage::RecordSetPtr rows = database->SQLSelect(QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM Meter WHERE Number = 999999) + (SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 999999)"));
        const qint64 found = rows && rows->RecordCount() > 0 ? rows->FieldAt(1).toLongLong() : -1;
        database->Close();
        return found;
    };
    std::vector<double> beside, turns, stops;
    for (int run = 0; run < runs; ++run) {
        Shell(shell, databaseFile, cleanUp, folder.path());
        QElapsedTimer timer;
        timer.start();
        {
            const bench::TurnWatch watch;
            const core::Work<QString> work = import();
            bench::WaitUntil([&work] { return !work.IsRunning(); }, 3'600'000);
            beside.push_back(Seconds(timer));
            turns.push_back(watch.LongestMs());
            if (!work.Succeeded() || !work.Result().isEmpty()) {
                std::fprintf(stderr, "import failed: %s\n", qPrintable(work.Failure() + work.Result()));
                return 1;
            }
        }
        Shell(shell, databaseFile, cleanUp, folder.path());
        const core::Work<QString> work = import();
        bench::WaitUntil([] { return false; }, 1000);
        timer.restart();
        work.Cancel();
        bench::WaitUntil([&work] { return !work.IsRunning(); }, 3'600'000);
        stops.push_back(timer.nsecsElapsed() / 1e6);
        if (const qint64 left = kept(); left != 0)
            std::fprintf(stderr, "a stopped import kept %lld rows\n", static_cast<long long>(left));
    }
    Shell(shell, databaseFile, cleanUp, folder.path());
    const auto line = [](const char* name, const std::vector<double>& values, const char* unit) {
        std::printf("%-58s min %9.3f  median %9.3f  max %9.3f %s\n", name, *std::min_element(values.begin(), values.end()),
                    bench::Median(values), *std::max_element(values.begin(), values.end()), unit);
    };
    line("import beside the window, on the carrier", beside, "s");
    line("import beside the window: longest wait of its thread", turns, "ms");
    line("import stopped 1 s in: stop to the work's return", stops, "ms");
    return 0;
}
