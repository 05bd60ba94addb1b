#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace lumo::core {
class Clock;
}

namespace lumo::ui::tools {

// The automatic backup of the application database. Holds the six backup settings (read from
// the native preferences when made, written back when released) and, when asked by one of its
// three callers, makes a backup if the schedule says one is due: an online SQLite copy of the
// live database into "Lumo Backup YYYYMMDD-HHMMSS.db" in the backup folder, then optionally
// removes old readings from the live database and prunes older backups.
//
// Safety: the copy is made with SQLite's online backup into a temporary name and renamed only
// when complete, so a failed backup leaves no file and deletes nothing, and the failure is told
// to the user (TellFailure). Retention deletes only files named like a backup, never the live
// database. Backup runs on the calling thread (the start-up task's thread, or the main thread at
// quit); StartBackup runs the same on a thread of its own (the hourly check), so that neither the
// copy nor the removal of old readings holds the window. Main thread, except Backup.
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
    // between two of its transactions, once `stopRequested` answers true.
    using RemoveReadings = std::function<void(const QDateTime& cutoffUtc, const std::function<bool()>& stopRequested)>;

    // What one call made of a backup. `file` is the backup made (or tried), `error` why it failed.
    struct Outcome {
        enum Kind { NotDue, Made, Failed, Stopped };
        Kind kind = NotDue;
        QString file;
        QString error;
    };

    // Reads the settings. `databaseFile` gives the live database file at each backup.
    DatabaseBackup(const core::Clock& clock, std::function<QString()> databaseFile, RemoveReadings removeReadings);
    // Stops and awaits a backup running in the background, then writes the settings.
    ~DatabaseBackup();
    DatabaseBackup(const DatabaseBackup&) = delete;
    DatabaseBackup& operator=(const DatabaseBackup&) = delete;

    // The singleton over the system clock, made on first use.
    static DatabaseBackup& Instance();
    // Releases the singleton (its settings are written); a later Instance makes a new one.
    static void Release();
    // What the singleton uses for the live database and the removal of old readings.
    static void SetDefaults(std::function<QString()> databaseFile, RemoveReadings removeReadings);

    // True when a backup copy was made and the follow-up steps ran. A background backup still
    // running is stopped first. A failure is told (TellFailure). Any thread, one caller at a time.
    bool Backup(qint64 from);
    // The same on a thread of its own, over the settings as they are now; false (and nothing
    // started) while an earlier one still runs. The outcome reaches the main thread: a failure is
    // told, then `done` runs. Main thread.
    bool StartBackup(qint64 from, std::function<void(const Outcome&)> done = {});
    // True from StartBackup until its thread has ended.
    bool BackgroundBackupRunning() const { return mRunning; }
    // Asks a background backup to stop (its copy is abandoned and removed; the removal of old
    // readings ends between two transactions) and waits for its thread. Main thread.
    void StopBackup();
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
    // Told after each step of a copy: the share done (0 to 100); false stops the copy.
    using CopyProgress = std::function<bool(double percent)>;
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
    Outcome Run(qint64 from, const Settings& settings, const std::atomic<bool>& stop) const;

    const core::Clock& mClock;
    std::function<QString()> mDatabaseFile;
    RemoveReadings mRemoveReadings;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mRunning{false};
    std::thread mWorker;
};

}  // namespace lumo::ui::tools
