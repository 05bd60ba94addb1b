#include "events/reports/ReportReadings.h"

#include "core/util/RuntimeException.h"
#include "events/reports/MeterReport.h"
#include "events/reports/ReportSummary.h"
#include "events/reports/SortedRuns.h"
#include "meters/Meter.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/RowBatchCursor.h"
#include "storage/StatementRow.h"

#include <algorithm>

namespace lumo::events {

using readings::MeterData;

namespace {

constexpr int kBatchRows = 1000;

// Whether two instants of the date's index are one to the engine's DISTINCT: both unknown, or
// the same number.
bool SameInstant(const storage::StatementRow::Number& a, const storage::StatementRow::Number& b)
{
    using Type = storage::StatementRow::CellType;
    if (a.type == Type::Null || b.type == Type::Null)
        return a.type == b.type;
    if (a.type == Type::Integer && b.type == Type::Integer)
        return a.integer == b.integer;
    return a.real == b.real;
}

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

// What the engine orders the range by for a summary key without an instant: the key's own column
// for a number key of a meter's readings; empty when only the summary's own comparison can order
// them.
QString EngineOrderOf(const MeterReport& report)
{
    const auto meter = report.SelectedMeter();
    if (!meter || meter->IsZTower())
        return {};
    return MeterData::OrderExpressionFor(report.SummaryKey);
}

// The columns a run of the report reads: those of its values and its summary key, and the dates'
// instants where a statement around the range's orders its rows by them (`wrapped`: the outer
// statement orders only what the inner one selects). A statement orders by the columns of its own
// table without selecting them: the engine is not asked for cells no reading is read from.
MeterData::ResultColumns ColumnsOf(const MeterReport& report, bool wrapped)
{
    using storage::LumoDatabase;
    QStringList keys = report.ColumnNames;
    if (report.Summarizing())
        keys << report.SummaryKey;
    QStringList instants;
    if (wrapped)
        instants << LumoDatabase::InstantColumnFor(QStringLiteral("Date"))
                 << LumoDatabase::InstantColumnFor(QStringLiteral("ComputerDate"));
    return MeterData::ResultColumnsFor(keys, instants);
}

// The order the range's own statement gives, which equal values of a summary key keep; empty for
// a record range that names none.
QString RangeOrderOf(const MeterReport& report)
{
    using storage::LumoDatabase;
    switch (report.RecordRange) {
    case 0:
        return LumoDatabase::TimeOrder(QStringLiteral("Date"), false);
    case 1:
    case 2:
        return LumoDatabase::TimeOrder(QStringLiteral("ComputerDate"), true);
    default:
        return {};
    }
}

}  // namespace

ReportReadings::ReportReadings(const MeterReport& report, QString databaseFile, qint64 meterId, qint64 meterNumber,
                               const QDateTime& now, std::unique_ptr<ReportSummary> summary)
    : mDatabaseFile(std::move(databaseFile)), mMeterNumber(meterNumber), mSummary(std::move(summary))
{
    mSql = SQL(report, meterId, now, mValues, &mLeftOut);
    if (mSummary) {
        mSummaryKey = report.SummaryKey;
        mSortHere = OrderColumnOf(mSummaryKey).isEmpty() && EngineOrderOf(report).isEmpty();
    }
    // The newest readings by a date are sorted by it unless they are the meter's every reading.
    const QString column = report.Summarizing() ? OrderColumnOf(report.SummaryKey) : QString();
    if (!column.isEmpty() && report.RecordRange == 0 && report.MaximumRecordCount != 0 && !mSql.isEmpty())
        mWholeMeter = WholeMeterInKeyOrder{ColumnsOf(report, false),
                                           storage::LumoDatabase::InstantColumnFor(column), meterId,
                                           report.MaximumRecordCount};
}

ReportReadings::~ReportReadings() = default;

QString ReportReadings::SQL(const MeterReport& report, qint64 meterId, const QDateTime& now, QVariantList& values,
                           QSet<QString>* leftOut)
{
    using storage::LumoDatabase;
    values = {meterId};
    QString sql;
    // Only the columns of the report's values and its summary key (and what orders the rows) are
    // read; the rest of each reading stays at its defaults.
    const QString summaryColumn = report.Summarizing() ? OrderColumnOf(report.SummaryKey) : QString();
    const QString engineOrder =
        report.Summarizing() && summaryColumn.isEmpty() ? EngineOrderOf(report) : QString();
    const QString rangeOrder = RangeOrderOf(report);
    // A summary whose order is not the range's own orders the range's rows in a statement around it.
    const bool wrapped = !engineOrder.isEmpty() ||
                         (!summaryColumn.isEmpty() && rangeOrder != LumoDatabase::TimeOrder(summaryColumn, true));
    const MeterData::ResultColumns read = ColumnsOf(report, wrapped);
    if (leftOut)
        *leftOut = read.LeftOut;
    const QString& columns = read.Terms;
    switch (report.RecordRange) {
    case 0:
        sql = LumoDatabase::NewestReadingsSQL(false, columns);
        values << report.MaximumRecordCount;
        break;
    case 1:
    case 2: {
        const bool since = report.RecordRange == 1;
        sql = LumoDatabase::ReadingsInRangeSQL(since ? report.SinceDate : report.BetweenFromDate,
                                               since ? std::optional<QDateTime>(now) : report.BetweenToDate, true,
                                               true, values, columns);
        break;
    }
    default:
        values.clear();
        return {};
    }
    if (!wrapped)
        return sql;
    // The outer statement selects only what the readings are read from.
    const QString outer = QStringLiteral("SELECT ") + ColumnsOf(report, false).Terms + QStringLiteral(" FROM (") +
                          sql + QStringLiteral(") ORDER BY ");
    // A number key's own column, in the engine's sorter (whose memory is bounded: it spills to
    // temporary files of its own), equal values in the order of the range.
    if (!engineOrder.isEmpty())
        return outer + engineOrder + QStringLiteral(" ASC, ") + rangeOrder;
    return outer + LumoDatabase::InstantColumnFor(summaryColumn) + QStringLiteral(" ASC, ") + rangeOrder;
}

// The range's readings sorted by the date cost a sort of whole rows; when they are every reading
// of the meter, the meter's readings are read in the order of the date's index instead. Readings
// stored after the count (with higher row Ids) stay out, as they would have stayed out of the
// range read at the count. Where two readings share the date's instant, the engine orders only
// those (as the range does, newest first); where none do, the index's order is the whole order,
// and where the row Ids rise along it too, it is the order of the table's own rows.
std::optional<QString> ReportReadings::WholeMeterSQL(QVariantList& values) const
{
    using storage::LumoDatabase;
    using storage::RowBatchCursor;
    const WholeMeterInKeyOrder& whole = *mWholeMeter;
    // One pass over the date's index: the meter's readings, its first and last row Id, whether the
    // Ids rise along it, and whether two of them share an instant (the unknown ones as one, as the
    // order puts them together). A meter with more readings than the range takes is known at the
    // first one over.
    RowBatchCursor probe(mDatabaseFile,
                         QStringLiteral("SELECT ") + whole.instant +
                             QStringLiteral(", Id FROM MeterData WHERE MeterID = ? ORDER BY ") + whole.instant,
                         {whole.meterId});
    qint64 count = 0;
    qint64 firstId = 0;
    qint64 lastId = 0;
    bool shared = false;
    bool rising = true;
    storage::StatementRow::Number previous;
    qint64 previousId = 0;
    const auto step = [&](const storage::StatementRow& row) {
        const storage::StatementRow::Number instant = row.NumberAt(0);
        const qint64 id = row.Integer(1);
        if (count > 0) {
            shared = shared || SameInstant(instant, previous);
            rising = rising && id > previousId;
        } else {
            firstId = id;
        }
        previous = instant;
        previousId = id;
        lastId = std::max(lastId, id);
        ++count;
    };
    const auto overTheRange = [&] { return whole.limit >= 0 && count > whole.limit; };
    while (probe.IsOpen() && !overTheRange())
        if (!probe.NextRows(kBatchRows, step))
            break;
    // The range takes every reading (a negative count takes all).
    if (!probe.IsOpen() || !probe.ErrorMessage().isEmpty() || overTheRange())
        return std::nullopt;
    // Readings stored in the order of their dates, none sharing one, are in that order by their
    // row Ids: where they are most of the rows between their first and last Id, the table is read
    // straight along those Ids ("+MeterID": not through the meter's index), which costs less than
    // a look-up of each row from the date's index.
    if (count > 0 && rising && !shared && lastId - firstId < count + count / 2) {
        values = {whole.meterId, firstId, lastId};
        return QStringLiteral("SELECT ") + whole.columns.Terms +
               QStringLiteral(" FROM MeterData WHERE +MeterID = ? AND Id BETWEEN ? AND ? ORDER BY Id");
    }
    values = {whole.meterId, lastId};
    // "+Id": the bound is checked on each row, so that the planner keeps to the date's index.
    const QString order = shared ? whole.instant + QStringLiteral(" ASC, ") +
                                       LumoDatabase::TimeOrder(QStringLiteral("Date"), false)
                                 : whole.instant + QStringLiteral(" ASC, Id ASC");
    return QStringLiteral("SELECT ") + whole.columns.Terms +
           QStringLiteral(" FROM MeterData WHERE MeterID = ? AND +Id <= ? ORDER BY ") + order;
}

bool ReportReadings::Open()
{
    if (mSql.isEmpty()) {
        mEnded = true;
        return true;
    }
    // A file that cannot tell keeps the range's own statement, which then tells its failure.
    if (mWholeMeter) {
        QVariantList values;
        if (auto sql = WholeMeterSQL(values)) {
            mSql = *std::move(sql);
            mLeftOut = mWholeMeter->columns.LeftOut;
            mValues = std::move(values);
        }
        mWholeMeter.reset();
    }
    auto cursor = mBatches.OpenCursor(mDatabaseFile, mSql, mValues);
    if (!cursor)
        return false;
    mBatches.ReadFrom(std::move(cursor), mLeftOut);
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
            if (Failure().isEmpty() && !mBatches.Interrupted())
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
    if (!mSortFailure.isEmpty())
        return {};
    try {
        if (!mSorted) {
            mSorted = std::make_unique<SortedRuns>(mSummaryKey);
            for (auto batch = mBatches.Next(); !batch.empty(); batch = mBatches.Next())
                mSorted->Add(batch);
            if (!mBatches.Failure().isEmpty() || mBatches.Interrupted()) {
                mSorted.reset();
                return {};
            }
            mSorted->Finish();
        }
        auto batch = mSorted->Next(std::size_t(kBatchRows));
        if (batch.empty())
            mSorted.reset(); // its file goes at once
        return batch;
    } catch (const core::RuntimeException& failure) {
        mSortFailure = failure.Message();
        mSorted.reset();
        return {};
    }
}

void ReportReadings::Interrupt()
{
    mBatches.Interrupt();
}

}  // namespace lumo::events
