#pragma once

#include "core/data/DataObject.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

namespace lumo::core {
class WebConnection;
}
namespace lumo::meters {
class Meter;
}

namespace lumo::cloud {

// Uploads a meter's newest net power and energy to the WattVision service after each successful
// read, at most once every MinimumSpacingSeconds per meter number, when the meter has its
// WattVision sensor id, API id and key. Every meter holds one in its observer list from its
// construction (the program installs the factory). The outcome is posted as
// "Notification_WattVisionObserver_SuccessPost" [meter number, ""] for a 2xx status, else as
// "Notification_WattVisionObserver_ErrorPost" [meter number, reply body]; a transfer that gets no
// reply posts nothing. Main thread only; never stops or slows the meter's reading.
class WattVisionObserver final : public QObject, public core::ObserverInterface {
    Q_OBJECT
public:
    static constexpr double MinimumSpacingSeconds = 10;
    static constexpr const char* DefaultHost = "www.wattvision.com";

    WattVisionObserver();
    ~WattVisionObserver() override;

    void ObserverInterface_Update(core::SubjectInterface& subject,
                                  const core::Notification& notification) override;

    // The upload body: sensor_id, api_id, api_key, time (UTC, "yyyy-MM-ddTHH:mm:ss"), watts,
    // watthours, numbers at full precision.
    static QByteArray UploadBody(const meters::Meter& meter, const QDateTime& nowUtc);
    // "https://<host>/api/v0.2/elec"; the host is a setting (WattVisionHost, empty: the default).
    static QString UploadUrl();

private:
    void HandleReply(quint64 meterNumber, qint64 httpStatus, const QByteArray& content);

    quint64 mMeterNumber = 0;
    QHash<qint64, qint64> mWattVisionLastTimeSentList;  // meter number -> monotonic microseconds
    std::unique_ptr<core::WebConnection> mWattVisionSocket;
};

}  // namespace lumo::cloud
