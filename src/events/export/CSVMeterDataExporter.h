#pragma once

#include "events/export/MeterDataExporter.h"
#include "readings/ExportCells.h"
#include "readings/MeterData.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace lumo::events {

// The CSV export file: UTF-8 without a byte-order mark, rows separated by one line feed and no
// line feed after the last, fields separated by commas, every field between double quotes with
// inner double quotes doubled (RFC 4180). Column titles and cell texts come from the reading
// key catalogue (MeterData::TranslateExportableKey, MeterData::ExportableValues).
class CSVMeterDataExporter : public MeterDataExporter {
    Q_OBJECT

public:
    using MeterDataExporter::MeterDataExporter;
    using MeterDataExporter::Setup;
    ~CSVMeterDataExporter() override;

    void Setup(const QString& name, std::vector<std::shared_ptr<readings::MeterData>> readings,
               const QStringList& keys, const QStringList& headings) override;
    void Setup(const QString& name, std::unique_ptr<ExportReadingSource> source, const QStringList& keys,
               const QStringList& headings) override;

    QString EncodingName() const override { return QStringLiteral("UTF8"); }
    QString FileExtension() const override { return QStringLiteral(".csv"); }
    QString MIMEType() const override { return QStringLiteral("text/csv"); }

    // Appends `text` to `row` as one quoted field (no comma).
    static void AppendQuoted(QString& row, const QString& text);
    // Writes every double quote of row[start, end) twice.
    static void DoubleQuotes(core::ByteWriter& row, qsizetype start);

protected:
    std::optional<QByteArray> ExportHeader(const readings::MeterData& first, const QStringList& headings) override;
    std::optional<QByteArray> ExportRecord(const readings::MeterData& reading, const QStringList& keys) override;

    // Makes the cell text at row[start, end) (UTF-8, after the field's opening quote) its field:
    // `dateColumn` for the cells of a date key. The plain writer doubles the text's quotes and
    // closes the field.
    virtual void FinishField(core::ByteWriter& row, qsizetype start, bool dateColumn) const;
    virtual QString TitleText(const QString& title) const { return title; }

    // Records are written by several threads at once (see MeterDataExporter).
    bool ConcurrentRecords() const override { return true; }

private:
    void ResolveKeys();
    // Per key position, 1 when no rule of the reading's model answers the key for the reading's
    // meter (the catalogue throws and the cell is empty), else 0; learnt at the first reading of
    // each model and meter (the pulse keys depend on the meter's settings). The list stays in
    // place until the next Setup.
    const std::vector<signed char>& UnanswerableKeys(const readings::MeterData& reading,
                                                     const std::vector<readings::MeterData::ResolvedKey>& keys);

    // Per reading model and meter number; guarded by its mutex, cleared by Setup.
    std::mutex mUnanswerableMutex;
    std::map<std::pair<int, qint64>, std::vector<signed char>> mUnanswerable;
    // The export's keys (Keys()), their cell writers and which of them are date keys; set by
    // Setup, then only read.
    QStringList mResolvedKeys;
    std::shared_ptr<const readings::ExportCells> mCells;
    std::vector<bool> mDateColumns;
    // The longest row so far, to size the next row's buffer.
    std::atomic<qsizetype> mRowBytes = 0;
};

// The writer of an export format: 0 plain CSV, 1 spreadsheet CSV (any other value: plain).
std::unique_ptr<CSVMeterDataExporter> MakeCSVExporter(int format, QObject* parent = nullptr);

}  // namespace lumo::events
