#pragma once

#include <QString>

namespace lumo::platform {

// Opening folders in the file browser and addresses in the web browser. Main thread.
class DesktopServices final {
public:
    static bool OpenFolder(const QString& path);
    // Only http and https addresses are opened.
    static bool OpenLink(const QString& url);

    // What the system reports of the network: whether it is connected (true while it cannot
    // tell) and how many network interfaces it has, the loopback left out.
    struct NetworkState {
        bool connected = true;
        int interfaces = 0;
    };
    static NetworkState Network();
};

}  // namespace lumo::platform
