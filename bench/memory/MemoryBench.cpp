// Memory of the program at rest. The real program is started on a database of `--readings`
// readings under an Xvfb of the bench's own, left until it rests (no CPU time, no reads from
// storage and no change of its resident size for three seconds), and its RSS and PSS are read
// from /proc; a bare Qt window (this bench started again with --bare-window) is measured the same
// way in the same run, one process at a time so that they share no library pages. The program's
// largest mappings and any OpenGL library it loaded are listed after the figures. With
// --program=PATH (more than once) several builds of the program are measured in one run, each
// in turn in every run, the order reversed every other run (a build beside the one before it).
// With --at=SECONDS each process is measured that long after its start instead of at rest: on a
// busy machine the CPU time of the program's own timers can keep it from ever looking at rest
// before its meters start reading (30 s after the window shows).
#include "BenchFolder.h"
#include "ReadingsFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

int gReadings = 5'000'000;
int gRuns = 3;
QString gFolder;
bool gKeep = false;
int gFirstDisplay = 170;
QStringList gPrograms;
int gAtSeconds = 0;

constexpr double kGoalMiB = 55;

struct Memory {
    double Rss = 0;       // MiB
    double Pss = 0;       // MiB
    double Anonymous = 0; // MiB of the resident size: heap, stacks, anonymous maps
};

[[noreturn]] void Fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::exit(1);
}

QByteArray ProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The load of the last minute.
QByteArray LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0) : QByteArray();
}

// The kB value of a "Name:   123 kB" line of a smaps file, in MiB.
double FieldMiB(const QByteArray& line)
{
    return line.split(':').value(1).trimmed().split(' ').value(0).toDouble() / 1024;
}

Memory Measure(qint64 pid)
{
    Memory memory;
    for (const QByteArray& line : ProcFile(pid, "smaps_rollup").split('\n')) {
        if (line.startsWith("Rss:"))
            memory.Rss = FieldMiB(line);
        else if (line.startsWith("Pss:"))
            memory.Pss = FieldMiB(line);
        else if (line.startsWith("Anonymous:"))
            memory.Anonymous = FieldMiB(line);
    }
    return memory;
}

// User and system time of the process, in clock ticks.
qint64 CpuTicks(qint64 pid)
{
    const QByteArray stat = ProcFile(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong(); // utime, stime
}

// Bytes the process has had read from storage (the page cache's misses).
qint64 StorageReadBytes(qint64 pid)
{
    for (const QByteArray& line : ProcFile(pid, "io").split('\n'))
        if (line.startsWith("read_bytes:"))
            return line.mid(11).trimmed().toLongLong();
    return 0;
}

// Whether a thread of the process waits on a disk: a query reading a cold file uses little CPU
// time while it waits, and is not at rest.
bool WaitsOnDisk(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task) + QStringLiteral("/stat"));
        const QByteArray stat = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const qsizetype state = stat.lastIndexOf(')') + 2;
        if (state > 1 && state < stat.size() && stat.at(state) == 'D')
            return true;
    }
    return false;
}

// Waits until the process has used no more than a tick of CPU time, read nothing from storage and
// kept its resident size within 256 KiB for three seconds, with no thread waiting on a disk. False
// when it ended or did not rest within ten minutes.
bool WaitForRest(const QProcess& process)
{
    const qint64 pid = process.processId();
    struct Sample {
        qint64 Ticks;
        qint64 Read;
        double Rss;
    };
    std::vector<Sample> samples;
    constexpr int kWindow = 15; // samples of 200 ms
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 600'000) {
        if (process.state() != QProcess::Running)
            return false;
        samples.push_back({CpuTicks(pid), StorageReadBytes(pid), Measure(pid).Rss});
        if (samples.size() > kWindow) {
            const Sample& first = samples[samples.size() - 1 - kWindow];
            const auto [low, high] =
                std::minmax_element(samples.end() - kWindow - 1, samples.end(),
                                    [](const Sample& a, const Sample& b) { return a.Rss < b.Rss; });
            if (samples.back().Ticks - first.Ticks <= 1 && samples.back().Read == first.Read &&
                high->Rss - low->Rss <= 0.25 && !WaitsOnDisk(pid))
                return true;
        }
        QThread::msleep(200);
    }
    return false;
}

// The process's resident memory by mapping (file name, or the kind of anonymous memory), largest first.
std::vector<std::pair<double, QString>> Largest(qint64 pid, size_t count)
{
    static const QRegularExpression header(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ "));
    std::map<QString, double> byName;
    QString name;
    for (const QByteArray& raw : ProcFile(pid, "smaps").split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (header.match(line).hasMatch()) {
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            name = parts.size() > 5 ? parts.mid(5).join(QLatin1Char(' ')) : QStringLiteral("[anonymous]");
        } else if (line.startsWith(QLatin1String("Rss:"))) {
            byName[name] += FieldMiB(raw);
        }
    }
    std::vector<std::pair<double, QString>> sorted;
    for (const auto& [mapping, mib] : byName)
        sorted.emplace_back(mib, mapping);
    std::sort(sorted.rbegin(), sorted.rend());
    sorted.resize(std::min(sorted.size(), count));
    return sorted;
}

// OpenGL implementations mapped into the process: vendor libraries, DRI drivers, Mesa's gallium
// and LLVM (the dispatch libraries linked with Qt's GUI library load none by themselves).
QStringList OpenGlLibraries(qint64 pid)
{
    static const QRegularExpression gl(
        QStringLiteral("_dri\\.so|/dri/|libLLVM|libgallium|libGLX_[a-z]+\\.so|libEGL_[a-z]+\\.so"));
    QStringList found;
    for (const QByteArray& raw : ProcFile(pid, "maps").split('\n')) {
        const QString path = QString::fromUtf8(raw).section(QLatin1Char(' '), -1);
        if (gl.match(path).hasMatch() && !found.contains(path))
            found << path;
    }
    return found;
}

// The user's settings for the runs: no automatic backup (a copy of the whole file at the first
// start would be start-up work, not rest) and no removal of old readings (the readings of the
// file are years old, and would go).
void SetBackupDefaults(const QString& home)
{
    QFile file(home + QStringLiteral("/.config/com.vantrel.lumo.json"));
    QJsonObject root;
    if (file.open(QIODevice::ReadOnly))
        root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject values = root.value(QStringLiteral("values")).toObject();
    values.insert(QStringLiteral("AutoBackupSchedule"), QJsonObject{{QStringLiteral("int32"), 0}});
    values.insert(QStringLiteral("AutoBackupRemoveData"), QJsonObject{{QStringLiteral("bool"), false}});
    root.insert(QStringLiteral("format"), QStringLiteral("Vantrel Lumo user defaults"));
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("values"), values);
    QDir().mkpath(QFileInfo(file).path());
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0)
        Fail(QStringLiteral("cannot write %1").arg(file.fileName()));
}

QProcessEnvironment Environment(const QString& display, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("VANTREL_LUMO_UNATTENDED"),
               QStringLiteral("1")); // a question is printed, not shown
    return env;
}

struct Sample {
    Memory Bare;
    std::vector<Memory> Programs; // by the place of the program in gPrograms
    std::vector<std::pair<double, QString>> Largest;
    QStringList OpenGl;
};

// Starts `program` with `arguments`, waits for it to rest, measures it and ends it.
Memory MeasureAtRest(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                     Sample* details = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(30'000))
        Fail(QStringLiteral("%1 did not start").arg(program));
    if (gAtSeconds > 0) {
        QThread::sleep(gAtSeconds);
        if (process.state() != QProcess::Running)
            Fail(QStringLiteral("%1 ended").arg(program));
    } else if (!WaitForRest(process)) {
        Fail(QStringLiteral("%1 ended or did not rest").arg(program));
    }
    const Memory memory = Measure(process.processId());
    if (details) {
        details->Largest = Largest(process.processId(), 12);
        details->OpenGl = OpenGlLibraries(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
    }
    return memory;
}

// An X server of the bench's own on the first free display from --display on.
class VirtualScreen {
public:
    VirtualScreen()
    {
        int number = gFirstDisplay;
        while (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            ++number;
        mDisplay = QStringLiteral(":%1").arg(number);
        mServer.start(QStringLiteral("Xvfb"),
                      {mDisplay, QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                       // No reset as a run's program leaves, which would drop the next one's connection.
                       QStringLiteral("-noreset")});
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i)
            QThread::msleep(100);
        if (!QFileInfo::exists(socket))
            Fail(QStringLiteral("Xvfb did not start on %1").arg(mDisplay));
    }
    ~VirtualScreen()
    {
        mServer.terminate();
        mServer.waitForFinished();
    }
    QString Display() const { return mDisplay; }

private:
    QProcess mServer;
    QString mDisplay;
};

int BareWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(1000, 700);
    window.show();
    return app.exec();
}

void PrintRange(const char* what, const std::vector<double>& values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%s %.1f-%.1f MiB", what, *low, *high);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--bare-window") == 0)
            return BareWindow(argc, argv);

    QCoreApplication app(argc, argv);
    for (const QString& arg : QCoreApplication::arguments().mid(1)) {
        if (arg.startsWith(QLatin1String("--readings=")))
            gReadings = arg.mid(11).toInt();
        else if (arg.startsWith(QLatin1String("--runs=")))
            gRuns = std::max(1, arg.mid(7).toInt());
        else if (arg.startsWith(QLatin1String("--folder=")))
            gFolder = arg.mid(9);
        else if (arg == QLatin1String("--keep"))
            gKeep = true;
        else if (arg.startsWith(QLatin1String("--display=:")))
            gFirstDisplay = arg.mid(11).toInt();
        else if (arg.startsWith(QLatin1String("--at=")))
            gAtSeconds = arg.mid(5).toInt();
        else if (arg.startsWith(QLatin1String("--program=")))
            gPrograms << QFileInfo(arg.mid(10)).absoluteFilePath();
        else
            Fail(QStringLiteral("unknown argument %1").arg(arg));
    }
    lumo::bench::BenchFolder files(gFolder.isEmpty() ? QDir::tempPath() + QStringLiteral("/lumo-memory-bench")
                                                     : gFolder);
    if (gPrograms.isEmpty())
        gPrograms << QStringLiteral(LUMO_PROGRAM);

    // The program's database where it looks for it: the data folder named after the binary.
    const QString home = files.Kept(QStringLiteral("home"));
    const QString data =
        home + QStringLiteral("/.local/share/") + QFileInfo(gPrograms.first()).completeBaseName();
    const QString database = data + QStringLiteral("/Vantrel Metering Database.db");
    const QString made = files.Kept(QStringLiteral("readings-%1").arg(gReadings));
    QDir().mkpath(data);
    // The event history of a kept folder is locked with a key of an earlier run's keychain: the
    // program would start as with a history it cannot open, which is no user's start. Each run
    // of the bench starts it afresh.
    for (const QString& name :
         QDir(data).entryList({QStringLiteral("Events*.sqlite*")}, QDir::Files | QDir::Hidden))
        QFile::remove(data + QLatin1Char('/') + name);
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile(home + QStringLiteral("/runtime"))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!QFileInfo::exists(made) || !QFileInfo::exists(database)) {
        std::fprintf(stderr, "Making a database of %d readings ...\n", gReadings);
        QFile::remove(database);
        lumo::bench::MakeReadingsFile(database, gReadings, true);
        QFile(made).open(QIODevice::WriteOnly);
    }
    std::fprintf(stderr, "%.0f MB of readings\n", QFileInfo(database).size() / 1e6);

    const VirtualScreen screen;
    const QProcessEnvironment env = Environment(screen.Display(), home);
    std::vector<Sample> samples;
    for (int run = 1; run <= gRuns; ++run) {
        Sample sample;
        sample.Bare =
            MeasureAtRest(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")}, env);
        SetBackupDefaults(home);
        sample.Programs.resize(std::size_t(gPrograms.size()));
        for (int i = 0; i < gPrograms.size(); ++i) {
            const int at = run % 2 == 1 ? i : int(gPrograms.size()) - 1 - i;
            sample.Programs[std::size_t(at)] = MeasureAtRest(gPrograms[at], {}, env, &sample);
        }
        std::printf("run %d: bare Qt window RSS %6.1f MiB  PSS %6.1f MiB (anonymous %.1f MiB)\n", run, sample.Bare.Rss,
                    sample.Bare.Pss, sample.Bare.Anonymous);
        for (int i = 0; i < gPrograms.size(); ++i) {
            const Memory& memory = sample.Programs[std::size_t(i)];
            std::printf("  %s: RSS %6.1f MiB  PSS %6.1f MiB (anonymous %.1f MiB)\n", gPrograms[i].toLocal8Bit().constData(),
                        memory.Rss, memory.Pss, memory.Anonymous);
        }
        std::fflush(stdout);
        samples.push_back(sample);
    }

    std::vector<double> bareRss, barePss;
    for (const Sample& s : samples) {
        bareRss.push_back(s.Bare.Rss);
        barePss.push_back(s.Bare.Pss);
    }
    if (gAtSeconds > 0)
        std::printf("\n%d s after the start with %d readings, %d runs (load %s):\n", gAtSeconds, gReadings, gRuns,
                    LoadAverage().constData());
    else
        std::printf("\nAt rest with %d readings, %d runs (load %s):\n", gReadings, gRuns, LoadAverage().constData());
    PrintRange("  a bare Qt window: RSS", bareRss);
    PrintRange("  PSS", barePss);
    std::printf("\n");
    for (int i = 0; i < gPrograms.size(); ++i) {
        std::vector<double> rss, pss;
        for (const Sample& s : samples) {
            rss.push_back(s.Programs[std::size_t(i)].Rss);
            pss.push_back(s.Programs[std::size_t(i)].Pss);
        }
        std::printf("  %s:\n", gPrograms[i].toLocal8Bit().constData());
        PrintRange("    RSS", rss);
        std::printf("  (goal <= %.0f MiB) %s\n", kGoalMiB,
                    *std::max_element(rss.begin(), rss.end()) <= kGoalMiB ? "met" : "NOT MET");
        PrintRange("    PSS", pss);
        std::printf("\n");
    }
    std::printf("\nLargest mappings of the program measured last (resident, last run):\n");
    for (const auto& [mib, name] : samples.back().Largest)
        std::printf("  %7.1f MiB  %s\n", mib, name.toLocal8Bit().constData());
    const QStringList gl = samples.back().OpenGl;
    std::printf("OpenGL implementations loaded: %s\n",
                gl.isEmpty() ? "none" : gl.join(QStringLiteral(", ")).toLocal8Bit().constData());

    if (!gKeep) {
        lumo::bench::BenchFolder::RemoveKeptFolder(home);
        lumo::bench::BenchFolder::RemoveKept(made);
    }
    return 0;
}
