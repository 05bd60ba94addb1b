/*
 * Builds the port list afresh on each call: the system's ports first, then those from
 * LUMO_SERIAL_PORTS. A lookup searches that same list, then tries the text as a device path.
 * Nothing is cached between calls.
 */
#include "platform/SerialPortList.h"

#include <QSerialPortInfo>

#include <algorithm>

#include <sys/stat.h>

namespace lumo::platform {

namespace {
bool IsCharacterDevice(const QString& path)
{
    // Only absolute paths pass: a bare name such as ttyUSB0 would otherwise be looked up in the
    // working directory. stat follows links, so a link to a device counts too.
    struct stat info {};
    return path.startsWith(QLatin1Char('/')) && ::stat(path.toLocal8Bit().constData(), &info) == 0 &&
           S_ISCHR(info.st_mode);
}
}  // namespace

std::vector<SerialPortEntry> SerialPortList::Ports()
{
    std::vector<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.push_back({info.portName(), info.systemLocation(), info.description()});
    // Pseudo-terminals (a simulator, a socat or ser2net bridge) are not enumerated by the system:
    // the ones named in LUMO_SERIAL_PORTS, separated by colons, are listed after the real ports.
    const QString named = qEnvironmentVariable("LUMO_SERIAL_PORTS");
    for (const QString& path : named.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Checked against the growing list, so /dev/pts/3:/dev/pts/3 adds one entry, not two.
        const bool listed = std::any_of(ports.begin(), ports.end(),
                                        [&](const SerialPortEntry& entry) { return entry.SystemLocation == path; });
        if (!listed && IsCharacterDevice(path))
            ports.push_back({path, path, QStringLiteral("Pseudo-terminal")});
    }
    return ports;
}

std::optional<SerialPortEntry> SerialPortList::Find(const QString& nameOrPath)
{
    if (nameOrPath.isEmpty())
        return std::nullopt;
    for (const SerialPortEntry& entry : Ports())
        if (entry.Name == nameOrPath || entry.SystemLocation == nameOrPath)
            return entry;
    if (IsCharacterDevice(nameOrPath))
        return SerialPortEntry{nameOrPath, nameOrPath, QString()};
    return std::nullopt;
}

}  // namespace lumo::platform
