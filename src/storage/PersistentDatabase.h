#pragma once

#include "storage/DatabaseRecord.h"
#include "storage/PersistentDatabaseLock.h"
#include "storage/PersistentObjectInterface.h"
#include "storage/PersistentObjectIterator.h"
#include "storage/RecordSet.h"
#include "storage/StatementRow.h"

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_blob;

namespace lumo::platform {
class JournalTakeOver;
}

namespace lumo::storage {

class PersistentDatabasePreparedStatement;
namespace detail {
struct SharedConnection;
}

// One SQLite (SQLCipher) database file and the framework every stored object rests on.
//
// Threads: any thread may call any operation. Every statement runs under the object's
// exclusive-access lock (Lock()); a transaction holds the lock from BeginTransaction to its
// Commit/Rollback, so another thread's work waits for the whole transaction. The outcome of
// the most recent operation (Error, ErrorCode, ErrorMessage) is kept per thread: a thread only
// ever sees the outcome of its own operations. Record sets are read whole on the thread that
// ran the query. Statements are prepared once per SQL text and reused.
//
// Values always enter SQL as bound parameters; table and column names that come from callers
// are checked against the real schema before they become part of a statement.
class PersistentDatabase {
public:
    // Completion of an asynchronous query or statement, called on the main thread: the rows
    // (null for a statement or a failed query), the error flag and the error message.
    using QueryFinishedDelegate = std::function<void(RecordSetPtr records, bool error, const QString& message)>;
    // Completion of an asynchronous save, called on the main thread with the saved objects.
    using SaveCompleteDelegate = std::function<void(std::vector<PersistentObjectPtr>& objects)>;
    // Completion of a readings search, called on the main thread: the records (none when no
    // search ran), the error flag and the error message.
    using LookupFinishedDelegate =
        std::function<void(std::optional<PersistentObjectIterator> records, bool error, const QString& message)>;

    // The type codes of bound parameters.
    enum BindType { BindInteger = 1, BindDouble = 2, BindText = 3 };

    PersistentDatabase();
    virtual ~PersistentDatabase();
    PersistentDatabase(const PersistentDatabase&) = delete;
    PersistentDatabase& operator=(const PersistentDatabase&) = delete;

    // --- connection (no exclusive access taken beyond the call itself) ---
    void SetDatabaseFile(const QString& path) { mDatabaseFile = path; }
    QString DatabaseFile() const { return mDatabaseFile; }
    // A file the program keeps for itself (it may hold a secret): opened or created, it and the
    // engine's files beside it are its owner's alone. Off for files the user chose (exports).
    void SetPrivateFile(bool privateFile) { mPrivateFile = privateFile; }
    // How many times a connection was opened (or tried) so far: what was read before a change
    // may be of another file, or of one replaced meanwhile.
    quint64 Openings() const { return mOpenings; }
    // Opens the existing file; false (and the error state set) when it cannot be opened.
    bool Connect();
    // Opens the existing file for reading alone (a file of the user's own): neither it nor a
    // journal beside it is changed, and a file that a writer left mid-transaction (a hot
    // journal) is refused, not rolled back.
    bool ConnectReadOnly();
    // Creates the file (and opens it); false when it cannot be created.
    bool CreateDatabaseFile();
    bool IsConnected() const;
    virtual void Close();
    // Attaches another SQLite file for reading alone under a schema name (letters, digits and "_"
    // only): a write transaction is the database's own, and its commit writes no file beside it.
    // A file that is not there is refused.
    bool AttachDatabase(const QString& file, const QString& schemaName);
    bool DetachDatabase(const QString& schemaName);
    // The journal written back into the file and its file cut back on this connection
    // (platform::GiveBackJournal): after the long works of the start. Not on the main thread.
    void GiveBackJournal();
    // While the hold lives, the commits of the program's connections to this file (this one's
    // too) leave its journal where it is (platform::JournalTakeOver): a long write commits without
    // waiting for the write-back, which its writer does afterwards (GiveBackJournal). None while
    // the file is closed.
    std::unique_ptr<platform::JournalTakeOver> HoldJournalWriteBack();
    // How many engine steps a long statement runs between chances for other threads; kept for
    // the maintenance operations that change it. Our threads are preemptive, so it only records.
    void SetThreadYieldInterval(int steps) { mThreadYieldInterval = steps; }
    int ThreadYieldInterval() const { return mThreadYieldInterval; }
    // Asks a long-running statement of any thread to stop (it then fails with code 9).
    void Interrupt();
    // The bytes of the page caches of the connection and of the window's reader (0 when closed);
    // not counted as a use (UseCount).
    // ReleaseCacheMemory gives back the cached pages that no statement holds: after a work that
    // read the whole file, whose pages the next statements will not read again.
    qint64 CacheBytes();
    void ReleaseCacheMemory();
    // ReleaseCacheMemory without waiting: false, changing nothing, while another thread holds the
    // database or a query of the window's reader runs.
    bool TryReleaseCacheMemory();
    // The uses of the database so far, any thread: each entry of its exclusive access and each
    // query of the window's thread (whichever connection runs it). Unchanged over a time: unused.
    quint64 UseCount() const;
    // How long a statement waits for a lock that another connection (another program) holds
    // before it fails with "database is locked", in milliseconds: 5000 unless set. Applies to the
    // open connection at once and to every later one.
    void SetBusyTimeout(int milliseconds);
    int BusyTimeout() const { return mBusyTimeout; }
    // Off unless set (the application database sets it). On: a query of the window's thread that
    // holds nothing of this database (no transaction, no exclusive access of its own) runs on a
    // query-only connection of its own to the same file, with its own lock, while the file is in
    // WAL mode and unkeyed: it never waits for another thread's transaction here or its commit,
    // and reads what was committed before it began. Queries (SQLSelect, a prepared statement's
    // SQLSelect, the table-name check behind the persistent objects' reads) of a single SELECT
    // over the file's own tables and the files of AttachDatabase; everything else, and every
    // other thread, stays on this connection. Closed with it; not interrupted by Interrupt (its
    // reads are short).
    void SetWindowReader(bool keep);
    // Page encryption of the open connection (SQLCipher). SetEncryptionKey must come before the
    // first statement after Connect/CreateDatabaseFile; a wrong key shows at the first read, which
    // then fails ("file is encrypted or is not a database"). ChangeEncryptionKey re-encrypts
    // every page with the new key. A key of the form x'<64 hex digits>' is a raw key; any other
    // bytes are a passphrase. False, with the error state set, when the engine refused.
    bool SetEncryptionKey(const QByteArray& key);
    bool ChangeEncryptionKey(const QByteArray& key);

    // --- statements and queries ---
    virtual void SQLExecute(const QString& sql);
    // The same with values bound to the "?" parameters in order.
    virtual void SQLExecute(const QString& sql, const QVariantList& values);
    // Null when the query failed.
    virtual RecordSetPtr SQLSelect(const QString& sql);
    virtual RecordSetPtr SQLSelect(const QString& sql, const QVariantList& values);
    // Runs a query of one statement and hands each row to `each` as the engine steps it, with no
    // record set between (for rows read straight into objects). Holds the exclusive access
    // throughout. False when the query failed (the error state says why); what `each` throws
    // ends the query and goes on to the caller.
    bool SQLSelectEach(const QString& sql, const QVariantList& values,
                       const std::function<void(const StatementRow& row)>& each);
    // Never null; when preparing fails the error state is set and running it fails again.
    virtual std::shared_ptr<PersistentDatabasePreparedStatement> Prepare(const QString& sql);
    // Inserts the record into the table. Unknown tables or columns fail like SQLite would.
    // Does not log; callers test DidError.
    virtual void InsertRecord(const QString& tableName, const DatabaseRecord& record);
    // Writes the edited fields of the current row of a record set back to its source table, by
    // the row's Id.
    void UpdateRecord(RecordSet& recordSet);
    virtual qint64 LastRowID();
    // Writes the bytes of a large value a piece at a time into its place in row `rowId`, column
    // `column` of `table` (a table and column of the program's own, never outside input), which
    // the caller's statement made a blob of `size` zero bytes (zeroblob): `piece` is asked for
    // the bytes from `offset` on and appends at most `room` of them to the buffer it is given, so
    // that no more than a piece is held beside the engine's page cache. False, with the error
    // state set, when the engine refused (the caller's transaction then rolls back).
    using BlobPiece = std::function<void(qint64 offset, qint64 room, QByteArray& buffer)>;
    bool WriteBlob(const QString& table, const QString& column, qint64 rowId, qint64 size, const BlobPiece& piece);
    // Reads the bytes of a large value (a blob, or a text's bytes) in row `rowId`, column `column`
    // of `table` (a table and column of the program's own) a piece at a time in their order,
    // straight from the engine's pages: `take` is given the value's size and each piece of at most
    // kBlobPieceBytes (a value of no bytes: one empty piece), and returns false to stop reading (ReadBlob
    // then returns true), so that no more than a piece is held beside the engine's page cache. The pieces are
    // of one state of the file. False, with the error state set, when the engine refused (no such row, a
    // value that is neither blob nor text, a read that failed).
    using BlobTaker = std::function<bool(qint64 size, QByteArrayView piece)>;
    bool ReadBlob(const QString& table, const QString& column, qint64 rowId, const BlobTaker& take);
    // The most bytes WriteBlob asks for and ReadBlob gives at a time.
    static constexpr qint64 kBlobPieceBytes = 1 << 20;
    // The bytes of a large value (a blob, or a text's bytes) in row `rowId`, column `column` of
    // `table` (of the program's own), without reading them; -1, with the error state set, when the
    // engine refused (no such row, a value that is neither blob nor text).
    qint64 BlobBytes(const QString& table, const QString& column, qint64 rowId);
    // Copies the bytes of a large value (as ReadBlob reads it) into row `toRow` of `toTable`, whose
    // value in `toColumn` the caller's statement made a blob of as many zero bytes (zeroblob), a
    // piece of at most kBlobPieceBytes at a time, so that no more than a piece is held. `stop` is
    // asked before each piece. False, with the error state set, when the engine refused, the
    // sizes differ, or `stop` answered true (code 9, "interrupted"); the caller's transaction then
    // rolls back.
    bool CopyBlob(const QString& fromTable, const QString& fromColumn, qint64 fromRow, const QString& toTable,
                  const QString& toColumn, qint64 toRow, const std::function<bool()>& stop);

    // --- transactions ---
    virtual void BeginTransaction();
    // As BeginTransaction, for a transaction that writes: the outermost level takes the write lock
    // at its BEGIN, waiting for it as any statement waits (the busy timeout). A deferred
    // transaction that has read before its first write is refused at once ("database is locked")
    // while another connection holds the lock, without waiting for it.
    void BeginWriteTransaction();
    // Begins the outermost transaction with the write lock taken at once, waiting at most
    // `waitMilliseconds` (not the busy timeout) for another connection that holds it. True with
    // the transaction open and the exclusive access held until Commit or Rollback; false with
    // nothing held and the error state set (code 5, "database is locked", when the lock stayed
    // taken; not logged). False too inside an open transaction.
    bool BeginImmediateTransaction(int waitMilliseconds);
    // Ends the innermost level. A failed COMMIT of the outermost level ends the transaction all
    // the same (rolled back, nothing of it kept) and leaves its error for the caller to see.
    virtual void Commit();
    virtual void Rollback();
    void CommitOrRollback();
    bool InTransaction() const;
    // The open levels, innermost first ("" for the outermost).
    QStringList Transactions() const;

    // --- errors (of the calling thread's most recent operation) ---
    virtual bool Error();
    virtual qint64 ErrorCode();
    virtual QString ErrorMessage();
    // True for the codes of a lock that another connection holds ("database is locked").
    static bool IsLockedError(qint64 code);
    bool Corrupted(bool check);

    // --- schema probes and maintenance ---
    bool DoesTableExist(const QString& tableName);
    bool DoesTableExist(const PersistentObjectInterface& object);
    QStringList AllColumns(const QString& tableName);
    bool DoesColumnExist(const QString& tableName, const QString& columnName);
    virtual bool NeedsCleanup();
    virtual void CleanUp();

    // --- exclusive access ---
    void ObtainExclusiveAccess(const QString& label);
    void ReleaseExclusiveAccess(const QString& label);
    PersistentDatabaseLock& Lock();

    // --- persistent objects ---
    void SavePersistentObject(PersistentObjectInterface* object);
    void DeletePersistentObject(PersistentObjectInterface& object, bool useTransaction);
    void DeletePersistentObjects(const std::vector<PersistentObjectInterface*>& objects, bool useTransaction);
    bool DoesPersistentObjectExist(const PersistentObjectInterface& object);
    PersistentObjectIterator ReturnAll(const PersistentObjectInterface& object);
    qint64 ReturnMaxID(const PersistentObjectInterface& object);

    // --- asynchronous work; completions run on the main thread ---
    // Statements (AsyncExecute) and saves (SavePersistentObjects with a callback) run one after
    // another on this database's write lane, in request order, and complete in that order.
    // Queries (AsyncSelect) run in parallel and may complete in any order: a caller that keeps
    // only the newest answer tags its requests (see readings::ReadingPages).
    // `context` (optional) guards the completion: when it is gone, the completion is dropped.
    // The lane of this database's ordered work (StorageWorkers::RunInOrder).
    QString WriteLane() const;
    void AsyncExecute(const QString& sql, QueryFinishedDelegate callback, QObject* context = nullptr);
    void AsyncSelect(std::shared_ptr<PersistentDatabasePreparedStatement> statement,
                     QueryFinishedDelegate callback, QObject* context = nullptr);
    void AsyncSelect(const QString& sql, QueryFinishedDelegate callback, QObject* context = nullptr);
    // The statement is made (Prepare, its bindings) on the worker too: the caller's thread never
    // waits for the connection while another holds it for long (a clean-up, a copy).
    void AsyncSelect(std::function<std::shared_ptr<PersistentDatabasePreparedStatement>()> prepare,
                     QueryFinishedDelegate callback, QObject* context = nullptr);
    // With a callback: saves on a worker thread, each object in its own transaction, then calls
    // back on the main thread with the objects. Without: saves all in one transaction at once.
    void SavePersistentObjects(std::vector<PersistentObjectPtr> objects, SaveCompleteDelegate callback = {},
                               QObject* context = nullptr);

    // Checks a table name against the real schema (main, temp and attached); the stored name
    // when it exists, else empty.
    QString CheckedTableName(const QString& tableName);
    // The column names of a table (checked name), cached while the schema stays the same.
    QStringList TableColumns(const QString& storedTableName);
    // An identifier in double quotes with inner quotes doubled.
    static QString QuoteIdentifier(const QString& name);

protected:
    virtual void LogError();
    bool DidError();
    // Receives the text of every statement; empty.
    virtual void LogSQL(const QString& sql);
    // Sets the calling thread's error state (for failures found before SQLite is reached).
    void SetError(int code, const QString& message);

private:
    // A handle on one value for blob I/O (the caller holds the exclusive access); null, with the
    // error state set, when the engine refused.
    sqlite3_blob* OpenBlob(const QString& table, const QString& column, qint64 rowId, bool write);

    friend class PersistentDatabasePreparedStatement;
    bool OpenConnection(int flags, const char* failureText);
    bool ApplyKey(const QByteArray& key, int (*apply)(sqlite3*, const void*, int), const QString& scope);
    // A query of the window's thread on the reader (SetWindowReader): false when it is none for
    // the reader; else true, with the rows (null on a failure, in the thread's error state).
    bool SelectOnWindowReader(const QString& sql, const QVariantList& values, RecordSetPtr* records);
    RecordSetPtr RunLocked(const QString& sql, const QVariantList& values, bool wantRows, const QString& label);
    void SavePersistentObjectLocked(PersistentObjectInterface& object);
    // Opens a level: `outermost` when no transaction is open, else a savepoint.
    void BeginLevel(const QString& outermost);
    // Runs the outermost BEGIN of a write transaction, under the exclusive access.
    void BeginWithWriteLock(const QString& label);
    void EndFailedCommit();
    // The innermost open level's savepoint name (empty for the outermost transaction); none while
    // no level is open.
    std::optional<QString> InnermostLevel() const;

    std::shared_ptr<detail::SharedConnection> mShared;
    QString mDatabaseFile;
    bool mPrivateFile = false;
    int mThreadYieldInterval = 0;
    std::atomic<int> mBusyTimeout = 5000;
    std::atomic<quint64> mOpenings = 0;
    // Set by whichever thread meets the damage; read by the main thread's check.
    std::atomic<bool> mCorrupted = false;
    mutable std::mutex mTransactionsMutex;
    QStringList mTransactions;
};

// Holds the exclusive access of a database for a scope: released on every path.
class ExclusiveAccess {
public:
    ExclusiveAccess(PersistentDatabase& database, QString label);
    ~ExclusiveAccess();
    ExclusiveAccess(const ExclusiveAccess&) = delete;
    ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;

private:
    PersistentDatabase& mDatabase;
    QString mLabel;
};

// One transaction level for a scope. Commit() or Rollback() ends it; a scope left without
// either (an exception, an early return) rolls it back, so no path leaves the database locked.
class TransactionScope {
public:
    // Writing: the transaction takes the write lock at its beginning (BeginWriteTransaction).
    enum class Kind { Deferred, Writing };
    explicit TransactionScope(PersistentDatabase& database, Kind kind = Kind::Deferred);
    ~TransactionScope();
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

    void Commit();
    void Rollback();
    void CommitOrRollback();

private:
    PersistentDatabase& mDatabase;
    bool mEnded = false;
};

}  // namespace lumo::storage
