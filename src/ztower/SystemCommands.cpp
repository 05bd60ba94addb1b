#include "ztower/SystemCommands.h"

#include <QLocale>

namespace lumo::ztower {

namespace {

QString DecimalAndHex(quint64 value)
{
    return QString::number(value) + QStringLiteral(" ($") + QString::number(value, 16).toUpper() +
           QStringLiteral(")");
}

}  // namespace

QString MaskedPassword()
{
    return QStringLiteral("****");
}

CommandEcho::CommandEcho(quint64 serialNumber, const QByteArray& bytes) : Command(serialNumber), data(bytes) {}

std::pair<int, int> CommandEcho::ReturnedBodyLength() const
{
    return {static_cast<int>(data.size()), static_cast<int>(data.size())};
}

DisplayPairs CommandEcho::parameterInfo() const
{
    DisplayPairs pairs = Command::parameterInfo();
    pairs.append({QStringLiteral("Data Bytes"), QLocale().toString(static_cast<qint64>(data.size()))});
    return pairs;
}

DisplayPairs CommandEcho::returnInfo() const
{
    DisplayPairs pairs = Command::returnInfo();
    pairs.append({QStringLiteral("Received"), QString::number(received.size()) + QStringLiteral(" bytes")});
    return pairs;
}

void CommandEcho::DecodeBody()
{
    received = body();
}

void CommandGetStatus::DecodeBody()
{
    BodyReader in(body());
    const quint16 info = static_cast<quint16>(in.Int(2));
    const quint16 firmware = static_cast<quint16>(in.Int(2));
    const quint64 lifetime = in.Int(8);
    const QByteArray chip = body().mid(in.Position(), 16);
    for (int i = 0; i < 16; ++i)
        in.Byte();
    const quint16 tcr = static_cast<quint16>(in.Int(2));
    // A clock that makes no date (never set) leaves only the date out of the status.
    const std::optional<QDateTime> clock = in.ClockOrNone();
    deviceInfo = info;
    firmwareVersion = firmware;
    lifetimeMS = lifetime;
    chipID = chip;
    RTC_TCR = tcr;
    timeAndDate = clock;
}

DisplayPairs CommandGetStatus::returnInfo() const
{
    DisplayPairs pairs = Command::returnInfo();
    pairs.append({QStringLiteral("Device Info"), DecimalAndHex(deviceInfo)});
    pairs.append({QStringLiteral("Firmware Version"), DecimalAndHex(firmwareVersion)});
    pairs.append({QStringLiteral("Lifetime MS"), DecimalAndHex(lifetimeMS)});
    pairs.append({QStringLiteral("Chip ID"), QString::fromLatin1(chipID)});
    pairs.append({QStringLiteral("RTC_TCR"), QString::number(RTC_TCR)});
    pairs.append({QStringLiteral("TimeAndDate"), SqlDateTime(timeAndDate)});
    return pairs;
}

template <>
DisplayPairs CommandSetPassword::parameterInfo() const
{
    DisplayPairs pairs = Command::parameterInfo();
    pairs.append({QStringLiteral("Old Password"), MaskedPassword()});
    pairs.append({QStringLiteral("New Password"), MaskedPassword()});
    return pairs;
}

template <>
DisplayPairs CommandSetSerialNumber::parameterInfo() const
{
    DisplayPairs pairs = Command::parameterInfo();
    pairs.append({QStringLiteral("Password"), MaskedPassword()});
    pairs.append({QStringLiteral("New Meter#"), QString::number(newValue)});
    return pairs;
}

CommandSetUART::CommandSetUART(quint64 serialNumber, quint32 password, qint64 newBaudRate_)
    : Command(serialNumber), newBaudRate(newBaudRate_)
{
    setPassword(password);
}

QByteArray CommandSetUART::GetBody() const
{
    return IntToBytes(password(), 4) + static_cast<char>(newBaudRate & 0xFF);
}

QString CommandSetUART::BaudRateAsString(qint64 rate)
{
    return ZTower::IsBaudRate(rate) ? ZTower::BaudRateAsString(rate) : QStringLiteral("Bad Baud Rate!");
}

DisplayPairs CommandSetUART::parameterInfo() const
{
    DisplayPairs pairs = Command::parameterInfo();
    pairs.append({QStringLiteral("Password"), MaskedPassword()});
    pairs.append({QStringLiteral("New Baud Rate"), BaudRateAsString(newBaudRate)});
    return pairs;
}

DisplayPairs CommandSetUART::returnInfo() const
{
    DisplayPairs pairs = Command::returnInfo();
    pairs.append({QStringLiteral("New Baud Rate"), QString::number(newBaudRate) + QStringLiteral(" (") +
                                                       BaudRateAsString(newBaudRate) + QStringLiteral("bps)")});
    return pairs;
}

void CommandSetUART::DecodeBody()
{
    BodyReader in(body());
    newBaudRate = in.Byte();
}

}  // namespace lumo::ztower
