#pragma once

#include <QString>
#include <QVariant>

namespace lumo::readings::MeterDataCells {

// Conversions between the cells of table "MeterData" and reading fields. Any thread.
//
// Reading: a NULL cell gives 0, false or empty text. A cell of the wrong kind (text that is no
// number in a numeric column, a blob where a number belongs) throws core::TypeMismatchException
// naming the column, so one bad row is reported instead of loaded with invented values.

double ToDouble(const QVariant& cell, const char* column);
// Signed 64-bit; a real cell is truncated toward zero.
qint64 ToInteger(const QVariant& cell, const char* column);
bool ToBoolean(const QVariant& cell, const char* column);
QString ToText(const QVariant& cell);
// The low 8 bits of the stored integer.
quint8 ToByte(const QVariant& cell, const char* column);
// An unsigned 64-bit counter cell, as storage::CounterCell reads and writes it.
quint64 ToCounter(const QVariant& cell, const char* column);
QVariant FromCounter(quint64 value, bool realColumn);
QVariant FromBoolean(bool value);

}  // namespace lumo::readings::MeterDataCells
