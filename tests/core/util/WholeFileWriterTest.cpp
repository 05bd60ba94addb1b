#include "core/util/WholeFileWriter.h"

#include "core/util/FileErrors.h"

#include "support/HeldFlushes.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/UnnamedFilesRefused.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

namespace lumo::core {
namespace {

using test::FileBytes;
using test::HeldFlushes;
using test::ScopedUmask;
using test::UnnamedFilesRefused;
using test::WriteFile;

const QString kSettings = QStringLiteral("com.vantrel.lumo.json");

mode_t ModeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The settings file in `folder`, saved once with "old" and left readable by all, as an older
// program or the user may have left it.
QString OldSettings(const QString& folder)
{
    const QString file = QDir(folder).filePath(kSettings);
    {
        WholeFileWriter writer(file);
        QString failure;
        EXPECT_TRUE(writer.Save("old", &failure)) << failure.toStdString();
    }
    EXPECT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    return file;
}

// The settings file saved once in a folder of its own where, from then on, the file system has no
// files of no name (refused as `refusal`), with a writer for it and the folder's flushes held.
struct WithoutUnnamedFiles {
    explicit WithoutUnnamedFiles(int refusal = EOPNOTSUPP) : refused(folder.path(), refusal) {}

    QTemporaryDir folder;
    const QString file = OldSettings(folder.path());
    WholeFileWriter writer{file};
    const UnnamedFilesRefused refused;
    HeldFlushes held{folder.path()};
};

// The name the new contents have until they take the settings file's: of the program's own form
// for temporary files, written out here apart from the program's.
const QRegularExpression
    kOurTemporary(QStringLiteral("^\\.com\\.vantrel\\.lumo\\.json\\.lumo-[0-9a-f]{16}\\.saving$"));

// Where the file system has no files of no name, a save off the window's thread writes the new
// contents under a name of our own form beside the file, for its owner alone whatever the umask
// (one that gives the others access, one that takes the owner's own), flushes them there, and
// only then puts them in place; nothing else is left. Each refusal a file system without them may
// give leads there.
TEST(WholeFileWriter, WithoutFilesOfNoNameTheNewContentsHaveANameOfOursUntilTheyAreInPlace)
{
    const struct {
        int refusal;
        mode_t umask;
    } cases[] = {{EOPNOTSUPP, 0}, {EISDIR, 0277}, {EINVAL, 022}};
    for (const auto& [refusal, umask] : cases) {
        SCOPED_TRACE(FileErrors::SystemReason(refusal).toStdString());
        SCOPED_TRACE(QString::number(umask, 8).toStdString());
        WithoutUnnamedFiles settings(refusal);
        auto& [folder, file, writer, refused, held] = settings;
        std::atomic<bool> returned{false};
        bool saved = false;
        QString failure;
        std::thread saving([&, umask = umask] {
            const ScopedUmask mask(umask);
            saved = writer.Save("new", &failure);
            returned = true;
        });
        ASSERT_TRUE(test::WaitUntil([&] { return held.Held() > 0; }));
        EXPECT_EQ(refused.Refused(), 1);
        const QStringList during = Entries(folder.path());
        ASSERT_EQ(during.size(), 2) << during.join(' ').toStdString();
        const QString temporary = during.at(0) == kSettings ? during.at(1) : during.at(0);
        EXPECT_TRUE(kOurTemporary.match(temporary).hasMatch()) << temporary.toStdString();
        EXPECT_EQ(ModeOf(folder.filePath(temporary)), mode_t(0600));
        EXPECT_EQ(FileBytes(folder.filePath(temporary)), "new");
        EXPECT_EQ(FileBytes(file), "old");
        EXPECT_FALSE(returned);
        held.Release();
        saving.join();
        EXPECT_TRUE(saved) << failure.toStdString();
        EXPECT_EQ(FileBytes(file), "new");
        EXPECT_EQ(ModeOf(file), mode_t(0600));
        EXPECT_EQ(Entries(folder.path()), QStringList{kSettings});
    }
}

// On the window's thread the same save is in place when it returns, for its owner alone, and its
// flush is made beside the window, of the file in place.
TEST(WholeFileWriter, WithoutFilesOfNoNameASaveOnTheWindowsThreadIsInPlaceAtOnce)
{
    WithoutUnnamedFiles settings;
    auto& [folder, file, writer, refused, held] = settings;
    QString failure;
    {
        const ScopedUmask permissive(0);
        ASSERT_TRUE(writer.Save("new", &failure)) << failure.toStdString();
    }
    EXPECT_EQ(refused.Refused(), 1);
    EXPECT_EQ(FileBytes(file), "new");
    EXPECT_EQ(ModeOf(file), mode_t(0600));
    EXPECT_EQ(Entries(folder.path()), QStringList{kSettings});
    ASSERT_TRUE(test::WaitUntil([&] { return held.Held() > 0; }));
    EXPECT_EQ(held.BegunOnMainThread(), 0);
    held.Release();
    EXPECT_TRUE(writer.WaitForFlushes(test::kHangGuardMs));
    EXPECT_EQ(held.Flushed(), (QStringList{HeldFlushes::OfFile(file), folder.path()}));
    EXPECT_FALSE(writer.TakeFlushFailure());
}

// A save that fails once its new contents have a name (a full disk) leaves the file as it was and
// nothing of its own beside it, on the window's thread and off it.
TEST(WholeFileWriter, WithoutFilesOfNoNameAFailedSaveLeavesNothingOfItsOwn)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    test::SmallDisk disk(folder, 1);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    const QString file = OldSettings(folder);
    WholeFileWriter writer(file);
    const UnnamedFilesRefused refused(folder);
    const QByteArray tooLarge(2 * 1024 * 1024, 'x');
    for (const bool onWindowsThread : {true, false}) {
        SCOPED_TRACE(onWindowsThread ? "on the window's thread" : "off it");
        bool saved = true;
        QString failure;
        if (onWindowsThread) {
            saved = writer.Save(tooLarge, &failure);
        } else {
            std::thread saving([&] { saved = writer.Save(tooLarge, &failure); });
            saving.join();
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(failure, FileErrors::SystemReason(ENOSPC));
        EXPECT_TRUE(writer.WaitForFlushes(test::kHangGuardMs));
        EXPECT_EQ(FileBytes(file), "old");
        EXPECT_EQ(Entries(folder), QStringList{kSettings});
    }
    EXPECT_EQ(refused.Refused(), 2);
}

// What a save ended by the end of its process left beside the settings file goes, and only that:
// a user's files named like it, names of our form for another file, a link named like ours (and
// what it leads to) and a folder named like ours stay. Through a link the file's saves write
// beside where it leads, and that is where the leftover goes.
TEST(WholeFileWriter, TheLeftoversOfASaveCutShortGoAndOnlyThey)
{
    QTemporaryDir home;
    const QString settings = home.filePath(QStringLiteral(".config"));
    const QString elsewhere = home.filePath(QStringLiteral("dotfiles"));
    ASSERT_TRUE(QDir().mkpath(settings));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    WriteFile(home.filePath(QStringLiteral("kept.txt")), "the user's");
    const QString ours = QStringLiteral("/.com.vantrel.lumo.json.lumo-0123456789abcdef.saving");
    const QStringList users{
        QStringLiteral("/x.saving"),
        QStringLiteral("/com.vantrel.lumo.json.saving"),
        QStringLiteral("/com.vantrel.lumo.json.0123456789abcdef.saving"),
        QStringLiteral("/.foo.lumo-zzzz"),
        QStringLiteral("/.com.vantrel.lumo.json.lumo-zzzzzzzzzzzzzzzz.saving"),
        QStringLiteral("/.com.vantrel.lumo.json.lumo-0123456789abcde.saving"),
        QStringLiteral("/.com.vantrel.lumo.json.lumo-0123456789ABCDEF.saving"),
        QStringLiteral("/.com.vantrel.lumo.json.lumo-0123456789abcdef.saving-journal"),
        QStringLiteral("/.Site.db.lumo-0123456789abcdef.saving"),
        QStringLiteral("/.Site.db.lumo-0123456789abcdef.partial"),
    };
    for (const QString& name : users) {
        WriteFile(settings + name, "the user's");
        WriteFile(elsewhere + name, "the user's");
    }
    WriteFile(settings + QStringLiteral("/") + kSettings, "{}");
    WriteFile(settings + ours, "{\"a\": 1}");
    ASSERT_TRUE(
        QFile::link(home.filePath(QStringLiteral("kept.txt")),
                    settings + QStringLiteral("/.com.vantrel.lumo.json.lumo-00000000000000ff.saving")));
    ASSERT_TRUE(
        QDir().mkpath(settings + QStringLiteral("/.com.vantrel.lumo.json.lumo-0000000000000eee.saving")));
    const QStringList before = Entries(settings);

    const QString file = settings + QStringLiteral("/") + kSettings;
    EXPECT_EQ(WholeFileWriter::RemoveLeftovers(file), QStringList{settings + ours});
    QStringList after = before;
    after.removeOne(ours.mid(1));
    EXPECT_EQ(Entries(settings), after);
    for (const QString& name : users)
        EXPECT_EQ(FileBytes(settings + name), "the user's") << name.toStdString();
    EXPECT_EQ(FileBytes(home.filePath(QStringLiteral("kept.txt"))), "the user's");
    EXPECT_EQ(WholeFileWriter::RemoveLeftovers(file), QStringList());

    // The settings file kept elsewhere, through a link.
    const QString linked = home.filePath(QStringLiteral("linked/") + kSettings);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(linked).absolutePath()));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/lumo.json"), linked));
    WriteFile(elsewhere + QStringLiteral("/lumo.json"), "{}");
    WriteFile(elsewhere + QStringLiteral("/.lumo.json.lumo-0123456789abcdef.saving"), "{\"a\": 1}");
    EXPECT_EQ(WholeFileWriter::RemoveLeftovers(linked),
              QStringList{elsewhere + QStringLiteral("/.lumo.json.lumo-0123456789abcdef.saving")});
    for (const QString& name : users)
        EXPECT_EQ(FileBytes(elsewhere + name), "the user's") << name.toStdString();
    EXPECT_EQ(FileBytes(elsewhere + QStringLiteral("/lumo.json")), "{}");

    EXPECT_EQ(WholeFileWriter::RemoveLeftovers(QString()), QStringList());
}

// The clean-up of leftovers that meets a save under way (its new contents named, their flush held)
// waits for it and never takes its name: the save ends in place.
TEST(WholeFileWriter, TheRemovalOfLeftoversNeverTakesTheNameOfASaveUnderWay)
{
    WithoutUnnamedFiles settings;
    auto& [folder, file, writer, refused, held] = settings;
    bool saved = false;
    QString failure;
    std::thread saving([&] { saved = writer.Save("new", &failure); });
    ASSERT_TRUE(test::WaitUntil([&] { return held.Held() > 0; }));
    ASSERT_EQ(Entries(folder.path()).size(), 2);
    std::atomic<bool> removed{false};
    QStringList taken;
    std::thread removing([&] {
        taken = WholeFileWriter::RemoveLeftovers(file);
        removed = true;
    });
    EXPECT_TRUE(test::StaysFalse([&] { return removed.load(); }, 200))
        << "the removal went on while the save was under way";
    held.Release();
    saving.join();
    removing.join();
    EXPECT_TRUE(saved) << failure.toStdString();
    EXPECT_EQ(taken, QStringList());
    EXPECT_EQ(FileBytes(file), "new");
    EXPECT_EQ(Entries(folder.path()), QStringList{kSettings});
}

} // namespace
} // namespace lumo::core
