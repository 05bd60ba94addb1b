#pragma once

#include "events/HistoryEvent.h"

#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QObject;

namespace lumo::core {
class FileSink;
class WorkStop;
} // namespace lumo::core

namespace lumo::storage {
class PersistentDatabase;
class PersistentDatabasePreparedStatement;
class RecordSet;
}  // namespace lumo::storage

namespace lumo::events {

// The time span of PurgeEvents: events older than now minus this go.
struct HistoryAge {
    int years = 0;
    int months = 0;
    int days = 0;
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;
};

// The application's event history: log lines, text and HTML messages and report runs with their
// attachments, in the page-encrypted SQLite file "Events.sqlite" (tables "events" and
// "attachments", WAL journaling, layout version 4 in user_version).
//
// Threads: every operation may be called from any thread, also before the store is ready (right
// after Connect the schema thread still has to read the key, open the file with it and bring its
// layout up to date). A keychain that waits on its password prompt holds nothing up: the schema
// thread asks it again every KeyRetryInterval, a new file is created only once its key is known,
// and Close does not wait for the answer; the box that tells of the wait is taken down once the
// wait is over. A file that does not open with the key the keychain gives (a data folder from
// another computer) is left as it is, and the store keeps its events in the waiting file
// meanwhile. A file whose first page the key opens but whose other pages are damaged is kept
// aside as "<file>.damaged" (with its "-wal"), and a new history takes its place and the events
// of the waiting file. Until then additions and removals wait in two queues, each under its own mutex;
// the schema thread applies the removals, then the additions, and then the ready callback runs on
// the main thread.
//
// Writes (additions, removals, marks as read, purges) never run on the caller's thread: each is
// queued, as a copy of its event, to the store's own lane of the storage workers
// (StorageWorkers::RunInOrder), which commits them one after another in the order they were asked,
// on the store's own connection under its lock (ThreadLock, re-entrant). "HistoryEvent_Added" and "HistoryEvent_Removed" are posted once the write has
// committed and the lock has been left, and reach their receivers on the main thread. A write that
// fails is logged with the engine's reason and is not announced. Reads run on a second,
// query-only connection of their own with a lock of their own, so a read never waits for a write
// under way: it answers with what has committed, except that an event whose mark as read is still
// queued already reads as read (GetEvent, GetRecentEvents, UnreadCount), as no announcement
// follows a mark. Additions and removals show once committed, as their announcements tell.
// Failures of a read raise core::DatabaseException with the engine's message, a line end and the
// statement text; a write that fails midway rolls its transaction back and leaves the lock.
class HistoryManager final {
public:
    using ManagerReadyCallback = std::function<void()>;
    using HistoryEventList = std::vector<HistoryEventPtr>;

    // The store of the process, created on the first call; it lives until the process ends.
    static HistoryManager& SharedManager();

    // A store of its own (tests); the application uses SharedManager.
    explicit HistoryManager(const core::Clock& clock = core::Clock::System());
    ~HistoryManager();
    HistoryManager(const HistoryManager&) = delete;
    HistoryManager& operator=(const HistoryManager&) = delete;

    // Opens the file (a new one is created by the schema thread once its key is known) and starts
    // the schema thread; false when the file can be neither opened nor created. Returns without
    // waiting. Called once, on the main thread.
    bool Connect(const QString& file, ManagerReadyCallback callback = {});
    // True once the file is open with its key and at the current layout, until Close.
    bool Ready() const { return mUpdateComplete.load(); }

    // --- adding (any thread; queued while not ready, then written on the store's lane) ---
    void AddEvent(const HistoryEventPtr& event);
    void AddLog(const QString& text);  // invisible, never announced
    void AddTextEvent(const QString& subject, const QString& body);
    void AddHTMLEvent(const QString& subject, const QString& body);

    // --- reading and upkeep (answer "nothing" while not ready) ---
    // Visible events, newest instant first, list fields only (ID, Subject, Time, Unread). Null
    // while not ready, as distinct from an empty page.
    std::unique_ptr<HistoryEventList> GetRecentEvents(qint64 offset, qint64 count);
    // The whole event with its attachment list (no contents); id compared without letter case.
    // With `markRead` the mark is queued to the store's lane and the event answers as read.
    HistoryEventPtr GetEvent(const QString& id, bool markRead);
    // One attachment with its contents; id compared without letter case. Without `withContents`
    // its name, type and stored size only (Length), as the attachment list gives them.
    HistoryAttachmentPtr GetAttachment(const QString& id, bool withContents = true);
    // The contents of one attachment (id compared without letter case), the bytes GetAttachment
    // gives, written into `sink` a piece at a time in their order as they are read from the file
    // where they are kept (PersistentDatabase::ReadBlob) and decoded, so that no more than a piece
    // of them is held whatever their size: the History page's save. False, with `failure` set, when
    // the store is not ready, no one attachment has the id, the engine refused, the sink refused a
    // piece (its own reason stands), or `stop` was raised. Not on the window's thread: it reads on
    // a query-only connection of its own in one read transaction, so that its pieces are of one
    // state of the file, and the store's writes and reads go on meanwhile.
    bool ReadAttachmentContents(const QString& id, const core::WorkStop& stop, core::FileSink& sink,
                                QString* failure);
    qint64 UnreadCount();
    // Hides the event (its rows stay); queued while not ready.
    void RemoveEvent(const HistoryEventPtr& event);
    // Deletes every event older than now minus `age`, with its attachments, and compacts the file
    // (on the store's lane, after the writes asked before it).
    void PurgeEvents(const HistoryAge& age);
    // Blocks until every write asked for so far has committed (its announcement posted) or failed.
    void WaitForWrites();

    // Writes what is still queued once the schema thread has ended, waits for the store's lane to
    // commit every write asked before it (on the calling thread: the quit path's last steps run on
    // the main thread), then closes both connections, so that SQLite folds "-wal" into the file
    // and removes "-wal" and "-shm" (the quit path). Afterwards the
    // store answers "nothing" and queues additions again, as before Connect. While the key is
    // still awaited (or the file did not open with it) it returns at once, and what is queued is
    // kept in the waiting file (WaitingFile), added to the history once the key comes.
    void Close();

    // How long the schema thread waits before it asks a keychain that did not answer again.
    void SetKeyRetryInterval(std::chrono::milliseconds interval) { mKeyRetryInterval = interval; }

    // Told once per store when the file's key cannot be had: while the keychain has not answered,
    // and when the file cannot be opened with the key this computer's keychain gives; and when the
    // file was damaged and a new one took its place. Called on the schema thread; by default it is
    // shown in a message box on the main thread. The box of the wait is taken down once the wait
    // is over (the key came, or the store closed), and a problem found after it is told too.
    using KeyProblemReporter = std::function<void(const QString& message, const QString& explanation)>;
    void SetKeyProblemReporter(KeyProblemReporter reporter) { mKeyProblemReporter = std::move(reporter); }

    // The file beside `file` ("Events Waiting.sqlite" beside "Events.sqlite") that keeps events
    // while the history file's own key cannot be had: encrypted with the shared key, as a history
    // file made without a keychain, and added to the history file once that opens with its key.
    static QString WaitingFile(const QString& file);

    // The layout version (user_version) of the open file; 0 without a connection.
    qint64 Version();
    // Blocks until the schema thread has ended (tests, and the end of the process).
    void WaitForSchemaThread();
    // The end of the process, after Close: the schema thread stops waiting for the key and is
    // awaited, and so are the writes still on the store's lane, so that none of their work runs
    // once the process's own clean-up begins. A keychain
    // call it still waits in must be ended first (platform::StopKeychain), or this waits for the
    // keychain's answer.
    void EndSchemaThread();

private:
    // One write for the store's lane. Its event is the store's own copy.
    struct Write {
        enum class Kind { Add, Hide, MarkRead, Purge };
        Kind kind = Kind::Add;
        HistoryEventPtr event;  // Add, Hide
        QString text;           // MarkRead: the event's id in lower case; Purge: the cutoff time
    };

    // A new event of the clock's instant, added as AddEvent does.
    void AddNewEvent(const QString& subject, const QString& body, bool visible, const QString& contentType);
    void Lock() { mThreadLock.lock(); }
    void Unlock() { mThreadLock.unlock(); }
    void SQLExecute(const QString& sql);
    std::shared_ptr<storage::RecordSet> SQLSelect(const QString& sql);
    std::shared_ptr<storage::PersistentDatabasePreparedStatement> Prepare(const QString& sql);
    void SetVersion(qint64 value);
    void ThrowIfError(const QString& sql);
    // Queues `write` for the store's lane. Callers hold mQueueMutex and have seen the store ready.
    void QueueWriteLocked(Write write);
    // On the store's lane: runs the write at the front of the queue and then lets it go.
    void RunNextWrite();
    enum class WriteOutcome { Done, Failed, Locked, Damaged };
    // Runs one write under the lock. Failed: logged with the engine's reason. Locked: another
    // program held the file's write lock past the busy timeout. Damaged: the engine found the file
    // damaged (its words in `reason`).
    WriteOutcome RunWrite(const Write& write, QString* reason);
    // A write that waits for another program's lock is tried again on the lane a while later.
    void TryAgainLater();
    // The file was found damaged at a write: it is handled as at the start (StartAfterDamage),
    // the writes queue meanwhile, and then go to the new history.
    void StartAfterDamageAtWrite(const QString& damage);
    // The store is ready: the queued removals, then the queued additions, go to the lane.
    void BecomeReady();
    // Tells the user once per store that a write failed for good, with the engine's reason.
    void TellWriteFailure(const QString& what, const QString& reason);
    void Announce(const Write& write);
    // The ids (lower case) whose marks as read are queued or under way. Taken before a read: a
    // write leaves the queue only once committed, so what the read's snapshot lacks is here.
    QSet<QString> MarkedReadPending();
    // Opens the reader connection on the open file with `key`; logged when it cannot.
    void OpenReader(const QByteArray& key);
    void CloseReader();

    // The installation's key for the file, asked again while the keychain does not answer; false
    // when Close came first. `key` is empty when the store has none to give.
    bool AwaitKey(bool newFile, std::optional<QByteArray>& key, QString& keyError);
    // `keyInUse` is set to the key the file is open with.
    bool OpenWithKey(bool newFile, const std::optional<QByteArray>& key, QString keyError, QByteArray& keyInUse);
    enum class LayoutOutcome { Ready, Stopped, Damaged };
    // Runs the pragmas and the version steps on the open file, and gives its free pages back where
    // the disk has the room. Stopped: `stop` came during the move of the attachments (what was
    // moved stays moved). Damaged: the engine found the file damaged (its words in `damage`).
    LayoutOutcome BringLayoutUpToDate(const std::function<bool()>& stop, QString* damage = nullptr);
    // The file is damaged (`damage`): kept aside, it gives way to a new history, which takes the
    // events of the waiting file, and the user is told; when no new one can be made the waiting
    // file takes its place. False when not even that opens. Callers hold the lock.
    bool StartAfterDamage(const std::optional<QByteArray>& key, const QString& keyError, QByteArray& keyInUse,
                          const QString& damage);
    // Interrupts the schema thread's long work (the move, the give-back of free pages) until the
    // thread has ended; after StopAwaitingKey.
    void EndLongWork();
    // Makes the waiting file the open file (created when missing) at the current layout; false
    // when it cannot be opened with the shared key. Callers hold the lock.
    bool OpenWaitingFile();
    // Writes what is still queued into the waiting file (Close while the key is not had).
    void KeepQueuedEventsInWaitingFile();
    // Adds the events of the waiting file to the open history file and removes the waiting file.
    void FoldInWaitingFile();
    // `whileWaiting`: the box tells of the wait for the key, and is taken down by KeyWaitIsOver.
    void TellKeyProblem(const QString& message, const QString& explanation, bool whileWaiting = false);
    // Takes the box of the wait down (any thread), and lets a later problem be told.
    void KeyWaitIsOver();
    // When `key` opens the first page of the file (its header reads) but the file does not read
    // whole with it, the engine's reason: the file is damaged, not of another key. Else empty.
    QString DamageUnderKey(const QByteArray& key);
    // Closes the file and keeps it aside as "<file>.damaged" (a free name beside an earlier one),
    // with its "-wal" and "-shm"; the name it took, or empty (logged) when it could not be moved.
    QString KeepDamagedFileAside();
    // Ends the schema thread's wait for the key; true when the thread still waits for it.
    bool StopAwaitingKey();
    void UpdateThread_Run(bool newFile);
    void UpdateWatcher_Action();
    void WriteEvent(const HistoryEvent& event);
    void HideEvent(const HistoryEvent& event);
    void MarkEventRead(const QString& lowerId);
    void DeleteEventsBefore(const QString& cutoffText);
    HistoryEventList ParseEventRecords(storage::RecordSet& records);
    void LoadAttachments(storage::PersistentDatabase& reader, HistoryEvent& event);

    class LockScope;
    class Transaction;
    class LongWork;

    const core::Clock& mClock;
    std::shared_ptr<storage::PersistentDatabase> mData;
    QString mFile;
    std::recursive_mutex mThreadLock;
    // The connection of the reads (query-only), guarded by mReaderMutex, which a read holds for
    // its statements; the writes never take it.
    std::shared_ptr<storage::PersistentDatabase> mReader;
    // The key the reader opened the file with: a save's own connection opens it too.
    QByteArray mReaderKey;
    std::mutex mReaderMutex;
    std::mutex mQueueMutex;  // guards both queues and the writes' queue
    std::vector<HistoryEventPtr> mPendingEventDeletes;
    std::vector<HistoryEventPtr> mPendingEventInserts;
    // The writes handed to the lane, oldest first; the front stays in it while it runs, and each
    // item of the lane runs the front.
    std::deque<Write> mWrites;
    std::condition_variable mWritesChanged;
    const QString mWriteLane;
    std::atomic<bool> mUpdateComplete{false};
    ManagerReadyCallback mReadyCallback;
    std::thread mUpdateThread;
    std::mutex mKeyMutex;  // guards the two flags below
    std::condition_variable mKeyWake;
    bool mAwaitingKey = false;
    bool mStopping = false;
    std::chrono::milliseconds mKeyRetryInterval{30000};
    std::unique_ptr<QObject> mWatcherContext;  // lives on the main thread
    KeyProblemReporter mKeyProblemReporter;
    std::atomic<bool> mKeyProblemTold{false};
    std::atomic<bool> mWriteFailureTold{false};
    // The lane items owed to writes that wait for another program's lock: each is handed to the
    // lane by a timer a while later, or at once by Close. Guarded by mQueueMutex, as is
    // mClosing: from then on a write that still finds the lock held is kept in the waiting file.
    int mRetriesOwed = 0;
    bool mClosing = false;
    // The additions that found the lock held while closing, kept in the waiting file by Close.
    std::vector<HistoryEventPtr> mKeptBackAtClose;
    // The layout writes each attachment's contents into its row a piece at a time (version 4);
    // false while the file stays at version 3. Set by the layout's steps, read by the writes, both
    // under the lock.
    bool mContentsInPlace = true;
    // The move of the attachments stopped midway (no room): those moved are in "attachments_moved"
    // and the reads look in both tables. Set by the schema thread before the store is ready.
    std::atomic<bool> mAttachmentsInTwoTables{false};
    // The connection whose long work the quit interrupts while the schema thread runs it.
    std::mutex mLongWorkMutex;
    storage::PersistentDatabase* mLongWork = nullptr;
    std::atomic<bool> mSchemaThreadDone{true};
    // The owner of the box of the wait (a QObject on the main thread, its box's parent): the box
    // goes with it. Guarded by mKeyMutex.
    QObject* mWaitingToldOwner = nullptr;
};

}  // namespace lumo::events
