#pragma once

#include <QStringList>

namespace lumo::platform {

// What the operating system tells of the locks processes hold on files. Any thread; only the
// system's list is read, no file is opened.
namespace FileLocks {

// True when the system's list of file locks (/proc/locks) could be read and shows no process,
// this one included, holding a lock on any of `files` (POSIX record locks and whole-file locks
// alike). A file that does not exist holds no lock. Only the list is read: the files are not
// opened, so no lock this process holds on them is touched (a POSIX lock goes with the first
// close of any descriptor of its file in the process).
bool LockedByNoProcess(const QStringList& files);

}  // namespace FileLocks

}  // namespace lumo::platform
