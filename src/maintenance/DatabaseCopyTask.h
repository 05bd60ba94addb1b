#pragma once

#include "core/tasks/WorkCarrier.h"
#include "maintenance/FileCopier.h"

#include <QString>

#include <memory>

namespace lumo::maintenance {

// Copies one database file as a work of the carrier with a FileCopier, its progress the share
// of the source's bytes written (0 to 100). While it copies, the backup flag is held (reports
// wait). A complete copy also removes the companion files ("-shm", "-wal", "-journal") of the
// file it replaced, so the copy never sits beside the log of another database. A cancelled copy
// stops at its next chunk and removes its partial file; a failed one ends with the copier's
// Error() as its failure.
class DatabaseCopyTask final {
public:
    explicit DatabaseCopyTask(qint64 chunkSize = FileCopier::kDefaultChunkSize);

    // Starts copying `source` to `destination`; the copy before it must have ended. Main thread.
    core::Work<void> Start(const QString& source, const QString& destination);
    // The files of the copy last started.
    QString Source() const { return mSource; }
    QString Destination() const { return mDestination; }
    // A file its owner attaches to the run; the task never reads it. Main thread.
    QString TagFile;

    // The copier of the next copies (its events run on the carrier's thread).
    FileCopier& Copier() { return *mCopier; }

private:
    std::shared_ptr<FileCopier> mCopier;
    QString mSource;
    QString mDestination;
};

}  // namespace lumo::maintenance
