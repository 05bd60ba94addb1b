#include "platform/SerialPortList.h"

#include <QSerialPortInfo>

#include <sys/stat.h>

namespace lumo::platform {

std::vector<SerialPortEntry> SerialPortList::Ports()
{
    std::vector<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.push_back({info.portName(), info.systemLocation(), info.description()});
    return ports;
}

std::optional<SerialPortEntry> SerialPortList::Find(const QString& nameOrPath)
{
    if (nameOrPath.isEmpty())
        return std::nullopt;
    for (const SerialPortEntry& entry : Ports())
        if (entry.Name == nameOrPath || entry.SystemLocation == nameOrPath)
            return entry;
    if (nameOrPath.startsWith(QLatin1Char('/'))) {
        struct stat info {};
        if (::stat(nameOrPath.toLocal8Bit().constData(), &info) == 0 && S_ISCHR(info.st_mode))
            return SerialPortEntry{nameOrPath, nameOrPath, QString()};
    }
    return std::nullopt;
}

}  // namespace lumo::platform
