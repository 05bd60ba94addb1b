#pragma once

#include <QString>
#include <QStringList>

namespace lumo::events::ExportFileNames {

// A name (a meter's, a report's) made fit to be one file or folder name inside a chosen folder:
// path separators, ":" and control characters become "-", leading dots and surrounding blanks
// are dropped, so the name can never climb out of the folder or hide itself; an empty result
// becomes `fallback`. With `keepColons` a ":" stays (a report run's sub-folder keeps the report
// name's). Any thread.
QString SafeName(const QString& name, const QString& fallback, bool keepColons = false);

// `folder` joined with `name` + `extension` where `name` is SafeName's; when that file exists or
// is among `taken`, " (2)", " (3)", ... is added before the extension. The result always lies
// inside `folder`.
QString UniqueFilePath(const QString& folder, const QString& name, const QString& extension,
                       const QStringList& taken, const QString& fallback);

}  // namespace lumo::events::ExportFileNames
