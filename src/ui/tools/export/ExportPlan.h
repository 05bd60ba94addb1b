#pragma once

#include "ui/tools/export/ExportContainer.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace lumo::ui::tools {

// What an export from the export window writes: the time-stamped export folder inside the
// chosen folder and one file per row. No widgets; main thread or any.
struct ExportPlan {
    // Organisation pop-up tags.
    static constexpr int OneFileForAllData = 1;
    static constexpr int OneFileForEachMeter = 2;

    struct File {
        QString Path;
        QList<ExportContainer::MeterChoice> Meters;
    };

    QString Folder;  // "<chosen>/Lumo Export YYYYMMDDHHMMSS"
    QList<File> Files;

    // "Lumo Export " + the local date and time as 14 digits.
    static QString FolderName(const QDateTime& confirmed);
    // One file "All Meters.csv" when two or more meters are chosen with OneFileForAllData,
    // else one file per meter, named after the meter (made safe; a name used twice gets " (2)").
    static ExportPlan Make(const QString& chosenFolder, const QDateTime& confirmed,
                           const QList<ExportContainer::MeterChoice>& meters, int organisation);

    struct WrittenFile {
        QString Path;
        quint64 Skipped = 0;  // readings left out of it
    };
    // What the user is told once the export has ended: every written file by name, with the count
    // of readings left out of it beside it. Empty when no file was written.
    static QString FinishedText(const QList<WrittenFile>& written);
};

}  // namespace lumo::ui::tools
