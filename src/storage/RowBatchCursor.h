#pragma once

#include "platform/DatabaseConnection.h"
#include "storage/RecordSet.h"
#include "storage/StatementRow.h"

#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <optional>

namespace lumo::storage {

// The rows of one query, read a batch at a time over a query-only connection of its own to a
// database file, so that a long read (an export of millions of readings) holds neither the
// database's exclusive access nor all its rows at once. In WAL mode the rows are those of the
// moment of the first step; writers go on meanwhile.
//
// Values enter the statement as bound parameters only. One thread uses a cursor from opening to
// its end; `Interrupt` may be called from any thread while it is open.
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
