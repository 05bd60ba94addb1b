#pragma once

#include "app/shell/ShellHooks.h"

#include <QPointer>

#include <atomic>
#include <memory>
#include <thread>

class QTimer;

namespace lumo::core {
class Clock;
}
namespace lumo::platform {
class DialogService;
class LockedEntriesAskedOnce;
class RetryingSecretStore;
class SecretStore;
class TerminationSignals;
} // namespace lumo::platform
namespace lumo::storage {
class IdleCacheRelease;
class LumoDatabaseDeltaProcessingThread;
}
namespace lumo::preferences {
class ApplicationPreferences;
class XMLPreferences;
} // namespace lumo::preferences
namespace lumo::meters {
class CommsErrorRelay;
class MeterManager;
class Meter;
}
namespace lumo::events {
class DataTriggerManager;
class Reporter;
}
namespace lumo::app {
class App;
} // namespace lumo::app
namespace lumo::ui::main {
class WindowMain;
}

namespace lumo::cloud {
class CloudServices;
}

namespace lumo::program {

// The running program put together: the services the lower libraries reach through installed
// seams (dialogs, secrets, preferences, the protocol factory, the meter store and lookup, the
// backup's database) and the application object with every hook it declares, each hook a member
// function of this class. Made once by main() after the QApplication, on the main thread; the
// destructor takes the seams down again in reverse order. Tests make one the same way.
// What the activity list tells that comes before the main window shows it (the start-up backup's
// failure), held until it does.
class HeldForTheActivityList;

class ProgramWiring final {
public:
    struct Options {
        // The dialog service to install; null: the widget dialogs, or, when `unattended`, the
        // dialogs answered on standard error.
        platform::DialogService* dialogs = nullptr;
        bool unattended = false;
        // The secret store to install; null: the system keychain.
        std::shared_ptr<platform::SecretStore> secrets;
        // The meters start reading this long after the main window opens.
        int meterStartDelayMs = 30'000;
        // The main window checks for an update this long after it is made.
        int updateCheckDelayMs = 5'000;
        // The program's clock (the shell, the main window's timers, the report schedule); null:
        // the system clock.
        const core::Clock* clock = nullptr;

        // The options of the program as started: unattended when VANTREL_LUMO_UNATTENDED=1.
        static Options FromEnvironment();
    };

    explicit ProgramWiring(Options options);
    ~ProgramWiring();
    ProgramWiring(const ProgramWiring&) = delete;
    ProgramWiring& operator=(const ProgramWiring&) = delete;

    // Opens the application (the Open event, first in the event loop) and runs the event loop
    // until it ends; the program's exit code (non-zero when start-up failed or the program could
    // not go on). SIGTERM, SIGINT and SIGHUP take the ordinary quit path while it runs.
    int Run();

    app::App& Shell() { return *mShell; }
    std::shared_ptr<meters::MeterManager> Meters() const { return mMeterManager; }
    events::Reporter* Reports() const { return mReporter.get(); }
    ui::main::WindowMain* MainWindow() const;
    // The diagnostic summary of the meter selected in the main window (Help's diagnostic command).
    QString DiagnosticMeterSummary() const;

private:
    app::ShellHooks MakeHooks();

    // The history store ("Events.sqlite"): connected at start-up, log lines at start and quit,
    // closed last on the quit path (the hook's lambda).
    static void ConnectHistory(const QString& file);
    static void AddHistoryLog(const QString& line);
    // The main toolbar's "Events" button.
    static void ShowEventManager();
    // File > Export: the export window over the loaded meters.
    void ShowExportWindow();
    void ShowHexInspector(const std::shared_ptr<meters::Meter>& meter);


    // XML preferences file ("Vantrel Lumo.prefs").
    void OpenXmlPreferences();
    bool DatabaseManagerAtStartup() const;
    void SetDatabaseManagerAtStartup(bool value);
    void WriteXmlPreferences();

    // The application database: start-up tasks, backup, corruption and clean-up.
    static bool DatabaseInitSucceeded(const app::StartupTask& task);
    static void MoveSecretsToKeychain();
    static bool DatabaseCorrupted();
    static QString DatabaseRecoveryAdvice();
    static bool DatabaseNeedsCleanup();
    // The clean-up window, shown while the clean-up runs beside the window: its work.
    static core::WorkHandle RunDatabaseCleanup();

    // After the start-up tasks.
    void CreateMeterManager();
    void ShowMainWindow();
    void StartServices();

    // The quit path: stop what runs and let the saves in flight finish; close the database.
    void StopServices();
    core::WorkHandle SaveWaitingReadings();
    void CloseDatabase();

    Options mOptions;
    // Set as the program's parts go: nothing is shown any more.
    std::shared_ptr<std::atomic<bool>> mEnded = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<platform::DialogService> mOwnDialogs;
    // Secrets the keychain refused are written again every kSecretRetryMs.
    static constexpr int kSecretRetryMs = 30'000;
    std::shared_ptr<platform::RetryingSecretStore> mSecrets;
    std::shared_ptr<std::atomic<bool>> mSecretRetryBusy = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QTimer> mSecretRetry;
    std::thread mSecretRetryPass;  // the last pass, joined before the next and at the end
    // Held from the program's making to the end of its start.
    std::unique_ptr<platform::LockedEntriesAskedOnce> mStartKeychainAnswers;
    std::unique_ptr<preferences::XMLPreferences> mXmlPreferences;
    std::shared_ptr<meters::MeterManager> mMeterManager;
    // Relays every communication error to the triggers and lowers a cloud meter's read size,
    // whether or not the activity log is open.
    std::unique_ptr<meters::CommsErrorRelay> mCommsErrorRelay;
    // Moves a renumbered meter's readings to its new number.
    // Evaluates the data triggers after every saved reading and relayed communication error, on
    // the storage workers' lane of its own, whether or not a window is open.
    std::unique_ptr<events::DataTriggerManager> mTriggerManager;
    // The report definitions and their once-a-minute schedule on the program's clock.
    std::unique_ptr<events::Reporter> mReporter;
    std::unique_ptr<cloud::CloudServices> mCloud;
    QPointer<ui::main::WindowMain> mMainWindow;
    std::unique_ptr<HeldForTheActivityList> mHeldForTheActivityList;
    std::unique_ptr<storage::LumoDatabaseDeltaProcessingThread> mDifferenceThread;
    // Gives back the application database's cached pages while it rests; from the main window on.
    std::unique_ptr<storage::IdleCacheRelease> mIdleCacheRelease;
    std::unique_ptr<app::App> mShell;
    std::unique_ptr<platform::TerminationSignals> mTerminationSignals;
};

} // namespace lumo::program
