// Saves of readings that found the file's write lock held and will try again. A long writer of
// this process on a connection of its own (the removal of old readings) lets them in between its
// batches, and its hold (OwnWriteHold) tells them the lock is ours, so that its own work is never
// told to the user as another program holding the file.
#pragma once

#include <chrono>
#include <cstdint>

namespace lumo::storage {

// Marked by the saves of readings while a save waits for the write lock; any thread.
void SetSaveWaiting(bool waiting);
bool SaveWaiting();

// Waits while a save waits, at most the longest wait (two seconds); answers true when none waits
// (any thread).
bool WaitWhileSaveWaits();
// Sets the longest wait (tests).
void SetLongestWaitForASave(std::chrono::milliseconds longest);

// Held by a work of this process that takes the write lock on a connection of its own, for as
// long as it holds the write lane or, beside the lane, the write lock (in batches, or for a cut):
// a renumbering and the notes of a meter's number, an import's copy into the database, a meter's
// removal, the removal of old readings, the journal's give-back after a long work. A save of
// readings that finds the lane or the lock taken meanwhile knows it is ours, not another
// program's. Any thread; holds may overlap.
class OwnWriteHold final {
public:
    OwnWriteHold();
    ~OwnWriteHold();
    OwnWriteHold(const OwnWriteHold&) = delete;
    OwnWriteHold& operator=(const OwnWriteHold&) = delete;

    // A moment of the holds, for HeldSince.
    static std::uint64_t Mark();
    // Whether a hold has lived at any time since `mark`: one lives now, or one was taken or let go
    // since.
    static bool HeldSince(std::uint64_t mark);
};

} // namespace lumo::storage
