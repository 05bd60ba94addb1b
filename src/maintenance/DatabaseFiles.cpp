/*
 * Handles a database file together with the SQLite companions beside it, which are found by
 * listing the folder. That listing feeds both the lock check and the deletion, and the deletion is
 * in turn the first step of making an empty database. The other helpers compare, name, list or
 * describe files without changing any. No state is kept between calls.
 */
#include "maintenance/DatabaseFiles.h"

#include "platform/FileLocks.h"
#include "storage/PersistentDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>

namespace lumo::maintenance::DatabaseFiles {

QStringList SiblingSQLiteFiles(const QString& database)
{
    const QFileInfo info(database);
    const QString name = info.fileName();
    QStringList result;
    // Hidden is needed for a database whose name starts with a dot, since its companions then do
    // too.
    const QFileInfoList entries = info.dir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        for (const char* suffix : {"-shm", "-wal", "-journal"}) {
            if (entry.fileName().compare(name + QLatin1String(suffix), Qt::CaseInsensitive) == 0) {
                result << entry.absoluteFilePath();
                break;
            }
        }
    }
    return result;
}

bool LockedByNoProcess(const QString& database)
{
    return platform::FileLocks::LockedByNoProcess(SiblingSQLiteFiles(database) << database);
}

bool SameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat first {};
    struct stat second {};
    // Any failure of stat counts as missing here, a folder that may not be searched included.
    const bool firstExists = ::stat(QFile::encodeName(a).constData(), &first) == 0;
    const bool secondExists = ::stat(QFile::encodeName(b).constData(), &second) == 0;
    // Inode numbers are unique only within one device, so both must match.
    if (firstExists && secondExists)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    if (firstExists || secondExists)
        return false;
    const QFileInfo firstInfo(a);
    const QFileInfo secondInfo(b);
    if (firstInfo.fileName() != secondInfo.fileName())
        return false;
    const QString firstFolder = firstInfo.absolutePath();
    const QString secondFolder = secondInfo.absolutePath();
    if (firstFolder == secondFolder)
        return true;
    // With /link leading to /data, /link/new.db and /data/new.db have equal names but different
    // folder texts; the call on the folders finds one inode and answers true. A root is its own
    // folder, which ends the climb.
    return firstFolder != a && secondFolder != b && SameFile(firstFolder, secondFolder);
}

QString FreeName(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    // exists() follows links and reports a dangling one as missing, so the link itself is checked
    // too.
    if (!QFileInfo::exists(dir.filePath(name)) && !QFileInfo(dir.filePath(name)).isSymLink())
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // "Site.db" leads to "Site 2.db" and "a.tar.gz" to "a.tar 2.gz"; a name whose only dot comes
    // first, such as ".db", stays whole and gives ".db 2".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int number = 2;; ++number) {
        const QString candidate = stem + QLatin1Char(' ') + QString::number(number) + extension;
        const QFileInfo info(dir.filePath(candidate));
        if (!info.exists() && !info.isSymLink())
            return candidate;
    }
}

QStringList DeleteWithCompanions(const QString& database)
{
    QStringList failed;
    const QStringList companions = SiblingSQLiteFiles(database);
    if (QFileInfo::exists(database) && !QFile::remove(database))
        failed << database;
    // Tried even when the database itself stayed, so the answer names each file that could not be
    // removed.
    for (const QString& companion : companions) {
        if (QFileInfo::exists(companion) && !QFile::remove(companion))
            failed << companion;
    }
    return failed;
}

QString ReplaceFirstDb(const QString& database, const QString& replacement)
{
    const QFileInfo info(database);
    QString name = info.fileName();
    const int at = name.indexOf(QStringLiteral(".db"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    // Text after the match is kept: with " (Backup).db", "Site.db.old" becomes "Site
    // (Backup).db.old".
    name.replace(at, 3, replacement);
    return info.dir().filePath(name);
}

QStringList DatabasesIn(const QString& folder)
{
    QStringList databases;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Companions such as "Site.db-wal" end differently and so stay out.
        if (entry.fileName().right(3).compare(QStringLiteral(".db"), Qt::CaseInsensitive) == 0)
            databases << entry.absoluteFilePath();
    }
    return databases;
}

Listing Describe(const QString& file)
{
    const QFileInfo info(file);
    Listing listing;
    listing.Name = info.fileName();
    listing.Present = info.exists();
    if (!listing.Present)
        return listing;
    listing.Size = info.size();
    listing.Created = info.birthTime();
    if (!listing.Created.isValid())
        listing.Created = info.metadataChangeTime();
    listing.Modified = info.lastModified();
    return listing;
}

Creation CreateEmpty(const QString& file)
{
    Creation creation;
    creation.NotDeleted = DeleteWithCompanions(file);
    // Error stays empty here; NotDeleted alone tells the caller why nothing was created.
    if (!creation.NotDeleted.isEmpty())
        return creation;
    storage::PersistentDatabase database;
    database.SetDatabaseFile(file);
    const bool created = database.CreateDatabaseFile();
    creation.Error = created ? QString() : database.ErrorMessage();
    database.Close();
    creation.Created = created && QFileInfo::exists(file);
    return creation;
}

}  // namespace lumo::maintenance::DatabaseFiles
