#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace lumo::core {

// The base of background tasks. The work (RunEvent, or the handler given to SetRunHandler)
// runs on a thread of its own; a repeating watch timer on the main thread raises UpdateUI after
// Invalidate, and PostRun when the work has finished or Cancelled after Cancel. The return of
// the work is a tick of its own: its end is reported then, without waiting for the timer.
//
// Make tasks with TaskJVQ::Create<T>(...) (or any std::shared_ptr whose deleter is
// TaskJVQ::Deleter): a started task keeps itself alive until its end has been reported, so
// callers may start it and let it go. Start, Cancel and the events belong to the main thread;
// Invalidate and the cancel checks may be called from the task's thread.
//
// Cancelling is cooperative: Cancel sets a flag that the work checks with IsCancelled() or
// CheckCancelled() (which unwinds the work). A cancelled task never reports PostRun, and
// whatever its work returns after the cancel is dropped. A task run again after a cancel starts
// its new work only once the cancelled work has returned (one work at a time), and the cancelled
// work stays cancelled.
class TaskJVQ : public QObject, public std::enable_shared_from_this<TaskJVQ> {
    Q_OBJECT
public:
    TaskJVQ();
    ~TaskJVQ() override;

    // Deletes on the main thread, whichever thread drops the last reference.
    struct Deleter {
        void operator()(TaskJVQ* task) const;
    };
    template <class T, class... Args>
    static std::shared_ptr<T> Create(Args&&... args)
    {
        return std::shared_ptr<T>(new T(std::forward<Args>(args)...), Deleter());
    }

    // Raises PreRun, starts the watch timer (first tick one Period later) and the thread.
    // Does nothing while the task is still started (its end not yet reported).
    void Run();
    // Asks the work to stop; the next tick raises Cancelled unless the work had already finished.
    void Cancel();
    // An update of the user interface is due at the next tick. Any thread.
    void Invalidate() { mInvalidated = true; }

    qint64 Period() const { return mTimer.interval(); }
    void SetPeriod(qint64 milliseconds) { mTimer.setInterval(int(milliseconds)); }

    // For the work: true once Cancel was called after the work began (or, for a cancelled work
    // still running, once a newer run has begun).
    bool IsCancelled() const;
    // For the work: unwinds the work when it has been cancelled.
    void CheckCancelled() const;
    // True from Run until the tick that reports the end.
    bool IsStarted() const { return mStarted; }
    // Blocks until no work of this task is running. After Cancel, a run whose work has not begun
    // never begins it, so an owner that cancels and then waits here may release what the work
    // uses. Main thread; the work must not wait for the main thread meanwhile.
    void WaitForWork();
    // The same for at most `milliseconds`; true when no work of this task runs.
    bool WaitForWork(int milliseconds);

    // The work, when it is not given by overriding RunEvent.
    void SetRunHandler(std::function<void(TaskJVQ&)> handler);

signals:
    void Cancelled();
    void PostRun();
    void PreRun();
    void UpdateUI();

protected:
    // The work; runs on the task's own thread. The default calls the run handler.
    virtual void RunEvent();

private:
    void TimerAction();
    // The tick that the work's return posts to the main thread.
    void WorkReturned();

    void ThreadBody(quint64 run);
    quint64 RunOfCaller() const;

    std::atomic<bool> mInvalidated{true};
    // Runs are numbered from 1; each flag below holds the number of the run it concerns.
    std::atomic<quint64> mRun{0};
    std::atomic<quint64> mFinishedRun{0};
    std::atomic<quint64> mCancelledRun{0};
    QTimer mTimer;
    std::atomic<bool> mStarted{false};
    std::mutex mEndMutex;   // makes "finish" and "cancel" exclusive
    std::timed_mutex mWorkMutex;  // held by the work of one run at a time
    std::function<void(TaskJVQ&)> mRunHandler;
    std::shared_ptr<TaskJVQ> mSelfWhileStarted;  // main thread only
};

}  // namespace lumo::core
