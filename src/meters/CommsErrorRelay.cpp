#include "meters/CommsErrorRelay.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "meters/Meter.h"
#include "protocol/CommunicationProtocol.h"
#include "readings/MeterLookup.h"

namespace lumo::meters {

namespace Names = core::NotificationNames;

namespace {
QHash<qint64, qint64>& Attempted()
{
    static QHash<qint64, qint64> attempted;  // main thread only
    return attempted;
}
}  // namespace

CommsErrorRelay::CommsErrorRelay(std::weak_ptr<readings::MeterLookup> meters) : mMeters(std::move(meters))
{
    core::NotificationCenterSingleton::NotificationManager()
        .AddReceiver<core::Notifications::Meter_ErrorCommunicationProtocol>(this);
}

CommsErrorRelay::~CommsErrorRelay()
{
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

qint64 CommsErrorRelay::LowerReadsToPull(qint64 before)
{
    switch (before) {
    case 1000:
        return 500;
    case 500:
        return 200;
    case 200:
        return 100;
    case 100:
        return 50;
    default:
        return 1;
    }
}

std::optional<qint64> CommsErrorRelay::AttemptedReads(qint64 meterNumber)
{
    const auto found = Attempted().constFind(meterNumber);
    if (found == Attempted().constEnd())
        return std::nullopt;
    return *found;
}

void CommsErrorRelay::Notify(const core::Notification& notification)
{
    const auto data = notification.Data();
    if (!notification.Is<core::Notifications::Meter_ErrorCommunicationProtocol>() || !data || data->isEmpty())
        return;
    const auto lookup = mMeters.lock();
    if (!lookup)
        return;
    const qint64 number = data->at(0).toLongLong();
    const std::shared_ptr<Meter> meter = lookup->ReturnMeterByMeterNumber(number);
    if (!meter)
        return;
    const qint64 kind = notification.Data(1).toLongLong();
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::CommsProtocolError>(meter->Number(), kind));
    const bool cloud = meter->Type() == Meter::TypeNimboMeterV2 || meter->Type() == Meter::TypeNimboMeterV3;
    if (kind == protocol::CommunicationProtocol::Timeout && cloud) {
        const qint64 before = meter->ReadsToPullNext();
        Attempted().insert(meter->Number(), before);
        meter->SetReadsToPullNext(LowerReadsToPull(before));
    }
}

}  // namespace lumo::meters
