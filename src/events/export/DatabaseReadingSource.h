#pragma once

#include "events/export/MeterDataExporter.h"
#include "events/export/ReadingBatches.h"
#include "storage/RecordSet.h"

#include <QDateTime>
#include <QVariantList>

#include <optional>

namespace lumo::events {

// The readings of some meters over a range of whole days, read from the application database
// file a batch at a time over a connection of the export's own (storage::RowBatchCursor). The
// range runs from 00:00:00 of the start date to 23:59:59 of the end date, each in its own
// offset; an absent date leaves that side open. Readings are matched on their meter date and
// come in the order of their instants (a clock set back by a daylight-saving change does not
// reorder them), then by row.
class DatabaseReadingSource final : public ExportReadingSource {
public:
    DatabaseReadingSource(QString databaseFile, QList<qint64> meterIds, QList<qint64> meterNumbers,
                          std::optional<QDateTime> start, std::optional<QDateTime> end);
    ~DatabaseReadingSource() override;

    QList<qint64> MeterNumbers() const override { return mMeterNumbers; }
    bool Open() override;
    quint64 Total() const override { return mTotal; }
    std::vector<std::shared_ptr<readings::MeterData>> NextBatch() override;
    QString Failure() const override { return mBatches.Failure(); }  // after NextBatch gave an empty batch
    void Interrupt() override;

    // The statement and its values (also what the benchmark gives the sqlite shell).
    static QString SQL(int meterCount, const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                       QVariantList& values);
    // Rows that could not be turned into readings so far (left out of the export); read it after
    // NextBatch gave an empty batch.
    int SkippedRows() const { return int(mBatches.Skipped()); }
    quint64 Skipped() const override { return mBatches.Skipped(); }

private:
    // The WHERE condition of SQL, its values appended to `values`.
    static QString Condition(int meterCount, const std::optional<QDateTime>& start,
                             const std::optional<QDateTime>& end, QVariantList& values);

    QString mDatabaseFile;
    QList<qint64> mMeterIds;
    QList<qint64> mMeterNumbers;
    std::optional<QDateTime> mStart;
    std::optional<QDateTime> mEnd;
    ReadingBatches mBatches;
    quint64 mTotal = 0;
};

}  // namespace lumo::events
