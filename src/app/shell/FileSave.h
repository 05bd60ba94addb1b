#pragma once

#include "core/tasks/WorkCarrier.h"
#include "core/util/WholeFileWriter.h"
#include "platform/DialogService.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace lumo::app {

// Saves a file beside the window (one the user chose: an exported list, log or definition, a saved
// attachment; or one an editor keeps: the help texts, the release notes): `contents` is written as
// the whole file at `path` on the carrier of long work (core::WriteWholeFileNow, so the
// file under `path` is the old one until the new one is complete and on the disk), and the disk's wait never
// holds the window. Once the write has ended, a failure is told with `failure`, its explanation the system's
// reason, over its window, or on its own when that window has gone meanwhile. Main thread; `contents` is the
// work's own copy.
core::Work<void> SaveFileBesideWindow(const QString& path, const QByteArray& contents,
                                      platform::MessageRequest failure);

// The contents of a file made as they are written, on the work's thread: `stop` is the work's (a
// maker ends, false, once it is raised; the file is then left as it was and nothing is told).
using FileContentsMaker =
    std::function<bool(const core::WorkStop& stop, core::FileSink& sink, QString* failure)>;
// The same with the contents made a piece at a time as they are written (an attachment read from
// the history), so that no more than a piece of them is held.
core::Work<void> SaveFileBesideWindow(const QString& path, FileContentsMaker contents,
                                      platform::MessageRequest failure);

} // namespace lumo::app
