/*
 * Checks the helpers for versions, file names, folders, aliases and archives against real files in
 * temporary folders, which remove themselves at the end of each test. A test application object
 * supplies the version numbers and the path of the executable that the helpers read, so tests set
 * its members before they ask. The archive tests run real outside programs: one packs a folder and
 * unpacks it again, the other puts an endless tool in the way and cancels the work.
 */
#include "core/util/FolderHelpers.h"
#include "core/util/RuntimeException.h"
#include "core/tasks/WorkCarrier.h"

#include "support/QtPrinters.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumo::core {
namespace {

// Creates missing parent folders first, since opening a file for writing does not, and replaces
// any old content. A failing ASSERT in here leaves only this function, not the test that called
// it.
void Touch(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

TEST(AppHelperTest, IsV1Old)
{
    struct Case {
        const char* v1;
        const char* v2;
        bool older;
    };
    const Case cases[] = {{"1.2", "1.2.0", false},   {"1.2.0", "1.2", false}, {"1.2", "1.2.1", true},
                          {"1.2.1", "1.2", false},   {"1.9", "1.10", true},   {"2.0.2.30", "2.0.2.4", false},
                          {"1.2b3", "1.2", false},   {"1.2", "1.2b3", false}, {"1.2b3", "1.3", true},
                          {"1.x", "1.0", false},     {"", "0.1", true},       {"", "", false},
                          {"3.0fc1", "3.0", false},  {"1.2a1", "1.3", true}};
    for (const Case& c : cases)
        EXPECT_EQ(AppHelper::IsV1Old(c.v1, c.v2), c.older) << c.v1 << " vs " << c.v2;
}

TEST(AppHelperTest, DisplayVersionAndNames)
{
    test::TestApplication app;
    app.mMajor = 2;
    app.mBug = 3;
    // A zero in the middle is shown when a later number follows it; zeros at the end are dropped,
    // so 2, 0, 0 gives "2".
    EXPECT_EQ(AppHelper::DisplayVersion(), "2.0.3");
    app.mBug = 0;
    EXPECT_EQ(AppHelper::DisplayVersion(), "2");
    app.mMinor = 1;
    EXPECT_EQ(AppHelper::DisplayVersion(), "2.1");
    // A short version that is set wins over the numbers.
    app.mShortVersion = "2.1 beta";
    EXPECT_EQ(AppHelper::DisplayVersion(), "2.1 beta");
    EXPECT_EQ(AppHelper::NameWithExtension(), AppHelper::NameWithoutExtension() + ".app");
}

// The system's own full name and version, as its release file gives it (problem and crash
// reports once said "Operating System: 12").
QString PrettyNameOfTheSystem()
{
    // The first file that opens and has the wanted line decides; the second path is a fallback.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The key with its equals sign is 12 characters long, so the value starts at position 12;
        // the quotes around it are then removed.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("PRETTY_NAME="))
                return QString::fromUtf8(line.mid(12)).remove(QLatin1Char('"')).trimmed();
    }
    return {};
}

TEST(SystemInformationTest, OSVersionStringIsTheSystemsFullNameAndVersion)
{
    const QString expected = PrettyNameOfTheSystem();
    // Without a name to compare with the test is skipped, so it does not fail on systems that have
    // no such file.
    if (expected.isEmpty())
        GTEST_SKIP() << "no os-release file to compare with";
    EXPECT_EQ(SystemInformation::OSVersionString(), expected);
}

TEST(FolderItemHelperTest, NamePartsAndUniqueNames)
{
    struct Case {
        const char* name;
        const char* extension;
        const char* base;
    };
    // The last dot decides. A dot at the end gives an empty extension and is not part of the base
    // name either; a name with its only dot in front is all extension and has an empty base.
    for (const Case& c : {Case{"archive.tar.gz", "gz", "archive.tar"}, Case{"notes", "", "notes"}, Case{"name.", "", "name"},
                          Case{".profile", "profile", ""}}) {
        EXPECT_EQ(FolderItemHelper::Extension(QStringLiteral("/tmp/") + c.name), c.extension);
        EXPECT_EQ(FolderItemHelper::NameWithoutExtension(QStringLiteral("/tmp/") + c.name), c.base);
    }
    EXPECT_THROW(FolderItemHelper::Extension(QString()), NilObjectException);

    QTemporaryDir dir;
    const QString report = dir.filePath("Report.csv");
    // A name that is still free comes back unchanged. Once it is taken, numbers are tried from 1
    // upward and placed before the extension: with "Report 1.csv" also there, the answer is
    // "Report 2.csv".
    EXPECT_EQ(FolderItemHelper::MakeNameUnique(report), report);
    Touch(report);
    Touch(dir.filePath("Report 1.csv"));
    EXPECT_EQ(FolderItemHelper::MakeNameUnique(report), dir.filePath("Report 2.csv"));
    QDir(dir.path()).mkdir("Data.old");
    EXPECT_EQ(FolderItemHelper::MakeNameUnique(dir.filePath("Data.old")), dir.filePath("Data 1"));
}

TEST(FolderItemHelperTest, CopyAndDeleteTrees)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source");
    Touch(source + "/a.txt", "A");
    Touch(source + "/sub/b.txt", "B");
    Touch(source + "/sub/deeper/c.txt", "C");

    const QString copy = dir.filePath("copy");  // does not exist yet: becomes the copy itself
    FolderItemHelper::CopyFileToJVQ(source, copy);
    QFile c(copy + "/sub/deeper/c.txt");
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), "C");
    const QString into = dir.filePath("into");
    QDir().mkpath(into);
    FolderItemHelper::CopyFileToJVQ(source + "/a.txt", into);  // an existing folder: copied inside it
    EXPECT_TRUE(QFileInfo::exists(into + "/a.txt"));

    // With false a folder is emptied but stays, and a plain file is left alone, as the next call
    // shows. With true the folder itself goes too.
    FolderItemHelper::DeleteAll(copy, false);
    EXPECT_TRUE(QFileInfo(copy).isDir());
    EXPECT_TRUE(QDir(copy).isEmpty());
    FolderItemHelper::DeleteAll(into + "/a.txt", false);
    EXPECT_TRUE(QFileInfo::exists(into + "/a.txt"));
    FolderItemHelper::DeleteAll(source, true);
    EXPECT_FALSE(QFileInfo::exists(source));

    const QString alias = dir.filePath("alias");
    FolderItemHelper::CreateAlias(into, alias);
    EXPECT_TRUE(QFileInfo(alias).isSymLink());
    // Neither this call nor the next has a result to compare; they pass by returning without an
    // exception.
    FolderItemHelper::CreateAlias(into, dir.filePath("missing/alias"));  // no folder: nothing
    FolderItemHelper::CreateAlias(QString(), alias);
}

TEST(SpecialFolderJVQTest, ApplicationFolders)
{
    QTemporaryDir dir;
    test::TestApplication app;
    app.mExecutableFile = dir.filePath("Lumo.app/Contents/MacOS/Vantrel Lumo");
    // The paths are worked out from the executable's place alone: none of these folders exists
    // yet. The build folder below is different and comes back empty until it is really there.
    EXPECT_EQ(SpecialFolderJVQ::Framework(), dir.filePath("Lumo.app/Contents/Resources"));
    EXPECT_EQ(AppHelper::ExecutableFileJVQ(), dir.filePath("Lumo.app"));
    EXPECT_EQ(SpecialFolderJVQ::Build(), "");
    QDir().mkpath(dir.filePath("Lumo.app/Contents/Resources"));
    QDir().mkpath(dir.filePath("Lumo.app/Contents/BuildFolderJVQ"));
    EXPECT_EQ(SpecialFolderJVQ::Build(), "");  // no "Mac" folder yet
    QDir().mkpath(dir.filePath("Lumo.app/Contents/BuildFolderJVQ/Mac"));
    EXPECT_EQ(SpecialFolderJVQ::Build(), dir.filePath("Lumo.app/Contents/BuildFolderJVQ/Mac"));
    const QString data = SpecialFolderJVQ::MyApplicationData();
    EXPECT_TRUE(data.endsWith("/Vantrel Lumo"));
    // Asking for the data folder must not create it.
    EXPECT_FALSE(QFileInfo::exists(data));
}

TEST(ZipHelperTest, UnzipsPathsWithSpacesAndShellCharacters)
{
    QTemporaryDir dir;
    const QString content = dir.filePath("my files $(touch hacked)");
    Touch(content + "/inner/readme.txt", "hello");
    Touch(content + "/__MACOSX/._readme.txt", "fork");
    // The blanks and the semicolon would split this path into several commands if it went through
    // a shell unquoted.
    const QString archive = dir.filePath("my archive; rm -rf x.zip");
    QProcess zip;
    zip.setWorkingDirectory(content);
    // The names are relative to the working folder set above, so the archive's entries start at
    // "inner" and "__MACOSX" and do not carry the temporary path.
    zip.start("zip", {"-r", "-q", archive, "inner", "__MACOSX"});
    ASSERT_TRUE(zip.waitForFinished(lumo::test::kHangGuardMs));
    ASSERT_EQ(zip.exitCode(), 0);

    const QString destination = dir.filePath("unpacked here");
    ZipHelper::UnZipFile(archive, destination);
    QFile readme(destination + "/inner/readme.txt");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    EXPECT_EQ(readme.readAll(), "hello");
    // The folder of Mac extras was packed on purpose; unpacking must leave none of it behind.
    EXPECT_FALSE(QFileInfo::exists(destination + "/__MACOSX"));
    // A file of this name would mean that a path had been run as a command, here in the temporary
    // folder or, below, in the current one.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("hacked")));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("hacked")));

    // Paths relative to the current folder (the archive lies in a subfolder of it).
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("sub")));
    ASSERT_TRUE(QFile::copy(archive, dir.filePath("sub/relative.zip")));
    ZipHelper::UnZipFile("sub/relative.zip", "relative out");
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked by its full path.
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("relative out/inner/readme.txt")));
}

// The unpacking ends once its work is stopped (Cancel of the update, a quit): the tool, which
// would otherwise keep the work waiting, is ended. A stand-in "unzip" that never ends shows it.
TEST(ZipHelperTest, AStoppedUnpackingEndsTheTool)
{
    test::TestApplication app;
    QTemporaryDir dir;
    const QString tools = dir.filePath("tools");
    ASSERT_TRUE(QDir().mkpath(tools));
    const QString started = dir.filePath("started");
    // The script leaves a mark so the test knows it is running. With exec, sleep takes the place
    // of the shell, so ending the process ends the sleep too and no child stays behind.
    Touch(tools + "/unzip", QStringLiteral("#!/bin/sh\ntouch \"%1\"\nexec sleep 600\n").arg(started).toUtf8());
    ASSERT_TRUE(QFile::setPermissions(tools + "/unzip", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(tools) + ":" + path);
    Touch(dir.filePath("update.zip"), "not read");
    auto work = WorkCarrier::Start<void>(QStringLiteral("Unpacking"), [&](WorkControl& control) {
        ZipHelper::UnZipFile(dir.filePath("update.zip"), dir.filePath("out"), control);
    });
    // Cancelling earlier could stop the work before the tool starts, and the test would prove
    // nothing. The search path too may only be put back once the tool has been found.
    const bool began = test::WaitUntil([&] { return QFileInfo::exists(started); }, 60000);
    qputenv("PATH", path);
    ASSERT_TRUE(began);
    EXPECT_TRUE(work.IsRunning());
    work.Cancel();
    // The tool would sleep for 600 seconds, so finishing within 60 shows that it was ended and not
    // waited for.
    EXPECT_TRUE(work.Wait(60000)) << "the work waits for a tool that never ends";
}

}  // namespace
}  // namespace lumo::core
