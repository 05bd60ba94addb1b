/*
 * Runs a file copy on the work carrier and turns its outcome into the work's: the copier's
 * progress event becomes a percentage, its error text becomes an exception, and a copy that
 * neither failed nor was cancelled goes on to delete the SQLite companions at the destination.
 */
#include "maintenance/DatabaseCopyTask.h"

#include "maintenance/DatabaseFiles.h"
#include "core/util/RuntimeException.h"
#include "storage/BackupState.h"

#include <QFile>

namespace lumo::maintenance {

DatabaseCopyTask::DatabaseCopyTask(qint64 chunkSize) : mCopier(std::make_shared<FileCopier>(chunkSize)) {}

core::Work<void> DatabaseCopyTask::Start(const QString& source, const QString& destination)
{
    mSource = source;
    mDestination = destination;
    // The work shares ownership of the copier, so a running copy does not depend on the task
    // object.
    return core::WorkCarrier::Start<void>(QStringLiteral("The database copy"), [copier = mCopier, source,
                                                                                 destination](core::WorkControl& control) {
        const storage::BackupState::Running running;
        control.SetRange(0, 100);
        auto progress = copier->CopyProgress;
        copier->CopyProgress = [&control, progress](FileCopier& copying) {
            const quint64 total = copying.BytesToCopy();
            // 50 of 200 bytes gives 25; an empty source reports 100 instead of dividing by zero.
            control.SetProgress(total ? int(copying.BytesCopied() * 100 / total) : 100);
            if (progress)
                progress(copying);
        };
        copier->BeginCopy(source, destination, control);
        copier->CopyProgress = progress;
        if (!copier->Error().isEmpty())
            throw core::IOException(copier->Error());
        if (!copier->Cancelled()) {
            for (const QString& companion : DatabaseFiles::SiblingSQLiteFiles(copier->Destination()))
                QFile::remove(companion);
        }
    });
}

}  // namespace lumo::maintenance
