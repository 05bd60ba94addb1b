// The window's thread's time per save of the settings files, as the window makes them, with the
// disk kept busy: another process writes 8 MB at a time into the same folder and flushes each, as
// a backup's copy or an export does beside the window. The goal: at most 5 ms a save on the
// window's thread, the longest of them included, a setting saved at once (a work's record of its
// folder, a debt) among them; the saves themselves end beside it. The baseline, measured in the
// same run: the same writes with their flushes on the window's thread.
#include "preferences/NativePreferences.h"
#include "core/util/WholeFileWriter.h"
#include "preferences/UserDefaults.h"
#include "preferences/XMLPreferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "BenchFolder.h"
#include "BenchTimes.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using lumo::preferences::NativePreferences;
using lumo::preferences::UserDefaults;
using lumo::preferences::XMLPreferences;

int gSaves = 200;
QString gFolder;

// Another process that writes and flushes 8 MB at a time into `folder` until stopped.
class BusyDisk final {
public:
    explicit BusyDisk(const QString& folder) : mFile(QFile::encodeName(folder + QStringLiteral("/busy.bin")))
    {
        // The rounds are counted in a page shared with the child.
        void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            return;
        mRounds = new (shared) std::atomic<int>(0);
        const std::vector<char> chunk(8 << 20, 'b');
        const QByteArray file = mFile;
        mChild = ::fork();
        if (mChild != 0)
            return;
        for (;;) {
            const int fd = ::open(file.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0)
                ::_exit(1);
            if (::write(fd, chunk.data(), chunk.size()) > 0)
                ::fsync(fd);
            ::close(fd);
            mRounds->fetch_add(1);
        }
    }
    ~BusyDisk()
    {
        if (mChild > 0) {
            ::kill(mChild, SIGKILL);
            ::waitpid(mChild, nullptr, 0);
        }
        if (mRounds)
            ::munmap(mRounds, sizeof(std::atomic<int>));
        ::unlink(mFile.constData());
    }
    BusyDisk(const BusyDisk&) = delete;
    BusyDisk& operator=(const BusyDisk&) = delete;
    int Rounds() const { return mRounds ? mRounds->load() : 0; }

private:
    const QByteArray mFile;
    std::atomic<int>* mRounds = nullptr;
    pid_t mChild = -1;
};

struct Times {
    std::vector<double> ms;
    double Percentile(double p) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
    double Longest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void Report(benchmark::State& state, const char* what, const Times& times, int busyRounds)
{
    state.counters["p50_ms"] = times.Percentile(0.5);
    state.counters["p99_ms"] = times.Percentile(0.99);
    state.counters["max_ms"] = times.Longest();
    state.counters["busy_flushes"] = busyRounds;
    std::fprintf(stderr,
                 "%s: %zu saves on the window's thread: median %.3f ms, p99 %.3f ms, longest %.3f ms "
                 "(goal at most 5 ms: %s); %d flushes of 8 MB beside them\n",
                 what, times.ms.size(), times.Percentile(0.5), times.Percentile(0.99), times.Longest(),
                 times.Longest() <= 5.0 ? "met" : "NOT met", busyRounds);
}

// `saves` saves of the user defaults on the window's thread, one a turn of its event loop,
// `apartMs` apart, each made by `save` with its number.
void UserDefaultsSaves(benchmark::State& state, const char* what, int saves, int apartMs,
                       const std::function<void(NativePreferences& store, int save)>& save)
{
    const QString file = gFolder + QStringLiteral("/com.vantrel.lumo.json");
    NativePreferences store(std::make_shared<UserDefaults>(file));
    for (int key = 0; key < 40; ++key)
        store.SetValue(QStringLiteral("Setting%1").arg(key),
                       QStringLiteral("a value of some length %1").arg(key));
    lumo::core::WholeFileWriter::WaitForAllSaves(60000);
    Times times;
    int rounds = 0;
    for (auto _ : state) {
        BusyDisk busy(gFolder);
        for (int number = 0; number < saves; ++number) {
            QElapsedTimer timer;
            timer.start();
            save(store, number);
            times.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
            QThread::msleep(apartMs);
        }
        lumo::core::WholeFileWriter::WaitForAllSaves(60000);
        rounds = busy.Rounds();
    }
    Report(state, what, times, rounds);
}

// A splitter dragged: the user defaults stored and saved at once, 5 ms apart.
void BM_UserDefaultsSaves(benchmark::State& state)
{
    UserDefaultsSaves(state, "user defaults", gSaves, 5, [](NativePreferences& store, int save) {
        store.SetValue(QStringLiteral("SplitterReadings"), 200 + save);
    });
}

// A setting saved at once on the window's thread, through the holds (a work's record of where it
// writes, a debt), 50 times, 20 ms apart: the window's thread hands it over; a work that needs it
// on the disk sets it on its own thread.
void BM_UserDefaultsSavesAtOnce(benchmark::State& state)
{
    UserDefaultsSaves(state, "user defaults saved at once", 50, 20, [](NativePreferences& store, int save) {
        store.SetValueAtOnce(QStringLiteral("CopyFolders"), QStringLiteral("/home/user/folder %1").arg(save));
    });
}

// The XML preferences written as the window writes them (a meter chosen, paused).
void BM_XmlPreferencesSaves(benchmark::State& state)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(gFolder));
    XMLPreferences prefs(QStringLiteral("Vantrel Lumo.prefs"));
    for (int key = 0; key < 40; ++key)
        prefs.SetValue(QStringLiteral("Setting%1").arg(key),
                       QStringLiteral("a value of some length %1").arg(key));
    Times times;
    int rounds = 0;
    for (auto _ : state) {
        BusyDisk busy(gFolder);
        for (int save = 0; save < gSaves; ++save) {
            QElapsedTimer timer;
            timer.start();
            prefs.SetValue(QStringLiteral("selectedMeterInList"), save);
            prefs.WriteToFile();
            times.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        lumo::core::WholeFileWriter::WaitForAllSaves(60000);
        rounds = busy.Rounds();
    }
    Report(state, "XML preferences", times, rounds);
}

// The baseline, in the same run: the same file written whole with its flushes on the window's
// thread (core::WriteWholeFileNow), what the window would wait for without the writer beside it.
void BM_BaselineFlushedOnTheWindowsThread(benchmark::State& state)
{
    const QString file = gFolder + QStringLiteral("/baseline.json");
    const QByteArray bytes(2048, 's');
    Times times;
    int rounds = 0;
    for (auto _ : state) {
        BusyDisk busy(gFolder);
        for (int save = 0; save < gSaves; ++save) {
            QElapsedTimer timer;
            timer.start();
            QString failure;
            lumo::core::WriteWholeFileNow(file, bytes, lumo::core::FileAccess::OwnerOnly, &failure);
            times.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        rounds = busy.Rounds();
    }
    QFile::remove(file);
    Report(state, "baseline, flushed on the window's thread", times, rounds);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--saves=")))
            gSaves = arg.mid(8).toInt();
        else if (arg.startsWith(QLatin1String("--folder=")))
            gFolder = arg.mid(9);
        else
            rest.push_back(argv[i]);
    }
    lumo::bench::BenchFolder folder(
        gFolder.isEmpty() ? QDir::tempPath() + QStringLiteral("/lumo-settings-bench") : gFolder);
    gFolder = folder.Run();
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RegisterBenchmark("BM_UserDefaultsSaves", BM_UserDefaultsSaves)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_UserDefaultsSavesAtOnce", BM_UserDefaultsSavesAtOnce)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_XmlPreferencesSaves", BM_XmlPreferencesSaves)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BaselineFlushedOnTheWindowsThread", BM_BaselineFlushedOnTheWindowsThread)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
