#pragma once

#include <QString>

#include <cerrno>

namespace lumo::test {

// While it lives, a file of no name (O_TMPFILE) asked in a folder whose path begins with `prefix`
// is refused with `error`, as a file system that has none refuses it (EOPNOTSUPP; an older kernel
// EISDIR or EINVAL), whoever asks for it (openat); every other open goes to the system unchanged.
// So a test meets what a writer does on such a file system in a real folder. One at a time.
class UnnamedFilesRefused final {
public:
    explicit UnnamedFilesRefused(const QString& prefix, int error = EOPNOTSUPP);
    ~UnnamedFilesRefused();
    UnnamedFilesRefused(const UnnamedFilesRefused&) = delete;
    UnnamedFilesRefused& operator=(const UnnamedFilesRefused&) = delete;

    // The files of no name refused so far.
    int Refused() const;

    // Called by the interposed open: the error that refuses a file of no name in the folder
    // `folder` (an open descriptor, or AT_FDCWD) names with `path`, or 0. Any thread.
    static int Refusal(int folder, const char* path);
};

} // namespace lumo::test
