#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace lumo::protocol {

// The 16-bit check of the v.3, v.4 and v.5 meter frames: CRC-16/MODBUS (reflected polynomial
// 0xA001, initial value 0xFFFF, no final XOR) over the bytes with bit 7 of each cleared.
// The table is built once on first use; the functions are safe to call from any thread.
namespace CRC {

// The CRC of the first `count` bytes of `block`; `count` must not exceed the block's size.
// A count of 0 gives 0xFFFF.
std::uint16_t CRC16Value(const QByteArray& block, std::uint32_t count);
std::uint16_t CRC16Value(const char* data, std::size_t count);
// CRC-16/MODBUS over whole 8-bit bytes (the zTower frames' check): the same table, bit 7 kept.
std::uint16_t CRC16Modbus(const char* data, std::size_t count);

// Sets `text` to the CRC of the whole block as four upper-case hex digits (high byte first) and
// returns 0. An empty block gives 1 and leaves `text` empty.
qint64 Checksum(const QByteArray& block, QString& text);

// The two check characters of a frame body as they stand in a v.3 and later frame: the low byte
// of the body's CRC, then the high byte, each with bit 7 cleared. An empty body gives none.
QByteArray CheckCharacters(const QByteArray& body);

}  // namespace CRC

}  // namespace lumo::protocol
