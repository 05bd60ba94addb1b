// libFuzzer target for a meter's answer to the frame that writes its new number (and to the
// password frame before it), collected over arbitrary chunks, with what settles the write. The
// first input byte picks a meter (even) or a zTower (odd); the rest is a run of chunks, each a
// length byte and that many bytes. After every chunk the collected answer is judged as the
// protocol judges it: a meter's answer is whole at its first byte, ACK takes the write, NAK
// refuses it, any other byte leaves it unclear; a zTower's is whole once the frame layer reads a
// response code from a whole frame, 0 takes it, any other refuses it. The end of the write must
// follow from that alone: taken, refused, or (unclear once the frame went out) the meter asked;
// never asked when the frame did not go out.
#include "FuzzSupport.h"
#include "meters/MeterNumberingRules.h"
#include "protocol/CommunicationProtocol.h"
#include "protocol/VerifyPasswordProtocol.h"
#include "ztower/ZTowerFrameLayer.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace lumo;
using protocol::VerifyPasswordProtocol;
using WriteEnd = meters::MeterNumberingRules::WriteEnd;

void CheckMeterAnswer(const QByteArray& received, const VerifyPasswordProtocol::Answer& answer)
{
    if (answer.Whole != !received.isEmpty())
        __builtin_trap();
    if (!answer.Whole)
        return;
    const auto first = static_cast<unsigned char>(received[0]);
    if (answer.Code != first || answer.Accepted != (first == 0x06) || answer.Refused != (first == 0x15))
        __builtin_trap();
}

void CheckZTowerAnswer(const QByteArray& received, const VerifyPasswordProtocol::Answer& answer,
                       const protocol::ZTowerFrames& frames)
{
    if (!answer.Whole)
        return;
    if (frames.BufferState(received) != 0 || answer.Code < 0 || answer.Code != frames.ResponseCode(received) ||
        answer.Accepted != (answer.Code == 0) || answer.Refused == answer.Accepted)
        __builtin_trap();
}

void CheckEnd(const VerifyPasswordProtocol::Answer& answer)
{
    const qint64 kind = answer.Accepted ? 0 : protocol::CommunicationProtocol::BadMeterChangeData;
    const WriteEnd expected = answer.Accepted ? WriteEnd::Taken : answer.Refused ? WriteEnd::Refused : WriteEnd::Ask;
    if (meters::MeterNumberingRules::EndOfWrite(kind, true, answer.Refused) != expected)
        __builtin_trap();
    // Before the write frame went out (the password's answer) the meter is never asked.
    if (meters::MeterNumberingRules::EndOfWrite(kind, false, answer.Refused) == WriteEnd::Ask)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzz::EnsureApplication();
    static const ztower::ZTowerFrameLayer frames;
    const bool zTower = (data[0] & 1) != 0;
    fuzz::Input input(data + 1, size - 1);
    QByteArray received;
    while (!input.AtEnd()) {
        received += input.Piece();
        const VerifyPasswordProtocol::Answer answer =
            VerifyPasswordProtocol::JudgeAnswer(received, zTower, zTower ? &frames : nullptr);
        if (answer.Whole && int(answer.Accepted) + int(answer.Refused) + int(answer.Unclear()) != 1)
            __builtin_trap();
        if (!answer.Whole && (answer.Accepted || answer.Refused || answer.Unclear()))
            __builtin_trap();
        if (zTower)
            CheckZTowerAnswer(received, answer, frames);
        else
            CheckMeterAnswer(received, answer);
        if (!answer.Whole)
            continue;
        CheckEnd(answer);
        break; // a whole answer ends the write: later bytes are no longer judged
    }
    // Without a frame layer a zTower's answer is never whole.
    if (zTower && VerifyPasswordProtocol::JudgeAnswer(received, true, nullptr).Whole)
        __builtin_trap();
    return 0;
}
