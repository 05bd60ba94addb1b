#pragma once

#include "core/tasks/WorkCarrier.h"

#include <QString>

#include <functional>
#include <memory>

namespace lumo::app {

class StartupTask;

// What the application object needs of subsystems above it or not yet present. main.cpp fills
// these in before App::Open; an unset hook is skipped (the step does nothing).
struct ShellHooks {
    // XML preferences file: open (load), read/write "DatabaseManagerAtStartup", write the file.
    std::function<void()> openXmlPreferences;
    std::function<bool()> databaseManagerAtStartup;
    std::function<void(bool)> setDatabaseManagerAtStartup;
    std::function<void()> writeXmlPreferences;

    // The history store: connect "Events.sqlite", add a log line, close it (last on the quit path,
    // after the application database, so that what the triggers still log is written).
    std::function<void(const QString& file)> connectHistory;
    std::function<void(const QString& line)> addHistoryLog;
    std::function<void()> closeHistory;

    // The normal start-up tasks, and the database manager presented at start (true: user quit).
    std::function<std::shared_ptr<StartupTask>()> makeDatabaseInitTask;
    std::function<std::shared_ptr<StartupTask>()> makeDatabaseBackupTask;
    std::function<bool()> presentDatabaseManager;
    // True when the init task ended in its success status.
    std::function<bool(const StartupTask&)> databaseInitSucceeded;
    // Right after the init task succeeded, before any start-up task copies the database: the
    // secrets that an older release kept in the database move to the keychain. Runs on a thread
    // of the work carrier; the start goes on once it has returned.
    std::function<void()> moveSecretsToKeychain;

    // The scheduled backup (0 start-up, 1 quit, 2 timer) and its release at quit. Each call returns
    // at once with the backup's work on the carrier (an empty handle when nothing started); the
    // quit call first stops the others, and the quit path waits for its work.
    std::function<core::WorkHandle(int calledFrom)> backup;
    std::function<void()> releaseBackup;
    // A quit that a termination asked for (a logout, which waits a few seconds before it kills)
    // neither backs up nor cleans up: these record that the quit backup, and the database
    // clean-up the quit found needed, are owed to the next start. Called beside the window (the
    // record's save waits for the disk there); the quit goes on once they have returned.
    std::function<void()> deferQuitBackup;
    std::function<void()> deferDatabaseCleanup;

    // The application database: corruption flag, clean-up need, clean-up window, identity. The
    // clean-up window shows while its work runs beside the window; the quit path waits for the
    // work it returns.
    std::function<bool()> databaseCorrupted;
    // What the user can do about a damaged database file (its path, the backups), for the message.
    std::function<QString()> databaseRecoveryAdvice;
    std::function<bool()> databaseNeedsCleanup;
    std::function<core::WorkHandle()> runDatabaseCleanup;
    std::function<QString()> databaseId;

    // After the start-up tasks: the meter manager, the main window (shown), the report schedule
    // and trigger engine, the difference thread.
    std::function<void()> createMeterManager;
    std::function<void()> showMainWindow;
    std::function<void()> startServices;

    // First on the quit path: the meters and the background work stop, and the saves still in
    // flight finish. Last on the quit path, before the lock is released: the application
    // database is closed.
    std::function<void()> stopServices;
    // Next: the readings still waiting for the database get their last try beside the window; the
    // quit goes on once it has ended.
    std::function<core::WorkHandle()> saveWaitingReadings;
    std::function<void()> closeDatabase;

    // Help windows released and help data saved at quit; the quit goes on once the save has ended.
    std::function<core::WorkHandle()> saveHelpData;

    // Menu commands of windows of other subsystems.
    std::function<void()> showExportWindow;
    std::function<void()> showHexInspector;
    std::function<void()> showRevisionNotes;
    std::function<void()> showFeedback;
    std::function<void()> presentDatabaseBackup;
    std::function<void(const QString& summary)> showDiagnosticWindow;
    std::function<QString()> diagnosticMeterSummary;  // the summary text of the selected meter
    std::function<void()> presentOptimizeDialog;
};

}  // namespace lumo::app
