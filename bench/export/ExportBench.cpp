// Speed and memory of a CSV export of one meter's readings (every column of the key catalogue),
// against the sqlite shell ("sqlcipher", the SQLite shell of the engine we link) writing the
// same rows of the same statement with ".mode csv" in the same run. The file of readings is
// generated once per size and kept (by default in the temporary folder).
#include "ProcessMemory.h"

#include "events/export/CSVMeterDataExporter.h"
#include "events/export/DatabaseReadingSource.h"
#include "meters/LocalMeter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimeZone>

#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace lumo;

namespace {

// Times two CSV exports of the same rows, one by the shell as a child process and one by the
// exporter in this process, and prints both with their ratio and the exporter's memory. A database
// without its completion mark is generated first. The meter lookup is installed before the
// exporter is set up, and an event loop then runs until the exporter reports its end or a failure.
// This number ties the parts together: the generated rows carry it, the lookup answers to it and
// the reading source is given it.
constexpr qint64 kMeterNumber = 300123;

// Accepts the three codes that mean success for exec, prepare or step, so one check serves them
// all. Any other code prints the engine's message and ends the process, so callers need no error
// path.
void Check(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// True only if the file opens and holds the mark that Generate writes last, so a file from an
// interrupted run is made again. Opening read-only keeps the probe from creating or changing
// anything.
bool Complete(const QString& file)
{
    sqlite3* probe = nullptr;
    bool complete = false;
    if (QFile::exists(file) &&
        sqlite3_open_v2(file.toUtf8().constData(), &probe, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(probe, "SELECT value FROM Variables WHERE name = 'export_bench_complete'", -1,
                               &statement, nullptr) == SQLITE_OK)
            complete = sqlite3_step(statement) == SQLITE_ROW;
        sqlite3_finalize(statement);
    }
    // This stands outside the condition because a failed open can still leave a handle to release.
    // Closing a null handle does nothing.
    sqlite3_close(probe);
    return complete;
}

// One v.4 meter read every minute, its clock in New York (daylight-saving changes included).
void Generate(const QString& file, qint64 count)
{
    std::fprintf(stderr, "Generating %lld readings in %s ...\n", static_cast<long long>(count), file.toUtf8().constData());
    // SQLite finds the log and its index by the database's name, so old ones left here could be
    // taken for those of the new file.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(file + suffix);
    // The program's own storage code creates the tables, and is closed again before the plain
    // connection below fills them.
    auto* database = storage::LumoDatabase::GetInstance(true);
    if (!database->Initialize(file))
        std::exit(1);
    database->Close();
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(file.toUtf8().constData(), &db), "open");
    // With synchronous off, SQLite does not wait for the disk; a file damaged by a power cut can
    // be generated again. The open transaction spares each insert a commit of its own.
    Check(db, sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; BEGIN;", nullptr, nullptr, nullptr),
          "begin");
    const std::string meter = "INSERT INTO Meter (Id, Name, Number, Model) VALUES (1, 'Bench', " +
                              std::to_string(kMeterNumber) + ", 12)";
    Check(db, sqlite3_exec(db, meter.c_str(), nullptr, nullptr, nullptr), "meter");
    sqlite3_stmt* insert = nullptr;
    // The values are bound by position in the loop below, so a new placeholder needs its bind call
    // at the same place in the order.
    Check(db,
          sqlite3_prepare_v2(
              db,
              "INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, DayOfWeek, Firmware, "
              "DecimalPlaces, KilowattHour, ReverseKilowattHour, KilowattHourT1, KilowattHourT2, Voltage1, Voltage2, "
              "Voltage3, Current1, Current2, Current3, Power1, Power2, Power3, Power4, Cos1, Cos2, Cos3, Frequency, "
              "MaxDemand, Pulse1Count, Pulse2Count, Pulse3Count, Pulse1Ratio, FiveACTRatio, DiffsCalculated, "
              "PulseDiffsCalculated) VALUES (1, ?, 12, ?, ?, ?, 'V4.05', 2, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
              "0.98, 0.97, 0.5, 60.0, ?, ?, ?, ?, 1, 200, 1, 1)",
              -1, &insert, nullptr),
          "prepare");
    const QTimeZone zone("America/New_York");
    const QDateTime first(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC);
    for (qint64 i = 0; i < count; ++i) {
        // Steps are counted in UTC and only then converted, so a clock change neither skips nor
        // repeats a minute. For i = 0 the text is "2022-12-31 19:00:00 -05:00".
        const QDateTime at = first.addSecs(i * 60).toTimeZone(zone);
        // The offset is in minutes: -300 gives the sign "-", then 300 / 60 = 5 hours and 300 % 60
        // = 0 minutes, each padded to two digits.
        const int offset = at.offsetFromUtc() / 60;
        const QByteArray text = (at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                                 QStringLiteral(" %1%2:%3")
                                     .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                     .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                                     .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0')))
                                    .toUtf8();
        // A statement that has been stepped must be reset before it takes new values.
        sqlite3_reset(insert);
        int p = 1;
        sqlite3_bind_int64(insert, p++, kMeterNumber);
        sqlite3_bind_text(insert, p++, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, p++, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        // Qt counts Monday as 1 and Sunday as 7; this makes Sunday 1 and Saturday 7, as 6 % 7 + 1
        // = 7.
        sqlite3_bind_int(insert, p++, at.date().dayOfWeek() % 7 + 1);
        // The two tariffs add up to the total: 500 + 500 at the start, each growing by half the
        // total's step.
        for (double v : {1000 + i * 0.01, i * 0.001, 500 + i * 0.005, 500 + i * 0.005, 120.5 + (i % 7) * 0.1,
                         121.25, 119.75, 5.125 + (i % 3), 6.5, 7.0})
            sqlite3_bind_double(insert, p++, v);
        for (qint64 v : {qint64(600 + i % 50), qint64(780), qint64(810), qint64(2190)})
            sqlite3_bind_int64(insert, p++, v);
        sqlite3_bind_double(insert, p++, 2400.5);
        for (double v : {double(i), double(i / 2), double(i / 3)})
            sqlite3_bind_double(insert, p++, v);
        Check(db, sqlite3_step(insert), "insert");
        // Commits after rows 100,000, 200,000 and so on, which limits the size of one transaction.
        // A new one opens at once, so the closing COMMIT has one to end even when the count is an
        // exact multiple.
        if (i % 100000 == 99999)
            Check(db, sqlite3_exec(db, "COMMIT; BEGIN;", nullptr, nullptr, nullptr), "commit");
    }
    sqlite3_finalize(insert);
    // sqlite3_exec stops at the first error, so the mark is written only after the rows are
    // committed and analysed.
    Check(db,
          sqlite3_exec(db, "COMMIT; ANALYZE; INSERT OR REPLACE INTO Variables VALUES ('export_bench_complete', 'True');",
                       nullptr, nullptr, nullptr),
          "finish");
    sqlite3_close(db);
}

// Knows a single meter, under id 1 and the bench's number, matching the row Generate inserts; any
// other id or number gives null.
class OneMeter final : public readings::MeterLookup {
public:
    OneMeter()
    {
        mMeter = meters::LocalMeterV3::Create(QStringLiteral("Bench"), kMeterNumber, readings::MeterData::ModelV4,
                                              QStringLiteral("/dev/null"), -1);
        // The same zone as the dates Generate writes.
        mMeter->SetMtrClkTimezone(QStringLiteral("America/New_York"));
    }
    std::shared_ptr<meters::Meter> ReturnMeterById(qint64 id) const override { return id == 1 ? mMeter : nullptr; }
    std::shared_ptr<meters::Meter> ReturnMeterByMeterNumber(qint64 number) const override
    {
        return number == kMeterNumber ? mMeter : nullptr;
    }

private:
    std::shared_ptr<meters::Meter> mMeter;
};

// The first matching argument wins. The 3 stands for the two dashes and the equals sign: for
// "readings", 8 + 3 = 11 characters are cut from "--readings=500", leaving "500".
QString Option(const QStringList& arguments, const QString& name, const QString& fallback)
{
    for (const QString& argument : arguments)
        if (argument.startsWith(QStringLiteral("--") + name + QLatin1Char('=')))
            return argument.mid(name.size() + 3);
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qint64 count = Option(arguments, QStringLiteral("readings"), QStringLiteral("1000000")).toLongLong();
    const QString file = Option(arguments, QStringLiteral("bench_db"),
                                QDir::tempPath() + QStringLiteral("/lumo_export_bench_%1.db").arg(count));
    const QString shell = Option(arguments, QStringLiteral("shell"), QStringLiteral("sqlcipher"));
    if (!Complete(file))
        Generate(file, count);
    readings::InstallMeterLookup(std::make_shared<OneMeter>());

    QVariantList values{1};
    const QString sql = events::DatabaseReadingSource::SQL(1, std::nullopt, std::nullopt, values);
    // The shell gets plain text with no bound values, so each placeholder becomes 1, the id of the
    // only meter asked for. A statement with any other value would need more than this.
    const QString literal = QString(sql).replace(QStringLiteral("?"), QStringLiteral("1"));
    const QString shellOut = QDir::tempPath() + QStringLiteral("/lumo_export_bench_shell.csv");
    const QString ourOut = QDir::tempPath() + QStringLiteral("/lumo_export_bench_lumo.csv");

    // The sqlite shell: the same statement, every column, written as CSV.
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(shell, {file});
    process.write((QStringLiteral(".headers on\n.mode csv\n.output ") + shellOut + QStringLiteral("\n") + literal +
                   QStringLiteral(";\n.quit\n"))
                      .toUtf8());
    // The end of input lets the shell finish; the wait below has no time limit. The time taken
    // includes starting the process and opening the database.
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", shell.toUtf8().constData(), process.readAllStandardError().constData());
        return 1;
    }
    const double shellSeconds = timer.nsecsElapsed() / 1e9;

    // Ours: every key of the catalogue, as the export window with every value checked.
    QStringList keys{QStringLiteral("Meter Number")};
    // The meter number stays the first column and is not added twice if the catalogue holds it
    // too.
    for (const QString& key : readings::MeterData::AllKeysUnique())
        if (!keys.contains(key))
            keys << key;
    // VmHWM is a high-water mark, so without the reset the memory used for generating the file
    // could hide the export's own peak.
    bench::ResetPeak();
    const double residentBefore = bench::StatusMiB("VmHWM:");
    events::CSVMeterDataExporter exporter;
    QEventLoop loop;
    QString failure;
    QObject::connect(&exporter, &events::MeterDataExporter::Complete, &loop, [&] { loop.quit(); });
    // A failure ends the loop as well; the message it leaves tells the two endings apart
    // afterwards.
    QObject::connect(&exporter, &events::MeterDataExporter::Failed, &loop, [&](const QString& message) {
        failure = message;
        loop.quit();
    });
    // Restarted before Setup, so that preparing the export and its reading source counts as part
    // of its time.
    timer.restart();
    exporter.Setup(QStringLiteral("bench"),
                   std::make_unique<events::DatabaseReadingSource>(file, QList<qint64>{1}, QList<qint64>{kMeterNumber},
                                                                   std::nullopt, std::nullopt),
                   keys, keys);
    exporter.RunToFile(ourOut);
    loop.exec();
    const double ourSeconds = timer.nsecsElapsed() / 1e9;
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "export failed: %s\n", failure.toUtf8().constData());
        return 1;
    }
    const double residentPeak = bench::StatusMiB("VmHWM:");

    std::printf("readings                 %lld\n", static_cast<long long>(count));
    std::printf("sqlite shell .mode csv   %.2f s  (%.1f MiB)\n", shellSeconds, QFileInfo(shellOut).size() / 1048576.0);
    std::printf("Lumo CSV export          %.2f s  (%.1f MiB, %lld columns)\n", ourSeconds,
                QFileInfo(ourOut).size() / 1048576.0, static_cast<long long>(exporter.Keys().size()));
    // Below 1 the exporter was the faster: 3 s against the shell's 4 s gives 0.75.
    std::printf("ratio                    %.2f (target <= 1.0)\n", ourSeconds / shellSeconds);
    std::printf("resident set             %.1f MiB before, %.1f MiB peak during the export\n", residentBefore,
                residentPeak);
    QFile::remove(shellOut);
    QFile::remove(ourOut);
    return 0;
}
