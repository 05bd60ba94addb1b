#include "program/ProgramWiring.h"

#include "program/CloudMeterLookup.h"

#include "app/help/InfoButton.h"
#include "app/help/WindowRevisionNotes.h"
#include "app/shell/App.h"
#include "app/shell/CrashHandler.h"
#include "app/shell/DiagnosticSummary.h"
#include "app/shell/FileTypes.h"
#include "app/shell/GlobalConstants.h"
#include "cloud/CloudServices.h"
#include "cloud/NimboDataMonitorWindow.h"
#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationReceiver.h"
#include "core/notify/Notifications.h"
#include "core/trace/LogMessageItem.h"
#include "core/util/Application.h"
#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"
#include "events/DataTriggerManager.h"
#include "events/HistoryManager.h"
#include "events/actions/ActionHooks.h"
#include "events/email/EmailSupport.h"
#include "events/reports/MeterReport.h"
#include "events/reports/MeterReportWorker.h"
#include "events/reports/Reporter.h"
#include "maintenance/DatabaseBackup.h"
#include "meters/CommsErrorRelay.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "meters/MeterModel.h"
#include "meters/MeterPreferences.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "platform/DialogService.h"
#include "platform/InstalledLayout.h"
#include "platform/OpenDialogs.h"
#include "platform/SecretService.h"
#include "platform/SecretStore.h"
#include "platform/TerminationSignals.h"
#include "platform/gui/UnattendedDialogService.h"
#include "platform/gui/WidgetDialogService.h"
#include "platform/gui/WindowPlacement.h"
#include "preferences/AppFolders.h"
#include "preferences/AppPreferences.h"
#include "preferences/ApplicationPreferences.h"
#include "preferences/KeptPreferenceProblems.h"
#include "preferences/NativePreferenceKeys.h"
#include "preferences/PreferenceProblems.h"
#include "preferences/XMLPreferences.h"
#include "preferences/XmlPreferenceKeys.h"
#include "protocol/ProtocolFactory.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/IdleCacheRelease.h"
#include "storage/LumoDatabase.h"
#include "storage/LumoDatabaseDeltaProcessingThread.h"
#include "storage/StorageHooks.h"
#include "storage/StorageWorkers.h"
#include "storage/migrations/MigrationEnvironment.h"
#include "ui/controls/ActivityMessages.h"
#include "ui/controls/MeterListbox.h"
#include "ui/controls/RetinaExtensions.h"
#include "ui/eventmanager/EventManagerReportsContainer.h"
#include "ui/eventmanager/EventManagerTriggersContainer.h"
#include "ui/eventmanager/WindowLumoMailWarning.h"
#include "ui/eventmanager/WindowReportManager.h"
#include "ui/main/WindowMain.h"
#include "ui/meterinfo/MeterInfoServices.h"
#include "ui/meterinfo/WindowMeterInfo.h"
#include "ui/tools/DatabaseInitStartupTask.h"
#include "ui/tools/DatabaseStartupWindows.h"
#include "ui/tools/OptimizeDatabaseDialog.h"
#include "ui/tools/WindowDatabaseBackup.h"
#include "ui/tools/WindowDatabaseManager.h"
#include "ui/tools/diagnostics/FeedbackWindow.h"
#include "ui/tools/diagnostics/WindowDiagnosticInformation.h"
#include "ui/tools/export/WindowExport.h"
#include "ui/tools/hexinspector/WindowHexInspector.h"
#include "ui/tools/updater/WindowUpdate.h"
#include "ui/tools/updater/winInstallFTDIDriver.h"
#include "ztower/LocalMeterZTower.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QTimer>

#include <thread>

// Q_INIT_RESOURCE must be called outside any namespace.
static void InitialiseShellResources()
{
    Q_INIT_RESOURCE(ShellResources);
}

namespace lumo::program {

// Holds the failures of the start-up backup (DatabaseBackup_Failed) posted before the main window
// shows its activity list, and posts them again once it does. Main thread.
class HeldForTheActivityList final : public core::NotificationReceiver {
public:
    HeldForTheActivityList()
    {
        core::NotificationCenterSingleton::NotificationManager()
            .AddReceiver<core::Notifications::DatabaseBackup_Failed>(this);
    }
    ~HeldForTheActivityList() override
    {
        core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
    }
    void Notify(const core::Notification& notification) override
    {
        mHeld.push_back({notification.Name(), notification.Data() ? *notification.Data() : QVariantList()});
    }
    // The list shows: what was held goes to it, and nothing more is held.
    void Release()
    {
        auto& centre = core::NotificationCenterSingleton::NotificationManager();
        centre.RemoveReceiver(this);
        for (const auto& [name, data] : std::exchange(mHeld, {}))
            centre.Post(name, data);
    }

private:
    std::vector<std::pair<QString, QVariantList>> mHeld;
};

namespace {
// Tells the settings problems that the last run kept for this start, in one box, once.
void TellSettingsProblemsOfTheLastQuit()
{
    const QList<preferences::KeptPreferenceProblems::Problem> kept =
        preferences::KeptPreferenceProblems::Take();
    if (kept.isEmpty())
        return;
    QStringList told;
    for (const auto& [file, problem] : kept)
        told << QStringLiteral("%1\n%2").arg(problem, file);
    core::LogMessageItem::Add(
        kept.size() == 1 ? QStringLiteral("There is a problem with a settings file of Vantrel Lumo")
                         : QStringLiteral("There are problems with settings files of Vantrel Lumo"),
        QStringLiteral("At the last quit:\n\n") + told.join(QStringLiteral("\n\n")), false);
}

// The meter settings windows go with the meter manager they use: each at once, or one with a
// dialog of its own open once that has returned.
void DeleteMeterSettingsWindows()
{
    for (auto* window : ui::meterinfo::WindowMeterInfo::OpenWindows())
        platform::OpenDialogs::CloseWhenFree(window, [window] { delete window; });
}

} // namespace

ProgramWiring::Options ProgramWiring::Options::FromEnvironment()
{
    Options options;
    options.unattended = qEnvironmentVariable("VANTREL_LUMO_UNATTENDED") == QStringLiteral("1");
    return options;
}

ProgramWiring::ProgramWiring(Options options) : mOptions(std::move(options))
{
    // How the program names itself to the window system. No display name: the platform would
    // append it to every window title.
    QApplication::setApplicationName(QStringLiteral("Vantrel Lumo"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(app::App::kShortVersion);
    InitialiseShellResources();
    // The desktop entry and the themed icon that the install rules put in place carry one name;
    // the window system matches the windows to the entry by it. The icon comes from the icon
    // theme when installed, else from the program's own pictures (the same pictures).
    QApplication::setDesktopFileName(platform::InstalledLayout::DesktopId());
    QApplication::setWindowIcon(
        QIcon::fromTheme(platform::InstalledLayout::IconName(), ui::controls::RetinaExtensions::AppIcon()));

    platform::DialogService* dialogs = mOptions.dialogs;
    if (!dialogs) {
        if (mOptions.unattended)
            mOwnDialogs = std::make_unique<platform::UnattendedDialogService>();
        else
            mOwnDialogs = std::make_unique<platform::WidgetDialogService>();
        dialogs = mOwnDialogs.get();
    }
    platform::InstallDialogService(dialogs);
    // A secret the keychain refuses is held in memory and written again, off the main thread,
    // until the keychain takes it.
    mSecrets = std::make_shared<platform::RetryingSecretStore>(
        mOptions.secrets ? mOptions.secrets : std::make_shared<platform::KeychainSecretStore>());
    platform::InstallSecretStore(mSecrets);
    // The start reads every meter's secrets one after another: the keychain's service is asked
    // once which of them it holds locked, not at each one it answers as not there.
    mStartKeychainAnswers = std::make_unique<platform::LockedEntriesAskedOnce>();
    mSecretRetry = std::make_unique<QTimer>();
    mSecretRetry->setInterval(kSecretRetryMs);
    QObject::connect(mSecretRetry.get(), &QTimer::timeout, [this] {
        if (mSecrets->PendingCount() == 0 || mSecretRetryBusy->exchange(true))
            return;
        // A thread of its own, so that a keychain that asks the user holds up nothing; the last
        // pass has ended (it clears the flag as its last step) and is joined at once.
        if (mSecretRetryPass.joinable())
            mSecretRetryPass.join();
        mSecretRetryPass = std::thread([store = mSecrets, busy = mSecretRetryBusy] {
            store->RetryPending();
            *busy = false;
        });
    });
    mSecretRetry->start();

    app::FileTypesDatabase::_Initialize();
    app::FileTypes1::_Initialize();

    // A damaged or unreadable settings file is told to the user (the message-box queue shows it on
    // the main thread), since the defaults then stand in for the user's own settings.
    // Once the quit has begun (the last saves of the settings), or overtakes the box, nothing more
    // is shown: the problem is told at the next start.
    preferences::PreferenceProblems::InstallReporter([ended = mEnded](const QString& file,
                                                                      const QString& problem) {
        qWarning().noquote() << "Settings file" << file << ":" << problem;
        const bool quitting = *ended || (core::App() && core::App()->ShutdownStarted());
        if (!quitting && core::LogMessageItem::Add(
                             QStringLiteral("There is a problem with a settings file of Vantrel Lumo"),
                             QStringLiteral("%1\n\n%2").arg(problem, QDir::toNativeSeparators(file)), false))
            return;
        QString failure;
        if (!preferences::KeptPreferenceProblems::Keep(file, problem, &failure))
            qWarning().noquote() << "The settings problem could not be kept for the next start:" << failure;
    });
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
    // E-mail and trigger actions: the user's own address, the relay, and messages for the user,
    // which the message-box queue shows on the main thread.
    events::ActionHooks::InstallContactAddress(
        [] { return preferences::NativePreferenceKeys::ContactAddress.Get(preferences::NativeStore()); });
    // Message templates take the meter's value vocabulary and its filled-in values.
    events::ActionHooks::InstallVocabulary([](const meters::Meter* meter) { return meters::Meter::Shorthands(meter); });
    events::ActionHooks::InstallShorthandFiller([](const std::shared_ptr<meters::Meter>& meter, const QString& text) {
        return meter ? meter->ReplaceShorthandsWithValues(text) : text;
    });
    events::EmailSupport::SetRelayAddress(app::GlobalConstants::CloudEmailURL());
    events::EmailSupport::InstallUserMessage([](const QString& title, const QString& text) {
        core::LogMessageItem::Add(title.isEmpty() ? text : title, title.isEmpty() ? QString() : text, false);
    });
    events::EmailSupport::InstallLumoMailWarning([] { ui::eventmanager::WindowLumoMailWarning::Display(); });
    storage::StorageHooks::SetApplicationVersion(app::App::kShortVersion);
    // The database start-up task upgrades a file of an older release on its own thread.
    ui::tools::DatabaseInitStartupTask::SetMigration(
        [](storage::LumoDatabase& database, const ui::tools::DatabaseInitStartupTask::Progress& progress) {
            storage::MigrationEnvironment environment;
            environment.contactAddress = [] {
                return preferences::NativePreferenceKeys::ContactAddress.Get(preferences::NativeStore());
            };
            environment.progress = progress;
            return database.UpdateDatabase(environment);
        });
    protocol::ProtocolFactory::InstallDefault();
    ztower::InstallZTowerServices();  // zTower frames for the meter protocols, pin names for the texts
    // Cloud replies become readings, the cloud monitor and every meter's WattVision uploader.
    mCloud = std::make_unique<cloud::CloudServices>();

    maintenance::DatabaseBackup::SetDefaults(
        [] { return preferences::AppFolders::DatabaseFile(); },
        [](const QDateTime& cutoff, const core::WorkStop& stop) {
            storage::LumoDatabase::GetInstance(true)->DeleteAllMeterDataOlderThanThisDate(cutoff, stop);
        },
        &ProgramWiring::DatabaseCorrupted);

    // The start-up backup runs before the main window and its activity list exist.
    mHeldForTheActivityList = std::make_unique<HeldForTheActivityList>();

    mShell = std::make_unique<app::App>(MakeHooks(), mOptions.clock ? *mOptions.clock : core::Clock::System());
    mShell->InstallMenuHandlers();
    QObject::connect(mShell.get(), &app::App::StartupFinished, mShell.get(),
                     [this] { mStartKeychainAnswers.reset(); });
}

ProgramWiring::~ProgramWiring()
{
    *mEnded = true;
    mTerminationSignals.reset();
    StopServices();
    // Ended without the quit path (which saved them and went on once they were saved).
    if (const core::WorkHandle saving = SaveWaitingReadings(); saving.IsRunning()) {
        while (!saving.Wait(1000)) {
        }
        QCoreApplication::sendPostedEvents();
    }
    storage::StorageHooks::SetZTowerTest({});
    mTriggerManager.reset();
    ui::eventmanager::EventManagerReportsContainer::InstallServices({});
    ui::eventmanager::EventManagerTriggersContainer::InstallServices({});
    mReporter.reset();
    mCommsErrorRelay.reset();
    DeleteMeterSettingsWindows();
    meters::Meter::SetFixClockHandler({});
    ui::meterinfo::MeterInfoServices::InstallMeterManager({});
    readings::InstallMeterLookup(nullptr);
    mMeterManager.reset();
    mCloud.reset();
    meters::MeterStore::Install(nullptr);
    meters::MeterProtocolFactory::Install(nullptr);
    meters::MeterPreferences::Install(nullptr);
    delete mMainWindow.data();
    delete ui::tools::WindowHexInspector::Existing();
    ui::tools::WindowHexInspector::InstallServices({});
    mShell.reset();
    maintenance::DatabaseBackup::SetDefaults({}, {});
    ui::tools::DatabaseInitStartupTask::SetMigration({});
    preferences::InstallApplicationPreferences(nullptr);
    preferences::PreferenceProblems::InstallReporter({});
    events::EmailSupport::InstallUserMessage({});
    events::EmailSupport::InstallLumoMailWarning({});
    events::ActionHooks::InstallContactAddress({});
    events::ActionHooks::InstallVocabulary({});
    events::ActionHooks::InstallShorthandFiller({});
    mXmlPreferences.reset();
    if (mOwnDialogs)
        platform::InstallDialogService(nullptr);
    // No thread of ours may still be in the keychain or in the history's key work once the
    // process's own clean-up begins (its libraries' clean-up comes first, and a key made then
    // crashed in the random source). A keychain question still open goes unanswered: the history
    // made no file without its key, and what waited for it is in the waiting file (Close).
    mSecretRetry.reset();
    platform::StopKeychain();
    if (mSecretRetryPass.joinable())
        mSecretRetryPass.join();
    events::HistoryManager::SharedManager().EndSchemaThread();
}

int ProgramWiring::Run()
{
    mTerminationSignals = std::make_unique<platform::TerminationSignals>();
    QObject::connect(mTerminationSignals.get(), &platform::TerminationSignals::Requested, mShell.get(),
                     [this](int) {
                         // A logout waits for nobody: the database manager shown at start-up ends
                         // as its Quit would, and the program ends whatever else shows.
                         ui::tools::WindowDatabaseManager::EndPresented();
                         mShell->Terminate();
                     });
    QTimer::singleShot(0, mShell.get(), [this] { mShell->Open(); });
    const int code = QApplication::exec();
    // What was handed over for deletion as the loop ended (the threads of the tasks) goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mTerminationSignals.reset();
    return code != 0 ? code : mShell->ExitCode();
}

ui::main::WindowMain* ProgramWiring::MainWindow() const
{
    return mMainWindow.data();
}

app::ShellHooks ProgramWiring::MakeHooks()
{
    app::ShellHooks hooks;
    hooks.connectHistory = &ProgramWiring::ConnectHistory;
    hooks.addHistoryLog = &ProgramWiring::AddHistoryLog;
    hooks.closeHistory = [] { events::HistoryManager::SharedManager().Close(); };
    hooks.openXmlPreferences = [this] { OpenXmlPreferences(); };
    hooks.databaseManagerAtStartup = [this] { return DatabaseManagerAtStartup(); };
    hooks.setDatabaseManagerAtStartup = [this](bool value) { SetDatabaseManagerAtStartup(value); };
    hooks.writeXmlPreferences = [this] { WriteXmlPreferences(); };

    hooks.makeDatabaseInitTask = [] {
        return core::TaskJVQ::Create<ui::tools::DatabaseInitStartupTask>(
            preferences::AppFolders::DatabaseFile(), preferences::AppFolders::ApplicationSupport());
    };
    hooks.databaseInitSucceeded = &ProgramWiring::DatabaseInitSucceeded;
    hooks.moveSecretsToKeychain = &ProgramWiring::MoveSecretsToKeychain;
    hooks.makeDatabaseBackupTask = [] {
        return core::TaskJVQ::Create<ui::tools::DatabaseBackupStartupTask>();
    };
    // Every backup runs on the carrier (a copy of the whole file and the removal of old readings
    // would hold the window); the start-up task's is its own work's step. The quit backup first
    // stops the others, the quit path waiting for its end; a request to end the program that
    // comes while it runs stops it too.
    hooks.backup = [](int calledFrom) -> core::WorkHandle {
        auto& backup = maintenance::DatabaseBackup::Instance();
        if (calledFrom != maintenance::DatabaseBackup::Quit)
            return backup.Start(calledFrom);
        const unsigned signalsBefore = platform::TerminationSignals::Received();
        return backup.Start(calledFrom,
                            [signalsBefore] { return platform::TerminationSignals::Received() != signalsBefore; });
    };
    hooks.releaseBackup = [] { maintenance::DatabaseBackup::Release(); };
    hooks.deferQuitBackup = [] { maintenance::DatabaseBackup::Instance().DeferQuitBackup(); };
    hooks.deferDatabaseCleanup = &ui::tools::DatabaseCleanupDue::Defer;

    hooks.databaseCorrupted = &ProgramWiring::DatabaseCorrupted;
    hooks.databaseRecoveryAdvice = &ProgramWiring::DatabaseRecoveryAdvice;
    hooks.databaseNeedsCleanup = &ProgramWiring::DatabaseNeedsCleanup;
    hooks.runDatabaseCleanup = &ProgramWiring::RunDatabaseCleanup;
    hooks.databaseId = [] { return storage::LumoDatabase::DatabaseIdStr(); };

    hooks.createMeterManager = [this] { CreateMeterManager(); };
    hooks.showMainWindow = [this] { ShowMainWindow(); };
    hooks.startServices = [this] { StartServices(); };
    hooks.stopServices = [this] { StopServices(); };
    hooks.saveWaitingReadings = [this] { return SaveWaitingReadings(); };
    hooks.closeDatabase = [this] { CloseDatabase(); };
    hooks.diagnosticMeterSummary = [this] { return DiagnosticMeterSummary(); };
    hooks.showExportWindow = [this] { ShowExportWindow(); };
    // The database manager at start-up, the manual backup and the optimise dialog.
    hooks.presentDatabaseManager = [] { return ui::tools::WindowDatabaseManager::Present()->IsQuitting(); };
    hooks.presentDatabaseBackup = [] { ui::tools::WindowDatabaseBackup::Present(preferences::AppFolders::DatabaseFile()); };
    hooks.presentOptimizeDialog = [this] {
        // The quit goes the user's way: a window holding unsaved work asks first.
        ui::tools::OptimizeDatabaseDialog::Present(*storage::LumoDatabase::GetInstance(true), [this] {
            if (mMainWindow)
                mMainWindow->Quit();
            else
                mShell->QuitTheApp();
        });
    };
    hooks.showHexInspector = [this] { ShowHexInspector(nullptr); };
    hooks.saveHelpData = &app::help::InfoButton::SaveAndRelease;
    hooks.showRevisionNotes = &app::help::WindowRevisionNotes::Reveal;
    hooks.showDiagnosticWindow = [](const QString& text) { ui::tools::WindowDiagnosticInformation::Present(text); };
    hooks.showFeedback = [] { ui::tools::FeedbackWindow::Show(); };
    return hooks;
}

void ProgramWiring::OpenXmlPreferences()
{
    mXmlPreferences = std::make_unique<preferences::XMLPreferences>(QStringLiteral("Vantrel Lumo.prefs"));
    meters::MeterPreferences::Install(std::make_shared<meters::XmlMeterPreferences>(*mXmlPreferences));
    // The gateway host is a preference of that file; the CA bundle a native setting.
    cloud::CloudServices::ApplySettings();
}

bool ProgramWiring::DatabaseManagerAtStartup() const
{
    return mXmlPreferences && preferences::XmlPreferenceKeys::DatabaseManagerAtStartup.Get(*mXmlPreferences);
}

void ProgramWiring::SetDatabaseManagerAtStartup(bool value)
{
    if (mXmlPreferences)
        preferences::XmlPreferenceKeys::DatabaseManagerAtStartup.Set(*mXmlPreferences, value);
}

void ProgramWiring::WriteXmlPreferences()
{
    if (mXmlPreferences)
        mXmlPreferences->WriteToFile();
}

bool ProgramWiring::DatabaseInitSucceeded(const app::StartupTask& task)
{
    const auto* init = dynamic_cast<const ui::tools::DatabaseInitStartupTask*>(&task);
    return init && init->Status() == ui::tools::DatabaseInitStartupTask::Finished;
}

bool ProgramWiring::DatabaseCorrupted()
{
    auto* database = storage::LumoDatabase::GetInstance(false);
    return database && database->Corrupted(false);
}

QString ProgramWiring::DatabaseRecoveryAdvice()
{
    auto* database = storage::LumoDatabase::GetInstance(false);
    const QString file = QDir::toNativeSeparators(database && !database->DatabaseFile().isEmpty()
                                                      ? database->DatabaseFile()
                                                      : preferences::AppFolders::DatabaseFile());
    auto& backup = maintenance::DatabaseBackup::Instance();
    const QString newest = backup.OldestDatabaseFile();  // the latest backup copy
    QString advice = QStringLiteral("The database file \"%1\" is damaged. It is kept as it is.").arg(file);
    advice += QStringLiteral("\n\nTo verify and rebuild it, import a backup or choose another database, relaunch "
                             "Vantrel Lumo while holding the Shift key: the database manager opens before the "
                             "database is used.");
    if (!newest.isEmpty())
        advice += QStringLiteral("\n\nTo go on with your meters and readings up to the last backup, copy the "
                                 "newest backup, \"%1\", over the damaged file while Vantrel Lumo is not running.")
                      .arg(QDir::toNativeSeparators(newest));
    advice += QStringLiteral("\n\nTo start with a new, empty database, move the damaged file to another folder "
                             "while Vantrel Lumo is not running; it starts with a new one at the next launch.");
    return advice;
}

bool ProgramWiring::DatabaseNeedsCleanup()
{
    auto* database = storage::LumoDatabase::GetInstance(false);
    return database && database->IsConnected() && database->NeedsCleanup();
}

core::WorkHandle ProgramWiring::RunDatabaseCleanup()
{
    auto* window = new ui::tools::WindowDatabaseCleanup(true);
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window->ShowWhileCleaningUp();
}

void ProgramWiring::MoveSecretsToKeychain()
{
    // Before the start-up backup copies the file: a backup is kept for good, and keeps what the
    // rows held when it was made. A refusal leaves the secrets in their rows (nothing is lost);
    // the meter manager tries again as it loads the meters and tells the user, and so does the
    // mail sender. On a thread of the work carrier: the window's thread turns meanwhile.
    auto* database = storage::LumoDatabase::GetInstance(true);
    try {
        meters::DatabaseMeterStore store(*database);
        const QString refused = meters::MeterManager::MoveSecretsToSecretStore(store);
        if (!refused.isEmpty())
            qWarning().noquote() << "A meter's password or key stays in the database:" << refused;
    } catch (const core::RuntimeException& failure) {
        qWarning().noquote() << "The meters' passwords and keys were not moved:" << failure.Message();
    }
    events::EmailSupport::MoveOlderPasswordToKeychain();
}

void ProgramWiring::CreateMeterManager()
{
    auto* database = storage::LumoDatabase::GetInstance(true);
    auto store = std::make_shared<meters::DatabaseMeterStore>(*database);
    meters::MeterStore::Install(store);
    mMeterManager = std::make_shared<meters::MeterManager>(store);
    QObject::connect(mMeterManager.get(), &meters::MeterManager::SecretsNotStored, mMeterManager.get(),
                     [](const QString& reason, bool moving) {
                         meters::MeterManager::TellSecretsNotStored(reason, moving);
                     });
    // So is an e-mail password that an older release kept in the database (told if refused).
    events::EmailSupport::MoveOlderPasswordToKeychain();
    readings::InstallMeterLookup(mMeterManager);
    // Registered before any window, so it runs first for every communication error.
    mCommsErrorRelay = std::make_unique<meters::CommsErrorRelay>(mMeterManager);
    // The meter settings window: its meter manager, which stores what it saves, and "Fix Now".
    ui::meterinfo::MeterInfoServices::InstallMeterManager(mMeterManager);
    CloudMeterLookup::Install();  // the Setup panel's cloud lookup and bulk add
    meters::Meter::SetFixClockHandler([](const std::shared_ptr<meters::Meter>& meter) {
        ui::meterinfo::WindowMeterInfo::Present(meter, ui::meterinfo::WindowMeterInfo::General);
    });
    // The data triggers: every saved reading and every relayed communication error from now on.
    mTriggerManager = std::make_unique<events::DataTriggerManager>();
    // The report schedule runs from now on; the main window pauses it with the meters.
    mReporter = std::make_unique<events::Reporter>(*database, mOptions.clock ? *mOptions.clock : core::Clock::System());
    QObject::connect(mReporter.get(), &events::Reporter::ScheduleProblem, mReporter.get(),
                     [](const QString& name, const QString& message) {
                         core::LogMessageItem::Add(QStringLiteral("The report \"%1\" cannot be scheduled").arg(name),
                                                   message, false);
                     });
    // The reports follow their meters' records: a renumbering (an owed one finished at this start
    // among them) or a removal has changed their rows.
    QObject::connect(mMeterManager.get(), &meters::MeterManager::MeterRenumbered, mReporter.get(),
                     [reporter = mReporter.get()] { reporter->Refresh(); });
    QObject::connect(mMeterManager.get(), &meters::MeterManager::MeterDeleted, mReporter.get(),
                     [reporter = mReporter.get()] { reporter->Refresh(); });
    mReporter->ResumeSchedule();
    // The Events window's reports page edits this registry's reports for these meters.
    ui::eventmanager::ReportsPageServices reportsPage;
    reportsPage.allReports = [this] {
        if (!mReporter)
            return decltype(mReporter->AllReports()){};
        mReporter->Refresh();
        return mReporter->AllReports();
    };
    // Its saves and removals go to the write lane; the registry shows them at once.
    reportsPage.saveReport = [this](const std::shared_ptr<events::MeterReport>& report,
                                    ui::eventmanager::ReportsPageServices::Outcome done) {
        if (mReporter)
            mReporter->SaveReportAsync(report, std::move(done));
        else if (done)
            done(QStringLiteral("The database is closed."));
    };
    reportsPage.destroyReport = [this](const events::MeterReport& report,
                                       ui::eventmanager::ReportsPageServices::Outcome done) {
        if (mReporter)
            mReporter->DestroyReportAsync(report, std::move(done));
        else if (done)
            done(QStringLiteral("The database is closed."));
    };
    reportsPage.meters = [this] { return mMeterManager ? mMeterManager->Meters() : std::vector<std::shared_ptr<meters::Meter>>{}; };
    reportsPage.manager = mMeterManager;
    ui::eventmanager::EventManagerReportsContainer::InstallServices(std::move(reportsPage));
    ui::eventmanager::EventManagerTriggersContainer::InstallServices({mMeterManager});
    // The activity lines of a report's start and end name the report they carry.
    ui::controls::ActivityMessages::SetReportNameReader([](const QVariant& value) -> std::optional<QString> {
        const auto report = value.value<std::shared_ptr<events::MeterReport>>();
        if (!report)
            return std::nullopt;
        return report->Name;
    });
    // The difference thread asks which meter is the zTower device; any thread may look it up.
    std::weak_ptr<meters::MeterManager> manager = mMeterManager;
    storage::StorageHooks::SetZTowerTest([manager](qint64 meterId) {
        const auto meters = manager.lock();
        const auto meter = meters ? meters->ReturnMeterById(meterId) : nullptr;
        return meter && meter->IsZTower();
    });
}

void ProgramWiring::ShowMainWindow()
{
    ui::main::WindowMainServices services;
    services.meters = mMeterManager;
    services.prefs = mXmlPreferences.get();
    services.startDelayMs = mOptions.meterStartDelayMs;
    services.updateCheckDelayMs = mOptions.updateCheckDelayMs;
    services.clock = mOptions.clock;
    services.resumeReports = [this] { if (mReporter) mReporter->ResumeSchedule(); };
    services.pauseReports = [this] { if (mReporter) mReporter->PauseSchedule(); };
    services.showEventManager = &ProgramWiring::ShowEventManager;
    services.showMeterSettings = [](const std::shared_ptr<meters::Meter>& meter) {
        ui::meterinfo::WindowMeterInfo::OpenMeterSettings(meter);
    };
    services.cancelMeterSettingsWindows = &ui::meterinfo::WindowMeterInfo::CancelOpenWindows;
    services.showNimboDataMonitor = [] { cloud::NimboDataMonitorWindow::Reveal(); };
    services.showHexInspector = [this](const std::shared_ptr<meters::Meter>& meter) { ShowHexInspector(meter); };
    services.showUpdate = [](const app::UpdateInformation& info) { ui::tools::WindowUpdate::ShowModal(info); };
    services.showDriverPrompt = [] { ui::tools::winInstallFTDIDriver::Reveal(); };
    ui::main::WindowMain::InstallServices(std::move(services));
    mMainWindow = ui::main::WindowMain::Shared();
    mMainWindow->ListboxMeter->UpdateFromData();
    mMainWindow->show();
    if (mHeldForTheActivityList) {
        mHeldForTheActivityList->Release();
        mHeldForTheActivityList.reset();
    }
    TellSettingsProblemsOfTheLastQuit();
    if (!mIdleCacheRelease)
        mIdleCacheRelease = std::make_unique<storage::IdleCacheRelease>(
            [] { return storage::LumoDatabase::GetInstance(false); });
}

QString ProgramWiring::DiagnosticMeterSummary() const
{
    using Summary = app::DiagnosticSummary;
    std::optional<Summary::MeterFacts> facts;
    const auto* window = ui::main::WindowMain::Existing();
    const auto meter = window && window->ListboxMeter->IsMeterSelected() && mMeterManager
                           ? mMeterManager->ReturnMeterById(window->ListboxMeter->ReturnSelectedMeterId())
                           : nullptr;
    if (meter)
        facts = Summary::FactsOf(*meter);
    return Summary::Build(app::App::kShortVersion, app::CrashHandler::PlatformVersion(), facts);
}

void ProgramWiring::ConnectHistory(const QString& file)
{
    events::HistoryManager::SharedManager().Connect(file);
}

void ProgramWiring::AddHistoryLog(const QString& line)
{
    events::HistoryManager::SharedManager().AddLog(line);
}

void ProgramWiring::ShowEventManager()
{
    auto* window = ui::eventmanager::WindowReportManager::SharedInstance(events::HistoryManager::SharedManager());
    if (!window->isVisible())
        platform::CenterOnMainScreen(*window);
    window->show();
    window->raise();
    window->activateWindow();
}

void ProgramWiring::ShowExportWindow()
{
    QList<ui::tools::ExportContainer::MeterChoice> meters;
    if (mMeterManager) {
        for (const auto& meter : mMeterManager->Meters())
            meters << ui::tools::ExportContainer::MeterChoice{meter->PersistentObjectInterface_Id(), meter->Number(),
                                                              meter->Name()};
    }
    ui::tools::WindowExport::Show(meters);
}

void ProgramWiring::ShowHexInspector(const std::shared_ptr<meters::Meter>& meter)
{
    ui::tools::WindowHexInspector::Services services;
    services.meters = [this] {
        return mMeterManager ? mMeterManager->Meters() : std::vector<std::shared_ptr<meters::Meter>>();
    };
    services.manager = mMeterManager;
    services.canReportProblem = [this] { return mShell && mShell->HasDiagnosticWindow(); };
    services.reportProblem = [this](const QString& text) { mShell->ShowDiagnosticWindow(text); };
    ui::tools::WindowHexInspector::InstallServices(std::move(services));
    ui::tools::WindowHexInspector::Show(meter);
}

void ProgramWiring::StartServices()
{
    // The last step of start-up: the difference columns of readings still pending are filled in.
    mDifferenceThread = std::make_unique<storage::LumoDatabaseDeltaProcessingThread>();
    mDifferenceThread->start(QThread::LowPriority);
}

void ProgramWiring::StopServices()
{
    if (mMeterManager)
        mMeterManager->PauseAll();
    if (mTriggerManager)
        mTriggerManager->Stop();
    if (mReporter)
        mReporter->Stop();  // the runs under way end before the e-mail sender stops
    if (mDifferenceThread) {
        mDifferenceThread->Stop();
        mDifferenceThread->wait();
        mDifferenceThread.reset();
    }
    events::EmailSupport::Shutdown();
}

core::WorkHandle ProgramWiring::SaveWaitingReadings()
{
    // Readings that wait for the database (another program holds it) get one more try, on the
    // write lane after the saves still in flight; those it cannot save are named in the history.
    const auto store = meters::MeterStore::Installed();
    if (!store)
        return {};
    return store->SaveWaitingReadingsNow([](const QList<meters::ReadingSpan>& unsavedReadings) {
        const auto unsaved = ui::controls::ActivityMessages::ReadingsNotSavedAtQuit(unsavedReadings);
        if (unsaved) {
            qWarning().noquote() << unsaved->subject << unsaved->body;
            events::HistoryManager::SharedManager().AddTextEvent(unsaved->subject, unsaved->body);
        }
    });
}

void ProgramWiring::CloseDatabase()
{
    // Nothing may still hold a statement of the database when it closes, so that SQLite
    // checkpoints the log into the file and removes "-wal" and "-shm".
    storage::StorageWorkers::WaitForIdle();
    storage::StorageHooks::SetZTowerTest({});
    mTriggerManager.reset();
    mReporter.reset();
    mCommsErrorRelay.reset();
    DeleteMeterSettingsWindows();
    meters::Meter::SetFixClockHandler({});
    ui::meterinfo::MeterInfoServices::InstallMeterManager({});
    readings::InstallMeterLookup(nullptr);
    meters::MeterStore::Install(nullptr);
    mMeterManager.reset();
    events::EmailSupport::SetMailer(nullptr); // the mail settings were this database's
    if (auto* database = storage::LumoDatabase::GetInstance(false))
        database->Close();
}

} // namespace lumo::program
