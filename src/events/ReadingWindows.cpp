#include "events/ReadingWindows.h"

#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace lumo::events {

using storage::LumoDatabase;
using storage::PersistentDatabase;

QString ReadingWindows::Window::CacheKey() const
{
    return start ? QStringLiteral("S") + LumoDatabase::SQLDateTimeInGMT(*start) : QStringLiteral("N%1").arg(numberOfReads);
}

ReadingWindows::ReadingWindows(storage::LumoDatabase& database, qint64 meterRowId, QSet<QString> columns)
    : mDatabase(database), mMeterRowId(meterRowId), mColumns(std::move(columns))
{
}

ReadingWindows::~ReadingWindows() = default;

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

// SQLite's order of values for MIN and MAX: numbers (by value), then texts, then blobs; nulls
// take no part (rank 0).
int Rank(storage::StatementRow::CellType type)
{
    using Type = storage::StatementRow::CellType;
    switch (type) {
    case Type::Integer:
    case Type::Real:
        return 1;
    case Type::Text:
        return 2;
    case Type::Blob:
        return 3;
    case Type::Null:
        break;
    }
    return 0;
}

// A cell as MIN and MAX weigh it: its rank, and its number when it is one.
struct Weight {
    int rank = 0;
    double number = 0;
};

bool Less(const Weight& a, const QVariant& valueA, const Weight& b, const QVariant& valueB)
{
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.rank == 1)
        return a.number < b.number;
    if (a.rank == 2)
        return valueA.toString() < valueB.toString();
    return valueA.toByteArray() < valueB.toByteArray();
}

}  // namespace

void ReadingWindows::Prefetch(const std::vector<Window>& windows)
{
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
    const QStringList columns(mColumns.begin(), mColumns.end());
    QStringList selected{LumoDatabase::InstantColumn()};
    for (const QString& column : columns)
        selected << PersistentDatabase::QuoteIdentifier(column);
    const std::size_t columnCount = std::size_t(columns.size());
    // Filled by column position as the engine steps the rows, then filed under the column names.
    struct Columns {
        std::vector<qint64> instants;
        std::vector<std::vector<QVariant>> values;
        std::vector<std::vector<int>> minimum, maximum;
        std::vector<Weight> lowest, highest;  // the weights of the present extremes
    };
    // Each statement gives the newest rows of the meter, newest first: a prefix of all of them.
    const auto read = [&](bool fromEarliest, qint64 limit, Columns& into) {
        into = Columns{};
        into.values.resize(columnCount);
        into.minimum.resize(columnCount);
        into.maximum.resize(columnCount);
        into.lowest.resize(columnCount);
        into.highest.resize(columnCount);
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
        int row = 0;
        return mDatabase.SQLSelectEach(sql, values, [&](const storage::StatementRow& cells) {
            into.instants.push_back(cells.IsNull(0) ? std::numeric_limits<qint64>::min() : cells.Integer(0));
            for (std::size_t i = 0; i < columnCount; ++i) {
                const int position = int(i) + 1;
                // The type before the cell is read, the number after (a conversion may change the type).
                const int rank = Rank(cells.Type(position));
                auto& values = into.values[i];
                values.push_back(cells.Cell(position));
                const Weight weight{rank, rank == 1 ? cells.Real(position) : 0.0};
                int lowest = row == 0 ? -1 : into.minimum[i].back();
                int highest = row == 0 ? -1 : into.maximum[i].back();
                if (weight.rank != 0) {
                    if (lowest < 0 || Less(weight, values.back(), into.lowest[i], values[std::size_t(lowest)])) {
                        lowest = row;
                        into.lowest[i] = weight;
                    }
                    if (highest < 0 || Less(into.highest[i], values[std::size_t(highest)], weight, values.back())) {
                        highest = row;
                        into.highest[i] = weight;
                    }
                }
                into.minimum[i].push_back(lowest);
                into.maximum[i].push_back(highest);
            }
            ++row;
        });
    };
    Prefetched held;
    Columns rows;
    bool ok = true;
    if (earliest) {
        ok = read(true, 0, rows);
        held.earliestStart = earliest;
    }
    if (!earliest || (ok && qint64(rows.instants.size()) < reads)) {
        // The readings windows reach further back than the hours windows.
        ok = read(false, reads, rows);
        held.whole = ok && qint64(rows.instants.size()) < reads;
    }
    if (!ok)
        return;
    held.reads = qint64(rows.instants.size());
    held.instants = std::move(rows.instants);
    for (std::size_t i = 0; i < columnCount; ++i) {
        held.values.insert(columns[int(i)], std::move(rows.values[i]));
        held.minimumRow.insert(columns[int(i)], std::move(rows.minimum[i]));
        held.maximumRow.insert(columns[int(i)], std::move(rows.maximum[i]));
    }
    mPrefetched = std::move(held);
}

std::optional<qint64> ReadingWindows::PrefetchedLength(const Window& window) const
{
    if (!mPrefetched)
        return std::nullopt;
    for (const QString& column : mColumns)
        if (!mPrefetched->values.contains(column))
            return std::nullopt;
    const auto& instants = mPrefetched->instants;
    if (window.start) {
        if (!mPrefetched->whole && (!mPrefetched->earliestStart || *window.start < *mPrefetched->earliestStart))
            return std::nullopt;
        const qint64 start = window.start->toSecsSinceEpoch();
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

const ReadingWindows::Aggregates& ReadingWindows::AggregatesOf(const Window& window)
{
    const QString key = window.CacheKey();
    if (auto found = mAggregates.find(key); found != mAggregates.end())
        return *found;
    Aggregates result;
    if (const auto length = PrefetchedLength(window)) {
        ++mPrefetchedAnswers;
        result.ok = true;
        result.count = *length;
        for (const QString& column : mColumns) {
            const auto& values = mPrefetched->values[column];
            const int lowest = *length > 0 ? mPrefetched->minimumRow[column][std::size_t(*length - 1)] : -1;
            const int highest = *length > 0 ? mPrefetched->maximumRow[column][std::size_t(*length - 1)] : -1;
            result.minMax.insert(column, {lowest < 0 ? QVariant() : values[std::size_t(lowest)],
                                          highest < 0 ? QVariant() : values[std::size_t(highest)]});
        }
        return *mAggregates.insert(key, result);
    }
    QStringList inner{QStringLiteral("1")};
    QStringList outer{QStringLiteral("COUNT(*) AS record_count")};
    const QStringList columns(mColumns.begin(), mColumns.end());
    for (int i = 0; i < columns.size(); ++i) {
        const QString quoted = PersistentDatabase::QuoteIdentifier(columns[i]);
        inner << quoted;
        outer << QStringLiteral("MIN(%1) AS min_%2, MAX(%1) AS max_%2").arg(quoted).arg(i);
    }
    QVariantList values;
    const QString sql = QStringLiteral("SELECT ") + outer.join(QStringLiteral(", ")) + QStringLiteral(" FROM (SELECT ") +
                        inner.join(QStringLiteral(", ")) + WindowClause(window, values) + QStringLiteral(");");
    const storage::RecordSetPtr rows = mDatabase.SQLSelect(sql, values);
    if (rows && rows->RecordCount() == 1) {
        result.ok = true;
        result.count = rows->IntegerValue(QStringLiteral("record_count"));
        for (int i = 0; i < columns.size(); ++i)
            result.minMax.insert(columns[i], {rows->Field(QStringLiteral("min_%1").arg(i)),
                                              rows->Field(QStringLiteral("max_%1").arg(i))});
    }
    return *mAggregates.insert(key, result);
}

const ReadingWindows::Ends& ReadingWindows::EndsOf(const Window& window)
{
    const QString key = window.CacheKey();
    if (auto found = mEnds.find(key); found != mEnds.end())
        return *found;
    Ends result;
    if (const auto length = PrefetchedLength(window)) {
        ++mPrefetchedAnswers;
        result.ok = true;
        result.count = *length;
        if (*length > 0)
            for (const QString& column : mColumns) {
                const auto& values = mPrefetched->values[column];
                result.newest.insert(column, values.front());
                result.oldest.insert(column, values[std::size_t(*length - 1)]);
            }
        return *mEnds.insert(key, result);
    }
    const Aggregates& aggregates = AggregatesOf(window);
    if (aggregates.ok && aggregates.count > 0) {
        QStringList quoted{QStringLiteral("Id")};
        for (const QString& column : mColumns)
            quoted << PersistentDatabase::QuoteIdentifier(column);
        const QString select = QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", "));
        QVariantList newestValues;
        QString newestSql = select + WindowClause(Window{1, window.start}, newestValues);
        if (window.start)
            newestSql += QStringLiteral(" LIMIT 1");
        QVariantList oldestValues;
        QString oldestSql;
        if (window.start) {
            oldestSql = select + WindowClause(window, oldestValues);
            oldestSql.replace(LumoDatabase::TimeOrder(QStringLiteral("Date"), false),
                              LumoDatabase::TimeOrder(QStringLiteral("Date"), true));
            oldestSql += QStringLiteral(" LIMIT 1");
        } else {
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
    return *mEnds.insert(key, result);
}

const std::optional<std::vector<std::shared_ptr<readings::MeterData>>>& ReadingWindows::RowsOf(const Window& window)
{
    const QString key = window.CacheKey();
    if (auto found = mRows.find(key); found != mRows.end())
        return *found;
    QVariantList values;
    const QString sql = QStringLiteral("SELECT *") + WindowClause(window, values) + QStringLiteral(";");
    std::optional<std::vector<std::shared_ptr<readings::MeterData>>> result;
    if (const storage::RecordSetPtr rows = mDatabase.SQLSelect(sql, values))
        result = readings::MeterData::ReadingsFromRecordSet(*rows);
    return *mRows.insert(key, std::move(result));
}

}  // namespace lumo::events
