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
    while (bytes >= 1000 && unit < 4) {
        bytes /= 1000;
        ++unit;
    }
    return QLocale::c().toString(bytes, 'f', 2) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

bool SameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat first {};
    struct stat second {};
    const bool firstExists = ::stat(QFile::encodeName(a).constData(), &first) == 0;
    const bool secondExists = ::stat(QFile::encodeName(b).constData(), &second) == 0;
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
    return firstFolder != a && secondFolder != b && SameFile(firstFolder, secondFolder);
}

QString FreeName(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name)) && !QFileInfo(dir.filePath(name)).isSymLink())
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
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
    name.replace(at, 3, replacement);
    return info.dir().filePath(name);
}

}  // namespace lumo::ui::tools::DatabaseFiles
