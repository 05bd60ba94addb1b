/*
 * Collects an open file's bytes chunk by chunk until its end, a failed read or the cap.
 */
#include "preferences/SettingsFile.h"

#include <QFile>

#include <algorithm>

namespace lumo::preferences {

QByteArray ReadUpTo(QFile& file, qint64 limit)
{
    QByteArray content;
    content.reserve(qsizetype(std::clamp<qint64>(file.size(), 0, limit) + 1));
    char chunk[64 * 1024];
    while (content.size() <= limit) {
        // With a limit of 10, a 25-byte file gives 11 bytes, which tells it from one of exactly
        // 10.
        const qint64 got = file.read(chunk, std::min<qint64>(qint64(sizeof chunk), limit + 1 - content.size()));
        if (got <= 0)
            break;
        content.append(chunk, qsizetype(got));
    }
    return content;
}

}  // namespace lumo::preferences
