/*
 * Builds one parameterised query for the chosen meters and dates, then passes its rows on in
 * batches. Open must come first: it opens the cursor, counts the matching rows for Total and hands
 * the cursor to mBatches, which NextBatch then drains. The row query and the count share
 * Condition, so both select by the same meters and range.
 */
#include "events/export/DatabaseReadingSource.h"

#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/RowBatchCursor.h"

namespace lumo::events {

DatabaseReadingSource::DatabaseReadingSource(QString databaseFile, QList<qint64> meterIds,
                                             QList<qint64> meterNumbers, std::optional<QDateTime> start,
                                             std::optional<QDateTime> end)
    : mDatabaseFile(std::move(databaseFile)),
      mMeterIds(std::move(meterIds)),
      mMeterNumbers(std::move(meterNumbers)),
      mStart(std::move(start)),
      mEnd(std::move(end))
{
}

DatabaseReadingSource::~DatabaseReadingSource() = default;

QString DatabaseReadingSource::SQL(int meterCount, const std::optional<QDateTime>& start,
                                   const std::optional<QDateTime>& end, QVariantList& values)
{
    return QStringLiteral("SELECT * FROM MeterData WHERE ") + Condition(meterCount, start, end, values) +
           QStringLiteral(" ORDER BY ") + storage::LumoDatabase::TimeOrder(QStringLiteral("Date"), true);
}

// Appends only the range values, so the caller must already have put meterCount ids in `values`:
// the id placeholders come first in the text. Three meters give "MeterID IN (?,?,?)", one gives
// "MeterID = ?".
QString DatabaseReadingSource::Condition(int meterCount, const std::optional<QDateTime>& start,
                                         const std::optional<QDateTime>& end, QVariantList& values)
{
    // Copies, because PrepareRange takes the bounds by reference and the caller's must stay as
    // given.
    std::optional<QDateTime> first = start;
    std::optional<QDateTime> last = end;
    storage::LumoDatabase::PrepareRange(first, last, false);
    QStringList marks;
    for (int i = 0; i < meterCount; ++i)
        marks << QStringLiteral("?");
    const QString meters = meterCount == 1 ? QStringLiteral("MeterID = ?")
                                           : QStringLiteral("MeterID IN (") + marks.join(QLatin1Char(',')) +
                                                 QLatin1Char(')');
    QVariantList rangeValues;
    const QString clause = storage::LumoDatabase::RangeClause(QStringLiteral("Date"), first, last, rangeValues);
    values += rangeValues;
    return meters + clause;
}

bool DatabaseReadingSource::Open()
{
    // No meters is a success with a total of 0; going on would build an empty "IN ()" list.
    if (mMeterIds.isEmpty())
        return true;
    QVariantList values;
    for (qint64 id : mMeterIds)
        values << id;
    const QString sql = SQL(int(mMeterIds.size()), mStart, mEnd, values);
    auto cursor = mBatches.OpenCursor(mDatabaseFile, sql, values);
    if (!cursor)
        return false;
    // Counted without the ordering, which would sort every row once more.
    QVariantList countValues;
    for (qint64 id : mMeterIds)
        countValues << id;
    const QString condition = Condition(int(mMeterIds.size()), mStart, mEnd, countValues);
    const qint64 count = cursor->Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE ") + condition, countValues);
    // A negative count means failure; mBatches takes it from the cursor here, before the cursor is
    // destroyed on return.
    if (count < 0) {
        mBatches.FailWith(*cursor);
        return false;
    }
    mTotal = quint64(count);
    // Ownership moves here, so the count has to be taken before.
    mBatches.ReadFrom(std::move(cursor));
    return true;
}

// The export's reader stage calls it beside the stages that make and write the batches before
// (the export's one read-ahead).
std::vector<std::shared_ptr<readings::MeterData>> DatabaseReadingSource::NextBatch()
{
    return mBatches.Next();
}

void DatabaseReadingSource::Interrupt()
{
    mBatches.Interrupt();
}

}  // namespace lumo::events
