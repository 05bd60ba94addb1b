#pragma once

#include "events/DefinitionFileFrame.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace lumo::events {

class MeterReport;

// Report definition files ("<name>.report.xml"): one report as a small XML document (root
// element, "type" "Report", the export date and the program's version, then the report's twenty
// elements, named after the columns of table "Reports" in lower case). Numbers are written in the
// C locale. Files are read without entity expansion, DTD loading or network access. Main thread
// (a user command of the reports page).
namespace ReportDefinitionFile {

// The proposed file name: the report's name, made safe as one file name, and ".report.xml".
QString ProposedName(const MeterReport& report);
// The file's whole text.
QByteArray Contents(const MeterReport& report, const QString& displayVersion);

// The result of reading a file: the new report (row Id 0, not stored) or the problem's text.
using ImportResult = DefinitionFileFrame::ImportResult<MeterReport>;
// Reads a file into a new report. Problems: "Not a Lumo report format file!" (no readable XML, no
// or another type), "Parameter missing from report format file!", a text naming an unreadable
// date or destination, "Must have at least one meter defined!" (`meterCount` below 1).
ImportResult Read(const QString& path, qint64 meterCount);
ImportResult ReadText(const QByteArray& text, qint64 meterCount);

}  // namespace ReportDefinitionFile

}  // namespace lumo::events
