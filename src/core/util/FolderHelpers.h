#pragma once

#include "core/tasks/WorkStop.h"

#include <QString>

// The application's folders, file and folder operations, version texts, archives and the
// operating-system name. File items are paths; an empty path is a missing item (NilObjectException
// where a rule needs one). Stateless; any thread.
namespace lumo::core::SpecialFolderJVQ {
// "Resources" two levels above the running executable.
QString Framework();
// Framework's parent / "BuildFolderJVQ" / "Mac", or empty when any of them is missing.
QString Build();
// The user's application-data folder / the executable's name without extension (not created here).
QString MyApplicationData();
// The application's resources folder: the executable's folder / "Resources" when present,
// else Framework().
QString Resources();
}  // namespace lumo::core::SpecialFolderJVQ

namespace lumo::core::FolderItemHelper {
// Copies a file or a folder with all its contents; into `destination` when that is a folder.
void CopyFileToJVQ(const QString& source, const QString& destination);
// A symbolic link at `destination` pointing to `source`; does nothing when either is empty or the
// destination's folder is missing.
void CreateAlias(const QString& source, const QString& destination);
// Deletes everything inside a folder, depth first, then the item itself when `deleteSelf`.
void DeleteAll(const QString& item, bool deleteSelf);
QString Extension(const QString& item);
QString NameWithoutExtension(const QString& item);
// The item when nothing exists there, else the first free "name N.ext" (folders "name N").
QString MakeNameUnique(const QString& item);
}  // namespace lumo::core::FolderItemHelper

namespace lumo::core::AppHelper {
// The short version when set, else major.minor.bug / major.minor / major (from App()).
QString DisplayVersion();
// The folder three levels above the running executable.
QString ExecutableFileJVQ();
QString NameWithExtension();
QString NameWithoutExtension();
// True when version1 is older than version2 (numeric parts, pre-release tails cut off).
bool IsV1Old(const QString& version1, const QString& version2);
// Sleeps the calling thread only.
void Sleep(qint64 milliseconds);
}  // namespace lumo::core::AppHelper

namespace lumo::core::ZipHelper {
// Runs "unzip -o -d destination archive" (an argument list, no shell) in the archive's folder,
// waits for it, then removes destination/__MACOSX. Output and exit status are not examined. Once
// `stop` is asked (the work of the carrier that unpacks), the tool is ended and so is the wait.
void UnZipFile(const QString& archive, const QString& destination, const WorkStop& stop = WorkStop::Never());
}  // namespace lumo::core::ZipHelper

namespace lumo::core::SystemInformation {
// The operating system's version text, or "Mac OS" when it cannot be had.
QString MacOSVersion();
// The operating system's full name and version, as reports name it.
QString OSVersionString();
}  // namespace lumo::core::SystemInformation
