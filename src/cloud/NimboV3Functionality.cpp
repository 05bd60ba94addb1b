#include "cloud/NimboV3Functionality.h"

#include "cloud/CloudSettings.h"
#include "cloud/NimboDataMonitorWindow.h"
#include "core/http/CURLConnection.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "core/trace/LogTracers.h"
#include "meters/Meter.h"
#include "protocol/CommandNimbo.h"
#include "protocol/CommunicationProtocol.h"
#include "readings/MeterLookup.h"

#include <QUrl>

namespace lumo::cloud {

NimboV3Functionality::NimboV3Functionality(QObject* parent) : QObject(parent)
{
    timeoutTimer.setSingleShot(true);
    timeoutTimer.setTimerType(Qt::PreciseTimer);
    timeoutTimer.setInterval(TimeoutMilliseconds);
    connect(&timeoutTimer, &QTimer::timeout, this, &NimboV3Functionality::HandleTimeout);
}

NimboV3Functionality::~NimboV3Functionality() = default;

QString NimboV3Functionality::BaseURL(qint64 meterNumber, const QString& key, const QString& path)
{
    return QStringLiteral("https://") +
           QString::fromLatin1(QUrl::toPercentEncoding(protocol::CommandNimboV3::GatewayApiHost(), ":")) +
           QLatin1Char('/') + path + QStringLiteral("?key=") + QString::fromLatin1(QUrl::toPercentEncoding(key)) +
           QStringLiteral("&meter=") + QString::number(meterNumber);
}

nlohmann::ordered_json NimboV3Functionality::RelayCommand(int relay, bool close, qint64 duration,
                                                          const QString& accessPassword)
{
    nlohmann::ordered_json settings;
    settings["Access_Password"] = accessPassword.toStdString();
    settings["Relay"] = "Relay_" + std::to_string(relay);
    settings["Duration"] = duration;
    settings["Status"] = close ? "Closed" : "Open";
    settings["Client"] = "lumo";
    nlohmann::ordered_json command;
    command["Command"] = "RelayDurationSet";
    nlohmann::ordered_json element;
    element["RelayDurationSet"] = settings;
    command["Settings"] = nlohmann::ordered_json::array({element});
    return command;
}

void NimboV3Functionality::ChangeRelay(qint64 meterNumber, const QString& key, int relay, bool close, qint64 duration)
{
    const auto json = RelayCommand(relay, close, duration, CloudSettings::AccessPassword());
    Start(meterNumber, BaseURL(meterNumber, key, QStringLiteral("setMeter")), json,
          QStringLiteral("V3ChangeRelay") + QString::number(relay), true);
}

void NimboV3Functionality::RequestMeterSettings(qint64 meterNumber, const QString& key)
{
    QString url = BaseURL(meterNumber, key, QStringLiteral("readMeter")) + QStringLiteral("&cnt=1&format=json&timezone=GMT");
    const auto at = url.indexOf(QStringLiteral("&meter="));
    if (at >= 0)
        url.replace(at, 7, QStringLiteral("&meters="));
    core::LogTracers::CommsNimboReadGrpTrc().Debug(QStringLiteral("NimboV3Functionality.RequestMeterSettings"),
                                                   QStringLiteral("url {0}"),
                                                   protocol::CommunicationProtocol::MaskedUrl(url));
    Start(meterNumber, url, std::nullopt, QStringLiteral("V3RequestMeterSettings"), false);
}

void NimboV3Functionality::Start(qint64 meterNumber, const QString& url,
                                 const std::optional<nlohmann::ordered_json>& json, const QString& functionName,
                                 bool post)
{
    functionUsed = functionName;
    const QString shown = protocol::CommunicationProtocol::MaskedUrl(url);
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::Meter_RawCommand>(meterNumber, true, shown));
    qint64 transaction = 0;
    const auto lookup = readings::InstalledMeterLookup();
    NimboDataMonitorWindow::MonitorData(transaction, lookup ? lookup->ReturnMeterByMeterNumber(meterNumber) : nullptr,
                                        QStringLiteral("Post: ") + shown, 0);

    // A request still pending is replaced: its connection goes, and its outcome with it.
    EndRequest();
    mConnection = std::make_unique<core::WebConnection>();
    mConnection->SetReplyLimit(core::ReplyLimits::kCloudAnswer);
    connect(mConnection.get(), &core::CURLConnection::PageReceived, this,
            [this](const QString&, qint64 status, const QByteArray& body) {
                const QString function = functionUsed;
                EndRequest();
                if (status >= 200 && status < 300)
                    emit Success(function, QString::fromUtf8(body));
                else
                    emit Error(status, function);
            });
    connect(mConnection.get(), &core::CURLConnection::Error, this, [this](qint64 code) {
        const QString function = functionUsed;
        EndRequest();
        emit Error(code, function);
    });
    // The gateway's version-3 commands are JSON sent as they stand, typed "text/json".
    if (post && json)
        mConnection->SetRequestContent(QByteArray::fromStdString(json->dump()), QStringLiteral("text/json"));
    else
        mConnection->SetRequestContent({}, QStringLiteral("text/json"));
    timeoutTimer.start();
    if (post)
        mConnection->Post(url);
    else
        mConnection->Get(url);
}

void NimboV3Functionality::HandleTimeout()
{
    const QString function = functionUsed;
    EndRequest();
    emit Timeout(function);
}

void NimboV3Functionality::EndRequest()
{
    timeoutTimer.stop();
    if (mConnection) {
        // The connection may be inside its own event; a late outcome dies with it.
        mConnection->disconnect(this);
        mConnection->Disconnect();
        mConnection.release()->deleteLater();
    }
}

}  // namespace lumo::cloud
