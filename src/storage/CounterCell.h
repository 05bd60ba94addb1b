#pragma once

#include <QVariant>

#include <optional>

namespace lumo::storage::CounterCell {

// The cell that holds an unsigned 64-bit counter (pulse and zTower counters of table
// "MeterData"). Any thread.
//
// Written as the signed integer with the counter's bits. A column declared DOUBLE
// (`realColumn`) keeps integers only as doubles, exact up to 2^53; there a counter whose signed
// form lies beyond that is written as an 8-byte big-endian blob, so no digit is lost.
QVariant Write(quint64 value, bool realColumn);
// The counter a cell holds: NULL gives 0; an integer its bits; a real truncated toward zero;
// text that is a number; an 8-byte blob read big-endian. Nothing for any other cell (a blob of
// another size, text that is no number, a real out of range).
std::optional<quint64> Read(const QVariant& cell);

}  // namespace lumo::storage::CounterCell
