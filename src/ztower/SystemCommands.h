#pragma once

#include "ztower/Command.h"
#include "ztower/ZTower.h"

// The device management commands: Echo, Get Status, Set Password, Set Serial Number, Set UART
// and Factory Reset. Request bodies that carry the device password begin with it (4 bytes,
// big-endian); the descriptions show a mask in its place.
namespace lumo::ztower {

// The text shown wherever a description would hold the device password.
QString MaskedPassword();

class CommandEcho final : public Command {
public:
    using Command::Command;
    CommandEcho(quint64 serialNumber, const QByteArray& bytes);
    int GetOpcode() const override { return ZTower::Echo; }
    QByteArray GetBody() const override { return data; }
    std::pair<int, int> ReturnedBodyLength() const override;
    DisplayPairs parameterInfo() const override;
    DisplayPairs returnInfo() const override;

    QByteArray data;
    QByteArray received;

protected:
    void DecodeBody() override;
};

class CommandGetStatus final : public Command {
public:
    using Command::Command;
    int GetOpcode() const override { return ZTower::GetStatus; }
    std::pair<int, int> ReturnedBodyLength() const override { return {37, 37}; }
    DisplayPairs returnInfo() const override;

    quint16 deviceInfo = 0;
    quint16 firmwareVersion = 0;
    quint64 lifetimeMS = 0;
    QByteArray chipID;
    quint16 RTC_TCR = 0;
    std::optional<QDateTime> timeAndDate;

protected:
    void DecodeBody() override;
};

// A command whose body is the device password (4 bytes) followed by one new setting of `Bytes`
// bytes, both big-endian: Set Password (the new password) and Set Serial Number (the new meter
// number). Its description masks the password.
template <ZTower::Commands Opcode, int Bytes>
class PasswordPairCommand final : public Command {
public:
    using Command::Command;
    PasswordPairCommand(quint64 serialNumber, quint32 password, quint64 value) : Command(serialNumber), newValue(value)
    {
        setPassword(password);
    }
    int GetOpcode() const override { return Opcode; }
    QByteArray GetBody() const override { return IntToBytes(password(), 4) + IntToBytes(newValue, Bytes); }
    DisplayPairs parameterInfo() const override;

    quint64 newValue = 0;
};

using CommandSetPassword = PasswordPairCommand<ZTower::SetPassword, 4>;
using CommandSetSerialNumber = PasswordPairCommand<ZTower::SetSerialNumber, 5>;
template <>
DisplayPairs CommandSetPassword::parameterInfo() const;
template <>
DisplayPairs CommandSetSerialNumber::parameterInfo() const;

class CommandSetUART final : public Command {
public:
    using Command::Command;
    CommandSetUART(quint64 serialNumber, quint32 password, qint64 newBaudRate);
    int GetOpcode() const override { return ZTower::SetUART; }
    QByteArray GetBody() const override;
    std::pair<int, int> ReturnedBodyLength() const override { return {1, 1}; }
    DisplayPairs parameterInfo() const override;
    DisplayPairs returnInfo() const override;
    // "9600" ... "230400"; "Bad Baud Rate!" for any other code.
    static QString BaudRateAsString(qint64 rate);

    qint64 newBaudRate = 0;

protected:
    void DecodeBody() override;
};

class CommandFactoryReset final : public Command {
public:
    using Command::Command;
    // The fixed confirmation code that guards the reset.
    static constexpr quint32 ConfirmationCode = 0x5A7E5A7E;
    int GetOpcode() const override { return ZTower::FactoryReset; }
    QByteArray GetBody() const override { return IntToBytes(ConfirmationCode, 4); }
};

}  // namespace lumo::ztower
