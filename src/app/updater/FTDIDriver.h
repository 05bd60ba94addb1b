#pragma once

#include <QString>

// The USB serial driver that the meters' USB adapters need. On Linux it is the kernel's ftdi_sio
// driver, present when it is registered under /sys/bus/usb-serial/drivers. No installer ships
// with the program: the driver comes with the kernel. Any thread.
namespace lumo::app::FTDIDriver {

// True when the driver's folder exists, checked level by level from the root.
bool IsInstalled();
// The folder the system paths are taken from ("/" unless a test gives a temporary tree).
void SetRoot(const QString& root);
QString Root();

}  // namespace lumo::app::FTDIDriver
