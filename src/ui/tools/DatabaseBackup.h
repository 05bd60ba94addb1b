#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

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
// when complete, so a failed backup leaves no file and deletes nothing. Retention deletes only
// files named like a backup, never the live database. Main thread or the start-up task's thread;
// one caller at a time.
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

    // Removes readings older than the given UTC instant from the live database.
    using RemoveReadings = std::function<void(const QDateTime& cutoffUtc)>;

    // Reads the settings. `databaseFile` gives the live database file at each backup.
    DatabaseBackup(const core::Clock& clock, std::function<QString()> databaseFile, RemoveReadings removeReadings);
    // Writes the settings.
    ~DatabaseBackup();

    // The singleton over the system clock, made on first use.
    static DatabaseBackup& Instance();
    // Releases the singleton (its settings are written); a later Instance makes a new one.
    static void Release();
    // What the singleton uses for the live database and the removal of old readings.
    static void SetDefaults(std::function<QString()> databaseFile, RemoveReadings removeReadings);

    // True when a backup copy was made and the follow-up steps ran.
    bool Backup(qint64 from);

    void ReadWritePrefs(bool read);
    // The ".db" entry of the backup folder with the latest modification time, or empty.
    QString OldestDatabaseFile() const;
    // Deletes the backup files of the folder modified before `cutoff` (never `keep`).
    void DeleteDBFilesOlderThan(const QDateTime& cutoff, const QString& keep = {}) const;
    static int DaysInMonth(int month);
    static QString BackupFileName(const QDateTime& local);
    static bool IsBackupFileName(const QString& name);
    // Told after each step of a copy: the share done (0 to 100); false stops the copy.
    using CopyProgress = std::function<bool(double percent)>;
    // Copies the SQLite database `source` into the new file `destination` (online backup),
    // with `pagesPerStep` pages per step and `pauseMs` between steps. Holds the backup flag
    // (reports wait) while it runs. A stopped copy answers false with the error "cancelled".
    // `code` gets 1 when the source cannot be opened, 2 when the destination cannot be made or
    // put in place, 0 when stopped, else the engine's result code.
    static bool CopyDatabase(const QString& source, const QString& destination, QString* error = nullptr,
                             const CopyProgress& progress = {}, int pagesPerStep = 256, int pauseMs = 0,
                             int* code = nullptr);
    // The same into a temporary name beside `destination`, renamed over it only when complete:
    // a failed or stopped copy leaves whatever was at `destination` as it was.
    static bool CopyDatabaseSafely(const QString& source, const QString& destination, QString* error = nullptr,
                                   const CopyProgress& progress = {}, int pagesPerStep = 256, int pauseMs = 0,
                                   int* code = nullptr);

private:
    const core::Clock& mClock;
    std::function<QString()> mDatabaseFile;
    RemoveReadings mRemoveReadings;
};

}  // namespace lumo::ui::tools
