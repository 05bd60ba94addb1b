#pragma once

namespace lumo::platform {

// Asks the C library to keep freed memory for the next allocations instead of handing it back to
// the operating system at every free. Pages of readings, searches and reports allocate and free
// a few megabytes at a time; handing that back each time makes every next page fault it in again
// (measured: two to four times the database's own time for a page of 1,001 readings). Keeps at
// most kTrimThresholdBytes of unused memory. Call once, first thing in the process.
void KeepFreedMemoryForReuse();

inline constexpr int kTrimThresholdBytes = 32 * 1024 * 1024;
inline constexpr int kTopPadBytes = 8 * 1024 * 1024;

}  // namespace lumo::platform
