#pragma once

#include <QByteArray>

namespace lumo::protocol {

class ZTowerFrames;

// The envelope check of a reply being collected by the regular reads: a meter's reply is whole
// at exactly 255 bytes and must begin with STX; a zTower reply is whole at the length its frame
// announces and must have a sound CRC and an opcode the zTower frame layer knows.
namespace ReplyEnvelope {

enum class Verdict {
    Incomplete,    // wait for more bytes
    Whole,         // a whole reply that may be parsed
    TooLong,       // more bytes than the reply
    BadCheck,      // zTower: CRC mismatch
    NotStx,        // meter: a whole reply that does not begin with STX
    Undecodable,   // zTower: a whole, sound frame that no zTower command knows
    NoFrameLayer,  // zTower: no zTower frame layer installed
};

// Judges everything received since the request was sent. `frames` is the zTower frame layer
// (may be null); it is asked only for a zTower reply. Never throws.
Verdict Judge(const QByteArray& received, bool isZTower, const ZTowerFrames* frames);
// True when the verdict is about a whole reply, which is then posted as received.
inline bool IsWhole(Verdict verdict)
{
    return verdict == Verdict::Whole || verdict == Verdict::NotStx || verdict == Verdict::Undecodable;
}

}  // namespace ReplyEnvelope

}  // namespace lumo::protocol
