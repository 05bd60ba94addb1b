#pragma once

#include <QString>

namespace lumo::app {

// Addresses of the maker's web services. One host serves all four; it is the setting
// "ServiceHost" (default kDefaultServiceHost), and each address is https://<host><path>.
class GlobalConstants final {
public:
    static inline const QString kServiceHostKey = QStringLiteral("ServiceHost");
    static inline const QString kDefaultServiceHost = QStringLiteral("support.vantrel.com");
    // The help site that holds the tutorials and support page (setting "HelpSiteHost").
    static inline const QString kHelpSiteHostKey = QStringLiteral("HelpSiteHost");
    static inline const QString kDefaultHelpSiteHost = QStringLiteral("help.vantrel.com");

    static QString ServiceHost();
    static QString AutoUpdateUrl();
    static QString CloudEmailURL();
    static QString ExceptionUploadURL();
    static QString ServerUploadURL();
    static QString SupportPageURL();

    // The address of `path` on `host` (no port, query or fragment).
    static QString Address(const QString& host, const QString& path);
};

}  // namespace lumo::app
