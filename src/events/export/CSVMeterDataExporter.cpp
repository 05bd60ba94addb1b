#include "events/export/CSVMeterDataExporter.h"

#include "events/export/ExcelMeterDataExporter.h"

#include "core/util/ByteWriter.h"
#include "readings/ExportCells.h"
#include "readings/KeyNotFoundException.h"
#include "readings/MeterData.h"

#include <cstring>

namespace lumo::events {

using readings::MeterData;

namespace {

const QByteArray& LineFeed()
{
    static const QByteArray separator("\n");
    return separator;
}

bool IsDateKey(const QString& key)
{
    static const QStringList dateKeys{
        QStringLiteral("Meter Date"),    QStringLiteral("Meter Date (Localized)"),
        QStringLiteral("Computer Date"), QStringLiteral("Computer Date (Localized)"),
        QStringLiteral("Local Date"),    QStringLiteral("Local Date (Localized)")};
    return dateKeys.contains(key, Qt::CaseInsensitive);
}

}  // namespace

CSVMeterDataExporter::~CSVMeterDataExporter()
{
    StopAndWait();
}

void CSVMeterDataExporter::Setup(const QString& name, std::vector<std::shared_ptr<MeterData>> readings,
                                 const QStringList& keys, const QStringList& headings)
{
    MeterDataExporter::Setup(name, std::move(readings), keys, headings, LineFeed());
    ResolveKeys();
}

void CSVMeterDataExporter::Setup(const QString& name, std::unique_ptr<ExportReadingSource> source,
                                 const QStringList& keys, const QStringList& headings)
{
    MeterDataExporter::Setup(name, std::move(source), keys, headings, LineFeed());
    ResolveKeys();
}

// Only after the base has accepted the setup: a setup refused while an export runs must leave
// that export's caches alone, since its record writers hold references into them.
void CSVMeterDataExporter::ResolveKeys()
{
    {
        std::lock_guard lock(mUnanswerableMutex);
        mUnanswerable.clear();
    }
    mResolvedKeys = Keys();
    mCells = std::make_shared<const readings::ExportCells>(mResolvedKeys);
    mDateColumns.clear();
    for (const QString& key : mResolvedKeys)
        mDateColumns.push_back(IsDateKey(key));
}

void CSVMeterDataExporter::AppendQuoted(QString& row, const QString& text)
{
    row += QLatin1Char('"');
    if (text.contains(QLatin1Char('"'))) {
        QString doubled = text;
        doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        row += doubled;
    } else {
        row += text;
    }
    row += QLatin1Char('"');
}

std::optional<QByteArray> CSVMeterDataExporter::ExportHeader(const MeterData& first, const QStringList& headings)
{
    QString row;
    bool firstField = true;
    for (const QString& heading : headings) {
        if (!firstField)
            row += QLatin1Char(',');
        firstField = false;
        AppendQuoted(row, TitleText(first.TranslateExportableKey(heading)));
    }
    return row.toUtf8();
}

const std::vector<signed char>& CSVMeterDataExporter::UnanswerableKeys(
    const MeterData& reading, const std::vector<MeterData::ResolvedKey>& keys)
{
    std::lock_guard lock(mUnanswerableMutex);
    std::vector<signed char>& known = mUnanswerable[{reading.MeterModel, reading.MeterNumber}];
    if (known.size() != keys.size()) {
        known.assign(keys.size(), 0);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            try {
                (void)reading.Value(keys[i]);
            } catch (const readings::KeyNotFoundException&) {
                known[i] = 1;
            } catch (const std::exception&) {
            }
        }
    }
    return known;
}

std::optional<QByteArray> CSVMeterDataExporter::ExportRecord(const MeterData& reading, const QStringList& keys)
{
    // Each key is found in the catalogue once per export (Setup), not once per cell.
    std::shared_ptr<const readings::ExportCells> cells = mCells;
    std::vector<bool> dateColumns;
    // The export's own keys share their list with Keys(): known without comparing each key.
    const bool ownKeys = keys.constData() == mResolvedKeys.constData() ? keys.size() == mResolvedKeys.size()
                                                                       : keys == mResolvedKeys;
    if (!ownKeys) {
        cells = std::make_shared<const readings::ExportCells>(keys);
        for (const QString& key : keys)
            dateColumns.push_back(IsDateKey(key));
    }
    const std::vector<bool>& dates = ownKeys ? mDateColumns : dateColumns;
    const std::vector<MeterData::ResolvedKey>& resolved = cells->Keys();

    const MeterData::MeterScope meterOfRow(reading);
    QByteArray row;
    core::ByteWriter out(row, mRowBytes.load(std::memory_order_relaxed) + 64);
    if (ReadingsMayCarryAssignedValues() && reading.HasAssignedValues()) {
        for (std::size_t i = 0; i < resolved.size(); ++i) {
            for (const QString& text : reading.ExportableValues(resolved[i], QString())) {
                if (out.Size() > 0)
                    out.Put(',');
                out.Put('"');
                const qsizetype start = out.Size();
                const QByteArray bytes = text.toUtf8();
                out.Put(bytes.constData(), bytes.size());
                FinishField(out, start, dates[i]);
            }
        }
        out.Finish();
        return row;
    }
    // Without assigned values each key gives exactly one cell, written straight into the row. A
    // key that no rule of the reading's model answers for its meter would make the catalogue
    // throw (and catch) at every cell: that is learnt once per model, meter and key, and the
    // cell left empty.
    const std::vector<signed char>& unanswerable = UnanswerableKeys(reading, resolved);
    const readings::ExportCells::Row cellsOfRow(reading);
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        if (i > 0)
            out.Put(',');
        out.Put('"');
        const qsizetype start = out.Size();
        if (!unanswerable[i])
            cells->Append(cellsOfRow, i, out);
        FinishField(out, start, dates[i]);
    }
    out.Finish();
    if (row.size() > mRowBytes.load(std::memory_order_relaxed))
        mRowBytes.store(row.size(), std::memory_order_relaxed);
    return row;
}

void CSVMeterDataExporter::DoubleQuotes(core::ByteWriter& row, qsizetype start)
{
    // One pass counts them; most cells are short and hold no quote at all.
    const qsizetype size = row.Size();
    const char* const cell = row.Data();
    qsizetype quotes = 0;
    for (qsizetype i = start; i < size; ++i)
        quotes += cell[i] == '"';
    if (quotes == 0)
        return;
    // From the end, so that each byte moves once.
    char* const data = row.Room(quotes) - size;
    qsizetype from = size;
    for (qsizetype to = size + quotes; from > start;) {
        const char c = data[--from];
        data[--to] = c;
        if (c == '"')
            data[--to] = '"';
    }
    row.Advance(data + size + quotes);
}

void CSVMeterDataExporter::FinishField(core::ByteWriter& row, qsizetype start, bool) const
{
    DoubleQuotes(row, start);
    row.Put('"');
}

std::unique_ptr<CSVMeterDataExporter> MakeCSVExporter(int format, QObject* parent)
{
    if (format == 1)
        return std::make_unique<ExcelMeterDataExporter>(parent);
    return std::make_unique<CSVMeterDataExporter>(parent);
}

}  // namespace lumo::events
