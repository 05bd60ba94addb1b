#pragma once

#include "events/export/CSVMeterDataExporter.h"

namespace lumo::events {

// The spreadsheet-friendly variant: each text of a date key ("Meter Date", "Local Date",
// "Computer Date" and their " (Localized)" forms) is written as the formula ="<text>" so that a
// spreadsheet keeps it as text. Any other title or cell text that a spreadsheet would take for a
// formula (it begins with "=", "+", "-", "@", a tab or a carriage return and is not a number) is
// written with a leading apostrophe, which the spreadsheet shows as plain text.
class ExcelMeterDataExporter final : public CSVMeterDataExporter {
    Q_OBJECT

public:
    using CSVMeterDataExporter::CSVMeterDataExporter;
    ~ExcelMeterDataExporter() override;

    // True for a text that a spreadsheet would read as a formula.
    static bool LooksLikeFormula(const QString& text);

protected:
    void FinishField(core::ByteWriter& row, qsizetype start, bool dateColumn) const override;
    QString TitleText(const QString& title) const override;
};

}  // namespace lumo::events
