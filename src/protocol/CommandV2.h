#pragma once

#include "protocol/RegisterWriteCommand.h"

namespace lumo::protocol {

// Frames of protocol generation 2 and of meters of no known model: the start frame
// "/?" + 12 digits + "!" CR LF, and SOH-framed password, write and read frames ending in a
// one-byte check (the sum of every byte after SOH through ETX, modulo 128).
class CommandV2 : public RegisterWriteCommand<CommandV2> {
public:
    // The generation's write frame for `value` in register `registerCode`.
    static QByteArray WriteFrame(const char* registerCode, const QByteArray& value);
    // The generation's read frame of register `registerCode`.
    static QByteArray ReadFrame(const char* registerCode);
    QByteArray ChangeCTRatio(qint64 ratio) const override;
    // Not possible on a v.2 meter: the empty text. The change protocol refuses such a change with
    // "Holiday Command Is Not Possible For This Version"; an encoder shows nothing.
    QByteArray ChangeTimeOfUseHolidays(const HolidayList& holidays) const override;
    QByteArray ChangeTimeOfUseSchedule(qint64 weekendSchedule, qint64 holidaySchedule) const override;
    QByteArray ReadTimeOfUseScheduleData3() const override;
    QByteArray StartCommunication(quint64 meterNumber) const override;
    QByteArray VerifyPassword(quint64 meterNumber, qint64 password) const override;

    // The sum of the byte values of `text`.
    static qint64 CheckAdd(const QByteArray& text);
    // SOH, the body, then the one check byte.
    static QByteArray PackageCommand(const QByteArray& body, qint64 check);
};

}  // namespace lumo::protocol
