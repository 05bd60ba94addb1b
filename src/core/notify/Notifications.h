#pragma once

#include "core/notify/Notification.h"
#include "core/notify/NotificationNames.h"
#include "core/util/RuntimeException.h"

#include <QList>

#include <memory>

// The meter notifications with classes of their own, and the relayed communication error. Each
// builds its data list and fixed name; its accessors read the values back typed.
namespace lumo::core::Notifications {

class Meter_Busy final : public Notification {
public:
    Meter_Busy(qint64 meterNumber, const QString& message);
    qint64 MeterNumber() const { return Data(0).toLongLong(); }
    QString Message() const { return Data(1).toString(); }
};

class Meter_SuccessChange final : public Notification {
public:
    explicit Meter_SuccessChange(qint64 meterNumber);
    qint64 MeterNumber() const { return Data(0).toLongLong(); }
};

class Meter_RawCommand final : public Notification {
public:
    // `isSending` is true for what was sent to the meter or the cloud, false for data received.
    Meter_RawCommand(qint64 meterNumber, bool isSending, const QString& command);
    QString Command() const { return Data(2).toString(); }
    bool IsSending() const { return Data(1).toBool(); }
    qint64 MeterNumber() const { return Data(0).toLongLong(); }
};

class Meter_ErrorCommunicationProtocol final : public Notification {
public:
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
class Meter_SuccessReadRegularData final : public Notification {
public:
    template <class Reading>
    Meter_SuccessReadRegularData(qint64 meterNumber, const QList<std::shared_ptr<Reading>>& readings)
        : Notification(NotificationNames::Notification_Meter_SuccessReadRegularData,
                       QVariantList{QVariant::fromValue<qint64>(meterNumber), QVariant::fromValue(readings)})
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

// "Notification_Meter_Added": the meters the settings window hands over to be stored, each as a
// std::shared_ptr<Meter> inside its QVariant (the poster's objects). The meter class lives above
// the core, hence the templates.
class Meter_Added final : public Notification {
public:
    template <class MeterT>
    explicit Meter_Added(const QList<std::shared_ptr<MeterT>>& meters)
        : Notification(NotificationNames::Notification_Meter_Added, Values(meters))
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
// made of it (the same row Id), both as std::shared_ptr<Meter> inside their QVariants.
class Meter_Edited final : public Notification {
public:
    template <class MeterT>
    Meter_Edited(const std::shared_ptr<MeterT>& edited, const std::shared_ptr<MeterT>& replacement)
        : Notification(NotificationNames::Notification_Meter_Edited,
                       QVariantList{QVariant::fromValue(edited), QVariant::fromValue(replacement)})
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

class Meter_Verify_Success final : public Notification {
public:
    explicit Meter_Verify_Success(qint64 meterNumber);
};

// "CommsProtocolError": a meter's communication error relayed to the trigger engine, with the
// meter's number and the error kind (a CommunicationProtocol error value), both 64-bit integers.
class CommsProtocolError final : public Notification {
public:
    CommsProtocolError(qint64 meterNumber, qint64 errorKind);
    qint64 MeterNumber() const { return Data(0).toLongLong(); }
    qint64 ErrorKind() const { return Data(1).toLongLong(); }
};

}  // namespace lumo::core::Notifications
