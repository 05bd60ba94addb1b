#include "ui/meterinfo/MeterSaveReceiver.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "platform/DialogService.h"

namespace lumo::ui::meterinfo {

namespace Names = core::NotificationNames;

MeterSaveReceiver::MeterSaveReceiver(std::weak_ptr<meters::MeterManager> manager) : mManager(std::move(manager))
{
    core::NotificationCenterSingleton::NotificationManager().AddReceiver(this, Names::Notification_Meter_Added);
    core::NotificationCenterSingleton::NotificationManager().AddReceiver(this, Names::Notification_Meter_Edited);
}

MeterSaveReceiver::~MeterSaveReceiver()
{
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

void MeterSaveReceiver::StoreAdded(meters::MeterManager& manager, const std::shared_ptr<meters::Meter>& meter)
{
    if (meter)
        manager.SaveMeter(meter);
}

void MeterSaveReceiver::StoreEdited(meters::MeterManager& manager, const std::shared_ptr<meters::Meter>& edited,
                                    const std::shared_ptr<meters::Meter>& replacement)
{
    if (!replacement)
        return;
    manager.SaveMeter(replacement);
    if (edited && edited != replacement)
        edited->Pause();  // the replaced object reads no more
}

void MeterSaveReceiver::Notify(const core::Notification& notification)
{
    using core::Notifications::Meter_Added;
    using core::Notifications::Meter_Edited;
    const auto manager = mManager.lock();
    if (!manager)
        return;
    try {
        if (const auto* added = dynamic_cast<const Meter_Added*>(&notification)) {
            for (const auto& meter : added->Meters<meters::Meter>())
                StoreAdded(*manager, meter);
        } else if (const auto* edited = dynamic_cast<const Meter_Edited*>(&notification)) {
            StoreEdited(*manager, edited->Edited<meters::Meter>(), edited->Replacement<meters::Meter>());
        }
    } catch (const std::exception& failure) {
        platform::MessageRequest request;
        request.message = QStringLiteral("The meter could not be saved.");
        request.explanation = QString::fromUtf8(failure.what());
        request.icon = platform::DialogIcon::Stop;
        platform::Dialogs().ShowMessage(request);
    }
}

}  // namespace lumo::ui::meterinfo
