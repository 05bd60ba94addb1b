// The description of a meter file that fuzz_meter_import_file builds its SQLite file from, shared
// with the seed writer that describes the files the program's export writes. A table is: a byte
// for its column count (1 + byte % 8); per column a byte that names it (below 200: the known
// name at byte % the list's length; else a length byte and the name's bytes); a byte for its row
// count (byte % 8); per row and column a kind byte (kind % 5) and the value.
#pragma once

#include <cstddef>
#include <iterator>

namespace lumo::fuzz {

inline constexpr const char* kKnownMeterFileColumns[] = {
    "Id",           "Name",     "Number",      "Model",        "Password", "Date",
    "ComputerDate", "MeterID",  "MeterNumber", "KilowattHour", "Voltage1", "DateInstant",
    "GroupID",      "Sequence", "Pulse1Count", "Frequency", "ComputerDateInstant"};
inline constexpr std::size_t kKnownMeterFileColumnCount = std::size(kKnownMeterFileColumns);
inline constexpr int kFirstNamedColumn = 200;

// The value kinds: null, a 64-bit integer (eight bytes, most significant first), a double (a
// signed byte divided by three), a text and a blob (a length byte and the bytes).
enum MeterFileValueKind { kNullValue = 0, kIntegerValue, kDoubleValue, kTextValue, kBlobValue };

} // namespace lumo::fuzz
