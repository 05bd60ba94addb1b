// Times, on a file of one meter's readings: the export as the window wrote it before (every
// reading read into memory on the shared connection, then written), the export as it is written
// now beside the window (its own connection, a batch at a time, under a temporary name), each
// with the peak memory it took; and the statement that moves a renumbered meter's readings to its
// new number, on the shared connection in one transaction.
#include "storage/LumoDatabase.h"
#include "storage/PersistentDatabase.h"
#include "maintenance/MeterExportFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>

using namespace lumo;

namespace {

QString Option(const QStringList& arguments, const QString& name, const QString& fallback)
{
    const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
    for (const QString& argument : arguments)
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    return fallback;
}

double PeakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The export as the window's thread made it before: all readings into memory, then written.
void ExportAllInMemory(storage::LumoDatabase& source, qint64 count, const QString& path, double* readSeconds)
{
    QElapsedTimer timer;
    timer.start();
    storage::RecordSetPtr readings = source.ReturnLatestMeterDatas(1, count);
    *readSeconds = timer.nsecsElapsed() / 1e9;
    storage::PersistentDatabase file;
    file.SetDatabaseFile(path);
    file.CreateDatabaseFile();
    storage::TransactionScope transaction(file);
    file.SQLExecute(storage::LumoDatabase::MeterDataCreationSQL());
    file.SQLExecute(storage::LumoDatabase::MeterCreationSQL());
    if (readings)
        for (readings->MoveFirst(); !readings->AtEOF(); readings->MoveNext())
            file.InsertRecord(QStringLiteral("MeterData"),
                              ui::meterinfo::MeterExportFile::RecordSetToDatabaseRecord(*readings, QString()));
    transaction.Commit();
    file.Close();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const QString databaseFile = Option(arguments, QStringLiteral("bench_db"), QString());
    const QString out = Option(arguments, QStringLiteral("out"), QDir::tempPath());
    if (databaseFile.isEmpty() || !QFile::exists(databaseFile)) {
        std::fprintf(stderr, "--bench_db=<file made by export_bench> is needed\n");
        return 1;
    }
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    if (!database->Initialize(databaseFile))
        return 1;
    const qint64 count = qint64(database->NumberOfReadsForMeter(1));
    std::printf("readings of the meter: %lld\n", static_cast<long long>(count));
    const QString path = out + QStringLiteral("/meterexport_bench.mtr");

    // Now: beside the window.
    QFile::remove(path);
    QElapsedTimer timer;
    timer.start();
    const QString failure = ui::meterinfo::MeterExportFile::Write(databaseFile, 1, path, 1, 0, count);
    const double batched = timer.nsecsElapsed() / 1e9;
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "export failed: %s\n", failure.toUtf8().constData());
        return 1;
    }
    std::printf("export in batches (beside the window): %.2f s, peak resident %.0f MiB\n", batched, PeakResidentMiB());
    QFile::remove(path);

    // Before: on the window's thread, every reading in memory.
    double readSeconds = 0;
    timer.restart();
    ExportAllInMemory(*database, count, path, &readSeconds);
    const double inMemory = timer.nsecsElapsed() / 1e9;
    std::printf("export all in memory (window's thread before): %.2f s (read %.2f s), peak resident %.0f MiB\n",
                inMemory, readSeconds, PeakResidentMiB());
    QFile::remove(path);

    // A renumbered meter: its row and its readings follow the new number in one transaction (as
    // the save of the meter settings window stores it), and back again.
    for (const qint64 number : {qint64(999001), qint64(300123)}) {
        timer.restart();
        storage::TransactionScope transaction(*database);
        database->SQLExecute(QStringLiteral("UPDATE Meter SET Number = ? WHERE Id = ?"), {number, 1});
        const double row = timer.nsecsElapsed() / 1e9;
        database->SQLExecute(QStringLiteral("UPDATE MeterData SET MeterNumber = ? WHERE MeterId = ?"), {number, 1});
        const bool failed = database->Error();
        transaction.Commit();
        std::printf("meter and readings to number %lld: %.3f s (row %.3f s)%s\n", static_cast<long long>(number),
                    timer.nsecsElapsed() / 1e9, row, failed ? " FAILED" : "");
    }
    database->Close();
    return 0;
}
