#pragma once

#include <QString>

namespace lumo::test {

// A small file system of its own (tmpfs) mounted on a folder for the test's lifetime, so that the
// test can fill it and the program meets a real full disk (ENOSPC, SQLite's SQLITE_FULL). Needs
// the right to mount (root, as the test command and CI run): Mounted() is false without it.
class SmallDisk final {
public:
    // With `files` above 0 the disk also holds at most that many files and folders (its root
    // among them).
    SmallDisk(const QString& folder, int megabytes, int files = 0);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mMounted; }
    // Why it could not be mounted.
    QString Error() const { return mError; }
    // Takes every free byte with a file of its own, and on a disk of few files every free file
    // too (with empty files of its own); the bytes it could write.
    qint64 Fill();
    // Gives the room back: removes the files Fill wrote.
    void Empty();

private:
    QString mFolder;
    int mFiles = 0;
    bool mMounted = false;
    QString mError;
};

} // namespace lumo::test
