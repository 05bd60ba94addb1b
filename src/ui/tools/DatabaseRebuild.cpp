/*
 * Rebuilds a database by way of a SQL text dump, in steps that each return at the first failure
 * with a message and `ok` still false. The work goes on in files named after the database, which
 * keeps its own content until a rename puts the loaded file in its place. Companion files are
 * dealt with only after that rename.
 */
#include "ui/tools/DatabaseRebuild.h"

#include "platform/SQLiteTool.h"
#include "ui/tools/DatabaseFiles.h"
#include "ui/tools/FileCopier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumo::ui::tools {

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
    // Appending to the full path keeps the new file in the database's folder, so the later rename
    // stays within one file system; it also never gives an empty name, which is why Run checks
    // only the other two.
    return database + QStringLiteral(".rebuilding");
}

DatabaseRebuild::Result DatabaseRebuild::Run(const QString& database)
{
    Result result;
    const QString backup = BackupName(database);
    const QString dump = DumpName(database);
    const QString loading = LoadName(database);
    // Checked before any file is touched: "Site.sqlite" holds no ".db" and ends here.
    if (backup.isEmpty() || dump.isEmpty()) {
        result.message = QStringLiteral("Only a database file whose name holds \".db\" can be rebuilt.");
        return result;
    }
    if (!QFileInfo(database).isFile()) {
        result.message = QStringLiteral("The database file no longer exists.");
        return result;
    }

    // 1. The backup copy of the main file; an earlier one of the same name is replaced.
    FileCopier copier;
    copier.BeginCopy(database, backup);
    if (!copier.Error().isEmpty()) {
        result.message = QStringLiteral("The backup copy could not be made. ") + copier.Error();
        return result;
    }

    // 2. The dump, salvaging what a damaged file still gives.
    const int autoVacuum = platform::SQLiteTool::AutoVacuum(database);
    const auto dumped = platform::SQLiteTool::Dump(database, dump);
    if (!dumped.ok) {
        QFile::remove(dump);
        result.message = QStringLiteral("The database could not be read. ") + dumped.message;
        return result;
    }

    // 3. The load into a new file beside the database; the database is not touched yet.
    QFile::remove(loading);
    // The auto-vacuum mode read from the old file is passed along because a SQL dump does not
    // carry it.
    const auto loaded = platform::SQLiteTool::Load(dump, loading, autoVacuum);
    // Removed before the result is looked at, so the dump goes after a failed load too.
    QFile::remove(dump);
    if (!loaded.ok) {
        QFile::remove(loading);
        QFile::remove(loading + QStringLiteral("-journal"));
        result.message = QStringLiteral("The database could not be reloaded; it was left as it was. ") + loaded.message;
        return result;
    }

    // 4. The new file takes the database's place in one step; the old file's companions go.
    if (std::rename(QFile::encodeName(loading).constData(), QFile::encodeName(database).constData()) != 0) {
        // The reason is taken before the removal below, which may overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(loading);
        result.message = QStringLiteral("The rebuilt database could not replace the old one; it was left as it was. ") + reason;
        return result;
    }
    QStringList left;
    // SQLite would take an old log or journal under this name as the new file's own. They go after
    // the rename, since until then they still belong to the old database.
    for (const QString& companion : DatabaseFiles::SiblingSQLiteFiles(database)) {
        if (!QFile::remove(companion))
            left << QDir::toNativeSeparators(companion);
    }
    if (!left.isEmpty()) {
        result.message = QStringLiteral("The old database's log files could not be removed: ") + left.join(QStringLiteral(", ")) +
                         QStringLiteral(". Remove them before the database is opened.");
        // `ok` stays false here although the rebuilt file is already in place.
        return result;
    }
    result.ok = true;
    result.salvaged = dumped.salvaged;
    // A message can therefore come with success, so callers must judge by `ok`.
    if (dumped.salvaged)
        result.message = dumped.message;
    return result;
}

}  // namespace lumo::ui::tools
