#include "protocol/ReplyEnvelope.h"

#include "protocol/ZTowerFrames.h"
#include "readings/MeterData.h"

namespace lumo::protocol::ReplyEnvelope {

namespace {
constexpr qsizetype MeterReplyLength = 255;
constexpr char STX = '\x02';
}  // namespace

Verdict Judge(const QByteArray& received, bool isZTower, const ZTowerFrames* frames)
{
    if (!isZTower) {
        if (received.size() < MeterReplyLength)
            return Verdict::Incomplete;
        if (received.size() > MeterReplyLength)
            return Verdict::TooLong;
        return received[0] == STX ? Verdict::Whole : Verdict::NotStx;
    }
    if (!frames)
        return Verdict::NoFrameLayer;
    try {
        switch (frames->BufferState(received)) {
        case -1:
            return Verdict::Incomplete;
        case 1:
            return Verdict::TooLong;
        case 2:
            return Verdict::BadCheck;
        default:
            break;
        }
        readings::MeterData scratch;
        return frames->Decode(received, &scratch) ? Verdict::Whole : Verdict::Undecodable;
    } catch (...) {
        return Verdict::Undecodable;
    }
}

}  // namespace lumo::protocol::ReplyEnvelope
