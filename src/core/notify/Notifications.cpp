#include "core/notify/Notifications.h"

namespace lumo::core::Notifications {

using namespace NotificationNames;

Meter_Busy::Meter_Busy(qint64 meterNumber, const QString& message)
    : Notification(Notification_Meter_Busy, QVariantList{QVariant::fromValue<qint64>(meterNumber), message})
{
}

Meter_SuccessChange::Meter_SuccessChange(qint64 meterNumber)
    : Notification(Notification_Meter_SuccessChange, QVariantList{QVariant::fromValue<qint64>(meterNumber), QString()})
{
}

Meter_RawCommand::Meter_RawCommand(qint64 meterNumber, bool isSending, const QString& command)
    : Notification(Notification_Meter_RawCommand,
                   QVariantList{QVariant::fromValue<qint64>(meterNumber), isSending, command})
{
}

Meter_ErrorCommunicationProtocol::Meter_ErrorCommunicationProtocol(qint64 meterNumber, qint64 errorKind,
                                                                   qint64 errorNumber, const QString& errorMessage)
    : Notification(Notification_Meter_ErrorCommunicationProtocol,
                   QVariantList{QVariant::fromValue<qint64>(meterNumber), QVariant::fromValue<qint64>(errorKind),
                                QVariant::fromValue<qint64>(errorNumber), errorMessage})
{
}

Meter_Verify_Success::Meter_Verify_Success(qint64 meterNumber)
    : Notification(Notification_Verify_Success, QVariantList{QVariant::fromValue<qint64>(meterNumber), QString()})
{
}

CommsProtocolError::CommsProtocolError(qint64 meterNumber, qint64 errorKind)
    : Notification(NotificationNames::CommsProtocolError,
                   QVariantList{QVariant::fromValue<qint64>(meterNumber), QVariant::fromValue<qint64>(errorKind)})
{
}

}  // namespace lumo::core::Notifications
