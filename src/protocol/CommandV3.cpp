#include "protocol/CommandV3.h"

#include "core/util/RuntimeException.h"
#include "meters/TimeOfUseData.h"
#include "protocol/CRC.h"
#include "protocol/CommandText.h"
#include "protocol/CommandV3a.h"

namespace lumo::protocol {

namespace {
constexpr char SOH = '\x01';
constexpr char STX = '\x02';
constexpr char ETX = '\x03';
}  // namespace

QByteArray CommandV3::PackageCommand(const QByteArray& body)
{
    QByteArray frame;
    frame.reserve(body.size() + 3);
    frame += SOH;
    frame += body;
    frame += CRC::CheckCharacters(body);
    return frame;
}

QByteArray CommandV3::WriteFrame(const char* registerCode, const QByteArray& value)
{
    return PackageCommand(QByteArray("W1") + STX + "00" + registerCode + "(" + value + ")" + ETX);
}

QByteArray CommandV3::ReadFrame(const char* registerCode)
{
    return PackageCommand(QByteArray("R1") + STX + registerCode + ETX);
}

QByteArray CommandV3::HolidaysToString(const HolidayList& holidays) const
{
    if (holidays.size() < 20)
        throw core::OutOfBoundsException(
            QStringLiteral("The holiday table needs twenty entries; it has %1.").arg(holidays.size()));
    QByteArray text;
    for (std::size_t i = 0; i < 20; ++i) {
        const auto& holiday = holidays[i];
        if (!holiday)
            throw core::NilObjectException(QStringLiteral("Holiday %1 is missing.").arg(i + 1));
        text += TwoDigits(holiday->Month, "holiday month") + TwoDigits(holiday->Day, "holiday day");
    }
    return text;
}

QByteArray CommandV3::VerifyPassword(quint64, qint64 password) const
{
    return PackageCommand(QByteArray("P1") + STX + "(" + PadWithZeros(password, 8) + ")" + ETX);
}

QByteArray CommandV3::ChangeTimeOfUseHolidays(const HolidayList& holidays) const
{
    return WriteFrame("B0", HolidaysToString(holidays));
}

QByteArray CommandV3::ChangeTimeOfUseSchedule(qint64 weekendSchedule, qint64 holidaySchedule) const
{
    return WriteFrame("C0", TwoDigits(weekendSchedule, "weekend schedule") +
                                TwoDigits(holidaySchedule, "holiday schedule"));
}

QByteArray CommandV3::ChangeCTRatio(qint64 ratio) const
{
    return WriteFrame("D0", PadWithZeros(ratio, 4));
}

QByteArray CommandV3::ReadTimeOfUseScheduleData3() const
{
    return ReadFrame("00B0");
}

QByteArray CommandV3a::StartCommunication(quint64 meterNumber) const
{
    return "/?" + MeterNumberDigits(meterNumber) + "!\r\n";
}

}  // namespace lumo::protocol
