#pragma once

#include "core/tasks/StepProgress.h"
#include "core/tasks/WorkCarrier.h"

#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lumo::core {
class Clock;
}

namespace lumo::maintenance {

// The automatic backup of the application database. Holds the six backup settings (read from
// the native preferences when made, each user's choice saved at once by its setter, all written
// back when released) and, when asked by one of its
// three callers, makes a backup if the schedule says one is due: an online SQLite copy of the
// live database into "Lumo Backup YYYYMMDD-HHMMSS.db" in the backup folder, then optionally
// removes old readings from the live database and prunes older backups.
//
// Safety: the copy is made with SQLite's online backup into a temporary name and renamed only
// when complete, so a failed backup leaves no file and deletes nothing, and the failure is told
// to the user (TellFailure). A temporary copy that a backup cut short by the end of the process
// left behind is removed at the next check. Retention deletes only files named like a backup,
// never the live database. Readings and older backups are removed only once the new copy is
// flushed to the disk. Every backup runs on the carrier of long work, so that neither the copy
// nor the removal of old readings holds the window: Start (the hourly check and the quit) as a
// work of its own, Backup within the work that calls it (the start-up task's), stopped by that
// work's stop. StopBackup stops those started here and waits for every one. Main thread, except
// Backup.
class DatabaseBackup final {
public:
    enum calledWhen : qint32 { Never = 0, AtStartup = 1, AtQuit = 2, Daily = 3, Weekly = 4, Monthly = 5 };
    enum retainBackups : qint32 { NewestOnly = 0, All = 1, LastDays = 2 };
    enum calledFrom : qint64 { Startup = 0, Quit = 1, Timer = 2 };

    qint32 AutoBackupSchedule = Weekly;
    qint32 AutoBackupRetain = All;
    qint64 AutoBackupRetainTime = 30;
    QString AutoBackupFolder;
    bool AutoBackupRemoveData = true;
    qint64 AutoBackupRemoveDataTime = 30;

    // Removes readings older than the given UTC instant from the live database; ends early,
    // between two of its transactions, once `stop` is asked.
    using RemoveReadings = std::function<void(const QDateTime& cutoffUtc, const core::WorkStop& stop)>;

    // What one call made of a backup. `file` is the backup made (or tried), `error` why it failed.
    struct Outcome {
        enum Kind { NotDue, Made, Failed, Stopped };
        Kind kind = NotDue;
        QString file;
        QString error;
    };

    // True when the live database is known to be damaged (a statement on it found the damage).
    // Any thread.
    using LiveDamaged = std::function<bool()>;

    // Reads the settings. `databaseFile` gives the live database file at each backup; a live
    // database that `liveDamaged` says is damaged gets no backup (none when not given).
    DatabaseBackup(const core::Clock& clock, std::function<QString()> databaseFile, RemoveReadings removeReadings,
                   LiveDamaged liveDamaged = {});
    // Stops and awaits the backups running (StopBackup), then writes the settings.
    ~DatabaseBackup();
    DatabaseBackup(const DatabaseBackup&) = delete;
    DatabaseBackup& operator=(const DatabaseBackup&) = delete;

    // The singleton over the system clock, made on first use.
    static DatabaseBackup& Instance();
    // Releases the singleton (its settings are written); a later Instance makes a new one.
    static void Release();
    // What the singleton uses for the live database, the removal of old readings and the
    // knowledge of the live database's damage.
    static void SetDefaults(std::function<QString()> databaseFile, RemoveReadings removeReadings,
                            LiveDamaged liveDamaged = {});

    // True when a backup copy was made and the follow-up steps ran, on the calling thread (the
    // body of the work that calls it). The quit's call first stops every other backup of this
    // object (StopBackup); the others wait while one runs. The copy is abandoned (and removed) and
    // the removal of old readings ends between two transactions once `stop` is asked. A failure is
    // told (TellFailure). Any thread.
    bool Backup(qint64 from, const core::WorkStop& stop = core::WorkStop::Never());
    // The same as a work of the carrier, over the settings as they are now; its Cancel (a quit's
    // StopAll, StopBackup) stops it as its stop stops Backup, and so does `alsoStop` answering
    // true (the quit's: a further request of the system to end the program, which comes while
    // the window's thread waits for the work). The quit's backup first stops every other one (as
    // Backup does); the others start nothing (an invalid work) while another one runs. A failure
    // is told (TellFailure, reaching the main thread before the work's end). The work's result is
    // what Backup made of it. Main thread.
    core::Work<Outcome> Start(qint64 from, std::function<bool()> alsoStop = {});
    // A quit that a termination asked for makes no backup: with the schedule "at quit", the
    // backup is owed (QuitBackupDue in the settings) and the next check, from the start or the
    // timer, makes it. So is a quit backup that was stopped or did not end. Main thread.
    void DeferQuitBackup() const;
    // The user's choices of the database manager: each changes its setting here and saves it at
    // once, as the quit's debts are, so that a kill or a crash after it neither makes the backups
    // of before nor removes the readings the user chose to keep. A new schedule also ends the quit
    // backup owed under the schedule of before: a later return to "at quit" would make one more.
    // Main thread.
    void SetSchedule(qint32 schedule);
    void SetRetain(qint32 retain);
    void SetRetainTime(qint64 days);
    void SetFolder(const QString& folder);
    void SetRemoveData(bool remove);
    void SetRemoveDataTime(qint64 days);
    // True while a work started by Start runs.
    bool BackgroundBackupRunning() const;
    // Cancels every work started by Start (its copy is abandoned and removed; the removal of old
    // readings ends between two transactions) and waits until no backup of this object runs, a
    // Backup within another work included (which that work's own stop ends). Not on a backup's
    // thread.
    void StopBackup();

    // What a backup does, in order: the check of the schedule, the copy, the flush of the copy to
    // the disk, the removal of old readings and of older backups.
    enum class Step { Check, Copy, Flush, RemoveReadings, RemoveBackups };
    // Told on the thread that runs the step, as it begins.
    using StepObserver = std::function<void(Step step)>;
    void SetStepObserver(StepObserver observer) { mStepObserver = std::move(observer); }
    // Waits until `file` and its name in its folder are on the disk; an empty text, else the
    // system's reason. The default is the system's fsync.
    using Flush = std::function<QString(const QString& file)>;
    void SetFlush(Flush flush);
    // Tells the user that a backup failed: a line in the activity log and a message. Any thread
    // (shown on the main thread).
    static void TellFailure(const Outcome& outcome);
    static QString FailureExplanation(const Outcome& outcome);

    void ReadWritePrefs(bool read);
    // The ".db" entry of the backup folder with the latest modification time, or empty.
    QString OldestDatabaseFile() const;
    // Deletes the backup files of the folder modified before `cutoff` (never `keep`).
    void DeleteDBFilesOlderThan(const QDateTime& cutoff, const QString& keep = {}) const;
    static QString NewestDbEntry(const QString& folder);
    static void DeleteBackupsOlderThan(const QString& folder, const QDateTime& cutoff, const QString& keep,
                                       const QString& live);
    static int DaysInMonth(int month);
    static QString BackupFileName(const QDateTime& local);
    static bool IsBackupFileName(const QString& name);
    // The temporary name that a copy is written to until it is whole.
    static QString PartialFileName(const QString& destination);
    // Removes the temporary copies of scheduled backups that a process ended during the copy
    // left in `folder` (files only, named like a backup's temporary copy); nothing while a copy
    // of this process runs.
    static void RemoveLeftoverPartials(const QString& folder);
    // What a copy is handed: its stop, looked at after each step, and where it tells the share
    // done (0 to 100).
    using CopyProgress = core::StepProgress;
    // Copies the SQLite database `source` into the new file `destination` (online backup): one
    // read transaction on the source for the whole copy, so the copy is the database as it was
    // when the copy began while other connections go on writing; `pagesPerStep` pages per step
    // (negative: all at once) and `pauseMs` between steps. Holds the backup flag (reports wait)
    // while it runs. A stopped copy answers false with the error "cancelled".
    // `code` gets 1 when the source cannot be opened, 2 when the destination cannot be made or
    // put in place, 0 when stopped, else the engine's result code.
    static bool CopyDatabase(const QString& source, const QString& destination, QString* error = nullptr,
                             const CopyProgress& progress = {}, int pagesPerStep = kPagesPerStep, int pauseMs = 0,
                             int* code = nullptr);
    // The same into a temporary name beside `destination`, renamed over it only when complete:
    // a failed or stopped copy leaves whatever was at `destination` as it was.
    static bool CopyDatabaseSafely(const QString& source, const QString& destination, QString* error = nullptr,
                                   const CopyProgress& progress = {}, int pagesPerStep = kPagesPerStep, int pauseMs = 0,
                                   int* code = nullptr);
    // The manual backup (Help > "Create Database Backup…"): the same copy through a hidden
    // temporary file of our own name beside `destination` (ManualPartialFileName), its folder kept
    // in the settings while the copy runs, so that RemoveLeftoverManualPartials at the next start
    // removes what a copy cut short by the end of the process left. One step a millisecond.
    static bool CopyManualBackup(const QString& source, const QString& destination, QString* error,
                                 const CopyProgress& progress, int* code);
    // ".<name>.lumo-<16 random hex digits>.partial" beside `destination`.
    static QString ManualPartialFileName(const QString& destination);
    static bool IsManualPartialFileName(const QString& name);
    // Start-up, under the instance lock: removes the manual backup's temporary files (and
    // nothing else) from the folder of a copy that did not end, and forgets the folder.
    static void RemoveLeftoverManualPartials();
    // Pages of one copy step: large enough that the steps cost nothing beside the copying, small
    // enough that a stop or a progress report comes every few milliseconds.
    static constexpr int kPagesPerStep = 4096;

private:
    struct Settings {
        qint32 schedule;
        qint32 retain;
        qint64 retainTime;
        QString folder;
        bool removeData;
        qint64 removeDataTime;
        QString live;
    };
    Settings TakeSettings() const;
    static bool CopyThroughPartial(const QString& source, const QString& destination, const QString& partial,
                                   QString* error, const CopyProgress& progress, int pagesPerStep, int pauseMs,
                                   int* code);
    Outcome Run(qint64 from, const Settings& settings, const core::WorkStop& stop) const;
    void Observe(Step step) const;
    // Counts a running backup for its lifetime, one at a time, so that StopBackup can wait for it.
    class Running;

    const core::Clock& mClock;
    std::function<QString()> mDatabaseFile;
    RemoveReadings mRemoveReadings;
    LiveDamaged mLiveDamaged;
    StepObserver mStepObserver;
    Flush mFlush;
    mutable std::mutex mRunningMutex;
    std::condition_variable mRunEnded;
    int mRunningCount = 0;           // asked for and not yet ended
    bool mOneRunning = false;        // one of them runs
    std::vector<core::WorkHandle> mWorks; // started by Start and not yet seen ended
};

}  // namespace lumo::maintenance
