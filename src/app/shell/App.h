#pragma once

#include "app/shell/ExceptionUploader.h"
#include "app/shell/ShellHooks.h"
#include "core/util/Application.h"
#include "preferences/Preferences.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLockFile;
class QTimer;

namespace lumo::core {
class Clock;
class LogMessageTimer;
}  // namespace lumo::core

namespace lumo::app {

class StartupTask;

// The application object: single-instance lock, start-up sequence and task queue, the
// application-wide timers, the quit path, crash handling and the application's menu commands.
// One per process, reached through App::Instance() (and core::App()). Main thread only, except
// HandleException and ShutdownStarted, which any thread may call.
class App final : public QObject, public core::Application {
    Q_OBJECT
public:
    static inline const QString kShortVersion = QStringLiteral("2.3.1");
    // The build stage: 0 development, 1 alpha, 2 beta, 3 final (as shipped).
    static constexpr int kStageCode = 3;

    explicit App(ShellHooks hooks, const core::Clock& clock, QObject* parent = nullptr);
    ~App() override;
    static App* Instance();

    // The Open event: lock, log, preferences, reference databases, history, timers, tasks.
    // False when start-up stopped (another instance runs, or the log cannot be opened).
    bool Open();

    // --- core::Application ---
    void HandleException(const core::RuntimeException& failure, bool noNotes) override;
    bool ShutdownStarted() const override { return mIsQuitting; }
    void QuitTheApp() override;
    // Sets the failure exit code and mExceptionQuit (no clean-up of the database at quit).
    void QuitBecauseItCannotGoOn() override;
    QString ShortVersion() const override { return kShortVersion; }
    int MajorVersion() const override { return 2; }
    int MinorVersion() const override { return 3; }
    int BugVersion() const override { return 1; }

    // Reports any failure (also outside the runtime family) and quits. Any thread.
    void HandleFailure(const std::exception* failure, bool noNotes = false);

    bool AutoQuit() const;
    bool ExceptionQuit() const { return mExceptionQuit; }
    // The program's exit code: 0, or 1 when start-up failed or the program ended because it could
    // not go on (the data folder, the log, the database, a crash).
    int ExitCode() const { return mExitCode; }
    bool OwnsInstanceLock() const { return mAppLock != nullptr; }
    static bool IsBeta(const QString& version);
    bool IsBeta() const { return IsBeta(kShortVersion); }

    // The steps of the start-up queue. The queue knows each task by its step, never by its class:
    // what follows a step's end (the check of the opened database, the move of the secrets) is
    // the step's own.
    enum class StartupStep {
        PresentDatabaseManager, // the database manager, before the database is opened
        OpenDatabase,           // the opening, upgrade and check of the database (makeDatabaseInitTask)
        StartupBackup,          // the backup due at start-up (makeDatabaseBackupTask)
    };

    // Start-up queue.
    void AddStartupTask(StartupStep step, const std::shared_ptr<StartupTask>& task);
    void EnableAllStartupTasks();
    void RunNextStartupTask();
    bool StartupDone() const { return mStartupDone; }
    // The trace of the start-up queue ("run X", "post run X", ...), for diagnostics.
    const QStringList& StartupTrace() const { return mStartupTrace; }

    // Registers the application object's menu handlers.
    void InstallMenuHandlers();
    // Menu commands.
    bool FileDatabaseManager();
    bool HelpTutorialsandSupport();
    bool HelpDiagnosticInformation();
    bool HelpAboutVantrelLumo();
    // The diagnostic upload window, opened with `text` as its comment, when the program has one.
    bool HasDiagnosticWindow() const { return bool(mHooks.showDiagnosticWindow); }
    void ShowDiagnosticWindow(const QString& text) const
    {
        if (mHooks.showDiagnosticWindow)
            mHooks.showDiagnosticWindow(text);
    }

    // A termination signal (a logout, a closed terminal, Ctrl+C): the program ends now through
    // the quit path, whatever shows. The running start-up task is asked to stop (and the quit
    // path follows its end), and every open question is answered as Escape answers it.
    void Terminate();

    // The quit path (CancelClose, then Close); runs at most once. No failure of one step skips
    // the steps after it: each is logged and the quit goes on. A step whose work runs beside the
    // window (the quit backup, the database clean-up) is waited for before the next step: with
    // `ended`, the event loop turns meanwhile (the windows paint, a termination signal stops the
    // work) and `ended` is called after the last step; without, as the event loop ends, the quit
    // path waits for it on the spot.
    void RunQuitPath(std::function<void()> ended = {});

    // Timer handlers.
    void CorruptCheckTimerAction();
    // Tells the user, once, that the database file is damaged and what to do; the program then
    // quits with exit code 1. The file itself is left as it is.
    void TellDatabaseDamaged();
    void BackupTimerAction();

    ExceptionUploader* Uploader() const { return mExceptionUploader; }

signals:
    void StartupFinished();

private:
    void StartupTaskPostRun(StartupStep step, StartupTask* task);
    // After the database was opened: a failure quits; else the secrets of an older release move
    // to the keychain beside the window, and the next step runs once they have.
    void DatabaseOpened(StartupTask& task);
    void StartupTaskCancelled(StartupTask* task);
    // The quit path once the task's work has returned (EndNow).
    void EndAfterWork(const std::shared_ptr<StartupTask>& task);
    void Startup();
    void TellUser(const QString& message, const QString& explanation, bool quit);
    void EndNow();
    // One step of the quit path; it answers the work beside the window that the quit path then
    // waits for, or an empty handle.
    struct QuitStage {
        const char* name;
        std::function<core::WorkHandle()> run;
    };
    // The steps of the framework's two quit events, in order.
    std::vector<QuitStage> CancelCloseStages();
    void Close();
    // Runs the quit path's steps from the next one on, until one leaves work to wait for.
    void RunQuitStages();
    // The event loop ends (aboutToQuit): the quit path runs now, or, waiting for work, finishes
    // here.
    void EndQuitPathNow();

    ShellHooks mHooks;
    const core::Clock& mClock;
    std::unique_ptr<QLockFile> mAppLock;
    // Set on the main thread, read from any thread (ShutdownStarted).
    std::atomic<bool> mIsQuitting = false;
    bool mExceptionQuit = false;
    bool mQuitPathDone = false;
    bool mTerminating = false;
    bool mEndScheduled = false;
    std::deque<QuitStage> mQuitStages;
    // Called after the quit path's last step; set when the quit path may let the event loop turn.
    std::function<void()> mQuitEnded;
    // The work beside the window the quit path waits for (a termination cancels it), or none.
    core::WorkHandle mQuitWork;
    // The quit's check whether the database needs its clean-up: written by the check's work,
    // read once it has ended; empty until then, and when the check never ran.
    std::shared_ptr<std::optional<bool>> mCleanupDue;
    // Held from the start of the quit path to its last steps: what the windows and services store
    // as they close is written to the settings file once.
    std::unique_ptr<preferences::Preferences::SaveHold> mSettingsHold;
    bool mStartupDone = false;
    bool mToldDatabaseDamaged = false;
    QTimer* mCorruptCheckTimer = nullptr;
    QTimer* mBackupTimer = nullptr;
    core::LogMessageTimer* mLogMessageTimer = nullptr;
    int mExitCode = 0;
    struct QueuedStartupTask {
        StartupStep step;
        std::shared_ptr<StartupTask> task;
    };
    std::deque<QueuedStartupTask> mStartupTasks;
    std::shared_ptr<StartupTask> mRunningTask;
    QPointer<ExceptionUploader> mExceptionUploader;
    QStringList mStartupTrace;
};

}  // namespace lumo::app
