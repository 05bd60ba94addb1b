#pragma once

#include <QtGlobal>

#include <memory>

namespace lumo::meters {

class Meter;

// A meter of the same kind on the same line (port and speed, or address and port), addressed
// with `number`, paused so that no schedule reads it, with the meter's checksum setting and clock
// zone: a request made for it reaches the meter's own line under that number. Null for a kind
// reached through the cloud. Any thread.
std::shared_ptr<Meter> AddressedCopy(const Meter& meter, qint64 number);

} // namespace lumo::meters
