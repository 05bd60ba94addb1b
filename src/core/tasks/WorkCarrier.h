#pragma once

#include "core/tasks/WorkStop.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QObject;

namespace lumo::core {

namespace detail {
struct WorkState;
}

// What a long work sees of its carrier, on the work's own thread (the calls may come from any
// thread): its stop, and its progress. Progress goes to whoever follows the work (a progress
// sheet); it is a value within a range that only grows within one range, and each SetRange
// begins a new stretch at its minimum. A range of (0, 0) is "busy, no amount". The follower is
// told a range at once, and values at most 25 times a second (the range's maximum always); a
// text is shown with the next of them, so a text that begins a stretch goes with its range.
class WorkControl final : public WorkStop {
public:
    explicit WorkControl(std::shared_ptr<detail::WorkState> state);

    bool IsCancelled() const override;
    bool SetInterrupt(std::function<void()> interrupt) const override;
    void SetRange(int minimum, int maximum);
    // `text` is shown in place of the follower's label from now on.
    void SetRange(int minimum, int maximum, const QString& text);
    void SetProgress(int value);
    void SetProgress(int value, const QString& text);

private:
    std::shared_ptr<detail::WorkState> mState;
};

// One long work running on the carrier, as its starter and its followers hold it. Copies share
// the work; a default handle holds none. Cancel, Wait and the queries may be called from any
// thread; WhenEnded on the main thread.
class WorkHandle {
public:
    WorkHandle() = default;

    bool IsValid() const { return bool(mState); }
    QString Name() const;
    // Asks the work to stop (cooperative) and calls its interrupt. Nothing when it has ended or its
    // result is already in.
    void Cancel() const;
    bool IsCancelled() const;
    // True until the work's body has returned (or, cancelled before it began, never will).
    bool IsRunning() const;
    // Waits up to `milliseconds` for the body to return; true when it has.
    bool Wait(int milliseconds) const;
    // The reason the work failed, in words for the user; empty when it did not fail (a
    // cancelled work never fails: its failure is dropped as its result is).
    QString Failure() const;
    // Ended, not cancelled, no failure: a result (if any) is there.
    bool Succeeded() const;
    // The future the work reports into (progress, the result); for watchers.
    QFuture<void> Future() const;
    // The latest text the work gave with its progress; empty when none.
    QString ProgressText() const;

    // Calls `ended` once on the main thread after the body has returned, whether it succeeded,
    // failed or was cancelled; never once `context` is gone. Main thread.
    void WhenEnded(QObject* context, std::function<void()> ended) const;
    // Calls `told(minimum, maximum, value)` on the main thread as the work's progress changes (a
    // new range at once, values at most 25 times a second, as WorkControl tells them), until the
    // work has ended; never once `context` is gone. Main thread.
    void WhenProgress(QObject* context, std::function<void(int minimum, int maximum, int value)> told) const;

protected:
    explicit WorkHandle(std::shared_ptr<detail::WorkState> state) : mState(std::move(state)) {}
    std::shared_ptr<detail::WorkState> mState;

    friend class WorkCarrier;
};

template <class T>
class Work final : public WorkHandle {
public:
    Work() = default;
    // The work's result; only when Succeeded().
    T Result() const { return mFuture.result(); }

private:
    Work(std::shared_ptr<detail::WorkState> state, QFuture<T> future)
        : WorkHandle(std::move(state)), mFuture(std::move(future))
    {
    }
    QFuture<T> mFuture;
    friend class WorkCarrier;
};

template <>
class Work<void> final : public WorkHandle {
public:
    Work() = default;

private:
    Work(std::shared_ptr<detail::WorkState> state, const QFuture<void>&) : WorkHandle(std::move(state)) {}
    friend class WorkCarrier;
};

// Where a work's body runs, when not on the carrier's own threads: handed the work's run, a lane
// runs it once, on a thread of its own, after what was handed to it before (the database's write
// lane, storage::StorageWorkers::InOrder). A lane that hands the run on (RunOnCarrier) may do a
// step of its own first. Any thread.
using WorkLane = std::function<void(std::function<void()> run)>;

// The one carrier of long work beside the window: each work runs on a thread of the carrier's
// own pool (or on a lane, StartOn), reports its progress through a QPromise (followed on the main
// thread through WhenProgress, or a QFutureWatcher on Future()), ends with a result or with a failure in its own words (a thrown
// exception: RuntimeException's Message(), else what()), and stops cooperatively when
// cancelled. The quit path stops every running work with StopAll, those waiting on a lane too.
class WorkCarrier final {
public:
    // Starts `body(WorkControl&)` (returning T) on the carrier. `name` names the work in logs.
    // Any thread; the body must not wait for the main thread.
    template <class T, class Body>
    static Work<T> Start(const QString& name, Body body)
    {
        return StartOn<T>(name, WorkLane(), std::move(body));
    }

    // The same with the body run on `lane` (none: the carrier's own threads), in the lane's order:
    // no thread of the carrier waits meanwhile. A work cancelled before the lane reached it never
    // runs its body, and ends when the lane reaches it.
    template <class T, class Body>
    static Work<T> StartOn(const QString& name, const WorkLane& lane, Body body)
    {
        auto promise = std::make_shared<QPromise<T>>();
        auto state = NewState(
            name, QFuture<void>(promise->future()),
            [promise](int minimum, int maximum) { promise->setProgressRange(minimum, maximum); },
            [promise](int value, const QString* text) {
                if (text)
                    promise->setProgressValueAndText(value, *text);
                else
                    promise->setProgressValue(value);
            });
        Work<T> work(state, promise->future());
        Launch(state, lane, [promise, state, body = std::move(body)]() mutable {
            WorkControl control(state);
            promise->start();
            RunBody(state, [&] {
                if constexpr (std::is_void_v<T>) {
                    body(control);
                } else {
                    T result = body(control);
                    Deliver(*state, [&] { promise->addResult(std::move(result)); });
                }
            });
            // The promise is finished only once the body has returned, so a watcher's end is
            // the body's end.
            promise->finish();
        });
        return work;
    }

    // How long the quit waits for what runs beside the window: the long work at StopAll, a
    // settings file's flush at its writer's end.
    static constexpr int kQuitWaitMilliseconds = 3000;

    // Cancels every running work and waits up to `milliseconds` for all of them to return;
    // true when none runs any more. The quit path calls it before the database closes.
    static bool StopAll(int milliseconds);
    // The works whose bodies have not returned.
    static int RunningCount();
    // Runs `run` on a thread of the carrier's own pool: for a lane that does a step of its own and
    // then hands a work's run on, and for a short step beside the window that no stop may skip (a
    // saved file's flush, whose owner waits for it). Any thread.
    static void RunOnCarrier(std::function<void()> run);

private:
    static std::shared_ptr<detail::WorkState> NewState(const QString& name, const QFuture<void>& future,
                                                       std::function<void(int, int)> setRange,
                                                       std::function<void(int, const QString*)> setValue);
    static void Launch(const std::shared_ptr<detail::WorkState>& state, const WorkLane& lane,
                       std::function<void()> run);
    static void RunBody(const std::shared_ptr<detail::WorkState>& state, const std::function<void()>& body);
    // Calls `add` (the result into the future) unless the work is cancelled, under the lock a
    // Cancel takes: a Cancel that comes later finds the work done and changes nothing, so a
    // cancelled work's future never holds a result.
    static void Deliver(detail::WorkState& state, const std::function<void()>& add);
};

}  // namespace lumo::core
