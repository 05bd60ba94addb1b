/*
 * Works out where the program's data and shipped files are, and copies the shipped reference
 * databases into the data folder. The data paths start from DataFolderPath, which only composes a
 * name; ApplicationSupport and GetTempFolder also make the folder on disk. ShippedFile finds the
 * shipped side, and InstallReferenceDatabases and MakeReferenceCopyAgain walk the same table to
 * pair each shipped file with its copy. No path is remembered between calls, so a changed database
 * preference counts from the next call of DatabaseFile.
 */
#include "preferences/AppFolders.h"

#include "core/trace/LogMessageItem.h"
#include "core/util/FolderHelpers.h"
#include "core/util/PrivateFiles.h"
#include "core/util/RuntimeException.h"
#include "core/util/WholeFileWriter.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace lumo::preferences {

namespace {

// Makes nothing on disk, which lets DefaultDatabaseFile use it without creating a folder.
// completeBaseName drops just the last suffix: an executable "lumo.beta.exe" gives the folder name
// "lumo.beta". A renamed executable therefore gets another data folder.
QString DataFolderPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("vantrel-lumo");
    // An empty base would otherwise give "/" plus the name, a folder at the root of the file
    // system.
    if (base.isEmpty())
        throw core::NilObjectException(QStringLiteral("No application-support folder"));
    return base + QLatin1Char('/') + name;
}

// Feeds the open file through the hash and returns the digest as hex text, which
// InstallOrUpdateFile compares for equal contents. A read that breaks off throws, so the digest of
// half a file is never compared.
QByteArray FileMd5(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw core::IOException(QStringLiteral("Cannot read %1").arg(path), int(file.error()));
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        throw core::IOException(QStringLiteral("Cannot read %1").arg(path));
    return hash.result().toHex();
}

// The reference databases: each shipped file and the name of its copy in the data folder.
struct ReferenceDatabase {
    // Relative path handed to ShippedFile; InstallReferenceDatabases also returns it when the file
    // is missing.
    const char* shipped;
    // Bare file name by which MakeReferenceCopyAgain finds the entry, so it must differ between
    // entries.
    const char* copy;
};
constexpr ReferenceDatabase kReferenceDatabases[] = {
    {"Timezone/timezones.sqlite", "timezones.sqlite"},
    {"Carriers/carriers.sqlite", "carriers.sqlite"},
};

}  // namespace

QString AppFolders::ApplicationSupport()
{
    const QString path = DataFolderPath();
    QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        // A file where the data folder belongs may be the user's: it is moved aside, never deleted.
        const QString aside = core::FolderItemHelper::MakeNameUnique(path + QStringLiteral(".file"));
        if (QFile::rename(path, aside))
            core::LogMessageItem::Add(
                QStringLiteral("A file was in the place of the Vantrel Lumo data folder"),
                QStringLiteral("The file was moved to \"%1\", and a new data folder was made at \"%2\".")
                    .arg(QDir::toNativeSeparators(aside), QDir::toNativeSeparators(path)),
                false);
    }
    core::PrivateFiles::MakeFolder(path);
    return path;
}

QString AppFolders::GetTempFolder()
{
    const QString data = DataFolderPath();
    if (!QFileInfo::exists(data))
        core::PrivateFiles::MakeFolder(data);
    const QString temp = data + QStringLiteral("/Temp Files Only");
    if (!QFileInfo::exists(temp))
        core::PrivateFiles::MakeFolder(temp);
    return temp;
}

void AppFolders::CleanupTempFiles()
{
    QDir dir(GetTempFolder());
    // Hidden and System widen the listing to items that AllEntries alone passes over, such as
    // files with the hidden attribute on Windows. Names with a leading dot are listed too and are
    // dropped by the loop below.
    const QFileInfoList items =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QFileInfoList doomed;
    for (const QFileInfo& item : items) {
        if (!item.fileName().startsWith(QLatin1Char('.')))
            doomed.append(item);
    }
    for (const QFileInfo& item : doomed) {
        // isDir follows symbolic links, so without the second test a link to a folder would have
        // the contents of its target deleted. A link goes to QFile::remove instead, which takes
        // away the link itself.
        if (item.isDir() && !item.isSymLink())
            QDir(item.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(item.absoluteFilePath());
    }
}

QString AppFolders::ResourcesFolder()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    // cleanPath resolves the ".." in the text of the path: "/opt/lumo/bin" gives
    // "/opt/lumo/share/vantrel-lumo". The executable's own folder comes first and wins when both
    // hold shipped files.
    const QStringList candidates = {appDir, QDir::cleanPath(appDir + QStringLiteral("/../share/vantrel-lumo"))};
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate + QStringLiteral("/Timezone")).isDir() ||
            QFileInfo(candidate + QStringLiteral("/Carriers")).isDir())
            return candidate;
    }
    return {};
}

QString AppFolders::ShippedFile(const QString& relativePath)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString share = QDir::cleanPath(appDir + QStringLiteral("/../share/vantrel-lumo"));
    // For "SQLite/sqlite3" the order is "SQLite/sqlite3" beside the executable, then
    // "SQLite/sqlite3" and last plain "sqlite3" in the share folder. Each file is searched for by
    // itself, so shipped files may be spread over these places.
    const QStringList candidates = {appDir + QLatin1Char('/') + relativePath, share + QLatin1Char('/') + relativePath,
                                    share + QLatin1Char('/') + QFileInfo(relativePath).fileName()};
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QString AppFolders::SQLiteBinary()
{
    const QString shipped = ShippedFile(QStringLiteral("SQLite/sqlite3"));
    if (!shipped.isEmpty())
        return shipped;
    // Searches the folders of the PATH variable, and only when no shipped tool was found.
    const QString system = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (system.isEmpty())
        throw core::NilObjectException(QStringLiteral("The sqlite3 tool is not installed"));
    return system;
}

QString AppFolders::ExceptionsFolder()
{
    return ApplicationSupport() + QStringLiteral("/Exceptions");
}

QString AppFolders::LogFile()
{
    // ApplicationSupport makes the parent first; the sub-folder is made here so that the log can
    // be opened at the returned path straight away.
    const QString folder = ApplicationSupport() + QStringLiteral("/AutoUpdateJVQ");
    core::PrivateFiles::MakeFolder(folder);
    return folder + QStringLiteral("/Vantrel-Lumo_LogFile.txt");
}

QString AppFolders::DatabaseFile()
{
    // An empty preference means the default file. On Windows a stored path has backslashes, as
    // SetDatabaseFile writes it, while the fallback has forward slashes, so bring both to one form
    // before comparing paths.
    const QString stored = NativePreferenceKeys::DatabaseFile.Get(NativeStore());
    if (!stored.isEmpty())
        return stored;
    return ApplicationSupport() + QStringLiteral("/Vantrel Metering Database.db");
}

QString AppFolders::DefaultDatabaseFile()
{
    return DataFolderPath() + QStringLiteral("/Vantrel Metering Database.db");
}

void AppFolders::SetDatabaseFile(const QString& path)
{
    NativePreferenceKeys::DatabaseFile.Set(NativeStore(), QDir::toNativeSeparators(path));
}

void AppFolders::InstallOrUpdateFile(const QString& source, const QString& destination)
{
    if (QFileInfo::exists(destination)) {
        // Equal contents end the call before anything is written. A destination that exists but
        // cannot be read throws from FileMd5, and it is then left as it is.
        if (FileMd5(source) == FileMd5(destination))
            return;
    }
    // The shipped reference databases, a few megabytes each, are read whole and written whole.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw core::IOException(QStringLiteral("Cannot read %1").arg(source), int(in.error()));
    const QByteArray contents = in.readAll();
    // readAll returns what it got even when reading fails, so the error state is the only sign of
    // a short read. Without this test a cut-off database would replace a good copy.
    if (in.error() != QFileDevice::NoError)
        throw core::IOException(QStringLiteral("Cannot read %1").arg(source), int(in.error()));
    QString failure;
    if (!core::WriteWholeFileNow(destination, contents, core::FileAccess::OwnerOnly, &failure))
        throw core::IOException(QStringLiteral("Cannot write %1: %2").arg(destination, failure));
}

QStringList AppFolders::InstallReferenceDatabases()
{
    const QString data = ApplicationSupport();
    QStringList missing;
    for (const auto& [shipped, copy] : kReferenceDatabases) {
        const QString source = ShippedFile(QString::fromLatin1(shipped));
        if (source.isEmpty()) {
            missing.append(QString::fromLatin1(shipped));
            continue;
        }
        // A missing shipped file is skipped, but a failed read or write throws out of the loop,
        // and the entries after it are then not tried.
        InstallOrUpdateFile(source, data + QLatin1Char('/') + QLatin1String(copy));
    }
    return missing;
}

// Picks the table entry by the file name of `copy` and writes to its full path. Unlike
// InstallOrUpdateFile it compares no digests, so a copy that already matches is written again too,
// and it tells of a failure by its return value.
bool AppFolders::MakeReferenceCopyAgain(const QString& copy, QString* failure)
{
    const auto fail = [failure](const QString& why) {
        if (failure)
            *failure = why;
        return false;
    };
    const QString name = QFileInfo(copy).fileName();
    for (const auto& [shipped, copyName] : kReferenceDatabases) {
        if (name != QLatin1String(copyName))
            continue;
        const QString source = ShippedFile(QString::fromLatin1(shipped));
        // Tested before anything is removed: with no shipped file to copy from, the present copy
        // and its companions stay untouched.
        if (source.isEmpty())
            return fail(QStringLiteral("the shipped file %1 is missing").arg(QLatin1String(shipped)));
        // What the engine keeps beside a database goes first: a journal left there would be
        // played into the new copy.
        for (const char* companion : {"-journal", "-wal", "-shm"}) {
            QFile beside(copy + QLatin1String(companion));
            // The names are appended to the whole file name, as in "timezones.sqlite-wal". An
            // absent companion is no failure; one that cannot be removed stops the call before the
            // copy is replaced.
            if (beside.exists() && !beside.remove())
                return fail(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(beside.fileName()),
                                                         beside.errorString()));
        }
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(source), in.errorString()));
        const QByteArray contents = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return fail(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(source), in.errorString()));
        return core::WriteWholeFileNow(copy, contents, core::FileAccess::OwnerOnly, failure);
    }
    return fail(QStringLiteral("%1 is no reference database").arg(QDir::toNativeSeparators(copy)));
}

} // namespace lumo::preferences
