#pragma once

#include <QtGlobal>

namespace lumo::meters {

// Line figures from the serial setting indices that meters store (speed index 0..15, data-bit
// index 0..3 for 5..8 bits, parity 0 none / 1 odd / 2 even, stop-bit index 0..2 for 1, 1.5, 2).
namespace SerialExtensions {

// Bits per second of a speed index; any value outside 0..15 is taken as the bit rate itself.
qint64 BitRate(qint64 speedIndex);
qint64 BitsPerCharacter(qint64 dataBitsIndex);
qint64 ParityBitsPerCharacter(qint64 parityIndex);
double StopBitsPerCharacter(qint64 stopBitsIndex);
// (parity + data + 1 start + stop bits) / bit rate, in seconds; 0 for a bit rate of 0.
double SecondsPerCharacter(qint64 speedIndex, qint64 dataBitsIndex, qint64 stopBitsIndex,
                           qint64 parityIndex);

}  // namespace SerialExtensions

}  // namespace lumo::meters
