/*
 * Answers questions about windows of one meter's readings, where a window is either everything
 * since a start time or the newest so many reads. Prefetch, called first, loads the newest rows
 * once and notes the running lowest and highest row of each column. PrefetchedLength then turns a
 * window into a length from the front of those rows, from which AggregatesOf and EndsOf answer
 * without SQL; windows it does not cover get their own queries. RowsOf goes to the database for
 * full rows. The answers are kept by window key, so a repeated question costs a lookup.
 */
#include "events/ReadingWindows.h"

#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace lumo::events {

using storage::LumoDatabase;
using storage::PersistentDatabase;

// The flag keeps the two kinds of window apart: 1000 reads and a start at second 1000 have
// different keys. A start time takes precedence over a count, and two starts within the same
// second share one entry.
ReadingWindows::Window::Key ReadingWindows::Window::CacheKey() const
{
    return start ? Key{true, start->toSecsSinceEpoch()} : Key{false, numberOfReads};
}

ReadingWindows::ReadingWindows(storage::LumoDatabase& database, qint64 meterRowId, QSet<QString> columns)
    : mDatabase(database), mMeterRowId(meterRowId), mColumns(std::move(columns))
{
}

ReadingWindows::~ReadingWindows() = default;

// Appends the bound values in the order of their placeholders, so a caller that adds a placeholder
// after the clause must append its value afterwards. The clause has no closing ";", which lets
// callers extend it, and it carries a LIMIT only for a window without a start.
QString ReadingWindows::WindowClause(const Window& window, QVariantList& values) const
{
    // Newest first by instant (the index on meter and instant serves both the bound and the order).
    values << mMeterRowId;
    QString clause = QStringLiteral(" FROM MeterData WHERE MeterID = ?");
    if (window.start)
        clause += LumoDatabase::RangeClause(QStringLiteral("Date"), window.start, std::nullopt, values);
    clause += QStringLiteral(" ORDER BY ") + LumoDatabase::TimeOrder(QStringLiteral("Date"), false);
    if (!window.start) {
        clause += QStringLiteral(" LIMIT ?");
        values << window.numberOfReads;
    }
    return clause;
}

namespace {

using CellType = storage::StatementRow::CellType;

// SQLite's order of values for MIN and MAX: numbers (by value), then texts, then blobs; nulls
// take no part (rank 0).
int Rank(CellType type)
{
    switch (type) {
    case CellType::Integer:
    case CellType::Real:
        return 1;
    case CellType::Text:
        return 2;
    case CellType::Blob:
        return 3;
    case CellType::Null:
        break;
    }
    return 0;
}

}  // namespace

// Compares two cells by their positions in the column. Neither may be null: two nulls have equal
// rank and would fall through to the blob comparison, so Prefetch leaves nulls out of its
// comparisons.
bool ReadingWindows::Column::Less(std::size_t a, std::size_t b) const
{
    const Cell& first = cells[a];
    const Cell& second = cells[b];
    const int rankA = Rank(first.type);
    const int rankB = Rank(second.type);
    if (rankA != rankB)
        return rankA < rankB;
    // Integers and reals are compared through the same member, so an integer cell needs its real
    // value filled in too.
    if (rankA == 1)
        return first.real < second.real;
    // For texts and blobs the cell's integer is not a value but an index into others, where the
    // value itself is kept.
    if (rankA == 2)
        return others[std::size_t(first.integer)].toString() < others[std::size_t(second.integer)].toString();
    return others[std::size_t(first.integer)].toByteArray() < others[std::size_t(second.integer)].toByteArray();
}

// A negative row stands for "no value", as in a window that is empty or holds only nulls, and
// gives an invalid QVariant, as a null cell does.
QVariant ReadingWindows::Column::Value(qint64 row) const
{
    if (row < 0)
        return {};
    const Cell& cell = cells[std::size_t(row)];
    switch (cell.type) {
    case CellType::Integer:
        return QVariant(cell.integer);
    case CellType::Real:
        return QVariant(cell.real);
    case CellType::Text:
    case CellType::Blob:
        return others[std::size_t(cell.integer)];
    case CellType::Null:
        break;
    }
    return {};
}

// Loads enough of the newest rows to cover the given windows. Windows of 24 hours, 7 days and 500
// reads need the rows since 7 days ago, and at least 500 of them if the meter has that many.
void ReadingWindows::Prefetch(const std::vector<Window>& windows)
{
    // Dropped first, so that after an early return or a failed read nothing stale is left and the
    // windows are answered by SQL.
    mPrefetched.reset();
    if (windows.empty() || mMeterRowId == 0)
        return;
    std::optional<QDateTime> earliest;
    qint64 reads = 0;
    for (const Window& window : windows) {
        if (!window.start)
            reads = std::max(reads, window.numberOfReads);
        else if (!earliest || *window.start < *earliest)
            earliest = window.start;
    }
    // The set's order is fixed once in this list: the selected columns, their positions in Rows
    // and the names given to them at the end all depend on it.
    const QStringList columns(mColumns.begin(), mColumns.end());
    QStringList selected{LumoDatabase::InstantColumn()};
    for (const QString& column : columns)
        selected << PersistentDatabase::QuoteIdentifier(column);
    const std::size_t columnCount = std::size_t(columns.size());
    struct Rows {
        std::vector<qint64> instants;
        std::vector<Column> columns;  // by position
    };
    // Each statement gives the newest rows of the meter, newest first: a prefix of all of them.
    // The cells are taken as the engine steps the rows, numbers as numbers.
    const auto read = [&](bool fromEarliest, qint64 limit, Rows& into) {
        into = Rows{};
        into.columns.resize(columnCount);
        // Only a capacity hint, held between 0 and 65536: a limit of 200000 reserves 65536, and
        // the vectors grow past that if more rows come.
        const std::size_t expected = std::size_t(std::clamp<qint64>(std::max(limit, reads), 0, 1 << 16));
        into.instants.reserve(expected);
        for (Column& column : into.columns) {
            column.cells.reserve(expected);
            column.minimumRow.reserve(expected);
            column.maximumRow.reserve(expected);
        }
        QVariantList values{mMeterRowId};
        QString sql = QStringLiteral("SELECT ") + selected.join(QStringLiteral(", ")) +
                      QStringLiteral(" FROM MeterData WHERE MeterID = ?");
        if (fromEarliest)
            sql += LumoDatabase::RangeClause(QStringLiteral("Date"), earliest, std::nullopt, values);
        sql += QStringLiteral(" ORDER BY ") + LumoDatabase::TimeOrder(QStringLiteral("Date"), false);
        if (!fromEarliest) {
            sql += QStringLiteral(" LIMIT ?");
            values << limit;
        }
        return mDatabase.SQLSelectEach(sql, values, [&](const storage::StatementRow& row) {
            const std::size_t at = into.instants.size();
            const storage::StatementRow::Number instant = row.NumberAt(0);
            // A null instant becomes the smallest number, which fits SQLite's placing of nulls
            // last in descending order. The instants thus stay sorted from high to low, as the
            // search in PrefetchedLength requires.
            into.instants.push_back(instant.type == CellType::Integer ? instant.integer
                                    : instant.type == CellType::Null  ? std::numeric_limits<qint64>::min()
                                                                      : row.Integer(0));
            for (std::size_t i = 0; i < columnCount; ++i) {
                const int position = int(i) + 1;
                Column& column = into.columns[i];
                const storage::StatementRow::Number number = row.NumberAt(position);
                Cell cell{number.type, number.integer, number.real};
                if (cell.type == CellType::Text || cell.type == CellType::Blob) {
                    cell.integer = qint64(column.others.size());
                    column.others.push_back(row.Cell(position));
                }
                column.cells.push_back(cell);
                // Entry k of minimumRow is the row with the lowest value among rows 0 to k, or -1
                // while only nulls have come; maximumRow is its counterpart. The values 5, null,
                // 3, 8 give minimum rows 0, 0, 2, 2 and maximum rows 0, 0, 0, 3. The comparisons
                // are strict, so of equal values the newer row stays.
                int lowest = at == 0 ? -1 : column.minimumRow.back();
                int highest = at == 0 ? -1 : column.maximumRow.back();
                if (cell.type != CellType::Null) {
                    if (lowest < 0 || column.Less(cell, std::size_t(lowest), at))
                        lowest = int(at);
                    if (highest < 0 || column.Less(std::size_t(highest), cell, at))
                        highest = int(at);
                }
                column.minimumRow.push_back(lowest);
                column.maximumRow.push_back(highest);
            }
        });
    };
    Prefetched held;
    Rows rows;
    bool ok = true;
    if (earliest) {
        ok = read(true, 0, rows);
        held.earliestStart = earliest;
    }
    // If the rows since the earliest start are fewer than the largest read count, they are read
    // again by count. With 300 rows since the start and 500 reads wanted, the newest 500 include
    // those 300, so the start windows remain covered.
    if (!earliest || (ok && qint64(rows.instants.size()) < reads)) {
        // The readings windows reach further back than the hours windows.
        ok = read(false, reads, rows);
        // Fewer rows than asked for means the meter has no more: 420 rows for a limit of 500 are
        // all it has.
        held.whole = ok && qint64(rows.instants.size()) < reads;
    }
    if (!ok)
        return;
    held.reads = qint64(rows.instants.size());
    held.instants = std::move(rows.instants);
    for (std::size_t i = 0; i < columnCount; ++i)
        held.columns.emplace(columns[int(i)], std::move(rows.columns[i]));
    mPrefetched = std::move(held);
}

// Gives the number of rows at the front of the prefetch that make up the window, or nothing if the
// prefetch cannot answer for it.
std::optional<qint64> ReadingWindows::PrefetchedLength(const Window& window) const
{
    // The prefetch holds the columns known when it was read, and columns are only ever added:
    // it holds every column known now while there are as many.
    if (!mPrefetched || mPrefetched->columns.size() != mColumns.size())
        return std::nullopt;
    const auto& instants = mPrefetched->instants;
    if (window.start) {
        // A start before the earliest one prefetched could miss older rows, unless all the meter's
        // rows are held.
        if (!mPrefetched->whole && (!mPrefetched->earliestStart || *window.start < *mPrefetched->earliestStart))
            return std::nullopt;
        const qint64 start = window.start->toSecsSinceEpoch();
        // Finds the first row older than the start: instants 900, 800, 700 with start 800 give a
        // length of 2, the row at the start itself included.
        return qint64(std::partition_point(instants.begin(), instants.end(), [start](qint64 at) { return at >= start; }) -
                      instants.begin());
    }
    // (A negative count has no limit in SQL: it takes every row.)
    if (window.numberOfReads >= 0 && window.numberOfReads <= mPrefetched->reads)
        return window.numberOfReads;
    if (mPrefetched->whole)
        return mPrefetched->reads;
    return std::nullopt;
}

// Looks in the kept answers, then in the prefetch, then asks the database. A failed query is kept
// as well, with ok left false.
const ReadingWindows::Aggregates& ReadingWindows::AggregatesOf(const Window& window)
{
    const Window::Key key = window.CacheKey();
    if (auto found = mAggregates.find(key); found != mAggregates.end())
        return found->second;
    Aggregates result;
    if (const auto length = PrefetchedLength(window)) {
        ++mPrefetchedAnswers;
        result.ok = true;
        result.count = *length;
        for (const QString& column : mColumns) {
            const Column& held = *mPrefetched->columns.constFind(column);
            // The running entry at the window's last row already covers the whole window, so a
            // length of 3 reads entry 2 and no rows are scanned. An empty window passes -1 and
            // gets invalid values.
            const int lowest = *length > 0 ? held.minimumRow[std::size_t(*length - 1)] : -1;
            const int highest = *length > 0 ? held.maximumRow[std::size_t(*length - 1)] : -1;
            result.minMax.insert(column, {held.Value(lowest), held.Value(highest)});
        }
        return mAggregates.insert_or_assign(key, std::move(result)).first->second;
    }
    // The rows are chosen in an inner select because a LIMIT beside the aggregates would cut their
    // single result row and not the readings. The constant 1 keeps that select valid when there
    // are no columns.
    QStringList inner{QStringLiteral("1")};
    QStringList outer{QStringLiteral("COUNT(*) AS record_count")};
    const QStringList columns(mColumns.begin(), mColumns.end());
    for (int i = 0; i < columns.size(); ++i) {
        const QString quoted = PersistentDatabase::QuoteIdentifier(columns[i]);
        inner << quoted;
        // The results are named by position, such as min_0, so that no column name has to serve as
        // part of an alias.
        outer << QStringLiteral("MIN(%1) AS min_%2, MAX(%1) AS max_%2").arg(quoted).arg(i);
    }
    QVariantList values;
    const QString sql = QStringLiteral("SELECT ") + outer.join(QStringLiteral(", ")) + QStringLiteral(" FROM (SELECT ") +
                        inner.join(QStringLiteral(", ")) + WindowClause(window, values) + QStringLiteral(");");
    const storage::RecordSetPtr rows = mDatabase.SQLSelect(sql, values);
    // An aggregate without GROUP BY returns one row even for an empty window, so any other count
    // means there is no usable answer.
    if (rows && rows->RecordCount() == 1) {
        result.ok = true;
        result.count = rows->IntegerValue(QStringLiteral("record_count"));
        for (int i = 0; i < columns.size(); ++i)
            result.minMax.insert(columns[i], {rows->Field(QStringLiteral("min_%1").arg(i)),
                                              rows->Field(QStringLiteral("max_%1").arg(i))});
    }
    return mAggregates.insert_or_assign(key, std::move(result)).first->second;
}

// Gives each column's value in the newest and in the oldest row of the window; these may be null,
// as nulls are not skipped here. An empty window is a good answer with a count of 0 and no values.
const ReadingWindows::Ends& ReadingWindows::EndsOf(const Window& window)
{
    const Window::Key key = window.CacheKey();
    if (auto found = mEnds.find(key); found != mEnds.end())
        return found->second;
    Ends result;
    if (const auto length = PrefetchedLength(window)) {
        ++mPrefetchedAnswers;
        result.ok = true;
        result.count = *length;
        if (*length > 0)
            for (const QString& column : mColumns) {
                const Column& held = *mPrefetched->columns.constFind(column);
                result.newest.insert(column, held.Value(0));
                result.oldest.insert(column, held.Value(*length - 1));
            }
        return mEnds.insert_or_assign(key, std::move(result)).first->second;
    }
    // The count is needed first, both to recognise an empty window and to find the oldest row of a
    // count window.
    const Aggregates& aggregates = AggregatesOf(window);
    if (aggregates.ok && aggregates.count > 0) {
        QStringList quoted{QStringLiteral("Id")};
        for (const QString& column : mColumns)
            quoted << PersistentDatabase::QuoteIdentifier(column);
        const QString select = QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", "));
        QVariantList newestValues;
        // For a window without a start the clause brings its own LIMIT, bound to 1; with a start
        // it has none, so one is added below.
        QString newestSql = select + WindowClause(Window{1, window.start}, newestValues);
        if (window.start)
            newestSql += QStringLiteral(" LIMIT 1");
        QVariantList oldestValues;
        QString oldestSql;
        if (window.start) {
            oldestSql = select + WindowClause(window, oldestValues);
            // The oldest row since a start is the first in ascending order. The replacement works
            // because WindowClause builds its order from the same TimeOrder call, so the two texts
            // must stay identical.
            oldestSql.replace(LumoDatabase::TimeOrder(QStringLiteral("Date"), false),
                              LumoDatabase::TimeOrder(QStringLiteral("Date"), true));
            oldestSql += QStringLiteral(" LIMIT 1");
        } else {
            // Skips to the last row by the count actually found, not the one asked for: a window
            // of 500 reads on a meter with 420 rows uses offset 419. The offset is appended last,
            // after the value of the LIMIT.
            oldestSql = select + WindowClause(Window{1, std::nullopt}, oldestValues) + QStringLiteral(" OFFSET ?");
            oldestValues << aggregates.count - 1;
        }
        const auto newest = mDatabase.SQLSelect(newestSql, newestValues);
        const auto oldest = mDatabase.SQLSelect(oldestSql, oldestValues);
        if (newest && oldest && newest->RecordCount() == 1 && oldest->RecordCount() == 1) {
            result.ok = true;
            result.count = aggregates.count;
            for (const QString& column : mColumns) {
                result.newest.insert(column, newest->Field(column));
                result.oldest.insert(column, oldest->Field(column));
            }
        }
    } else if (aggregates.ok) {
        result.ok = true;  // an empty window
    }
    return mEnds.insert_or_assign(key, std::move(result)).first->second;
}

// Reads the window's full rows from the database, since the prefetch holds only the chosen
// columns. A query without a record set leaves the result unset, which differs from an empty
// vector, and that outcome is kept too.
const std::optional<std::vector<std::shared_ptr<readings::MeterData>>>& ReadingWindows::RowsOf(const Window& window)
{
    const Window::Key key = window.CacheKey();
    if (auto found = mRows.find(key); found != mRows.end())
        return found->second;
    QVariantList values;
    const QString sql = QStringLiteral("SELECT *") + WindowClause(window, values) + QStringLiteral(";");
    std::optional<std::vector<std::shared_ptr<readings::MeterData>>> result;
    if (const storage::RecordSetPtr rows = mDatabase.SQLSelect(sql, values))
        result = readings::MeterData::ReadingsFromRecordSet(*rows);
    return mRows.insert_or_assign(key, std::move(result)).first->second;
}

}  // namespace lumo::events
