/*
 * Composes the web addresses from a host setting and a fixed path. The settings are read on each
 * call, so a changed host takes effect with the next address asked for.
 */
#include "app/shell/GlobalConstants.h"

#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"

namespace lumo::app {

QString GlobalConstants::ServiceHost()
{
    const auto& setting = preferences::NativePreferenceKeys::ServiceHost;
    // Trimming comes first, so a host of blanks counts as unset and gives way to the setting's
    // default.
    const QString host = setting.Get(preferences::NativeStore()).trimmed();
    return host.isEmpty() ? *setting.readerDefault : host;
}

QString GlobalConstants::Address(const QString& host, const QString& path)
{
    // Nothing is inserted or escaped between the parts: the path must bring its own leading slash.
    return QStringLiteral("https://") + host + path;
}

QString GlobalConstants::AutoUpdateUrl()
{
    return Address(ServiceHost(), QStringLiteral("/updates/v3/update.txt"));
}

QString GlobalConstants::DownloadPageURL()
{
    return Address(ServiceHost(), QStringLiteral("/updates/index.html"));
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
    // The support page follows its own host setting, with the same fallback, and is unaffected by
    // the service host.
    const auto& setting = preferences::NativePreferenceKeys::HelpSiteHost;
    QString host = setting.Get(preferences::NativeStore()).trimmed();
    if (host.isEmpty())
        host = *setting.readerDefault;
    return Address(host, QStringLiteral("/support/solutions/folders/6000203411"));
}

}  // namespace lumo::app
