#include "core/tasks/TaskJVQ.h"

#include "core/util/Application.h"
#include "core/util/RuntimeException.h"
#include "platform/MainThread.h"

#include <QCoreApplication>

#include <chrono>

namespace lumo::core {

namespace {
// Unwinds the work of a cancelled task; caught at the thread's edge and never reported.
struct TaskCancelledSignal {};

// The task, run and carrier control whose work the current thread carries.
thread_local const TaskJVQ* tTask = nullptr;
thread_local quint64 tRun = 0;
thread_local const WorkControl* tControl = nullptr;
}  // namespace

TaskJVQ::TaskJVQ() : mTimer(this)
{
    mTimer.setInterval(100);
    mTimer.setSingleShot(false);
    connect(&mTimer, &QTimer::timeout, this, &TaskJVQ::TimerAction);
}

TaskJVQ::~TaskJVQ() = default;

void TaskJVQ::Deleter::operator()(TaskJVQ* task) const
{
    if (IsMainThread() || !QCoreApplication::instance())
        delete task;
    else
        platform::MainThread::Post([task] { delete task; });
}

void TaskJVQ::SetRunHandler(std::function<void(TaskJVQ&)> handler)
{
    mRunHandler = std::move(handler);
}

void TaskJVQ::RunEvent()
{
    if (mRunHandler)
        mRunHandler(*this);
}

quint64 TaskJVQ::RunOfCaller() const
{
    return tTask == this ? tRun : mRun.load();
}

bool TaskJVQ::IsCancelled() const
{
    const quint64 run = RunOfCaller();
    if (run != 0 && (mCancelledRun >= run || mRun > run))
        return true;
    return tTask == this && tControl && tControl->IsCancelled();
}

bool TaskJVQ::SetInterrupt(std::function<void()> interrupt) const
{
    if (tTask != this || !tControl)
        return !IsCancelled();
    // Cancel reaches the carrier's control, which calls it.
    return tControl->SetInterrupt(std::move(interrupt)) && !IsCancelled();
}

void TaskJVQ::CheckCancelled() const
{
    if (IsCancelled())
        throw TaskCancelledSignal{};
}

void TaskJVQ::Run()
{
    if (mStarted)
        return;
    emit PreRun();
    std::shared_ptr<TaskJVQ> self;
    try {
        self = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
        throw UnsupportedOperationException(QStringLiteral("A task must be held by a std::shared_ptr to run"));
    }
    mSelfWhileStarted = self;
    mStarted = true;
    quint64 run = 0;
    {
        // A new run starts uncancelled; a Cancel from now on reaches this run's work.
        std::lock_guard lock(mEndMutex);
        run = ++mRun;
    }
    mInvalidated = true;
    mTimer.start();

    // The carrier lets go of the task as its work returns (or, cancelled before it began, as
    // the carrier drops it). The end is reported as the carrier tells the work's end, not at the
    // watch timer's next tick: the start-up runs its tasks one after another, and each tick
    // waited for adds to it.
    mWork = WorkCarrier::Start<void>(QString::fromLatin1(metaObject()->className()),
                                     [self, run](WorkControl& control) mutable {
                                         self->ThreadBody(run, control);
                                         self.reset();
                                     });
    mWork.WhenEnded(this, [this] { WorkReturned(); });
}

void TaskJVQ::ThreadBody(quint64 run, WorkControl& control)
{
    tTask = this;
    tRun = run;
    tControl = &control;
    struct Leave {
        ~Leave()
        {
            tTask = nullptr;
            tRun = 0;
            tControl = nullptr;
        }
    } leave;
    // A cancelled work of an earlier run may still be running: this run's work waits for it.
    std::lock_guard work(mWorkMutex);
    try {
        if (!IsCancelled())
            RunEvent();
    } catch (const TaskCancelledSignal&) {
    } catch (...) {
        HandleFailure(std::current_exception());
        return;
    }
    std::lock_guard lock(mEndMutex);
    // Work that returns after a cancel is dropped: the task reports Cancelled, also when the
    // carrier's stop (a quit) asked it to end.
    if (!IsCancelled())
        mFinishedRun = run;
    else if (mCancelledRun < run && mFinishedRun != run)
        mCancelledRun = run;
}

void TaskJVQ::WaitForWork()
{
    std::lock_guard work(mWorkMutex);
}

bool TaskJVQ::WaitForWork(int milliseconds)
{
    std::unique_lock work(mWorkMutex, std::chrono::milliseconds(milliseconds));
    return work.owns_lock();
}

void TaskJVQ::Cancel()
{
    {
        std::lock_guard lock(mEndMutex);
        const quint64 run = mRun;
        if (mFinishedRun == run)
            return;
        mCancelledRun = run;
    }
    // Outside the lock: the interrupt the work set runs here.
    mWork.Cancel();
}

void TaskJVQ::WorkReturned()
{
    // An end already reported (a cancel reported before its work returned) is not reported again.
    if (mStarted)
        TimerAction();
}

void TaskJVQ::TimerAction()
{
    // No failure of a handler crosses the event loop: each goes to the crash handler and ends the tick.
    try {
        if (mInvalidated) {
            emit UpdateUI();
            mInvalidated = false;
        }
        const quint64 run = mRun;
        const bool finished = mFinishedRun == run;
        if (finished || mCancelledRun == run) {
            mTimer.stop();
            mStarted = false;
            auto keepAlive = std::move(mSelfWhileStarted);
            if (finished)
                emit PostRun();
            else
                emit Cancelled();
        }
    } catch (...) {
        HandleFailure(std::current_exception());
    }
}

}  // namespace lumo::core
