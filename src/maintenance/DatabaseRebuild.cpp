#include "maintenance/DatabaseRebuild.h"

#include "maintenance/DatabaseFiles.h"
#include "maintenance/FileCopier.h"
#include "platform/SQLiteTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumo::maintenance {

namespace {

const QString kLoadSuffix = QStringLiteral(".rebuilding");

// A dump file whose writing never ended: empty, or with the first lines a dump is written with and
// without the COMMIT it ends with.
bool IsDumpCutShort(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() == 0)
        return true;
    static const QByteArray head = QByteArrayLiteral("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n");
    static const QByteArray tail = QByteArrayLiteral("COMMIT;\n");
    if (file.read(head.size()) != head)
        return false;
    if (file.size() < head.size() + tail.size())
        return true;
    file.seek(file.size() - tail.size());
    return file.read(tail.size()) != tail;
}

}  // namespace

QString DatabaseRebuild::BackupName(const QString& database)
{
    return DatabaseFiles::ReplaceFirstDb(database, QStringLiteral(" (Backup).db"));
}

QString DatabaseRebuild::DumpName(const QString& database)
{
    return DatabaseFiles::ReplaceFirstDb(database, QStringLiteral(".sql"));
}

QString DatabaseRebuild::LoadName(const QString& database)
{
    return database + kLoadSuffix;
}

QStringList DatabaseRebuild::RemoveLeftovers(const QStringList& folders)
{
    QStringList removed;
    for (qsizetype index = 0; index < folders.size(); ++index) {
        bool seen = false;
        for (qsizetype earlier = 0; earlier < index && !seen; ++earlier)
            seen = DatabaseFiles::SameFile(folders[earlier], folders[index]);
        if (!seen)
            removed += RemoveLeftovers(folders[index]);
    }
    return removed;
}

QStringList DatabaseRebuild::RemoveLeftovers(const QString& folder)
{
    QStringList removed;
    auto remove = [&removed](const QString& path) {
        if (QFileInfo(path).isFile() && QFile::remove(path))
            removed << path;
    };
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.endsWith(kLoadSuffix) && name.size() > kLoadSuffix.size()) {
            const QString database = dir.filePath(name.chopped(kLoadSuffix.size()));
            remove(entry.absoluteFilePath());
            remove(entry.absoluteFilePath() + QStringLiteral("-journal"));
            remove(DumpName(database));
        }
    }
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.endsWith(kLoadSuffix) || name.endsWith(QStringLiteral("-journal")))
            continue;
        const QString dump = DumpName(entry.absoluteFilePath());
        if (!dump.isEmpty() && !removed.contains(dump) && IsDumpCutShort(dump))
            remove(dump);
    }
    return removed;
}

DatabaseRebuild::Result DatabaseRebuild::Run(const QString& database, const core::WorkStop& stop)
{
    // The SQLite tool below the program's core asks a function.
    const platform::SQLiteTool::StopRequested asked = [&stop] { return stop.IsCancelled(); };
    RemoveLeftovers(QFileInfo(database).absolutePath());
    Result result;
    const QString backup = BackupName(database);
    const QString dump = DumpName(database);
    const QString loading = LoadName(database);
    if (backup.isEmpty() || dump.isEmpty()) {
        result.message = QStringLiteral("Only a database file whose name holds \".db\" can be rebuilt.");
        return result;
    }
    if (!QFileInfo(database).isFile()) {
        result.message = QStringLiteral("The database file no longer exists.");
        return result;
    }

    // Stopped at any step, the database stays as it was and so does an earlier backup copy;
    // the dump and the file being loaded go.
    auto stopped = [&] {
        QFile::remove(dump);
        QFile::remove(loading);
        QFile::remove(loading + QStringLiteral("-journal"));
        result.stopped = true;
        result.message = QStringLiteral("The rebuild was stopped; the database was left as it was.");
        return result;
    };

    // 1. The backup copy of the main file; an earlier one of the same name is replaced.
    FileCopier copier;
    copier.BeginCopy(database, backup, stop);
    if (copier.Cancelled())
        return stopped();
    if (!copier.Error().isEmpty()) {
        result.message = QStringLiteral("The backup copy could not be made. ") + copier.Error();
        return result;
    }

    // 2. The dump, salvaging what a damaged file still gives.
    const int autoVacuum = platform::SQLiteTool::AutoVacuum(database);
    const auto dumped = platform::SQLiteTool::Dump(database, dump, asked);
    if (dumped.stopped)
        return stopped();
    if (!dumped.ok) {
        QFile::remove(dump);
        result.message = QStringLiteral("The database could not be read. ") + dumped.message;
        return result;
    }

    // 3. The load into a new file beside the database; the database is not touched yet.
    QFile::remove(loading);
    const auto loaded = platform::SQLiteTool::Load(dump, loading, autoVacuum, asked);
    QFile::remove(dump);
    if (loaded.stopped || stop.IsCancelled())
        return stopped();
    if (!loaded.ok) {
        QFile::remove(loading);
        QFile::remove(loading + QStringLiteral("-journal"));
        result.message = QStringLiteral("The database could not be reloaded; it was left as it was. ") + loaded.message;
        return result;
    }

    // 4. The new file takes the database's place in one step; the old file's companions go.
    if (std::rename(QFile::encodeName(loading).constData(), QFile::encodeName(database).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(loading);
        result.message = QStringLiteral("The rebuilt database could not replace the old one; it was left as it was. ") + reason;
        return result;
    }
    QStringList left;
    for (const QString& companion : DatabaseFiles::SiblingSQLiteFiles(database)) {
        if (!QFile::remove(companion))
            left << QDir::toNativeSeparators(companion);
    }
    if (!left.isEmpty()) {
        result.message = QStringLiteral("The old database's log files could not be removed: ") + left.join(QStringLiteral(", ")) +
                         QStringLiteral(". Remove them before the database is opened.");
        return result;
    }
    result.ok = true;
    result.salvaged = dumped.salvaged;
    if (dumped.salvaged)
        result.message = dumped.message;
    return result;
}

}  // namespace lumo::maintenance
