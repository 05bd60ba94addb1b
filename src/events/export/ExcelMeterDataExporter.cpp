#include "events/export/ExcelMeterDataExporter.h"

#include <cstring>

namespace lumo::events {

ExcelMeterDataExporter::~ExcelMeterDataExporter()
{
    StopAndWait();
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

void ExcelMeterDataExporter::FinishField(core::ByteWriter& row, qsizetype start, bool dateColumn) const
{
    if (dateColumn) {
        row.Insert(start, "=\"", 2);
        row.Put('"');
    } else if (start < row.Size() && row.Data()[start] != '\0' &&
               std::strchr("=+-@\t\r", row.Data()[start])) {
        // Only a text with one of the leading characters of a formula is looked at as a text.
        if (LooksLikeFormula(QString::fromUtf8(row.Data() + start, row.Size() - start)))
            row.Insert(start, "'", 1);
    }
    CSVMeterDataExporter::FinishField(row, start, false);
}

QString ExcelMeterDataExporter::TitleText(const QString& title) const
{
    return LooksLikeFormula(title) ? QLatin1Char('\'') + title : title;
}

}  // namespace lumo::events
