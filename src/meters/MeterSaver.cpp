#include "meters/MeterSaver.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"

namespace lumo::meters {

namespace {

void Store(MeterManager& manager, const std::shared_ptr<Meter>& meter,
           const core::Notifications::MeterSaveReceiver& receiver)
{
    QObject* const context = receiver.context.data();
    if (receiver.taken)
        *receiver.taken = true;
    manager.SaveMeter(meter, context ? receiver.told : MeterManager::SaveTold{}, context);
}

void StoreEdited(MeterManager& manager, const std::shared_ptr<Meter>& before,
                 const std::shared_ptr<Meter>& edited, const core::Notifications::MeterSaveReceiver& receiver)
{
    if (!edited)
        return;
    // The edited meter keeps the row, and with it its readings and reports, also when its number
    // changed: it takes the place of the object the settings window was opened for, which reads
    // no more.
    if (before && before != edited) {
        edited->SetPersistentObjectInterface_Id(before->PersistentObjectInterface_Id());
        edited->TakeSecretsStateOf(*before);
        before->Pause();
    }
    Store(manager, edited, receiver);
}

}  // namespace

MeterSaver::MeterSaver(std::weak_ptr<MeterManager> manager) : mManager(std::move(manager))
{
    auto& centre = core::NotificationCenterSingleton::NotificationManager();
    centre.AddReceiver<core::Notifications::Meter_Added, core::Notifications::Meter_Edited>(this);
}

MeterSaver::~MeterSaver()
{
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

void MeterSaver::Notify(const core::Notification& notification)
{
    const auto manager = mManager.lock();
    if (!manager)
        return;
    if (const auto* added = notification.As<core::Notifications::Meter_Added>()) {
        for (const auto& meter : added->Meters<Meter>())
            Store(*manager, meter, added->Receiver());
    } else if (const auto* edited = notification.As<core::Notifications::Meter_Edited>()) {
        StoreEdited(*manager, edited->Edited<Meter>(), edited->Replacement<Meter>(), edited->Receiver());
    }
}

}  // namespace lumo::meters
