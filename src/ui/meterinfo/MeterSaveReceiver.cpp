#include "ui/meterinfo/MeterSaveReceiver.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "platform/DialogService.h"
#include "storage/LumoDatabase.h"
#include "ui/meterinfo/MeterVariant.h"

namespace lumo::ui::meterinfo {

namespace Names = core::NotificationNames;

MeterSaveReceiver::MeterSaveReceiver(std::weak_ptr<meters::MeterManager> manager, bool storeMeters)
    : mManager(std::move(manager)), mStoreMeters(storeMeters)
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

void MeterSaveReceiver::StoreEdited(meters::MeterManager& manager, storage::LumoDatabase* database,
                                    const std::shared_ptr<meters::Meter>& edited,
                                    const std::shared_ptr<meters::Meter>& replacement)
{
    if (!replacement)
        return;
    const qint64 rowId = replacement->PersistentObjectInterface_Id();
    const qint64 oldNumber = edited ? edited->Number() : replacement->Number();
    const qint64 newNumber = replacement->Number();
    if (edited && rowId > 0 && oldNumber != newNumber && database) {
        StoreWithReadings(manager, database, replacement);
        edited->Pause();
        return;
    }
    manager.SaveMeter(replacement);
    if (edited && edited != replacement)
        edited->Pause();  // the replaced object reads no more
}

void MeterSaveReceiver::StoreWithReadings(meters::MeterManager& manager, storage::LumoDatabase* database,
                                          const std::shared_ptr<meters::Meter>& meter)
{
    if (!database) {
        manager.SaveMeter(meter);
        return;
    }
    storage::TransactionScope transaction(*database);
    manager.SaveMeter(meter);
    database->SQLExecute(QStringLiteral("UPDATE MeterData SET MeterNumber = ? WHERE MeterId = ?"),
                         {meter->Number(), meter->PersistentObjectInterface_Id()});
    if (database->Error()) {
        const QString reason = database->ErrorMessage();
        transaction.Rollback();
        throw core::RuntimeException(QStringLiteral("The readings could not follow the new meter number: ") + reason);
    }
    transaction.Commit();
}

void MeterSaveReceiver::MoveReadings(storage::LumoDatabase& database, qint64 rowId, qint64 newNumber)
{
    database.SQLExecute(QStringLiteral("UPDATE MeterData SET MeterNumber = ? WHERE MeterId = ?"), {newNumber, rowId});
    if (database.Error())
        throw core::RuntimeException(QStringLiteral("The readings could not follow the new meter number: ") +
                                     database.ErrorMessage());
}

void MeterSaveReceiver::Notify(const core::Notification& notification)
{
    const auto manager = mManager.lock();
    const auto data = notification.Data();
    if (!manager || !data)
        return;
    try {
        if (!mStoreMeters) {
            if (notification.Name() != Names::Notification_Meter_Edited || data->size() < 2)
                return;
            const auto edited = data->at(0).value<std::shared_ptr<meters::Meter>>();
            const auto replacement = data->at(1).value<std::shared_ptr<meters::Meter>>();
            storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
            if (edited && replacement && database && edited->Number() != replacement->Number() &&
                edited->PersistentObjectInterface_Id() > 0)
                MoveReadings(*database, edited->PersistentObjectInterface_Id(), replacement->Number());
            return;
        }
        if (notification.Name() == Names::Notification_Meter_Added) {
            for (const QVariant& value : *data)
                StoreAdded(*manager, value.value<std::shared_ptr<meters::Meter>>());
        } else if (notification.Name() == Names::Notification_Meter_Edited && data->size() >= 2) {
            StoreEdited(*manager, storage::LumoDatabase::GetInstance(true),
                        data->at(0).value<std::shared_ptr<meters::Meter>>(),
                        data->at(1).value<std::shared_ptr<meters::Meter>>());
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
