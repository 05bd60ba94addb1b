// The program's start routine: registers the file types, makes the application object with the
// services it reaches through hooks, and runs the event loop with the Open event first.
#include "app/preferences/ApplicationPreferences.h"
#include "app/preferences/XMLPreferences.h"
#include "app/shell/App.h"
#include "app/shell/AppFolders.h"
#include "app/shell/FileTypes.h"
#include "app/shell/PlaceholderMainWindow.h"
#include "app/shell/PreferencesShellSettings.h"
#include "app/shell/ShellApplication.h"
#include "core/util/Clock.h"
#include "events/HistoryManager.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "platform/DialogService.h"
#include "platform/SecretStore.h"
#include "platform/gui/UnattendedDialogService.h"
#include "platform/gui/WidgetDialogService.h"
#include "protocol/ProtocolFactory.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageHooks.h"
#include "ui/eventmanager/PlaceholderEventManagerWindow.h"
#include "ui/tools/DatabaseBackup.h"
#include "ui/tools/DatabaseInitStartupTask.h"
#include "ui/tools/DatabaseStartupWindows.h"

#include <QPointer>
#include <QTimer>
#include <QToolBar>

#include <memory>

using namespace lumo;

namespace {

// The meters' XML preference values (enabled states, cloud server overrides) in the
// application's XML preferences file.
class XmlMeterPreferences final : public meters::MeterPreferences {
public:
    explicit XmlMeterPreferences(preferences::XMLPreferences& prefs) : mPrefs(prefs) {}
    QVariant Value(const QString& key, const QVariant& defaultValue) const override
    {
        return mPrefs.Value(key, defaultValue);
    }
    void SetValue(const QString& key, const QVariant& value) override { mPrefs.SetValue(key, value); }

private:
    preferences::XMLPreferences& mPrefs;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    app::ShellApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel Lumo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantrel Lumo"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(app::App::kShortVersion);
    Q_INIT_RESOURCE(ShellResources);

    platform::WidgetDialogService dialogs;
    platform::UnattendedDialogService unattended;
    if (qEnvironmentVariable("VANTREL_LUMO_UNATTENDED") == QStringLiteral("1"))
        platform::InstallDialogService(&unattended);
    else
        platform::InstallDialogService(&dialogs);
    platform::InstallSecretStore(std::make_shared<platform::KeychainSecretStore>());

    app::FileTypesDatabase::_Initialize();
    app::FileTypes1::_Initialize();

    preferences::ApplicationPreferences nativePreferences;
    app::InstallSettings(std::make_shared<app::PreferencesShellSettings>(nativePreferences));
    storage::StorageHooks::SetApplicationVersion(app::App::kShortVersion);
    protocol::ProtocolFactory::InstallDefault();

    std::unique_ptr<preferences::XMLPreferences> prefs;
    std::shared_ptr<meters::MeterManager> meterManager;
    QPointer<app::PlaceholderMainWindow> mainWindow;

    ui::tools::DatabaseBackup::SetDefaults([] { return app::AppFolders::DatabaseFile(); },
                                           [](const QDateTime& cutoff) {
                                               storage::LumoDatabase::GetInstance(true)
                                                   ->DeleteAllMeterDataOlderThanThisDate(cutoff);
                                           });

    app::ShellHooks hooks;
    hooks.connectHistory = [](const QString& file) { events::HistoryManager::SharedManager().Connect(file); };
    hooks.addHistoryLog = [](const QString& line) { events::HistoryManager::SharedManager().AddLog(line); };
    hooks.openXmlPreferences = [&] {
        prefs = std::make_unique<preferences::XMLPreferences>(QStringLiteral("Vantrel Lumo.prefs"));
        meters::MeterPreferences::Install(std::make_shared<XmlMeterPreferences>(*prefs));
    };
    hooks.databaseManagerAtStartup = [&] {
        return prefs && prefs->Value(QStringLiteral("DatabaseManagerAtStartup"), false).toBool();
    };
    hooks.setDatabaseManagerAtStartup = [&](bool value) {
        if (prefs)
            prefs->SetValue(QStringLiteral("DatabaseManagerAtStartup"), value);
    };
    hooks.writeXmlPreferences = [&] {
        if (prefs)
            prefs->WriteToFile();
    };
    hooks.makeDatabaseInitTask = [] {
        return core::TaskJVQ::Create<ui::tools::DatabaseInitStartupTask>(app::AppFolders::DatabaseFile(),
                                                                        app::AppFolders::ApplicationSupport());
    };
    hooks.databaseInitSucceeded = [](const app::StartupTask& task) {
        const auto* init = dynamic_cast<const ui::tools::DatabaseInitStartupTask*>(&task);
        return init && init->Status() == ui::tools::DatabaseInitStartupTask::Finished;
    };
    hooks.makeDatabaseBackupTask = [] { return core::TaskJVQ::Create<ui::tools::DatabaseBackupStartupTask>(); };
    hooks.backup = [](int calledFrom) { ui::tools::DatabaseBackup::Instance().Backup(calledFrom); };
    hooks.releaseBackup = [] { ui::tools::DatabaseBackup::Release(); };
    hooks.databaseCorrupted = [] {
        auto* database = storage::LumoDatabase::GetInstance(false);
        return database && database->Corrupted(false);
    };
    hooks.databaseNeedsCleanup = [] {
        auto* database = storage::LumoDatabase::GetInstance(false);
        return database && database->IsConnected() && database->NeedsCleanup();
    };
    hooks.runDatabaseCleanup = [] {
        ui::tools::WindowDatabaseCleanup window(true);
        window.ShowModal();
    };
    hooks.databaseId = [] { return storage::LumoDatabase::DatabaseIdStr(); };
    hooks.createMeterManager = [&] {
        auto* database = storage::LumoDatabase::GetInstance(true);
        auto store = std::make_shared<meters::DatabaseMeterStore>(*database);
        meters::MeterStore::Install(store);
        meterManager = std::make_shared<meters::MeterManager>(store);
        readings::InstallMeterLookup(meterManager);
    };
    hooks.showMainWindow = [&] {
        mainWindow = new app::PlaceholderMainWindow([&] {
            if (meterManager)
                meterManager->StartAll();
            if (mainWindow)
                mainWindow->SetStatusText(QStringLiteral("Reading %1 meter(s) on schedule.")
                                              .arg(meterManager ? meterManager->Count() : 0));
        });
        mainWindow->setAttribute(Qt::WA_DeleteOnClose);
        // The toolbar's "Events" button opens the event manager (for now its History page).
        auto* toolbar = mainWindow->addToolBar(QStringLiteral("Toolbar"));
        toolbar->setObjectName(QStringLiteral("MainToolbar"));
        toolbar->setMovable(false);
        toolbar->addAction(QStringLiteral("Events"), mainWindow, [] {
            auto* window = ui::eventmanager::PlaceholderEventManagerWindow::SharedInstance(
                events::HistoryManager::SharedManager());
            window->show();
            window->raise();
            window->activateWindow();
        });
        mainWindow->SetStatusText(QStringLiteral("%1 meter(s). Reading starts 30 seconds after opening.")
                                      .arg(meterManager ? meterManager->Count() : 0));
        mainWindow->show();
    };

    app::App shell(std::move(hooks), core::Clock::System());
    shell.InstallMenuHandlers();
    QTimer::singleShot(0, &shell, [&shell] { shell.Open(); });
    const int code = QApplication::exec();
    readings::InstallMeterLookup(nullptr);
    meterManager.reset();
    meters::MeterStore::Install(nullptr);
    meters::MeterProtocolFactory::Install(nullptr);
    meters::MeterPreferences::Install(nullptr);
    return code;
}
