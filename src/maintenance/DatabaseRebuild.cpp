#include "maintenance/DatabaseRebuild.h"

#include "core/util/OwnFileNames.h"
#include "core/util/PrivateFiles.h"
#include "maintenance/DatabaseFiles.h"
#include "maintenance/FileCopier.h"
#include "platform/SQLiteTool.h"
#include "storage/RecordedPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumo::maintenance {

namespace {

const QString kDumpSuffix = QStringLiteral(".sql");
const QString kLoadSuffix = QStringLiteral(".rebuilding");

const storage::RecordedPaths& kFolders = storage::RecordedPaths::RebuildFolders();

// The rebuilds under way in this process, whichever their thread.
std::atomic<int> gRebuildsRunning{0};

struct Running {
    Running() { ++gRebuildsRunning; }
    ~Running() { --gRebuildsRunning; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

}  // namespace

QString DatabaseRebuild::BackupName(const QString& database)
{
    return DatabaseFiles::ReplaceFirstDb(database, QStringLiteral(" (Backup).db"));
}

DatabaseRebuild::TemporaryFiles DatabaseRebuild::NewTemporaryFiles(const QString& database)
{
    TemporaryFiles files;
    files.dump = core::OwnFileNames::Beside(database, kDumpSuffix);
    files.loading = files.dump.chopped(kDumpSuffix.size()) + kLoadSuffix;
    return files;
}

bool DatabaseRebuild::IsTemporaryName(const QString& fileName)
{
    return core::OwnFileNames::IsOurs(fileName, kDumpSuffix) ||
           core::OwnFileNames::IsOursOrItsJournal(fileName, kLoadSuffix);
}

QStringList DatabaseRebuild::RemoveLeftovers()
{
    QStringList removed;
    for (const QString& folder : kFolders.All()) {
        bool left = false;
        for (const QFileInfo& entry : core::OwnFileNames::OursIn(folder, &IsTemporaryName)) {
            // Checked for each file: a rebuild that began meanwhile may be writing it.
            if (gRebuildsRunning.load() > 0)
                return removed;
            if (QFile::remove(entry.absoluteFilePath()))
                removed << entry.absoluteFilePath();
            else
                left = true;
        }
        if (!left && gRebuildsRunning.load() == 0)
            kFolders.Forget(folder);
    }
    return removed;
}

DatabaseRebuild::Result DatabaseRebuild::Run(const QString& database, const core::WorkStop& stop)
{
    // The SQLite tool below the program's core asks a function.
    const platform::SQLiteTool::StopRequested asked = [&stop] { return stop.IsCancelled(); };
    RemoveLeftovers();
    Result result;
    const QString backup = BackupName(database);
    if (backup.isEmpty()) {
        result.message = QStringLiteral("Only a database file whose name holds \".db\" can be rebuilt.");
        return result;
    }
    if (!QFileInfo(database).isFile()) {
        result.message = QStringLiteral("The database file no longer exists.");
        return result;
    }
    // From here until the rebuild has ended, before its first file is made, its folder is known
    // to the next start.
    const Running running;
    const storage::RecordedPaths::Held recorded(kFolders, QFileInfo(database).absolutePath());
    const TemporaryFiles files = NewTemporaryFiles(database);
    const QString& dump = files.dump;
    const QString& loading = files.loading;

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

    // 4. The new file, its owner's alone as the database is, takes the database's place in one
    // step; the old file's companions go.
    core::PrivateFiles::Restrict(loading);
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
