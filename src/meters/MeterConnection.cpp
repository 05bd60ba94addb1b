#include "meters/MeterConnection.h"

namespace lumo::meters {

MeterConnection::~MeterConnection() = default;

}  // namespace lumo::meters
