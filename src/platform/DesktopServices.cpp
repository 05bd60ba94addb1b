#include "platform/DesktopServices.h"

#include <QDesktopServices>
#include <QNetworkInformation>
#include <QNetworkInterface>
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

DesktopServices::NetworkState DesktopServices::Network()
{
    NetworkState state;
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (QNetworkInformation* information = loaded ? QNetworkInformation::instance() : nullptr)
        state.connected = information->reachability() != QNetworkInformation::Reachability::Disconnected;
    for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces())
        if (!networkInterface.flags().testFlag(QNetworkInterface::IsLoopBack))
            ++state.interfaces;
    return state;
}

}  // namespace lumo::platform
