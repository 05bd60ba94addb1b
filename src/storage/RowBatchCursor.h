#pragma once

#include "platform/DatabaseConnection.h"
#include "storage/RecordSet.h"
#include "storage/StatementRow.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace lumo::storage {

// The cells of a batch of rows copied out of the engine as a cursor steps them (their types,
// numbers, and the bytes of their texts and blobs), nothing of them pointing into the engine: a
// thread may read them while the cursor steps on on another. Each row answers as the statement's
// row answered when it was stepped (StatementRow). Kept batch after batch: Clear keeps its memory.
class CopiedRows final {
public:
    using CellType = StatementRow::CellType;

    // One copied row; valid while its batch is neither cleared nor added to.
    class Row final {
    public:
        int ColumnCount() const { return mRows->ColumnCount(); }
        int ColumnIndex(const QString& name) const;
        QVariant Cell(int index) const;
        StatementRow::Number NumberAt(int index) const;
        StatementRow::TextView TextAt(int index) const;

    private:
        friend class CopiedRows;
        Row(const CopiedRows& rows, std::size_t first) : mRows(&rows), mFirst(first) {}
        const CopiedRows* mRows;
        std::size_t mFirst;
    };

    // The statement's columns, by name; the rows' cells, one per column.
    void SetColumns(const QStringList& columns);
    int ColumnCount() const { return int(mColumns.size()); }
    int RowCount() const { return mColumns.isEmpty() ? 0 : int(mCells.size() / std::size_t(mColumns.size())); }
    Row At(int row) const { return Row(*this, std::size_t(row) * std::size_t(mColumns.size())); }

    // No rows; the columns and the memory stay.
    void Clear();

private:
    friend class RowBatchCursor;
    // Appends a copy of the row the statement stands on.
    void Append(sqlite3_stmt* statement);

    struct Cell {
        // An integer, a real's bits, or where the bytes of a text or blob start in mBytes.
        qint64 value = 0;
        quint32 bytes = 0;
        CellType type = CellType::Null;
    };

    QStringList mColumns;
    std::vector<Cell> mCells;
    std::vector<char> mBytes;
};

// The rows of one query, read a batch at a time over a query-only connection of its own to a
// database file, so that a long read (an export of millions of readings) holds neither the
// database's exclusive access nor all its rows at once. In WAL mode the rows are those of the
// moment of the first step; writers go on meanwhile.
//
// Values enter the statement as bound parameters only. One thread at a time uses a cursor (one
// may open it and hand it on to another that steps it); `Interrupt` may be called from any thread
// while it is open.
class RowBatchCursor final {
public:
    RowBatchCursor(const QString& databaseFile, const QString& sql, const QVariantList& values);
    ~RowBatchCursor();
    RowBatchCursor(const RowBatchCursor&) = delete;
    RowBatchCursor& operator=(const RowBatchCursor&) = delete;

    // The first cell of the first row of a query that answers one value (a count, a flag), on a
    // connection of its own opened for the query alone; none when the file cannot be opened, the
    // statement fails or it gives no row (`error`, when given, then says why).
    static std::optional<qint64> SingleValue(const QString& databaseFile, const QString& sql,
                                             const QVariantList& values, QString* error);

    // False when the file could not be opened or the statement not prepared (ErrorMessage says why).
    bool IsOpen() const { return mStatement != nullptr; }
    QString ErrorMessage() const { return mError; }
    // The names of the statement's result columns.
    const QStringList& Columns() const { return mColumns; }

    // The number of rows the query gives, by a count over the same statement; -1 on failure.
    qint64 Count();
    // The same from a statement of the caller's that counts the same rows more cheaply (without
    // the ordering, say), on the cursor's connection.
    qint64 Count(const QString& countSql, const QVariantList& values);
    // Up to `maxRows` further rows; null at the end and on failure (ErrorMessage is then set).
    RecordSetPtr NextBatch(int maxRows);
    // The same rows handed to `each` one at a time as the engine steps them, with no record set
    // between; false when there was none (at the end, and on failure with ErrorMessage set).
    bool NextRows(int maxRows, const std::function<void(const StatementRow&)>& each);
    // The same rows copied into `rows` (cleared first, its columns set), for a reader on another
    // thread.
    bool NextRows(int maxRows, CopiedRows& rows);
    bool AtEnd() const { return mAtEnd; }

    // Stops a running step from any thread (the cursor then fails with "interrupted").
    void Interrupt();
    // The bytes of pages the connection keeps in its cache now.
    qint64 PageCacheBytes() const;

    // Once the first row is in (any sort of the statement's done), the connection keeps at most
    // this many KiB of pages: a read that steps on through the trees needs a few pages at a time,
    // and a cache of the engine's usual size fills with pages never read again.
    static constexpr int kSteppingCacheKiB = 256;

private:
    void Fail(const QString& what);
    // Steps up to `maxRows` rows, handing each to `each` (NextRows).
    template <typename Each> bool StepRows(int maxRows, const Each& each);

    platform::DatabaseConnection mConnection;
    sqlite3* mDatabase = nullptr;
    sqlite3_stmt* mStatement = nullptr;
    QString mSql;
    QVariantList mValues;
    QStringList mColumns;
    QString mError;
    bool mAtEnd = false;
    bool mStepped = false;
};

}  // namespace lumo::storage
