#include "protocol/CommandV4.h"

#include "core/util/RuntimeException.h"

namespace lumo::protocol {


QByteArray CommandV4::StartFrame(quint64 meterNumber, const char* request)
{
    return "/?" + MeterNumberDigits(meterNumber) + request + "!\r\n";
}

QByteArray CommandV4::StartCommunication(quint64 meterNumber) const
{
    return StartFrame(meterNumber, "00");
}

QByteArray CommandV4::SecondRead(quint64 meterNumber) const
{
    return StartFrame(meterNumber, "01");
}

QByteArray CommandV4::ChangeLCDDisplay(const std::vector<qint64>& items) const
{
    if (items.size() > 40)
        throw core::InvalidArgumentException(
            QStringLiteral("The display takes at most 40 items; %1 were chosen.").arg(items.size()));
    QByteArray value;
    for (qint64 item : items)
        value += TwoDigits(item, "display item");
    value += QByteArray(80 - value.size(), '0');
    return WriteFrame("D2", value);
}

QByteArray CommandV4::ResetResettableKillowattHour() const
{
    return WriteFrame("D3", {});
}

QByteArray CommandV4::ChangePulseOutputRatio(qint64 ratio) const
{
    return WriteFrame("D4", PadWithZeros(ratio, 4));
}

QByteArray CommandV4::ResetMaxDemand(qint64 frequency) const
{
    if (frequency == Now)
        return WriteFrame("40", PadWithZeros(0, 6));
    if (frequency < Off || frequency > Hourly)
        throw core::InvalidArgumentException(
            QStringLiteral("%1 is not a maximum-demand reset frequency.").arg(frequency));
    return WriteFrame("D5", QByteArray::number(frequency));
}

QVariant CommandV4::RelayFrame(const char* registerCode, bool on, qint64 seconds)
{
    const QByteArray value = QByteArray(on ? "1" : "0") + PadWithZeros(seconds, 4);
    return QVariant(WriteFrame(registerCode, value));
}

QVariant CommandV4::ChangeRelay1(qint64, bool on, qint64 seconds) const
{
    return RelayFrame("81", on, seconds);
}

QVariant CommandV4::ChangeRelay2(qint64, bool on, qint64 seconds) const
{
    return RelayFrame("82", on, seconds);
}

}  // namespace lumo::protocol
