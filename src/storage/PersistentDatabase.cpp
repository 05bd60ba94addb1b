#include "storage/PersistentDatabase.h"

#include "storage/PersistentDatabasePreparedStatement.h"
#include "storage/SharedConnection.h"
#include "storage/StorageHooks.h"
#include "storage/StorageWorkers.h"

#include "core/util/PrivateFiles.h"
#include "platform/DatabaseConnection.h"
#include "platform/WriteLockWaits.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace lumo::storage {

using detail::SharedConnection;

namespace {
const QString kTraceGroup = QStringLiteral("DB.Ops");

// The engine keeps no count of the memory it uses. With the count, every allocation of every
// connection in the process takes one process-wide mutex, so the window's statements waited for
// the thread of another connection (the removal of old readings after a backup) whenever that
// thread was preempted while holding it.
// Set as the program loads, before the engine's first use.
[[maybe_unused]] const bool kEngineCountsNoMemory = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// Each connection's page cache grows page by page as pages are read, without first taking a
// block for its opening pages: the block of every connection and of every file it attaches (the
// time zones, the carriers) was most of the engine's memory in a program at rest.
[[maybe_unused]] const bool kEngineTakesNoFirstBlock =
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;

// A schema name that ATTACH and DETACH may take into their text as it is.
bool IsPlainSchemaName(const QString& name)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plainName.match(name).hasMatch();
}

bool IsFailure(int code)
{
    return code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE;
}
}  // namespace

PersistentDatabase::PersistentDatabase() : mShared(std::make_shared<SharedConnection>()) {}

PersistentDatabase::~PersistentDatabase()
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.Destructor"));
    mShared->CloseConnection();
}

PersistentDatabaseLock& PersistentDatabase::Lock()
{
    return *mShared->lock;
}

void PersistentDatabase::ObtainExclusiveAccess(const QString&)
{
    mShared->uses.fetch_add(1, std::memory_order_relaxed);
    mShared->lock->Enter();
}

void PersistentDatabase::ReleaseExclusiveAccess(const QString&)
{
    mShared->lock->Leave();
}

// --- connection ---

bool PersistentDatabase::OpenConnection(int flags, const char* failureText)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.Connect"));
    mShared->CloseConnection();
    ++mOpenings;
    mCorrupted = false;
    {
        std::lock_guard guard(mTransactionsMutex);
        mTransactions.clear();
    }
    sqlite3* db = nullptr;
    const QByteArray path = mDatabaseFile.toUtf8();
    // Made here for its owner alone, so that the engine never makes it (or its log) readable to
    // others; an existing file of an earlier release is restricted likewise.
    // A file system without modes (a mounted FAT drive) refuses the mode: the file is used anyway.
    QString notPrivate;
    if (mPrivateFile && !((flags & SQLITE_OPEN_CREATE) ? core::PrivateFiles::Create(mDatabaseFile, &notPrivate)
                                                       : core::PrivateFiles::Restrict(mDatabaseFile, &notPrivate)))
        StorageHooks::DebugLog(QStringLiteral("The file cannot be made private: ") + notPrivate);
    // Names as URIs for the files it attaches (AttachDatabase).
    const int rc = platform::DatabaseConnection::Open(
        path, {flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, mBusyTimeout}, mShared->busyWait, &db);
    if (rc != SQLITE_OK) {
        mShared->Set(rc & 0xff, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        if (db)
            sqlite3_close_v2(db);
        StorageHooks::DebugLog(QString::fromLatin1(failureText) + mShared->ThreadError().message);
        return false;
    }
    sqlite3_extended_result_codes(db, 0);
    mShared->db = db;
    {
        // A connection opened for reading alone has nothing for the reader to go around.
        std::lock_guard guard(mShared->reader.mutex);
        mShared->reader.Rearm((flags & SQLITE_OPEN_READWRITE) ? mDatabaseFile : QString());
        mShared->reader.busyMilliseconds = mBusyTimeout;
    }
    mShared->SetOk();
    return true;
}

bool PersistentDatabase::Connect()
{
    if (!QFileInfo::exists(mDatabaseFile)) {
        mShared->Set(SQLITE_CANTOPEN, QStringLiteral("unable to open database file"));
        return false;
    }
    return OpenConnection(SQLITE_OPEN_READWRITE, "Failed to open database: ");
}

bool PersistentDatabase::ConnectReadOnly()
{
    if (!QFileInfo::exists(mDatabaseFile)) {
        mShared->Set(SQLITE_CANTOPEN, QStringLiteral("unable to open database file"));
        return false;
    }
    return OpenConnection(SQLITE_OPEN_READONLY, "Failed to open database: ");
}

bool PersistentDatabase::CreateDatabaseFile()
{
    return OpenConnection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "Failed to create database: ");
}

bool PersistentDatabase::IsConnected() const
{
    return mShared->db != nullptr;
}

void PersistentDatabase::Close()
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.Close"));
    mShared->CloseConnection();
    std::lock_guard guard(mTransactionsMutex);
    mTransactions.clear();
}

void PersistentDatabase::SetWindowReader(bool keep)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.SetWindowReader"));
    std::lock_guard guard(mShared->reader.mutex);
    mShared->reader.wanted = keep;
    // Tried again now: the file may have been put in WAL mode since the last try.
    mShared->reader.Rearm(keep && mShared->db ? mShared->reader.file : QString());
}

void PersistentDatabase::SetBusyTimeout(int milliseconds)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.SetBusyTimeout"));
    mBusyTimeout = std::max(0, milliseconds);
    if (mShared->db)
        mShared->busyWait.Install(mShared->db, mBusyTimeout);
}

namespace {

// The page caches of the database's connection and of its window reader; under both locks.
qint64 CacheBytesOf(const detail::SharedConnection& shared)
{
    qint64 bytes = 0;
    for (sqlite3* db : {shared.db, shared.reader.connection.Handle()}) {
        int used = 0;
        int highest = 0;
        if (db && sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) == SQLITE_OK)
            bytes += used;
    }
    return bytes;
}

void ReleaseCachesOf(const detail::SharedConnection& shared)
{
    for (sqlite3* db : {shared.db, shared.reader.connection.Handle()})
        if (db)
            sqlite3_db_release_memory(db);
}

} // namespace

qint64 PersistentDatabase::CacheBytes()
{
    // Not a use (UseCount): the lock is entered directly.
    mShared->lock->Enter();
    qint64 bytes = 0;
    {
        std::lock_guard reader(mShared->reader.mutex);
        bytes = CacheBytesOf(*mShared);
    }
    mShared->lock->Leave();
    return bytes;
}

void PersistentDatabase::ReleaseCacheMemory()
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.ReleaseCacheMemory"));
    std::lock_guard reader(mShared->reader.mutex);
    ReleaseCachesOf(*mShared);
}

bool PersistentDatabase::TryReleaseCacheMemory()
{
    // Not a use either.
    if (!mShared->lock->TryEnter())
        return false;
    std::unique_lock reader(mShared->reader.mutex, std::try_to_lock);
    const bool released = reader.owns_lock();
    if (released) {
        ReleaseCachesOf(*mShared);
        reader.unlock();
    }
    mShared->lock->Leave();
    return released;
}

quint64 PersistentDatabase::UseCount() const
{
    return mShared->uses.load(std::memory_order_relaxed);
}

bool PersistentDatabase::AttachDatabase(const QString& file, const QString& schemaName)
{
    if (!IsPlainSchemaName(schemaName)) {
        SetError(SQLITE_ERROR, QStringLiteral("Invalid schema name."));
        return false;
    }
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.AttachDatabase"));
    // The lock step of a write transaction with a file attached for reading alone
    // (BeginWithWriteLock) would free a page of a file that keeps its free pages for an
    // incremental vacuum: such a file's transactions keep BEGIN IMMEDIATE, across every file.
    const RecordSetPtr mode = SQLSelect(QStringLiteral("PRAGMA main.auto_vacuum;"));
    if (!mode)
        return false;
    const bool readOnly = mode->RecordCount() != 1 || mode->IntegerValue(QStringLiteral("auto_vacuum")) != 2;
    SQLExecute(QStringLiteral("ATTACH DATABASE ? AS ") + schemaName + QStringLiteral(";"),
               {readOnly ? platform::DatabaseConnection::ReadOnlyName(file) : file});
    if (Error())
        return false;
    if (readOnly)
        mShared->readOnlyAttached = true;
    // The window's reader reads it too (it opens again with it at its next read).
    std::lock_guard guard(mShared->reader.mutex);
    mShared->reader.attached.emplace_back(schemaName, file);
    mShared->reader.Rearm(mShared->reader.file);
    return true;
}

bool PersistentDatabase::DetachDatabase(const QString& schemaName)
{
    if (!IsPlainSchemaName(schemaName)) {
        SetError(SQLITE_ERROR, QStringLiteral("Invalid schema name."));
        return false;
    }
    SQLExecute(QStringLiteral("DETACH DATABASE ") + schemaName + QStringLiteral(";"));
    return !Error();
}

void PersistentDatabase::GiveBackJournal()
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.GiveBackJournal"));
    platform::GiveBackJournal(mShared->db, mShared->busyWait);
}

std::unique_ptr<platform::JournalTakeOver> PersistentDatabase::HoldJournalWriteBack()
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.HoldJournalWriteBack"));
    if (!mShared->db)
        return nullptr;
    return std::make_unique<platform::JournalTakeOver>(sqlite3_db_filename(mShared->db, "main"));
}

bool PersistentDatabase::SetEncryptionKey(const QByteArray& key)
{
    return ApplyKey(key, sqlite3_key, QStringLiteral("PersistentDatabase.SetEncryptionKey"));
}

bool PersistentDatabase::ChangeEncryptionKey(const QByteArray& key)
{
    return ApplyKey(key, sqlite3_rekey, QStringLiteral("PersistentDatabase.ChangeEncryptionKey"));
}

bool PersistentDatabase::ApplyKey(const QByteArray& key, int (*apply)(sqlite3*, const void*, int),
                                  const QString& scope)
{
    ExclusiveAccess access(*this, scope);
    if (!mShared->db) {
        mShared->Set(SQLITE_MISUSE, QStringLiteral("not connected"));
        return false;
    }
    {
        // A keyed file's reads stay on this connection: the reader would need the key too.
        std::lock_guard guard(mShared->reader.mutex);
        mShared->reader.Rearm(QString());
    }
    const int rc = apply(mShared->db, key.constData(), int(key.size()));
    if (rc != SQLITE_OK) {
        mShared->SetFromEngine(rc);
        return false;
    }
    mShared->SetOk();
    return true;
}

void PersistentDatabase::Interrupt()
{
    if (sqlite3* db = mShared->db)
        sqlite3_interrupt(db);
}

// --- statements ---

RecordSetPtr PersistentDatabase::RunLocked(const QString& sql, const QVariantList& values, bool wantRows,
                                           const QString& label)
{
    ExclusiveAccess access(*this, label);
    SharedConnection& shared = *mShared;
    bool single = true;
    sqlite3_stmt* statement = shared.Acquire(sql, &single);
    if (!statement) {
        // An empty text or one that failed to prepare.
        if (!IsFailure(shared.ThreadError().code) && shared.db)
            shared.SetOk();
        return nullptr;
    }
    if (!single) {
        // Several statements in one text: run them in turn, values go to the first.
        sqlite3_finalize(statement);
        const QByteArray text = sql.toUtf8();
        const char* next = text.constData();
        bool first = true;
        while (next && *next) {
            sqlite3_stmt* part = nullptr;
            const char* tail = nullptr;
            int rc = sqlite3_prepare_v2(shared.db, next, -1, &part, &tail);
            if (rc != SQLITE_OK) {
                shared.SetFromEngine(rc);
                return nullptr;
            }
            if (!part)
                break;
            if (first)
                for (int i = 0; i < values.size(); ++i)
                    detail::BindValue(part, i + 1, values[i], 0);
            first = false;
            rc = detail::Step(part, false, nullptr, nullptr);
            if (IsFailure(rc)) {
                shared.SetFromEngine(rc);
                sqlite3_finalize(part);
                return nullptr;
            }
            sqlite3_finalize(part);
            next = tail;
        }
        shared.SetOk();
        return nullptr;
    }
    for (int i = 0; i < values.size(); ++i) {
        const int rc = detail::BindValue(statement, i + 1, values[i], 0);
        if (rc != SQLITE_OK) {
            shared.SetFromEngine(rc);
            shared.Return(statement, shared.db);
            return nullptr;
        }
    }
    std::vector<std::vector<QVariant>> rows;
    QStringList columns;
    const int rc = detail::Step(statement, wantRows, &rows, &columns);
    if (IsFailure(rc)) {
        shared.SetFromEngine(rc);
        shared.Return(statement, shared.db);
        return nullptr;
    }
    shared.Return(statement, shared.db);
    shared.SetOk();
    if (!wantRows)
        return nullptr;
    return std::make_shared<RecordSet>(std::move(columns), std::move(rows));
}

void PersistentDatabase::SQLExecute(const QString& sql)
{
    SQLExecute(sql, {});
}

void PersistentDatabase::SQLExecute(const QString& sql, const QVariantList& values)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.SQLExecute"));
    LogSQL(sql);
    RunLocked(sql, values, false, QStringLiteral("PersistentDatabase.SQLExecute"));
    LogError();
}

RecordSetPtr PersistentDatabase::SQLSelect(const QString& sql)
{
    return SQLSelect(sql, {});
}

RecordSetPtr PersistentDatabase::SQLSelect(const QString& sql, const QVariantList& values)
{
    if (RecordSetPtr records; SelectOnWindowReader(sql, values, &records)) {
        LogSQL(sql);
        LogError();
        return records;
    }
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.SQLSelect"));
    LogSQL(sql);
    RecordSetPtr records;
    try {
        records = RunLocked(sql, values, true, QStringLiteral("PersistentDatabase.SQLSelect"));
        LogError();
    } catch (const core::RuntimeException& exception) {
        StorageHooks::Trace(kTraceGroup, QStringLiteral("PersistentDatabase.SQLSelect"),
                            QStringLiteral("exception %1, for Select %2").arg(exception.Message(), sql));
    } catch (const std::exception& exception) {
        StorageHooks::Trace(kTraceGroup, QStringLiteral("PersistentDatabase.SQLSelect"),
                            QStringLiteral("exception %1, for Select %2").arg(QString::fromUtf8(exception.what()), sql));
    }
    return records;
}

bool PersistentDatabase::SelectOnWindowReader(const QString& sql, const QVariantList& values,
                                              RecordSetPtr* records)
{
    detail::WindowRead read(*mShared, sql);
    if (!read.Statement())
        return false;
    *records = read.Rows([&values](sqlite3_stmt* statement) {
        for (int i = 0; i < values.size(); ++i)
            if (const int rc = detail::BindValue(statement, i + 1, values[i], 0); rc != SQLITE_OK)
                return rc;
        return int(SQLITE_OK);
    });
    return true;
}

bool PersistentDatabase::SQLSelectEach(const QString& sql, const QVariantList& values,
                                       const std::function<void(const StatementRow& row)>& each)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.SQLSelectEach"));
    LogSQL(sql);
    SharedConnection& shared = *mShared;
    bool single = true;
    sqlite3_stmt* statement = shared.Acquire(sql, &single);
    if (!statement) {
        if (!IsFailure(shared.ThreadError().code))
            shared.Set(SQLITE_MISUSE, QStringLiteral("not an SQL statement"));
        LogError();
        return false;
    }
    if (!single) {
        sqlite3_finalize(statement);
        shared.Set(SQLITE_MISUSE, QStringLiteral("a query of rows holds one SQL statement"));
        LogError();
        return false;
    }
    // The statement goes back to the cache however the query ends.
    const std::unique_ptr<sqlite3_stmt, std::function<void(sqlite3_stmt*)>> held(
        statement, [&shared](sqlite3_stmt* used) { shared.Return(used, shared.db); });
    for (int i = 0; i < values.size(); ++i) {
        if (const int rc = detail::BindValue(statement, i + 1, values[i], 0); rc != SQLITE_OK) {
            shared.SetFromEngine(rc);
            LogError();
            return false;
        }
    }
    const StatementRow row(statement);
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            shared.SetFromEngine(rc);
            LogError();
            return false;
        }
        each(row);
    }
    shared.SetOk();
    return true;
}

std::shared_ptr<PersistentDatabasePreparedStatement> PersistentDatabase::Prepare(const QString& sql)
{
    if (const detail::WindowRead read(*mShared, sql, false); read.Statement()) {
        // A read of the window's thread: checked on its reader, where it will run.
        LogSQL(sql);
        mShared->SetOk();
        return std::make_shared<PersistentDatabasePreparedStatement>(*this, mShared, sql, SQLITE_OK,
                                                                     QString());
    }
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.Prepare"));
    LogSQL(sql);
    // Prepare once now to report a faulty text at once; the engine statement goes to the cache
    // and the wrapper takes it (or a twin) whenever it runs.
    bool single = true;
    sqlite3_stmt* statement = mShared->Acquire(sql, &single, false);
    int code = SQLITE_OK;
    QString message;
    if (!statement) {
        code = mShared->ThreadError().code;
        message = mShared->ThreadError().message;
        if (!IsFailure(code)) {
            code = SQLITE_MISUSE;
            message = QStringLiteral("not an SQL statement");
            mShared->Set(code, message);
        }
    } else if (!single) {
        sqlite3_finalize(statement);
        code = SQLITE_MISUSE;
        message = QStringLiteral("a prepared statement holds one SQL statement");
        mShared->Set(code, message);
    } else {
        mShared->Return(statement, mShared->db);
        mShared->SetOk();
    }
    return std::make_shared<PersistentDatabasePreparedStatement>(*this, mShared, sql, code, message);
}

QString PersistentDatabase::QuoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString PersistentDatabase::CheckedTableName(const QString& tableName)
{
    // The window's thread finds the file's own tables on its reader; a temporary table, or one
    // not found there, is looked for on this connection as ever.
    if (RecordSetPtr found;
        SelectOnWindowReader(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE;"),
            {tableName}, &found) &&
        found && found->RecordCount() > 0)
        return found->StringValue(QStringLiteral("name"));
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.CheckedTableName"));
    mShared->CheckSchemaVersion();
    const auto cached = mShared->tableNames.find(tableName.toLower());
    if (cached != mShared->tableNames.end())
        return cached->second;
    RecordSetPtr found = RunLocked(
        QStringLiteral("SELECT name, 1 FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE "
                       "UNION ALL SELECT name, 0 FROM sqlite_temp_master WHERE type='table' AND name=? COLLATE NOCASE;"),
        {tableName, tableName}, true, QStringLiteral("PersistentDatabase.CheckedTableName"));
    if (!found || found->RecordCount() == 0)
        return {};
    const QString stored = found->StringValue(QStringLiteral("name"));
    if (found->FieldAt(2).toInt() == 1)
        mShared->tableNames[tableName.toLower()] = stored;
    return stored;
}

QStringList PersistentDatabase::TableColumns(const QString& storedTableName)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.TableColumns"));
    mShared->CheckSchemaVersion();
    const auto cached = mShared->tableColumns.find(storedTableName);
    if (cached != mShared->tableColumns.end())
        return cached->second;
    QStringList columns;
    if (RecordSetPtr info = RunLocked(QStringLiteral("PRAGMA table_info(") + QuoteIdentifier(storedTableName) +
                                          QStringLiteral(");"),
                                      {}, true, QStringLiteral("PersistentDatabase.TableColumns"))) {
        for (const auto& row : info->Rows())
            columns << row[1].toString();
    }
    if (!columns.isEmpty() && mShared->tableNames.count(storedTableName.toLower()))
        mShared->tableColumns[storedTableName] = columns;
    return columns;
}

void PersistentDatabase::InsertRecord(const QString& tableName, const DatabaseRecord& record)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.InsertRecord"));
    LogSQL(QStringLiteral("<<Insert DatabaseRecord>>"));
    const QString table = CheckedTableName(tableName);
    if (table.isEmpty()) {
        SetError(SQLITE_ERROR, QStringLiteral("no such table: ") + tableName);
        return;
    }
    const QStringList known = TableColumns(table);
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (const auto& column : record.Columns()) {
        if (!known.contains(column.first, Qt::CaseInsensitive)) {
            SetError(SQLITE_ERROR, QStringLiteral("table %1 has no column named %2").arg(table, column.first));
            return;
        }
        names << QuoteIdentifier(column.first);
        marks << QStringLiteral("?");
        values << column.second;
    }
    const QString sql = names.isEmpty()
                            ? QStringLiteral("INSERT INTO ") + QuoteIdentifier(table) + QStringLiteral(" DEFAULT VALUES;")
                            : QStringLiteral("INSERT INTO ") + QuoteIdentifier(table) + QStringLiteral(" (") +
                                  names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                  marks.join(QStringLiteral(", ")) + QStringLiteral(");");
    RunLocked(sql, values, false, QStringLiteral("PersistentDatabase.InsertRecord"));
}

void PersistentDatabase::UpdateRecord(RecordSet& recordSet)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.UpdateRecord"));
    LogSQL(QStringLiteral("<<RecordSet Update>>"));
    const QString table = CheckedTableName(recordSet.SourceTable());
    if (table.isEmpty()) {
        SetError(SQLITE_ERROR, QStringLiteral("no such table: ") + recordSet.SourceTable());
        return;
    }
    QStringList assignments;
    QVariantList values;
    for (const auto& change : recordSet.Changes()) {
        if (!recordSet.HasColumn(change.first)) {
            SetError(SQLITE_ERROR, QStringLiteral("no such column: ") + change.first);
            return;
        }
        assignments << QuoteIdentifier(change.first) + QStringLiteral(" = ?");
        values << change.second;
    }
    recordSet.EndEdit();
    if (assignments.isEmpty()) {
        mShared->SetOk();
        return;
    }
    values << recordSet.Field(QStringLiteral("Id"));
    RunLocked(QStringLiteral("UPDATE ") + QuoteIdentifier(table) + QStringLiteral(" SET ") +
                  assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE Id = ?;"),
              values, false, QStringLiteral("PersistentDatabase.UpdateRecord"));
}

qint64 PersistentDatabase::LastRowID()
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.LastRowID"));
    return mShared->db ? qint64(sqlite3_last_insert_rowid(mShared->db)) : 0;
}

sqlite3_blob* PersistentDatabase::OpenBlob(const QString& table, const QString& column, qint64 rowId, bool write)
{
    if (!mShared->db) {
        mShared->Set(SQLITE_MISUSE, QStringLiteral("not connected"));
        return nullptr;
    }
    sqlite3_blob* blob = nullptr;
    const int rc = sqlite3_blob_open(mShared->db, "main", table.toUtf8().constData(), column.toUtf8().constData(),
                                     sqlite3_int64(rowId), write ? 1 : 0, &blob);
    if (rc == SQLITE_OK)
        return blob;
    // The handle's own words ("no such rowid: 7", "cannot open value of type null").
    mShared->SetFromEngine(rc);
    if (blob)
        sqlite3_blob_close(blob);
    return nullptr;
}

bool PersistentDatabase::WriteBlob(const QString& table, const QString& column, qint64 rowId, qint64 size,
                                   const BlobPiece& piece)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.WriteBlob"));
    sqlite3_blob* blob = OpenBlob(table, column, rowId, true);
    if (!blob)
        return false;
    int rc = SQLITE_OK;
    QByteArray buffer;
    for (qint64 offset = 0; rc == SQLITE_OK && offset < size;) {
        buffer.clear();
        piece(offset, std::min(kBlobPieceBytes, size - offset), buffer);
        if (buffer.isEmpty() || offset + buffer.size() > size) {
            sqlite3_blob_close(blob);
            mShared->Set(SQLITE_MISUSE, QStringLiteral("the value's bytes do not match its size"));
            return false;
        }
        rc = sqlite3_blob_write(blob, buffer.constData(), int(buffer.size()), int(offset));
        offset += buffer.size();
    }
    if (rc != SQLITE_OK) {
        mShared->SetFromEngine(rc);
        sqlite3_blob_close(blob);
        return false;
    }
    rc = sqlite3_blob_close(blob);
    if (rc != SQLITE_OK) {
        mShared->SetFromEngine(rc);
        return false;
    }
    mShared->SetOk();
    return true;
}

bool PersistentDatabase::ReadBlob(const QString& table, const QString& column, qint64 rowId,
                                  const BlobTaker& take)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.ReadBlob"));
    sqlite3_blob* blob = OpenBlob(table, column, rowId, false);
    if (!blob)
        return false;
    int rc = SQLITE_OK;
    const qint64 size = sqlite3_blob_bytes(blob);
    QByteArray buffer(std::min(kBlobPieceBytes, size), Qt::Uninitialized);
    bool wanted = true;
    for (qint64 offset = 0; rc == SQLITE_OK && wanted && offset < size;) {
        const int room = int(std::min(kBlobPieceBytes, size - offset));
        rc = sqlite3_blob_read(blob, buffer.data(), room, int(offset));
        if (rc == SQLITE_OK)
            wanted = take(size, QByteArrayView(buffer.constData(), room));
        offset += room;
    }
    if (rc == SQLITE_OK && wanted && size == 0)
        take(0, QByteArrayView());
    if (rc != SQLITE_OK) {
        mShared->SetFromEngine(rc);
        sqlite3_blob_close(blob);
        return false;
    }
    sqlite3_blob_close(blob);
    mShared->SetOk();
    return true;
}

qint64 PersistentDatabase::BlobBytes(const QString& table, const QString& column, qint64 rowId)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.BlobBytes"));
    sqlite3_blob* blob = OpenBlob(table, column, rowId, false);
    if (!blob)
        return -1;
    const qint64 size = sqlite3_blob_bytes(blob);
    sqlite3_blob_close(blob);
    mShared->SetOk();
    return size;
}

bool PersistentDatabase::CopyBlob(const QString& fromTable, const QString& fromColumn, qint64 fromRow,
                                  const QString& toTable, const QString& toColumn, qint64 toRow,
                                  const std::function<bool()>& stop)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.CopyBlob"));
    sqlite3_blob* from = OpenBlob(fromTable, fromColumn, fromRow, false);
    if (!from)
        return false;
    sqlite3_blob* to = OpenBlob(toTable, toColumn, toRow, true);
    if (!to) {
        sqlite3_blob_close(from);
        return false;
    }
    const auto fail = [&](int code, const QString& message) {
        if (message.isEmpty())
            mShared->SetFromEngine(code);
        else
            mShared->Set(code, message);
        sqlite3_blob_close(to);
        sqlite3_blob_close(from);
        return false;
    };
    const qint64 size = sqlite3_blob_bytes(from);
    if (sqlite3_blob_bytes(to) != size)
        return fail(SQLITE_MISUSE, QStringLiteral("the value's bytes do not match its size"));
    QByteArray buffer(std::min(kBlobPieceBytes, size), Qt::Uninitialized);
    for (qint64 offset = 0; offset < size;) {
        if (stop && stop())
            return fail(SQLITE_INTERRUPT, QString::fromUtf8(sqlite3_errstr(SQLITE_INTERRUPT)));
        const int room = int(std::min(kBlobPieceBytes, size - offset));
        int rc = sqlite3_blob_read(from, buffer.data(), room, int(offset));
        if (rc == SQLITE_OK)
            rc = sqlite3_blob_write(to, buffer.constData(), room, int(offset));
        if (rc != SQLITE_OK)
            return fail(rc, QString());
        offset += room;
    }
    sqlite3_blob_close(from);
    if (const int rc = sqlite3_blob_close(to); rc != SQLITE_OK) {
        mShared->SetFromEngine(rc);
        return false;
    }
    mShared->SetOk();
    return true;
}

// --- transactions ---

void PersistentDatabase::BeginTransaction()
{
    BeginLevel(QStringLiteral("BEGIN TRANSACTION;"));
}

void PersistentDatabase::BeginWriteTransaction()
{
    BeginLevel(QString());
}

// The database's write lock is taken at once. A file attached for reading alone takes no write
// transaction, which BEGIN IMMEDIATE would ask of every file attached (and this engine refuses for
// such a file): once one was attached, the lock is taken by a statement that writes the main file
// alone and changes nothing in it, a step of the incremental vacuum. A file in full auto-vacuum
// has no free page left after any commit, and one in none has no such step (AttachDatabase
// attaches for reading alone beside no other). Its begin waits for the lock as BEGIN IMMEDIATE
// does, as the first statement of the transaction. A transaction of the main file alone then
// commits without a journal beside it for all its files.
void PersistentDatabase::BeginWithWriteLock(const QString& label)
{
    if (!mShared->readOnlyAttached) {
        RunLocked(QStringLiteral("BEGIN IMMEDIATE TRANSACTION;"), {}, false, label);
        return;
    }
    RunLocked(QStringLiteral("BEGIN TRANSACTION;"), {}, false, label);
    if (IsFailure(mShared->ThreadError().code))
        return;
    RunLocked(QStringLiteral("PRAGMA main.incremental_vacuum(1);"), {}, false, label);
    if (IsFailure(mShared->ThreadError().code)) {
        const detail::ErrorState failed = mShared->ThreadError();
        sqlite3_exec(mShared->db, "ROLLBACK;", nullptr, nullptr, nullptr);
        mShared->Set(failed.code, failed.message);
    }
}

void PersistentDatabase::BeginLevel(const QString& outermost)
{
    ObtainExclusiveAccess(QStringLiteral("PersistentDatabase.BeginTransaction"));
    QString name;
    QString statement;
    {
        std::lock_guard guard(mTransactionsMutex);
        if (mTransactions.isEmpty()) {
            statement = outermost;
        } else {
            name = QStringLiteral("trans") + QString::number(mTransactions.size());
            statement = QStringLiteral("SAVEPOINT ") + name + QStringLiteral(";");
        }
    }
    if (statement.isEmpty()) {
        ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.BeginWriteTransaction"));
        LogSQL(QStringLiteral("BEGIN IMMEDIATE TRANSACTION;"));
        BeginWithWriteLock(QStringLiteral("PersistentDatabase.BeginWriteTransaction"));
        LogError();
    } else {
        SQLExecute(statement);
    }
    if (Error()) {
        LogError();
        return;
    }
    std::lock_guard guard(mTransactionsMutex);
    mTransactions.prepend(name);
}

bool PersistentDatabase::BeginImmediateTransaction(int waitMilliseconds)
{
    ObtainExclusiveAccess(QStringLiteral("PersistentDatabase.BeginImmediateTransaction"));
    if (!mShared->db || InTransaction()) {
        SetError(SQLITE_MISUSE,
                 mShared->db ? QStringLiteral("a transaction is open") : QStringLiteral("not connected"));
        ReleaseExclusiveAccess(QStringLiteral("PersistentDatabase.BeginImmediateTransaction"));
        return false;
    }
    // Our exclusive access is held while the engine waits: the wait stays short so that the
    // other threads (the window's among them) are not held up by another program's lock.
    mShared->busyWait.Install(mShared->db, waitMilliseconds);
    BeginWithWriteLock(QStringLiteral("PersistentDatabase.BeginImmediateTransaction"));
    mShared->busyWait.Install(mShared->db, mBusyTimeout);
    if (IsFailure(mShared->ThreadError().code)) {
        ReleaseExclusiveAccess(QStringLiteral("PersistentDatabase.BeginImmediateTransaction"));
        return false;
    }
    std::lock_guard guard(mTransactionsMutex);
    mTransactions.prepend(QString());
    return true;
}

void PersistentDatabase::Commit()
{
    // Only the thread that holds the database may end a level; anyone else would end
    // another thread's transaction.
    if (!Lock().IsHeldByCurrentThread()) {
        ReleaseExclusiveAccess(QStringLiteral("PersistentDatabase.Commit"));
        return;
    }
    const std::optional<QString> level = InnermostLevel();
    const bool open = level.has_value();
    const QString name = level.value_or(QString());
    if (open) {
        SQLExecute(name.isEmpty() ? QStringLiteral("COMMIT TRANSACTION;")
                                  : QStringLiteral("RELEASE SAVEPOINT ") + name + QStringLiteral(";"));
        if (!Error()) {
            std::lock_guard guard(mTransactionsMutex);
            mTransactions.removeFirst();
        } else {
            LogError();
            if (name.isEmpty())
                EndFailedCommit();
        }
    }
    ReleaseExclusiveAccess(QStringLiteral("PersistentDatabase.Commit"));
}

void PersistentDatabase::EndFailedCommit()
{
    // SQLite has either rolled the transaction back already (a full disk, an I/O error) or left
    // it open (a reader's lock in the way): it ends here either way, so that no later statement
    // of any thread runs inside a transaction that is never committed.
    const detail::ErrorState failed = mShared->ThreadError();
    if (mShared->db && !sqlite3_get_autocommit(mShared->db))
        RunLocked(QStringLiteral("ROLLBACK TRANSACTION;"), {}, false,
                  QStringLiteral("PersistentDatabase.Commit"));
    {
        std::lock_guard guard(mTransactionsMutex);
        mTransactions.removeFirst();
    }
    mShared->Set(failed.code, failed.message);
}

void PersistentDatabase::Rollback()
{
    if (!Lock().IsHeldByCurrentThread()) {
        ReleaseExclusiveAccess(QStringLiteral("PersistentDatabase.RollBack"));
        return;
    }
    const std::optional<QString> level = InnermostLevel();
    const bool open = level.has_value();
    const QString name = level.value_or(QString());
    // A statement whose failure made the engine roll the whole transaction back (a full disk, an
    // I/O error) has ended it already: asking for a rollback then only fails ("cannot rollback -
    // no transaction is active"), and that would stand in the log beside the real failure and
    // take its place in the error state.
    if (open && name.isEmpty() && mShared->db && sqlite3_get_autocommit(mShared->db)) {
        {
            std::lock_guard guard(mTransactionsMutex);
            mTransactions.removeFirst();
        }
        ReleaseExclusiveAccess(QStringLiteral("PersistentDatabase.RollBack"));
        return;
    }
    if (open) {
        SQLExecute(name.isEmpty() ? QStringLiteral("ROLLBACK TRANSACTION;")
                                  : QStringLiteral("ROLLBACK TO SAVEPOINT ") + name +
                                        QStringLiteral(";RELEASE SAVEPOINT ") + name + QStringLiteral(";"));
        if (!Error()) {
            std::lock_guard guard(mTransactionsMutex);
            mTransactions.removeFirst();
        } else {
            LogError();
            // A failed rollback of the outermost level: the engine may already have ended the
            // transaction (for example after a full disk); keep the stack in step with it.
            if (name.isEmpty() && mShared->db && sqlite3_get_autocommit(mShared->db)) {
                std::lock_guard guard(mTransactionsMutex);
                mTransactions.removeFirst();
            }
        }
    }
    ReleaseExclusiveAccess(QStringLiteral("PersistentDatabase.RollBack"));
}

void PersistentDatabase::CommitOrRollback()
{
    if (!Error()) {
        Commit();
        return;
    }
    // The rollback's own success must not hide the failure that called for it: the caller asks
    // Error() next and tells the user why nothing was stored.
    const detail::ErrorState failure = mShared->ThreadError();
    Rollback();
    if (!Error())
        mShared->Set(failure.code, failure.message);
}

std::optional<QString> PersistentDatabase::InnermostLevel() const
{
    std::lock_guard guard(mTransactionsMutex);
    if (mTransactions.isEmpty())
        return std::nullopt;
    return mTransactions.first();
}

bool PersistentDatabase::InTransaction() const
{
    std::lock_guard guard(mTransactionsMutex);
    return !mTransactions.isEmpty();
}

QStringList PersistentDatabase::Transactions() const
{
    std::lock_guard guard(mTransactionsMutex);
    return mTransactions;
}

// --- errors ---

void PersistentDatabase::SetError(int code, const QString& message)
{
    mShared->Set(code, message);
}

// The calling thread's own outcome: no lock, so that the window's thread asks it without waiting.
bool PersistentDatabase::Error()
{
    return IsFailure(mShared->ThreadError().code);
}

qint64 PersistentDatabase::ErrorCode()
{
    if (Corrupted(false))
        return SQLITE_CORRUPT;
    return mShared->ThreadError().code;
}

QString PersistentDatabase::ErrorMessage()
{
    if (Corrupted(false))
        return QStringLiteral("Corrupted");
    return mShared->ThreadError().message;
}

bool PersistentDatabase::IsLockedError(qint64 code)
{
    const qint64 primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void PersistentDatabase::LogError()
{
    if (!Error())
        return;
    const qint64 code = ErrorCode();
    const QString message = ErrorMessage();
    // A file that is no database at all (random bytes, a text file) is as damaged as a malformed one.
    if ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB) {
        mCorrupted = true;
        StorageHooks::Trace(kTraceGroup, QStringLiteral("PersistentDatabase.LogError"),
                            QStringLiteral("flagging DB as corrupted; code %1: msg %2").arg(code).arg(message));
    } else {
        StorageHooks::Trace(kTraceGroup, QStringLiteral("PersistentDatabase.LogError"),
                            QStringLiteral("code %1: msg %2").arg(code).arg(message));
    }
    StorageHooks::SystemLogError(QStringLiteral("Database Error #") + QString::number(code) + QStringLiteral(": ") +
                                 message);
}

bool PersistentDatabase::DidError()
{
    if (!Error())
        return false;
    StorageHooks::SystemLogError(QStringLiteral("Database Error #") + QString::number(ErrorCode()) +
                                 QStringLiteral(": ") + ErrorMessage());
    return true;
}

void PersistentDatabase::LogSQL(const QString&) {}

bool PersistentDatabase::Corrupted(bool check)
{
    if (check) {
        RecordSetPtr result = SQLSelect(QStringLiteral("PRAGMA integrity_check;"));
        if (!result || result->RecordCount() == 0 || result->FieldAt(1).toString() != QLatin1String("ok"))
            mCorrupted = true;
    }
    return mCorrupted;
}

// --- schema probes ---

bool PersistentDatabase::DoesTableExist(const QString& tableName)
{
    auto statement = Prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?;"));
    statement->BindType(0, BindText);
    RecordSetPtr result = statement->SQLSelect({tableName});
    if (!result) {
        LogError();
        return false;
    }
    return result->RecordCount() > 0;
}

bool PersistentDatabase::DoesTableExist(const PersistentObjectInterface& object)
{
    return DoesTableExist(object.PersistentObjectInterface_TableName());
}

QStringList PersistentDatabase::AllColumns(const QString& tableName)
{
    QString escaped = tableName;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    RecordSetPtr result = SQLSelect(QStringLiteral("PRAGMA table_info('") + escaped + QStringLiteral("');"));
    QStringList columns;
    if (!result) {
        LogError();
        return columns;
    }
    for (result->MoveFirst(); !result->AtEOF(); result->MoveNext())
        columns << result->StringValue(QStringLiteral("name"));
    return columns;
}

bool PersistentDatabase::DoesColumnExist(const QString& tableName, const QString& columnName)
{
    QString escaped = tableName;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    RecordSetPtr result = SQLSelect(QStringLiteral("PRAGMA table_info('") + escaped + QStringLiteral("');"));
    if (!result) {
        LogError();
        return false;
    }
    for (result->MoveFirst(); !result->AtEOF(); result->MoveNext())
        if (result->StringValue(QStringLiteral("name")).compare(columnName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool PersistentDatabase::NeedsCleanup()
{
    RecordSetPtr result = SQLSelect(QStringLiteral("PRAGMA auto_vacuum;"));
    if (!result || result->RecordCount() != 1)
        return true;
    return result->IntegerValue(QStringLiteral("auto_vacuum")) != 1;
}

void PersistentDatabase::CleanUp()
{
    if (!PersistentDatabase::NeedsCleanup())
        return;
    SQLExecute(QStringLiteral("PRAGMA auto_vacuum = 1;"));
    LogError();
    SQLExecute(QStringLiteral("VACUUM"));
    LogError();
}

// --- persistent objects ---

void PersistentDatabase::SavePersistentObject(PersistentObjectInterface* object)
{
    if (!object)
        return;
    if (InTransaction() && Lock().IsHeldByCurrentThread()) {
        SavePersistentObjectLocked(*object);
        return;
    }
    // Either no transaction is open, or another thread's is: then that one ends first (we
    // wait for the lock) and the save gets a transaction of its own once it has the lock.
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.SavePersistentObject"));
    if (InTransaction()) {
        SavePersistentObjectLocked(*object);
        return;
    }
    TransactionScope transaction(*this, TransactionScope::Kind::Writing);
    SavePersistentObjectLocked(*object);
    transaction.CommitOrRollback();
}

void PersistentDatabase::SavePersistentObjectLocked(PersistentObjectInterface& object)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.SavePersistentObject"));
    const QString tableName = object.PersistentObjectInterface_TableName();
    const QString table = CheckedTableName(tableName);
    RecordSetPtr existing;
    if (!table.isEmpty())
        existing = SQLSelect(QStringLiteral("SELECT * FROM ") + QuoteIdentifier(table) + QStringLiteral(" WHERE Id = ?"),
                             {object.PersistentObjectInterface_Id()});
    if (!existing || existing->RecordCount() == 0) {
        InsertRecord(tableName, object.ToDatabaseRecord());
        if (DidError())
            return;
        // A new object, or one whose row has gone meanwhile: it takes the new row's Id so that
        // its next save updates that row instead of inserting another.
        object.SetPersistentObjectInterface_Id(LastRowID());
        return;
    }
    existing->SetSourceTable(table);
    existing->MoveFirst();
    existing->Edit();
    object.PersistentObjectInterface_UpdateRecordSet(*existing);
    UpdateRecord(*existing);
}

void PersistentDatabase::DeletePersistentObject(PersistentObjectInterface& object, bool useTransaction)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.DeletePersistentObject"));
    std::optional<TransactionScope> transaction;
    if (useTransaction)
        transaction.emplace(*this, TransactionScope::Kind::Writing);
    const QString table = CheckedTableName(object.PersistentObjectInterface_TableName());
    if (table.isEmpty())
        SetError(SQLITE_ERROR, QStringLiteral("no such table: ") + object.PersistentObjectInterface_TableName());
    else
        SQLExecute(QStringLiteral("DELETE FROM ") + QuoteIdentifier(table) + QStringLiteral(" WHERE Id = ?"),
                   {object.PersistentObjectInterface_Id()});
    if (transaction)
        transaction->CommitOrRollback();
}

void PersistentDatabase::DeletePersistentObjects(const std::vector<PersistentObjectInterface*>& objects,
                                                 bool useTransaction)
{
    ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.DeletePersistentObjects"));
    std::optional<TransactionScope> transaction;
    if (useTransaction)
        transaction.emplace(*this, TransactionScope::Kind::Writing);
    for (PersistentObjectInterface* object : objects)
        if (object)
            DeletePersistentObject(*object, false);
    if (transaction)
        transaction->CommitOrRollback();
}

bool PersistentDatabase::DoesPersistentObjectExist(const PersistentObjectInterface& object)
{
    const QString table = CheckedTableName(object.PersistentObjectInterface_TableName());
    if (table.isEmpty())
        return false;
    RecordSetPtr result = SQLSelect(QStringLiteral("SELECT * FROM ") + QuoteIdentifier(table) +
                                        QStringLiteral(" WHERE ID = ?"),
                                    {object.PersistentObjectInterface_Id()});
    return result && result->RecordCount() > 0;
}

PersistentObjectIterator PersistentDatabase::ReturnAll(const PersistentObjectInterface& object)
{
    const QString table = CheckedTableName(object.PersistentObjectInterface_TableName());
    if (table.isEmpty()) {
        SetError(SQLITE_ERROR, QStringLiteral("no such table: ") + object.PersistentObjectInterface_TableName());
        return PersistentObjectIterator();
    }
    return PersistentObjectIterator(SQLSelect(QStringLiteral("SELECT * FROM ") + QuoteIdentifier(table)));
}

qint64 PersistentDatabase::ReturnMaxID(const PersistentObjectInterface& object)
{
    const QString table = CheckedTableName(ClassName(object));
    if (table.isEmpty())
        return 0;
    RecordSetPtr result = SQLSelect(QStringLiteral("SELECT MAX(Id) FROM ") + QuoteIdentifier(table));
    if (!result || result->RecordCount() == 0)
        return 0;
    return result->FieldAt(1).toLongLong();
}

// --- asynchronous work ---

QString PersistentDatabase::WriteLane() const
{
    return QStringLiteral("database-writes-%1").arg(quintptr(this), 0, 16);
}

void PersistentDatabase::AsyncExecute(const QString& sql, QueryFinishedDelegate callback, QObject* context)
{
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    // Made on the lane: the window's thread never waits for the connection.
    StorageWorkers::RunInOrder(WriteLane(), [this, sql, callback = std::move(callback), guard, guarded]() mutable {
        auto statement = Prepare(sql);
        statement->SQLExecute();
        const bool error = Error();
        const QString message = ErrorMessage();
        statement.reset();
        if (guarded && !guard)
            return;
        StorageWorkers::PostToMain([callback = std::move(callback), error, message] { callback(nullptr, error, message); },
                                   guarded ? guard.data() : nullptr);
    });
}

void PersistentDatabase::AsyncSelect(std::shared_ptr<PersistentDatabasePreparedStatement> statement,
                                     QueryFinishedDelegate callback, QObject* context)
{
    AsyncSelect([statement = std::move(statement)]() mutable { return std::move(statement); }, std::move(callback),
                context);
}

void PersistentDatabase::AsyncSelect(std::function<std::shared_ptr<PersistentDatabasePreparedStatement>()> prepare,
                                     QueryFinishedDelegate callback, QObject* context)
{
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    StorageWorkers::Run([this, prepare = std::move(prepare), callback = std::move(callback), guard,
                         guarded]() mutable {
        auto statement = prepare();
        RecordSetPtr records = statement->SQLSelect();
        const bool error = Error();
        const QString message = ErrorMessage();
        statement.reset();
        if (guarded && !guard)
            return;
        StorageWorkers::PostToMain(
            [callback = std::move(callback), records, error, message] { callback(records, error, message); },
            guarded ? guard.data() : nullptr);
    });
}

void PersistentDatabase::AsyncSelect(const QString& sql, QueryFinishedDelegate callback, QObject* context)
{
    AsyncSelect([this, sql] { return Prepare(sql); }, std::move(callback), context);
}

void PersistentDatabase::SavePersistentObjects(std::vector<PersistentObjectPtr> objects,
                                               SaveCompleteDelegate callback, QObject* context)
{
    if (!callback) {
        ExclusiveAccess access(*this, QStringLiteral("PersistentDatabase.SavePersistentObjects"));
        TransactionScope transaction(*this, TransactionScope::Kind::Writing);
        for (const auto& object : objects)
            SavePersistentObject(object.get());
        transaction.CommitOrRollback();
        return;
    }
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    StorageWorkers::RunInOrder(WriteLane(), [this, objects = std::move(objects), callback = std::move(callback), guard,
                         guarded]() mutable {
        for (const auto& object : objects)
            SavePersistentObject(object.get());
        StorageWorkers::PostToMain(
            [objects = std::move(objects), callback = std::move(callback)]() mutable {
                callback(objects);
                objects.clear();
            },
            guarded ? guard.data() : nullptr);
    });
}

// --- scope guards ---

ExclusiveAccess::ExclusiveAccess(PersistentDatabase& database, QString label)
    : mDatabase(database), mLabel(std::move(label))
{
    mDatabase.ObtainExclusiveAccess(mLabel);
}

ExclusiveAccess::~ExclusiveAccess()
{
    mDatabase.ReleaseExclusiveAccess(mLabel);
}

TransactionScope::TransactionScope(PersistentDatabase& database, Kind kind) : mDatabase(database)
{
    if (kind == Kind::Writing)
        mDatabase.BeginWriteTransaction();
    else
        mDatabase.BeginTransaction();
}

TransactionScope::~TransactionScope()
{
    if (!mEnded) {
        try {
            mDatabase.Rollback();
        } catch (...) {
            // Never let a destructor throw; the lock was not ours to release.
        }
    }
}

void TransactionScope::Commit()
{
    mEnded = true;
    mDatabase.Commit();
}

void TransactionScope::Rollback()
{
    mEnded = true;
    mDatabase.Rollback();
}

void TransactionScope::CommitOrRollback()
{
    mEnded = true;
    mDatabase.CommitOrRollback();
}

}  // namespace lumo::storage
