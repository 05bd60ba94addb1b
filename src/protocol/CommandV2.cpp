#include "protocol/CommandV2.h"

#include "core/util/RuntimeException.h"
#include "protocol/CommandText.h"

namespace lumo::protocol {

namespace {
constexpr char SOH = '\x01';
constexpr char STX = '\x02';
constexpr char ETX = '\x03';
}  // namespace

qint64 CommandV2::CheckAdd(const QByteArray& text)
{
    qint64 sum = 0;
    for (char c : text)
        sum += static_cast<unsigned char>(c);
    return sum;
}

QByteArray CommandV2::PackageCommand(const QByteArray& body, qint64 check)
{
    QByteArray frame;
    frame.reserve(body.size() + 2);
    frame += SOH;
    frame += body;
    frame += static_cast<char>(check & 0x7F);
    return frame;
}

QByteArray CommandV2::WriteFrame(const char* registerCode, const QByteArray& value)
{
    QByteArray body = QByteArray("W1") + STX + "00" + registerCode + "(" + value + ")" + ETX;
    return PackageCommand(body, CheckAdd(body) % 128);
}

QByteArray CommandV2::ReadFrame(const char* registerCode)
{
    QByteArray body = QByteArray("R1") + STX + registerCode + ETX;
    return PackageCommand(body, CheckAdd(body) % 128);
}

QByteArray CommandV2::StartCommunication(quint64 meterNumber) const
{
    return "/?" + MeterNumberDigits(meterNumber) + "!\r\n";
}

QByteArray CommandV2::VerifyPassword(quint64, qint64 password) const
{
    QByteArray body = QByteArray("P1") + STX + "(" + PadWithZeros(password, 8) + ")" + ETX;
    return PackageCommand(body, CheckAdd(body) % 128);
}

QByteArray CommandV2::ChangeCTRatio(qint64 ratio) const
{
    return WriteFrame("90", PadWithZeros(ratio, 4));
}

// A v.2 meter keeps no holidays: no frame. The change protocol tells the user so; an encoder
// never shows anything.
QByteArray CommandV2::ChangeTimeOfUseHolidays(const HolidayList&) const
{
    return {};
}

QByteArray CommandV2::ChangeTimeOfUseSchedule(qint64, qint64) const
{
    return {};
}

// The holiday read in the two check characters of the later generations, as the meters take it.
QByteArray CommandV2::ReadTimeOfUseScheduleData3() const
{
    return QByteArray("\x01R1\x02" "00B0\x03^^", 11);
}

}  // namespace lumo::protocol
