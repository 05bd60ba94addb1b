/*
 * Defines the destructors of the two abstract database interfaces out of line.
 */
#include "core/util/DatabaseValue.h"

namespace lumo::core {

DatabaseField::~DatabaseField() = default;
DatabaseRecord::~DatabaseRecord() = default;

}  // namespace lumo::core
