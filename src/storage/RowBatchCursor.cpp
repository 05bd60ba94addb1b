/*
 * Runs one SQLite statement on its own connection and gives out its rows in batches, as record
 * sets, through a callback or as copies. The constructor opens, prepares and binds; the batch
 * calls then go through StepRows, which alone advances the main statement. Errors pass through
 * Fail or the constructor's open check, which set the message and mAtEnd, and no more rows are
 * stepped after that. CopiedRows stores cells in one flat array and the bytes of texts and blobs
 * in another, linked by offsets.
 */
#include "storage/RowBatchCursor.h"

#include "storage/SharedConnection.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lumo::storage {

namespace {

bool BindAll(sqlite3_stmt* statement, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
        if (detail::BindValue(statement, i + 1, values[i], 0) != SQLITE_OK)
            return false;
    }
    return true;
}

}  // namespace

int CopiedRows::Row::ColumnIndex(const QString& name) const
{
    for (int i = 0; i < mRows->ColumnCount(); ++i)
        if (mRows->mColumns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant CopiedRows::Row::Cell(int index) const
{
    // Cells lie row after row: with 3 columns, row 2 starts at mFirst 6 and its index 1 is cell 7.
    // The index is not checked, so a -1 from ColumnIndex must be caught by the caller.
    const CopiedRows::Cell& cell = mRows->mCells[mFirst + std::size_t(index)];
    switch (cell.type) {
    case CellType::Integer:
        return QVariant(cell.value);
    case CellType::Real:
        // The value field holds the double's bit pattern, not a rounded integer; Append stored it
        // with the opposite cast.
        return QVariant(std::bit_cast<double>(cell.value));
    case CellType::Text:
        return QVariant(QString::fromUtf8(mRows->mBytes.data() + cell.value, qsizetype(cell.bytes)));
    case CellType::Blob:
        return QVariant(QByteArray(mRows->mBytes.data() + cell.value, qsizetype(cell.bytes)));
    case CellType::Null:
        break;
    }
    return {};
}

StatementRow::Number CopiedRows::Row::NumberAt(int index) const
{
    const CopiedRows::Cell& cell = mRows->mCells[mFirst + std::size_t(index)];
    StatementRow::Number number;
    number.type = cell.type;
    if (cell.type == CellType::Integer) {
        number.integer = cell.value;
        number.real = double(cell.value);
    } else if (cell.type == CellType::Real) {
        // For text, blob and null, only the type is set.
        number.real = std::bit_cast<double>(cell.value);
    }
    return number;
}

StatementRow::TextView CopiedRows::Row::TextAt(int index) const
{
    const CopiedRows::Cell& cell = mRows->mCells[mFirst + std::size_t(index)];
    StatementRow::TextView view;
    view.type = cell.type;
    // The view points into mBytes without copying, so a later Append or Clear can leave it
    // dangling.
    if (cell.type == CellType::Text)
        view.utf8 = QByteArrayView(mRows->mBytes.data() + cell.value, qsizetype(cell.bytes));
    return view;
}

// Must come before Append, which takes the number of cells per row from these names.
void CopiedRows::SetColumns(const QStringList& columns)
{
    if (mColumns != columns)
        mColumns = columns;
}

void CopiedRows::Append(sqlite3_stmt* statement)
{
    // Unprotected values, as StatementRow reads them: each cell is read from the engine once.
    const int count = ColumnCount();
    for (int i = 0; i < count; ++i) {
        sqlite3_value* value = sqlite3_column_value(statement, i);
        const int type = sqlite3_value_type(value);
        Cell cell;
        switch (type) {
        case SQLITE_INTEGER:
            cell.type = CellType::Integer;
            cell.value = sqlite3_value_int64(value);
            break;
        case SQLITE_FLOAT:
            cell.type = CellType::Real;
            cell.value = std::bit_cast<qint64>(sqlite3_value_double(value));
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const bool text = type == SQLITE_TEXT;
            cell.type = text ? CellType::Text : CellType::Blob;
            // The pointer is fetched before the size, because sqlite3_value_text may convert the
            // value to UTF-8 and sqlite3_value_bytes must then give the converted length.
            const char* bytes = text ? reinterpret_cast<const char*>(sqlite3_value_text(value))
                                     : static_cast<const char*>(sqlite3_value_blob(value));
            const int size = sqlite3_value_bytes(value);
            // An offset stays right when mBytes grows and moves, where a pointer would not. With
            // 10 bytes held, a 4-byte text gets value 10 and bytes 4, and the next one starts at
            // 14.
            cell.value = qint64(mBytes.size());
            cell.bytes = quint32(size);
            // SQLite may give a null pointer for an empty blob.
            if (size > 0)
                mBytes.insert(mBytes.end(), bytes, bytes + size);
            break;
        }
        // A NULL keeps the defaults of Cell but is still pushed, so that later cells stay in their
        // columns.
        default:
            break;
        }
        mCells.push_back(cell);
    }
}

void CopiedRows::Clear()
{
    mCells.clear();
    mBytes.clear();
}

RowBatchCursor::RowBatchCursor(const QString& databaseFile, const QString& sql, const QVariantList& values)
    : mSql(sql), mValues(values)
{
    // One thread at a time uses the connection (sqlite3_interrupt takes no lock), so SQLite's own
    // lock around every call, taken for each cell read, is left out.
    if (!mConnection.Open(databaseFile, {SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX})) {
        mError = mConnection.Failure();
        mAtEnd = true;
        return;
    }
    mDatabase = mConnection.Handle();
    // Opened for reading and writing so that a WAL file without its shared-memory file can be
    // read; the connection itself refuses every change.
    sqlite3_exec(mDatabase, "PRAGMA query_only = 1;", nullptr, nullptr, nullptr);
    // An ordered read of millions of rows sorts them: in files, not in memory, so that memory
    // stays flat whatever the number of rows (the engine's build keeps temporary data in memory
    // unless asked), and the sorted runs are read back through small buffers rather than mapped
    // into memory whole.
    sqlite3_exec(mDatabase, "PRAGMA temp_store = FILE;", nullptr, nullptr, nullptr);
    sqlite3_test_control(SQLITE_TESTCTRL_SORTER_MMAP, mDatabase, 0);
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(mDatabase, text.constData(), int(text.size()), &mStatement, nullptr) != SQLITE_OK) {
        Fail(QStringLiteral("prepare"));
        mStatement = nullptr;
        return;
    }
    if (!BindAll(mStatement, values)) {
        // The message is read before sqlite3_finalize, which can change the connection's error
        // state. The null statement afterwards makes IsOpen false and keeps the destructor from
        // finalizing twice.
        Fail(QStringLiteral("bind"));
        sqlite3_finalize(mStatement);
        mStatement = nullptr;
        return;
    }
    const int columnCount = sqlite3_column_count(mStatement);
    for (int i = 0; i < columnCount; ++i)
        mColumns << QString::fromUtf8(sqlite3_column_name(mStatement, i));
}

RowBatchCursor::~RowBatchCursor()
{
    // This body runs before mConnection is destroyed, so the statement is gone before its
    // connection.
    if (mStatement)
        sqlite3_finalize(mStatement);
}

void RowBatchCursor::Fail(const QString& what)
{
    // Without a handle there is no connection to ask for a message.
    mError = mDatabase ? QString::fromUtf8(sqlite3_errmsg(mDatabase)) : QStringLiteral("out of memory");
    if (mError.isEmpty())
        mError = what;
    mAtEnd = true;
}

qint64 RowBatchCursor::Count()
{
    // "SELECT a FROM t" becomes "SELECT COUNT(*) FROM (SELECT a FROM t)" with the same values
    // bound. The query must therefore be valid as a subquery, without a closing semicolon.
    return Count(QStringLiteral("SELECT COUNT(*) FROM (") + mSql + QStringLiteral(")"), mValues);
}

qint64 RowBatchCursor::Count(const QString& countSql, const QVariantList& values)
{
    if (!mDatabase || !mStatement)
        return -1;
    const QByteArray text = countSql.toUtf8();
    sqlite3_stmt* count = nullptr;
    qint64 result = -1;
    // A statement of its own leaves the position of mStatement alone. On failure, however, Fail
    // also sets mAtEnd, so the cursor gives no further rows.
    if (sqlite3_prepare_v2(mDatabase, text.constData(), int(text.size()), &count, nullptr) == SQLITE_OK &&
        BindAll(count, values) && sqlite3_step(count) == SQLITE_ROW)
        result = sqlite3_column_int64(count, 0);
    else
        Fail(QStringLiteral("count"));
    // Does nothing when the prepare failed and count is still null.
    sqlite3_finalize(count);
    return result;
}

std::optional<qint64> RowBatchCursor::SingleValue(const QString& databaseFile, const QString& sql,
                                                  const QVariantList& values, QString* error)
{
    RowBatchCursor cursor(databaseFile, sql, values);
    const RecordSetPtr row = cursor.IsOpen() ? cursor.NextBatch(1) : nullptr;
    // A NULL in the first cell counts as no value, as does a query without rows; neither sets an
    // error message, hence the fallback text.
    if (!row || row->RecordCount() == 0 || row->FieldAt(1).isNull()) {
        if (error)
            *error = cursor.ErrorMessage().isEmpty() ? QStringLiteral("the query gave no value")
                                                     : cursor.ErrorMessage();
        return std::nullopt;
    }
    return row->FieldAt(1).toLongLong();
}

RecordSetPtr RowBatchCursor::NextBatch(int maxRows)
{
    std::vector<std::vector<QVariant>> rows;
    // A negative maxRows would turn into a huge size in the cast.
    rows.reserve(std::size_t(std::max(0, maxRows)));
    const int columnCount = int(mColumns.size());
    // The callback ignores its argument and reads mStatement, which stands on the same row.
    if (!NextRows(maxRows,
                  [&](const StatementRow&) { rows.push_back(detail::ReadRow(mStatement, columnCount)); }))
        return nullptr;
    return std::make_shared<RecordSet>(mColumns, std::move(rows));
}

template <typename Each> bool RowBatchCursor::StepRows(int maxRows, const Each& each)
{
    // Stepping a finished statement again would make SQLite restart it from the first row, so
    // mAtEnd must stop that here.
    if (!mStatement || mAtEnd)
        return false;
    int read = 0;
    while (read < maxRows) {
        const int rc = sqlite3_step(mStatement);
        if (rc == SQLITE_DONE) {
            mAtEnd = true;
            break;
        }
        if (rc != SQLITE_ROW) {
            Fail(QStringLiteral("step"));
            // Rows of this batch stepped before the failure have already been handed to each;
            // NextBatch drops them.
            return false;
        }
        // Runs once per cursor, after the first row. A negative cache_size counts KiB rather than
        // pages, here -256.
        if (!mStepped) {
            mStepped = true;
            // The cache of the engine's usual size serves a sort's runs (the statement's first
            // step sorts them); the rows after are stepped through a few pages at a time.
            const QByteArray pragma = "PRAGMA cache_size = -" + QByteArray::number(kSteppingCacheKiB) + ";";
            sqlite3_exec(mDatabase, pragma.constData(), nullptr, nullptr, nullptr);
        }
        each();
        ++read;
    }
    // With 5 rows and maxRows 2, the calls give 2, 2 and 1 rows, then false. With 4 rows, the end
    // is noticed on the third call, which reads none and returns false.
    return read > 0;
}

bool RowBatchCursor::NextRows(int maxRows, const std::function<void(const StatementRow&)>& each)
{
    // One StatementRow serves the whole batch, because it reads the row on which the statement
    // currently stands.
    const StatementRow row(mStatement);
    return StepRows(maxRows, [&] { each(row); });
}

bool RowBatchCursor::NextRows(int maxRows, CopiedRows& rows)
{
    // Clearing ends the validity of rows and text views taken from the previous batch, so their
    // reader must be done with them.
    rows.Clear();
    rows.SetColumns(mColumns);
    return StepRows(maxRows, [this, &rows] { rows.Append(mStatement); });
}

qint64 RowBatchCursor::PageCacheBytes() const
{
    int used = 0;
    int highest = 0;
    if (!mDatabase || sqlite3_db_status(mDatabase, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) != SQLITE_OK)
        return 0;
    return used;
}

void RowBatchCursor::Interrupt()
{
    // The constructor alone sets mDatabase, so other threads can read it once the cursor is built.
    // An interrupted step returns an error code, and StepRows then ends the cursor through Fail. A
    // call while no statement is running has no effect on later ones.
    if (mDatabase)
        sqlite3_interrupt(mDatabase);
}

}  // namespace lumo::storage
