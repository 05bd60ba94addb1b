#pragma once

#include "app/shell/StartupTask.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace lumo::storage {
class LumoDatabase;
}

namespace lumo::ui::tools {

class WindowDatabaseCleanup;
class WindowDatabaseUpdate;

// Opens (or creates) the application database, migrates it, offers an optimisation after a
// migration that changed the schema, runs the clean-up that an earlier quit left owed
// (DatabaseCleanupDue), removes old readings and optimises when asked, and attaches
// the time-zone and carrier reference databases from the data folder. The database work runs on
// the task's thread under the database's exclusive access; windows, the question and failure
// messages come from UpdateUI on the main thread. Only Status() == Finished lets start-up go on.
class DatabaseInitStartupTask final : public app::StartupTask {
    Q_OBJECT
public:
    enum Statuses : qint64 {
        NotStarted = 0, Initializing = 1, UpdateFailed = 2, TimezonesNotAttached = 3, Optimizing = 4,
        Finished = 5, InitializationFailed = 6, Updating = 7, AttachingTimezones = 8, AwaitingOptimizeAnswer = 9,
        AttachingCarriers = 10, CarriersNotAttached = 11, RemovingOldData = 12, CleaningUp = 13
    };
    // Migrates the database to the program's version; false on failure (its error code and
    // message then describe it). Installed at start-up; without one an out-of-date database
    // cannot be used. It reports its progress (`done` of `total` passes, the version being
    // reached) on the task's thread.
    using Progress = std::function<void(int done, int total, const QString& version)>;
    using Migration = std::function<bool(storage::LumoDatabase&, const Progress& progress)>;
    static void SetMigration(Migration migration);

    // Where a run ended by the end of its process may have left temporary files of ours.
    struct LeftoverPlaces {
        QString meterExportFolder; // the folder of the last single-meter export, when there is one
        QString settingsFile;      // the user-defaults file, beside which its saves write
        QString databaseFile;      // the database, beside which its commits write their journals
    };
    // The places kept in the settings (main thread: the settings are read there).
    static LeftoverPlaces KnownLeftoverPlaces();
    // Removes what such a run left in `places`, and only names of our own form.
    static void RemoveLeftovers(const LeftoverPlaces& places);

    // `databaseFile` and `dataFolder` are read on the task's thread when it runs; the places of
    // leftovers kept in the settings are read here.
    DatabaseInitStartupTask(QString databaseFile, QString dataFolder);
    ~DatabaseInitStartupTask() override;
    QString ClassName() const override { return QStringLiteral("DatabaseInitStartupTask"); }

    // Also interrupts the clean-up, the removal of old readings and the optimisation, which may
    // take many minutes on a large file, and waits for the work to end; an upgrade runs to its end.
    void EndForQuit() override;

    qint64 Status() const { return mStatus; }
    void SetStatus(qint64 status);
    QString DatabaseError() const { return dbErr; }

protected:
    void RunEvent() override;

private:
    void HandleUpdateUI();

    QString mDatabaseFile;
    QString mDataFolder;
    LeftoverPlaces mLeftoverPlaces;
    std::atomic<qint64> mStatus{NotStarted};
    std::atomic<int> mUpdateDone{0};
    std::atomic<int> mUpdateTotal{0};
    std::atomic<bool> mOptimizeChosen{false}; // the answer to the question after an update
    QString dbErr;
    QPointer<WindowDatabaseUpdate> mUpdateDialog;
    QPointer<WindowDatabaseCleanup> mOptimizeDialog;
};

// Asks the scheduled backup for the backup due at start-up.
class DatabaseBackupStartupTask final : public app::StartupTask {
    Q_OBJECT
public:
    QString ClassName() const override { return QStringLiteral("DatabaseBackupStartupTask"); }

protected:
    void RunEvent() override;
};

}  // namespace lumo::ui::tools
