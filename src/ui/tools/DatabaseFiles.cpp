/*
 * Answers questions about a SQLite database's files from the disk and the arguments alone, keeping
 * no state between calls. Deletion builds on the companion search, while the derived names are
 * only computed and no file is made for them.
 */
#include "ui/tools/DatabaseFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>

namespace lumo::ui::tools::DatabaseFiles {

QStringList SiblingSQLiteFiles(const QString& database)
{
    const QFileInfo info(database);
    const QString name = info.fileName();
    QStringList result;
    // Listing the folder, instead of probing three fixed names, finds "Site.db-WAL" for "site.db"
    // even on a disk that tells letter case apart.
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

QString BytesToString(double bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    // 1500000 is divided twice and gives "1.50 MB"; the bound of 4 keeps the index on "TB", the
    // last unit.
    while (bytes >= 1000 && unit < 4) {
        bytes /= 1000;
        ++unit;
    }
    return QLocale::c().toString(bytes, 'f', 2) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

bool SameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    // A missing file has an empty canonical path, so without this check two missing files would
    // compare as equal below.
    if (!first.exists() || !second.exists())
        return false;
    if (first.canonicalFilePath() == second.canonicalFilePath())
        return true;
    // A hard link has a path of its own: the same device and inode make it the same file.
    struct stat firstStat {};
    struct stat secondStat {};
    return ::stat(QFile::encodeName(a).constData(), &firstStat) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &secondStat) == 0 && firstStat.st_dev == secondStat.st_dev &&
           firstStat.st_ino == secondStat.st_ino;
}

QStringList DeleteWithCompanions(const QString& database)
{
    QStringList failed;
    const QStringList companions = SiblingSQLiteFiles(database);
    if (QFileInfo::exists(database) && !QFile::remove(database))
        failed << database;
    for (const QString& companion : companions) {
        // Existence is asked again here because a companion may have gone since the listing, which
        // is no failure.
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
    // Only the three characters found are replaced and the rest stays: with ".sql", "Site.db.old"
    // becomes "Site.sql.old".
    name.replace(at, 3, replacement);
    return info.dir().filePath(name);
}

}  // namespace lumo::ui::tools::DatabaseFiles
