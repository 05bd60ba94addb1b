#pragma once

#include <QString>

namespace lumo::app {

// Addresses of the maker's web services. One host serves them all; it is the native setting
// "ServiceHost", and each address is https://<host><path>. The help site that holds the tutorials
// and support page is the setting "HelpSiteHost".
class GlobalConstants final {
public:

    static QString ServiceHost();
    static QString AutoUpdateUrl();
    // The page from which the user downloads a new version by hand.
    static QString DownloadPageURL();
    static QString CloudEmailURL();
    static QString ExceptionUploadURL();
    static QString ServerUploadURL();
    static QString SupportPageURL();

    // The address of `path` on `host` (no port, query or fragment).
    static QString Address(const QString& host, const QString& path);
};

}  // namespace lumo::app
