#include "BenchTimes.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace lumo::bench {

namespace {
std::map<std::string, double> gBest;
}  // namespace

void RunTool(const QString& program, const QStringList& arguments, const QString& in, const QString& out)
{
    QProcess process;
    if (!in.isEmpty())
        process.setStandardInputFile(in);
    process.setStandardOutputFile(out.isEmpty() ? QProcess::nullDevice() : out);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", program.toUtf8().constData(), process.readAllStandardError().constData());
        std::exit(1);
    }
}

void RecordBest(const char* name, double seconds)
{
    auto [it, inserted] = gBest.emplace(name, seconds);
    if (!inserted && seconds < it->second)
        it->second = seconds;
}

double BestTime(const char* name)
{
    const auto it = gBest.find(name);
    return it == gBest.end() ? 0.0 : it->second;
}

void PrintRatio(const char* ours, const char* baseline, double goal)
{
    const double a = BestTime(ours);
    const double b = BestTime(baseline);
    if (a <= 0 || b <= 0)
        return;
    std::printf("%-42s %8.3f s  vs %-30s %8.3f s  ratio %.2f", ours, a, baseline, b, a / b);
    if (goal > 0)
        std::printf(" (goal <= %.1f) %s", goal, a / b <= goal ? "met" : "NOT MET");
    std::printf("\n");
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    // The thread sleeps in the event loop: `done` is asked each time the loop has handled what
    // woke it (before it sleeps again), and every millisecond for what another thread sets
    // without an event. processEvents with a time limit never sleeps: the bench's thread took
    // half of a lone core, and its figures on one core were nearly twice the work's own.
    QEventLoop loop;
    bool met = false;
    const auto check = [&] {
        if (!met && done()) {
            met = true;
            loop.quit();
        }
    };
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, check);
    poll.start();
    limit.start(timeoutMs);
    loop.exec();
    return met || done();
}

TurnWatch::TurnWatch()
{
    mTimer.setInterval(10);
    QObject::connect(&mTimer, &QTimer::timeout, [this] {
        const double gap = mSince.nsecsElapsed() / 1e6 - 10.0;
        mLongest = std::max(mLongest, gap);
        mSince.restart();
    });
    mSince.start();
    mTimer.start();
}

}  // namespace lumo::bench
