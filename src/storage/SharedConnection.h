#pragma once

#include "platform/DatabaseConnection.h"
#include "storage/PersistentDatabaseLock.h"
#include "storage/RecordSet.h"
#include "storage/WriteLockWaits.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lumo::storage::detail {

// The outcome of the most recent operation of one thread on one database.
struct ErrorState {
    int code = SQLITE_OK;
    QString message;
};

// The connection of the window's thread's reads, for a database that keeps one: the same file,
// query-only, with its own lock and statements, so that a read of the window's thread never waits
// for another thread's transaction on the database's own connection, nor for its commit. Its
// members are used under `mutex`. Lock order: the database's lock, then this one; nothing done
// under this one takes the database's lock.
struct WindowReader {
    ~WindowReader();
    // Open (or opened now) and usable for the file: false when the database keeps none, the file
    // is keyed or not in WAL mode (a reader there would wait for a writer's commit all the same),
    // or it or an attached file cannot be opened. A file found not in WAL mode is not tried again
    // until Rearm.
    bool Ready();
    // Finalises its statements and closes it; opened again at the next read when still wanted.
    void Close();
    // The file open now, or none: set as the database's own connection opens or closes.
    void Rearm(const QString& openFile);

    std::mutex mutex;
    bool wanted = false;
    bool tried = false;
    QString file;
    int busyMilliseconds = platform::DatabaseConnection::kBusyMilliseconds;
    platform::DatabaseConnection connection;
    std::unordered_map<QString, std::vector<sqlite3_stmt*>> cache;
    // Texts that are no plain read (they prepare as a write, or as several statements).
    std::unordered_set<QString> notReads;
    // The files attached to the database's connection by AttachDatabase (schema name, file),
    // attached to the reader as it opens; none once the connection detaches any.
    std::vector<std::pair<QString, QString>> attached;
};

// What a database object shares with its prepared statements: the lock, the engine connection
// and the cache of prepared engine statements. Every member but `serial`, `reader` and `uses` is
// used under `lock`.
struct SharedConnection {
    SharedConnection();
    ~SharedConnection();

    // Finalises the cache and closes the connection (statements still out finalise later).
    void CloseConnection();
    // A prepared engine statement for a single-statement text, from the cache or newly made;
    // null with the thread's error state set on failure. `single` is false when the text holds
    // more than one statement (then the statement is the first and is not cached). `toRun` is
    // false for a statement only prepared now and run later, maybe on another thread.
    sqlite3_stmt* Acquire(const QString& sql, bool* single, bool toRun = true);
    // Hands each statement of `sql` with its plan on `connection` to the installed check.
    static void CheckOnMainThread(sqlite3* connection, const QString& sql);
    // Gives a statement back to the cache (or finalises it when it belongs to a closed connection).
    void Return(sqlite3_stmt* statement, sqlite3* connection);

    // The calling thread's outcome for this connection.
    ErrorState& ThreadError();
    void SetOk();
    void SetFromEngine(int code);
    void Set(int code, const QString& message);

    // Table names and their columns as last read from the schema, valid while the main
    // schema's version stays `schemaVersion`.
    void CheckSchemaVersion();
    int schemaVersion = -1;
    std::unordered_map<QString, QString> tableNames;       // lower-case name -> stored name
    std::unordered_map<QString, QStringList> tableColumns;  // stored name -> column names

    std::unique_ptr<PersistentDatabaseLock> lock;
    sqlite3* db = nullptr;
    // The connection's wait for a lock that another connection holds.
    BusyWait busyWait;
    // Whether a file was attached for reading alone (PersistentDatabase::AttachDatabase) since the
    // connection opened: its write transactions then take the lock without BEGIN IMMEDIATE.
    bool readOnlyAttached = false;
    const quint64 serial;
    std::unordered_map<QString, std::vector<sqlite3_stmt*>> cache;
    WindowReader reader;
    // Entries of the lock and queries of the window's thread (PersistentDatabase::UseCount).
    std::atomic<quint64> uses{0};
};

// One query of the window's thread on the database's reader, for as long as it lives (it holds
// the reader's lock): Statement() is the engine statement to bind and step, or null when the
// query runs on the database's own connection as ever: not on the window's thread, the thread
// holds the database's lock (its own transaction sees its own changes there), the text is not a
// single plain SELECT of the file's own tables or the attached files (the temporary schema, the
// connection's own counts such as changes() and last_insert_rowid() are the database
// connection's), or the database keeps no reader.
class WindowRead final {
public:
    // `toRun` false: only prepared now, to check the text (no main-thread statement check).
    WindowRead(SharedConnection& shared, const QString& sql, bool toRun = true);
    ~WindowRead();
    WindowRead(const WindowRead&) = delete;
    WindowRead& operator=(const WindowRead&) = delete;

    sqlite3_stmt* Statement() const { return mStatement; }
    // Binds the values through `bind` (an engine result code) and reads every row: null on a
    // failure, which is left in the calling thread's error state of the database (else cleared).
    RecordSetPtr Rows(const std::function<int(sqlite3_stmt* statement)>& bind);
    // The engine's failure `code` of the statement, with the reader's message, into the calling
    // thread's error state of the database.
    void SetFromEngine(int code);

private:
    SharedConnection& mShared;
    std::unique_lock<std::mutex> mGuard;
    sqlite3_stmt* mStatement = nullptr;
};

// Binds a value with an optional type (0: from the value) to a one-based parameter.
int BindValue(sqlite3_stmt* statement, int oneBasedIndex, const QVariant& value, int type);
// One cell of the statement's current row: NULL as a null QVariant, else qint64, double, QString
// or QByteArray.
QVariant ReadCell(sqlite3_stmt* statement, int index);
// The cells of the statement's current row, as ReadCell gives them.
std::vector<QVariant> ReadRow(sqlite3_stmt* statement, int columnCount);
// Runs a bound statement to its end; the rows when wanted. Returns the engine's result code.
int Step(sqlite3_stmt* statement, bool wantRows, std::vector<std::vector<QVariant>>* rows, QStringList* columns);
// The last failure of `db` as itself: for what the file system refused (a full disk, a missing
// folder, no right to write) the system's reason ("No space left on device"), else the engine's
// message. `db` null: the connection could not be made at all. The thread that ran the failed call.
QString FailureReason(sqlite3* db);
// The same for an open that failed.
QString FailureReason(const platform::DatabaseConnection& failed);

}  // namespace lumo::storage::detail
