#include "app/shell/FileSave.h"

#include "core/util/RuntimeException.h"
#include "core/util/WholeFileWriter.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace lumo::app {

core::Work<void> SaveFileBesideWindow(const QString& path, const QByteArray& contents,
                                      platform::MessageRequest failure)
{
    const core::Work<void> work =
        core::WorkCarrier::Start<void>(QStringLiteral("Saving \"%1\"").arg(QFileInfo(path).fileName()),
                                       [path, contents](core::WorkControl&) {
                                           QString reason;
                                           if (!core::WriteWholeFileNow(
                                                   path, contents, core::FileAccess::AsTheUserHasIt, &reason))
                                               throw core::IOException(reason);
                                       });
    // Told even when the window that asked has closed meanwhile: `failure.parent` then names none.
    work.WhenEnded(QCoreApplication::instance(), [work, failure]() mutable {
        if (work.Failure().isEmpty())
            return;
        failure.explanation = work.Failure();
        if (!failure.parent)
            failure.sheet = false;
        platform::Dialogs().ShowMessage(failure);
    });
    return work;
}

} // namespace lumo::app
