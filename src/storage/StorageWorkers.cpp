#include "storage/StorageWorkers.h"

#include "platform/HandOff.h"
#include "platform/MainThread.h"
#include "core/util/RuntimeException.h"
#include "storage/StorageHooks.h"

#include <QThreadPool>

#include <deque>
#include <exception>
#include <map>
#include <mutex>

namespace lumo::storage {

namespace {
QThreadPool& Pool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(4);
        created->setExpiryTimeout(30000);
        return created;
    }();
    return *pool;
}

// What every item has done, for whoever waits for the pool to drain.
char gDrained;

// Runs a task of the pool. Between two tasks of one thread, and after its last, Qt keeps its lists
// of threads and queued tasks under its own locks, not the program's memory, which ThreadSanitizer
// is told not to check (HandOff); checked again as the thread's next task begins, or as the
// thread ends (a thread must not end unchecked).
void RunPooled(const std::function<void()>& task)
{
    struct BetweenTasks {
        bool now = false;
        ~BetweenTasks()
        {
            if (now)
                platform::HandOff::QtBookkeepingEnds();
        }
    };
    thread_local BetweenTasks between;
    if (between.now)
        platform::HandOff::QtBookkeepingEnds();
    between.now = false;
    task();
    platform::HandOff::QtBookkeepingBegins();
    between.now = true;
}

// Runs work at a thread's edge: nothing escapes.
void RunGuarded(const std::function<void()>& work)
{
    struct Drained {
        ~Drained() { platform::HandOff::Release(&gDrained); }
    } drained;
    try {
        work();
    } catch (const core::RuntimeException& exception) {
        StorageHooks::SystemLogError(QStringLiteral("Uncaught %1 on a database worker: %2 (%3)")
                                         .arg(exception.TypeName(), exception.Message(), exception.WhereText()));
    } catch (const std::exception& exception) {
        StorageHooks::SystemLogError(
            QStringLiteral("Uncaught exception on a database worker: %1").arg(QString::fromUtf8(exception.what())));
    } catch (...) {
        StorageHooks::SystemLogError(QStringLiteral("Uncaught exception on a database worker."));
    }
}

// The place a start hands its task to the pool's thread at (HandOff): one for every start, as the
// pool has one lock for its queue.
char gPoolQueue;

// Hands `task` to a thread of the pool through the pool's own queue, under Qt's lock: what the
// caller did before, the task's captures among them, is handed to the thread that takes it. The
// closure is whole before it is handed over.
void StartPooled(std::function<void()> task)
{
    std::function<void()> pooled = [task = std::move(task)] {
        platform::HandOff::Acquire(&gPoolQueue);
        RunPooled(task);
    };
    platform::HandOff::Release(&gPoolQueue);
    Pool().start(std::move(pooled));
}

// The waiting work of each lane; a lane is in the map while one of its items runs.
struct Lanes {
    std::mutex mutex;
    std::map<QString, std::deque<std::function<void()>>> waiting;
};

Lanes& AllLanes()
{
    static Lanes* lanes = new Lanes;
    return *lanes;
}

void RunLane(const QString& lane, std::function<void()> work)
{
    StartPooled([lane, work = std::move(work)] {
        RunGuarded(work);
        // Hand the lane's next item to the pool before this one ends, so that the pool never looks
        // idle while a lane still has work (WaitForIdle relies on it).
        std::function<void()> next;
        {
            Lanes& lanes = AllLanes();
            std::lock_guard guard(lanes.mutex);
            auto found = lanes.waiting.find(lane);
            if (found->second.empty()) {
                lanes.waiting.erase(found);
                return;
            }
            next = std::move(found->second.front());
            found->second.pop_front();
        }
        RunLane(lane, std::move(next));
    });
}
}  // namespace

void StorageWorkers::Run(std::function<void()> work)
{
    StartPooled([work = std::move(work)] { RunGuarded(work); });
}

void StorageWorkers::RunInOrder(const QString& lane, std::function<void()> work)
{
    {
        Lanes& lanes = AllLanes();
        std::lock_guard guard(lanes.mutex);
        auto found = lanes.waiting.find(lane);
        if (found != lanes.waiting.end()) {
            found->second.push_back(std::move(work));
            return;
        }
        lanes.waiting.emplace(lane, std::deque<std::function<void()>>());
    }
    RunLane(lane, std::move(work));
}

core::WorkLane StorageWorkers::InOrder(const QString& lane)
{
    return [lane](std::function<void()> run) { RunInOrder(lane, std::move(run)); };
}

void StorageWorkers::PostToMain(std::function<void()> work, QObject* context)
{
    platform::MainThread::Post(std::move(work), context);
}

void StorageWorkers::WaitForIdle()
{
    Pool().waitForDone();
    platform::HandOff::Acquire(&gDrained);
}

}  // namespace lumo::storage
