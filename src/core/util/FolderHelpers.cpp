/*
 * Finds the application's folders from the path of the running executable, and also copies, links,
 * deletes and names files, compares versions, unpacks archives and reads the system's name.
 * Framework and ExecutableFileJVQ climb with Parent from ExecutableFile, and Build and Resources
 * rest on Framework. Require turns an empty path into a NilObjectException, whereas CreateAlias
 * returns quietly. Copying, linking, deleting and unpacking report no result, so a caller that
 * must know the outcome has to look at the disk.
 */
#include "core/util/FolderHelpers.h"

#include "core/util/Application.h"
#include "core/util/NumberPattern.h"
#include "core/util/RuntimeException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

namespace lumo::core {

namespace {
// Hands the path back so that the check can stand inside an expression. Only emptiness is tested;
// the item need not exist.
QString Require(const QString& item)
{
    if (item.isEmpty())
        throw NilObjectException(QStringLiteral("No file or folder"));
    return item;
}

QString ExecutableFile()
{
    const QString file = App() ? App()->ExecutableFile() : QCoreApplication::applicationFilePath();
    return Require(file);
}

QString Parent(const QString& item)
{
    const QString parent = QFileInfo(Require(item)).absolutePath();
    // The root folder is its own absolutePath, so this comparison is what stops a climb at "/".
    if (parent.isEmpty() || parent == QFileInfo(item).absoluteFilePath())
        throw NilObjectException(QStringLiteral("%1 has no parent folder").arg(item));
    return parent;
}
}  // namespace

QString SpecialFolderJVQ::Framework()
{
    // For /opt/app/bin/tool the two steps up give /opt/app, hence /opt/app/Resources. Whether that
    // folder exists is left to the caller, as Build does with isDir.
    return QDir(Parent(Parent(ExecutableFile()))).filePath(QStringLiteral("Resources"));
}

QString SpecialFolderJVQ::Build()
{
    const QString framework = Framework();
    const QFileInfo frameworkInfo(framework);
    if (!frameworkInfo.isDir())
        return {};
    const QString buildFolder = QDir(frameworkInfo.absolutePath()).filePath(QStringLiteral("BuildFolderJVQ"));
    if (!QFileInfo(buildFolder).isDir())
        return {};
    const QString mac = QDir(buildFolder).filePath(QStringLiteral("Mac"));
    return QFileInfo(mac).isDir() ? mac : QString();
}

QString SpecialFolderJVQ::MyApplicationData()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        throw NilObjectException(QStringLiteral("No application-data folder"));
    // Only the last dotted part of the executable's name is dropped, so "tool.bin" gives a folder
    // named "tool".
    return QDir(data).filePath(FolderItemHelper::NameWithoutExtension(ExecutableFile()));
}

QString SpecialFolderJVQ::Resources()
{
    const QString beside = QDir(QFileInfo(ExecutableFile()).absolutePath()).filePath(QStringLiteral("Resources"));
    return QFileInfo(beside).isDir() ? beside : Framework();
}

void FolderItemHelper::CopyFileToJVQ(const QString& source, const QString& destination)
{
    Require(source);
    Require(destination);
    const QFileInfo sourceInfo(source);
    // Copying /a/x.txt to the existing folder /b gives /b/x.txt; a destination that is not a
    // folder is taken as the full path of the copy.
    const QString target = QFileInfo(destination).isDir() ? QDir(destination).filePath(sourceInfo.fileName()) : destination;
    if (!sourceInfo.isDir()) {
        // QFile::copy does not overwrite, so a file already at the target keeps its contents.
        QFile::copy(source, target);
        return;
    }
    QDir().mkpath(target);
    const QDir from(source);
    // Hidden and System bring in dot files and broken links, which a plain listing leaves out.
    // Without NoDotAndDotDot the recursion would enter the folder itself and its parent.
    for (const QFileInfo& entry : from.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                     QDir::Name)) {
        const QString into = QDir(target).filePath(entry.fileName());
        // isDir follows links, so the link test keeps a link to an enclosing folder from causing
        // endless recursion.
        if (entry.isDir() && !entry.isSymLink())
            CopyFileToJVQ(entry.absoluteFilePath(), into);
        else
            QFile::copy(entry.absoluteFilePath(), into);
    }
}

void FolderItemHelper::CreateAlias(const QString& source, const QString& destination)
{
    if (source.isEmpty() || destination.isEmpty())
        return;
    const QFileInfo destinationInfo(destination);
    if (!QFileInfo(destinationInfo.absolutePath()).isDir())
        return;
    // The source is made absolute because a relative link target is resolved from the link's own
    // folder, not from the current one.
    QFile::link(QFileInfo(source).absoluteFilePath(), destinationInfo.absoluteFilePath());
}

void FolderItemHelper::DeleteAll(const QString& item, bool deleteSelf)
{
    const QFileInfo info(Require(item));
    // A link to a folder is not entered: only the link itself goes, and the files it points to
    // stay. For a file or a link with `deleteSelf` false, nothing happens at all.
    if (info.isDir() && !info.isSymLink()) {
        const QDir folder(item);
        const auto entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (auto it = entries.crbegin(); it != entries.crend(); ++it)
            DeleteAll(it->absoluteFilePath(), true);
    }
    if (!deleteSelf)
        return;
    // rmdir removes only an empty folder, which is why the contents go first; if one entry could
    // not be deleted, the folders above it stay too.
    if (info.isDir() && !info.isSymLink())
        QDir().rmdir(item);
    else
        QFile::remove(item);
}

QString FolderItemHelper::Extension(const QString& item)
{
    // "archive.tar.gz" gives "gz", a name without a dot gives empty text, and ".profile" gives
    // "profile" because the leading dot also splits.
    const QStringList parts = QFileInfo(Require(item)).fileName().split(QLatin1Char('.'));
    return parts.size() >= 2 ? parts.last() : QString();
}

QString FolderItemHelper::NameWithoutExtension(const QString& item)
{
    QStringList parts = QFileInfo(Require(item)).fileName().split(QLatin1Char('.'));
    if (parts.size() >= 2)
        parts.removeLast();
    return parts.join(QLatin1Char('.'));
}

QString FolderItemHelper::MakeNameUnique(const QString& item)
{
    Require(item);
    const QFileInfo info(item);
    const bool isFolder = info.isDir();
    const QDir parent(Parent(item));
    const QString base = NameWithoutExtension(item);
    const QString extension = Extension(item);
    QString candidate = item;
    // exists follows links and is false for a broken one, so the link test keeps that name from
    // counting as free. With "report.txt" and "report 1.txt" taken, the result is "report 2.txt".
    // Nothing is created here; the caller gets only a path.
    for (qint64 n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n) {
        const QString name = isFolder ? QStringLiteral("%1 %2").arg(base).arg(n)
                                      : QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(extension);
        candidate = parent.filePath(name);
    }
    return candidate;
}

QString AppHelper::DisplayVersion()
{
    Application* app = App();
    if (!app)
        return QStringLiteral("0");
    if (!app->ShortVersion().isEmpty())
        return app->ShortVersion();
    // The bug number is tested before the minor one so that a zero in the middle is kept: 2, 0, 3
    // gives "2.0.3", while 2, 1, 0 gives "2.1" and 2, 0, 0 gives "2".
    if (app->BugVersion() > 0)
        return QStringLiteral("%1.%2.%3").arg(app->MajorVersion()).arg(app->MinorVersion()).arg(app->BugVersion());
    if (app->MinorVersion() > 0)
        return QStringLiteral("%1.%2").arg(app->MajorVersion()).arg(app->MinorVersion());
    return QString::number(app->MajorVersion());
}

QString AppHelper::ExecutableFileJVQ()
{
    // For /opt/app/bin/tool this is /opt.
    return Parent(Parent(Parent(ExecutableFile())));
}

QString AppHelper::NameWithExtension()
{
    return QFileInfo(ExecutableFile()).fileName() + QStringLiteral(".app");
}

QString AppHelper::NameWithoutExtension()
{
    return QFileInfo(ExecutableFile()).fileName();
}

bool AppHelper::IsV1Old(const QString& version1, const QString& version2)
{
    // Cuts from the first "a", else the first "b", else "fc", in either case. "1.2b3" becomes
    // "1.2" and so counts as equal to the finished 1.2, not older.
    auto cut = [](QString text) {
        qsizetype at = text.indexOf(QLatin1Char('a'), 0, Qt::CaseInsensitive);
        if (at < 0)
            at = text.indexOf(QLatin1Char('b'), 0, Qt::CaseInsensitive);
        if (at < 0)
            at = text.indexOf(QStringLiteral("fc"), 0, Qt::CaseInsensitive);
        return at >= 0 ? text.left(at) : text;
    };
    QStringList parts1 = cut(version1).split(QLatin1Char('.'));
    QStringList parts2 = cut(version2).split(QLatin1Char('.'));
    // The shorter version is filled up with zeros, so "1.2" is compared as 1.2.0 and is older than
    // "1.2.1".
    while (parts1.size() < parts2.size())
        parts1 << QStringLiteral("0");
    while (parts2.size() < parts1.size())
        parts2 << QStringLiteral("0");
    // The first differing part decides. Parts compare as numbers, so "1.9" is older than "1.10",
    // which a text comparison would turn round. Equal versions fall through to false.
    for (qsizetype i = 0; i < parts1.size(); ++i) {
        const double a = NumberPattern::ReadNumber(parts1.at(i));
        const double b = NumberPattern::ReadNumber(parts2.at(i));
        if (a < b)
            return true;
        if (b < a)
            return false;
    }
    return false;
}

void AppHelper::Sleep(qint64 milliseconds)
{
    // A negative value cast to unsigned would become an enormous sleep.
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void ZipHelper::UnZipFile(const QString& archive, const QString& destination, const WorkStop& stop)
{
    Require(archive);
    Require(destination);
    // Both paths made absolute here: the tool runs in the archive's folder, where a path relative
    // to ours would name another file.
    const QString archivePath = QFileInfo(archive).absoluteFilePath();
    const QString destinationPath = QFileInfo(destination).absoluteFilePath();
    QProcess unzip;
    unzip.setWorkingDirectory(QFileInfo(archivePath).absolutePath());
    unzip.setProcessChannelMode(QProcess::MergedChannels);
    // With -o the tool replaces existing files without asking; a question would go unanswered and
    // hold up the wait below.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-o"), QStringLiteral("-d"), destinationPath, archivePath});
    // The tool is this thread's to end: the wait looks at the stop between short waits.
    constexpr int kStopCheckMs = 100;
    if (unzip.waitForStarted(-1)) {
        // waitForFinished is false both when the time runs out and when the process has already
        // ended, so the state is checked as well; otherwise the loop could go on after the end.
        while (!unzip.waitForFinished(kStopCheckMs) && unzip.state() != QProcess::NotRunning) {
            if (stop.IsCancelled()) {
                unzip.kill();
                // The killed process is waited for so that it has ended before `unzip` is
                // destroyed. Files unpacked so far stay, and so does __MACOSX.
                unzip.waitForFinished(-1);
                return;
            }
        }
    }
    // Reached even when the tool could not be started, so a __MACOSX folder that was there before
    // is removed as well.
    const QString resourceFork = QDir(destinationPath).filePath(QStringLiteral("__MACOSX"));
    if (QFileInfo(resourceFork).isDir())
        QDir(resourceFork).removeRecursively();
}

QString SystemInformation::MacOSVersion()
{
    const QString version = QSysInfo::productVersion().trimmed();
    // Qt answers "unknown" when it cannot determine the version, so that word is treated like
    // empty text.
    if (version.isEmpty() || version == QStringLiteral("unknown"))
        return QStringLiteral("Mac OS");
    return version;
}

QString SystemInformation::OSVersionString()
{
    // The system's own full name and version ("Debian GNU/Linux 12 (bookworm)"), as its release
    // file gives it; the kernel's name and version where there is none.
    const QString name = QSysInfo::prettyProductName().trimmed();
    if (!name.isEmpty() && name != QStringLiteral("unknown"))
        return name;
    return QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
}

}  // namespace lumo::core
