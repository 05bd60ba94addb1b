#include "maintenance/DatabaseCopyTask.h"

#include "maintenance/DatabaseFiles.h"
#include "storage/BackupState.h"

#include <QFile>

namespace lumo::maintenance {

DatabaseCopyTask::DatabaseCopyTask(qint64 chunkSize) : mCopier(chunkSize)
{
    mCopier.CopyProgress = [this](FileCopier& copier) { CopierProgress(copier); };
}

void DatabaseCopyTask::Start(const QString& source, const QString& destination)
{
    {
        std::lock_guard lock(mFilesMutex);
        mSource = source;
        mDestination = destination;
    }
    Run();
}

QString DatabaseCopyTask::Source() const
{
    std::lock_guard lock(mFilesMutex);
    return mSource;
}

QString DatabaseCopyTask::Destination() const
{
    std::lock_guard lock(mFilesMutex);
    return mDestination;
}

void DatabaseCopyTask::Cancel()
{
    mCopier.Cancel();
    TaskJVQ::Cancel();
}

void DatabaseCopyTask::RunEvent()
{
    const storage::BackupState::Running running;
    mCopier.BeginCopy(Source(), Destination());
    if (mCopier.Error().isEmpty() && !mCopier.Cancelled()) {
        for (const QString& companion : DatabaseFiles::SiblingSQLiteFiles(mCopier.Destination()))
            QFile::remove(companion);
    }
}

void DatabaseCopyTask::CopierProgress(FileCopier& copier)
{
    mPercentComplete = copier.BytesToCopy() ? double(copier.BytesCopied()) / double(copier.BytesToCopy()) : 1.0;
    Invalidate();
}

}  // namespace lumo::maintenance
