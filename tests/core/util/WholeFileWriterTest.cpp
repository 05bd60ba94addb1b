#include "core/util/WholeFileWriter.h"

#include "core/util/FileErrors.h"
#include "core/util/RuntimeException.h"

#include "support/HeldFlushes.h"
#include "support/QtPrinters.h"
#include "support/ShortWrites.h"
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
#include <memory>
#include <mutex>
#include <optional>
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

// The settings file saved once in a folder of its own (OldSettings), where the file system has
// files of no name, or from then on refuses them.
struct OldSettingsFolder {
    explicit OldSettingsFolder(bool unnamed)
    {
        if (!unnamed)
            refused.emplace(folder.path());
    }

    QTemporaryDir folder;
    const QString file = OldSettings(folder.path());
    std::optional<UnnamedFilesRefused> refused;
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

// The reasons a writer told, in order, from whichever thread wrote.
struct ToldFailures {
    WholeFileWriter::FailureTeller Teller()
    {
        return [reasons = reasons, mutex = mutex](const QString& reason) {
            std::lock_guard lock(*mutex);
            reasons->append(reason);
        };
    }
    QStringList Told() const
    {
        std::lock_guard lock(*mutex);
        return *reasons;
    }
    void Clear()
    {
        std::lock_guard lock(*mutex);
        reasons->clear();
    }
    std::shared_ptr<QStringList> reasons = std::make_shared<QStringList>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
};

// On the window's thread a save only hands its bytes over: Save returns before any of its flushes
// begins, and the window's thread turns while the flush is held beside it. The new contents are
// flushed while the file in place still holds the old ones (with files of no name, while they have
// none), the file is put in place only then, and its folder is flushed after: so a power cut finds
// the old file or the whole new one. The same where the file system has no files of no name.
TEST(WholeFileWriter, OnTheWindowsThreadTheSaveIsFlushedBeforeItIsPutInPlaceAndBesideTheWindow)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "files of no name" : "no files of no name");
        const OldSettingsFolder settings(unnamed);
        const QTemporaryDir& folder = settings.folder;
        const QString& file = settings.file;
        HeldFlushes held(folder.path());
        WholeFileWriter writer(file);
        QString failure;
        {
            const ScopedUmask permissive(0);
            ASSERT_TRUE(writer.Save("new", &failure)) << failure.toStdString();
        }
        EXPECT_EQ(held.Ended(), 0) << "Save waited for a flush";
        ASSERT_TRUE(test::WaitUntil([&] { return held.Held() > 0; }));
        EXPECT_TRUE(held.WindowTurnsWhileHeld())
            << "the window's thread stood still while the file was flushed";
        EXPECT_EQ(FileBytes(file), "old") << "the new contents were put in place before their flush";
        EXPECT_EQ(held.Flushed().size(), 1);
        held.Release();
        EXPECT_TRUE(writer.WaitForSaves(test::kHangGuardMs));
        EXPECT_EQ(held.BegunOnMainThread(), 0);
        EXPECT_EQ(FileBytes(file), "new");
        EXPECT_EQ(ModeOf(file), mode_t(0600));
        EXPECT_EQ(Entries(folder.path()), QStringList{kSettings});
        EXPECT_EQ(held.Flushed(), (QStringList{HeldFlushes::OfFile(file) +
                                                   (unnamed ? QStringLiteral(" (no name)") : QString()),
                                               folder.path()}));
        EXPECT_FALSE(writer.TakeFailure());
    }
}

// Saves handed over while one is under way give their places to the newest: it alone is written
// after the one under way, and the file ends with it.
TEST(WholeFileWriter, TheNewestBytesWin)
{
    QTemporaryDir folder;
    const QString file = OldSettings(folder.path());
    HeldFlushes held(folder.path());
    WholeFileWriter writer(file);
    QString failure;
    ASSERT_TRUE(writer.Save("first", &failure));
    ASSERT_TRUE(test::WaitUntil([&] { return held.Held() > 0; }));
    for (const QByteArray& newer : {QByteArray("second"), QByteArray("third"), QByteArray("newest")})
        ASSERT_TRUE(writer.Save(newer, &failure));
    held.Release();
    EXPECT_TRUE(writer.WaitForSaves(test::kHangGuardMs));
    EXPECT_EQ(FileBytes(file), "newest");
    EXPECT_EQ(held.Flushed().size(), 4)
        << "two saves, each a file and its folder: " << held.Flushed().join(", ").toStdString();
    EXPECT_EQ(Entries(folder.path()), QStringList{kSettings});
}

// A failed flush of the folder, after the rename, is not a save: off the window's thread Save
// answers false with the system's reason; on the window's thread Save has handed its bytes over
// and the failure comes beside the window. Either way it is told, and the writer asks for the save
// again. A save that then succeeds lets the next failure be told again.
TEST(WholeFileWriter, AFailedFlushOfTheFolderIsAFailedSave)
{
    QTemporaryDir folder;
    const QString file = OldSettings(folder.path());
    ToldFailures told;
    WholeFileWriter writer(file, told.Teller());
    const QString reason = FileErrors::SystemReason(EIO);
    for (const bool onWindowsThread : {false, true}) {
        SCOPED_TRACE(onWindowsThread ? "on the window's thread" : "off it");
        {
            HeldFlushes held(folder.path());
            held.FailFoldersWith(EIO);
            held.Release();
            bool saved = true;
            QString failure;
            if (onWindowsThread) {
                EXPECT_TRUE(writer.Save("new", &failure));
                EXPECT_TRUE(writer.WaitForSaves(test::kHangGuardMs));
            } else {
                std::thread saving([&] { saved = writer.Save("new", &failure); });
                saving.join();
                EXPECT_FALSE(saved) << "a save whose folder was not flushed was told as saved";
                EXPECT_EQ(failure, reason);
            }
            EXPECT_EQ(held.Flushed().size(), 2);
        }
        EXPECT_TRUE(writer.TakeFailure());
        EXPECT_FALSE(writer.TakeFailure()) << "once";
        EXPECT_EQ(told.Told(), QStringList{reason});
        told.Clear();
        bool savedAgain = false;
        QString failure;
        std::thread again([&] { savedAgain = writer.Save("again", &failure); });
        again.join();
        EXPECT_TRUE(savedAgain) << failure.toStdString();
        EXPECT_EQ(FileBytes(file), "again");
    }
}

// A save onto a full file system leaves the file as it was and nothing of its own beside it, on
// the window's thread and off it, and is told once, with the system's reason, until a save
// succeeds; with files of no name and without.
TEST(WholeFileWriter, ASaveOntoAFullDiskLeavesTheOldFileAndIsToldOnce)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "files of no name" : "no files of no name");
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("disk"));
        ASSERT_TRUE(QDir().mkpath(folder));
        test::SmallDisk disk(folder, 1);
        if (!disk.Mounted())
            GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                         << disk.Error().toStdString();
        const QString file = OldSettings(folder);
        ToldFailures told;
        WholeFileWriter writer(file, told.Teller());
        std::optional<UnnamedFilesRefused> refused;
        if (!unnamed)
            refused.emplace(folder);
        const QByteArray tooLarge(2 * 1024 * 1024, 'x');
        for (const bool onWindowsThread : {true, false}) {
            SCOPED_TRACE(onWindowsThread ? "on the window's thread" : "off it");
            bool saved = true;
            QString failure;
            if (onWindowsThread) {
                EXPECT_TRUE(writer.Save(tooLarge, &failure)) << "handed over";
                EXPECT_TRUE(writer.WaitForSaves(test::kHangGuardMs));
                EXPECT_TRUE(writer.TakeFailure());
            } else {
                std::thread saving([&] { saved = writer.Save(tooLarge, &failure); });
                saving.join();
                EXPECT_FALSE(saved);
                EXPECT_EQ(failure, FileErrors::SystemReason(ENOSPC));
            }
            EXPECT_EQ(FileBytes(file), "old");
            EXPECT_EQ(Entries(folder), QStringList{kSettings});
        }
        EXPECT_EQ(told.Told(), QStringList{FileErrors::SystemReason(ENOSPC)}) << "told once";
        if (refused) {
            EXPECT_EQ(refused->Refused(), 2);
        }
    }
}

// Contents made as they are written are the file once whole, with what a maker dropped to begin
// again left out; a maker that fails or throws, after a piece or before any, leaves the old file
// and nothing beside it, with its reason; with or without files of no name.
TEST(WholeFileWriter, ContentsMadeAPieceAtATimeAreTheFileOnceWhole)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "files of no name" : "no files of no name");
        const OldSettingsFolder settings(unnamed);
        const QTemporaryDir& folder = settings.folder;
        const QString& file = settings.file;
        QString failure;
        EXPECT_TRUE(WriteWholeFileNow(
            file,
            [](FileSink& sink, QString*) {
                return sink.Write("dropped, longer than what follows") && sink.StartAgain() &&
                       sink.Write("new ") && sink.Write({}) && sink.Write("contents");
            },
            FileAccess::AsTheUserHasIt, &failure))
            << failure.toStdString();
        EXPECT_EQ(FileBytes(file), "new contents");
        EXPECT_EQ(ModeOf(file), mode_t(0644));

        const struct {
            const char* label;
            FileContents contents;
            QString reason;
        } failing[] = {
            {"fails after a piece",
             [](FileSink& sink, QString* why) {
                 sink.Write("half");
                 *why = QStringLiteral("The attachment is no longer in the event history.");
                 return false;
             },
             QStringLiteral("The attachment is no longer in the event history.")},
            {"throws",
             [](FileSink&, QString*) -> bool { throw RuntimeException(QStringLiteral("no reading")); },
             QStringLiteral("no reading")},
        };
        for (const auto& f : failing) {
            SCOPED_TRACE(f.label);
            failure.clear();
            EXPECT_FALSE(WriteWholeFileNow(file, f.contents, FileAccess::AsTheUserHasIt, &failure));
            EXPECT_EQ(failure, f.reason);
            EXPECT_EQ(FileBytes(file), "new contents");
            EXPECT_EQ(Entries(folder.path()), QStringList{kSettings});
        }
    }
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

// A write that reports every byte written but leaves the file short is a failed save: the old
// file stays as it was, nothing of the save is left beside it, and the reason names the bytes.
TEST(WholeFileWriter, AFileLeftShortByAWriteThatReportedSuccessIsAFailedSave)
{
    QTemporaryDir folder;
    const QString file = OldSettings(folder.path());
    QString failure;
    {
        const test::ShortWrites shortened(folder.path());
        EXPECT_FALSE(WriteWholeFileNow(file, "the new contents", FileAccess::OwnerOnly, &failure));
        EXPECT_GT(shortened.Shortened(), 0);
    }
    EXPECT_EQ(failure, QStringLiteral("the new file holds 15 of its 16 bytes"));
    EXPECT_EQ(FileBytes(file), "old");
    EXPECT_EQ(Entries(folder.path()), QStringList{kSettings});
}

// A file the user chose keeps the mode of the one it replaces, whatever the umask; a new one has
// the mode a new file of the user's has, 0666 less the umask.
TEST(WholeFileWriter, AFileAsTheUserHasItKeepsItsModeOrTakesTheUmasks)
{
    const struct {
        const char* name;
        bool replaced; // else new
        mode_t umask;
        mode_t mode;
    } cases[] = {
        {"a 0644 report replaced under 077", true, 077, 0644},
        {"a 0644 report replaced under 002", true, 002, 0644},
        {"a new report under 022", false, 022, 0644},
        {"a new report under 002", false, 002, 0664},
        {"a new report under 077", false, 077, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString report = folder.filePath(QStringLiteral("report.csv"));
        if (c.replaced) {
            WriteFile(report, "old");
            ASSERT_EQ(::chmod(QFile::encodeName(report).constData(), 0644), 0);
        }
        QString failure;
        {
            const ScopedUmask mask(c.umask);
            EXPECT_TRUE(WriteWholeFileNow(report, "new", FileAccess::AsTheUserHasIt, &failure))
                << failure.toStdString();
        }
        EXPECT_EQ(FileBytes(report), "new");
        EXPECT_EQ(ModeOf(report), c.mode) << QString::number(ModeOf(report), 8).toStdString();
    }
}

} // namespace
} // namespace lumo::core
