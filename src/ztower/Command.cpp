/*
 * Frames requests, takes replies apart and turns both into display text. GetCommandAsBytes wraps
 * the body a subclass supplies in a header and a CRC. On the way back, BufferState tells whether
 * the bytes received make up one frame, and ValidateResponse names the first problem in a frame
 * without changing the object. SetResponse stores the parts of a frame and then calls the
 * subclass's DecodeBody, which can read the body through BodyReader. These reply steps all rely on
 * byte 7 of the frame, the body length.
 */
#include "ztower/Command.h"

#include "core/util/DateExtensions.h"
#include "core/util/RuntimeException.h"
#include "protocol/CRC.h"
#include "readings/MeterData.h"
#include "ztower/ZTower.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace lumo::ztower {

namespace {

constexpr char kStartByte = 0x43;
// Eight header bytes and two CRC bytes, the same total both ways. A request has start byte, serial
// number (5), opcode and length; a reply has opcode, serial number (5), response code and length.
// A 7-byte body thus makes a 17-byte frame.
constexpr qint64 kFrameOverhead = 10;

void CheckRange(const QByteArray& bytes, qint64 start, qint64 count)
{
    // An empty range is accepted wherever it starts, so callers need no special case for a count
    // of zero.
    if (count <= 0)
        return;
    if (start < 0 || start + count > bytes.size())
        throw core::OutOfBoundsException(
            QStringLiteral("Bytes %1 to %2 lie past the end of %3 bytes.").arg(start).arg(start + count - 1).arg(bytes.size()));
}

}  // namespace

Command::Command(quint64 serialNumber) : mserialNumber(serialNumber) {}

Command::~Command() = default;

QByteArray Command::GetCommandAsBytes() const
{
    const QByteArray requestBody = GetBody();
    QByteArray frame;
    frame.reserve(kFrameOverhead + requestBody.size());
    frame += kStartByte;
    frame += IntToBytes(mserialNumber, 5);
    frame += static_cast<char>(GetOpcode());
    frame += static_cast<char>(requestBody.size() & 0xFF);
    frame += requestBody;
    // The CRC covers everything before it, start byte included, so it has to be appended last.
    frame += GetCRC(frame, 0, frame.size());
    return frame;
}

void Command::SetResponse(const QByteArray& frame)
{
    // Byte 7 can be read only once eight bytes are known to exist. Both checks come before the
    // first assignment, so a short frame throws and leaves the object as it was.
    CheckRange(frame, 0, 8);
    const int n = static_cast<quint8>(frame[7]);
    CheckRange(frame, 0, kFrameOverhead + n);
    mopcode = static_cast<quint8>(frame[0]);
    // The reply's serial number replaces the one given at construction.
    mserialNumber = BytesToInt(frame, 1, 5);
    mresponseCode = static_cast<quint8>(frame[6]);
    mbody = frame.mid(8, n);
    mcrcFound = frame.mid(8 + n, 2);
    mcrcComputed = GetCRC(frame, 0, 8 + n);
    // A mismatch is recorded, not thrown, and decoding goes on; callers ask crcOK(). The response
    // code does not stop decoding either.
    mcrcOK = mcrcFound == mcrcComputed;
    // Cleared first, so that a body of the wrong length or an overrun cannot leave the flag of an
    // earlier reply standing.
    mDecoded = false;
    const auto [least, most] = ReturnedBodyLength();
    if (n >= least && n <= most) {
        try {
            DecodeBody();
            mDecoded = true;
        } catch (const BodyOverrun&) {
            // counts that call for more bytes than the body holds: left undecoded
        }
    }
}

bool Command::IsResponseComplete(const QByteArray& frame) const
{
    if (frame.size() < kFrameOverhead)
        return false;
    return frame.size() >= kFrameOverhead + static_cast<quint8>(frame[7]);
}

// The checks run from the frame as a whole to its details: length, CRC, opcode, response code,
// body size. Later checks read bytes that the earlier ones have vouched for.
QString Command::ValidateResponse(const QByteArray& frame) const
{
    if (!IsResponseComplete(frame))
        return QStringLiteral("Incorrect response length");
    const qint64 length = frame.size();
    // The CRC is taken from the last two bytes of what was passed in, not from the place byte 7
    // announces, so the caller must pass exactly one frame.
    if (GetCRC(frame, 0, length - 2) != frame.right(2))
        return QStringLiteral("Bad CRC");
    if (static_cast<quint8>(frame[0]) != GetOpcode())
        return QStringLiteral("Incorrect opcode");
    // Tested before the body size, so that a device error is reported as such even when its body
    // has an unexpected length.
    if (frame[6] != 0)
        return ErrorMessage(static_cast<quint8>(frame[6]));
    const int n = static_cast<quint8>(frame[7]);
    const auto [least, most] = ReturnedBodyLength();
    if (n < least || n > most) {
        if (least == most)
            return QStringLiteral("Incorrect body size returned (expected %1 bytes, received %2 bytes)")
                .arg(least)
                .arg(n);
        return QStringLiteral("Incorrect body size returned (expected %1 through %2 bytes, received %3 bytes)")
            .arg(least)
            .arg(most)
            .arg(n);
    }
    return {};
}

QString Command::Description(bool isRequest) const
{
    QStringList parts{ZTower::OpcodeAsString(GetOpcode())};
    const DisplayPairs pairs = isRequest ? parameterInfo() : returnInfo();
    for (const DisplayPair& pair : pairs)
        parts << pair.first + QStringLiteral(": ") + pair.second;
    return parts.join(QStringLiteral(", "));
}

QString Command::ErrorMessage(int code) const
{
    switch (code) {
    case 0: return QStringLiteral("OK");
    case 1: return QStringLiteral("Cleared previous watch");
    case 129: return QStringLiteral("CRC error");
    case 130: return QStringLiteral("Command unknown");
    case 131: return QStringLiteral("Command length error");
    case 132: return QStringLiteral("Command security error");
    case 133: return QStringLiteral("Command parameter error");
    case 134: return QStringLiteral("Command DI Increment error");
    case 135: return QStringLiteral("Command unavailable");
    case 145: return QStringLiteral("No watch found");
    case 146: return QStringLiteral("No waveform found");
    case 147: return QStringLiteral("DO Busy");
    case 148: return QStringLiteral("DI Busy");
    case 251: return QStringLiteral("NVRAM verify error");
    case 252: return QStringLiteral("NVRAM update error");
    case 253: return QStringLiteral("Process error");
    case 254: return QStringLiteral("Internal error");
    default: return QStringLiteral("Unknown response code");
    }
}

DisplayPairs Command::parameterInfo() const
{
    return {{QStringLiteral("Meter#"), QString::number(mserialNumber)}};
}

DisplayPairs Command::returnInfo() const
{
    return BasePairs();
}

// Kept apart from the virtual returnInfo so that a subclass can start its own list with these
// pairs.
DisplayPairs Command::BasePairs() const
{
    return {{QStringLiteral("Meter#"), QString::number(mserialNumber)},
            {QStringLiteral("Response Code"), ZTower::ResponseCodeAsString(mresponseCode)}};
}

void Command::PopulateMeterData(readings::MeterData& reading) const
{
    reading.MeterModel = readings::MeterData::ModelZTower;
    reading.MeterNumber = static_cast<qint64>(mserialNumber);
}

// The CRC is looked at only when the length fits exactly: with a body length of 7, 16 bytes give
// -1, 18 give 1, and 17 give 0 or 2.
int Command::BufferState(const QByteArray& buffer)
{
    const qint64 length = buffer.size();
    if (length < kFrameOverhead)
        return -1;
    const qint64 n = static_cast<quint8>(buffer[7]);
    if (length < n + kFrameOverhead)
        return -1;
    if (length > n + kFrameOverhead)
        return 1;
    return GetCRC(buffer, 0, length - 2) == buffer.right(2) ? 0 : 2;
}

// The first byte is the most significant: 0x01 0x2C gives 1 * 256 + 44 = 300. Beyond eight bytes
// the leading ones are shifted out.
quint64 Command::BytesToInt(const QByteArray& bytes, qint64 start, qint64 count)
{
    CheckRange(bytes, start, count);
    quint64 result = 0;
    for (qint64 i = start; i < start + count; ++i)
        result = (result << 8) + static_cast<quint8>(bytes[i]);
    return result;
}

QByteArray Command::IntToBytes(quint64 value, qint64 count)
{
    // A negative count gives an empty array instead of a bad size.
    QByteArray out(static_cast<qsizetype>(qMax<qint64>(count, 0)), '\0');
    IntToBytes(value, out, 0, out.size());
    return out;
}

void Command::IntToBytes(quint64 value, QByteArray& bytes, qint64 start, qint64 count)
{
    CheckRange(bytes, start, count);
    // Fills from the last byte backwards, lowest eight bits first, so 300 in two bytes becomes
    // 0x01 0x2C. Higher bits that do not fit in count bytes are dropped.
    for (qint64 i = start + count - 1; i >= start; --i) {
        bytes[i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

QByteArray Command::GetCRC(const QByteArray& bytes, qint64 start, qint64 count)
{
    // The start value of the CRC, which is also the result for an empty range.
    quint16 crc = 0xFFFF;
    if (count > 0) {
        CheckRange(bytes, start, count);
        crc = protocol::CRC::CRC16Modbus(bytes.constData() + start, static_cast<std::size_t>(count));
    }
    QByteArray out(2, '\0');
    out[0] = static_cast<char>(crc & 0xFF);
    out[1] = static_cast<char>(crc >> 8);
    return out;
}

QString Command::Hex2(quint8 value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString Command::JoinAnalogValues(const std::vector<quint16>& values, const QString& separator,
                                  double fullScale)
{
    QStringList texts;
    for (quint16 v : values) {
        // 4095 maps to fullScale: with a full scale of 5, 1638 gives 0.4 * 5 = 2.
        const double scaled = static_cast<double>(v) / 4095.0 * fullScale;
        QString text = QString::number(scaled, 'f', 3);
        // Drops trailing zeros but keeps one digit after the point: "2.000" becomes "2.0", and
        // "2.501" stays.
        while (text.endsWith(QLatin1Char('0')) && text.indexOf(QLatin1Char('.')) < text.size() - 2)
            text.chop(1);
        // Raw values are never negative, so a minus sign on zero can come only from a negative
        // fullScale.
        if (text == QStringLiteral("-0.0"))
            text = QStringLiteral("0.0");
        texts << text;
    }
    return texts.join(separator);
}

QString Command::JoinBits(quint64 value, const QString& separator, const QString& prefix)
{
    QStringList entries;
    for (int bit = 0; bit < 64; ++bit)
        entries << ((value >> bit) & 1 ? QStringLiteral("1") : QStringLiteral("0"));
    // Lists the lowest bit first and shows at least eight; higher ones appear up to the last set
    // bit. A value of 5 gives eight entries starting 1, 0, 1, and 0x100 gives nine.
    while (entries.size() > 8 && entries.last() == QStringLiteral("0"))
        entries.removeLast();
    if (!prefix.isEmpty())
        for (int i = 0; i < entries.size(); ++i)
            entries[i] = prefix + QString::number(i) + QStringLiteral(": ") + entries[i];
    return entries.join(separator);
}

QString Command::JoinInt64(const std::vector<qint64>& values, const QString& separator)
{
    QStringList texts;
    for (qint64 v : values)
        texts << QString::number(v);
    return texts.join(separator);
}

QString Command::JoinUInt8(const std::vector<quint8>& values, const QString& separator)
{
    // Widening to qint64 makes each byte print as a number, not as a character.
    return JoinInt64(std::vector<qint64>(values.begin(), values.end()), separator);
}

QString Command::JoinUInt16(const std::vector<quint16>& values, const QString& separator)
{
    return JoinInt64(std::vector<qint64>(values.begin(), values.end()), separator);
}

QString Command::JoinUInt64(const std::vector<quint64>& values, const QString& separator)
{
    // Counters keep all 64 bits in their text (a signed copy would show a huge count negative).
    QStringList texts;
    for (quint64 v : values)
        texts << QString::number(v);
    return texts.join(separator);
}

// Lowest bit first, exactly count entries: 5 with a count of 4 gives 1, 0, 1, 0. Entries past the
// eighth are 0, which also avoids shifting by too much.
std::vector<quint8> Command::SplitBits(quint8 value, qint64 count)
{
    std::vector<quint8> out;
    for (qint64 k = 0; k < count; ++k)
        out.push_back(k < 8 ? static_cast<quint8>((value >> k) & 1) : 0);
    return out;
}

QString Command::SqlDateTime(const std::optional<QDateTime>& date)
{
    // The fields as the device sent them, also a local time that the computer's zone skips.
    if (!date || !date->date().isValid() || !date->time().isValid())
        return {};
    // UTC skips no hours, so the fields come out unshifted.
    return core::DateExtensions::SQLDateTimeText(QDateTime(date->date(), date->time(), QTimeZone::utc()));
}

quint64 Command::BodyReader::Int(int count)
{
    // Checked here first because BytesToInt would throw OutOfBoundsException, which SetResponse
    // does not catch. The position stays put when this throws.
    if (mPosition + count > mBody.size())
        throw BodyOverrun{};
    const quint64 value = BytesToInt(mBody, mPosition, count);
    mPosition += count;
    return value;
}

QDateTime Command::BodyReader::Clock()
{
    const std::optional<QDateTime> clock = ClockOrNone();
    if (!clock)
        throw BodyOverrun{};
    return *clock;
}

std::optional<QDateTime> Command::BodyReader::ClockOrNone()
{
    // The declarators are initialised from left to right, so the bytes are read in wire order. As
    // arguments of a single call their order would not be fixed.
    const int second = Byte(), minute = Byte(), hour = Byte(), day = Byte(), month = Byte();
    const int year = static_cast<int>(Int(2));
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // All seven bytes are consumed before this test, so a decoder can carry on with the next field
    // after an unset clock. The bytes 30, 15, 8, 1, 6, 0x07, 0xE8 give 2024-06-01 08:15:30; a
    // month of 0 gives none.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::LocalTime);
}

}  // namespace lumo::ztower
