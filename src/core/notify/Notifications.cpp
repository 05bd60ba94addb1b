/*
 * Builds notifications of the right class, either from a name known only at run time or from typed
 * constructor arguments. Make looks the case-folded name up in a table of maker functions and
 * falls back to a plain Notification. The constructors below fix the order of the values, which
 * receivers rely on when they read by index.
 */
#include "core/notify/Notifications.h"

#include <QHash>

namespace lumo::core::Notifications {

namespace {

using Maker = NotificationPtr (*)(const QString& name, std::shared_ptr<QVariantList> data);

// One instantiation for each class gives the table plain function pointers of one signature. The
// name is passed on as the poster wrote it, not in its folded form.
template <class T>
NotificationPtr MakeOf(const QString& name, std::shared_ptr<QVariantList> data)
{
    return std::make_shared<T>(ByName(), name, std::move(data));
}

// Keyed by the case-folded name.
template <class... Classes>
QHash<QString, Maker> MakersOf()
{
    return {{QString(Classes::FixedName).toCaseFolded(), &MakeOf<Classes>}...};
}

// Built on the first call and only read afterwards. Posts by name reach it on the posting thread,
// so it relies on the thread-safe initialisation of a local static. A class left out of this list
// would be made as a plain Notification when posted by name, and As would not find it.
const QHash<QString, Maker>& Makers()
{
    static const QHash<QString, Maker> makers =
        MakersOf<Meter_Busy, Meter_SuccessChange, Meter_RawCommand, Meter_ErrorCommunicationProtocol,
                 Meter_SuccessReadRegularData, Meter_Added, Meter_Edited, Meter_Verify_Success,
                 CommsProtocolError, Meter_SuccessReadSixMonthData, Meter_SuccessReadTOUSchedule,
                 Discovered_Meter_Number_Change, zTowerTranslationChange, BaudRateChange,
                 EmailSupport_SendBegin, EmailSupport_SendEnd, EmailSupport_LumoMailEmpty,
                 WattVisionObserver_SuccessPost, WattVisionObserver_ErrorPost, ReportStarted, ReportFinished,
                 ReportExport_SaveError, ReportNotRun, TriggerFired, DatabaseBackup_Failed,
                 Readings_SavingWaits, Meter_RemovalWaits, Meter_NumberAsked, Readings_NotKept, Readings_SavingResumed,
                 leak_accumulation_started, leak_accumulation_ended, leak_pulse_detected, leak_fast_leak,
                 leak_no_fast_leak, leak_slow_leak, leak_no_slow_leak, leak_no_pulses, TriggerMeterChange,
                 HistoryEvent_Added, HistoryEvent_Removed, OrganiserIsWorking,
                 NimboDataMonitorWindow_MonitorData>();
    return makers;
}

}  // namespace

NotificationPtr Make(const QString& name, std::shared_ptr<QVariantList> data)
{
    // For an unknown name, value() returns a null pointer and the branch is skipped.
    if (const Maker make = Makers().value(name.toCaseFolded()))
        return make(name, std::move(data));
    return std::make_shared<Notification>(name, std::move(data));
}

// The number is stored explicitly as qint64, so the variant's type is the same on every platform.
Meter_Busy::Meter_Busy(qint64 meterNumber, const QString& message)
    : Typed(QVariantList{QVariant::fromValue<qint64>(meterNumber), message})
{
}

// The second value keeps the list two long, so Data(1) answers instead of throwing.
Meter_SuccessChange::Meter_SuccessChange(qint64 meterNumber)
    : Typed(QVariantList{QVariant::fromValue<qint64>(meterNumber), QString()})
{
}

Meter_RawCommand::Meter_RawCommand(qint64 meterNumber, bool isSending, const QString& command)
    : Typed(QVariantList{QVariant::fromValue<qint64>(meterNumber), isSending, command})
{
}

// Values 0 to 3: the meter number, the kind, the error number and the text.
Meter_ErrorCommunicationProtocol::Meter_ErrorCommunicationProtocol(qint64 meterNumber, qint64 errorKind,
                                                                   qint64 errorNumber, const QString& errorMessage)
    : Typed(QVariantList{QVariant::fromValue<qint64>(meterNumber), QVariant::fromValue<qint64>(errorKind),
                         QVariant::fromValue<qint64>(errorNumber), errorMessage})
{
}

Meter_Verify_Success::Meter_Verify_Success(qint64 meterNumber)
    : Typed(QVariantList{QVariant::fromValue<qint64>(meterNumber), QString()})
{
}

// Carries only the first two of those values, so Data(2) throws here.
CommsProtocolError::CommsProtocolError(qint64 meterNumber, qint64 errorKind)
    : Typed(QVariantList{QVariant::fromValue<qint64>(meterNumber), QVariant::fromValue<qint64>(errorKind)})
{
}

}  // namespace lumo::core::Notifications
