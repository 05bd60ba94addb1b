#pragma once

#include <QString>

namespace lumo::platform {

// Opening folders in the file browser and addresses in the web browser. Main thread.
class DesktopServices final {
public:
    static bool OpenFolder(const QString& path);
    // Only http and https addresses are opened.
    static bool OpenLink(const QString& url);
};

}  // namespace lumo::platform
