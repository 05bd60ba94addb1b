#include "protocol/CommandZTower.h"

#include "core/util/RuntimeException.h"
#include "protocol/ZTowerFrames.h"

namespace lumo::protocol {

namespace {

QByteArray BigEndian(quint64 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    return out;
}

QByteArray Frame(quint64 serialNumber, int opcode, const QByteArray& body)
{
    const ZTowerFrames* frames = ZTowerFrames::Installed();
    return frames ? frames->RequestFrame(serialNumber, opcode, body) : QByteArray();
}

void CheckSerial(quint64 number)
{
    if (number > 0xFFFFFFFFFFull)
        throw core::InvalidArgumentException(
            QStringLiteral("The zTower serial number %1 does not fit five bytes.").arg(number));
}

}  // namespace

QByteArray CommandZTower::StartCommunication(quint64 meterNumber) const
{
    CheckSerial(meterNumber);
    return Frame(meterNumber, ZTowerFrames::OpcodeReadA, {});
}

QByteArray CommandZTower::SecondRead(quint64 meterNumber) const
{
    CheckSerial(meterNumber);
    return Frame(meterNumber, ZTowerFrames::OpcodeReadB, {});
}

QByteArray CommandZTower::ChangeMeterNumber(quint64 meterNumber, quint64 newMeterNumber,
                                            quint32 password) const
{
    CheckSerial(meterNumber);
    CheckSerial(newMeterNumber);
    return Frame(meterNumber, ZTowerFrames::OpcodeSetSerialNumber,
                 BigEndian(password, 4) + BigEndian(newMeterNumber, 5));
}

QByteArray CommandZTower::ChangePassword(quint64 meterNumber, qint64 password, qint64 newPassword) const
{
    CheckSerial(meterNumber);
    return Frame(meterNumber, ZTowerFrames::OpcodeSetPassword,
                 BigEndian(static_cast<quint32>(password), 4) +
                     BigEndian(static_cast<quint32>(newPassword), 4));
}

QByteArray CommandZTower::VerifyPassword(quint64 meterNumber, qint64 password) const
{
    return ChangePassword(meterNumber, password, password);
}

}  // namespace lumo::protocol
