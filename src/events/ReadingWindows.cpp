#include "events/ReadingWindows.h"

#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"

#include <QStringList>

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
    // The stored dates carry their own offsets: an hours window compares instants, with a text
    // bound widened so that the index on meter and date still serves.
    values << mMeterRowId;
    QString clause = QStringLiteral(" FROM MeterData WHERE MeterID = ?");
    if (window.start)
        clause += LumoDatabase::RangeClause(QStringLiteral("Date"), window.start, std::nullopt, values);
    clause += QStringLiteral(" ORDER BY Date DESC");
    if (!window.start) {
        clause += QStringLiteral(" LIMIT ?");
        values << window.numberOfReads;
    }
    return clause;
}

const ReadingWindows::Aggregates& ReadingWindows::AggregatesOf(const Window& window)
{
    const QString key = window.CacheKey();
    if (auto found = mAggregates.find(key); found != mAggregates.end())
        return *found;
    Aggregates result;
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
            oldestSql.replace(QStringLiteral(" ORDER BY Date DESC"), QStringLiteral(" ORDER BY Date ASC"));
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
