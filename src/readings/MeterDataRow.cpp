/*
 * Defines out of line the virtual destructors of both row interfaces.
 */
#include "readings/MeterDataRow.h"

namespace lumo::readings {

MeterDataRowReader::~MeterDataRowReader() = default;
MeterDataRowWriter::~MeterDataRowWriter() = default;

}  // namespace lumo::readings
