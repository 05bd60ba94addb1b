#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace lumo::meters {

class Meter;

// Extension operations over lists of meters.
namespace MeterExt {

// "[5, 7]": the meters' numbers in order; "[]" for none.
QString MeterNumbersAsStr(const std::vector<std::shared_ptr<Meter>>& meters);
// -1, 0 or 1 by the meters' numbers (for sorting ascending by number).
int MeterNumCompare(const Meter& a, const Meter& b);

}  // namespace MeterExt

}  // namespace lumo::meters
