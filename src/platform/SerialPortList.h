#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace lumo::platform {

// One serial port of this computer as the system lists it.
struct SerialPortEntry {
    QString Name;            // "ttyUSB0", or the full path of a typed pseudo-terminal
    QString SystemLocation;  // "/dev/ttyUSB0"
    QString Description;
};

// The system's serial ports (USB adapters, built-in ports) plus the pseudo-terminals named in the
// environment variable LUMO_SERIAL_PORTS (a simulator, a socat/ser2net bridge), which the system
// list does not show.
// Any thread.
class SerialPortList {
public:
    static std::vector<SerialPortEntry> Ports();
    // The port whose name or device path is `nameOrPath`; a typed path of an existing character
    // device (such as /dev/pts/3) is found as itself. Nothing when no such port is present.
    static std::optional<SerialPortEntry> Find(const QString& nameOrPath);
};

}  // namespace lumo::platform
