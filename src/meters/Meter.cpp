#include "meters/Meter.h"

#include "core/util/Clock.h"
#include "meters/MeterEnabledStates.h"
#include "meters/ResetMaxDemandTimer.h"
#include "readings/MeterData.h"

#include <QJsonObject>

// The meter's identity, model tests, command encoder, kilowatt formats and time source. Its
// other concerns have files of their own: the row of table "Meter" and the meter's secrets
// (MeterRow.cpp), the jobs and the read timer (MeterJobs.cpp), the clock and its zone
// (MeterClock.cpp); the enabled state is kept by MeterEnabledStates.

namespace lumo::meters {

qint64 Meter::sNextIDCode = 0;

Meter::Meter(const QString& name, qint64 number, qint64 model, qint64 interval)
{
    mIDCode = ++sNextIDCode;
    mPassword = 0;
    mName = name;
    mNumber = number;
    mModel = model;
    SetTimerInterval(interval);
    mStatus = MeterModule::StatusIdle;
    ChartSettings = QJsonObject();
    if (const auto& factory = StandardObserverFactory())
        if (auto observer = factory())
            SubjectInterface_RegisterObserver(observer);
}

std::function<std::shared_ptr<core::ObserverInterface>()>& Meter::StandardObserverFactory()
{
    static std::function<std::shared_ptr<core::ObserverInterface>()> factory;
    return factory;
}

void Meter::SetStandardObserverFactory(std::function<std::shared_ptr<core::ObserverInterface>()> factory)
{
    StandardObserverFactory() = std::move(factory);
}

Meter::~Meter() = default;

// ---------------------------------------------------------------- identity and enabled state

bool Meter::IsEnabled(const Meter& meter)
{
    return MeterEnabledStates::IsEnabled(meter.Number());
}

void Meter::SetEnabled(const Meter& meter, bool enabled)
{
    MeterEnabledStates::SetEnabled(meter.Number(), enabled);
}

bool Meter::IsValidMeterNum(quint64 number)
{
    const auto value = qint64(number);
    return value >= 1 && value <= 2147483647;
}

Meter::CommandKind Meter::Command() const
{
    if (Type() == TypeNimboMeterV2)
        return CommandKind::NimboV2;
    if (Type() == TypeNimboMeterV3)
        return CommandKind::NimboV3;
    if (IsZTower())
        return CommandKind::ZTower;
    if (IsV3())
        return CommandKind::V3a;
    if (IsV4() || IsV5())
        return CommandKind::V4;
    return CommandKind::V2;
}

void Meter::SetClock(const core::Clock* clock)
{
    mClock = clock;
    // The reset series keeps the clock it was made with: plan it again on the new one.
    if (mResetMaxDemandOnThisHourTimer) {
        mResetMaxDemandOnThisHourTimer = std::make_unique<ResetMaxDemandTimer>(*this);
        mResetMaxDemandOnThisHourTimer->Plan(mResetMaxDemandOnThisHour);
    }
}

const core::Clock& Meter::ClockSource() const
{
    return mClock ? *mClock : core::Clock::System();
}

// ---------------------------------------------------------------- kilowatt-hours

double Meter::ReturnKillowattDecimalPlaceShiftConstant() const
{
    // What the latest reading says, by its own model and decimal places.
    return LatestMeterData ? LatestMeterData->ReturnKillowattDecimalPlaceShiftConstant() : 0;
}

QString Meter::ReturnKilowattFormatting() const
{
    return LatestMeterData ? LatestMeterData->ReturnKilowattFormatting() : QStringLiteral("-9999999999");
}

}  // namespace lumo::meters
