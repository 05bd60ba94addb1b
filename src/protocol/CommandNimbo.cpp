#include "protocol/CommandNimbo.h"

#include <QUrl>

namespace lumo::protocol {

namespace {
QString& GatewayHost()
{
    static QString host = CommandNimboV3::DefaultGatewayApiHost();
    return host;
}
}  // namespace

QString CommandNimbo::Encoded(const QString& piece)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(piece));
}

QString CommandNimboV2::ReadNimboData(const QString& server, quint64 meterNumber, quint64 since,
                                      quint64 count) const
{
    // The server is a host name, optionally with a port: everything else is encoded so that it
    // cannot change the path or the host the request goes to.
    QString url = QStringLiteral("https://") + QString::fromLatin1(QUrl::toPercentEncoding(server, ":")) +
                  QStringLiteral("/readMeter/") + (IsMeterV3 ? QStringLiteral("v3") : QStringLiteral("v4")) +
                  QStringLiteral("/meters/") + QString::number(meterNumber) + QStringLiteral("/count/") +
                  QString::number(count) + QStringLiteral("/format/json/key/") + Encoded(ApiKey) +
                  QStringLiteral("/alias/details");
    if (since != 0)
        url += QStringLiteral("/since/") + QString::number(since);
    return url;
}

QString CommandNimboV3::ReadNimboData(const QString&, quint64 meterNumber, quint64 since,
                                      quint64 count) const
{
    QString url = QStringLiteral("https://") + GatewayApiHost() + QStringLiteral("/readMeter?key=") +
                  Encoded(ApiKey) + QStringLiteral("&cnt=") + QString::number(count) +
                  QStringLiteral("&format=json&timezone=UTC&meters=") + QString::number(meterNumber) +
                  QStringLiteral("&alias=details");
    if (since != 0)
        url += QStringLiteral("&since=") + QString::number(since);
    return url;
}

QString CommandNimboV3::DefaultGatewayApiHost()
{
    return QStringLiteral("api.nimbo.vantrel.com");
}

QString CommandNimboV3::GatewayApiHost()
{
    return GatewayHost();
}

void CommandNimboV3::SetGatewayApiHost(const QString& host)
{
    GatewayHost() = host.isEmpty() ? DefaultGatewayApiHost() : host;
}

}  // namespace lumo::protocol
