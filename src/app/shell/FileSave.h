#pragma once

#include "core/tasks/WorkCarrier.h"
#include "platform/DialogService.h"

#include <QByteArray>
#include <QString>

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

} // namespace lumo::app
