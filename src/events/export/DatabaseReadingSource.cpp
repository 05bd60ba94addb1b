#include "events/export/DatabaseReadingSource.h"

#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/RowBatchCursor.h"

namespace lumo::events {

namespace {

constexpr int kBatchRows = 1000;

}  // namespace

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

QString DatabaseReadingSource::Condition(int meterCount, const std::optional<QDateTime>& start,
                                         const std::optional<QDateTime>& end, QVariantList& values)
{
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
    if (mMeterIds.isEmpty())
        return true;
    QVariantList values;
    for (qint64 id : mMeterIds)
        values << id;
    const QString sql = SQL(int(mMeterIds.size()), mStart, mEnd, values);
    auto cursor = std::make_unique<storage::RowBatchCursor>(mDatabaseFile, sql, values);
    if (!cursor->IsOpen()) {
        mFailure = QStringLiteral("The readings could not be read: %1").arg(cursor->ErrorMessage());
        return false;
    }
    // Counted without the ordering, which would sort every row once more.
    QVariantList countValues;
    for (qint64 id : mMeterIds)
        countValues << id;
    const QString condition = Condition(int(mMeterIds.size()), mStart, mEnd, countValues);
    const qint64 count = cursor->Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE ") + condition, countValues);
    if (count < 0) {
        mFailure = QStringLiteral("The readings could not be read: %1").arg(cursor->ErrorMessage());
        return false;
    }
    mTotal = quint64(count);
    std::lock_guard lock(mCursorMutex);
    mCursor = std::move(cursor);
    if (mInterrupted)
        mCursor->Interrupt();
    return true;
}

// The next readings, read straight from the rows as the cursor steps them. The export's reader
// stage calls it beside the stages that make and write the batches before (the export's one
// read-ahead).
std::vector<std::shared_ptr<readings::MeterData>> DatabaseReadingSource::NextBatch()
{
    if (!mCursor)
        return {};
    for (;;) {
        if (mInterrupted)
            return {};
        QStringList errors;
        bool any = false;
        auto readings = readings::MeterData::ReadingsFromRows(
            [this](const std::function<void(const storage::StatementRow&)>& each) {
                return mCursor->NextRows(kBatchRows, each);
            },
            any, &errors);
        mSkipped += int(errors.size());
        if (!any) {
            if (!mCursor->AtEnd() || !mCursor->ErrorMessage().isEmpty())
                mFailure = QStringLiteral("The readings could not be read: %1").arg(mCursor->ErrorMessage());
            return {};
        }
        if (!readings.empty())
            return readings;
    }
}

void DatabaseReadingSource::Interrupt()
{
    mInterrupted = true;
    std::lock_guard lock(mCursorMutex);
    if (mCursor)
        mCursor->Interrupt();
}

}  // namespace lumo::events
