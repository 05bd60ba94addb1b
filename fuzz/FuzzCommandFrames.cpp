// libFuzzer target for the command encoders: every write with numbers taken from the input must
// either build a frame whose value field is exactly as wide as the register takes, or refuse the
// value; nothing is ever cut or crashes.
#include "core/util/RuntimeException.h"
#include "protocol/CommandV2.h"
#include "protocol/CommandV3a.h"
#include "protocol/CommandV4.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 9)
        return 0;
    qint64 value = 0;
    std::memcpy(&value, data + 1, sizeof value);
    const lumo::protocol::CommandV2 v2;
    const lumo::protocol::CommandV3a v3;
    const lumo::protocol::CommandV4 v4;
    const lumo::protocol::Command* encoders[] = {&v2, &v3, &v4};
    const lumo::protocol::Command& command = *encoders[data[0] % 3];
    const auto check = [](const QByteArray& frame, int width) {
        if (frame.isEmpty())
            return;
        const qsizetype open = frame.indexOf('(');
        const qsizetype close = frame.indexOf(')', open);
        if (open < 0 || close - open - 1 != width)
            __builtin_trap();
    };
    try {
        switch (data[0] / 3 % 6) {
        case 0:
            check(command.ChangeCTRatio(value), 4);
            break;
        case 1:
            check(command.ChangePulseRatio1(value), 4);
            break;
        case 2:
            check(command.ChangePassword(1, 0, value), 8);
            break;
        case 3:
            check(command.ChangeMeterNumber(1, static_cast<quint64>(value), 0), 12);
            break;
        case 4:
            check(command.ChangePulseOutputRatio(value), 4);
            break;
        default:
            if (command.StartCommunication(static_cast<quint64>(value)).mid(2, 12).size() != 12 &&
                !command.StartCommunication(static_cast<quint64>(value)).isEmpty())
                __builtin_trap();
            break;
        }
    } catch (const lumo::core::InvalidArgumentException&) {
        // refused: the value does not fit its field
    }
    return 0;
}
