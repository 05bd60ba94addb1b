#pragma once

#include "protocol/RegisterWriteCommand.h"

namespace lumo::protocol {

// Frames shared by protocol generations 3, 4 and 5 (never handed out itself): the v.2 envelope
// ending in two check characters, the CRC-16 of every byte after SOH through ETX, low byte first,
// each with bit 7 cleared. Adds the holiday and weekend/holiday schedule writes.
class CommandV3 : public RegisterWriteCommand<CommandV3> {
public:
    // The generation's write frame for `value` in register `registerCode`.
    static QByteArray WriteFrame(const char* registerCode, const QByteArray& value);
    // The generation's read frame of register `registerCode`.
    static QByteArray ReadFrame(const char* registerCode);
    QByteArray ChangeCTRatio(qint64 ratio) const override;
    QByteArray ChangeTimeOfUseHolidays(const HolidayList& holidays) const override;
    QByteArray ChangeTimeOfUseSchedule(qint64 weekendSchedule, qint64 holidaySchedule) const override;
    QByteArray ReadTimeOfUseScheduleData3() const override;
    QByteArray VerifyPassword(quint64 meterNumber, qint64 password) const override;

    // SOH, the body (command letters through ETX) and its two check characters.
    static QByteArray PackageCommand(const QByteArray& body);

protected:
    // The 80-character text of the first twenty holidays (month and day, two digits each).
    virtual QByteArray HolidaysToString(const HolidayList& holidays) const;
};

}  // namespace lumo::protocol
