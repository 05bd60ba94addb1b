#include "maintenance/DatabaseBackup.h"

#include "core/util/OwnFileNames.h"
#include "maintenance/DatabaseFiles.h"
#include "maintenance/EngineFile.h"
#include "platform/DatabaseConnection.h"

#include "platform/MainThread.h"
#include "storage/BackupState.h"
#include "storage/SharedConnection.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/trace/LogMessageItem.h"
#include "core/util/Application.h"
#include "core/util/Clock.h"
#include "core/util/FileErrors.h"
#include "core/util/PrivateFiles.h"
#include "preferences/AppFolders.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::maintenance {

namespace {

std::mutex gInstanceMutex;
std::unique_ptr<DatabaseBackup> gInstance;
std::function<QString()> gDatabaseFile;
DatabaseBackup::RemoveReadings gRemoveReadings;
DatabaseBackup::LiveDamaged gLiveDamaged;

// "Lumo Backups" in the user's Documents folder.
QString DefaultFolderPath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QString() : documents + QStringLiteral("/Lumo Backups");
}

// The default folder, made (with Documents) when missing.
QString DefaultFolder()
{
    const QString folder = DefaultFolderPath();
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        core::PrivateFiles::MakeFolder(folder);
    return folder;
}

// The wait of a timed schedule after `from` (local time), in seconds.
qint64 PeriodSeconds(qint32 schedule, const QDateTime& from)
{
    if (schedule == DatabaseBackup::Weekly)
        return 604'800;
    if (schedule == DatabaseBackup::Monthly)
        return 86'400LL * DatabaseBackup::DaysInMonth(from.toLocalTime().date().month());
    return 86'400;
}

QFileInfoList DbEntries(const QString& folder)
{
    QFileInfoList result;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().endsWith(QStringLiteral(".db"), Qt::CaseInsensitive))
            result.append(entry);
    }
    return result;
}

// The largest piece of a byte copy read at once: the copy goes at the disk's speed.
constexpr qint64 kCopyBuffer = 1 << 20;

qint64 PragmaNumber(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// Makes `file` for its owner alone and opens it for reading and writing; -1, with `failure` set
// to the system's reason, when it cannot be made. The copy is written into this very
// descriptor: opened again with O_TRUNC, the file just made would have its writeback forced at
// the close (ext4's auto_da_alloc), which made the copy wait for the disk. A file a caller made
// for the copy beforehand is taken as it is, its group's and others' access taken away (and
// emptied, should it hold anything).
int CreateCopyFile(const QString& file, QString* failure)
{
    const QByteArray path = QFile::encodeName(file);
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST) {
        fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        struct stat made {};
        int reason = 0;
        if (fd >= 0) {
            if (::fstat(fd, &made) != 0)
                reason = errno;
            else if (!S_ISREG(made.st_mode))
                reason = EEXIST;
            else if ((made.st_mode & 0077) != 0 && ::fchmod(fd, made.st_mode & 0700) != 0)
                reason = errno;
            else if (made.st_size > 0 && ::ftruncate(fd, 0) != 0)
                reason = errno;
        }
        if (reason != 0) {
            ::close(fd);
            fd = -1;
            errno = reason;
        }
    }
    if (fd < 0 && failure)
        *failure = core::FileErrors::SystemReason(errno);
    return fd;
}

// Copies the first `bytes` of the database file `in` into `out`, a file just made and still
// empty, in pieces of at most `chunk` bytes; asks `progress` after each. The file is read through
// the engine's own descriptor (EngineFile): a descriptor of ours, closed at the end, would end the
// process's locks on the live database. Answers an empty text when done, "cancelled" when
// stopped, else the reason.
QString CopyFileBytes(const EngineFile& in, int out, qint64 bytes, qint64 chunk,
                      const DatabaseBackup::CopyProgress& progress)
{
    const EngineFile::CopyEnd end =
        in.CopyTo(out, bytes, std::min(chunk, kCopyBuffer), [&progress, bytes](qint64 copied) {
            return progress.TellAndGoOn(100.0 * double(copied) / double(bytes));
        });
    return end.kind == EngineFile::CopyEnd::Kind::Stopped ? QStringLiteral("cancelled") : end.reason;
}

// Marks the copied file `fd` of a database kept with a write-ahead log as one kept with a
// rollback journal, as switching its journal mode would, without opening it as a database: the
// file is the whole database, so nothing else changes. The two format bytes of the header say
// which; anything but a database file's header is left alone (false).
bool MarkAsRollbackJournal(int fd)
{
    constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
    char header[20] = {};
    bool ok = ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header) &&
              std::memcmp(header, kMagic, sizeof kMagic) == 0;
    if (ok && (header[18] == 2 || header[19] == 2)) {
        const char rollback[2] = {1, 1};
        ok = header[18] >= 1 && header[18] <= 2 && header[19] >= 1 && header[19] <= 2 &&
             ::pwrite(fd, rollback, sizeof rollback, 18) == ssize_t(sizeof rollback);
    }
    return ok;
}

// Waits until the file and its name in its folder are on the disk. Answers an empty text, else
// the system's reason.
QString FlushToDisk(const QString& file)
{
    for (const QString& path : {file, QFileInfo(file).absolutePath()}) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return core::FileErrors::SystemReason(errno);
        const bool flushed = ::fsync(fd) == 0;
        const int reason = errno;
        ::close(fd);
        if (!flushed)
            return core::FileErrors::SystemReason(reason);
    }
    return {};
}

}  // namespace

// One backup of the object, from its request to its end: it waits while another one runs.
class DatabaseBackup::Running final {
public:
    explicit Running(DatabaseBackup& backup) : mBackup(backup)
    {
        std::unique_lock lock(mBackup.mRunningMutex);
        ++mBackup.mRunningCount;
        mBackup.mRunEnded.wait(lock, [this] { return !mBackup.mOneRunning; });
        mBackup.mOneRunning = true;
    }
    ~Running()
    {
        {
            std::lock_guard lock(mBackup.mRunningMutex);
            mBackup.mOneRunning = false;
            --mBackup.mRunningCount;
        }
        mBackup.mRunEnded.notify_all();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    DatabaseBackup& mBackup;
};

DatabaseBackup::DatabaseBackup(const core::Clock& clock, std::function<QString()> databaseFile,
                               RemoveReadings removeReadings, LiveDamaged liveDamaged)
    : mClock(clock), mDatabaseFile(std::move(databaseFile)), mRemoveReadings(std::move(removeReadings)),
      mLiveDamaged(std::move(liveDamaged)), mFlush(&FlushToDisk)
{
    ReadWritePrefs(true);
}

DatabaseBackup::~DatabaseBackup()
{
    StopBackup();
    ReadWritePrefs(false);
}

DatabaseBackup& DatabaseBackup::Instance()
{
    std::lock_guard lock(gInstanceMutex);
    if (!gInstance) {
        auto databaseFile = gDatabaseFile ? gDatabaseFile : [] { return preferences::AppFolders::DatabaseFile(); };
        gInstance =
            std::make_unique<DatabaseBackup>(core::Clock::System(), databaseFile, gRemoveReadings, gLiveDamaged);
    }
    return *gInstance;
}

void DatabaseBackup::Release()
{
    std::unique_ptr<DatabaseBackup> released;
    std::lock_guard lock(gInstanceMutex);
    released = std::move(gInstance);
}

void DatabaseBackup::SetDefaults(std::function<QString()> databaseFile, RemoveReadings removeReadings,
                                 LiveDamaged liveDamaged)
{
    std::lock_guard lock(gInstanceMutex);
    gDatabaseFile = std::move(databaseFile);
    gRemoveReadings = std::move(removeReadings);
    gLiveDamaged = std::move(liveDamaged);
}

void DatabaseBackup::ReadWritePrefs(bool read)
{
    using Keys = preferences::NativePreferenceKeys;
    auto& store = preferences::NativeStore();
    if (read) {
        AutoBackupSchedule = Keys::AutoBackupSchedule.Get(store);
        AutoBackupRetain = Keys::AutoBackupRetain.Get(store);
        const QString stored = Keys::AutoBackupFolder.Get(store);
        AutoBackupFolder = QDir::isAbsolutePath(stored) ? QDir::cleanPath(stored) : DefaultFolder();
        AutoBackupRetainTime = Keys::AutoBackupRetainTime.Get(store);
        AutoBackupRemoveData = Keys::AutoBackupRemoveData.Get(store);
        AutoBackupRemoveDataTime = Keys::AutoBackupRemoveDataTime.Get(store);
        return;
    }
    Keys::AutoBackupSchedule.Set(store, AutoBackupSchedule);
    Keys::AutoBackupRetain.Set(store, AutoBackupRetain);
    Keys::AutoBackupFolder.Set(store, AutoBackupFolder);
    Keys::AutoBackupRetainTime.Set(store, AutoBackupRetainTime);
    Keys::AutoBackupRemoveData.Set(store, AutoBackupRemoveData);
    Keys::AutoBackupRemoveDataTime.Set(store, AutoBackupRemoveDataTime);
}

int DatabaseBackup::DaysInMonth(int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month >= 1 && month <= 12 ? days[month - 1] : 31;
}

QString DatabaseBackup::BackupFileName(const QDateTime& local)
{
    return QStringLiteral("Lumo Backup ") + local.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".db");
}

bool DatabaseBackup::IsBackupFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^Lumo Backup \\d{8}-\\d{6}\\.db$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QString DatabaseBackup::PartialFileName(const QString& destination)
{
    return core::OwnFileNames::Beside(destination, QStringLiteral(".partial"));
}

void DatabaseBackup::RemoveLeftoverPartials(const QString& folder)
{
    // A copy of this process (the manual backup, the database manager's) may be writing one.
    if (storage::BackupState::BackingUp())
        return;
    // Exactly the names this class writes (PartialFileName: our own form with its random part),
    // and the journal that a page-by-page copy may leave beside one, of this user. A file named
    // like a backup's copy without the random part is the user's, and one of another owner is
    // theirs.
    for (const QFileInfo& entry : core::OwnFileNames::OursIn(folder, &IsManualPartialFileName))
        QFile::remove(entry.absoluteFilePath());
}

QString DatabaseBackup::OldestDatabaseFile() const
{
    return NewestDbEntry(AutoBackupFolder);
}

QString DatabaseBackup::NewestDbEntry(const QString& folder)
{
    QFileInfo newest;
    for (const QFileInfo& entry : DbEntries(folder)) {
        if (!newest.exists() || entry.lastModified() > newest.lastModified())
            newest = entry;
    }
    return newest.exists() ? newest.absoluteFilePath() : QString();
}

void DatabaseBackup::DeleteDBFilesOlderThan(const QDateTime& cutoff, const QString& keep) const
{
    DeleteBackupsOlderThan(AutoBackupFolder, cutoff, keep, mDatabaseFile ? mDatabaseFile() : QString());
}

void DatabaseBackup::DeleteBackupsOlderThan(const QString& folder, const QDateTime& cutoff, const QString& keep,
                                            const QString& live)
{
    QStringList doomed;
    for (const QFileInfo& entry : DbEntries(folder)) {
        if (!entry.isFile() || !IsBackupFileName(entry.fileName()))
            continue;
        const QString path = entry.absoluteFilePath();
        if (maintenance::DatabaseFiles::SameFile(path, live) ||
            maintenance::DatabaseFiles::SameFile(path, keep))
            continue;
        if (entry.lastModified() < cutoff)
            doomed.append(path);
    }
    for (const QString& path : doomed)
        QFile::remove(path);
}

bool DatabaseBackup::CopyDatabaseSafely(const QString& source, const QString& destination, QString* error,
                                        const CopyProgress& progress, int pagesPerStep, int pauseMs, int* code)
{
    return CopyThroughPartial(source, destination, PartialFileName(destination), error, progress, pagesPerStep,
                              pauseMs, code);
}

bool DatabaseBackup::CopyThroughPartial(const QString& source, const QString& destination, const QString& partial,
                                        QString* error, const CopyProgress& progress, int pagesPerStep, int pauseMs,
                                        int* code)
{
    QFile::remove(partial);
    QString text;
    bool ok = CopyDatabase(source, partial, &text, progress, pagesPerStep, pauseMs, code);
    // rename(2) replaces an existing file in one step.
    if (ok && std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(destination).constData()) != 0) {
        text = QStringLiteral("The copy cannot be put in place: ") + core::FileErrors::SystemReason(errno);
        ok = false;
        if (code)
            *code = 2;
    }
    if (!ok) {
        QFile::remove(partial);
        QFile::remove(partial + QStringLiteral("-journal"));
        if (error)
            *error = text;
    }
    return ok;
}

// The manual backup's temporary copy: hidden, beside the chosen file (one file system, so the
// rename puts it in place whole), named with a random part no user's file has.
QString DatabaseBackup::ManualPartialFileName(const QString& destination)
{
    return core::OwnFileNames::Beside(destination, QStringLiteral(".partial"));
}

bool DatabaseBackup::IsManualPartialFileName(const QString& name)
{
    return core::OwnFileNames::IsOursOrItsJournal(name, QStringLiteral(".partial"));
}

bool DatabaseBackup::CopyManualBackup(const QString& source, const QString& destination, QString* error,
                                      const CopyProgress& progress, int* code)
{
    // The folder is known to the next start until the copy has ended, so a copy cut short by the
    // end of the process leaves nothing there for long.
    // On the disk before the copy makes its temporary file there.
    auto& store = preferences::NativeStore();
    const auto& folder = preferences::NativePreferenceKeys::ManualBackupPartialFolder;
    folder.Set(store, QFileInfo(destination).absolutePath());
    const bool ok =
        CopyThroughPartial(source, destination, ManualPartialFileName(destination), error, progress, kPagesPerStep, 1, code);
    folder.Set(store, QString());
    return ok;
}

void DatabaseBackup::RemoveLeftoverManualPartials()
{
    auto& store = preferences::NativeStore();
    const QString key = preferences::NativePreferenceKeys::ManualBackupPartialFolder.key;
    const QString folder = store.Value(key).toString();
    if (folder.isEmpty() || storage::BackupState::BackingUp())
        return;
    for (const QFileInfo& entry : core::OwnFileNames::OursIn(folder, &IsManualPartialFileName))
        QFile::remove(entry.absoluteFilePath());
    store.SetValue(key, QString());
}

bool DatabaseBackup::CopyDatabase(const QString& source, const QString& destination, QString* error,
                                  const CopyProgress& progress, int pagesPerStep, int pauseMs, int* code)
{
    const storage::BackupState::Running running;
    auto setCode = [code](int value) {
        if (code)
            *code = value;
    };
    setCode(0);
    platform::DatabaseConnection fromConnection;
    platform::DatabaseConnection toConnection;
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // Read and write: the connection writes the log back into the file (and writes nothing
    // else). It leaves the log's file in place when it closes, as a reading connection would.
    if (!fromConnection.Open(source, {SQLITE_OPEN_READWRITE, 50})) {
        setCode(1);
        return fail(fromConnection.Failure());
    }
    from = fromConnection.Handle();
    int keepLog = 1;
    sqlite3_file_control(from, "main", SQLITE_FCNTL_PERSIST_WAL, &keepLog);
    bool stopped = false;
    bool ok = false;
    QString text;
    // One read transaction for the whole copy: the copy is the snapshot of its start, and writes
    // of other connections meanwhile neither reach it nor make it start over. A writer holding
    // the file exclusively is waited for; a stop is honoured while waiting.
    //
    // The file itself is that snapshot when a checkpoint just before the transaction left no
    // frame of the log unwritten and no other connection committed since the data version was
    // noted before it (a log written after the snapshot would stop any later checkpoint at the
    // snapshot's frame): no checkpoint can then change the file while the transaction lasts. Also
    // true for a file without a log, whose writers wait for the read lock. A read comes first: a
    // connection learns that the file keeps a log only when it reads it.
    int rc = SQLITE_BUSY;
    bool fileIsTheSnapshot = false;
    qint64 dataVersion = -1;
    while (!stopped) {
        rc = sqlite3_exec(from, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            dataVersion = PragmaNumber(from, "PRAGMA data_version");
            int logFrames = -1;
            int written = -1;
            fileIsTheSnapshot = pagesPerStep > 0 && dataVersion >= 0 &&
                                sqlite3_wal_checkpoint_v2(from, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                                          &written) == SQLITE_OK &&
                                logFrames == written;
            rc = sqlite3_exec(from, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
        }
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        sqlite3_exec(from, "ROLLBACK;", nullptr, nullptr, nullptr);
        stopped = !progress.TellAndGoOn(0);
    }
    fileIsTheSnapshot = fileIsTheSnapshot && PragmaNumber(from, "PRAGMA data_version") == dataVersion;
    const qint64 pageSize = PragmaNumber(from, "PRAGMA page_size");
    const qint64 bytes = PragmaNumber(from, "PRAGMA page_count") * pageSize;
    // A copy holds what the database holds: it is its owner's alone from its first byte. The file
    // is made once, here, and the byte copy writes into it as it was made.
    int out = -1;
    if (stopped) {
        text = QStringLiteral("cancelled");
    } else if (rc != SQLITE_OK) {
        text = QString::fromUtf8(sqlite3_errmsg(from));
        setCode(1);
    } else if (out = CreateCopyFile(destination, &text); out < 0) {
        setCode(2);
    } else if (bytes > 0 && fileIsTheSnapshot) {
        // The snapshot is the file: copied at the disk's speed, not page by page.
        text = CopyFileBytes(EngineFile(from), out, bytes, qint64(pagesPerStep) * pageSize, progress);
        stopped = text == QLatin1String("cancelled");
        ok = text.isEmpty();
        if (ok && !MarkAsRollbackJournal(out)) {
            ok = false;
            text = QStringLiteral("the copy is not a database file");
        }
        if (::close(out) != 0 && ok) {
            ok = false;
            text = core::FileErrors::SystemReason(errno);
        }
        if (!ok && !stopped)
            setCode(2);
    } else if (::close(out); !toConnection.Open(destination, {SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE})) {
        text = toConnection.Failure();
        setCode(2);
    } else if (sqlite3_backup* backup = sqlite3_backup_init(to = toConnection.Handle(), "main", from, "main")) {
        // The copy is written to a new file that is put in place only when complete: a rollback
        // journal would only double its writes.
        sqlite3_exec(to, "PRAGMA journal_mode=OFF;", nullptr, nullptr, nullptr);
        do {
            rc = sqlite3_backup_step(backup, pagesPerStep);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                sqlite3_sleep(50);
            if (rc == SQLITE_OK || rc == SQLITE_DONE) {
                const int total = sqlite3_backup_pagecount(backup);
                const double percent = total > 0 ? 100.0 * (total - sqlite3_backup_remaining(backup)) / total : 100.0;
                if (!progress.TellAndGoOn(percent))
                    stopped = true;
                else if (rc == SQLITE_OK && pauseMs > 0)
                    sqlite3_sleep(pauseMs);
            }
        } while (!stopped && (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED));
        sqlite3_backup_finish(backup);
        ok = !stopped && rc == SQLITE_DONE && sqlite3_errcode(to) == SQLITE_OK;
        if (stopped) {
            text = QStringLiteral("cancelled");
        } else if (!ok) {
            // The copy's failure as the backup's end left it on the copy's connection, with the
            // system's reason for what the disk refused: a full disk is "No space left on device",
            // as the byte copy tells it (the engine keeps no system error for its SQLITE_FULL).
            text = storage::detail::FailureReason(to);
            setCode(rc == SQLITE_DONE ? 2 : rc & 0xff);
        }
    } else {
        text = QString::fromUtf8(sqlite3_errmsg(to));
        setCode(2);
    }
    sqlite3_exec(from, "COMMIT;", nullptr, nullptr, nullptr);
    // A backup is a self-contained file: no WAL beside it (a file copy is marked so above).
    if (ok && to && sqlite3_exec(to, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        ok = false;
        text = QString::fromUtf8(sqlite3_errmsg(to));
        setCode(2);
    }
    toConnection.Close();
    fromConnection.Close();
    return ok ? true : fail(text);
}

DatabaseBackup::Settings DatabaseBackup::TakeSettings() const
{
    return {AutoBackupSchedule,   AutoBackupRetain,         AutoBackupRetainTime,
            AutoBackupFolder,     AutoBackupRemoveData,     AutoBackupRemoveDataTime,
            mDatabaseFile ? mDatabaseFile() : QString()};
}

bool DatabaseBackup::Backup(qint64 from, const core::WorkStop& stop)
{
    if (from == Quit)
        StopBackup();
    const Running running(*this);
    const Outcome outcome = Run(from, TakeSettings(), stop);
    if (outcome.kind == Outcome::Failed)
        TellFailure(outcome);
    return outcome.kind == Outcome::Made;
}

namespace {

// The stop of a backup's work and, where given, of what else may end it.
class BackupStop final : public core::WorkStop {
public:
    BackupStop(const core::WorkControl& control, const std::function<bool()>& also) : mControl(control), mAlso(also) {}
    bool IsCancelled() const override { return mControl.IsCancelled() || (mAlso && mAlso()); }
    bool SetInterrupt(std::function<void()> interrupt) const override
    {
        return mControl.SetInterrupt(std::move(interrupt)) && !IsCancelled();
    }

private:
    const core::WorkControl& mControl;
    const std::function<bool()>& mAlso;
};

}  // namespace

core::Work<DatabaseBackup::Outcome> DatabaseBackup::Start(qint64 from, std::function<bool()> alsoStop)
{
    if (from == Quit) {
        StopBackup();
    } else {
        std::lock_guard lock(mRunningMutex);
        if (mRunningCount > 0)
            return {};
    }
    auto running = std::make_shared<Running>(*this);
    const auto work = core::WorkCarrier::Start<Outcome>(
        from == Quit ? QStringLiteral("The quit backup") : QStringLiteral("The scheduled backup"),
        [this, from, settings = TakeSettings(), running = std::move(running),
         alsoStop = std::move(alsoStop)](core::WorkControl& control) mutable {
            // Counted until the body returns, so that a StopBackup (the release of this object)
            // waits for the body only.
            const std::shared_ptr<Running> held = std::move(running);
            const Outcome outcome = Run(from, settings, BackupStop(control, alsoStop));
            if (outcome.kind == Outcome::Failed)
                TellFailure(outcome);
            return outcome;
        });
    std::lock_guard lock(mRunningMutex);
    std::erase_if(mWorks, [](const core::WorkHandle& each) { return !each.IsRunning(); });
    mWorks.push_back(work);
    return work;
}

bool DatabaseBackup::BackgroundBackupRunning() const
{
    std::lock_guard lock(mRunningMutex);
    return std::any_of(mWorks.cbegin(), mWorks.cend(), [](const core::WorkHandle& each) { return each.IsRunning(); });
}

void DatabaseBackup::StopBackup()
{
    std::vector<core::WorkHandle> works;
    {
        std::lock_guard lock(mRunningMutex);
        works = mWorks;
    }
    // Outside the lock: a cancel calls the work's interrupt.
    for (const core::WorkHandle& work : works)
        work.Cancel();
    {
        std::unique_lock lock(mRunningMutex);
        mRunEnded.wait(lock, [this] { return mRunningCount == 0; });
    }
    // The runs have ended; their works return a moment later, and a stopped backup is one whose
    // work has returned. No work of this object calls this (it would wait for itself above).
    for (const core::WorkHandle& work : works) {
        while (!work.Wait(1000)) {
        }
    }
    std::lock_guard lock(mRunningMutex);
    std::erase_if(mWorks, [](const core::WorkHandle& each) { return !each.IsRunning(); });
}

void DatabaseBackup::DeferQuitBackup() const
{
    if (AutoBackupSchedule == AtQuit)
        preferences::NativePreferenceKeys::QuitBackupDue.Set(preferences::NativeStore(), true);
}

namespace {

// A choice of the user: the member and, at once, its setting.
template <typename T> void Choose(T& member, const preferences::NativeSetting<T>& setting, const T& value)
{
    member = value;
    preferences::NativeStore().SetValueAtOnce(setting.key, QVariant::fromValue(value));
}

} // namespace

void DatabaseBackup::SetSchedule(qint32 schedule)
{
    if (schedule == AutoBackupSchedule)
        return;
    Choose(AutoBackupSchedule, preferences::NativePreferenceKeys::AutoBackupSchedule, schedule);
    preferences::NativePreferenceKeys::QuitBackupDue.Set(preferences::NativeStore(), false);
}

void DatabaseBackup::SetRetain(qint32 retain)
{
    Choose(AutoBackupRetain, preferences::NativePreferenceKeys::AutoBackupRetain, retain);
}

void DatabaseBackup::SetRetainTime(qint64 days)
{
    Choose(AutoBackupRetainTime, preferences::NativePreferenceKeys::AutoBackupRetainTime, days);
}

void DatabaseBackup::SetFolder(const QString& folder)
{
    Choose(AutoBackupFolder, preferences::NativePreferenceKeys::AutoBackupFolder, folder);
}

void DatabaseBackup::SetRemoveData(bool remove)
{
    Choose(AutoBackupRemoveData, preferences::NativePreferenceKeys::AutoBackupRemoveData, remove);
}

void DatabaseBackup::SetRemoveDataTime(qint64 days)
{
    Choose(AutoBackupRemoveDataTime, preferences::NativePreferenceKeys::AutoBackupRemoveDataTime, days);
}

void DatabaseBackup::SetFlush(Flush flush)
{
    mFlush = flush ? std::move(flush) : Flush(&FlushToDisk);
}

void DatabaseBackup::Observe(Step step) const
{
    if (mStepObserver)
        mStepObserver(step);
}

QString DatabaseBackup::FailureExplanation(const Outcome& outcome)
{
    return QStringLiteral("The backup \"%1\" could not be made: %2. No readings were removed from the database "
                          "and no older backup was deleted. Make room on its disk, or choose another backup "
                          "folder.")
        .arg(QDir::toNativeSeparators(outcome.file), outcome.error);
}

void DatabaseBackup::TellFailure(const Outcome& outcome)
{
    if (!core::IsMainThread()) {
        platform::MainThread::Post([outcome] { TellFailure(outcome); });
        return;
    }
    qWarning().noquote() << "Backup into" << outcome.file << "failed:" << outcome.error;
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::DatabaseBackup_Failed>(
            QVariantList{outcome.file, outcome.error}));
    core::LogMessageItem::Add(QStringLiteral("Database backup failed"), FailureExplanation(outcome), false);
}

DatabaseBackup::Outcome DatabaseBackup::Run(qint64 from, const Settings& settings,
                                            const core::WorkStop& stop) const
{
    Outcome outcome;
    Observe(Step::Check);
    // A damaged database is not copied, and its readings are not removed: its copy would become
    // the newest backup, the one the damage's message tells the user to put back, and the
    // retention would remove the older, sound backups.
    if (mLiveDamaged && mLiveDamaged())
        return outcome;
    // The quit backup that a termination skipped or stopped, or the end of the process cut
    // short, is owed: kept in the settings from before it begins until it is made or fails.
    auto& store = preferences::NativeStore();
    const auto& owed = preferences::NativePreferenceKeys::QuitBackupDue;
    const bool quitBackup = settings.schedule == AtQuit && (from == Quit || owed.Get(store));
    if (quitBackup && from == Quit)
        owed.Set(store, true);
    if (stop.IsCancelled()) {
        outcome.kind = Outcome::Stopped; // while it waited for another backup
        return outcome;
    }
    if (settings.schedule == Never)
        return outcome;
    if (!settings.folder.isEmpty() && settings.folder == DefaultFolderPath())
        DefaultFolder();  // made again when removed since the start
    if (settings.folder.isEmpty() || !QFileInfo(settings.folder).isDir())
        return outcome;
    RemoveLeftoverPartials(settings.folder);
    const QDateTime now = mClock.Now().toLocalTime();

    bool due = quitBackup;
    if (from == Startup) {
        due = due || settings.schedule == AtStartup;
    } else if (from != Quit &&
               (settings.schedule == Daily || settings.schedule == Weekly || settings.schedule == Monthly)) {
        const QString last = NewestDbEntry(settings.folder);
        QDateTime since;
        if (!last.isEmpty()) {
            since = QFileInfo(last).lastModified();
        } else {
            // No backup yet: the first timed backup comes one full period after the first timed
            // check, not an hour after the first start (whose backup would also remove readings).
            since = store.DateValue(preferences::NativePreferenceKeys::AutoBackupFirstCheck.key);
            if (!since.isValid()) {
                store.SetDateValue(preferences::NativePreferenceKeys::AutoBackupFirstCheck.key, now);
                since = now;
            }
        }
        due = since.secsTo(now) >= PeriodSeconds(settings.schedule, since);
    }
    if (!due)
        return outcome;

    const QString target = settings.folder + QLatin1Char('/') + BackupFileName(now);
    if (QFileInfo::exists(target))
        return outcome;
    if (settings.live.isEmpty() || !QFileInfo(settings.live).isFile())
        return outcome;
    outcome.file = target;
    QString error;
    int code = 0;
    Observe(Step::Copy);
    if (!CopyDatabaseSafely(settings.live, target, &error, CopyProgress{stop}, kPagesPerStep, 0, &code)) {
        outcome.kind = code == 0 ? Outcome::Stopped : Outcome::Failed;
        outcome.error = error;
        // A failure is told and not tried again at the next start; a stopped copy stays owed.
        if (quitBackup && outcome.kind == Outcome::Failed)
            owed.Set(store, false);
        return outcome;
    }
    outcome.kind = Outcome::Made;
    if (quitBackup)
        owed.Set(store, false);

    // What follows removes readings or older backups that the new copy then holds alone: the
    // copy is on the disk first.
    const bool removesReadings = settings.removeData && mRemoveReadings;
    if (removesReadings || settings.retain != All) {
        Observe(Step::Flush);
        if (const QString reason = mFlush(target); !reason.isEmpty()) {
            outcome.kind = Outcome::Failed;
            outcome.error = reason;
            return outcome;
        }
    }

    if (removesReadings && !stop.IsCancelled()) {
        Observe(Step::RemoveReadings);
        mRemoveReadings(mClock.Now().toUTC().addSecs(-settings.removeDataTime * 86'400), stop);
    }

    if (settings.retain != All)
        Observe(Step::RemoveBackups);
    if (settings.retain == NewestOnly)
        DeleteBackupsOlderThan(settings.folder, QFileInfo(target).lastModified().addSecs(-1), target, settings.live);
    else if (settings.retain == LastDays)
        DeleteBackupsOlderThan(settings.folder, now.addSecs(-settings.retainTime * 86'400), target, settings.live);
    return outcome;
}

}  // namespace lumo::maintenance
