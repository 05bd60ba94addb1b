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
}

void CSVMeterDataExporter::Setup(const QString& name, std::unique_ptr<ExportReadingSource> source,
                                 const QStringList& keys, const QStringList& headings)
{
    mUnanswerable.clear();
    MeterDataExporter::Setup(name, std::move(source), keys, headings, LineFeed());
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

std::optional<QByteArray> CSVMeterDataExporter::ExportRecord(const MeterData& reading, const QStringList& keys)
{
    QString row;
    row.reserve(512);
    bool firstField = true;
    // A key that no rule of the reading's model answers makes the catalogue throw (and catch) at
    // every cell; readings fresh from the database learn that once per model and key.
    std::vector<signed char>* known = nullptr;
    if (!ReadingsMayCarryAssignedValues()) {
        known = &mUnanswerable[reading.MeterModel];
        if (known->size() != std::size_t(keys.size()))
            known->assign(std::size_t(keys.size()), -1);
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString& key = keys[i];
        if (known) {
            signed char& state = (*known)[std::size_t(i)];
            if (state < 0) {
                try {
                    (void)reading.Value(key);
                    state = 0;
                } catch (const readings::KeyNotFoundException&) {
                    state = 1;
                } catch (const std::exception&) {
                    state = 0;
                }
            }
            if (state == 1) {
                if (!firstField)
                    row += QLatin1Char(',');
                firstField = false;
                AppendQuoted(row, CellText(key, QString()));
                continue;
            }
        }
        const QStringList texts = reading.ExportableValues(key, QString());
        for (const QString& text : texts) {
            if (!firstField)
                row += QLatin1Char(',');
            firstField = false;
            AppendQuoted(row, CellText(key, text));
        }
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
    bool number = false;
    text.toDouble(&number);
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
