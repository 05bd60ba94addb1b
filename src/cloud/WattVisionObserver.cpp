#include "cloud/WattVisionObserver.h"

#include "core/http/CURLConnection.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/Clock.h"
#include "meters/Meter.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "readings/MeterData.h"

#include <nlohmann/json.hpp>

#include <QUrl>

namespace lumo::cloud {

WattVisionObserver::WattVisionObserver() = default;

WattVisionObserver::~WattVisionObserver() = default;

QString WattVisionObserver::UploadUrl()
{
    QString host = preferences::NativePreferenceKeys::WattVisionHost.Get(preferences::NativeStore());
    if (host.trimmed().isEmpty())
        host = QString::fromLatin1(DefaultHost);
    return QStringLiteral("https://") + QString::fromLatin1(QUrl::toPercentEncoding(host.trimmed(), ":")) +
           QStringLiteral("/api/v0.2/elec");
}

QByteArray WattVisionObserver::UploadBody(const meters::Meter& meter, const QDateTime& nowUtc)
{
    const auto& reading = *meter.LatestMeterData;
    nlohmann::ordered_json body;
    body["sensor_id"] = meter.WattVisionData.SensorID.toStdString();
    body["api_id"] = meter.WattVisionData.ApiID.toStdString();
    body["api_key"] = meter.WattVisionData.SecretKey.toStdString();
    body["time"] = nowUtc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    body["watts"] = reading.Value(QStringLiteral("Total Net Watts")).toDouble();
    body["watthours"] = reading.ForwardKilowattHour() * 1000.0;
    return QByteArray::fromStdString(body.dump());
}

void WattVisionObserver::ObserverInterface_Update(core::SubjectInterface& subject,
                                                  const core::Notification& notification)
{
    auto* meter = dynamic_cast<meters::Meter*>(&subject);
    if (!meter || !notification.Is<core::Notifications::Meter_SuccessReadRegularData>())
        return;
    if (!meter->LatestMeterData)
        return;
    const qint64 number = meter->Number();
    const qint64 now = meter->ClockSource().MonotonicMicroseconds();
    const auto last = mWattVisionLastTimeSentList.constFind(number);
    if (last != mWattVisionLastTimeSentList.constEnd() &&
        static_cast<double>(now - last.value()) / 1'000'000.0 < MinimumSpacingSeconds)
        return;
    mWattVisionLastTimeSentList.insert(number, now);

    // The connection of the previous upload goes; a transfer of it still running is cancelled.
    if (mWattVisionSocket)
        mWattVisionSocket.release()->deleteLater();
    const auto& settings = meter->WattVisionData;
    if (settings.SensorID.isEmpty() || settings.SecretKey.isEmpty() || settings.ApiID.isEmpty())
        return;
    mMeterNumber = static_cast<quint64>(number);
    mWattVisionSocket = std::make_unique<core::WebConnection>();
    mWattVisionSocket->SetReplyLimit(core::ReplyLimits::kAcknowledgement);
    const quint64 meterNumber = mMeterNumber;
    connect(mWattVisionSocket.get(), &core::CURLConnection::PageReceived, this,
            [this, meterNumber](const QString&, qint64 status, const QByteArray& content) {
                HandleReply(meterNumber, status, content);
            });
    mWattVisionSocket->SetRequestContent(UploadBody(*meter, meter->ClockSource().Now()),
                                         QStringLiteral("application/json"));
    mWattVisionSocket->Post(UploadUrl());
}

void WattVisionObserver::HandleReply(quint64 meterNumber, qint64 httpStatus, const QByteArray& content)
{
    auto& center = core::NotificationCenterSingleton::NotificationManager();
    if (httpStatus >= 200 && httpStatus < 300)
        center.Post(std::make_shared<core::Notifications::WattVisionObserver_SuccessPost>(
            QVariantList{QVariant(meterNumber), QString()}));
    else
        center.Post(std::make_shared<core::Notifications::WattVisionObserver_ErrorPost>(
            QVariantList{QVariant(meterNumber), QString::fromUtf8(content)}));
}

}  // namespace lumo::cloud
