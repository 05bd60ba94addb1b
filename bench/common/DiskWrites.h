#pragma once

#include <QByteArray>
#include <QFile>

namespace lumo::bench {

// The bytes this process has caused to be written to the disk so far (its page-cache writes
// included: write_bytes of /proc/self/io); 0 when they cannot be read.
inline qint64 BytesWrittenToTheDisk()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("write_bytes:"))
            return line.mid(12).trimmed().toLongLong();
    return 0;
}

} // namespace lumo::bench
