#include "preferences/KeptPreferenceProblems.h"

#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

using lumo::preferences::KeptPreferenceProblems;

namespace {

using Problem = KeptPreferenceProblems::Problem;

// The problems kept at a quit are the next start's, once: in the order kept, each once, and the
// file, for its owner alone whatever the umask, goes as they are taken.
TEST(KeptPreferenceProblemsTest, TheProblemsKeptAreTakenOnceInTheirOrder)
{
    const lumo::test::ScopedUmask open(0);
    const QString file = KeptPreferenceProblems::File();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("Settings Problems.txt"));
    EXPECT_TRUE(KeptPreferenceProblems::Take().isEmpty()) << "none kept";
    QString failure;
    ASSERT_TRUE(KeptPreferenceProblems::Keep("/home/u/.config/a.json", "No space left on device", &failure))
        << failure.toStdString();
    EXPECT_EQ(lumo::test::ModeOf(file), 0600);
    ASSERT_TRUE(KeptPreferenceProblems::Keep("/home/u/.config/b\tc.prefs", "Two\nlines", &failure));
    ASSERT_TRUE(KeptPreferenceProblems::Keep("/home/u/.config/a.json", "No space left on device", &failure));
    EXPECT_EQ(lumo::test::ModeOf(file), 0600);
    const QList<Problem> expected = {{"/home/u/.config/a.json", "No space left on device"},
                                     {"/home/u/.config/b c.prefs", "Two lines"}};
    EXPECT_EQ(KeptPreferenceProblems::Take(), expected);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(KeptPreferenceProblems::Take().isEmpty()) << "taken once";
}

// A file of that name that is not the program's own is neither read nor written over nor
// removed: a user's own notes, a line without its tab or with a second one, more than the bound,
// a file others may read, another user's, a link (to a pipe, whose read would wait for a writer,
// or to our own form), a pipe.
TEST(KeptPreferenceProblemsTest, AFileNotOfTheProgramsFormIsLeftAsItIs)
{
    const QString file = KeptPreferenceProblems::File();
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray ours = "/home/u/.config/a.json\tNo space left on device\n";
    const auto plain = [&](const QByteArray& bytes, mode_t mode) {
        return [&, bytes, mode] {
            lumo::test::WriteFile(file, bytes);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
        };
    };
    const QString pipe = folder + "/pipe";
    const QString elsewhere = folder + "/elsewhere.txt";
    const struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"the user's own notes", plain("Things to set up\nthe meters\n", 0600)},
        {"a line without its tab", plain(ours + "a line of its own\n", 0600)},
        {"a line with a second tab", plain(ours + "/home/u/.config/b.json\tPermission\tdenied\n", 0600)},
        {"a path that is not absolute", plain("a.json\tNo space left on device\n", 0600)},
        {"past the bound",
         plain(ours.repeated(int(KeptPreferenceProblems::kMaxBytes / ours.size()) + 1), 0600)},
        {"not valid UTF-8", plain("/home/u/\xff\tproblem\n", 0600)},
        {"readable by others", plain(ours, 0644)},
        {"another user's",
         [&] {
             plain(ours, 0600)();
             ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
         }},
        {"a link to a pipe",
         [&] {
             ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
             ASSERT_TRUE(QFile::link(pipe, file));
         }},
        {"a link to a file of the program's form",
         [&] {
             lumo::test::WriteFile(elsewhere, ours);
             ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0600), 0);
             ASSERT_TRUE(QFile::link(elsewhere, file));
         }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& path : {file, pipe, elsewhere})
            QFile::remove(path);
        c.make();
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &before), 0);
        const QByteArray bytes = S_ISREG(before.st_mode) ? lumo::test::FileBytes(file) : QByteArray();
        EXPECT_TRUE(KeptPreferenceProblems::Take().isEmpty());
        QString failure;
        EXPECT_FALSE(KeptPreferenceProblems::Keep("/home/u/.config/b.json", "Permission denied", &failure));
        EXPECT_FALSE(failure.isEmpty());
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &after), 0) << "removed";
        EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(lumo::test::FileBytes(file), bytes) << "written over";
        }
    }
    for (const QString& path : {file, pipe, elsewhere})
        QFile::remove(path);
}

// The file holds at most its bound: a problem that would take it past is not kept, and what it
// holds stays.
TEST(KeptPreferenceProblemsTest, AProblemPastTheBoundIsNotKept)
{
    const QString long_(2000, QLatin1Char('x'));
    int kept = 0;
    QString failure;
    while (KeptPreferenceProblems::Keep(QStringLiteral("/home/u/%1.json").arg(kept), long_, &failure))
        ++kept;
    EXPECT_GT(kept, 0);
    EXPECT_LE(QFileInfo(KeptPreferenceProblems::File()).size(), KeptPreferenceProblems::kMaxBytes);
    EXPECT_TRUE(failure.contains(QStringLiteral("as many problems as it may"))) << failure.toStdString();
    EXPECT_EQ(KeptPreferenceProblems::Take().size(), kept);
}

} // namespace
