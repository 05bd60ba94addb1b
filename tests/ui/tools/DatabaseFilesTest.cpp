/*
 * Checks, with real files and links in a temporary folder, when two paths count as one file and
 * which name is free for a new one. The expected answers depend on what is on disk, so each file
 * or link must exist before the check that relies on it.
 */
#include "ui/tools/DatabaseFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace DatabaseFiles = lumo::ui::tools::DatabaseFiles;

namespace {

// The file is closed on return, so its bytes are written before the caller goes on.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

}  // namespace

// One rule for "the same file": whatever path leads to it (another spelling, a symbolic link to
// the file or to its folder, a hard link); two paths with no file yet are the same place when
// their folders are.
TEST(DatabaseFilesTest, SameFileFollowsEveryWayToTheFile)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    QDir().mkpath(data);
    const QString live = data + "/Vantrel Metering Database.db";
    Write(live, "live");
    Write(data + "/Other.db", "live");  // the same bytes, another file
    ASSERT_TRUE(QFile::link(live, dir.path() + "/link.db"));
    ASSERT_TRUE(QFile::link(data, dir.path() + "/folder link"));
    // QFile::link makes symbolic links here, so the hard link needs the system call. It has a path
    // of its own that leads to no other, so resolving paths cannot match it to the live file.
    ASSERT_EQ(::link(QFile::encodeName(live).constData(), QFile::encodeName(dir.path() + "/hard.db").constData()), 0);
    struct Case {
        const char* what;
        QString a;
        QString b;
        bool same;
    };
    const Case cases[] = {
        {"itself", live, live, true},
        {"another spelling", live, data + "/../data/./Vantrel Metering Database.db", true},
        {"a symbolic link to the file", dir.path() + "/link.db", live, true},
        {"through a linked folder", dir.path() + "/folder link/Vantrel Metering Database.db", live, true},
        {"a hard link", dir.path() + "/hard.db", live, true},
        {"another file with the same bytes", data + "/Other.db", live, false},
        {"an existing file and a missing one", live, data + "/New.db", false},
        {"a missing file by two ways", data + "/New.db", dir.path() + "/folder link/New.db", true},
        {"two missing files", data + "/New.db", data + "/Newer.db", false},
        {"in missing folders", dir.path() + "/gone/x.db", dir.path() + "/gone/./x.db", true},
        {"an empty path", QString(), live, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(DatabaseFiles::SameFile(item.a, item.b), item.same);
        // The answer must not depend on the order of the two paths.
        EXPECT_EQ(DatabaseFiles::SameFile(item.b, item.a), item.same);
    }
}

TEST(DatabaseFilesTest, FreeNameNumbersPastEveryTakenName)
{
    QTemporaryDir dir;
    EXPECT_EQ(DatabaseFiles::FreeName(dir.path(), "Site.db"), "Site.db");
    Write(dir.path() + "/Site.db", "x");
    EXPECT_EQ(DatabaseFiles::FreeName(dir.path(), "Site.db"), "Site 2.db");
    Write(dir.path() + "/Site 2.db", "x");
    ASSERT_TRUE(QFile::link(dir.path() + "/gone.db", dir.path() + "/Site 3.db"));  // a dangling link takes its name
    // QFile::exists follows links and reports a dangling one as missing, so that test alone would
    // offer "Site 3.db".
    EXPECT_EQ(DatabaseFiles::FreeName(dir.path(), "Site.db"), "Site 4.db");
    Write(dir.path() + "/Plain", "x");
    // With no extension to stay in front of, the number goes at the end.
    EXPECT_EQ(DatabaseFiles::FreeName(dir.path(), "Plain"), "Plain 2");
}
