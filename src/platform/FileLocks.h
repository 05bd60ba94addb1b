#pragma once

#include <QStringList>

namespace lumo::platform {

// What the operating system tells of the locks processes hold on files. Any thread.
namespace FileLocks {

// True when no process, this one included, holds a lock on any of `files`: no POSIX record lock
// or open-file lock, as the files themselves answer, and no whole-file lock in the system's list
// (/proc/locks). A file that does not exist holds no lock; when the system cannot tell, the answer
// is false. The files are opened only in a child process of the question's own, never in this
// one: no lock this process holds on them is touched (a POSIX lock goes with the first close of
// any descriptor of its file in the process).
bool LockedByNoProcess(const QStringList& files);

}  // namespace FileLocks

}  // namespace lumo::platform
