#include "events/reports/ReportReadings.h"

#include "events/reports/MeterReport.h"
#include "events/reports/ReportSummary.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/RowBatchCursor.h"

namespace lumo::events {

using readings::MeterData;

namespace {

constexpr int kBatchRows = 1000;

// The column whose instant orders the values of a summary key as the summary compares them (its
// dates by their instants); empty when the key's values are no such dates.
QString OrderColumnOf(const QString& summaryKey)
{
    const QString key = MeterData::GeneralizeKey(summaryKey);
    if (key.compare(QStringLiteral("Computer Date"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("ComputerDate");
    if (key.compare(QStringLiteral("Meter Date"), Qt::CaseInsensitive) == 0 ||
        key.compare(QStringLiteral("Local Date"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Date");
    return {};
}

}  // namespace

ReportReadings::ReportReadings(const MeterReport& report, QString databaseFile, qint64 meterId, qint64 meterNumber,
                               const QDateTime& now, std::unique_ptr<ReportSummary> summary)
    : mDatabaseFile(std::move(databaseFile)), mMeterNumber(meterNumber), mSummary(std::move(summary))
{
    mSql = SQL(report, meterId, now, mValues);
    if (mSummary) {
        mSummaryKey = report.SummaryKey;
        mSortHere = OrderColumnOf(mSummaryKey).isEmpty();
    }
}

ReportReadings::~ReportReadings() = default;

QString ReportReadings::SQL(const MeterReport& report, qint64 meterId, const QDateTime& now, QVariantList& values)
{
    using storage::LumoDatabase;
    values = {meterId};
    QString sql;
    // The order the range's own statement gives, which equal values of the summary key keep.
    QString rangeOrder;
    switch (report.RecordRange) {
    case 0:
        sql = LumoDatabase::NewestReadingsSQL(false);
        values << report.MaximumRecordCount;
        rangeOrder = LumoDatabase::TimeOrder(QStringLiteral("Date"), false);
        break;
    case 1:
    case 2: {
        const bool since = report.RecordRange == 1;
        sql = LumoDatabase::ReadingsInRangeSQL(since ? report.SinceDate : report.BetweenFromDate,
                                               since ? std::optional<QDateTime>(now) : report.BetweenToDate, true,
                                               true, values);
        rangeOrder = LumoDatabase::TimeOrder(QStringLiteral("ComputerDate"), true);
        break;
    }
    default:
        values.clear();
        return {};
    }
    if (!report.Summarizing())
        return sql;
    const QString column = OrderColumnOf(report.SummaryKey);
    const QString keyOrder = LumoDatabase::TimeOrder(column, true);
    // Already in that order when the range is ordered by the key's own instant.
    if (column.isEmpty() || rangeOrder == keyOrder)
        return sql;
    return QStringLiteral("SELECT * FROM (") + sql + QStringLiteral(") ORDER BY ") +
           LumoDatabase::InstantColumnFor(column) + QStringLiteral(" ASC, ") + rangeOrder;
}

bool ReportReadings::Open()
{
    if (mSql.isEmpty()) {
        mEnded = true;
        return true;
    }
    auto cursor = mBatches.OpenCursor(mDatabaseFile, mSql, mValues);
    if (!cursor)
        return false;
    mBatches.ReadFrom(std::move(cursor));
    return true;
}

std::vector<std::shared_ptr<MeterData>> ReportReadings::NextBatch()
{
    if (!mSummary)
        return NextReadings();
    // The summary rows that the next readings complete (those of the last ones at the end).
    std::vector<std::shared_ptr<MeterData>> rows;
    while (rows.empty() && !mEnded) {
        const auto readings = NextReadings();
        if (readings.empty()) {
            mEnded = true;
            if (mBatches.Failure().isEmpty() && !mBatches.Interrupted())
                mSummary->Finish(rows);
            break;
        }
        for (const auto& reading : readings)
            mSummary->Add(reading, rows);
    }
    return rows;
}

std::vector<std::shared_ptr<MeterData>> ReportReadings::NextReadings()
{
    if (!mSortHere)
        return mBatches.Next();
    if (mNextSorted == 0 && mSorted.empty()) {
        for (auto batch = mBatches.Next(); !batch.empty(); batch = mBatches.Next())
            mSorted.insert(mSorted.end(), batch.begin(), batch.end());
        if (!mBatches.Failure().isEmpty())
            return {};
        ReportSummary::SortBySummaryKey(mSummaryKey, mSorted);
    }
    std::vector<std::shared_ptr<MeterData>> batch;
    while (mNextSorted < mSorted.size() && batch.size() < std::size_t(kBatchRows))
        batch.push_back(std::move(mSorted[mNextSorted++]));
    return batch;
}

void ReportReadings::Interrupt()
{
    mBatches.Interrupt();
}

}  // namespace lumo::events
