#include "events/export/CSVMeterDataExporter.h"

#include "readings/KeyNotFoundException.h"
#include "readings/MeterData.h"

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

ExcelMeterDataExporter::~ExcelMeterDataExporter()
{
    StopAndWait();
}

void CSVMeterDataExporter::Setup(const QString& name, std::vector<std::shared_ptr<MeterData>> readings,
                                 const QStringList& keys, const QStringList& headings)
{
    mUnanswerable.clear();
    MeterDataExporter::Setup(name, std::move(readings), keys, headings, LineFeed());
    ResolveKeys();
}

void CSVMeterDataExporter::Setup(const QString& name, std::unique_ptr<ExportReadingSource> source,
                                 const QStringList& keys, const QStringList& headings)
{
    mUnanswerable.clear();
    MeterDataExporter::Setup(name, std::move(source), keys, headings, LineFeed());
    ResolveKeys();
}

void CSVMeterDataExporter::ResolveKeys()
{
    mResolvedKeys = Keys();
    mResolved.clear();
    for (const QString& key : mResolvedKeys)
        mResolved.push_back(MeterData::Resolve(key));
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

std::vector<signed char> CSVMeterDataExporter::UnanswerableKeys(const MeterData& reading,
                                                                 const std::vector<MeterData::ResolvedKey>& keys)
{
    std::lock_guard lock(mUnanswerableMutex);
    std::vector<signed char>& known = mUnanswerable[reading.MeterModel];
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
    std::vector<MeterData::ResolvedKey> ownKeys;
    if (keys != mResolvedKeys) {
        for (const QString& key : keys)
            ownKeys.push_back(MeterData::Resolve(key));
    }
    const std::vector<MeterData::ResolvedKey>& resolved = keys == mResolvedKeys ? mResolved : ownKeys;

    const MeterData::MeterScope meterOfRow(reading);
    QString row;
    row.reserve(1024);
    bool firstField = true;
    const auto appendField = [&](const QString& key, const QString& text) {
        if (!firstField)
            row += QLatin1Char(',');
        firstField = false;
        AppendQuoted(row, CellText(key, text));
    };
    if (ReadingsMayCarryAssignedValues()) {
        for (const MeterData::ResolvedKey& key : resolved)
            for (const QString& text : reading.ExportableValues(key, QString()))
                appendField(key.Text, text);
        return row.toUtf8();
    }
    // Readings fresh from the database carry no assigned values, so each key gives exactly one
    // cell. A key that no rule of the reading's model answers would make the catalogue throw (and
    // catch) at every cell: that is learnt once per model and key, and the cell left empty.
    const std::vector<signed char> unanswerable = UnanswerableKeys(reading, resolved);
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        const MeterData::ResolvedKey& key = resolved[i];
        appendField(key.Text, unanswerable[i] ? QString() : reading.ExportableValue(key, QString()));
    }
    return row.toUtf8();
}

QString CSVMeterDataExporter::CellText(const QString&, const QString& text) const
{
    return text;
}

bool ExcelMeterDataExporter::LooksLikeFormula(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar lead = text.front();
    if (lead != QLatin1Char('=') && lead != QLatin1Char('+') && lead != QLatin1Char('-') &&
        lead != QLatin1Char('@') && lead != QLatin1Char('\t') && lead != QLatin1Char('\r'))
        return false;
    // A number is no formula, whichever decimal separator the export's number format wrote.
    bool number = false;
    text.toDouble(&number);
    if (!number && text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.')))
        QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&number);
    return !number;
}

QString ExcelMeterDataExporter::CellText(const QString& key, const QString& text) const
{
    if (IsDateKey(key))
        return QStringLiteral("=\"") + text + QLatin1Char('"');
    return LooksLikeFormula(text) ? QLatin1Char('\'') + text : text;
}

QString ExcelMeterDataExporter::TitleText(const QString& title) const
{
    return LooksLikeFormula(title) ? QLatin1Char('\'') + title : title;
}

std::unique_ptr<CSVMeterDataExporter> MakeCSVExporter(int format, QObject* parent)
{
    if (format == 1)
        return std::make_unique<ExcelMeterDataExporter>(parent);
    return std::make_unique<CSVMeterDataExporter>(parent);
}

}  // namespace lumo::events
