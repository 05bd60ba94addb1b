#include "core/tasks/TaskJVQ.h"

#include "core/util/Application.h"
#include "core/util/RuntimeException.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace lumo::core {

namespace {
// Unwinds the work of a cancelled task; caught at the thread's edge and never reported.
struct TaskCancelledSignal {};

// The task and run whose work the current thread carries (each run has a thread of its own).
thread_local const TaskJVQ* tTask = nullptr;
thread_local quint64 tRun = 0;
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
        QMetaObject::invokeMethod(QCoreApplication::instance(), [task] { delete task; }, Qt::QueuedConnection);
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
    return run != 0 && (mCancelledRun >= run || mRun > run);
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

    // The thread lets go of the task as its work returns: a thread object still waiting for its
    // deferred deletion when the program ends keeps nothing alive.
    QThread* thread = QThread::create([self, run]() mutable {
        self->ThreadBody(run);
        // The end is reported as the work returns, not at the watch timer's next tick: the
        // start-up runs its tasks one after another, and each tick waited for adds to it.
        QMetaObject::invokeMethod(self.get(), &TaskJVQ::WorkReturned, Qt::QueuedConnection);
        self.reset();
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

void TaskJVQ::ThreadBody(quint64 run)
{
    tTask = this;
    tRun = run;
    // A cancelled work of an earlier run may still be running: this run's work waits for it.
    std::lock_guard work(mWorkMutex);
    try {
        if (!IsCancelled())
            RunEvent();
        std::lock_guard lock(mEndMutex);
        // Work that returns after a cancel is dropped: the task reports Cancelled.
        if (!IsCancelled())
            mFinishedRun = run;
    } catch (const TaskCancelledSignal&) {
    } catch (...) {
        HandleFailure(std::current_exception());
    }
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
    std::lock_guard lock(mEndMutex);
    const quint64 run = mRun;
    if (mFinishedRun != run)
        mCancelledRun = run;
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
