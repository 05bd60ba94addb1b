#pragma once

#include "ztower/Command.h"
#include "ztower/ZTower.h"

// The device clock: read it, set it to the computer's local time, read or write its trim. The
// clock keeps the computer's local wall time: 7 bytes (second, minute, hour, day, month, 16-bit
// year), no zone.
namespace lumo::ztower {

class CommandGetDateTime final : public Command {
public:
    using Command::Command;
    int GetOpcode() const override { return ZTower::GetDateTime; }
    std::pair<int, int> ReturnedBodyLength() const override { return {7, 7}; }
    DisplayPairs returnInfo() const override;

    std::optional<QDateTime> datetime;

protected:
    void DecodeBody() override;
};

class CommandSetDateTime final : public Command {
public:
    using Command::Command;
    CommandSetDateTime(quint64 serialNumber, const QDateTime& date);
    int GetOpcode() const override { return ZTower::SetDateTime; }
    QByteArray GetBody() const override;
    DisplayPairs parameterInfo() const override;

    QDateTime datetime;
};

class CommandDateTimeAdjust final : public Command {
public:
    using Command::Command;
    CommandDateTimeAdjust(quint64 serialNumber, quint8 writeFlag, quint8 period, qint8 amount);
    int GetOpcode() const override { return ZTower::DateTimeAdjust; }
    QByteArray GetBody() const override;
    std::pair<int, int> ReturnedBodyLength() const override { return {2, 2}; }
    DisplayPairs parameterInfo() const override;
    DisplayPairs returnInfo() const override;

    quint8 writeFlag = 0;
    quint8 period = 0;
    qint8 amount = 0;

protected:
    void DecodeBody() override;
};

}  // namespace lumo::ztower
