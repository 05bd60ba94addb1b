/*
 * Lets a start-up task's worker stop until the main thread has the user's answer. Suspend and
 * Resume hand over through two flags under one mutex, so that either may come first. For
 * DatabaseManagerStartupTask the worker does nothing but wait while HandleUpdateUI presents the
 * manager.
 */
#include "app/shell/StartupTask.h"

#include "core/util/Application.h"

#include <chrono>

namespace lumo::app {

StartupTask::StartupTask() = default;

void StartupTask::Suspend()
{
    std::unique_lock lock(mMutex);
    // Resume has already come and is used up here; without this flag the worker would wait for a
    // call that has passed.
    if (mResumedEarly) {
        mResumedEarly = false;
        return;
    }
    mSuspended = true;
    Invalidate();
    while (mSuspended) {
        // The wait frees the mutex so that Resume can take it, and lasts at most about 200 ms so
        // that a shutdown is seen without a notification.
        mWake.wait_for(lock, std::chrono::milliseconds(200));
        if (core::App() && core::App()->ShutdownStarted() && mSuspended) {
            mSuspended = false;
            break;
        }
    }
}

void StartupTask::Resume()
{
    {
        std::lock_guard lock(mMutex);
        if (mSuspended)
            mSuspended = false;
        else
            mResumedEarly = true;
    }
    mWake.notify_all();
}

void StartupTask::EndForQuit()
{
    // Cancelled first, so that the worker woken by Resume already finds the stop.
    Cancel();
    Resume();
}

DatabaseManagerStartupTask::DatabaseManagerStartupTask(std::function<bool()> present, std::function<void()> enableAll)
    : mPresent(std::move(present)), mEnableAll(std::move(enableAll))
{
    connect(this, &TaskJVQ::UpdateUI, this, &DatabaseManagerStartupTask::HandleUpdateUI);
}

void DatabaseManagerStartupTask::RunEvent()
{
    Suspend();
}

void DatabaseManagerStartupTask::HandleUpdateUI()
{
    if (Waiting())
        return;
    SetWaiting(true);
    const bool quitting = mPresent ? mPresent() : false;
    if (quitting)
        mStatus = 0;
    else if (mEnableAll)
        mEnableAll();
    // Comes after enableAll, so that the normal tasks are queued before this one can end.
    Resume();
    SetWaiting(false);
}

}  // namespace lumo::app
