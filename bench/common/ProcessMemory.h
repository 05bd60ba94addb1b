#pragma once

#include <QByteArray>
#include <QFile>

namespace lumo::bench {

// A memory line of /proc/self/status in MiB ("VmRSS:", the resident set; "VmHWM:", its peak since
// the last ResetPeak); 0 when there is none.
inline double StatusMiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Starts the resident set's peak ("VmHWM:") afresh from what the process holds now.
inline void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

}  // namespace lumo::bench
