// Saves of readings that found the file's write lock held and will try again. A long writer of
// this process on a connection of its own (the removal of old readings) lets them in between its
// batches, so that its own work is never told to the user as another program holding the file.
#pragma once

#include <chrono>

namespace lumo::storage {

// Marked by the saves of readings while a save waits for the write lock; any thread.
void SetSaveWaiting(bool waiting);
bool SaveWaiting();

// Waits while a save waits, at most the longest wait (two seconds); answers true when none waits
// (any thread).
bool WaitWhileSaveWaits();
// Sets the longest wait (tests).
void SetLongestWaitForASave(std::chrono::milliseconds longest);

} // namespace lumo::storage
