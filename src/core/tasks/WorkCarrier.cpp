#include "core/tasks/WorkCarrier.h"

#include "platform/HandOff.h"
#include "core/util/RuntimeException.h"

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <set>

namespace lumo::core {

namespace detail {

struct WorkState {
    QString name;
    QFuture<void> future;
    std::function<void(int, int)> setRange;
    std::function<void(int, const QString*)> setValue;

    mutable std::mutex mutex;  // guards everything below
    std::condition_variable returnedChanged;
    bool cancelled = false;
    bool delivered = false;  // the result is in the future: a Cancel comes too late
    bool returned = false;
    QString failure;
    QString text;  // the latest progress text
    std::function<void()> interrupt;
};

}  // namespace detail

namespace {

using detail::WorkState;

// The works whose bodies have not returned, for the quit path.
std::mutex gRunningMutex;
// The place a start hands its work to the pool's thread at (HandOff).
char gPoolQueue = 0;
// Never destroyed, as the pool below: a work that outlives the process's main returns into it.
std::set<std::shared_ptr<WorkState>>& Running()
{
    static auto* running = new std::set<std::shared_ptr<WorkState>>;
    return *running;
}

// The carrier's own threads. Never destroyed: a work that outlives a bounded quit must not make
// the process's exit wait for it.
QThreadPool& Pool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("WorkCarrier"));
        made->setMaxThreadCount(16);
#ifdef LUMO_THREAD_SANITIZER
        // Its threads stay: none ends with Qt's bookkeeping unchecked (HandOff).
        made->setExpiryTimeout(-1);
#endif
        return made;
    }();
    return *pool;
}

void MarkReturned(WorkState& state)
{
    {
        std::lock_guard lock(state.mutex);
        state.returned = true;
        state.interrupt = nullptr;
    }
    state.returnedChanged.notify_all();
}

// The stop of code run outside a work.
class NeverStop final : public WorkStop {
public:
    bool IsCancelled() const override { return false; }
    bool SetInterrupt(std::function<void()>) const override { return true; }
};

}  // namespace

const WorkStop& WorkStop::Never()
{
    static const NeverStop never;
    return never;
}

WorkControl::WorkControl(std::shared_ptr<detail::WorkState> state) : mState(std::move(state)) {}

bool WorkControl::IsCancelled() const
{
    std::lock_guard lock(mState->mutex);
    return mState->cancelled;
}

void WorkControl::SetRange(int minimum, int maximum)
{
    mState->setRange(minimum, maximum);
}

void WorkControl::SetRange(int minimum, int maximum, const QString& text)
{
    // Kept before the range is told, so the follower reads it when it hears of the range.
    {
        std::lock_guard lock(mState->mutex);
        mState->text = text;
    }
    mState->setRange(minimum, maximum);
}

void WorkControl::SetProgress(int value)
{
    mState->setValue(value, nullptr);
}

void WorkControl::SetProgress(int value, const QString& text)
{
    {
        std::lock_guard lock(mState->mutex);
        mState->text = text;
    }
    mState->setValue(value, &text);
}

bool WorkControl::SetInterrupt(std::function<void()> interrupt) const
{
    std::lock_guard lock(mState->mutex);
    if (mState->cancelled && interrupt) {
        mState->interrupt = nullptr;
        return false;
    }
    mState->interrupt = std::move(interrupt);
    return true;
}

QString WorkHandle::Name() const
{
    return mState ? mState->name : QString();
}

void WorkHandle::Cancel() const
{
    if (!mState)
        return;
    std::lock_guard lock(mState->mutex);
    if (mState->returned || mState->cancelled || mState->delivered)
        return;
    mState->cancelled = true;
    mState->future.cancel();
    if (mState->interrupt)
        mState->interrupt();
}

bool WorkHandle::IsCancelled() const
{
    if (!mState)
        return false;
    std::lock_guard lock(mState->mutex);
    return mState->cancelled;
}

bool WorkHandle::IsRunning() const
{
    if (!mState)
        return false;
    std::lock_guard lock(mState->mutex);
    return !mState->returned;
}

bool WorkHandle::Wait(int milliseconds) const
{
    if (!mState)
        return true;
    std::unique_lock lock(mState->mutex);
    return mState->returnedChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                            [this] { return mState->returned; });
}

QString WorkHandle::Failure() const
{
    if (!mState)
        return {};
    std::lock_guard lock(mState->mutex);
    return mState->cancelled ? QString() : mState->failure;
}

bool WorkHandle::Succeeded() const
{
    if (!mState)
        return false;
    std::lock_guard lock(mState->mutex);
    return mState->returned && !mState->cancelled && mState->failure.isEmpty();
}

QFuture<void> WorkHandle::Future() const
{
    return mState ? mState->future : QFuture<void>();
}

QString WorkHandle::ProgressText() const
{
    if (!mState)
        return {};
    std::lock_guard lock(mState->mutex);
    return mState->text;
}

void WorkHandle::WhenEnded(QObject* context, std::function<void()> ended) const
{
    if (!mState || !context)
        return;
    // The watcher belongs to the context, so nothing is called once the context is gone.
    auto* watcher = new QFutureWatcher<void>(context);
    // The watcher hears the end through Qt's own locks: what the body wrote before it returned
    // is handed to `ended` (HandOff).
    QObject::connect(watcher, &QFutureWatcher<void>::finished, context,
                     [watcher, state = mState, ended = std::move(ended)] {
                         platform::HandOff::Acquire(state.get());
                         watcher->deleteLater();
                         ended();
                     });
    watcher->setFuture(mState->future);
}

void WorkHandle::WhenProgress(QObject* context, std::function<void(int minimum, int maximum, int value)> told) const
{
    if (!mState || !context || !told)
        return;
    // The watcher belongs to the context, so nothing is told once the context is gone; it goes
    // with the work's end.
    auto* watcher = new QFutureWatcher<void>(context);
    const auto tell = [watcher, told = std::move(told)] {
        told(watcher->progressMinimum(), watcher->progressMaximum(), watcher->progressValue());
    };
    QObject::connect(watcher, &QFutureWatcher<void>::progressRangeChanged, context, tell);
    QObject::connect(watcher, &QFutureWatcher<void>::progressValueChanged, context, tell);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(mState->future);
}

std::shared_ptr<detail::WorkState> WorkCarrier::NewState(const QString& name, const QFuture<void>& future,
                                                         std::function<void(int, int)> setRange,
                                                         std::function<void(int, const QString*)> setValue)
{
    auto state = std::make_shared<WorkState>();
    state->name = name;
    state->future = future;
    state->setRange = std::move(setRange);
    state->setValue = std::move(setValue);
    return state;
}

void WorkCarrier::Launch(const std::shared_ptr<detail::WorkState>& state, const WorkLane& lane,
                         std::function<void()> run)
{
    {
        std::lock_guard lock(gRunningMutex);
        Running().insert(state);
    }
    std::function<void()> counted = [state, run = std::move(run)] {
        run();
        std::lock_guard lock(gRunningMutex);
        Running().erase(state);
    };
    if (lane)
        lane(std::move(counted));
    else
        RunOnCarrier(std::move(counted));
}

void WorkCarrier::RunOnCarrier(std::function<void()> run)
{
    // The work goes to the pool's thread through the pool's own queue, under Qt's lock: what the
    // caller did before (the work's captures among it) is handed to the thread that takes it
    // (HandOff, one place for every start, as the pool has one lock for its queue).
    std::function<void()> task = [run = std::move(run)] {
        platform::HandOff::Acquire(&gPoolQueue);
        // Qt's bookkeeping between this thread's works is not checked by ThreadSanitizer.
        thread_local bool betweenWorks = false;
        if (betweenWorks)
            platform::HandOff::QtBookkeepingEnds();
        run();
        platform::HandOff::QtBookkeepingBegins();
        betweenWorks = true;
    };
    platform::HandOff::Release(&gPoolQueue);
    Pool().start(std::move(task));
}

void WorkCarrier::RunBody(const std::shared_ptr<detail::WorkState>& state, const std::function<void()>& body)
{
    bool cancelledBefore = false;
    {
        std::lock_guard lock(state->mutex);
        cancelledBefore = state->cancelled;
    }
    // A thrown failure always counts as one, even when it brought no words of its own.
    const auto reason = [&state](const QString& text) {
        return text.trimmed().isEmpty() ? QStringLiteral("%1 failed.").arg(state->name) : text;
    };
    QString failure;
    if (!cancelledBefore) {
        // The edge of the work's thread: a failure is the work's outcome, told by its owner.
        try {
            body();
        } catch (const RuntimeException& thrown) {
            failure = reason(thrown.Message());
        } catch (const std::exception& thrown) {
            failure = reason(QString::fromLocal8Bit(thrown.what()));
        } catch (...) {
            failure = reason({});
        }
    }
    {
        std::lock_guard lock(state->mutex);
        state->failure = failure;
    }
    platform::HandOff::Release(state.get());
    MarkReturned(*state);
}

void WorkCarrier::Deliver(detail::WorkState& state, const std::function<void()>& add)
{
    std::lock_guard lock(state.mutex);
    if (state.cancelled)
        return;
    add();
    state.delivered = true;
}

bool WorkCarrier::StopAll(int milliseconds)
{
    std::set<std::shared_ptr<WorkState>> running;
    {
        std::lock_guard lock(gRunningMutex);
        running = Running();
    }
    for (const auto& state : running)
        WorkHandle(state).Cancel();
    const QDeadlineTimer deadline(milliseconds);
    for (const auto& state : running) {
        if (!WorkHandle(state).Wait(int(std::max<qint64>(0, deadline.remainingTime()))))
            return false;
    }
    return true;
}

int WorkCarrier::RunningCount()
{
    std::lock_guard lock(gRunningMutex);
    int count = 0;
    for (const auto& state : Running()) {
        if (WorkHandle(state).IsRunning())
            ++count;
    }
    return count;
}

}  // namespace lumo::core
