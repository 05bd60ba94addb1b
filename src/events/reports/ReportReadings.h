#pragma once

#include "events/export/MeterDataExporter.h"
#include "events/export/ReadingBatches.h"

#include <QDateTime>
#include <QVariantList>

#include <memory>
#include <optional>

namespace lumo::events {

class MeterReport;
class ReportSummary;
class SortedRuns;

// The readings of one report run as its writer takes them (an export's source, read on the
// export's thread): the report's range read from the database file a batch at a time over a
// connection of the run's own (storage::RowBatchCursor), so that a run of any size holds a batch
// of readings at once. A report that summarises has them read in the order of its summary key's
// value (as MeterReport::Summarize sorts them: equal values in the order of the range) and
// summarised on the way (ReportSummary): the writer then takes the summary rows as they are done.
// The engine orders by the dates' instants, or by a number key's own column (a register's steps,
// which only a definition file can name); a summary key that neither serves (a computed value)
// has the range's readings sorted here in runs of a bounded size merged from a temporary file
// (SortedRuns). Only the columns of the report's values and
// its summary key are read (MeterData::ResultColumnsFor); the instants that order the rows are
// selected only by a statement that a statement around it orders.
class ReportReadings final : public ExportReadingSource {
public:
    // The report's range of the meter (its row Id and number); `now` ends a range "since a date".
    // `summary` (null when the report does not summarise) takes the readings.
    ReportReadings(const MeterReport& report, QString databaseFile, qint64 meterId, qint64 meterNumber,
                   const QDateTime& now, std::unique_ptr<ReportSummary> summary);
    ~ReportReadings() override;

    // The statement of the report's readings in the order the run takes them, and its values;
    // empty for a record range that names none. `leftOut` (when given) receives the columns of
    // the readings that the statement leaves out (MeterData::ResultColumns::LeftOut).
    static QString SQL(const MeterReport& report, qint64 meterId, const QDateTime& now, QVariantList& values,
                       QSet<QString>* leftOut = nullptr);
    // The statement the run reads once opened: SQL's, or, where the newest readings that a summary
    // by a date takes are all the meter's readings, the meter's readings read in the order of that
    // date's index rather than sorted (the same rows in the same order).
    const QString& Statement() const { return mSql; }

    QList<qint64> MeterNumbers() const override { return {mMeterNumber}; }
    bool Open() override;
    // Not counted beforehand: a run tells no progress.
    quint64 Total() const override { return 0; }
    std::vector<std::shared_ptr<readings::MeterData>> NextBatch() override;
    QString Failure() const override { return mSortFailure.isEmpty() ? mBatches.Failure() : mSortFailure; }
    quint64 Skipped() const override { return mBatches.Skipped(); }
    void Interrupt() override;
    bool MayCarryAssignedValues() const override { return mSummary != nullptr; }

private:
    // The next readings of the range in the run's order; empty at the end and after a failure.
    std::vector<std::shared_ptr<readings::MeterData>> NextReadings();

    // The newest readings of a meter summarised by a date: whether they are all its readings is
    // asked of the file when the run opens (the columns read, the date's instant column, the
    // meter's row Id and the range's count of readings).
    struct WholeMeterInKeyOrder {
        readings::MeterData::ResultColumns columns;
        QString instant;
        qint64 meterId = 0;
        qint64 limit = 0;
    };
    // The statement of the meter's readings in the order of the date's index when the range takes
    // every one of them; none otherwise, or when the file cannot tell.
    std::optional<QString> WholeMeterSQL(QVariantList& values) const;

    QString mSql;
    QVariantList mValues;
    // The columns of the readings that mSql leaves out.
    QSet<QString> mLeftOut;
    std::optional<WholeMeterInKeyOrder> mWholeMeter;
    QString mDatabaseFile;
    qint64 mMeterNumber;
    std::unique_ptr<ReportSummary> mSummary;
    QString mSummaryKey;
    // A summary key whose values the engine cannot order (neither an instant nor a number column):
    // the range sorted here, in bounded runs.
    bool mSortHere = false;
    std::unique_ptr<SortedRuns> mSorted;
    QString mSortFailure;
    bool mEnded = false;
    ReadingBatches mBatches;
};

}  // namespace lumo::events
