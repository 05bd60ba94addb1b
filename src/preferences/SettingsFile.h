#pragma once

#include <QByteArray>

class QFile;

namespace lumo::preferences {

// The largest settings file the stores read: far more than settings ever take. A larger file is
// refused as damaged (kept aside and reported) and is never read into memory.
inline constexpr qint64 kLargestSettingsFile = 8 * 1024 * 1024;

// What the open `file` holds, read in steps as it comes, up to `limit` bytes and one more (so a
// file grown past the limit shows as larger). Memory follows the file's content, not the limit.
// After a failed read the file's error is set and the content is what came before it.
QByteArray ReadUpTo(QFile& file, qint64 limit);

}  // namespace lumo::preferences
