#include "app/shell/GlobalConstants.h"

#include "app/shell/ShellSettings.h"

namespace lumo::app {

QString GlobalConstants::ServiceHost()
{
    const QString host = Settings().Value(kServiceHostKey, kDefaultServiceHost).toString().trimmed();
    return host.isEmpty() ? kDefaultServiceHost : host;
}

QString GlobalConstants::Address(const QString& host, const QString& path)
{
    return QStringLiteral("https://") + host + path;
}

QString GlobalConstants::AutoUpdateUrl()
{
    return Address(ServiceHost(), QStringLiteral("/updates/v3/update.txt"));
}

QString GlobalConstants::CloudEmailURL()
{
    return Address(ServiceHost(), QStringLiteral("/email/v0/mailer.php"));
}

QString GlobalConstants::ExceptionUploadURL()
{
    return Address(ServiceHost(), QStringLiteral("/diagnostics/v0/exceptions.php"));
}

QString GlobalConstants::ServerUploadURL()
{
    return Address(ServiceHost(), QStringLiteral("/diagnostics/v0/upload.php"));
}

QString GlobalConstants::SupportPageURL()
{
    QString host = Settings().Value(kHelpSiteHostKey, kDefaultHelpSiteHost).toString().trimmed();
    if (host.isEmpty())
        host = kDefaultHelpSiteHost;
    return Address(host, QStringLiteral("/support/solutions/folders/6000203411"));
}

}  // namespace lumo::app
