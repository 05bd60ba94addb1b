// The window's thread's time per save of the settings files, as the window makes them, with the
// disk kept busy: a thread of the bench writes 8 MB at a time into the same folder and flushes
// each, as a backup's copy or an export does beside the window. The goal: at most 5 ms a save on
// the window's thread, the longest of them included; the saves themselves end beside it. The
// baseline, measured in the same run: the same writes with their flushes on the window's thread.
#include "app/preferences/NativePreferences.h"
#include "app/preferences/UserDefaults.h"
#include "app/preferences/XMLPreferences.h"
#include "core/util/WholeFileWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "BenchFolder.h"
#include "BenchTimes.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using lumo::preferences::NativePreferences;
using lumo::preferences::UserDefaults;
using lumo::preferences::XMLPreferences;

int gSaves = 200;
QString gFolder;

// Writes and flushes 8 MB at a time into `folder` until stopped.
class BusyDisk final {
public:
    explicit BusyDisk(const QString& folder) : mFile(QFile::encodeName(folder + QStringLiteral("/busy.bin")))
    {
        mThread = std::thread([this] {
            const std::vector<char> chunk(8 << 20, 'b');
            while (!mStop) {
                const int fd = ::open(mFile.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0)
                    return;
                if (::write(fd, chunk.data(), chunk.size()) > 0)
                    ::fsync(fd);
                ::close(fd);
                ++mRounds;
            }
        });
    }
    ~BusyDisk()
    {
        mStop = true;
        mThread.join();
        ::unlink(mFile.constData());
    }
    int Rounds() const { return mRounds; }

private:
    const QByteArray mFile;
    std::atomic<bool> mStop{false};
    std::atomic<int> mRounds{0};
    std::thread mThread;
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

// A splitter dragged: the user defaults stored and saved at once, one save a turn of the window's
// event loop, 5 ms apart.
void BM_UserDefaultsSaves(benchmark::State& state)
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
        for (int save = 0; save < gSaves; ++save) {
            QElapsedTimer timer;
            timer.start();
            store.SetValue(QStringLiteral("SplitterReadings"), 200 + save);
            times.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        lumo::core::WholeFileWriter::WaitForAllSaves(60000);
        rounds = busy.Rounds();
    }
    Report(state, "user defaults", times, rounds);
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
