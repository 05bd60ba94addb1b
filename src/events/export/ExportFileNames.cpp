/*
 * Turns free text into a single path component, then numbers it until neither the disk nor the
 * caller's list has it; no file is created or reserved here.
 */
#include "events/export/ExportFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace lumo::events::ExportFileNames {

QString SafeName(const QString& name, const QString& fallback, bool keepColons)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        // Replacement is one for one, so "a/b:c" gives "a-b-c", or "a-b:c" with `keepColons`.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || (c == QLatin1Char(':') && !keepColons)
            || c.category() == QChar::Other_Control)
            safe += QLatin1Char('-');
        else
            safe += c;
    }
    safe = safe.trimmed();
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    safe = safe.trimmed();
    // Most file systems take at most 255 bytes; leave room for a suffix and the extension.
    while (safe.toUtf8().size() > 200)
        safe.chop(1);
    // The fallback is returned as given, without the replacements above.
    return safe.isEmpty() ? fallback : safe;
}

QString UniqueFilePath(const QString& folder, const QString& name, const QString& extension,
                       const QStringList& taken, const QString& fallback)
{
    const QString base = SafeName(name, fallback);
    const QDir dir(folder);
    QString candidate = dir.filePath(base + extension);
    // `taken` is matched against the whole joined path, so its entries must be paths built from
    // the same `folder`, not bare file names.
    for (int n = 2; QFileInfo::exists(candidate) || taken.contains(candidate); ++n)
        candidate = dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(extension));
    return candidate;
}

}  // namespace lumo::events::ExportFileNames
