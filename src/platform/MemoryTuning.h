#pragma once

namespace lumo::platform {

// Asks the C library to keep freed memory for the next allocations instead of handing it back to
// the operating system at every free. Pages of readings, searches and reports allocate and free
// a few megabytes at a time; handing that back each time makes every next page fault it in again
// (measured: two to four times the database's own time for a page of 1,001 readings). Keeps at
// most kTrimThresholdBytes of unused memory. Call once, first thing in the process.
// The freed memory is kept in at most kMallocArenas pools: by default the C library gives each
// new thread that allocates a pool of its own, up to eight per core, and the program's pooled
// workers, each holding a few freed megabytes for itself, kept about 0.7 MiB more resident at
// rest; the few threads that allocate at the same time (a worker and the window) share two.
void KeepFreedMemoryForReuse();

// Hands the memory that is freed but kept (above) back to the operating system at once. For the
// end of a work that will not come again in the run, such as the start-up's upgrade of the
// database: what it freed would otherwise stay resident for the rest of the run.
void GiveBackFreedMemory();
// How many times GiveBackFreedMemory ran in this process (any thread): the end of a work that
// promises to give its memory back is seen to do so.
unsigned long long FreedMemoryGiveBacks();

inline constexpr int kTrimThresholdBytes = 32 * 1024 * 1024;
inline constexpr int kTopPadBytes = 8 * 1024 * 1024;
inline constexpr int kMallocArenas = 2;

}  // namespace lumo::platform
