// libFuzzer target for zTower frames as they arrive on the line: reply and request recognition,
// decoding, descriptions, the reading a bulk read fills, buffer judging, the hex inspector's text
// form and the pin names' stored text. Nothing may crash or read past its input.
#include "readings/MeterData.h"
#include "ztower/Command.h"
#include "ztower/NameAndScaleSubstitution.h"
#include "ztower/ZTowerFrameLayer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using lumo::ztower::Command;
    if (size < 1)
        return 0;
    const QByteArray frame(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const int state = Command::BufferState(frame);
    if (state < -1 || state > 2)
        __builtin_trap();
    switch (data[0] % 4) {
    case 0: {
        const auto reply = Command::GetCommandFromIncomingMessageBytes(frame);
        if (reply) {
            if (reply->body().size() != frame.size() - 10)
                __builtin_trap();
            (void)reply->Description(false);
            (void)reply->ValidateResponse(frame);
            lumo::readings::MeterData reading;
            reply->PopulateMeterData(reading);
        }
        lumo::readings::MeterData reading;
        const lumo::ztower::ZTowerFrameLayer layer;
        (void)layer.DecodeAnswer(frame, data[0] >> 2, 0, &reading);
        (void)layer.Decode(frame, &reading);
        break;
    }
    case 1: {
        const auto request = Command::GetCommandFromOutgoingMessageBytes(frame);
        if (request) {
            (void)request->Description(true);
            // A recognised request keeps the frame's serial number and opcode. Its body may differ:
            // where the opcode takes a body of any length, recognition does not look at it and the
            // command frames its own (none, or Factory Reset's confirmation code).
            const QByteArray again = request->GetCommandAsBytes();
            if (again.left(7) != frame.left(7))
                __builtin_trap();
            // What the program frames, recognition reads back to the same bytes.
            const auto twice = Command::GetCommandFromOutgoingMessageBytes(again);
            if (!twice || twice->GetCommandAsBytes() != again)
                __builtin_trap();
        }
        break;
    }
    case 2:
        (void)Command::Interpret(data[0] & 4, QString::fromLatin1(frame));
        break;
    default: {
        // Once written, the stored text reads back to itself (numbers keep five decimals).
        const lumo::ztower::NameAndScaleSubstitution names(QString::fromUtf8(frame));
        const lumo::ztower::NameAndScaleSubstitution once(names.serialised());
        const lumo::ztower::NameAndScaleSubstitution twice(once.serialised());
        if (twice.serialised() != once.serialised())
            __builtin_trap();
        break;
    }
    }
    return 0;
}
