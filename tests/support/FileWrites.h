#pragma once

#include <QString>

namespace lumo::test {

// Counts the times a file is written whole from now on: written in place and closed, or written
// beside it and renamed over it (as QSaveFile does). Watches the file's folder through inotify,
// whose events are queued before the write returns, so a count read after the writer's call is
// exact. The folder must exist.
class FileWrites final {
public:
    explicit FileWrites(const QString& file);
    ~FileWrites();
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    // The writes so far.
    int Count();

private:
    QString mName;
    int mDescriptor = -1;
    int mCount = 0;
};

} // namespace lumo::test
