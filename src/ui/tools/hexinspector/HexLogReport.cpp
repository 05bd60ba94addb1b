/*
 * Builds the hex inspector's export text, file names and problem report from a meter and a log
 * handed in, keeping no state; both texts take their meter facts from DiagnosticSummary.
 */
#include "ui/tools/hexinspector/HexLogReport.h"

#include "app/shell/DiagnosticSummary.h"
#include "core/util/FolderHelpers.h"
#include "core/util/IntegerExtensions.h"
#include "meters/Meter.h"
#include "meters/SerialExtensions.h"

#include <QDir>

namespace lumo::ui::tools {

QString HexLogReport::DefaultFileName(const meters::Meter& meter)
{
    return QStringLiteral("Meter ") + core::IntegerExtensions::IntegerToString(meter.Number()) +
           QStringLiteral(" Hex Log.txt");
}

QString HexLogReport::SuggestedExportFile(const QString& folder, const meters::Meter& meter)
{
    // The folder goes in front of the name before it is made unique, so the result is a full path,
    // not a bare name.
    return core::FolderItemHelper::MakeNameUnique(QDir(folder).filePath(DefaultFileName(meter)));
}

QString HexLogReport::ExportText(const meters::Meter& meter, const QString& log)
{
    QStringList lines = app::DiagnosticSummary::MeterLines(app::DiagnosticSummary::FactsOf(meter));
    // The empty string becomes the blank line between details and log.
    lines << QString() << log;
    return lines.join(QLatin1Char('\n'));
}

QString HexLogReport::ProblemReport(const QString& version, const QString& osVersion,
                                    const meters::Meter* meter, const QString& log)
{
    using Summary = app::DiagnosticSummary;
    // Without a meter the log argument goes unused; the report is the summary alone.
    if (!meter)
        return Summary::Build(version, osVersion, std::nullopt);
    return Summary::Build(version, osVersion, Summary::FactsOf(*meter)) + QStringLiteral("\n\n") + log;
}

QString HexLogReport::BaudText(qint64 code)
{
    return QString::number(meters::SerialExtensions::BitRate(code));
}

} // namespace lumo::ui::tools
