#pragma once

#include <QVariant>

namespace lumo::storage {

// The stored value of a trigger's or report's meter (column MeterNumber of DataTriggers and
// Reports): the meter's number, or NULL while none is chosen (0 or less), which the column's
// reference to the meter table accepts. NULL reads back as 0.
inline QVariant MeterNumberReference(qint64 number)
{
    return number > 0 ? QVariant(number) : QVariant();
}

}  // namespace lumo::storage
