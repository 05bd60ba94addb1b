#pragma once

#include <QString>

namespace lumo::test {

// Holds every flush to the disk (fsync, fdatasync) of a file whose path begins with `prefix`,
// whichever thread makes it and whoever calls it (the program, Qt, the database engine), from
// the flush's start until Release (or the object's end), so that a test can keep the disk's
// wait under way for as long as it needs. A flush held on the window's thread could never be
// released by the window's own events: it goes on after a while (`giveUpMs`), and the test sees
// that its probe did not fire meanwhile. One at a time.
class HeldFlushes final {
public:
    explicit HeldFlushes(const QString& prefix, int giveUpMs = 30000);
    ~HeldFlushes();
    HeldFlushes(const HeldFlushes&) = delete;
    HeldFlushes& operator=(const HeldFlushes&) = delete;

    // Lets the held flushes and every later one go on.
    void Release();
    // The flushes held now, and those begun so far.
    int Held() const;
    int Begun() const;
    // Of those begun, the ones made on the window's (main) thread.
    int BegunOnMainThread() const;

    // Called by the interposed flushes: waits while held. Any thread.
    static void Flushing(int fd);
};

}  // namespace lumo::test
