/*
 * Names the folder and files of an export, and words the message shown once it has ended. Make
 * fixes the folder first and builds each file path inside it; it makes no folder itself.
 * FinishedText works afterwards, from the files that were really written.
 */
#include "ui/tools/export/ExportPlan.h"

#include "core/util/Date.h"
#include "core/util/DateExtensions.h"
#include "events/export/ExportFileNames.h"

#include <QDir>
#include <QFileInfo>

namespace lumo::ui::tools {

QString ExportPlan::FolderName(const QDateTime& confirmed)
{
    return QStringLiteral("Lumo Export ") +
           core::DateExtensions::YYYYMMDDHHMMSS(core::Date::FromDateTime(confirmed.toLocalTime()));
}

ExportPlan ExportPlan::Make(const QString& chosenFolder, const QDateTime& confirmed,
                            const QList<ExportContainer::MeterChoice>& meters, int organisation)
{
    ExportPlan plan;
    plan.Folder = QDir(chosenFolder).filePath(FolderName(confirmed));
    const QString extension = QStringLiteral(".csv");
    // A lone meter ignores the organisation and takes the loop below, so its file bears the
    // meter's name. With no meter the plan has a folder and no files.
    if (meters.size() >= 2 && organisation == OneFileForAllData) {
        plan.Files << File{QDir(plan.Folder).filePath(QStringLiteral("All Meters") + extension), meters};
        return plan;
    }
    // Paths given out in this call: the files are not written yet, so a name used twice shows only
    // here.
    QStringList taken;
    for (const auto& meter : meters) {
        const QString path = events::ExportFileNames::UniqueFilePath(
            plan.Folder, meter.Name, extension, taken, QStringLiteral("Meter %1").arg(meter.Number));
        taken << path;
        plan.Files << File{path, {meter}};
    }
    return plan;
}

QString ExportPlan::FinishedText(const QList<WrittenFile>& written)
{
    auto skippedNote = [](quint64 skipped) {
        if (skipped == 0)
            return QString();
        return skipped == 1 ? QStringLiteral(" (1 reading skipped)")
                            : QStringLiteral(" (%1 readings skipped)").arg(skipped);
    };
    if (written.isEmpty())
        return {};
    if (written.size() == 1)
        return QStringLiteral("The file was saved as \"") + QDir::toNativeSeparators(written.front().Path) +
               QStringLiteral("\"") + skippedNote(written.front().Skipped) + QLatin1Char('.');
    // The folder is read from the first path, as Make puts each file of a plan into one folder.
    QStringList lines{QStringLiteral("The files were saved in \"") +
                      QDir::toNativeSeparators(QFileInfo(written.front().Path).absolutePath()) + QStringLiteral("\":")};
    for (const WrittenFile& file : written)
        lines << QFileInfo(file.Path).fileName() + skippedNote(file.Skipped);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace lumo::ui::tools
