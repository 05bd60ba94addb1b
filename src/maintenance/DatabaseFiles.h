#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace lumo::maintenance {

// Rules about database files on disk shared by the database manager's operations, and the file
// operations of its buttons. Any thread; the operations touch the disk and nothing else.
namespace DatabaseFiles {

// The companion files of a database file that exist: those in its folder named like it plus
// "-shm", "-wal" or "-journal" (letter case ignored), in the folder's name order.
QStringList SiblingSQLiteFiles(const QString& database);

// True when the system's list of file locks could be read and shows no process, this one
// included, holding a lock on the database file or any of its companion files
// (platform::FileLocks). A program that has the database open holds one (in WAL mode a connection
// keeps a lock on the "-shm" file from its opening to its close), so companion files then are
// what a program that ended without closing the database left. The database's files are not
// opened, so no lock this process holds on them is touched.
bool LockedByNoProcess(const QString& database);


// True when both paths lead to the same file, whatever the way: another spelling, a symbolic link
// or a hard link (the same device and inode). Two paths where no file is yet are the same when
// their folders are and the names are equal; an existing file is never the same as a missing one.
// The one rule for "the same file" wherever database files are compared.
bool SameFile(const QString& a, const QString& b);

// `name` when nothing in `folder` has that name, else the first free "Stem 2.ext", "Stem 3.ext", ...
QString FreeName(const QString& folder, const QString& name);

// Deletes the file and then its companion files; answers the paths that could not be deleted
// (a missing file is no failure).
QStringList DeleteWithCompanions(const QString& database);

// The file name with its first ".db" (any letter case) replaced by `replacement`; empty when the
// name holds no ".db" (the derived name would be the file's own).
QString ReplaceFirstDb(const QString& database, const QString& replacement);

// The database files of a folder: its entries, hidden ones too, whose names end in ".db" (any
// letter case), as absolute paths in name order.
QStringList DatabasesIn(const QString& folder);

// What the database list shows of a file. A file that is not on disk has only its name; a file
// whose file system keeps no birth time shows its last status change as created.
struct Listing {
    QString Name;
    bool Present = false;
    qint64 Size = 0;
    QDateTime Created;
    QDateTime Modified;
};
Listing Describe(const QString& file);

// Makes `file` a new, empty database. The file and its companion files go first (a new database
// must not meet the old log); when one of them stays, nothing is created. Created is true only
// when the new file is on disk; Error then is empty, else it holds the database's own message.
struct Creation {
    QStringList NotDeleted;
    bool Created = false;
    QString Error;
};
Creation CreateEmpty(const QString& file);

}  // namespace DatabaseFiles

}  // namespace lumo::maintenance
