/*
 * Both saves end in one routine: it starts the write on the work carrier, returns the handle at
 * once, and reports a failure in a message when the work ends. Fixed bytes are wrapped as a maker,
 * so the two forms share the same writing and error path.
 */
#include "app/shell/FileSave.h"

#include "core/util/RuntimeException.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace lumo::app {

core::Work<void> SaveFileBesideWindow(const QString& path, const QByteArray& contents,
                                      platform::MessageRequest failure)
{
    return SaveFileBesideWindow(
        path,
        [contents](const core::WorkStop&, core::FileSink& sink, QString*) { return sink.Write(contents); },
        std::move(failure));
}

core::Work<void> SaveFileBesideWindow(const QString& path, FileContentsMaker contents,
                                      platform::MessageRequest failure)
{
    const core::Work<void> work = core::WorkCarrier::Start<void>(
        QStringLiteral("Saving \"%1\"").arg(QFileInfo(path).fileName()),
        [path, contents = std::move(contents)](core::WorkControl& control) {
            QString reason;
            if (!core::WriteWholeFileNow(
                    path,
                    [&](core::FileSink& sink, QString* unmade) { return contents(control, sink, unmade); },
                    core::FileAccess::AsTheUserHasIt, &reason))
                throw core::IOException(reason);
        });
    // Told even when the window that asked has closed meanwhile: `failure.parent` then names none.
    work.WhenEnded(QCoreApplication::instance(), [work, failure]() mutable {
        // An empty failure text means there is nothing to tell, so no message appears.
        if (work.Failure().isEmpty())
            return;
        failure.explanation = work.Failure();
        // A sheet needs a window to hang from; without a parent the message must stand alone.
        if (!failure.parent)
            failure.sheet = false;
        platform::Dialogs().ShowMessage(failure);
    });
    return work;
}

} // namespace lumo::app
