// Memory of the program over hours of reading. The simulator program (lumo-meter-simulator) plays
// `--meters` v.3 meters on a TCP port of 127.0.0.1; this bench starts itself again as the program
// (the whole program in that process, as main() puts it together, on the offscreen platform), which
// saves one remote meter for each simulated one, read every `--interval` seconds. Each minute the
// bench samples the program's resident size and anonymous memory (smaps_rollup) and the readings
// stored in its database, and writes a line to the samples file as it goes; after `--minutes` it
// ends the program by SIGTERM (its ordinary quit) and prints the growth of anonymous memory per
// hour over the whole run, its first 30 minutes and its last 30 minutes (least squares).
#include "BenchFolder.h"
#include "ReadingsFile.h"

#include "app/shell/App.h"
#include "app/shell/ShellApplication.h"
#include "meters/MeterManager.h"
#include "meters/RemoteMeter.h"
#include "platform/MemoryTuning.h"
#include "platform/SecretStore.h"
#include "program/ProgramWiring.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <sqlcipher/sqlite3.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace lumo;

namespace {

constexpr qint64 kFirstNumber = 300000000001;

[[noreturn]] void Fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::exit(1);
}

// The C library's account of the process's heap, in MiB: what the program holds, what is free
// but kept, memory taken by mmap, and the number of arenas.
QByteArray HeapLine()
{
    const struct mallinfo2 info = mallinfo2();
    char* text = nullptr;
    size_t size = 0;
    int arenas = 0;
    if (FILE* stream = open_memstream(&text, &size)) {
        malloc_info(0, stream);
        std::fclose(stream);
        for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
            ++arenas;
        std::free(text);
    }
    constexpr double kMiB = 1024.0 * 1024.0;
    return QStringLiteral("%1,%2,%3,%4,%5\n")
        .arg(double(info.uordblks) / kMiB, 0, 'f', 2)
        .arg(double(info.fordblks) / kMiB, 0, 'f', 2)
        .arg(double(info.hblkhd) / kMiB, 0, 'f', 2)
        .arg(double(info.arena) / kMiB, 0, 'f', 2)
        .arg(arenas)
        .toUtf8();
}

// The program: started by the bench with --program=<port>; with --heap=<file> it writes a line
// of HeapLine each minute there.
int Program(int argc, char** argv, quint16 port, int meters, int interval, const QString& heapFile)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives the bench
    platform::KeepFreedMemoryForReuse();
    app::ShellApplication application(argc, argv);
    program::ProgramWiring::Options options = program::ProgramWiring::Options::FromEnvironment();
    options.secrets = std::make_shared<platform::MemorySecretStore>();
    options.meterStartDelayMs = 15'000; // the meters are saved before they start
    options.updateCheckDelayMs = 24 * 3'600'000;
    program::ProgramWiring wiring(options);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!wiring.Shell().StartupDone() || !wiring.Meters())
            return;
        poll.stop();
        for (int i = 0; i < meters; ++i)
            wiring.Meters()->SaveMeter(
                meters::RemoteMeterV3::Create(QStringLiteral("Soak %1").arg(i + 1), kFirstNumber + i, 11,
                                              QStringLiteral("127.0.0.1"), port, interval));
        std::printf("saved %d meters\n", meters);
        std::fflush(stdout);
    });
    poll.start(100);
    QFile heap(heapFile);
    QTimer heapTimer;
    if (!heapFile.isEmpty() && heap.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        heap.write("minute,in_use_mib,free_kept_mib,mmapped_mib,arena_mib,arenas\n0," + HeapLine());
        heap.flush();
        QObject::connect(&heapTimer, &QTimer::timeout, &heap, [&heap, minute = 0]() mutable {
            heap.write(QByteArray::number(++minute) + ',' + HeapLine());
            heap.flush();
        });
        heapTimer.start(60'000);
    }
    return wiring.Run();
}

struct Sample {
    double Minute = 0;
    double Rss = 0;       // MiB
    double Anonymous = 0; // MiB
    qint64 Readings = -1;
};

double FieldMiB(const QByteArray& line)
{
    return line.split(':').value(1).trimmed().split(' ').value(0).toDouble() / 1024;
}

bool Measure(qint64 pid, Sample& sample)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Rss:"))
            sample.Rss = FieldMiB(line);
        else if (line.startsWith("Anonymous:"))
            sample.Anonymous = FieldMiB(line);
    }
    return true;
}

// The readings in the program's database; -1 when it cannot be read now.
qint64 StoredReadings(const QString& database)
{
    if (!QFileInfo::exists(database))
        return -1;
    sqlite3* db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM MeterData", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// Growth of anonymous memory in MiB per hour over the samples from minute `from` to `to`.
double SlopePerHour(const std::vector<Sample>& samples, double from, double to)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample& s : samples) {
        if (s.Minute < from || s.Minute > to)
            continue;
        n += 1;
        sx += s.Minute;
        sy += s.Anonymous;
        sxx += s.Minute * s.Minute;
        sxy += s.Minute * s.Anonymous;
    }
    const double d = n * sxx - sx * sx;
    return n < 2 || d == 0 ? 0 : (n * sxy - sx * sy) / d * 60;
}

void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(120'000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

int main(int argc, char** argv)
{
    int meters = 20;
    int interval = 1;
    QString heapFile;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--meters="))
            meters = arg.mid(9).toInt();
        else if (arg.startsWith("--interval="))
            interval = arg.mid(11).toInt();
        else if (arg.startsWith("--heap="))
            heapFile = QString::fromLocal8Bit(arg.mid(7));
    }
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], "--program=", 10) == 0)
            return Program(argc, argv, quint16(QByteArray(argv[i] + 10).toUInt()), meters, interval,
                           heapFile);

    QCoreApplication app(argc, argv);
    int minutes = 120;
    int readings = 0;
    QString folder = QDir::tempPath() + QStringLiteral("/lumo-soak-bench");
    QString out = QStringLiteral("soak-samples.csv");
    QStringList environment;
    for (const QString& arg : QCoreApplication::arguments().mid(1)) {
        if (arg.startsWith(QLatin1String("--minutes=")))
            minutes = arg.mid(10).toInt();
        else if (arg.startsWith(QLatin1String("--readings=")))
            readings = arg.mid(11).toInt();
        else if (arg.startsWith(QLatin1String("--folder=")))
            folder = arg.mid(9);
        else if (arg.startsWith(QLatin1String("--out=")))
            out = arg.mid(6);
        else if (arg.startsWith(QLatin1String("--env=")))
            environment << arg.mid(6);
        else if (!arg.startsWith(QLatin1String("--meters=")) &&
                 !arg.startsWith(QLatin1String("--interval=")) && !arg.startsWith(QLatin1String("--heap=")))
            Fail(QStringLiteral("unknown argument %1").arg(arg));
    }
    if (meters < 1 || interval < 1 || minutes < 1)
        Fail(QStringLiteral("--meters, --interval and --minutes must be 1 or more"));

    // A fresh home of the program's own, in the run's own folder, which stays for a look at the
    // program's files afterwards; its database where it looks for it (the data folder named after
    // the binary), made beforehand when --readings asks for a full file.
    bench::BenchFolder files(folder);
    files.Keep();
    const QString home = files.Run() + QStringLiteral("/home");
    const QString data = home + QStringLiteral("/.local/share/") +
                         QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString database = data + QStringLiteral("/Vantrel Metering Database.db");
    QDir().mkpath(data);
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile(home + QStringLiteral("/runtime"))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (readings > 0) {
        std::fprintf(stderr, "Making a database of %d readings ...\n", readings);
        bench::MakeReadingsFile(database, readings, true);
    }

    QFile samplesFile(out);
    if (!samplesFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        Fail(QStringLiteral("cannot write %1").arg(out));

    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList simulatorArguments{QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--seconds"),
                                   QString::number(minutes * 60 + 600)};
    for (int i = 0; i < meters; ++i)
        simulatorArguments << QStringLiteral("--meter") << QStringLiteral("v3:%1").arg(kFirstNumber + i);
    simulator.start(QStringLiteral(LUMO_SIMULATOR), simulatorArguments);
    quint16 port = 0;
    QElapsedTimer waited;
    waited.start();
    QByteArray said;
    while (port == 0 && waited.elapsed() < 30'000 && simulator.waitForReadyRead(1000)) {
        said += simulator.readAllStandardOutput();
        for (const QByteArray& line : said.split('\n'))
            if (line.startsWith("tcp: 127.0.0.1:"))
                port = quint16(line.mid(15).toUInt());
    }
    if (port == 0)
        Fail(QStringLiteral("the simulator did not listen: %1").arg(QString::fromLocal8Bit(said)));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("VANTREL_LUMO_UNATTENDED"), QStringLiteral("1"));
    for (const QString& pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList programArguments{QStringLiteral("--program=%1").arg(port),
                                 QStringLiteral("--meters=%1").arg(meters),
                                 QStringLiteral("--interval=%1").arg(interval)};
    if (!heapFile.isEmpty())
        programArguments << QStringLiteral("--heap=%1").arg(heapFile);
    program.start(QCoreApplication::applicationFilePath(), programArguments);
    if (!program.waitForStarted(30'000))
        Fail(QStringLiteral("the program did not start"));
    const qint64 pid = program.processId();

    const QByteArray header = "minute,utc,rss_mib,anonymous_mib,readings_stored\n";
    samplesFile.write(header);
    samplesFile.flush();
    std::printf("%s", header.constData());
    std::vector<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    for (int minute = 0; minute <= minutes; ++minute) {
        while (clock.elapsed() < qint64(minute) * 60'000) {
            if (program.state() != QProcess::Running)
                Fail(QStringLiteral("the program ended at minute %1 (exit code %2)")
                         .arg(minute)
                         .arg(program.exitCode()));
            program.waitForFinished(
                int(std::min<qint64>(1000, qint64(minute) * 60'000 - clock.elapsed() + 1)));
        }
        Sample sample;
        sample.Minute = minute;
        if (!Measure(pid, sample))
            Fail(QStringLiteral("the program ended at minute %1").arg(minute));
        sample.Readings = StoredReadings(database);
        samples.push_back(sample);
        const QByteArray line = QStringLiteral("%1,%2,%3,%4,%5\n")
                                    .arg(minute)
                                    .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
                                    .arg(sample.Rss, 0, 'f', 2)
                                    .arg(sample.Anonymous, 0, 'f', 2)
                                    .arg(sample.Readings)
                                    .toUtf8();
        samplesFile.write(line);
        samplesFile.flush();
        std::printf("%s", line.constData());
        std::fflush(stdout);
    }
    Stop(program);
    Stop(simulator);

    // The first minutes are the start: the growth counts from minute 5 on.
    const double half = std::min(30.0, minutes / 2.0);
    const QByteArray summary =
        QStringLiteral(
            "# anonymous memory growth: whole run (from minute 5) %1 MiB/h, first %2 minutes %3 MiB/h, "
            "last %2 minutes %4 MiB/h; readings stored %5 (%6 meters every %7 s)\n")
            .arg(SlopePerHour(samples, 5, minutes), 0, 'f', 2)
            .arg(half)
            .arg(SlopePerHour(samples, 5, 5 + half), 0, 'f', 2)
            .arg(SlopePerHour(samples, minutes - half, minutes), 0, 'f', 2)
            .arg(samples.back().Readings)
            .arg(meters)
            .arg(interval)
            .toUtf8();
    samplesFile.write(summary);
    std::printf("%s", summary.constData());
    return 0;
}
