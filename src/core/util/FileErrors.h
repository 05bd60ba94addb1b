#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

// The system's reason for a failed file operation, for the messages that tell such a failure as
// itself ("No space left on device", "Permission denied"), never as Qt's "Unknown error". The
// one place where a failed write, flush, commit, copy or rename becomes its text. Any thread.
namespace lumo::core::FileErrors {

// The system's text of an error number (errno); empty for 0.
QString SystemReason(int error);

// The reason of a failed open, write, flush or commit of `file`, whose folder is `folder`:
// the system's text of `error` (errno as the failing call left it; 0 when not known) when there
// is one, else the device's own text unless it is Qt's "Unknown error", else the system's text
// of a full disk when the folder's file system has no room left, else a plain statement that
// the system gave no reason.
QString Reason(const QFileDevice& file, int error, const QString& folder);

}  // namespace lumo::core::FileErrors
