#include "app/shell/App.h"
#include "app/updater/Logger.h"

#include "app/shell/CrashHandler.h"
#include "app/shell/DiagnosticSummary.h"
#include "app/shell/ExceptionUploader.h"
#include "app/shell/GlobalConstants.h"
#include "app/shell/MenuBars.h"
#include "app/shell/MenuDispatcher.h"
#include "app/shell/StartupTask.h"
#include "app/shell/WindowAbout.h"
#include "app/shell/WindowExceptionHandler.h"
#include "core/tasks/WorkCarrier.h"
#include "core/trace/LogMessageItem.h"
#include "core/trace/LogTracers.h"
#include "core/util/Clock.h"
#include "core/util/FileErrors.h"
#include "core/util/WholeFileWriter.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "platform/MainThread.h"
#include "platform/OpenDialogs.h"
#include "preferences/AppFolders.h"
#include "preferences/AppPreferences.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QNetworkInterface>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace lumo::app {

namespace {

App* gApp = nullptr;

// One step of the quit path. A failure (a full disk as the history writes "Lumo Ended", say) is
// logged and the quit goes on with the next step: the settings, the database, the history and the
// lock are each closed whatever failed before them.
template <class Step> void QuitStep(const char* name, Step&& step)
{
    auto tell = [name](const QString& what) {
        core::LogTracers::AppGrpTrc().Error(QStringLiteral("App.QuitStep"), QStringLiteral("{0} failed: {1}"),
                                            QString::fromLatin1(name), what);
        qWarning().noquote() << "The quit step" << name << "failed:" << what;
    };
    try {
        step();
    } catch (const core::RuntimeException& failure) {
        tell(failure.Message());
    } catch (const std::exception& failure) {
        tell(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        tell(QStringLiteral("an unknown failure"));
    }
}

// The quit's close of a window, as its close box closes it; once its dialogs have returned.
void CloseWindow(QWidget* window)
{
    platform::OpenDialogs::CloseWhenFree(window, [window] {
        if (window->isVisible())
            window->close();
    });
}

// Answers every open question, file dialog and message as Escape answers it, topmost first.
void AnswerOpenDialogsAsEscape()
{
    while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        dialog->done(QDialog::Rejected);
        if (dialog->isVisible())
            break; // a dialog that refuses to close: what lies below stays as it is
    }
}

// True when the process that holds `lock` (a lock another holds) has ended, on this computer: its
// process id runs no longer, or runs another program now.
bool LeftByAnEndedProcess(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString program;
    if (!lock.getLockInfo(&pid, &host, &program) || pid <= 0)
        return false;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    const QString running =
        QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName();
    return !running.isEmpty() && !program.isEmpty() && running != program;
}

// Why no file can be written into `folder`, in the system's words; nothing when one can. Tried
// with a file of no name there, written as the lock is: nothing is left of it, whatever comes.
std::optional<QString> WriteFailure(const QString& folder)
{
#if defined(O_TMPFILE)
    int error = 0;
    const int file = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (file < 0) {
        error = errno;
    } else {
        const QByteArray bytes(64, '\n');
        if (::write(file, bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size()))
            error = errno != 0 ? errno : ENOSPC;
        ::close(file);
    }
    if (error != 0 && error != EOPNOTSUPP && error != EISDIR) // where the file system has such files
        return core::FileErrors::SystemReason(error);
    if (error == 0)
        return std::nullopt;
#endif
    // Not known from such a file: a full disk is still known.
    const QString reason = core::FileErrors::Reason(QFile(), 0, folder);
    return reason == core::FileErrors::SystemReason(ENOSPC) ? std::optional<QString>(reason) : std::nullopt;
}

}  // namespace

App::App(ShellHooks hooks, const core::Clock& clock, QObject* parent)
    : QObject(parent), mHooks(std::move(hooks)), mClock(clock)
{
    gApp = this;
    core::InstallApp(this);
    MenuDispatcher::Instance().SetQuitAction([this] { QuitTheApp(); });
    if (qApp)
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { EndQuitPathNow(); });
}

App::~App()
{
    if (gApp == this) {
        gApp = nullptr;
        core::InstallApp(nullptr);
    }
    MenuDispatcher::Instance().SetQuitAction({});
    if (mTerminating)
        platform::OpenDialogs::EndDialogsAsTheyOpen(false);
}

App* App::Instance()
{
    return gApp;
}

bool App::AutoQuit() const
{
    return QGuiApplication::quitOnLastWindowClosed();
}

bool App::Open()
{
    try {
        // Single-instance lock; a lock left by a process that died is taken over.
        const QString lockPath = preferences::AppFolders::ApplicationSupport() + QStringLiteral("/Vantrel Lumo.lock");
        auto lock = std::make_unique<QLockFile>(lockPath);
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            mExceptionQuit = true;
            const QString folder = QFileInfo(lockPath).absolutePath();
            const bool held = lock->error() == QLockFile::LockFailedError;
            // A lock whose holder has ended is taken over where the folder can be written (a lock
            // of the take-over is written beside it first): it stays only where it cannot be.
            const std::optional<QString> unwritable =
                held && !LeftByAnEndedProcess(*lock) ? std::nullopt : WriteFailure(folder);
            if (held && !unwritable) {
                platform::Dialogs().Inform(QStringLiteral("Please only run one instance of Vantrel Lumo at a time"));
            } else {
                // Not another instance: the data folder cannot be written.
                mExitCode = 1;
                const QString reason = unwritable ? *unwritable
                                       : lock->error() == QLockFile::PermissionError
                                           ? core::FileErrors::SystemReason(EACCES)
                                           : core::FileErrors::Reason(QFile(lockPath), 0, folder);
                platform::Dialogs().Inform(
                    QStringLiteral("Vantrel Lumo cannot write to its data folder"),
                    QStringLiteral(
                        "It cannot write its files there: %1.\n\nPlease check that the folder \"%2\" "
                        "exists, that you may write to it and that its disk has room. Vantrel Lumo will "
                        "now shut down.")
                        .arg(reason, QDir::toNativeSeparators(folder)));
            }
            QuitTheApp();
            return false;
        }
        mAppLock = std::move(lock);
        // Made with the user's umask; it is the program's own file like the others of its folder.
        QFile::setPermissions(lockPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        core::LogTracers::InitTracers();

        // The updater log, started afresh at every start.
        Logger::TurnOn();
        if (!Logger::SetLogFile(preferences::AppFolders::LogFile())) {
            mExitCode = 1;
            TellUser(QStringLiteral("Unable to open log file"), {}, true);
            return false;
        }

        if (mHooks.openXmlPreferences)
            mHooks.openXmlPreferences();

        const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
        if (keys & (Qt::AltModifier | Qt::ControlModifier))
            platform::DesktopServices::OpenFolder(preferences::AppFolders::ApplicationSupport());

        const QStringList missing = preferences::AppFolders::InstallReferenceDatabases();
        for (const QString& file : missing)
            qWarning().noquote() << "Shipped reference database not found:" << file;

        if (mHooks.connectHistory)
            mHooks.connectHistory(preferences::AppFolders::ApplicationSupport() + QStringLiteral("/Events.sqlite"));
        if (mHooks.addHistoryLog)
            mHooks.addHistoryLog(QStringLiteral("Lumo Started"));

        mCorruptCheckTimer = new QTimer(this);
        mCorruptCheckTimer->setInterval(1000);
        connect(mCorruptCheckTimer, &QTimer::timeout, this, &App::CorruptCheckTimerAction);
        mCorruptCheckTimer->start();
        mBackupTimer = new QTimer(this);
        mBackupTimer->setInterval(3'600'000);
        connect(mBackupTimer, &QTimer::timeout, this, &App::BackupTimerAction);
        mBackupTimer->start();

        const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
        const bool requested = !shift && mHooks.databaseManagerAtStartup && mHooks.databaseManagerAtStartup();
        if (shift || requested) {
            if (mHooks.setDatabaseManagerAtStartup)
                mHooks.setDatabaseManagerAtStartup(false);
            if (mHooks.writeXmlPreferences)
                mHooks.writeXmlPreferences();
        }
        // Without a database manager to present, the normal start-up tasks run.
        if ((shift || requested) && mHooks.presentDatabaseManager) {
            AddStartupTask(StartupStep::PresentDatabaseManager,
                           core::TaskJVQ::Create<DatabaseManagerStartupTask>(
                               mHooks.presentDatabaseManager, [this] { EnableAllStartupTasks(); }));
        } else {
            EnableAllStartupTasks();
        }

        QGuiApplication::setQuitOnLastWindowClosed(false);
        RunNextStartupTask();

        mLogMessageTimer = new core::LogMessageTimer(this);
        core::LogTracers::AppGrpTrc().Info(QStringLiteral("App.Open"), QStringLiteral("Starting App"));
        return true;
    } catch (const std::exception& failure) {
        HandleFailure(&failure);
        return false;
    }
}

void App::AddStartupTask(StartupStep step, const std::shared_ptr<StartupTask>& task)
{
    mStartupTasks.push_back({step, task});
}

void App::EnableAllStartupTasks()
{
    if (mHooks.makeDatabaseInitTask)
        AddStartupTask(StartupStep::OpenDatabase, mHooks.makeDatabaseInitTask());
    if (mHooks.makeDatabaseBackupTask)
        AddStartupTask(StartupStep::StartupBackup, mHooks.makeDatabaseBackupTask());
}

void App::RunNextStartupTask()
{
    if (mIsQuitting)
        return;  // once quitting has begun, start-up does not go on
    if (mStartupTasks.empty()) {
        mStartupTrace.append(QStringLiteral("finished tasks, calling Startup"));
        Startup();
        mStartupTrace.append(QStringLiteral("finished tasks, ret from Startup"));
        return;
    }
    const StartupStep step = mStartupTasks.front().step;
    mRunningTask = mStartupTasks.front().task;
    mStartupTasks.pop_front();
    mStartupTrace.append(QStringLiteral("run %1").arg(mRunningTask->ClassName()));
    StartupTask* task = mRunningTask.get();
    connect(
        task, &core::TaskJVQ::PostRun, this, [this, step, task] { StartupTaskPostRun(step, task); },
        Qt::SingleShotConnection);
    connect(
        task, &core::TaskJVQ::Cancelled, this, [this, task] { StartupTaskCancelled(task); },
        Qt::SingleShotConnection);
    task->Run();
}

void App::StartupTaskCancelled(StartupTask* task)
{
    mStartupTrace.append(QStringLiteral("cancelled %1").arg(task->ClassName()));
    auto keep = std::move(mRunningTask);
    if (mTerminating)
        EndAfterWork(keep);
}

void App::EndAfterWork(const std::shared_ptr<StartupTask>& task)
{
    // A cancelled task reports its end before its work has returned, and the quit path closes the
    // database that work may still use (an upgrade runs to its end): the window keeps turning
    // meanwhile, and the quit goes on when the carrier tells the work's end.
    if (task && task->Work().IsRunning()) {
        task->Work().WhenEnded(this, [this] { EndNow(); });
        return;
    }
    EndNow();
}

void App::StartupTaskPostRun(StartupStep step, StartupTask* task)
{
    mStartupTrace.append(QStringLiteral("post run %1").arg(task->ClassName()));
    auto keep = std::move(mRunningTask);
    if (mTerminating) {
        EndAfterWork(keep);
        return;
    }
    switch (step) {
    case StartupStep::OpenDatabase:
        DatabaseOpened(*task);
        return;
    case StartupStep::PresentDatabaseManager:
    case StartupStep::StartupBackup:
        break;
    }
    if (mIsQuitting)
        return;
    RunNextStartupTask();
}

void App::DatabaseOpened(StartupTask& task)
{
    if (mHooks.databaseInitSucceeded && !mHooks.databaseInitSucceeded(task)) {
        mExitCode = 1;
        // A damaged file is told here: the quit would come before the corruption check's timer.
        // Other failures were told by the task itself.
        if (mHooks.databaseCorrupted && mHooks.databaseCorrupted()) {
            TellDatabaseDamaged();
            return;
        }
        QuitTheApp();
        return;
    }
    if (mIsQuitting)
        return;
    if (!mHooks.moveSecretsToKeychain) {
        RunNextStartupTask();
        return;
    }
    // The move waits for the keychain's answers and writes the rows it empties: beside the
    // window. The next task (the start-up backup, which copies the file) runs once it has
    // ended; a quit meanwhile waits for it as for any long work.
    const core::WorkHandle move(core::WorkCarrier::Start<void>(
        QStringLiteral("Moving the secrets of an older release to the keychain"),
        [move = mHooks.moveSecretsToKeychain](core::WorkControl&) { move(); }));
    move.WhenEnded(this, [this] { RunNextStartupTask(); });
}

void App::Startup()
{
    if (mHooks.createMeterManager)
        mHooks.createMeterManager();
    if (mHooks.showMainWindow)
        mHooks.showMainWindow();
    if (mHooks.startServices)
        mHooks.startServices();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    mExceptionUploader = new ExceptionUploader(preferences::AppFolders::ExceptionsFolder(), kShortVersion, this);
    mExceptionUploader->SetURL(GlobalConstants::ExceptionUploadURL());
    mExceptionUploader->Begin();
    mStartupDone = true;
    emit StartupFinished();
}

void App::TellUser(const QString& message, const QString& explanation, bool quit)
{
    // Shown at once on the main thread; a worker waits until the main thread has shown it.
    core::LogMessageItem::Add(message, explanation, quit);
}

void App::QuitTheApp()
{
    if (!platform::MainThread::IsCurrent()) {
        platform::MainThread::Post([this] { QuitTheApp(); }, this);
        return;
    }
    if (mIsQuitting)
        return;
    mIsQuitting = true;
    if (!AutoQuit()) {
        QGuiApplication::setQuitOnLastWindowClosed(true);
        // With no window left that could close, the application ends now.
        bool anyVisible = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            anyVisible = anyVisible || widget->isVisible();
        if (!anyVisible)
            EndNow();
        return;
    }
    EndNow();
}

void App::QuitBecauseItCannotGoOn()
{
    if (!platform::MainThread::IsCurrent()) {
        platform::MainThread::Post([this] { QuitBecauseItCannotGoOn(); }, this);
        return;
    }
    if (!mIsQuitting) {
        mExceptionQuit = true;
        mExitCode = 1;
    }
    // It ends now, as the user was told: not once the last window is closed, which a quit waits
    // for before the start-up has ended.
    mIsQuitting = true;
    EndNow();
}

void App::EndNow()
{
    if (mEndScheduled)
        return;
    mEndScheduled = true;
    // The quit path ends the event loop itself once its last step is done: a window closing
    // meanwhile (the last one, as the quit closes them) must not end it while the quit backup or
    // the clean-up still runs beside the window.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The quit path closes every window and then the database: not while a dialog is open (the
    // code that opened it goes on in its window once it returns). The open dialogs are answered
    // as Escape answers them, and the quit path follows once they have returned.
    platform::OpenDialogs::EndAll([this, app = QPointer<App>(this)] {
        if (app)
            RunQuitPath([this] { QCoreApplication::exit(mExitCode); });
    });
}

void App::Terminate()
{
    if (!platform::MainThread::IsCurrent()) {
        platform::MainThread::Post([this] { Terminate(); }, this);
        return;
    }
    // No question can be answered now, nor any that a window closing on the quit path asks: each
    // ends as it opens, and its window goes with Cancel's answer.
    platform::OpenDialogs::EndDialogsAsTheyOpen(true);
    if (mQuitPathDone) {
        // The quit path waits for the quit backup or the clean-up: it stops, leaving nothing
        // half made, and the quit goes on, leaving what is left of them to the next start.
        mTerminating = true;
        mQuitWork.Cancel();
        return;
    }
    if (mTerminating)
        return;
    mTerminating = true;
    mIsQuitting = true;
    QGuiApplication::setQuitOnLastWindowClosed(true);
    AnswerOpenDialogsAsEscape();
    // A start-up task's work may still use the database: the quit path follows its end.
    if (mRunningTask && mRunningTask->IsStarted()) {
        mRunningTask->EndForQuit();
        return;
    }
    EndNow();
}

void App::RunQuitPath(std::function<void()> ended)
{
    if (mQuitPathDone)
        return;
    mQuitPathDone = true;
    if (!mAppLock) {
        // Another instance owns the data: nothing of the quit path is ours to do.
        if (ended)
            ended();
        return;
    }
    mQuitEnded = std::move(ended);
    mQuitStages = {
        {"hold the settings",
         [this] {
             mSettingsHold = std::make_unique<preferences::Preferences::SaveHold>(preferences::NativeStore());
             return core::WorkHandle();
         }},
        // Long work beside the window (a copy, an import, a removal) stops first and is waited
        // for, a bounded time, so that what it writes is finished or undone before the database
        // closes; a termination must end the program within a few seconds whatever runs.
        {"stop the long work",
         [] {
             if (!core::WorkCarrier::StopAll(core::WorkCarrier::kQuitWaitMilliseconds))
                 qWarning().noquote() << "Long work still running at the quit:" << core::WorkCarrier::RunningCount();
             return core::WorkHandle();
         }},
        // The meters and the background work end first, so that the saves in flight are
        // finished before the quit backup copies the database.
        {"stop the services",
         [this] {
             if (mHooks.stopServices)
                 mHooks.stopServices();
             return core::WorkHandle();
         }},
        {"save the waiting readings",
         [this] { return mHooks.saveWaitingReadings ? mHooks.saveWaitingReadings() : core::WorkHandle(); }},
    };
    for (QuitStage& stage : CancelCloseStages())
        mQuitStages.push_back(std::move(stage));
    mQuitStages.push_back({"close the windows", [] {
                               for (QWidget* widget : QApplication::topLevelWidgets()) {
                                   if (widget->isVisible())
                                       CloseWindow(widget);
                               }
                               return core::WorkHandle();
                           }});
    mQuitStages.push_back({"close", [this] {
                               Close();
                               return core::WorkHandle();
                           }});
    RunQuitStages();
}

void App::RunQuitStages()
{
    while (!mQuitStages.empty()) {
        const QuitStage stage = std::move(mQuitStages.front());
        mQuitStages.pop_front();
        core::WorkHandle work;
        QuitStep(stage.name, [&] { work = stage.run(); });
        if (!work.IsRunning())
            continue;
        if (mQuitEnded) {
            // The window's thread turns while the work runs; the next step follows its end.
            mQuitWork = work;
            work.WhenEnded(this, [this] {
                if (!mQuitWork.IsValid())
                    return;  // the event loop ended meanwhile: the quit path went on then
                mQuitWork = {};
                RunQuitStages();
            });
            return;
        }
        // The event loop is ending: nothing could continue the quit path later. A failure the
        // work handed to the window's thread as it ended is told before the quit goes on.
        while (!work.Wait(1000)) {
        }
        QCoreApplication::sendPostedEvents();
    }
    std::function<void()> ended = std::move(mQuitEnded);
    mQuitEnded = nullptr;
    if (ended)
        ended();
}

void App::EndQuitPathNow()
{
    if (!mQuitPathDone) {
        RunQuitPath();
        return;
    }
    if (!mQuitWork.IsValid())
        return;  // the quit path does not wait for work (it is over, or runs its last step)
    // The event loop ends while the quit path waits for work beside the window: nothing would
    // continue it later, so it waits here and runs its remaining steps now.
    const core::WorkHandle work = std::exchange(mQuitWork, core::WorkHandle());
    mQuitEnded = nullptr;
    while (!work.Wait(1000)) {
    }
    QCoreApplication::sendPostedEvents();
    RunQuitStages();
}

std::vector<App::QuitStage> App::CancelCloseStages()
{
    auto nothing = [](const std::function<void()>& hook) {
        if (hook)
            hook();
        return core::WorkHandle();
    };
    // A debt owed to the next start is on the disk before the quit goes on, and its save may wait
    // for the disk: it is set beside the window.
    auto owe = [](const char* what, const std::function<void()>& hook) {
        if (!hook)
            return core::WorkHandle();
        return core::WorkHandle(core::WorkCarrier::Start<void>(QString::fromLatin1(what),
                                                               [hook](core::WorkControl&) { hook(); }));
    };
    std::vector<QuitStage> stages = {
        {"back up",
         [this, owe] {
             core::LogTracers::AppGrpTrc().Debug(QStringLiteral("App.CancelClose"), QStringLiteral("entry"));
             if (mTerminating)
                 return owe("Owing the quit backup", mHooks.deferQuitBackup);
             return mHooks.backup ? mHooks.backup(1) : core::WorkHandle();
         }},
        {"release the backup", [this, nothing] { return nothing(mHooks.releaseBackup); }},
        {"save the help data",
         [this] { return mHooks.saveHelpData ? mHooks.saveHelpData() : core::WorkHandle(); }},
        // An application that ends because it cannot go on offers no clean-up and writes no
        // object listing. Nor does a damaged database get one, now or owed to the next start: its
        // checks fail on the damage, and a failed check reads as a clean-up needed, which would
        // write to the file the user was told is kept as it is. A termination (a logout) must end
        // within seconds: like the quit backup, the clean-up (a VACUUM of the whole file) is left
        // to the next start.
        // The check reads the database and may write what it found there: beside the window.
        {"check the database",
         [this] {
             mCleanupDue.reset();
             if (mExceptionQuit || (mHooks.databaseCorrupted && mHooks.databaseCorrupted()) ||
                 !mHooks.databaseNeedsCleanup)
                 return core::WorkHandle();
             auto due = std::make_shared<std::optional<bool>>();
             mCleanupDue = due;
             return core::WorkHandle(core::WorkCarrier::Start<void>(
                 QStringLiteral("Checking the database at the quit"),
                 [due, check = mHooks.databaseNeedsCleanup](core::WorkControl&) { *due = check(); }));
         }},
        {"clean up the database",
         [this, owe] {
             const std::shared_ptr<std::optional<bool>> due = std::exchange(mCleanupDue, nullptr);
             // A termination that came before the check began leaves the check to the next start.
             if (!due || !due->value_or(mTerminating))
                 return core::WorkHandle();
             if (mTerminating)
                 return owe("Owing the database clean-up", mHooks.deferDatabaseCleanup);
             const QWidgetList windows = QApplication::topLevelWidgets();
             for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
                 if ((*it)->isVisible())
                     CloseWindow(*it);
             }
             return mHooks.runDatabaseCleanup ? mHooks.runDatabaseCleanup() : core::WorkHandle();
         }},
        {"list the live objects",
         [this] {
             if (mExceptionQuit)
                 return core::WorkHandle();
             // Diagnostic listing of live widgets by class.
             auto& trace = core::LogTracers::AppGrpTrc();
             QMap<QString, int> counts;
             for (QWidget* widget : QApplication::allWidgets())
                 ++counts[QString::fromLatin1(widget->metaObject()->className())];
             for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                 trace.Debug(QStringLiteral("App.CancelClose"), QStringLiteral("{0} {1}"), it.key(),
                             qint64(it.value()));
             return core::WorkHandle();
         }},
    };
    return stages;
}

void App::Close()
{
    core::LogTracers::AppGrpTrc().Debug(QStringLiteral("App.Close"), QStringLiteral("start"));
    if (mLogMessageTimer)
        mLogMessageTimer->Stop();
    if (mHooks.addHistoryLog)
        QuitStep("log the end in the history",
                 [this] { mHooks.addHistoryLog(QStringLiteral("Lumo Ended")); });
    if (mHooks.writeXmlPreferences)
        QuitStep("write the preferences file", mHooks.writeXmlPreferences);
    if (mHooks.closeDatabase)
        QuitStep("close the database", mHooks.closeDatabase);
    if (mHooks.closeHistory)
        QuitStep("close the history", mHooks.closeHistory);
    QuitStep("write the settings", [this] { mSettingsHold.reset(); });
    // The settings files are saved beside the window: the program ends once they are on the disk.
    QuitStep("wait for the settings files", [] {
        if (!core::WholeFileWriter::WaitForAllSaves(core::WorkCarrier::kQuitWaitMilliseconds))
            qWarning().noquote() << "A settings file was still being saved at the quit";
    });
    if (mAppLock) {
        mAppLock->unlock();
        mAppLock.reset();
    }
    QuitStep("remove the temporary files", [] { preferences::AppFolders::CleanupTempFiles(); });
    core::LogTracers::AppGrpTrc().Debug(QStringLiteral("App.Close"), QStringLiteral("end"));
}

void App::CorruptCheckTimerAction()
{
    if (!mHooks.databaseCorrupted || !mHooks.databaseCorrupted())
        return;
    TellDatabaseDamaged();
}

void App::TellDatabaseDamaged()
{
    if (mCorruptCheckTimer)
        mCorruptCheckTimer->stop();
    // The start-up task, the corruption check and a failure of the damaged file may each find it.
    if (mToldDatabaseDamaged)
        return;
    mToldDatabaseDamaged = true;
    mExitCode = 1;
    const QString advice = mHooks.databaseRecoveryAdvice ? mHooks.databaseRecoveryAdvice() : QString();
    TellUser(QStringLiteral("Database is corrupted and cannot be used"),
             (advice.isEmpty() ? QString() : advice + QStringLiteral("\n\n")) +
                 QStringLiteral("Vantrel Lumo will now shut down."),
             true);
}

void App::BackupTimerAction()
{
    try {
        if (mHooks.backup)
            mHooks.backup(2);
    } catch (const std::exception& failure) {
        HandleFailure(&failure);
    }
}

bool App::IsBeta(const QString& version)
{
    for (const QString& text : {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("fc")}) {
        if (version.indexOf(text) >= 1)
            return true;
    }
    return false;
}

void App::HandleException(const core::RuntimeException& failure, bool noNotes)
{
    HandleFailure(&failure, noNotes);
}

void App::HandleFailure(const std::exception* failure, bool noNotes)
{
    // A statement that failed on a damaged file (the meters loaded from a malformed page, say) is
    // the damaged database the user is told of, not a fault of the program: no crash window comes
    // over that message and no crash report is written.
    const auto* runtime = dynamic_cast<const core::RuntimeException*>(failure);
    if (runtime && runtime->TypeName() == core::DatabaseException().TypeName() && mHooks.databaseCorrupted &&
        mHooks.databaseCorrupted()) {
        core::LogTracers::AppGrpTrc().Error(QStringLiteral("App.HandleFailure"),
                                            QStringLiteral("on the damaged database: {0}"),
                                            runtime->Message());
        TellDatabaseDamaged();
        return;
    }
    CrashHandler::Environment env;
    env.exceptionsFolder = [] { return preferences::AppFolders::ExceptionsFolder(); };
    env.promptForNotes = [noNotes]() -> QString {
        if (noNotes)
            return QStringLiteral("n/a");
        return WindowExceptionHandler::PromptForNotes();
    };
    env.inform = [this](const QString& message, const QString& explanation) { TellUser(message, explanation, false); };
    env.databaseId = mHooks.databaseId;
    env.quit = [this] {
        mExceptionQuit = true;
        mExitCode = 1;
        QuitTheApp();
    };
    env.version = kShortVersion;
    env.platform = CrashHandler::PlatformVersion();
    env.systemMac = CrashHandler::SystemMacAddress();
    env.appPath = QCoreApplication::applicationDirPath();
    CrashHandler(mClock, env).Handle(failure);
}

void App::InstallMenuHandlers()
{
    auto& dispatcher = MenuDispatcher::Instance();
    // A command whose window is not part of this program stays disabled rather than doing nothing
    // (the Hex Inspector's item is enabled by the main window, which serves it).
    auto hook = [&dispatcher](const QString& name, const std::function<void()>& action) {
        QAction* item = CommonMenuBar::Instance().Item(name);
        if (item && name != QLatin1String("HelpHexViewer")) {
            item->setProperty("autoEnable", bool(action));
            item->setEnabled(bool(action));
        }
        if (action)
            dispatcher.SetApplicationHandler(name, [action] {
                action();
                return true;
            });
    };
    // "Database Manager..." acts only where there is a database manager to present at the restart.
    const bool haveManager = bool(mHooks.presentDatabaseManager);
    dispatcher.SetApplicationHandler(QStringLiteral("FileDatabaseManager"),
                                     haveManager ? MenuDispatcher::Handler([this] { return FileDatabaseManager(); })
                                                 : MenuDispatcher::Handler());
    if (QAction* item = CommonMenuBar::Instance().Item(QStringLiteral("FileDatabaseManager"))) {
        item->setProperty("autoEnable", haveManager);
        item->setEnabled(haveManager);
    }
    dispatcher.SetApplicationHandler(QStringLiteral("HelpTutorialsandSupport"),
                                     [this] { return HelpTutorialsandSupport(); });
    dispatcher.SetApplicationHandler(QStringLiteral("HelpDiagnosticInformation"),
                                     [this] { return HelpDiagnosticInformation(); });
    dispatcher.SetApplicationHandler(QStringLiteral("HelpAboutVantrelLumo"), [this] { return HelpAboutVantrelLumo(); });
    hook(QStringLiteral("FileExport"), mHooks.showExportWindow);
    hook(QStringLiteral("HelpCreateBackup"), mHooks.presentDatabaseBackup);
    hook(QStringLiteral("HelpFeedback"), mHooks.showFeedback);
    hook(QStringLiteral("HelpHexViewer"), mHooks.showHexInspector);
    hook(QStringLiteral("HelpOptimizeDatabase"), mHooks.presentOptimizeDialog);
    hook(QStringLiteral("HelpRevisionNotes"), mHooks.showRevisionNotes);
}

bool App::FileDatabaseManager()
{
    platform::MessageRequest request;
    request.icon = platform::DialogIcon::Caution;
    request.actionButton = QStringLiteral("Quit Now");
    request.cancelButton = QStringLiteral("Cancel");
    request.message = QStringLiteral("The Database Manager requires you to quit and restart the Lumo application.");
    request.explanation = QStringLiteral(
        "You can also invoke the Database Manager by holding down the Shift key when you start the application.");
    if (platform::Dialogs().ShowMessage(request) != platform::DialogResult::Action)
        return true;
    if (mHooks.setDatabaseManagerAtStartup)
        mHooks.setDatabaseManagerAtStartup(true);
    QuitTheApp();
    return true;
}

bool App::HelpTutorialsandSupport()
{
    int interfaces = 0;
    bool up = false;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        ++interfaces;
        up = up || (interface.flags().testFlag(QNetworkInterface::IsUp) &&
                    interface.flags().testFlag(QNetworkInterface::IsRunning));
    }
    if (up && interfaces > 0)
        platform::DesktopServices::OpenLink(GlobalConstants::SupportPageURL());
    else
        platform::Dialogs().Inform(QStringLiteral("An internet connection is required in to use this feature!"));
    return true;
}

bool App::HelpDiagnosticInformation()
{
    if (!mHooks.showDiagnosticWindow)
        return false;
    QString text;
    if (mHooks.diagnosticMeterSummary)
        text = mHooks.diagnosticMeterSummary();
    else
        text = DiagnosticSummary::Build(kShortVersion, CrashHandler::PlatformVersion(), std::nullopt);
    mHooks.showDiagnosticWindow(text);
    return true;
}

bool App::HelpAboutVantrelLumo()
{
    WindowAbout::Show(kShortVersion);
    return true;
}

}  // namespace lumo::app
