#pragma once

#include "core/tasks/TaskJVQ.h"
#include "maintenance/FileCopier.h"

#include <QString>

#include <atomic>
#include <mutex>

namespace lumo::maintenance {

// Copies one database file on the task's thread with a FileCopier, turning its counters into
// the fraction a progress bar shows. While it copies, the backup flag is held (reports wait).
// A complete copy also removes the companion files ("-shm", "-wal", "-journal") of the file it
// replaced, so the copy never sits beside the log of another database.
//
// Read Copier().Error() after PostRun.
class DatabaseCopyTask final : public core::TaskJVQ {
    Q_OBJECT
public:
    explicit DatabaseCopyTask(qint64 chunkSize = FileCopier::kDefaultChunkSize);

    // Copies `source` to `destination` on the task's thread (raises PreRun first). Main thread.
    void Start(const QString& source, const QString& destination);
    QString Source() const;
    QString Destination() const;
    // A file its owner attaches to the run; the task never reads it. Main thread.
    QString TagFile;

    // The share of the source's bytes written, 0.0 to 1.0; keeps its value until the next
    // progress of the next run.
    double PercentComplete() const { return mPercentComplete; }
    FileCopier& Copier() { return mCopier; }
    const FileCopier& Copier() const { return mCopier; }

    // Stops the copy at its next chunk (the partial file is removed), then cancels the task.
    void Cancel();

protected:
    void RunEvent() override;

private:
    void CopierProgress(FileCopier& copier);

    mutable std::mutex mFilesMutex;
    QString mSource;
    QString mDestination;
    FileCopier mCopier;
    std::atomic<double> mPercentComplete{0.0};
};

}  // namespace lumo::maintenance
