#include "events/HistoryManager.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/trace/LogTracers.h"
#include "core/util/Application.h"
#include "core/util/DateExtensions.h"
#include "core/util/FileErrors.h"
#include "core/util/FolderHelpers.h"
#include "core/util/RuntimeException.h"
#include "events/HistoryKeys.h"
#include "events/HistoryLayoutMove.h"
#include "events/HistoryManagerScopes.h"
#include "platform/DialogService.h"
#include "platform/SecretOutcome.h"
#include "platform/SecretStore.h"
#include "storage/PersistentDatabase.h"
#include "storage/PersistentDatabasePreparedStatement.h"
#include "storage/StorageHooks.h"
#include "storage/StorageWorkers.h"
#include "storage/WriteLockWaits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sqlcipher/sqlite3.h>
#include <utility>

namespace lumo::events {

namespace {
constexpr qint64 kCurrentVersion = 4;

const QStringList& LayoutStatements()
{
    static const QStringList statements = {
        QStringLiteral("DROP TABLE IF EXISTS \"events\";"),
        QStringLiteral("DROP INDEX IF EXISTS \"events_event_time_idx\";"),
        QStringLiteral("CREATE TABLE \"events\" (\"event_id\" TEXT NOT NULL PRIMARY KEY, \"event_time\" TEXT NOT NULL, "
                       "\"event_subject\" TEXT NOT NULL, \"event_body\" TEXT NOT NULL, \"event_mime_type\" TEXT NOT NULL "
                       "DEFAULT 'text/plain', \"event_unread\" INTEGER NOT NULL DEFAULT 1, \"event_visible\" INTEGER NOT "
                       "NULL DEFAULT 1);"),
        QStringLiteral("CREATE INDEX \"events_event_time_idx\" ON \"events\"(\"event_time\");"),
        QStringLiteral("CREATE TABLE \"attachments\" (\"attachment_id\" TEXT NOT NULL PRIMARY KEY, \"event_id\" TEXT NOT "
                       "NULL REFERENCES \"events\"(\"event_id\") ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED, "
                       "\"attachment_content\" TEXT NOT NULL, \"attachment_name\" TEXT NOT NULL, "
                       "\"attachment_mime_type\" TEXT NOT NULL, \"attachment_size\" INT64 NOT NULL);"),
        QStringLiteral("CREATE INDEX \"attachments_event_id_idx\" ON \"attachments\"(\"event_id\");"),
    };
    return statements;
}

// Version 3: the History page's reads seek indexes. The page's order, DATETIME("event_time"), is
// kept as the instant of that time in seconds (the engine allows no date function in an index),
// filled by triggers so that every writer's statements stay as they are; the look-ups by id
// compare LOWER() of it, which an index of that expression serves.
const QStringList& InstantStatements()
{
    static const QStringList statements = {
        QStringLiteral("ALTER TABLE \"events\" ADD COLUMN \"event_instant\" INTEGER;"),
        QStringLiteral("UPDATE \"events\" SET \"event_instant\" = CAST(strftime('%s', \"event_time\") AS INTEGER);"),
        QStringLiteral("CREATE TRIGGER \"events_event_instant_insert\" AFTER INSERT ON \"events\" BEGIN UPDATE "
                       "\"events\" SET \"event_instant\" = CAST(strftime('%s', NEW.\"event_time\") AS INTEGER) WHERE "
                       "rowid = NEW.rowid; END;"),
        QStringLiteral("CREATE TRIGGER \"events_event_instant_update\" AFTER UPDATE OF \"event_time\" ON \"events\" "
                       "BEGIN UPDATE \"events\" SET \"event_instant\" = CAST(strftime('%s', NEW.\"event_time\") AS "
                       "INTEGER) WHERE rowid = NEW.rowid; END;"),
        QStringLiteral("CREATE INDEX \"events_visible_instant_idx\" ON \"events\"(\"event_visible\", \"event_instant\");"),
        QStringLiteral("CREATE INDEX \"events_lower_id_idx\" ON \"events\"(LOWER(\"event_id\"));"),
        QStringLiteral("CREATE INDEX \"attachments_lower_id_idx\" ON \"attachments\"(LOWER(\"attachment_id\"));"),
        QStringLiteral("CREATE INDEX \"attachments_lower_event_id_idx\" ON \"attachments\"(LOWER(\"event_id\"));"),
    };
    return statements;
}

// Version 4: a report's document is written into its attachment row a piece at a time
// (WriteEvent). The engine keeps a value of zero bytes to be filled in place only when it ends the
// row and has no index of an expression over its table: the attachments are moved into a table
// whose contents come last, a few at a time (HistoryLayoutMove), and their look-ups by id seek
// indexes of the ids without letter case instead of their LOWER().

const QString kInsertEvent = QStringLiteral(
    "INSERT INTO \"events\" (\"event_id\", \"event_time\", \"event_subject\", \"event_body\", \"event_mime_type\", "
    "\"event_unread\", \"event_visible\") VALUES (?, ?, ?, ?, ?, ?, ?);");
const QString kInsertAttachment = QStringLiteral(
    "INSERT INTO \"attachments\" (\"attachment_id\", \"event_id\", \"attachment_name\", \"attachment_mime_type\", "
    "\"attachment_content\", \"attachment_size\") VALUES (?, ?, ?, ?, ?, ?);");
// The same with room for the contents, which are then written in place a piece at a time
// (PersistentDatabase::WriteBlob): a report's document is never held in the hexadecimal form, nor
// handed to the engine whole.
const QString kInsertAttachmentRoom = QString(kInsertAttachment)
                                          .replace(QStringLiteral("VALUES (?, ?, ?, ?, ?, ?)"),
                                                   QStringLiteral("VALUES (?, ?, ?, ?, zeroblob(?), ?)"));
// A write whose attachments take this much of the log has the log written back into the file and
// cut back afterwards, so that each report is kept once, in the file, not once more in its log.
constexpr qint64 kLargeWriteBytes = 1 << 20;
// How long a write that found another program's lock waits before it is tried again.
constexpr int kLockRetryMs = 500;
// The history and its waiting file are the program's own and may hold what a meter answered:
// their owner's alone.
// The bytes free on the disk of `file` now; as good as unbounded when the system cannot tell.
qint64 FreeBytesBeside(const QString& file)
{
    const QStorageInfo disk(QFileInfo(file).absolutePath());
    return disk.isValid() && disk.isReady() ? disk.bytesAvailable() : std::numeric_limits<qint64>::max();
}

std::shared_ptr<storage::PersistentDatabase> HistoryFileObject()
{
    auto data = std::make_shared<storage::PersistentDatabase>();
    data->SetPrivateFile(true);
    return data;
}

}  // namespace

HistoryManager& HistoryManager::SharedManager()
{
    // Never destroyed: the quit path closes its file (Close), and the object outlives every caller.
    static auto* shared = new HistoryManager;
    return *shared;
}

HistoryManager::HistoryManager(const core::Clock& clock)
    : mClock(clock), mWriteLane(QStringLiteral("History %1").arg(quintptr(this), 0, 16))
{
}

HistoryManager::~HistoryManager()
{
    StopAwaitingKey();
    EndLongWork();
    WaitForSchemaThread();
    // What was asked is written before the connections go.
    WaitForWrites();
    CloseReader();
    std::lock_guard guard(mKeyMutex);
    if (mWaitingToldOwner)
        mWaitingToldOwner->deleteLater();
}

void HistoryManager::WaitForSchemaThread()
{
    if (mUpdateThread.joinable() && mUpdateThread.get_id() != std::this_thread::get_id())
        mUpdateThread.join();
}

// --- connection and layout ---

bool HistoryManager::StopAwaitingKey()
{
    std::lock_guard guard(mKeyMutex);
    mStopping = true;
    mKeyWake.notify_all();
    return mAwaitingKey;
}

void HistoryManager::EndLongWork()
{
    // The stop is asked before each step of the work; a statement under way when it came is
    // interrupted (again, until the thread ends: one that began just after an interrupt is not).
    while (mUpdateThread.joinable() && !mSchemaThreadDone) {
        {
            std::lock_guard guard(mLongWorkMutex);
            if (mLongWork)
                mLongWork->Interrupt();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void HistoryManager::EndSchemaThread()
{
    StopAwaitingKey();
    EndLongWork();
    WaitForSchemaThread();
    WaitForWrites();
}

void HistoryManager::Close()
{
    // A schema thread still waiting for the key (a keychain that shows its password prompt) ends
    // by itself once the keychain answers; until then it holds neither the file nor the lock.
    if (!StopAwaitingKey()) {
        // A move of the file's layout stops at once, and goes on at the next start.
        EndLongWork();
        WaitForSchemaThread();
    }
    bool wasReady = false;
    {
        // From here on additions queue as before Connect; what was asked before is written now,
        // and a write that still finds another program's lock is kept in the waiting file.
        std::lock_guard guard(mQueueMutex);
        wasReady = mUpdateComplete;
        mUpdateComplete = false;
        mClosing = true;
        for (; mRetriesOwed > 0; --mRetriesOwed)
            storage::StorageWorkers::RunInOrder(mWriteLane, [this] { RunNextWrite(); });
    }
    WaitForWrites();
    bool keptBack = false;
    {
        std::lock_guard guard(mQueueMutex);
        mClosing = false;
        keptBack = !mKeptBackAtClose.empty();
        mPendingEventInserts.insert(mPendingEventInserts.end(), mKeptBackAtClose.begin(), mKeptBackAtClose.end());
        mKeptBackAtClose.clear();
    }
    // The reader first: the last connection to close folds "-wal" into the file and removes it.
    CloseReader();
    LockScope lock(*this);
    // What waits for a key that has not come is kept in the waiting file, not lost with the program.
    if (!wasReady || keptBack)
        KeepQueuedEventsInWaitingFile();
    if (mData)
        mData->Close();
    mData.reset();
}

void HistoryManager::OpenReader(const QByteArray& key)
{
    if (!mData)
        return;
    auto reader = HistoryFileObject();
    reader->SetDatabaseFile(mData->DatabaseFile());
    const bool opened = reader->Connect() && reader->SetEncryptionKey(key);
    if (opened)
        reader->SQLExecute(QStringLiteral("PRAGMA query_only = 1;"));
    if (opened && !reader->Error())
        reader->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM sqlite_master;"));
    if (!opened || reader->Error()) {
        // The store still writes; its reads answer "nothing" until the next start.
        core::LogTracers::DBOpsGrpTrc().Error(QStringLiteral("HistoryManager.OpenReader"),
                                              QStringLiteral("The history file {0} could not be opened for reading: {1}"),
                                              reader->DatabaseFile(), reader->ErrorMessage());
        reader->Close();
        return;
    }
    std::lock_guard guard(mReaderMutex);
    mReader = std::move(reader);
    mReaderKey = key;
}

void HistoryManager::CloseReader()
{
    std::shared_ptr<storage::PersistentDatabase> reader;
    {
        std::lock_guard guard(mReaderMutex);
        reader.swap(mReader);
    }
    if (reader)
        reader->Close();
}

bool HistoryManager::Connect(const QString& file, ManagerReadyCallback callback)
{
    // A new file is created once its key is known (OpenWithKey), so that no empty file is left
    // while the keychain waits on its password prompt; here only its folder is checked. An empty
    // file, as earlier releases could leave, holds nothing and counts as none.
    if (const QFileInfo existing(file); existing.exists() && existing.size() == 0)
        QFile::remove(file);
    const bool newFile = !QFileInfo::exists(file);
    auto data = HistoryFileObject();
    data->SetDatabaseFile(file);
    const QFileInfo folder(QFileInfo(file).absolutePath());
    const bool opened = newFile ? folder.isDir() && folder.isWritable() : data->Connect();
    if (!opened) {
        core::LogTracers::DBOpsGrpTrc().Error(
            QStringLiteral("HistoryManager.Connect"), QStringLiteral("The history file {0} could not be opened: {1}"),
            file, newFile ? QStringLiteral("its folder cannot be written") : data->ErrorMessage());
        return false;
    }
    // The application connects once; a later Connect (a new run of the start-up in the same
    // process) waits for the previous schema thread and its writes and sets up the new file the
    // same way.
    WaitForSchemaThread();
    {
        std::lock_guard guard(mQueueMutex);
        mUpdateComplete = false;
    }
    WaitForWrites();
    CloseReader();
    mFile = file;
    mReadyCallback = std::move(callback);
    {
        LockScope lock(*this);
        mData = newFile ? nullptr : std::move(data);
    }
    {
        std::lock_guard guard(mKeyMutex);
        mAwaitingKey = true;
        mStopping = false;
    }
    mWatcherContext = std::make_unique<QObject>();
    if (auto* application = QCoreApplication::instance())
        mWatcherContext->moveToThread(application->thread());
    mSchemaThreadDone = false;
    mUpdateThread = std::thread([this, newFile] {
        try {
            UpdateThread_Run(newFile);
        } catch (...) {
            core::HandleFailure(std::current_exception());
        }
        mSchemaThreadDone = true;
    });
    return true;
}

bool HistoryManager::AwaitKey(bool newFile, std::optional<QByteArray>& key, QString& keyError)
{
    for (;;) {
        keyError.clear();
        // An answer "no such key" that comes after Close (the program is ending) makes no key:
        // the file is not made now either, and the next start asks again.
        key = HistoryKeys::InstallationKey(newFile, &keyError, [this] {
            std::lock_guard guard(mKeyMutex);
            return !mStopping;
        });
        std::unique_lock guard(mKeyMutex);
        if (key || platform::SecretFailureOf(keyError) != platform::SecretFailure::NoAnswer || mStopping) {
            mAwaitingKey = false;
            return !mStopping;
        }
        core::LogTracers::DBOpsGrpTrc().Warning(QStringLiteral("HistoryManager.AwaitKey"),
                                                QStringLiteral("The history waits for its key: {0}"), keyError);
        guard.unlock();
        TellKeyProblem(QStringLiteral("The event history is waiting for the keychain"),
                       QStringLiteral("The keychain has not yet given the key of the event history; it may be asking "
                                      "for its password. New events are kept until it answers. If Vantrel Lumo quits "
                                      "before that, they are kept in \"%1\" and added to the history once the key "
                                      "is available.")
                           .arg(QFileInfo(WaitingFile(mFile)).fileName()),
                       true);
        guard.lock();
        if (mStopping) {
            mAwaitingKey = false;
            return false;
        }
        if (mKeyWake.wait_for(guard, mKeyRetryInterval, [this] { return mStopping; })) {
            mAwaitingKey = false;
            return false;
        }
    }
}

// Applies the installation's key. A file that only opens with the fixed key of earlier releases is
// re-keyed to the installation's key; a new file gets the installation's key from the start (the
// fixed key only when there is no secret store to keep one, so that the file stays readable).
bool HistoryManager::OpenWithKey(bool newFile, const std::optional<QByteArray>& key, QString keyError,
                                 QByteArray& keyInUse)
{
    auto readable = [this] {
        mData->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM sqlite_master;"));
        return !mData->Error();
    };
    auto reopen = [this] { return mData->Connect(); };

    if (newFile) {
        if (!key)
            core::LogTracers::DBOpsGrpTrc().Warning(
                QStringLiteral("HistoryManager.OpenWithKey"),
                QStringLiteral("No key of its own for the history file ({0}); it uses the shared key until one can be kept."),
                keyError);
        auto data = HistoryFileObject();
        data->SetDatabaseFile(mFile);
        if (!data->CreateDatabaseFile())
            return false;
        mData = std::move(data);
        keyInUse = key ? *key : HistoryKeys::DatabasePassword();
        return mData->SetEncryptionKey(keyInUse) && readable();
    }
    if (key) {
        keyInUse = *key;
        if (mData->SetEncryptionKey(*key) && readable())
            return true;
        if (!reopen())
            return false;
    }
    keyInUse = HistoryKeys::DatabasePassword();
    if (!mData->SetEncryptionKey(keyInUse) || !readable())
        return false;
    // Written with the fixed key: move it to a key of this installation's own, once.
    if (const auto ownKey = HistoryKeys::InstallationKey(true, &keyError)) {
        if (mData->ChangeEncryptionKey(*ownKey))
            keyInUse = *ownKey;
        else
            core::LogTracers::DBOpsGrpTrc().Error(QStringLiteral("HistoryManager.OpenWithKey"),
                                                  QStringLiteral("The history file could not be re-keyed: {0}"),
                                                  mData->ErrorMessage());
    } else {
        core::LogTracers::DBOpsGrpTrc().Warning(QStringLiteral("HistoryManager.OpenWithKey"),
                                                QStringLiteral("The history file keeps the shared key for now: {0}"),
                                                keyError);
    }
    return true;
}

void HistoryManager::UpdateThread_Run(bool newFile)
{
    // The key first, outside the lock: the keychain may take its time.
    std::optional<QByteArray> key;
    QString keyError;
    const bool keyCame = AwaitKey(newFile, key, keyError);
    // The wait is over either way: its box no longer says what is so.
    KeyWaitIsOver();
    if (!keyCame)
        return;
    {
        LockScope lock(*this);
        QByteArray keyInUse;  // for the reader connection
        QString damage;
        const auto stop = [this] {
            std::lock_guard guard(mKeyMutex);
            return mStopping;
        };
        if (OpenWithKey(newFile, key, keyError, keyInUse)) {
            switch (BringLayoutUpToDate(stop, &damage)) {
            case LayoutOutcome::Stopped:
                // The quit came first: what is queued is kept by Close, and the next start goes on.
                return;
            case LayoutOutcome::Damaged:
                if (!StartAfterDamage(key, keyError, keyInUse, damage))
                    return;
                break;
            case LayoutOutcome::Ready:
                FoldInWaitingFile();
                break;
            }
        } else if (!newFile && key && !(damage = DamageUnderKey(*key)).isEmpty()) {
            if (!StartAfterDamage(key, keyError, keyInUse, damage))
                return;
        } else {
            core::LogTracers::DBOpsGrpTrc().Error(QStringLiteral("HistoryManager.UpdateThread_Run"),
                                                  QStringLiteral("The history file {0} could not be opened with its key: {1}"),
                                                  mFile, mData ? mData->ErrorMessage() : QString());
            if (newFile)
                return;  // no file could be made: the store never becomes ready and keeps its queues
            // The file stays as it is; the events of this run go to the waiting file meanwhile.
            const bool locked =
                !key && platform::SecretFailureOf(keyError) == platform::SecretFailure::Locked;
            // A keychain that may answer a locked key as none: both are named.
            const bool maybeLocked =
                !key && keyError.isEmpty() && !platform::Secrets().TellsLockedFromAbsent();
            const QString why =
                key ? QStringLiteral(
                          "It does not open with the key that this computer's keychain holds for it; it "
                          "may come from another computer, or be damaged.")
                : locked ? QStringLiteral(
                               "This computer's keychain is locked: it holds the key of the event history, "
                               "but was not unlocked (its password prompt was dismissed or could not be "
                               "shown).")
                : maybeLocked
                    ? QStringLiteral("This computer's keychain holds no key for it, or is locked and was not "
                                     "unlocked; the file may come from another computer.")
                : keyError.isEmpty()
                    ? QStringLiteral("This computer's keychain holds no key for it; it may come from "
                                     "another computer.")
                    : QStringLiteral("The keychain could not be read: %1").arg(keyError);
            const QString added =
                locked ? QStringLiteral(
                             "added to the history at the first start after the keychain is unlocked.")
                : maybeLocked
                    ? QStringLiteral("added to the history at the first start at which the keychain gives "
                                     "its key (unlocked, if it is locked).")
                    : QStringLiteral("added to the history once its key is available.");
            TellKeyProblem(
                QStringLiteral("The event history cannot be opened"),
                why + QStringLiteral(" The file \"%1\" is left as it is. New events are kept in \"%2\" "
                                     "and %3")
                          .arg(QFileInfo(mFile).fileName(), QFileInfo(WaitingFile(mFile)).fileName(), added));
            if (!OpenWaitingFile())
                return;
            keyInUse = HistoryKeys::DatabasePassword();
        }
        OpenReader(keyInUse);
    }
    BecomeReady();

    // The watcher: a 1 ms one-shot timer on the main thread.
    QObject* context = mWatcherContext.get();
    storage::StorageWorkers::PostToMain(
        [this, context] { QTimer::singleShot(1, context, [this] { UpdateWatcher_Action(); }); }, context);
}

bool HistoryManager::StartAfterDamage(const std::optional<QByteArray>& key, const QString& keyError,
                                      QByteArray& keyInUse, const QString& damage)
{
    // The key is this file's, and the file is damaged: asking again at every start would
    // never open it. Kept aside for the user, it gives way to a new history.
    const QString waiting = WaitingFile(mFile);
    const bool eventsWaited = QFileInfo::exists(waiting);
    const QString aside = KeepDamagedFileAside();
    const bool started = !aside.isEmpty() && OpenWithKey(true, key, keyError, keyInUse);
    // A new file has nothing to move: its layout is made whole, whatever stop comes.
    if (started && BringLayoutUpToDate([] { return false; }) == LayoutOutcome::Ready)
        FoldInWaitingFile();
    const QString name = QFileInfo(mFile).fileName();
    QString told = QStringLiteral("The file \"%1\" opens with the key that this computer's keychain holds "
                                  "for it, but its contents are damaged (%2).")
                       .arg(name, damage);
    if (started) {
        told += QStringLiteral(" It was kept as \"%1\" and a new event history was started.")
                    .arg(QDir::toNativeSeparators(aside));
        if (eventsWaited && !QFileInfo::exists(waiting))
            told += QStringLiteral(" The events kept meanwhile in \"%1\" were added to it.")
                        .arg(QFileInfo(waiting).fileName());
    } else {
        told += QStringLiteral(" A new event history could not be started; new events are kept in \"%1\".")
                    .arg(QFileInfo(waiting).fileName());
    }
    TellKeyProblem(QStringLiteral("The event history was damaged"), told);
    if (!started) {
        if (!OpenWaitingFile())
            return false;
        keyInUse = HistoryKeys::DatabasePassword();
    }
    return true;
}


HistoryManager::LayoutOutcome HistoryManager::BringLayoutUpToDate(const std::function<bool()>& stop, QString* damage)
{
    SQLExecute(QStringLiteral("PRAGMA journal_mode = WAL;"));
    SQLExecute(QStringLiteral("PRAGMA foreign_keys = ON;"));
    qint64 version = Version();
    mContentsInPlace = true;
    mAttachmentsInTwoTables = false;
    const QString file = mData->DatabaseFile();
    const auto freeBytes = [file] { return FreeBytesBeside(file); };
    while (version < kCurrentVersion) {
        ++version;
        if (version == 4) {
            // The move of the attachments, a few at a time. On a disk without the room of its next
            // step the file stays at version 3 (with what was moved in a table of its own, read
            // beside the older one), its attachments are written whole, and a later start goes
            // on with it. A stop (the quit) leaves it for the next start too.
            HistoryLayoutMove::Result result;
            {
                LongWork work(*this);
                result = HistoryLayoutMove(*mData, freeBytes, stop).Run();
            }
            switch (result.outcome) {
            case HistoryLayoutMove::Outcome::Done:
                continue;
            case HistoryLayoutMove::Outcome::Stopped:
                return LayoutOutcome::Stopped;
            case HistoryLayoutMove::Outcome::Damaged:
                if (damage)
                    *damage = result.reason.section(QLatin1Char('\n'), 0, 0);
                return LayoutOutcome::Damaged;
            case HistoryLayoutMove::Outcome::NoRoom:
            case HistoryLayoutMove::Outcome::Failed:
                break;
            }
            core::LogTracers::DBOpsGrpTrc().Error(QStringLiteral("HistoryManager.BringLayoutUpToDate"),
                                                  QStringLiteral("The attachments of {0} stay in their table for now: {1}"),
                                                  file, result.reason);
            mContentsInPlace = false;
            mAttachmentsInTwoTables = HistoryLayoutMove::UnderWay(*mData);
            return LayoutOutcome::Ready;
        }
        Transaction transaction(*this);
        if (version == 2) {
            // A version-1 file may already hold an "attachments" table that nothing refers to.
            SQLExecute(QStringLiteral("DROP TABLE IF EXISTS \"attachments\";"));
            for (const QString& statement : LayoutStatements())
                SQLExecute(statement);
        } else if (version == 3) {
            // A failed statement throws: the transaction rolls back and the file stays at 2.
            for (const QString& statement : InstantStatements())
                SQLExecute(statement);
        }
        transaction.Commit();
        SetVersion(version);
    }
    // The pages an earlier move or purge left free go back to the disk where it has the room.
    QString reason;
    bool givenBack = false;
    {
        LongWork work(*this);
        givenBack = HistoryLayoutMove::GiveBackFreePages(*mData, freeBytes, &reason);
    }
    if (!givenBack)
        core::LogTracers::DBOpsGrpTrc().Warning(QStringLiteral("HistoryManager.BringLayoutUpToDate"),
                                                QStringLiteral("The free pages of {0} stay in it for now: {1}"), file,
                                                reason);
    return stop() ? LayoutOutcome::Stopped : LayoutOutcome::Ready;
}

QString HistoryManager::WaitingFile(const QString& file)
{
    const QFileInfo info(file);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(" Waiting.") + info.suffix());
}

bool HistoryManager::OpenWaitingFile()
{
    if (mData)
        mData->Close();
    auto data = HistoryFileObject();
    data->SetDatabaseFile(WaitingFile(mFile));
    const bool opened = QFileInfo::exists(data->DatabaseFile()) ? data->Connect() : data->CreateDatabaseFile();
    auto readable = [&data] {
        data->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM sqlite_master;"));
        return !data->Error();
    };
    if (!opened || !data->SetEncryptionKey(HistoryKeys::DatabasePassword()) || !readable()) {
        core::LogTracers::DBOpsGrpTrc().Error(QStringLiteral("HistoryManager.OpenWaitingFile"),
                                              QStringLiteral("The waiting file {0} could not be opened: {1}"),
                                              data->DatabaseFile(), data->ErrorMessage());
        mData.reset();
        return false;
    }
    mData = std::move(data);
    BringLayoutUpToDate([] { return false; });
    return true;
}

void HistoryManager::KeepQueuedEventsInWaitingFile()
{
    std::vector<HistoryEventPtr> inserts;
    {
        std::lock_guard guard(mQueueMutex);
        inserts = mPendingEventInserts;
    }
    if (inserts.empty() || mFile.isEmpty())
        return;
    try {
        if (!OpenWaitingFile())
            return;
        for (const auto& event : inserts)
            WriteEvent(*event);
    } catch (const core::RuntimeException& failure) {
        core::LogTracers::DBOpsGrpTrc().Error(QStringLiteral("HistoryManager.KeepQueuedEventsInWaitingFile"),
                                              QStringLiteral("Events could not be kept in the waiting file: {0}"),
                                              failure.Message());
        return;
    }
    // Written: they are no longer waiting in memory (a later Connect would write them twice).
    std::lock_guard guard(mQueueMutex);
    std::erase_if(mPendingEventInserts, [&inserts](const HistoryEventPtr& event) {
        return std::find(inserts.begin(), inserts.end(), event) != inserts.end();
    });
}

void HistoryManager::FoldInWaitingFile()
{
    const QString waiting = WaitingFile(mFile);
    if (!QFileInfo::exists(waiting))
        return;
    storage::PersistentDatabase source;
    source.SetDatabaseFile(waiting);
    source.SetPrivateFile(true);
    std::shared_ptr<storage::RecordSet> events;
    std::shared_ptr<storage::RecordSet> attachments;
    if (source.Connect() && source.SetEncryptionKey(HistoryKeys::DatabasePassword())) {
        events = source.SQLSelect(QStringLiteral(
            "SELECT \"event_id\", \"event_time\", \"event_subject\", \"event_body\", \"event_mime_type\", "
            "\"event_unread\", \"event_visible\" FROM \"events\";"));
        if (!source.Error())
            attachments = source.SQLSelect(QStringLiteral(
                "SELECT \"attachment_id\", \"event_id\", \"attachment_name\", \"attachment_mime_type\", "
                "\"attachment_content\", \"attachment_size\" FROM \"attachments\";"));
    }
    if (!events || !attachments || source.Error()) {
        // Left where it is: a later start tries again.
        core::LogTracers::DBOpsGrpTrc().Error(QStringLiteral("HistoryManager.FoldInWaitingFile"),
                                              QStringLiteral("The waiting file {0} could not be read: {1}"), waiting,
                                              source.ErrorMessage());
        return;
    }
    source.Close();
    try {
        // An event already in the file (a fold that was cut short) is not added twice.
        auto eventStatement = Prepare(QString(kInsertEvent).replace(QStringLiteral("INSERT INTO"),
                                                                     QStringLiteral("INSERT OR IGNORE INTO")));
        eventStatement->BindType({3, 3, 3, 3, 3, 1, 1});
        auto attachmentStatement = Prepare(QString(kInsertAttachment).replace(QStringLiteral("INSERT INTO"),
                                                                               QStringLiteral("INSERT OR IGNORE INTO")));
        attachmentStatement->BindType({3, 3, 3, 3, 3, 1});
        Transaction transaction(*this);
        for (const auto& row : events->Rows()) {
            eventStatement->SQLExecute(QVariantList(row.begin(), row.end()));
            ThrowIfError(kInsertEvent);
        }
        for (const auto& row : attachments->Rows()) {
            attachmentStatement->SQLExecute(QVariantList(row.begin(), row.end()));
            ThrowIfError(kInsertAttachment);
        }
        transaction.Commit();
    } catch (const core::RuntimeException& failure) {
        // Nothing of it was added (the transaction rolled back); it stays for a later start.
        core::LogTracers::DBOpsGrpTrc().Error(QStringLiteral("HistoryManager.FoldInWaitingFile"),
                                              QStringLiteral("The waiting file {0} could not be added: {1}"), waiting,
                                              failure.Message());
        return;
    }
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(waiting + suffix);
}

void HistoryManager::TellKeyProblem(const QString& message, const QString& explanation, bool whileWaiting)
{
    if (mKeyProblemTold.exchange(true))
        return;
    if (mKeyProblemReporter) {
        mKeyProblemReporter(message, explanation);
        return;
    }
    // The box of the wait has an owner of its own, which KeyWaitIsOver lets go of on the main
    // thread: the box goes with it (a box not shown by then is not shown).
    QPointer<QObject> owner;
    if (whileWaiting) {
        auto* made = new QObject;
        if (auto* application = QCoreApplication::instance())
            made->moveToThread(application->thread());
        owner = made;
        std::lock_guard guard(mKeyMutex);
        mWaitingToldOwner = made;
    }
    storage::StorageWorkers::PostToMain([message, explanation, owner, whileWaiting] {
        if (whileWaiting && !owner)
            return;
        platform::MessageRequest request;
        request.message = message;
        request.explanation = explanation;
        request.icon = platform::DialogIcon::Caution;
        request.parent = owner;
        platform::Dialogs().ShowMessage(request);
    });
}

void HistoryManager::KeyWaitIsOver()
{
    QObject* owner = nullptr;
    {
        std::lock_guard guard(mKeyMutex);
        owner = std::exchange(mWaitingToldOwner, nullptr);
    }
    if (!owner)
        return;
    mKeyProblemTold = false;  // what comes after the wait is told too
    if (QCoreApplication::instance())
        storage::StorageWorkers::PostToMain([owner] { delete owner; });
    else
        delete owner;
}

QString HistoryManager::DamageUnderKey(const QByteArray& key)
{
    storage::PersistentDatabase probe;
    probe.SetDatabaseFile(mFile);
    if (!probe.Connect() || !probe.SetEncryptionKey(key))
        return {};
    // The header's fields are read from the first page alone: they read only with the file's key.
    probe.SQLSelect(QStringLiteral("PRAGMA user_version;"));
    if (probe.Error()) {
        // A file that ends short of the pages its header counts (a full disk or a cut copy leaves
        // it so) is refused as malformed before its first page is read. The engine reads that page
        // still where the schema is taken as it is (only read here): the key opens it, and the
        // file is damaged.
        if ((probe.ErrorCode() & 0xff) != SQLITE_CORRUPT)
            return {};
        probe.SQLExecute(QStringLiteral("PRAGMA writable_schema = ON;"));
        probe.SQLSelect(QStringLiteral("PRAGMA user_version;"));
        const bool firstPageReads = !probe.Error();
        probe.Close();
        return firstPageReads ? QString::fromUtf8(sqlite3_errstr(SQLITE_CORRUPT)) : QString();
    }
    probe.SQLSelect(QStringLiteral("SELECT COUNT(*) FROM sqlite_master;"));
    if (!probe.Error()) {
        // Its schema reads: the pages are looked at one by one.
        const auto check = probe.SQLSelect(QStringLiteral("PRAGMA quick_check(1);"));
        if (!probe.Error() && check && check->RecordCount() > 0) {
            check->MoveFirst();
            const QString found = check->FieldAt(1).toString();
            probe.Close();
            // Whole after all (the failure was of another kind, a lock): not taken for damage.
            return found == QLatin1String("ok") ? QString() : found;
        }
    }
    // Only the engine's word for damage counts: a lock held by another program, a full disk or a
    // file that cannot be read leave the file as it is.
    const qint64 code = probe.ErrorCode() & 0xff;
    probe.Close();
    if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB)
        return {};
    // A connection that met the damage answers "Corrupted" from then on: the engine's own words
    // for the code say more.
    return QString::fromUtf8(sqlite3_errstr(int(code)));
}

QString HistoryManager::KeepDamagedFileAside()
{
    if (mData)
        mData->Close();
    mData.reset();
    const QString aside = core::FolderItemHelper::MakeNameUnique(mFile + QStringLiteral(".damaged"));
    QFile file(mFile);
    if (!file.rename(aside)) {
        core::LogTracers::DBOpsGrpTrc().Error(QStringLiteral("HistoryManager.KeepDamagedFileAside"),
                                              QStringLiteral("The damaged history file {0} could not be kept aside: {1}"),
                                              mFile, file.errorString());
        return {};
    }
    // Its journal goes with it, so that what it still holds stays beside the file it belongs to.
    QFile::rename(mFile + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    QFile::remove(mFile + QStringLiteral("-shm"));
    return aside;
}

void HistoryManager::UpdateWatcher_Action()
{
    auto callback = std::move(mReadyCallback);
    mReadyCallback = nullptr;
    if (callback)
        callback();
}

qint64 HistoryManager::Version()
{
    LockScope lock(*this);
    const auto records = SQLSelect(QStringLiteral("PRAGMA user_version;"));
    if (!records || records->RecordCount() == 0 || records->ColumnCount() == 0)
        return 0;
    records->MoveFirst();
    return records->FieldAt(1).toLongLong();
}

void HistoryManager::SetVersion(qint64 value)
{
    SQLExecute(QStringLiteral("PRAGMA user_version = ") + QString::number(value) + QStringLiteral(";"));
}

// --- statement wrappers (callers hold the lock) ---

void HistoryManager::ThrowIfError(const QString& sql)
{
    if (mData->Error())
        throw core::DatabaseException(mData->ErrorMessage() + QLatin1Char('\n') + sql, int(mData->ErrorCode()));
}

void HistoryManager::SQLExecute(const QString& sql)
{
    if (!mData)
        return;
    mData->SQLExecute(sql);
    ThrowIfError(sql);
}

std::shared_ptr<storage::RecordSet> HistoryManager::SQLSelect(const QString& sql)
{
    if (!mData)
        return nullptr;
    auto records = mData->SQLSelect(sql);
    ThrowIfError(sql);
    return records;
}

std::shared_ptr<storage::PersistentDatabasePreparedStatement> HistoryManager::Prepare(const QString& sql)
{
    if (!mData)
        return nullptr;
    auto statement = mData->Prepare(sql);
    ThrowIfError(sql);
    return statement;
}

// --- adding ---

void HistoryManager::AddEvent(const HistoryEventPtr& event)
{
    if (!event)
        throw core::NilObjectException(QStringLiteral("HistoryManager.AddEvent: no event"));
    std::lock_guard guard(mQueueMutex);
    if (!mUpdateComplete) {
        mPendingEventInserts.push_back(event);
        return;
    }
    QueueWriteLocked({Write::Kind::Add, CopyOf(*event), {}});
}

void HistoryManager::QueueWriteLocked(Write write)
{
    mWrites.push_back(std::move(write));
    // One item of the lane a write: the items run in the order they were handed in, each the
    // front of the queue.
    storage::StorageWorkers::RunInOrder(mWriteLane, [this] { RunNextWrite(); });
}

void HistoryManager::RunNextWrite()
{
    // It stays at the front while it runs: the reads take the marks as read still to come from
    // the queue (MarkedReadPending).
    Write write;
    {
        std::lock_guard guard(mQueueMutex);
        if (mWrites.empty())
            return;
        write = mWrites.front();
    }
    WriteOutcome outcome = WriteOutcome::Failed;
    QString reason;
    try {
        outcome = RunWrite(write, &reason);
        if (outcome == WriteOutcome::Damaged) {
            StartAfterDamageAtWrite(reason);
            outcome = RunWrite(write, &reason);
        }
        if (outcome == WriteOutcome::Done)
            Announce(write);
    } catch (...) {
        core::HandleFailure(std::current_exception());
    }
    // The last use of the store here: once the queue is empty, WaitForWrites lets it go.
    std::lock_guard guard(mQueueMutex);
    if (outcome == WriteOutcome::Locked && !mClosing) {
        // It waits at the front, as the writes before the store is ready wait, and the writes
        // after it wait behind it.
        ++mRetriesOwed;
        TryAgainLater();
        return;
    }
    if (outcome == WriteOutcome::Locked && write.kind == Write::Kind::Add)
        mKeptBackAtClose.push_back(write.event);
    mWrites.pop_front();
    mWritesChanged.notify_all();
}

void HistoryManager::TryAgainLater()
{
    QObject* context = mWatcherContext.get();
    storage::StorageWorkers::PostToMain(
        [this, context] {
            QTimer::singleShot(kLockRetryMs, context, [this] {
                std::lock_guard guard(mQueueMutex);
                if (mRetriesOwed == 0)
                    return;  // Close handed it to the lane already
                --mRetriesOwed;
                storage::StorageWorkers::RunInOrder(mWriteLane, [this] { RunNextWrite(); });
            });
        },
        context);
}

HistoryManager::WriteOutcome HistoryManager::RunWrite(const Write& write, QString* reason)
{
    static const QString kWhat[] = {QStringLiteral("added"), QStringLiteral("removed"),
                                    QStringLiteral("marked as read"), QStringLiteral("purged")};
    const QString what = write.event ? write.event->ID.StringValue() : write.text;
    try {
        LockScope lock(*this);
        if (!mData)
            throw core::DatabaseException(QStringLiteral("The history file is closed"), 0);
        switch (write.kind) {
        case Write::Kind::Add:
            WriteEvent(*write.event);
            break;
        case Write::Kind::Hide:
            HideEvent(*write.event);
            break;
        case Write::Kind::MarkRead:
            MarkEventRead(write.text);
            break;
        case Write::Kind::Purge:
            DeleteEventsBefore(write.text);
            break;
        }
        return WriteOutcome::Done;
    } catch (const core::DatabaseException& failure) {
        const qint64 code = failure.ErrorNumber() & 0xff;
        if (storage::PersistentDatabase::IsLockedError(code)) {
            core::LogTracers::DBOpsGrpTrc().Warning(
                QStringLiteral("HistoryManager.RunWrite"),
                QStringLiteral("The history event {0} waits to be {1}: another program holds the file: {2}"), what,
                kWhat[int(write.kind)], failure.Message());
            return WriteOutcome::Locked;
        }
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
            core::LogTracers::DBOpsGrpTrc().Error(QStringLiteral("HistoryManager.RunWrite"),
                                                  QStringLiteral("The history file is damaged: {0}"), failure.Message());
            if (reason)
                *reason = failure.Message().section(QLatin1Char('\n'), 0, 0);
            return WriteOutcome::Damaged;
        }
        core::LogTracers::DBOpsGrpTrc().Error(QStringLiteral("HistoryManager.RunWrite"),
                                              QStringLiteral("The history event {0} could not be {1}: {2}"), what,
                                              kWhat[int(write.kind)], failure.Message());
        // The system log has it too, and the user is told once.
        storage::StorageHooks::SystemLogError(QStringLiteral("The history event %1 could not be %2: %3")
                                                  .arg(what, kWhat[int(write.kind)], failure.Message()));
        // A full disk is told in the system's words, as every other write of the program tells it.
        if (write.kind == Write::Kind::Add && write.event->Visible)
            TellWriteFailure(write.event->Subject, code == SQLITE_FULL
                                                       ? core::FileErrors::SystemReason(ENOSPC)
                                                       : failure.Message().section(QLatin1Char('\n'), 0, 0));
        return WriteOutcome::Failed;
    } catch (const core::RuntimeException& failure) {
        core::LogTracers::DBOpsGrpTrc().Error(QStringLiteral("HistoryManager.RunWrite"),
                                              QStringLiteral("The history event {0} could not be {1}: {2}"), what,
                                              kWhat[int(write.kind)], failure.Message());
        storage::StorageHooks::SystemLogError(QStringLiteral("The history event %1 could not be %2: %3")
                                                  .arg(what, kWhat[int(write.kind)], failure.Message()));
        return WriteOutcome::Failed;
    }
}

void HistoryManager::TellWriteFailure(const QString& what, const QString& reason)
{
    if (mWriteFailureTold.exchange(true))
        return;
    const QString message = QStringLiteral("An event could not be kept in the event history");
    const QString explanation =
        QStringLiteral("The event \"%1\" could not be written to \"%2\": %3. Later events are written as they come.")
            .arg(what, QFileInfo(mFile).fileName(), reason);
    if (mKeyProblemReporter) {
        mKeyProblemReporter(message, explanation);
        return;
    }
    storage::StorageHooks::ShowUserMessage(message, explanation, false);
}

void HistoryManager::StartAfterDamageAtWrite(const QString& damage)
{
    {
        // From here on additions and removals queue, as before the store was ready.
        std::lock_guard guard(mQueueMutex);
        mUpdateComplete = false;
    }
    CloseReader();
    {
        LockScope lock(*this);
        QString keyError;
        const std::optional<QByteArray> key = HistoryKeys::InstallationKey(false, &keyError);
        QByteArray keyInUse;
        if (StartAfterDamage(key, keyError, keyInUse, damage))
            OpenReader(keyInUse);
    }
    BecomeReady();
}

void HistoryManager::BecomeReady()
{
    std::vector<HistoryEventPtr> deletes;
    std::vector<HistoryEventPtr> inserts;
    {
        std::lock_guard guard(mQueueMutex);
        mUpdateComplete = true;
        deletes.swap(mPendingEventDeletes);
        inserts.swap(mPendingEventInserts);
    }
    for (auto it = deletes.rbegin(); it != deletes.rend(); ++it)
        RemoveEvent(*it);
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it)
        AddEvent(*it);
}

void HistoryManager::Announce(const Write& write)
{
    auto& centre = core::NotificationCenterSingleton::NotificationManager();
    // An addition carries no attachment's contents: a receiver that keeps the event (the History
    // page's list) would keep a report's whole document; they are read when the event is shown.
    if (write.kind == Write::Kind::Add && write.event->Visible)
        centre.Post(std::make_shared<core::Notifications::HistoryEvent_Added>(
            QVariantList{QVariant::fromValue(write.event->WithoutContents())}));
    else if (write.kind == Write::Kind::Hide)
        centre.Post(std::make_shared<core::Notifications::HistoryEvent_Removed>(
            QVariantList{QVariant::fromValue(write.event)}));
}

void HistoryManager::WaitForWrites()
{
    // A queued write always has its item on the lane (QueueWriteLocked), or is owed one by a
    // timer of the main thread (TryAgainLater), which may be the thread that waits here: the
    // waiter hands those to the lane itself.
    std::unique_lock guard(mQueueMutex);
    while (!mWritesChanged.wait_for(guard, std::chrono::milliseconds(kLockRetryMs), [this] { return mWrites.empty(); })) {
        for (; mRetriesOwed > 0; --mRetriesOwed)
            storage::StorageWorkers::RunInOrder(mWriteLane, [this] { RunNextWrite(); });
    }
}

QSet<QString> HistoryManager::MarkedReadPending()
{
    QSet<QString> ids;
    std::lock_guard guard(mQueueMutex);
    for (const Write& write : mWrites) {
        if (write.kind == Write::Kind::MarkRead)
            ids.insert(write.text);
    }
    return ids;
}

void HistoryManager::WriteEvent(const HistoryEvent& event)
{
    auto eventStatement = Prepare(kInsertEvent);
    eventStatement->BindType({3, 3, 3, 3, 3, 1, 1});
    // A file still at version 3 takes each attachment's contents whole.
    const bool inPlace = mContentsInPlace;
    auto attachmentStatement = Prepare(inPlace ? kInsertAttachmentRoom : kInsertAttachment);
    attachmentStatement->BindType({3, 3, 3, 3, inPlace ? 1 : 3, 1});
    const QString eventId = event.ID.StringValue();

    // A large write (a report's document) commits without writing its pages back from the log
    // into the file: the record is whole and kept once committed, and the write-back follows on
    // the history's lane, after the write has been announced, off the way of the run that added it.
    qint64 digits = 0;
    for (const auto& attachment : event.Attachments)
        digits += attachment ? 2 * attachment->ContentsSize() : 0;
    auto writeBack = digits >= kLargeWriteBytes ? mData->HoldJournalWriteBack() : nullptr;
    Transaction transaction(*this);
    eventStatement->SQLExecute({eventId, core::DateExtensions::SQLDateTimeWithOffset(event.Time), event.Subject,
                                event.Body, event.ContentType, event.Unread ? 1 : 0, event.Visible ? 1 : 0});
    ThrowIfError(kInsertEvent);
    for (const auto& attachment : event.Attachments) {
        if (!attachment)
            continue;
        // Two hexadecimal digits a byte, no separators. The contents are read a piece at a time
        // where they are kept (a report's document is on the disk), from their first byte at
        // each try of the write.
        const qint64 bytes = attachment->ContentsSize();
        const qint64 size = 2 * bytes;
        const auto unreadable = [&attachment](const QString& reason) {
            return core::RuntimeException(
                QStringLiteral("The attachment \"%1\" could not be read%2.")
                    .arg(attachment->Filename, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        };
        QString unread;
        const auto reading = attachment->ContentsBody()->Open(&unread);
        if (!reading)
            throw unreadable(unread);
        QByteArray whole;
        if (!inPlace) {
            // A file still at version 3 takes the digits whole.
            whole.resize(bytes);
            if (core::ReadFully(*reading, whole.data(), bytes) != bytes)
                throw unreadable({});
        }
        attachmentStatement->SQLExecute(
            {attachment->ID.StringValue(), eventId, attachment->Filename, attachment->ContentType,
             inPlace ? QVariant(size) : QVariant(QString::fromLatin1(whole.toHex())), attachment->Length});
        ThrowIfError(kInsertAttachment);
        if (!inPlace || size == 0)
            continue;
        QByteArray piece;
        bool readWhole = true;
        if (!mData->WriteBlob(QStringLiteral("attachments"), QStringLiteral("attachment_content"), mData->LastRowID(),
                              size, [&](qint64, qint64 room, QByteArray& buffer) {
                                  // The pieces are asked for in their order, each of an even room.
                                  piece.resize(room / 2);
                                  if (core::ReadFully(*reading, piece.data(), piece.size()) != piece.size()) {
                                      readWhole = false;
                                      return;  // an empty piece fails the write
                                  }
                                  buffer = piece.toHex();
                              })) {
            if (!readWhole)
                throw unreadable({});
            ThrowIfError(kInsertAttachment);
        }
    }
    transaction.Commit();
    if (!writeBack)
        return;
    writeBack.reset();
    // The file may be closed (a quit) or another by then: the write-back goes with the file it
    // was owed by, and a closed file folded its log in as it closed.
    storage::StorageWorkers::RunInOrder(mWriteLane, [file = std::weak_ptr(mData)] {
        if (const auto data = file.lock())
            data->GiveBackJournal();
    });
}

void HistoryManager::AddNewEvent(const QString& subject, const QString& body, bool visible, const QString& contentType)
{
    auto event = std::make_shared<HistoryEvent>(mClock);
    event->Subject = subject;
    event->Body = body;
    event->Visible = visible;
    event->ContentType = contentType;
    AddEvent(event);
}

void HistoryManager::AddLog(const QString& text)
{
    AddNewEvent(text, QString(), false, QStringLiteral("text/plain"));
}

void HistoryManager::AddTextEvent(const QString& subject, const QString& body)
{
    AddNewEvent(subject, body, true, QStringLiteral("text/plain"));
}

void HistoryManager::AddHTMLEvent(const QString& subject, const QString& body)
{
    AddNewEvent(subject, body, true, QStringLiteral("text/html"));
}

}  // namespace lumo::events
