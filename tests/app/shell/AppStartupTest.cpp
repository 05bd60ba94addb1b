#include "preferences/UserDefaults.h"
#include "app/shell/App.h"
#include "app/shell/MenuBars.h"
#include "app/shell/MenuDispatcher.h"
#include "app/shell/ShellTestSupport.h"
#include "app/shell/StartupTask.h"
#include "core/tasks/WorkCarrier.h"
#include "core/trace/Logog.h"
#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"
#include "platform/DialogService.h"
#include "storage/StorageHooks.h"
#include "support/FileWrites.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QCloseEvent>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

using namespace lumo;

namespace {

// A start-up task that only records that it ran.
class ProbeTask final : public app::StartupTask {
public:
    ProbeTask(QString name, QStringList* ran) : mName(std::move(name)), mRan(ran) {}
    QString ClassName() const override { return mName; }

protected:
    void RunEvent() override {}

private:
    QString mName;
    QStringList* mRan;
};

struct Probe {
    QStringList ran;
    QStringList history;
    bool initSucceeds = true;
    bool managerRequested = false;
    int managerPresented = 0;
    int xmlWrites = 0;
    int startups = 0;
    QList<int> backups;

    app::ShellHooks Hooks()
    {
        app::ShellHooks hooks;
        hooks.databaseManagerAtStartup = [this] { return managerRequested; };
        hooks.setDatabaseManagerAtStartup = [this](bool value) { managerRequested = value; };
        hooks.writeXmlPreferences = [this] { ++xmlWrites; };
        hooks.addHistoryLog = [this](const QString& line) { history.append(line); };
        hooks.makeDatabaseInitTask = [this] {
            return core::TaskJVQ::Create<ProbeTask>(QStringLiteral("DatabaseInitStartupTask"), &ran);
        };
        hooks.makeDatabaseBackupTask = [this] {
            return core::TaskJVQ::Create<ProbeTask>(QStringLiteral("DatabaseBackupStartupTask"), &ran);
        };
        hooks.databaseInitSucceeded = [this](const app::StartupTask&) { return initSucceeds; };
        hooks.presentDatabaseManager = [this] {
            ++managerPresented;
            return false;
        };
        hooks.backup = [this](int from) {
            backups.append(from);
            return core::WorkHandle();
        };
        hooks.showMainWindow = [this] { ++startups; };
        hooks.showExportWindow = [] {};
        hooks.presentDatabaseBackup = [] {};
        hooks.presentOptimizeDialog = [] {};
        hooks.showRevisionNotes = [] {};
        hooks.showFeedback = [] {};
        return hooks;
    }
};

// What hooks on several threads note, in order.
class Events {
public:
    void Note(const QString& event)
    {
        std::lock_guard lock(mMutex);
        mEvents << event;
    }
    QStringList All() const
    {
        std::lock_guard lock(mMutex);
        return mEvents;
    }

private:
    mutable std::mutex mMutex;
    QStringList mEvents;
};

// True once the window's thread has turned a few times (a timer of its own fires) while work of the
// quit path runs beside it.
bool WindowThreadTurns()
{
    int turns = 0;
    QTimer turning;
    QObject::connect(&turning, &QTimer::timeout, [&] { ++turns; });
    turning.start(1);
    return test::WaitUntil([&] { return turns >= 5; });
}

class AppStartup : public testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshShellSettings();
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    void TearDown() override { QGuiApplication::setQuitOnLastWindowClosed(true); }
    core::ManualClock mClock;
};

}  // namespace

TEST_F(AppStartup, TasksRunInOrderThenStartupAndAutoQuitComesOn)
{
    Probe probe;
    app::App shell(probe.Hooks(), mClock);
    // Starting and quitting write nothing to the console: their lines go to the traces, which
    // go nowhere unless switched on.
    static QStringList printed;
    printed.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) { printed << line; });
    static QStringList traced;
    traced.clear();
    core::Logog::GroupTracer::SetSink([](qint64, const QString&, const QString&, const QString& scope,
                                         const QString& message) { traced << scope + QStringLiteral(": ") + message; });
    ASSERT_TRUE(shell.Open());
    core::Logog::GroupTracer::SetSink(nullptr);
    EXPECT_TRUE(traced.contains(QStringLiteral("App.Open: Starting App"))) << traced.join('\n').toStdString();
    EXPECT_EQ(printed, QStringList());
    EXPECT_TRUE(shell.OwnsInstanceLock());
    EXPECT_FALSE(shell.AutoQuit());
    ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
    EXPECT_EQ(shell.StartupTrace(),
              (QStringList{"run DatabaseInitStartupTask", "post run DatabaseInitStartupTask",
                           "run DatabaseBackupStartupTask", "post run DatabaseBackupStartupTask",
                           "finished tasks, calling Startup", "finished tasks, ret from Startup"}));
    EXPECT_EQ(probe.startups, 1);
    EXPECT_TRUE(shell.AutoQuit());
    EXPECT_EQ(probe.history, QStringList{"Lumo Started"});

    shell.QuitTheApp();
    shell.QuitTheApp();  // only the first acts
    ASSERT_TRUE(test::WaitUntil([&] { return probe.history.size() == 2; }));
    qInstallMessageHandler(previous);
    EXPECT_EQ(printed, QStringList());
    EXPECT_EQ(probe.history.last(), "Lumo Ended");
    EXPECT_EQ(probe.backups, QList<int>{1});
    EXPECT_FALSE(shell.OwnsInstanceLock());
}

// The storage's box of a failure the program cannot go on from ("Disk is full ... Vantrel Lumo
// must shut down.") ends the program once it is answered, as it says: also while a window is open
// and a quit would wait for the last window to close (as before the start-up has ended).
TEST_F(AppStartup, AFailureItCannotGoOnFromEndsTheProgramAsItsBoxSays)
{
    for (const bool autoQuit : {true, false}) {
        SCOPED_TRACE(autoQuit ? "a quit ends the program" : "a quit waits for the last window");
        Probe probe;
        app::App shell(probe.Hooks(), mClock);
        ASSERT_TRUE(shell.Open());
        ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
        QGuiApplication::setQuitOnLastWindowClosed(autoQuit);
        QWidget window;
        window.show();
        test::Dialogs().ExpectMessage(QStringLiteral("Disk is full"));
        storage::StorageHooks::ShowUserMessage(
            QStringLiteral("Disk is full"),
            QStringLiteral("There is no space left on the disk. Vantrel Lumo "
                           "must shut down."),
            true);
        EXPECT_TRUE(test::WaitUntil([&] { return !shell.OwnsInstanceLock(); })) << "it shut down";
        test::Dialogs().VerifyAllUsed();
        EXPECT_TRUE(shell.ShutdownStarted());
        EXPECT_EQ(shell.ExitCode(), 1);
        EXPECT_EQ(probe.history.value(probe.history.size() - 1), QStringLiteral("Lumo Ended"));
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
}

// The secrets of an older release move to the keychain beside the window (the keychain may take
// seconds to answer, and the rows it empties are written to the disk), and the start-up backup
// copies the file only once they have moved.
TEST_F(AppStartup, TheSecretsMoveBesideTheWindowBeforeTheBackupTask)
{
    Probe probe;
    auto hooks = probe.Hooks();
    std::atomic<bool> release{false};
    std::atomic<bool> moving{false};
    std::atomic<bool> onWindowThread{true};
    hooks.moveSecretsToKeychain = [&] {
        onWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        moving = true;
        // On the window's thread nothing could release it.
        while (!onWindowThread && !release)
            QThread::msleep(1);
    };
    app::App shell(std::move(hooks), mClock);
    ASSERT_TRUE(shell.Open());
    ASSERT_TRUE(test::WaitUntil([&] { return moving.load(); }));
    EXPECT_FALSE(onWindowThread);
    EXPECT_TRUE(WindowThreadTurns());
    EXPECT_EQ(shell.StartupTrace(),
              (QStringList{"run DatabaseInitStartupTask", "post run DatabaseInitStartupTask"}));
    EXPECT_EQ(probe.startups, 0);

    release = true;
    ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
    EXPECT_EQ(shell.StartupTrace().mid(2, 2),
              (QStringList{"run DatabaseBackupStartupTask", "post run DatabaseBackupStartupTask"}));
    shell.QuitTheApp();
    ASSERT_TRUE(test::WaitUntil([&] { return probe.history.size() == 2; }));
}

TEST_F(AppStartup, FailedDatabaseInitialisationQuitsBeforeTheBackupTaskAndStartup)
{
    Probe probe;
    probe.initSucceeds = false;
    app::App shell(probe.Hooks(), mClock);
    ASSERT_TRUE(shell.Open());
    ASSERT_TRUE(test::WaitUntil([&] { return shell.ShutdownStarted(); }));
    EXPECT_TRUE(test::StaysFalse([&] { return shell.StartupTrace().size() > 2 || probe.startups > 0; }, 300));
    EXPECT_EQ(shell.StartupTrace(), (QStringList{"run DatabaseInitStartupTask", "post run DatabaseInitStartupTask"}));
    EXPECT_EQ(probe.startups, 0);
    EXPECT_FALSE(shell.StartupDone());
}

// The queue knows its steps by their place, not by the task's class name: a database opening
// whose task has a name of its own is still checked, and its failure still quits before the
// backup; its success still moves the secrets before the backup runs.
TEST_F(AppStartup, TheDatabaseStepIsKnownByItsStepNotByItsTaskName)
{
    for (const bool succeeds : {false, true}) {
        SCOPED_TRACE(succeeds);
        Probe probe;
        probe.initSucceeds = succeeds;
        auto hooks = probe.Hooks();
        hooks.makeDatabaseInitTask = [&probe] {
            return core::TaskJVQ::Create<ProbeTask>(QStringLiteral("OpeningTheFile"), &probe.ran);
        };
        std::atomic<int> moves{0};
        hooks.moveSecretsToKeychain = [&moves] { ++moves; };
        app::App shell(std::move(hooks), mClock);
        ASSERT_TRUE(shell.Open());
        if (!succeeds) {
            ASSERT_TRUE(test::WaitUntil([&] { return shell.ShutdownStarted(); }));
            EXPECT_TRUE(test::StaysFalse([&] { return shell.StartupTrace().size() > 2; }, 300));
            EXPECT_EQ(shell.StartupTrace(), (QStringList{"run OpeningTheFile", "post run OpeningTheFile"}));
            EXPECT_EQ(moves.load(), 0);
            EXPECT_EQ(shell.ExitCode(), 1);
            continue;
        }
        ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
        EXPECT_EQ(moves.load(), 1);
        EXPECT_EQ(shell.StartupTrace().mid(0, 4),
                  (QStringList{"run OpeningTheFile", "post run OpeningTheFile",
                               "run DatabaseBackupStartupTask", "post run DatabaseBackupStartupTask"}));
        shell.QuitTheApp();
        ASSERT_TRUE(test::WaitUntil([&] { return probe.history.size() == 2; }));
    }
}

TEST_F(AppStartup, DatabaseManagerRequestActsOnceThenTheNormalTasksRun)
{
    Probe probe;
    probe.managerRequested = true;
    app::App shell(probe.Hooks(), mClock);
    ASSERT_TRUE(shell.Open());
    EXPECT_FALSE(probe.managerRequested);
    EXPECT_EQ(probe.xmlWrites, 1);
    ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
    EXPECT_EQ(probe.managerPresented, 1);
    EXPECT_EQ(shell.StartupTrace().mid(0, 4),
              (QStringList{"run DatabaseManagerStartupTask", "post run DatabaseManagerStartupTask",
                           "run DatabaseInitStartupTask", "post run DatabaseInitStartupTask"}));
}

TEST_F(AppStartup, SecondInstanceIsRefusedWithoutTouchingTheFirst)
{
    Probe first;
    app::App running(first.Hooks(), mClock);
    ASSERT_TRUE(running.Open());
    {
        Probe second;
        test::Dialogs().ExpectMessage("Please only run one instance of Vantrel Lumo at a time");
        app::App refused(second.Hooks(), mClock);
        EXPECT_FALSE(refused.Open());
        EXPECT_TRUE(refused.ExceptionQuit());
        EXPECT_TRUE(refused.ShutdownStarted());
        EXPECT_TRUE(test::StaysFalse([&] { return !second.history.isEmpty() || !second.backups.isEmpty(); }, 200));
        EXPECT_TRUE(second.history.isEmpty());
        EXPECT_TRUE(second.backups.isEmpty());
        EXPECT_TRUE(second.ran.isEmpty());
    }
    EXPECT_TRUE(running.OwnsInstanceLock());
    ASSERT_TRUE(test::WaitUntil([&] { return running.StartupDone(); }));
}

// A Help or File command whose window the program does not install is disabled, also after its
// menu is prepared for showing; one that is installed stays enabled and runs when chosen.
TEST_F(AppStartup, CommandsWithoutTheirWindowAreDisabled)
{
    Probe probe;
    app::ShellHooks hooks = probe.Hooks();
    int optimizeShown = 0;
    hooks.presentDatabaseBackup = nullptr;
    hooks.showRevisionNotes = nullptr;
    hooks.presentOptimizeDialog = [&optimizeShown] { ++optimizeShown; };
    app::App shell(std::move(hooks), mClock);
    shell.InstallMenuHandlers();
    auto& bar = app::CommonMenuBar::Instance();
    app::MenuDispatcher::Instance().PrepareMenu(bar.Menu("HelpMenu"));
    for (const char* name : {"HelpCreateBackup", "HelpRevisionNotes"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(bar.Item(name));
        EXPECT_FALSE(bar.Item(name)->isEnabled());
        EXPECT_FALSE(app::MenuDispatcher::Instance().Choose(name));
    }
    ASSERT_TRUE(bar.Item("HelpOptimizeDatabase"));
    EXPECT_TRUE(bar.Item("HelpOptimizeDatabase")->isEnabled());
    EXPECT_TRUE(app::MenuDispatcher::Instance().Choose("HelpOptimizeDatabase"));
    EXPECT_EQ(optimizeShown, 1);

    app::App complete(probe.Hooks(), mClock);
    complete.InstallMenuHandlers();
    EXPECT_TRUE(bar.Item("HelpCreateBackup")->isEnabled());
}

// With no database manager to present, "Database Manager..." is disabled and a stored request
// for it does not hold up the normal start-up; once a presenter is installed the command acts.
TEST_F(AppStartup, DatabaseManagerCommandNeedsAPresenter)
{
    QAction* item = app::CommonMenuBar::Instance().Item("FileDatabaseManager");
    ASSERT_TRUE(item);
    {
        Probe probe;
        probe.managerRequested = true;
        app::ShellHooks hooks = probe.Hooks();
        hooks.presentDatabaseManager = nullptr;
        app::App shell(std::move(hooks), mClock);
        shell.InstallMenuHandlers();
        EXPECT_FALSE(item->isEnabled());
        EXPECT_FALSE(app::MenuDispatcher::Instance().Choose("FileDatabaseManager"));
        ASSERT_TRUE(shell.Open());
        EXPECT_FALSE(probe.managerRequested);  // the stale request is cleared
        ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
        EXPECT_EQ(shell.StartupTrace().first(), "run DatabaseInitStartupTask");
    }
    Probe probe;
    app::App shell(probe.Hooks(), mClock);
    shell.InstallMenuHandlers();
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(app::MenuDispatcher::Instance().HasApplicationHandler("FileDatabaseManager"));
}

// Each step of the quit path runs whichever step before it failed (a full disk makes the
// history's "Lumo Ended" fail, say): the preferences file, the database, the history and the
// instance lock are each closed, and the failure reaches no crash report.
TEST_F(AppStartup, AFailingQuitStepSkipsNoOther)
{
    const QStringList steps = {"stop services", "back up",     "release backup", "save help",
                               "Lumo Ended",    "write prefs", "close database", "close history"};
    for (const QString& failing : steps) {
        SCOPED_TRACE(failing.toStdString());
        Probe probe;
        QStringList ran;
        auto step = [&ran, failing](const QString& name) {
            ran << name;
            if (name == failing)
                throw core::IOException(QStringLiteral("database or disk is full"));
        };
        app::ShellHooks hooks = probe.Hooks();
        hooks.stopServices = [step] { step("stop services"); };
        hooks.backup = [step](int) {
            step("back up");
            return core::WorkHandle();
        };
        hooks.releaseBackup = [step] { step("release backup"); };
        hooks.saveHelpData = [step] {
            step("save help");
            return core::WorkHandle();
        };
        hooks.addHistoryLog = [step](const QString& line) {
            if (line == QStringLiteral("Lumo Ended"))
                step(line);
        };
        hooks.writeXmlPreferences = [step] { step("write prefs"); };
        hooks.closeDatabase = [step] { step("close database"); };
        hooks.closeHistory = [step] { step("close history"); };
        app::App shell(std::move(hooks), mClock);
        ASSERT_TRUE(shell.Open());
        ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
        shell.QuitTheApp();
        ASSERT_TRUE(test::WaitUntil([&] { return !shell.OwnsInstanceLock(); }));
        EXPECT_EQ(ran, steps);
        EXPECT_FALSE(shell.ExceptionQuit()) << "no crash report for a failed quit step";
    }
}

// What the windows and services store as they close on the quit path is written to the settings
// file once, not once for each setting.
TEST_F(AppStartup, SettingsStoredOnTheQuitPathAreWrittenOnce)
{
    Probe probe;
    app::ShellHooks hooks = probe.Hooks();
    auto store = [](const QString& key, int value) { preferences::NativeStore().SetValue(key, value); };
    hooks.stopServices = [store] {
        store(QStringLiteral("Paused"), 1);
        store(QStringLiteral("SplitterReadings"), 200);
    };
    hooks.closeDatabase = [store] { store(QStringLiteral("SplitterData"), 300); };
    app::App shell(std::move(hooks), mClock);
    ASSERT_TRUE(shell.Open());
    ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
    store(QStringLiteral("WindowMain"), 1);
    const QString file = preferences::UserDefaults::StandardFile();
    ASSERT_TRUE(test::SettingsSaved());
    test::FileWrites writes(file);
    shell.QuitTheApp();
    ASSERT_TRUE(test::WaitUntil([&] { return !shell.OwnsInstanceLock(); }));
    EXPECT_EQ(writes.Count(), 1);
    preferences::UserDefaults written(file);
    for (const char* key : {"Paused", "SplitterReadings", "SplitterData"})
        EXPECT_TRUE(written.Object(QString::fromLatin1(key)).has_value()) << key;
    store(QStringLiteral("Paused"), 0);
    ASSERT_TRUE(test::SettingsSaved());
    EXPECT_EQ(writes.Count(), 2) << "once the quit path is over, a store is saved at once again";
}

namespace {

// A start-up task whose work goes on after a cancel until the test lets it end, as an upgrade's
// step runs to its end.
class UnstoppableTask final : public app::StartupTask {
public:
    explicit UnstoppableTask(QStringList* events) : mEvents(events) {}
    QString ClassName() const override { return QStringLiteral("DatabaseInitStartupTask"); }
    std::atomic<bool> Started{false};
    std::atomic<bool> MayEnd{false};

protected:
    void RunEvent() override
    {
        Started = true;
        while (!MayEnd)
            QThread::msleep(1);
        QMetaObject::invokeMethod(qApp, [events = mEvents] { events->append(QStringLiteral("work ended")); },
                                  Qt::QueuedConnection);
        while (MayEnd)  // the note above reaches the main thread before the work returns
            QThread::msleep(1);
    }

private:
    QStringList* mEvents;
};

// A window whose closing fails.
class FailingToClose final : public QWidget {
protected:
    void closeEvent(QCloseEvent*) override { throw core::IOException(QStringLiteral("database or disk is full")); }
};

}  // namespace

// A termination while a start-up task's work cannot stop: the quit path, which closes the
// database that work uses, follows the end of the work, not the task's report of its cancel.
TEST_F(AppStartup, ATerminationWaitsForTheWorkOfTheCancelledStartupTask)
{
    Probe probe;
    QStringList events;
    auto task = core::TaskJVQ::Create<UnstoppableTask>(&events);
    app::ShellHooks hooks = probe.Hooks();
    hooks.makeDatabaseInitTask = [task] { return task; };
    hooks.closeDatabase = [&events] { events << QStringLiteral("close database"); };
    app::App shell(std::move(hooks), mClock);
    ASSERT_TRUE(shell.Open());
    ASSERT_TRUE(test::WaitUntil([&] { return task->Started.load(); }));
    QSignalSpy cancelled(task.get(), &core::TaskJVQ::Cancelled);
    shell.Terminate();
    ASSERT_TRUE(test::WaitUntil([&] { return cancelled.count() == 1; }));
    // Time for a quit path that did not wait to run; none runs while the work goes on (a short
    // wait, which a busy machine can only make pass).
    EXPECT_TRUE(test::StaysFalse([&] { return !events.isEmpty(); }, 300));
    EXPECT_EQ(events, QStringList());
    EXPECT_TRUE(shell.OwnsInstanceLock());
    task->MayEnd = true;
    ASSERT_TRUE(test::WaitUntil([&] { return !events.isEmpty(); }));
    task->MayEnd = false;
    ASSERT_TRUE(test::WaitUntil([&] { return !shell.OwnsInstanceLock(); }));
    EXPECT_EQ(events, (QStringList{"work ended", "close database"}));
}

// The quit path stops the long work beside the window and waits for it before the database
// closes: a work never writes into a closed database, whichever way the quit came.
TEST_F(AppStartup, TheQuitStopsTheLongWorkBeforeTheDatabaseCloses)
{
    for (const bool terminate : {false, true}) {
        SCOPED_TRACE(terminate ? "termination" : "quit");
        Probe probe;
        Events events;
        app::ShellHooks hooks = probe.Hooks();
        hooks.closeDatabase = [&] { events.Note(QStringLiteral("close database")); };
        app::App shell(std::move(hooks), mClock);
        ASSERT_TRUE(shell.Open());
        ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
        std::atomic<bool> began{false};
        std::atomic<bool> giveUp{false};
        auto work = core::WorkCarrier::Start<void>(QStringLiteral("Long"), [&](core::WorkControl& control) {
            began = true;
            while (!control.IsCancelled() && !giveUp)
                QThread::msleep(1);
            QThread::msleep(50);  // the work's own clean-up takes a while
            events.Note(QStringLiteral("work stopped"));
        });
        ASSERT_TRUE(test::WaitUntil([&] { return began.load(); }));
        if (terminate)
            shell.Terminate();
        else
            shell.QuitTheApp();
        const bool ended = test::WaitUntil([&] { return !shell.OwnsInstanceLock(); });
        giveUp = true;
        work.Wait(test::kHangGuardMs);
        ASSERT_TRUE(ended);
        EXPECT_EQ(events.All(), (QStringList{"work stopped", "close database"}));
        EXPECT_TRUE(work.IsCancelled());
    }
}

// The help texts are saved at the quit beside the window: it turns meanwhile, and the quit goes on
// (to the database's close) once the save has ended.
TEST_F(AppStartup, TheQuitGoesOnOnceTheHelpTextsAreSaved)
{
    Probe probe;
    Events events;
    std::atomic<bool> letGo{false};
    app::ShellHooks hooks = probe.Hooks();
    hooks.saveHelpData = [&] {
        return core::WorkCarrier::Start<void>(
            QStringLiteral("Saving the help texts"), [&](core::WorkControl&) {
                for (int waited = 0; !letGo && waited < test::kHangGuardMs; ++waited)
                    QThread::msleep(1);
                events.Note(QStringLiteral("help saved"));
            });
    };
    hooks.closeDatabase = [&] { events.Note(QStringLiteral("close database")); };
    app::App shell(std::move(hooks), mClock);
    ASSERT_TRUE(shell.Open());
    ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
    shell.QuitTheApp();
    EXPECT_TRUE(WindowThreadTurns()) << "the window's thread stood still during the save";
    EXPECT_TRUE(shell.OwnsInstanceLock());
    EXPECT_EQ(events.All(), QStringList()) << "the quit went on before the save had ended";
    letGo = true;
    ASSERT_TRUE(test::WaitUntil([&] { return !shell.OwnsInstanceLock(); }));
    EXPECT_EQ(events.All(), (QStringList{"help saved", "close database"}));
}

// The quit's check whether the database needs its clean-up reads the database and may write what
// it found there: it runs beside the window, which turns meanwhile, and the clean-up follows its
// end. A termination leaves a clean-up found due to the next start.
TEST_F(AppStartup, TheQuitChecksTheDatabaseBesideTheWindow)
{
    for (const bool terminate : {false, true}) {
        SCOPED_TRACE(terminate ? "a termination" : "a quit");
        Probe probe;
        Events events;
        std::atomic<bool> letGo{false};
        std::atomic<bool> onMainThread{true};
        app::ShellHooks hooks = probe.Hooks();
        hooks.databaseNeedsCleanup = [&] {
            onMainThread = QThread::currentThread() == qApp->thread();
            for (int waited = 0; !letGo && waited < test::kHangGuardMs; ++waited)
                QThread::msleep(1);
            events.Note(QStringLiteral("checked"));
            return true;
        };
        hooks.runDatabaseCleanup = [&] {
            events.Note(QStringLiteral("clean up"));
            return core::WorkHandle();
        };
        hooks.deferDatabaseCleanup = [&] { events.Note(QStringLiteral("clean up at the next start")); };
        hooks.closeDatabase = [&] { events.Note(QStringLiteral("close database")); };
        app::App shell(std::move(hooks), mClock);
        ASSERT_TRUE(shell.Open());
        ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
        if (terminate)
            shell.Terminate();
        else
            shell.QuitTheApp();
        EXPECT_TRUE(WindowThreadTurns()) << "the window's thread stood still during the check";
        EXPECT_EQ(events.All(), QStringList()) << "the quit went on before the check had ended";
        letGo = true;
        ASSERT_TRUE(test::WaitUntil([&] { return !shell.OwnsInstanceLock(); }));
        EXPECT_FALSE(onMainThread);
        EXPECT_EQ(events.All(), (QStringList{"checked", terminate ? "clean up at the next start" : "clean up",
                                             "close database"}));
    }
}

// A termination owes the quit backup, and the clean-up the quit's check found needed, to the next
// start: each debt is set beside the window, where its save waits for the disk, and the quit goes
// on once it is set.
TEST_F(AppStartup, ATerminationSetsItsDebtsBesideTheWindowBeforeTheQuitGoesOn)
{
    Probe probe;
    Events events;
    std::atomic<bool> letGo{false};
    std::atomic<int> onMainThread{0};
    const auto owe = [&](const char* what) {
        return [&, what] {
            if (QThread::currentThread() == qApp->thread())
                ++onMainThread;
            for (int waited = 0; !letGo && waited < test::kHangGuardMs; ++waited)
                QThread::msleep(1);
            events.Note(QString::fromLatin1(what));
        };
    };
    app::ShellHooks hooks = probe.Hooks();
    hooks.deferQuitBackup = owe("quit backup owed");
    hooks.databaseNeedsCleanup = [] { return true; };
    hooks.deferDatabaseCleanup = owe("clean-up owed");
    hooks.closeDatabase = [&] { events.Note(QStringLiteral("close database")); };
    app::App shell(std::move(hooks), mClock);
    ASSERT_TRUE(shell.Open());
    ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
    shell.Terminate();
    EXPECT_TRUE(WindowThreadTurns()) << "the window's thread stood still while the debt was set";
    EXPECT_EQ(events.All(), QStringList()) << "the quit went on before the debt was set";
    letGo = true;
    ASSERT_TRUE(test::WaitUntil([&] { return !shell.OwnsInstanceLock(); }));
    EXPECT_EQ(onMainThread.load(), 0);
    EXPECT_EQ(events.All(), (QStringList{"quit backup owed", "clean-up owed", "close database"}));
}

// A termination that comes while a chosen quit's check runs, and ends the check before it answers
// (its statement interrupted), leaves the clean-up owed to the next start: whether it is needed is
// not known. The quit runs none.
TEST_F(AppStartup, ATerminationDuringTheQuitsCheckOwesTheCleanUp)
{
    Probe probe;
    Events events;
    std::atomic<bool> checking{false};
    std::atomic<bool> terminated{false};
    app::ShellHooks hooks = probe.Hooks();
    hooks.databaseNeedsCleanup = [&]() -> bool {
        checking = true;
        for (int waited = 0; !terminated && waited < test::kHangGuardMs; ++waited)
            QThread::msleep(1);
        throw core::DatabaseException(QStringLiteral("interrupted"));
    };
    hooks.runDatabaseCleanup = [&] {
        events.Note(QStringLiteral("clean up"));
        return core::WorkHandle();
    };
    hooks.deferDatabaseCleanup = [&] { events.Note(QStringLiteral("clean up at the next start")); };
    hooks.closeDatabase = [&] { events.Note(QStringLiteral("close database")); };
    app::App shell(std::move(hooks), mClock);
    ASSERT_TRUE(shell.Open());
    ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
    shell.QuitTheApp();
    ASSERT_TRUE(test::WaitUntil([&] { return checking.load(); }));
    shell.Terminate();
    terminated = true;
    ASSERT_TRUE(test::WaitUntil([&] { return !shell.OwnsInstanceLock(); }));
    EXPECT_EQ(events.All(), (QStringList{"clean up at the next start", "close database"}));
}

// A window that fails as it closes on the quit path skips nothing after it: the database, the
// history and the instance lock are closed.
TEST_F(AppStartup, AWindowThatFailsToCloseSkipsNoQuitStep)
{
    Probe probe;
    QStringList closed;
    app::ShellHooks hooks = probe.Hooks();
    hooks.closeDatabase = [&closed] { closed << QStringLiteral("database"); };
    hooks.closeHistory = [&closed] { closed << QStringLiteral("history"); };
    app::App shell(std::move(hooks), mClock);
    ASSERT_TRUE(shell.Open());
    ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
    FailingToClose window;
    window.show();
    shell.QuitTheApp();
    ASSERT_TRUE(test::WaitUntil([&] { return !shell.OwnsInstanceLock(); }));
    EXPECT_EQ(closed, (QStringList{"database", "history"}));
    EXPECT_EQ(probe.history.last(), "Lumo Ended");
    window.hide();
}

// The damaged database is told once, however many of its finders find it: while its message is
// up, a statement failing on the damaged file and the corruption check find it again.
TEST_F(AppStartup, TheDamagedDatabaseIsToldOnce)
{
    // Shows every message (recording it) and, while the first is up, lets the finders look.
    class WhileUp final : public platform::DialogService {
    public:
        platform::DialogResult ShowMessage(const platform::MessageRequest& request) override
        {
            Shown << request.message;
            if (Shown.size() == 1 && FindAgain)
                FindAgain();
            return platform::DialogResult::Action;
        }
        QString ChooseOpenFile(const platform::FileRequest&) override { return {}; }
        QString ChooseSaveFile(const platform::FileRequest&) override { return {}; }
        QString ChooseFolder(const platform::FileRequest&) override { return {}; }
        bool AskText(const platform::TextRequest&, QString&) override { return false; }
        QStringList Shown;
        std::function<void()> FindAgain;
    };
    Probe probe;
    app::ShellHooks hooks = probe.Hooks();
    bool damaged = false;
    hooks.databaseCorrupted = [&damaged] { return damaged; };
    app::App shell(std::move(hooks), mClock);
    ASSERT_TRUE(shell.Open());
    ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
    WhileUp dialogs;
    dialogs.FindAgain = [&shell] {
        shell.HandleException(core::DatabaseException(QStringLiteral("database disk image is malformed")), true);
        shell.CorruptCheckTimerAction();
    };
    platform::InstallDialogService(&dialogs);
    damaged = true;
    shell.CorruptCheckTimerAction();
    platform::InstallDialogService(&test::Dialogs());
    ASSERT_TRUE(test::WaitUntil([&] { return !shell.OwnsInstanceLock(); }));
    EXPECT_EQ(dialogs.Shown, QStringList{"Database is corrupted and cannot be used"});
    EXPECT_EQ(shell.ExitCode(), 1);
}

// The quit that follows the damaged database's message offers no clean-up, though the file's
// checks, failing on the damage, read as a clean-up needed; a sound file's quit still runs it.
TEST_F(AppStartup, TheDamagedDatabaseGetsNoCleanUpAtQuit)
{
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        Probe probe;
        app::ShellHooks hooks = probe.Hooks();
        int cleanups = 0;
        hooks.databaseCorrupted = [&damaged] { return damaged; };
        hooks.databaseNeedsCleanup = [] { return true; };
        hooks.runDatabaseCleanup = [&cleanups] {
            ++cleanups;
            return core::WorkHandle();
        };
        app::App shell(std::move(hooks), mClock);
        ASSERT_TRUE(shell.Open());
        ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
        if (damaged) {
            test::Dialogs().ExpectMessage(QStringLiteral("Database is corrupted and cannot be used"));
            shell.CorruptCheckTimerAction();
        } else {
            shell.QuitTheApp();
        }
        ASSERT_TRUE(test::WaitUntil([&] { return !shell.OwnsInstanceLock(); }));
        EXPECT_EQ(cleanups, damaged ? 0 : 1);
        EXPECT_EQ(shell.ExitCode(), damaged ? 1 : 0);
    }
}

// A termination answers the question open at that moment as Escape answers it, before the quit
// path begins; a dialog that refuses to close holds up neither the answer nor the quit.
TEST_F(AppStartup, ATerminationAnswersTheOpenQuestionAsEscapeBeforeTheQuitPath)
{
    // Stays open whatever it is told.
    class Stubborn final : public QDialog {
    public:
        void done(int) override {}
    };
    for (const bool stubborn : {false, true}) {
        SCOPED_TRACE(stubborn ? "a dialog that refuses to close" : "an ordinary question");
        Probe probe;
        QStringList events;
        app::ShellHooks hooks = probe.Hooks();
        hooks.stopServices = [&events] { events << QStringLiteral("stop services"); };
        app::App shell(std::move(hooks), mClock);
        ASSERT_TRUE(shell.Open());
        ASSERT_TRUE(test::WaitUntil([&] { return shell.StartupDone(); }));
        std::unique_ptr<QDialog> question = stubborn ? std::make_unique<Stubborn>() : std::make_unique<QDialog>();
        question->setWindowModality(Qt::ApplicationModal);
        QObject::connect(question.get(), &QDialog::finished, &shell, [&events](int answer) {
            events << (answer == QDialog::Rejected ? QStringLiteral("answered as Escape") : QStringLiteral("other"));
        });
        question->open();
        ASSERT_EQ(QApplication::activeModalWidget(), question.get());
        shell.Terminate();
        ASSERT_TRUE(test::WaitUntil([&] { return !shell.OwnsInstanceLock(); }));
        if (stubborn)
            EXPECT_EQ(events, QStringList{"stop services"});
        else
            EXPECT_EQ(events, (QStringList{"answered as Escape", "stop services"}));
        question->hide();
    }
}
