/*
 * Adds to the general local meter what a zTower device needs: its line settings and its set of pin
 * names and scales. The set is parsed from text at construction, written back as text with the
 * meter row, and handed to the reading texts through an installed lookup. A mutex guards the
 * pointer to the set, while the set itself is shared as const, so readers can go on using the one
 * they hold after it is replaced.
 */
#include "ztower/LocalMeterZTower.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "storage/DatabaseRecord.h"
#include "storage/RecordSet.h"
#include "ztower/NameAndScaleSubstitution.h"
#include "ztower/ZTowerFrameLayer.h"

namespace lumo::ztower {

LocalMeterZTower::LocalMeterZTower(const QString& name, qint64 number, qint64 model, const QString& portPath,
                                   qint64 speedIndex, const QString& substitutions, qint64 interval)
    : LocalMeter(name, number, model, portPath, speedIndex, interval),
      mSubstitutions(std::make_shared<const NameAndScaleSubstitution>(substitutions))
{
}

LocalMeterZTower::~LocalMeterZTower() = default;

std::shared_ptr<LocalMeterZTower> LocalMeterZTower::Create(const QString& name, qint64 number, qint64 model,
                                                           const QString& portPath, qint64 speedIndex,
                                                           const QString& substitutions, qint64 interval)
{
    // Plain new, because the constructor is protected and std::make_shared could not reach it.
    std::shared_ptr<LocalMeterZTower> meter(
        new LocalMeterZTower(name, number, model, portPath, speedIndex, substitutions, interval));
    // Must wait until construction is over: virtual calls made within a base constructor would not
    // reach this class's overrides.
    meter->SocketWritable();  // the first port object, configured (posts "BaudRateChange")
    return meter;
}

void LocalMeterZTower::InitializeSerialPort()
{
    SetupSerialPort(BaudRate, 3, 0, 0);
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::BaudRateChange>());
}

std::shared_ptr<const NameAndScaleSubstitution> LocalMeterZTower::GetSubstitutions() const
{
    // The lock covers only the copying of the pointer; the caller's copy then keeps that set
    // alive.
    const std::lock_guard<std::mutex> lock(mMutex);
    return mSubstitutions;
}

void LocalMeterZTower::SetSubstitutions(std::shared_ptr<const NameAndScaleSubstitution> substitutions)
{
    // Null becomes a set of defaults, which keeps the promise that GetSubstitutions never returns
    // null, and the column writers dereference its result unchecked.
    if (!substitutions)
        substitutions = std::make_shared<const NameAndScaleSubstitution>();
    const std::lock_guard<std::mutex> lock(mMutex);
    mSubstitutions = std::move(substitutions);
}

void LocalMeterZTower::AddKindColumns(storage::DatabaseRecord& record) const
{
    LocalMeter::AddKindColumns(record);
    record.SetColumn(QStringLiteral("Substitutions"), GetSubstitutions()->serialised());
}

void LocalMeterZTower::UpdateKindColumns(storage::RecordSet& recordSet) const
{
    LocalMeter::UpdateKindColumns(recordSet);
    recordSet.SetField(QStringLiteral("Substitutions"), GetSubstitutions()->serialised());
}

void InstallZTowerServices()
{
    ZTowerFrameLayer::InstallForProtocols();
    InstallZTowerPinLookup();
}

void InstallZTowerPinLookup()
{
    readings::InstallPinSubstitutionLookup(
        [](const meters::Meter& meter) -> std::shared_ptr<const readings::PinSubstitutions> {
            const auto* zTower = dynamic_cast<const LocalMeterZTower*>(&meter);
            // The null pointer for another kind of meter means that no substitutions apply.
            return zTower ? zTower->GetSubstitutions() : nullptr;
        });
}

}  // namespace lumo::ztower
