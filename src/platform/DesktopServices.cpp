#include "platform/DesktopServices.h"

#include <QDesktopServices>
#include <QUrl>

namespace lumo::platform {

bool DesktopServices::OpenFolder(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopServices::OpenLink(const QString& url)
{
    const QUrl address(url);
    if (address.scheme() != QStringLiteral("https") && address.scheme() != QStringLiteral("http"))
        return false;
    return QDesktopServices::openUrl(address);
}

}  // namespace lumo::platform
