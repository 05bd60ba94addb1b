#pragma once

#include "protocol/CommandV3.h"

namespace lumo::protocol {

// v.4 and v.5 meters: request A ("/?" + 12 digits + "00!" CR LF) and request B ("01"), and the
// writes only these meters accept (LCD items, pulse output ratio, relays, automatic
// maximum-demand reset, resettable energy reset).
class CommandV4 : public CommandV3 {
public:
    QByteArray ChangeLCDDisplay(const std::vector<qint64>& items) const override;
    QByteArray ChangePulseOutputRatio(qint64 ratio) const override;
    QVariant ChangeRelay1(qint64 meterNumber, bool on, qint64 seconds) const override;
    QVariant ChangeRelay2(qint64 meterNumber, bool on, qint64 seconds) const override;
    // 0 to 4: the automatic reset (register "D5"); 999: reset now (register "40"); any other
    // value is refused with InvalidArgumentException.
    QByteArray ResetMaxDemand(qint64 frequency) const override;
    QByteArray ResetResettableKillowattHour() const override;
    QByteArray SecondRead(quint64 meterNumber) const override;
    QByteArray StartCommunication(quint64 meterNumber) const override;

private:
    static QByteArray StartFrame(quint64 meterNumber, const char* request);
    static QVariant RelayFrame(const char* registerCode, bool on, qint64 seconds);
};

}  // namespace lumo::protocol
