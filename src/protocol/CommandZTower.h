#pragma once

#include "protocol/Command.h"

namespace lumo::protocol {

// The zTower I/O device reached through the meter protocols: Read A and Read B, and the set
// password and set serial-number commands (binary zTower frames); every other request gives the
// empty result.
class CommandZTower : public Command {
public:
    QByteArray ChangeMeterNumber(quint64 meterNumber, quint64 newMeterNumber,
                                 quint32 password) const override;
    // The password's low 32 bits (the not-set password -1 goes out as FF FF FF FF).
    QByteArray ChangePassword(quint64 meterNumber, qint64 password, qint64 newPassword) const override;
    QByteArray SecondRead(quint64 meterNumber) const override;
    QByteArray StartCommunication(quint64 meterNumber) const override;
    // A set-password command from the password to itself.
    QByteArray VerifyPassword(quint64 meterNumber, qint64 password) const override;
};

}  // namespace lumo::protocol
