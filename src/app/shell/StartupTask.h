#pragma once

#include "core/tasks/TaskJVQ.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace lumo::app {

// A task of the start-up queue. Its work runs on its own thread; a step that needs the user
// calls Suspend there, the main thread asks in UpdateUI (guarded by Waiting, since the task's
// timer keeps ticking inside a modal dialog) and then calls Resume.
class StartupTask : public core::TaskJVQ {
    Q_OBJECT
public:
    // The task's class name, as the start-up trace names it.
    virtual QString ClassName() const = 0;

    // Worker thread: marks the task for an update and waits until Resume (or the shutdown).
    void Suspend();
    // Main thread: lets a suspended worker go on.
    void Resume();

    // Main thread, when a termination signal ends the program: the work is asked to stop and a
    // work waiting for the user goes on, so that the task soon reports its end (Cancelled, or
    // PostRun when the work had finished). A task whose long work may be cut short safely
    // interrupts it here.
    virtual void EndForQuit();

    bool Waiting() const { return mWaiting; }
    void SetWaiting(bool waiting) { mWaiting = waiting; }

protected:
    StartupTask();

private:
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mSuspended = false;
    bool mResumedEarly = false;  // Resume came before Suspend
    bool mWaiting = false;
};

// Presents the database manager before the database is opened. `present` shows the manager
// modally and answers true when the user quit there; `enableAll` queues the normal tasks.
class DatabaseManagerStartupTask final : public StartupTask {
    Q_OBJECT
public:
    DatabaseManagerStartupTask(std::function<bool()> present, std::function<void()> enableAll);
    QString ClassName() const override { return QStringLiteral("DatabaseManagerStartupTask"); }
    qint64 Status() const { return mStatus; }

protected:
    void RunEvent() override;

private:
    void HandleUpdateUI();

    std::function<bool()> mPresent;
    std::function<void()> mEnableAll;
    qint64 mStatus = 0;
};

}  // namespace lumo::app
