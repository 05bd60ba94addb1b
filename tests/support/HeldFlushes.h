#pragma once

#include <QString>
#include <QStringList>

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
    // Releases, and waits until no flush is held.
    ~HeldFlushes();
    HeldFlushes(const HeldFlushes&) = delete;
    HeldFlushes& operator=(const HeldFlushes&) = delete;

    // Lets the held flushes and every later one go on.
    void Release();
    // From now on every such flush, once let go, fails with the system's error `error` (errno)
    // instead of reaching the disk; 0 lets them reach it again.
    void FailWith(int error);
    // The same for the flushes of folders alone (a file's flush then reaches the disk).
    void FailFoldersWith(int error);
    // The flushes held now, those begun so far and those that have returned.
    int Held() const;
    int Begun() const;
    int Ended() const;
    // Of those begun, the ones made on the window's (main) thread.
    int BegunOnMainThread() const;
    // What was flushed, in order: a folder by its path, a file as OfFile names it, followed by
    // " (no name)" when it had none as its flush began (a file replaced, or not yet put in place).
    QStringList Flushed() const;
    // Runs the window's (main) thread's events until a timer there has fired five times while a
    // flush is held; false when it did not within the guard against a hang (the thread stood
    // still while the flush was held). Main thread.
    bool WindowTurnsWhileHeld() const;
    // How Flushed names a flush of the file now at `path` (by its inode: a file written under no
    // name keeps no name of its own once it has one).
    static QString OfFile(const QString& path);

    // Called by the interposed flushes around the real one (`flush`). Any thread.
    static int Flush(int fd, int (*flush)(int));
};

}  // namespace lumo::test
