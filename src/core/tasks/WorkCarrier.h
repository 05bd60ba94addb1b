#pragma once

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
// thread). Progress goes to whoever follows the work (a progress sheet); it is a value within
// a range that only grows within one range, and each SetRange begins a new stretch at its
// minimum. A range of (0, 0) is "busy, no amount".
class WorkControl {
public:
    explicit WorkControl(std::shared_ptr<detail::WorkState> state);

    // True once the work's Cancel (or a quit) asked it to stop. The work then stops at its next
    // check and whatever it returns is dropped.
    bool IsCancelled() const;
    void SetRange(int minimum, int maximum);
    void SetProgress(int value);
    // `text` is shown in place of the follower's label.
    void SetProgress(int value, const QString& text);
    // While set, a Cancel also calls `interrupt` (on the canceller's thread, under a lock that
    // SetInterrupt also takes), so a long statement stops at once (sqlite3_interrupt of the
    // work's own connection). Clear it ({}) before what it touches goes away. False, and
    // nothing set, when the work is cancelled already: the work then stops.
    bool SetInterrupt(std::function<void()> interrupt);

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

    // Calls `ended` once on the main thread after the body has returned, whether it succeeded,
    // failed or was cancelled; never once `context` is gone. Main thread.
    void WhenEnded(QObject* context, std::function<void()> ended) const;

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

// The one carrier of long work beside the window: each work runs on a thread of the carrier's
// own pool, reports its progress through a QPromise (followed on the main thread with a
// QFutureWatcher), ends with a result or with a failure in its own words (a thrown exception:
// RuntimeException's Message(), else what()), and stops cooperatively when cancelled. The quit
// path stops every running work with StopAll.
class WorkCarrier final {
public:
    // Starts `body(WorkControl&)` (returning T) on the carrier. `name` names the work in logs.
    // Any thread; the body must not wait for the main thread.
    template <class T, class Body>
    static Work<T> Start(const QString& name, Body body)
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
        Launch(state, [promise, state, body = std::move(body)]() mutable {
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

    // Cancels every running work and waits up to `milliseconds` for all of them to return;
    // true when none runs any more. The quit path calls it before the database closes.
    static bool StopAll(int milliseconds);
    // The works whose bodies have not returned.
    static int RunningCount();

private:
    static std::shared_ptr<detail::WorkState> NewState(const QString& name, const QFuture<void>& future,
                                                       std::function<void(int, int)> setRange,
                                                       std::function<void(int, const QString*)> setValue);
    static void Launch(const std::shared_ptr<detail::WorkState>& state, std::function<void()> run);
    static void RunBody(const std::shared_ptr<detail::WorkState>& state, const std::function<void()>& body);
    // Calls `add` (the result into the future) unless the work is cancelled, under the lock a
    // Cancel takes: a Cancel that comes later finds the work done and changes nothing, so a
    // cancelled work's future never holds a result.
    static void Deliver(detail::WorkState& state, const std::function<void()>& add);
};

}  // namespace lumo::core
