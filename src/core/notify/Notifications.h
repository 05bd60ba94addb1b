#pragma once

#include "core/notify/Notification.h"
#include "core/notify/NotificationNames.h"
#include "core/util/RuntimeException.h"

#include <QList>

#include <memory>

// A class for every notification name of the system; receivers tell notifications apart by these
// classes (Notification::As, Notification::Is). The meter notifications below build their data
// list from typed arguments and read it back typed; the others (Named) take their list as it is,
// and their receivers read it by position.
namespace lumo::core::Notifications {

// The mark of the constructor by which a post by name (NotificationCenter::Post(name, data),
// through Make) builds the class of that name, with the name as written and the list as given.
struct ByName {};

// The base of every class here: the name it posts under.
template <const QLatin1String& TheName>
class Typed : public Notification {
public:
    static constexpr const QLatin1String& FixedName = TheName;
    Typed(ByName, const QString& name, std::shared_ptr<QVariantList> data)
        : Notification(name, std::move(data))
    {
    }

protected:
    Typed() : Notification(TheName) {}  // no data list
    explicit Typed(const QVariantList& data) : Notification(TheName, data) {}
};

// A notification whose receivers read its values by position.
template <const QLatin1String& TheName>
class Named final : public Typed<TheName> {
public:
    using Typed<TheName>::Typed;
    Named() = default;  // no data list
    explicit Named(const QVariantList& data) : Typed<TheName>(data) {}
};

// The notification of the class whose name is `name` (letter case ignored, as the centre compares
// names), carrying `name` as written and `data` (null: no list); a plain Notification for a name
// of no class.
NotificationPtr Make(const QString& name, std::shared_ptr<QVariantList> data);

class Meter_Busy final : public Typed<NotificationNames::Notification_Meter_Busy> {
public:
    using Typed::Typed;
    Meter_Busy(qint64 meterNumber, const QString& message);
    qint64 MeterNumber() const { return Data(0).toLongLong(); }
    QString Message() const { return Data(1).toString(); }
};

class Meter_SuccessChange final : public Typed<NotificationNames::Notification_Meter_SuccessChange> {
public:
    using Typed::Typed;
    explicit Meter_SuccessChange(qint64 meterNumber);
    qint64 MeterNumber() const { return Data(0).toLongLong(); }
};

class Meter_RawCommand final : public Typed<NotificationNames::Notification_Meter_RawCommand> {
public:
    using Typed::Typed;
    // `isSending` is true for what was sent to the meter or the cloud, false for data received.
    Meter_RawCommand(qint64 meterNumber, bool isSending, const QString& command);
    QString Command() const { return Data(2).toString(); }
    bool IsSending() const { return Data(1).toBool(); }
    qint64 MeterNumber() const { return Data(0).toLongLong(); }
};

class Meter_ErrorCommunicationProtocol final
    : public Typed<NotificationNames::Notification_Meter_ErrorCommunicationProtocol> {
public:
    using Typed::Typed;
    // `errorKind` is a CommunicationProtocol error value, stored as a 64-bit integer.
    Meter_ErrorCommunicationProtocol(qint64 meterNumber, qint64 errorKind, qint64 errorNumber,
                                     const QString& errorMessage);
    QString ErrorMessage() const { return Data(3).toString(); }
    qint64 ErrorNum() const { return Data(2).toLongLong(); }
    qint64 ErrorType() const { return Data(1).toLongLong(); }
    qint64 MeterNumber() const { return Data(0).toLongLong(); }
};

// Carries the readings just saved, as a QList<std::shared_ptr<Reading>> inside the QVariant (the
// poster's objects, not copies). The reading class lives above the core, hence the templates.
class Meter_SuccessReadRegularData final
    : public Typed<NotificationNames::Notification_Meter_SuccessReadRegularData> {
public:
    using Typed::Typed;
    template <class Reading>
    Meter_SuccessReadRegularData(qint64 meterNumber, const QList<std::shared_ptr<Reading>>& readings)
        : Typed(QVariantList{QVariant::fromValue<qint64>(meterNumber), QVariant::fromValue(readings)})
    {
    }

    // The readings; throws TypeMismatchException when value 1 holds no list of that type.
    template <class Reading>
    QList<std::shared_ptr<Reading>> MeterData() const
    {
        const QVariant value = Data(1);
        if (value.metaType() != QMetaType::fromType<QList<std::shared_ptr<Reading>>>())
            throw TypeMismatchException(QStringLiteral("The value is not a list of readings"));
        return value.value<QList<std::shared_ptr<Reading>>>();
    }
    qint64 MeterNumber() const { return Data(0).toLongLong(); }
};

// "Notification_Meter_Added": the meters the settings window has handed to the meter manager to be
// stored, each as a std::shared_ptr<Meter> inside its QVariant (the poster's objects). The meter
// class lives above the core, hence the templates.
class Meter_Added final : public Typed<NotificationNames::Notification_Meter_Added> {
public:
    using Typed::Typed;
    template <class MeterT>
    explicit Meter_Added(const QList<std::shared_ptr<MeterT>>& meters) : Typed(Values(meters))
    {
    }
    // The meters; an entry that holds no meter of that type is left out.
    template <class MeterT>
    QList<std::shared_ptr<MeterT>> Meters() const
    {
        QList<std::shared_ptr<MeterT>> meters;
        if (const auto data = Data())
            for (const QVariant& value : *data)
                if (auto meter = value.value<std::shared_ptr<MeterT>>())
                    meters.append(std::move(meter));
        return meters;
    }

private:
    template <class MeterT>
    static QVariantList Values(const QList<std::shared_ptr<MeterT>>& meters)
    {
        QVariantList values;
        for (const auto& meter : meters)
            values << QVariant::fromValue(meter);
        return values;
    }
};

// "Notification_Meter_Edited": the meter the settings window was opened for and the meter it
// made of it (the same row Id), both as std::shared_ptr<Meter> inside their QVariants; the window
// has handed the second to the meter manager to be stored in the first's place.
class Meter_Edited final : public Typed<NotificationNames::Notification_Meter_Edited> {
public:
    using Typed::Typed;
    template <class MeterT>
    Meter_Edited(const std::shared_ptr<MeterT>& edited, const std::shared_ptr<MeterT>& replacement)
        : Typed(QVariantList{QVariant::fromValue(edited), QVariant::fromValue(replacement)})
    {
    }
    template <class MeterT>
    std::shared_ptr<MeterT> Edited() const
    {
        return Data(0).template value<std::shared_ptr<MeterT>>();
    }
    template <class MeterT>
    std::shared_ptr<MeterT> Replacement() const
    {
        return Data(1).template value<std::shared_ptr<MeterT>>();
    }
};

class Meter_Verify_Success final : public Typed<NotificationNames::Notification_Verify_Success> {
public:
    using Typed::Typed;
    explicit Meter_Verify_Success(qint64 meterNumber);
};

// "CommsProtocolError": a meter's communication error relayed to the trigger engine, with the
// meter's number and the error kind (a CommunicationProtocol error value), both 64-bit integers.
class CommsProtocolError final : public Typed<NotificationNames::CommsProtocolError> {
public:
    using Typed::Typed;
    CommsProtocolError(qint64 meterNumber, qint64 errorKind);
    qint64 MeterNumber() const { return Data(0).toLongLong(); }
    qint64 ErrorKind() const { return Data(1).toLongLong(); }
};

// The notifications whose values are read by position; each takes the data its name's poster
// gives (Notification_Meter_... without "Notification_", and "Notification" left off the others'
// names).
using Meter_SuccessReadSixMonthData = Named<NotificationNames::Notification_Meter_SuccessReadSixMonthData>;
using Meter_SuccessReadTOUSchedule = Named<NotificationNames::Notification_Meter_SuccessReadTOUSchedule>;
using Discovered_Meter_Number_Change = Named<NotificationNames::Discovered_Meter_Number_Change>;
using zTowerTranslationChange = Named<NotificationNames::zTowerTranslationChange>;
using BaudRateChange = Named<NotificationNames::BaudRateChange>;
using EmailSupport_SendBegin = Named<NotificationNames::Notification_EmailSupport_SendBegin>;
using EmailSupport_SendEnd = Named<NotificationNames::Notification_EmailSupport_SendEnd>;
using EmailSupport_LumoMailEmpty = Named<NotificationNames::Notification_EmailSupport_LumoMailEmpty>;
using WattVisionObserver_SuccessPost = Named<NotificationNames::Notification_WattVisionObserver_SuccessPost>;
using WattVisionObserver_ErrorPost = Named<NotificationNames::Notification_WattVisionObserver_ErrorPost>;
using ReportStarted = Named<NotificationNames::NotificationReportStarted>;
using ReportFinished = Named<NotificationNames::NotificationReportFinished>;
using ReportExport_SaveError = Named<NotificationNames::Notification_ReportExport_SaveError>;
using ReportNotRun = Named<NotificationNames::NotificationReportNotRun>;
using TriggerFired = Named<NotificationNames::TriggerFiredNotification>;
using DatabaseBackup_Failed = Named<NotificationNames::Notification_DatabaseBackup_Failed>;
using Readings_SavingWaits = Named<NotificationNames::Notification_Readings_SavingWaits>;
using Meter_RemovalWaits = Named<NotificationNames::Notification_Meter_RemovalWaits>;
using Meter_NumberAsked = Named<NotificationNames::Notification_Meter_NumberAsked>;
using Readings_NotKept = Named<NotificationNames::Notification_Readings_NotKept>;
using Readings_SavingResumed = Named<NotificationNames::Notification_Readings_SavingResumed>;
using leak_accumulation_started = Named<NotificationNames::leak_accumulation_started>;
using leak_accumulation_ended = Named<NotificationNames::leak_accumulation_ended>;
using leak_pulse_detected = Named<NotificationNames::leak_pulse_detected>;
using leak_fast_leak = Named<NotificationNames::leak_fast_leak>;
using leak_no_fast_leak = Named<NotificationNames::leak_no_fast_leak>;
using leak_slow_leak = Named<NotificationNames::leak_slow_leak>;
using leak_no_slow_leak = Named<NotificationNames::leak_no_slow_leak>;
using leak_no_pulses = Named<NotificationNames::leak_no_pulses>;
using TriggerMeterChange = Named<NotificationNames::TriggerMeterChange>;
using HistoryEvent_Added = Named<NotificationNames::HistoryEvent_Added>;
using HistoryEvent_Removed = Named<NotificationNames::HistoryEvent_Removed>;
using OrganiserIsWorking = Named<NotificationNames::OrganiserIsWorking>;
using NimboDataMonitorWindow_MonitorData = Named<NotificationNames::NimboDataMonitorWindow_MonitorData>;

}  // namespace lumo::core::Notifications
