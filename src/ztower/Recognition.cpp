// Frame recognition: the one place where an opcode selects a command class.
#include "ztower/ClockCommands.h"
#include "ztower/Command.h"
#include "ztower/PinCommand.h"
#include "ztower/ReadCommands.h"
#include "ztower/SystemCommands.h"

#include <QRegularExpression>
#include <QStringList>

namespace lumo::ztower {

namespace {

constexpr qint64 kOverhead = 10;

// A command of `opcode` made from the serial number alone, or null for an opcode without a class.
std::unique_ptr<Command> Blank(int opcode, quint64 serial)
{
    switch (opcode) {
    case ZTower::Echo: return std::make_unique<CommandEcho>(serial);
    case ZTower::GetStatus: return std::make_unique<CommandGetStatus>(serial);
    case ZTower::SetPassword: return std::make_unique<CommandSetPassword>(serial);
    case ZTower::SetSerialNumber: return std::make_unique<CommandSetSerialNumber>(serial);
    case ZTower::SetUART: return std::make_unique<CommandSetUART>(serial);
    case ZTower::ReadA: return std::make_unique<CommandReadA>(serial);
    case ZTower::ReadB: return std::make_unique<CommandReadB>(serial);
    case ZTower::Read1: return std::make_unique<CommandRead1>(serial);
    case ZTower::Read2: return std::make_unique<CommandRead2>(serial);
    case ZTower::Read3: return std::make_unique<CommandRead3>(serial);
    case ZTower::Read4: return std::make_unique<CommandRead4>(serial);
    case ZTower::Read5: return std::make_unique<CommandRead5>(serial);
    case ZTower::FactoryReset: return std::make_unique<CommandFactoryReset>(serial);
    case ZTower::DateTimeAdjust: return std::make_unique<CommandDateTimeAdjust>(serial);
    case ZTower::GetDateTime: return std::make_unique<CommandGetDateTime>(serial);
    case ZTower::SetDateTime: return std::make_unique<CommandSetDateTime>(serial);
    default:
        if (PinCommand::IsPinOpcode(opcode))
            return std::make_unique<PinCommand>(opcode, serial);
        return nullptr;
    }
}

// The request body length an opcode demands; -1 for any.
qint64 RequestBodyLength(int opcode)
{
    switch (opcode) {
    case ZTower::SetPassword: return 8;
    case ZTower::SetSerialNumber: return 9;
    case ZTower::SetUART: return 5;
    case ZTower::DateTimeAdjust: return 3;
    case ZTower::SetDateTime: return 7;
    default: break;
    }
    if (const PinCommand::Layout* layout = PinCommand::LayoutOf(opcode)) {
        if (!layout->Password && layout->Request.empty())
            return -1;
        qint64 length = layout->Password ? 4 : 0;
        for (const PinCommand::Field& field : layout->Request)
            length += field.Width;
        return length;
    }
    return -1;
}

std::unique_ptr<Command> FromRequestBody(int opcode, quint64 serial, const QByteArray& body)
{
    auto at = [&](qint64 start, qint64 count) { return Command::BytesToInt(body, start, count); };
    switch (opcode) {
    case ZTower::Echo: return std::make_unique<CommandEcho>(serial, body);
    case ZTower::SetPassword:
        return std::make_unique<CommandSetPassword>(serial, static_cast<quint32>(at(0, 4)), static_cast<quint32>(at(4, 4)));
    case ZTower::SetSerialNumber:
        return std::make_unique<CommandSetSerialNumber>(serial, static_cast<quint32>(at(0, 4)), at(4, 5));
    case ZTower::SetUART:
        return std::make_unique<CommandSetUART>(serial, static_cast<quint32>(at(0, 4)), static_cast<qint64>(at(4, 1)));
    case ZTower::DateTimeAdjust:
        return std::make_unique<CommandDateTimeAdjust>(serial, static_cast<quint8>(at(0, 1)),
                                                       static_cast<quint8>(at(1, 1)), static_cast<qint8>(at(2, 1)));
    case ZTower::SetDateTime: {
        const QDate date(static_cast<int>(at(5, 2)), static_cast<int>(at(4, 1)), static_cast<int>(at(3, 1)));
        const QTime time(static_cast<int>(at(2, 1)), static_cast<int>(at(1, 1)), static_cast<int>(at(0, 1)));
        // Out-of-range fields give an invalid date, shown as an empty date text.
        return std::make_unique<CommandSetDateTime>(serial, QDateTime(date, time, Qt::LocalTime));
    }
    default: break;
    }
    if (const PinCommand::Layout* layout = PinCommand::LayoutOf(opcode)) {
        if (!layout->Password && layout->Request.empty())
            return std::make_unique<PinCommand>(opcode, serial);
        qint64 position = 0;
        quint32 password = 0;
        if (layout->Password) {
            password = static_cast<quint32>(at(0, 4));
            position = 4;
        }
        std::vector<quint64> values;
        for (const PinCommand::Field& field : layout->Request) {
            values.push_back(at(position, field.Width));
            position += field.Width;
        }
        return std::make_unique<PinCommand>(opcode, serial, password, values);
    }
    return Blank(opcode, serial);
}

}  // namespace

std::unique_ptr<Command> Command::GetCommandFromIncomingMessageBytes(const QByteArray& frame)
{
    if (frame.size() < kOverhead)
        return nullptr;
    const quint64 serial = BytesToInt(frame, 1, 5);
    if (frame.size() != kOverhead + static_cast<quint8>(frame[7]))
        return nullptr;
    std::unique_ptr<Command> command = Blank(static_cast<quint8>(frame[0]), serial);
    if (command)
        command->SetResponse(frame);
    return command;
}

std::unique_ptr<Command> Command::GetCommandFromOutgoingMessageBytes(const QByteArray& frame)
{
    if (frame.size() < kOverhead || frame[0] != 0x43)
        return nullptr;
    const quint64 serial = BytesToInt(frame, 1, 5);
    const qint64 n = static_cast<quint8>(frame[7]);
    if (frame.size() != kOverhead + n)
        return nullptr;
    const QByteArray requestBody = frame.mid(8, n);
    const int opcode = static_cast<quint8>(frame[6]);
    if (!Blank(opcode, serial))
        return nullptr;
    const qint64 demanded = RequestBodyLength(opcode);
    if (demanded >= 0 && n != demanded)
        return nullptr;
    return FromRequestBody(opcode, serial, requestBody);
}

QByteArray Command::HexTextToBytes(const QString& hexText)
{
    QString text = hexText.trimmed();
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QByteArray bytes;
    if (text.isEmpty())
        return bytes;
    for (const QString& piece : text.split(QLatin1Char(' '))) {
        // Only the hexadecimal digits count, and only the low 8 bits of their value (the last
        // two digits): a piece with anything else reads as the digits it holds, or 0.
        QString digits;
        for (QChar c : piece)
            if (c.isDigit() || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')))
                digits += c;
        bytes += static_cast<char>(digits.right(2).toUInt(nullptr, 16) & 0xFF);
    }
    return bytes;
}

QString Command::Interpret(bool isRequest, const QString& hexText)
{
    const QByteArray bytes = HexTextToBytes(hexText);
    const std::unique_ptr<Command> command =
        isRequest ? GetCommandFromOutgoingMessageBytes(bytes) : GetCommandFromIncomingMessageBytes(bytes);
    if (command)
        return command->Description(isRequest);
    return isRequest ? QStringLiteral("Unknown or malformed command!")
                     : QStringLiteral("Unknown command or malformed message!");
}

}  // namespace lumo::ztower
