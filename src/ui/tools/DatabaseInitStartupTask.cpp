#include "ui/tools/DatabaseInitStartupTask.h"

#include "core/http/SpooledBody.h"
#include "core/trace/LogMessageItem.h"
#include "core/util/Application.h"
#include "core/util/WholeFileWriter.h"
#include "events/export/MeterDataExporter.h"
#include "events/reports/MeterReportWorker.h"
#include "events/reports/SortedRuns.h"
#include "maintenance/DatabaseBackup.h"
#include "maintenance/DatabaseRebuild.h"
#include "maintenance/DiagnosticBundle.h"
#include "maintenance/FileCopier.h"
#include "maintenance/MeterExportFile.h"
#include "preferences/AppFolders.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "preferences/UserDefaults.h"
#include "storage/LeftoverSuperJournals.h"
#include "storage/LumoDatabase.h"
#include "ui/tools/DatabaseStartupWindows.h"

#include "platform/DialogService.h"
#include "platform/MemoryTuning.h"

#include <QDebug>
#include <QFileInfo>

#include <mutex>

namespace lumo::ui::tools {

namespace {
std::mutex gMigrationMutex;
DatabaseInitStartupTask::Migration gMigration;

qint64 SchemaVersion(storage::LumoDatabase& database)
{
    auto records = database.SQLSelect(QStringLiteral("pragma schema_version"));
    return records && !records->AtEOF() ? records->IntegerValue(QStringLiteral("schema_version")) : 0;
}

// Attaches a reference database only when the file is there: SQLite would otherwise create an
// empty one under that name and the attach would look successful (a copy missing here was not
// installed at the start: its shipped file is missing). The data folder's copy is the program's
// own, made from the shipped file: one there that cannot be attached for reading (a journal left
// beside it by a write that never ended, damage) is made again from it, and attached once more.
bool AttachReference(storage::LumoDatabase& database, const QString& file, const QString& schema)
{
    const auto attach = [&] {
        const QFileInfo info(file);
        return info.isFile() && info.size() > 0 && database.AttachDatabase(file, schema);
    };
    if (attach())
        return true;
    if (!QFileInfo::exists(file))
        return false;
    QString failure;
    if (!preferences::AppFolders::MakeReferenceCopyAgain(file, &failure)) {
        qWarning().noquote() << "The reference database" << file << "could not be made again:" << failure;
        return false;
    }
    return attach();
}

// What a run ended by the end of its process (a kill, a power cut, the session's end) left of
// ours, one row each. Each row removes only names of its own form and never a user's file. They
// run under the instance lock, before the database opens.
// A rebuild's dump and new file, in the folders recorded while rebuilds ran.
void RemoveRebuildLeftovers(const DatabaseInitStartupTask::LeftoverPlaces&)
{
    maintenance::DatabaseRebuild::RemoveLeftovers();
}

// A copy's temporary file (the database manager's Import and Export, a rebuild's backup copy), in
// the folders recorded while copies ran.
void RemoveCopyLeftovers(const DatabaseInitStartupTask::LeftoverPlaces&)
{
    maintenance::FileCopier::RemoveLeftoverCopies();
}

// An export folder that File > Export made and left empty (named in the settings until its first
// file is in).
void RemoveEmptyExportFolders(const DatabaseInitStartupTask::LeftoverPlaces&)
{
    events::MeterDataExporter::RemoveLeftoverFolders();
}

// A single-meter export's temporary file beside the chosen one, in the folder of the last export.
void RemoveMeterExportLeftovers(const DatabaseInitStartupTask::LeftoverPlaces& places)
{
    maintenance::MeterExportFile::RemoveLeftovers(places.meterExportFolder);
}

// A manual backup's temporary copy in the folder the user chose (kept in the settings while it
// copies).
void RemoveManualBackupLeftovers(const DatabaseInitStartupTask::LeftoverPlaces&)
{
    maintenance::DatabaseBackup::RemoveLeftoverManualPartials();
}

// What a diagnostic bundle cut short by a kill left in the temporary folder (its copy of the
// database among it): the folders recorded as the bundles made them, that no running bundle holds.
void RemoveDiagnosticLeftovers(const DatabaseInitStartupTask::LeftoverPlaces&)
{
    maintenance::DiagnosticBundle::RemoveLeftovers();
}

// A report run's sub-folder made and left empty (named in the settings until its file is in).
void RemoveReportFolderLeftovers(const DatabaseInitStartupTask::LeftoverPlaces&)
{
    events::MeterReportWorker::RemoveLeftoverFolders();
}

// A save of the settings file ended between the naming of its new contents and their rename (the
// whole of its write, where the file system has no files of no name): they are beside the file,
// under a name of ours for it.
void RemoveSettingsLeftovers(const DatabaseInitStartupTask::LeftoverPlaces& places)
{
    core::WholeFileWriter::RemoveLeftovers(places.settingsFile);
}

// The journal of all the files of a commit that an earlier release wrote beside the database,
// when no journal names it.
void RemoveSuperJournalLeftovers(const DatabaseInitStartupTask::LeftoverPlaces& places)
{
    storage::RemoveLeftoverSuperJournals(places.databaseFile);
}

// The file of a report run's sorted readings (named in the settings while the run may have it).
void RemoveReportSortLeftovers(const DatabaseInitStartupTask::LeftoverPlaces&)
{
    events::SortedRuns::RemoveLeftovers();
}

// A report's document spooled in the data folder, where its file system has no files of no name:
// left by a kill in the moment between the making of its name and its removal.
void RemoveReportSpoolLeftovers(const DatabaseInitStartupTask::LeftoverPlaces&)
{
    core::SpooledBody::RemoveLeftovers(preferences::AppFolders::ApplicationSupport());
}

using LeftoverCleanup = void (*)(const DatabaseInitStartupTask::LeftoverPlaces&);
const LeftoverCleanup kLeftoverCleanups[] = {
    RemoveRebuildLeftovers,      RemoveCopyLeftovers,         RemoveEmptyExportFolders,
    RemoveMeterExportLeftovers,  RemoveManualBackupLeftovers, RemoveDiagnosticLeftovers,
    RemoveReportFolderLeftovers, RemoveReportSortLeftovers,   RemoveSettingsLeftovers,
    RemoveSuperJournalLeftovers, RemoveReportSpoolLeftovers,
};

}  // namespace

DatabaseInitStartupTask::LeftoverPlaces DatabaseInitStartupTask::KnownLeftoverPlaces()
{
    LeftoverPlaces places;
    places.meterExportFolder = preferences::NativePreferenceKeys::LastMeterExportFolder.Get(preferences::NativeStore());
    places.settingsFile = preferences::UserDefaults::StandardFile();
    return places;
}

void DatabaseInitStartupTask::RemoveLeftovers(const LeftoverPlaces& places)
{
    for (const LeftoverCleanup cleanup : kLeftoverCleanups)
        cleanup(places);
}

void DatabaseInitStartupTask::SetMigration(Migration migration)
{
    std::lock_guard lock(gMigrationMutex);
    gMigration = std::move(migration);
}

DatabaseInitStartupTask::DatabaseInitStartupTask(QString databaseFile, QString dataFolder)
    : mDatabaseFile(std::move(databaseFile)), mDataFolder(std::move(dataFolder)), mLeftoverPlaces(KnownLeftoverPlaces())
{
    mLeftoverPlaces.databaseFile = mDatabaseFile;
    connect(this, &TaskJVQ::UpdateUI, this, &DatabaseInitStartupTask::HandleUpdateUI);
}

DatabaseInitStartupTask::~DatabaseInitStartupTask()
{
    delete mUpdateDialog;
    delete mOptimizeDialog;
}

void DatabaseInitStartupTask::SetStatus(qint64 status)
{
    mStatus = status;
    Invalidate();
}

void DatabaseInitStartupTask::RunEvent()
{
    auto* database = storage::LumoDatabase::GetInstance(true);
    const QString lockName = QStringLiteral("DatabaseInitStartTask.Run");
    database->ObtainExclusiveAccess(lockName + QStringLiteral(".1"));
    bool locked = true;
    auto release = [&](const QString& label) {
        if (locked)
            database->ReleaseExclusiveAccess(label);
        locked = false;
    };
    try {
        SetStatus(Initializing);
        // What a run cut short left. The instance lock is held: no other instance of the program
        // may be copying or exporting.
        RemoveLeftovers(mLeftoverPlaces);
        if (!database->Initialize(mDatabaseFile)) {
            release(lockName + QStringLiteral(".1"));
            SetStatus(InitializationFailed);
            return;
        }
        // Set by a work below that reads the whole file on the database's connection.
        bool wholeFile = false;
        if (database->NeedsUpdate()) {
            wholeFile = true;
            const qint64 before = SchemaVersion(*database);
            SetStatus(Updating);
            Migration migration;
            {
                std::lock_guard lock(gMigrationMutex);
                migration = gMigration;
            }
            auto progress = [this](int done, int total, const QString&) {
                mUpdateDone = done;
                mUpdateTotal = total;
                Invalidate();
            };
            if (!migration || !migration(*database, progress)) {
                dbErr = QString::number(database->ErrorCode()) + QStringLiteral(": ") + database->ErrorMessage();
                release(lockName + QStringLiteral(".2"));
                SetStatus(UpdateFailed);
                return;
            }
            if (SchemaVersion(*database) != before) {
                release(lockName + QStringLiteral(".3"));
                SetStatus(AwaitingOptimizeAnswer);
                Suspend();
                CheckCancelled();
                database->ObtainExclusiveAccess(lockName + QStringLiteral(".2"));
                locked = true;
                // The answer is stored here, beside the window that asked.
                if (mOptimizeChosen)
                    database->SetShouldOptimize(true);
            }
        }
        // The clean-up that a quit ended by a termination (a logout) left, or one cut short. A
        // database known to be damaged gets none, as at the quit; it stays owed.
        if (DatabaseCleanupDue::Owed() && !database->Corrupted(false)) {
            wholeFile = true;
            SetStatus(CleaningUp);
            DatabaseCleanupDue::Run(*database, *this);
            CheckCancelled();
        }
        if (database->RemoveMeterData() && (database->RemoveMeterDataAtStartup() || database->ShouldOptimize())) {
            wholeFile = true;
            SetStatus(RemovingOldData);
            database->RemoveData(*this);
            CheckCancelled();
        }
        if (database->ShouldOptimize()) {
            wholeFile = true;
            SetStatus(Optimizing);
            database->Optimize(*this);
            CheckCancelled();
        }
        // What those works, or a run before, grew the journal to is given back to the disk.
        database->GiveBackJournal();
        // Such a work leaves the connection's page cache full (2 MB) of pages that the window
        // does not read next, kept for the rest of the run; once freed, the C library would keep
        // them too.
        if (wholeFile) {
            database->ReleaseCacheMemory();
            platform::GiveBackFreedMemory();
        }
        SetStatus(AttachingTimezones);
        if (!AttachReference(*database, mDataFolder + QStringLiteral("/timezones.sqlite"), QStringLiteral("timezones"))) {
            release(lockName + QStringLiteral(".4"));
            SetStatus(TimezonesNotAttached);
            return;
        }
        SetStatus(AttachingCarriers);
        if (!AttachReference(*database, mDataFolder + QStringLiteral("/carriers.sqlite"), QStringLiteral("carriers"))) {
            release(lockName + QStringLiteral(".5"));
            SetStatus(CarriersNotAttached);
            return;
        }
        // A new file's id is stored once, here and not on the window's thread.
        storage::LumoDatabase::SetDatabaseIdStr(database->DatabaseID());
        release(lockName + QStringLiteral(".6"));
        SetStatus(Finished);
    } catch (...) {
        release(lockName);
        throw;
    }
}

void DatabaseInitStartupTask::EndForQuit()
{
    StartupTask::EndForQuit();
    auto* database = storage::LumoDatabase::GetInstance(false);
    if (!database)
        return;
    // The statement under way is rolled back by SQLite, so the file stays as it was before it;
    // the work checks the cancel before its next statement. An interrupt that comes between two
    // statements finds nothing to stop, so it is repeated until the work has ended.
    while (mStatus == CleaningUp || mStatus == RemovingOldData || mStatus == Optimizing) {
        database->Interrupt();
        if (WaitForWork(20))
            break;
    }
}

void DatabaseInitStartupTask::HandleUpdateUI()
{
    const qint64 status = mStatus;
    if (status == Updating && !mUpdateDialog) {
        mUpdateDialog = new WindowDatabaseUpdate;
        mUpdateDialog->show();
    }
    if (status == Updating && mUpdateDialog) {
        mUpdateDialog->SetProgress(mUpdateDone, mUpdateTotal);
    } else if (status != Updating && mUpdateDialog) {
        mUpdateDialog->close();
        delete mUpdateDialog;
    }
    const bool optimizing = status == Optimizing || status == CleaningUp;
    if (optimizing && !mOptimizeDialog) {
        mOptimizeDialog = new WindowDatabaseCleanup(false);
        mOptimizeDialog->show();
    } else if (!optimizing && mOptimizeDialog) {
        mOptimizeDialog->close();
        delete mOptimizeDialog;
    }
    if (Waiting())
        return;
    SetWaiting(true);
    auto* database = storage::LumoDatabase::GetInstance(false);
    switch (status) {
    case AwaitingOptimizeAnswer: {
        platform::MessageRequest request;
        request.message = QStringLiteral("The database has just been updated. It is recommended that you allow the "
                                         "database to be optimized after each update. Would you like to optimize now?");
        request.explanation = QStringLiteral("Optimization will take a few minutes and cannot be cancelled.");
        request.actionButton = QStringLiteral("Optimize");
        request.cancelButton = QStringLiteral("Skip");
        mOptimizeChosen = platform::Dialogs().ShowMessage(request) == platform::DialogResult::Action;
        Resume();
        break;
    }
    case UpdateFailed:
    case TimezonesNotAttached:
    case InitializationFailed:
    case CarriersNotAttached: {
        if (database && database->Corrupted(false))
            break;
        QString message = QStringLiteral("Auxiliary database not attached.");
        QString explanation;
        if (status == UpdateFailed) {
            message = QStringLiteral("Database update did not succeed.");
            explanation = QStringLiteral("Your database must be updated to work with this version of Vantrel Lumo, "
                                         "but the update did not succeed. Vantrel Lumo cannot continue. Error is ") +
                          dbErr;
        } else if (status == TimezonesNotAttached) {
            explanation = QStringLiteral("Vantrel Lumo contains a static database for time zones which was not added "
                                         "to your database. Vantrel Lumo cannot continue.");
        } else if (status == InitializationFailed) {
            message = QStringLiteral("Database initialization failed");
            explanation = QStringLiteral("Vantrel Lumo was unable to prepare its database. Vantrel Lumo cannot "
                                         "continue.");
        } else {
            explanation = QStringLiteral("Vantrel Lumo contains a static database for cell carriers which was not "
                                         "added to your database. Vantrel Lumo cannot continue.");
        }
        core::LogMessageItem::Add(message, explanation, true);
        break;
    }
    default:
        break;
    }
    SetWaiting(false);
}

void DatabaseBackupStartupTask::RunEvent()
{
    // A quit stops it through the task, which is the backup's stop: a termination through
    // EndForQuit, which cancels the task (the copy is abandoned, the removal of old readings ends
    // between two batches), and the user's quit through the quit path's stop of the long work,
    // which stops the task's work on the carrier. A quit begun before it leaves it out.
    if (core::App() && core::App()->ShutdownStarted())
        return;
    maintenance::DatabaseBackup::Instance().Backup(maintenance::DatabaseBackup::Startup, *this);
}

}  // namespace lumo::ui::tools
