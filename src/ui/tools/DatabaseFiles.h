#pragma once

#include <QString>
#include <QStringList>

namespace lumo::ui::tools {

// Rules about database files on disk shared by the database manager's operations.
namespace DatabaseFiles {

// The companion files of a database file that exist: those in its folder named like it plus
// "-shm", "-wal" or "-journal" (letter case ignored), in the folder's name order.
QStringList SiblingSQLiteFiles(const QString& database);

// "0.00 B" to "1000.00 TB": divided by 1000 while at least 1000 and a larger unit is left.
QString BytesToString(double bytes);

// True when both paths name the same existing file: the same canonical path (symbolic links and
// letter case as the disk sees them), or the same device and inode (hard links).
bool SameFile(const QString& a, const QString& b);

// Deletes the file and then its companion files; answers the paths that could not be deleted
// (a missing file is no failure).
QStringList DeleteWithCompanions(const QString& database);

// The file name with its first ".db" (any letter case) replaced by `replacement`; empty when the
// name holds no ".db" (the derived name would be the file's own).
QString ReplaceFirstDb(const QString& database, const QString& replacement);

}  // namespace DatabaseFiles

}  // namespace lumo::ui::tools
