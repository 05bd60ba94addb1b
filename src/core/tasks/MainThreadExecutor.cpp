/*
 * Carries calls from other threads to the main thread through one shared queue, blocking each
 * caller until its call has run. Invoke appends an Invocation and, if no drain is pending, arms a
 * single-shot timer. TimerAction then runs the queue in order and sets Finished, which releases
 * the waiting caller.
 */
#include "core/tasks/MainThreadExecutor.h"

#include "core/util/Application.h"
#include "core/util/RuntimeException.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace lumo::core::MainThreadExecutor {

namespace {

struct Invocation {
    std::atomic<bool> Finished{false};
    // Points at the caller's own list, which stays alive because Invoke does not return before
    // Finished is set.
    QVariantList* Params = nullptr;
    Invoker TargetMethod;
};

std::mutex gMutex;  // guards gTargets and gArmed
std::vector<std::shared_ptr<Invocation>> gTargets;
bool gArmed = false;

void TimerAction()
{
    for (size_t index = 0;; ++index) {
        std::shared_ptr<Invocation> call;
        {
            std::lock_guard lock(gMutex);
            // The size check, the clear and the disarming share one lock, so a call queued during
            // a drain is either run by this loop or arms a new timer.
            if (index >= gTargets.size()) {
                gTargets.clear();
                gArmed = false;
                return;
            }
            call = gTargets[index];
        }
        try {
            if (call->TargetMethod)
                call->TargetMethod(*call->Params);
        } catch (...) {
            HandleFailure(std::current_exception());
        }
        // Set after a failure too, or the waiting thread would never return.
        call->Finished = true;
    }
}

}  // namespace

void Invoke(const Invoker& target, QVariantList& arguments)
{
    if (!target)
        throw NilObjectException(QStringLiteral("MainThreadExecutor.Invoke without a target"));
    if (IsMainThread()) {
        target(arguments);
        return;
    }
    auto* core = QCoreApplication::instance();
    if (!core)
        throw UnsupportedOperationException(QStringLiteral("No event loop to run the call on"));
    auto call = std::make_shared<Invocation>();
    call->Params = &arguments;
    call->TargetMethod = target;
    {
        std::lock_guard lock(gMutex);
        gTargets.push_back(call);
        if (!gArmed) {
            gArmed = true;
            // The drain timer belongs to the main thread: arm it there.
            platform::MainThread::Post([core] { QTimer::singleShot(1, core, &TimerAction); });
        }
    }
    while (!call->Finished)
        QThread::msleep(20);
}

void Invoke(const Invoker& target, QVariantList&& arguments)
{
    QVariantList list = std::move(arguments);
    Invoke(target, list);
}

std::size_t Waiting()
{
    std::lock_guard lock(gMutex);
    std::size_t waiting = 0;
    // Finished calls stay queued until the drain ends, so they are skipped: three queued, one
    // finished, gives 2.
    for (const auto& call : gTargets)
        waiting += call->Finished ? 0 : 1;
    return waiting;
}

}  // namespace lumo::core::MainThreadExecutor
