/*
 * Runs the engine statements of one database over two connections: its own, used under the
 * database's lock, and a query-only reader for the main thread, used under the reader's mutex.
 * Each connection has its own cache, from which a statement is taken out while in use and put back
 * reset and without bindings. A WindowRead tries the reader and holds its mutex for as long as it
 * has a statement; otherwise its statement is null and the query belongs on the database's
 * connection. Outcomes are kept for each thread and database, so one thread's failure does not
 * overwrite another's. Opening, closing, detaching and journal mode changes re-arm the reader.
 */
#include "storage/SharedConnection.h"

#include "core/util/FileErrors.h"
#include "platform/MainThread.h"
#include "storage/StorageHooks.h"

#include <QCoreApplication>
#include <QThread>

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <cerrno>

namespace lumo::storage::detail {

namespace {
// A number is not handed out twice, so a new connection made at a destroyed one's address does not
// find the old one's errors in `tErrors`, as it could if the address were the key.
std::atomic<quint64> gNextSerial{1};
thread_local std::unordered_map<quint64, ErrorState> tErrors;
// Limits the idle statements of one text, not those in use: if six are out at once, the first four
// returned are kept and the other two finalised.
constexpr size_t kCachedPerText = 4;
}  // namespace

SharedConnection::SharedConnection() : lock(std::make_unique<PersistentDatabaseLock>()), serial(gNextSerial++) {}

SharedConnection::~SharedConnection()
{
    CloseConnection();
}

// The engine raises the schema version at each change of the schema, also one made by another
// connection, so a cached 7 against a read 8 drops the names. A closed database or a failed read
// gives -1, which clears them even when `schemaVersion` is already -1: an unknown version proves
// nothing current.
void SharedConnection::CheckSchemaVersion()
{
    int version = -1;
    if (db) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA schema_version;", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    if (version != schemaVersion || version < 0) {
        tableNames.clear();
        tableColumns.clear();
        schemaVersion = version;
    }
}

void SharedConnection::CloseConnection()
{
    {
        std::lock_guard guard(reader.mutex);
        // The empty file name makes Ready answer false until a later Rearm names a file again.
        reader.Rearm(QString());
        reader.attached.clear();
    }
    readOnlyAttached = false;
    tableNames.clear();
    tableColumns.clear();
    schemaVersion = -1;
    for (auto& entry : cache)
        for (sqlite3_stmt* statement : entry.second)
            sqlite3_finalize(statement);
    cache.clear();
    if (db) {
        // The _v2 form lets the engine keep the connection's memory until the last statement still
        // out is finalised; Return does that when it sees that the statement's connection is no
        // longer `db`.
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

sqlite3_stmt* SharedConnection::Acquire(const QString& sql, bool* single, bool toRun)
{
    *single = true;
    if (!db) {
        Set(SQLITE_MISUSE, QStringLiteral("The database is not open."));
        return nullptr;
    }
    // Where it runs, whether or not the cache holds it: a statement prepared on the main thread
    // and run on a worker is the worker's.
    // A change of the journal mode needs the file to itself: the window's reader lets go of it
    // first, and opens again at its next read while the file stays in WAL mode. A file detached
    // here is detached there too (all of them: the reader attaches AttachDatabase's alone).
    static const QRegularExpression detach(QStringLiteral("^\\s*DETACH\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    const bool detaching = toRun && detach.match(sql).hasMatch();
    if (detaching || (toRun && sql.contains(QLatin1String("journal_mode"), Qt::CaseInsensitive))) {
        std::lock_guard guard(reader.mutex);
        if (detaching)
            reader.attached.clear();
        // Re-arming with the same file closes the reader and clears `tried`, so the next read
        // opens it afresh. The list of attached files is emptied before this, so a reader opened
        // later does not attach a detached file again.
        reader.Rearm(reader.file);
    }
    if (toRun && StorageHooks::HasMainThreadStatementCheck() && platform::MainThread::IsCurrent())
        CheckOnMainThread(db, sql);
    auto found = cache.find(sql);
    if (found != cache.end() && !found->second.empty()) {
        sqlite3_stmt* statement = found->second.back();
        found->second.pop_back();
        return statement;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()),
                                      &statement, &tail);
    if (rc != SQLITE_OK) {
        SetFromEngine(rc);
        return nullptr;
    }
    if (tail) {
        // "SELECT 1; " ends at the terminator after this and is single; "SELECT 1; SELECT 2" stops
        // at the second S and is not.
        while (*tail == ' ' || *tail == '\n' || *tail == '\t' || *tail == '\r' || *tail == ';')
            ++tail;
        *single = *tail == '\0';
    }
    return statement;
}

void SharedConnection::CheckOnMainThread(sqlite3* connection, const QString& sql)
{
    // Each statement of the text, as the engine would run it now.
    const QByteArray text = sql.toUtf8();
    const char* next = text.constData();
    while (next && *next) {
        sqlite3_stmt* part = nullptr;
        const char* tail = nullptr;
        // Nothing of the text is run here, so a statement that needs a table created earlier in
        // the same text does not prepare, and the check ends there. A null part means that only
        // blanks or comments were left.
        if (sqlite3_prepare_v2(connection, next, -1, &part, &tail) != SQLITE_OK || !part) {
            sqlite3_finalize(part);
            return;
        }
        const QString statement = QString::fromUtf8(sqlite3_sql(part));
        sqlite3_finalize(part);
        next = tail;
        // An EXPLAIN cannot itself be explained: with the prefix below it would be a syntax error.
        if (statement.trimmed().startsWith(QLatin1String("EXPLAIN"), Qt::CaseInsensitive))
            continue;
        sqlite3_stmt* plan = nullptr;
        const QByteArray explain = "EXPLAIN QUERY PLAN " + statement.toUtf8();
        if (sqlite3_prepare_v2(connection, explain.constData(), -1, &plan, nullptr) != SQLITE_OK) {
            sqlite3_finalize(plan);
            continue;
        }
        QStringList steps;
        while (sqlite3_step(plan) == SQLITE_ROW)
            steps << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
        sqlite3_finalize(plan);
        StorageHooks::CheckMainThreadStatement(statement, steps.join(QLatin1Char('\n')));
    }
}

void SharedConnection::Return(sqlite3_stmt* statement, sqlite3* connection)
{
    if (!statement)
        return;
    if (connection != db || !db) {
        sqlite3_finalize(statement);
        return;
    }
    // The reset ends the run, and with it any read lock the statement still holds, but leaves the
    // bound values in place. They are cleared separately, so that the next user of the cached
    // statement does not inherit a parameter it forgot to bind.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    auto& slot = cache[QString::fromUtf8(sqlite3_sql(statement))];
    if (slot.size() < kCachedPerText)
        slot.push_back(statement);
    else
        sqlite3_finalize(statement);
}

ErrorState& SharedConnection::ThreadError()
{
    return tErrors[serial];
}

void SharedConnection::SetOk()
{
    ErrorState& state = ThreadError();
    state.code = SQLITE_OK;
    state.message.clear();
}

void SharedConnection::SetFromEngine(int code)
{
    ErrorState& state = ThreadError();
    // Keeps the primary code alone: 2067, a unique constraint's extended code, becomes 19,
    // SQLITE_CONSTRAINT. The message is that of the connection's latest call, so this must run
    // before another call on `db`.
    state.code = code & 0xff;
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    state.message = QString::fromUtf8(message ? message : sqlite3_errstr(code));
}

void SharedConnection::Set(int code, const QString& message)
{
    ErrorState& state = ThreadError();
    state.code = code;
    state.message = message;
}

// --- the window's reader ---

WindowReader::~WindowReader()
{
    Close();
}

bool WindowReader::Ready()
{
    if (connection.IsOpen())
        return true;
    if (!wanted || tried || file.isEmpty())
        return false;
    // Set before the open, so that a failure costs one attempt and not one at each read. Close
    // leaves it set; only Rearm clears it.
    tried = true;
    // Opened for reading and writing so that the WAL file's shared memory can be made as any
    // connection makes it; the connection itself refuses every change.
    if (!connection.Open(file,
                         {SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, busyMilliseconds}))
        return false;
    sqlite3* db = connection.Handle();
    sqlite3_extended_result_codes(db, 0);
    bool wal = sqlite3_exec(db, "PRAGMA query_only = 1;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* mode = nullptr;
    wal = wal && sqlite3_prepare_v2(db, "PRAGMA journal_mode;", -1, &mode, nullptr) == SQLITE_OK &&
          sqlite3_step(mode) == SQLITE_ROW &&
          qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal") == 0;
    sqlite3_finalize(mode);
    bool ready = wal;
    // The reader is usable with all the attached files or not at all: after one failure the rest
    // are skipped and the connection is closed, and reads then go to the database's own
    // connection.
    for (const auto& [schema, attachedFile] : attached) {
        if (!ready)
            break;
        const QByteArray attach = "ATTACH DATABASE ? AS " + schema.toUtf8() + ';';
        const QByteArray path = platform::DatabaseConnection::ReadOnlyName(attachedFile).toUtf8();
        sqlite3_stmt* statement = nullptr;
        ready = sqlite3_prepare_v2(db, attach.constData(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_bind_text(statement, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT) ==
                    SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
    }
    if (!ready)
        Close();
    return ready;
}

void WindowReader::Close()
{
    // Statements are finalised before their connection closes, and the refused texts go too, since
    // they were judged on that connection.
    for (auto& entry : cache)
        for (sqlite3_stmt* statement : entry.second)
            sqlite3_finalize(statement);
    cache.clear();
    notReads.clear();
    connection.Close();
}

void WindowReader::Rearm(const QString& openFile)
{
    // `openFile` may be `file` itself, as when Acquire re-arms the reader, so Close must leave
    // `file` unchanged.
    Close();
    file = openFile;
    tried = false;
}

namespace {

// A single SELECT (or WITH) that reads nothing of the database connection's own: its temporary
// schema, its counts of changes.
bool IsPlainRead(const QString& sql)
{
    static const QRegularExpression lead(QStringLiteral("^\\s*(SELECT|WITH)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    // "SELECT changes()" is refused, while a column merely named changes passes, as no parenthesis
    // follows it. A match inside a quoted string is refused as well, which only sends the read to
    // the other connection.
    static const QRegularExpression own(
        QStringLiteral("\\b(changes|total_changes|last_insert_rowid)\\s*\\(|\\btemp\\s*\\.|\\bsqlite_temp_"),
        QRegularExpression::CaseInsensitiveOption);
    return lead.match(sql).hasMatch() && !own.match(sql).hasMatch();
}

} // namespace

WindowRead::WindowRead(SharedConnection& shared, const QString& sql, bool toRun) : mShared(shared)
{
    shared.uses.fetch_add(1, std::memory_order_relaxed);
    // Tested before the reader's mutex is taken, so a query that cannot use the reader does not
    // wait for it. Each early return leaves `mStatement` null.
    if (!platform::MainThread::IsCurrent() || shared.lock->IsHeldByCurrentThread() || !IsPlainRead(sql))
        return;
    std::unique_lock guard(shared.reader.mutex);
    WindowReader& reader = shared.reader;
    if (!reader.Ready() || reader.notReads.count(sql))
        return;
    sqlite3* db = reader.connection.Handle();
    sqlite3_stmt* statement = nullptr;
    auto found = reader.cache.find(sql);
    if (found != reader.cache.end() && !found->second.empty()) {
        statement = found->second.back();
        found->second.pop_back();
    } else {
        const QByteArray text = sql.toUtf8();
        const char* tail = nullptr;
        // A text the reader cannot prepare (an attached schema's table, one made in a transaction
        // not yet committed) runs on the database's own connection, which tells its own failure.
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, &tail) != SQLITE_OK ||
            !statement) {
            sqlite3_finalize(statement);
            return;
        }
        while (tail && (*tail == ' ' || *tail == '\n' || *tail == '\t' || *tail == '\r' || *tail == ';'))
            ++tail;
        if ((tail && *tail != '\0') || !sqlite3_stmt_readonly(statement)) {
            sqlite3_finalize(statement);
            // Remembered, so that the text is not prepared here again at each call: "WITH x AS
            // (...) DELETE ..." passes the pattern but writes. A text that failed to prepare is
            // not remembered, since it may succeed once its table is committed.
            reader.notReads.insert(sql);
            return;
        }
    }
    if (toRun && StorageHooks::HasMainThreadStatementCheck())
        SharedConnection::CheckOnMainThread(db, sql);
    mStatement = statement;
    // From here the mutex is held until this object ends. It is not recursive, so the thread must
    // let this read end before it starts another on the same reader or closes the database.
    mGuard = std::move(guard);
}

WindowRead::~WindowRead()
{
    if (!mStatement)
        return;
    // An unfinished read would keep its snapshot of the file open and hold back the reuse of the
    // WAL file. The mutex is a member, released only after this body, so the cache is still
    // guarded below.
    sqlite3_reset(mStatement);
    sqlite3_clear_bindings(mStatement);
    auto& slot = mShared.reader.cache[QString::fromUtf8(sqlite3_sql(mStatement))];
    if (slot.size() < kCachedPerText)
        slot.push_back(mStatement);
    else
        sqlite3_finalize(mStatement);
}

RecordSetPtr WindowRead::Rows(const std::function<int(sqlite3_stmt* statement)>& bind)
{
    if (const int rc = bind(mStatement); rc != SQLITE_OK) {
        SetFromEngine(rc);
        return nullptr;
    }
    std::vector<std::vector<QVariant>> rows;
    QStringList columns;
    if (const int rc = Step(mStatement, true, &rows, &columns); rc != SQLITE_OK) {
        SetFromEngine(rc);
        return nullptr;
    }
    mShared.SetOk();
    return std::make_shared<RecordSet>(std::move(columns), std::move(rows));
}

void WindowRead::SetFromEngine(int code)
{
    // The message is taken from the statement's own connection, the reader's; the database's
    // connection knows nothing of this failure.
    const char* message = sqlite3_errmsg(sqlite3_db_handle(mStatement));
    mShared.Set(code & 0xff, QString::fromUtf8(message ? message : sqlite3_errstr(code)));
}

namespace {
QString FailureReason(int code, int system, const QString& message)
{
    code &= 0xff;
    // A full disk can be reported without a system error number, and ENOSPC then stands in. The
    // other codes below need a real number, else the engine's message is kept.
    if (code == SQLITE_FULL)
        return core::FileErrors::SystemReason(system != 0 ? system : ENOSPC);
    if ((code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_READONLY) && system != 0)
        return core::FileErrors::SystemReason(system);
    return message;
}
}  // namespace

QString FailureReason(sqlite3* db)
{
    if (!db)
        return QStringLiteral("out of memory");
    return FailureReason(sqlite3_errcode(db), sqlite3_system_errno(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

QString FailureReason(const platform::DatabaseConnection& failed)
{
    return FailureReason(failed.Code(), failed.SystemError(), failed.Failure());
}

int BindValue(sqlite3_stmt* statement, int index, const QVariant& value, int type)
{
    // Null comes before the type: an invalid value is bound as NULL even when a type is given.
    // Otherwise types 1 to 3 override the value's own, so the string "12" with type 1 is bound as
    // the integer 12.
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(statement, index);
    switch (type) {
    case 1:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case 2:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case 3: {
        const QByteArray text = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes the engine copy the bytes at once; `text` is gone when this
        // returns, before the statement is stepped.
        return sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    default:
        break;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return sqlite3_bind_int64(statement, index, value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray blob = value.toByteArray();
        return sqlite3_bind_blob(statement, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QDateTime: {
        // Stored in UTC to the whole second: 14:30:05.250 at two hours ahead of UTC becomes
        // "12:30:05" on the same date. The fixed width lets the text sort by time.
        const QByteArray text =
            value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        return sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    }
}

namespace {

// Hands the cell to `make` as the value it holds (none for NULL), so that it is built in place.
template <typename Make> decltype(auto) WithCell(sqlite3_stmt* statement, int index, Make&& make)
{
    // Each branch must give `make` the same return type: QVariant from ReadCell, void from
    // ReadRow. `make` must also accept no argument, which is how NULL arrives.
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return make(qint64(sqlite3_column_int64(statement, index)));
    case SQLITE_FLOAT:
        return make(sqlite3_column_double(statement, index));
    case SQLITE_TEXT:
        return make(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)),
                                      sqlite3_column_bytes(statement, index)));
    case SQLITE_BLOB:
        return make(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, index)),
                               sqlite3_column_bytes(statement, index)));
    default:
        return make();
    }
}

}  // namespace

QVariant ReadCell(sqlite3_stmt* statement, int index)
{
    return WithCell(statement, index, [](auto&&... value) { return QVariant(std::forward<decltype(value)>(value)...); });
}

std::vector<QVariant> ReadRow(sqlite3_stmt* statement, int columnCount)
{
    std::vector<QVariant> row;
    row.reserve(size_t(columnCount));
    for (int i = 0; i < columnCount; ++i)
        WithCell(statement, i, [&row](auto&&... value) { row.emplace_back(std::forward<decltype(value)>(value)...); });
    return row;
}

int Step(sqlite3_stmt* statement, bool wantRows, std::vector<std::vector<QVariant>>* rows, QStringList* columns)
{
    const int columnCount = sqlite3_column_count(statement);
    if (wantRows && columns) {
        // Names are read before the first step, so a result without rows still has its columns.
        columns->clear();
        for (int i = 0; i < columnCount; ++i)
            *columns << QString::fromUtf8(sqlite3_column_name(statement, i));
    }
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            return SQLITE_OK;
        // Busy, interrupted or failed: the code goes back as it is, and rows read before it stay
        // in `rows`, so the caller must drop them, as WindowRead::Rows does.
        if (rc != SQLITE_ROW)
            return rc;
        // Unwanted rows are still stepped over, because the statement counts as done only at its
        // end.
        if (!wantRows || !rows)
            continue;
        // The cells are copied out now, since the engine's text and blob pointers do not outlive
        // the next step.
        std::vector<QVariant> row = ReadRow(statement, columnCount);
        rows->push_back(std::move(row));
    }
}

}  // namespace lumo::storage::detail
