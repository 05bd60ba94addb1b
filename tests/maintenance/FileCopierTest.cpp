#include "maintenance/DatabaseCopyTask.h"
#include "maintenance/FileCopier.h"

#include "preferences/AppPreferences.h"
#include "preferences/ApplicationPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "storage/BackupState.h"
#include "storage/RecordedPaths.h"

#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestStop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumo;
using maintenance::DatabaseCopyTask;
using maintenance::FileCopier;

namespace {

QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

struct Events {
    QStringList names;
    QList<quint64> copied;
    QList<quint64> currentCopied;
    void Attach(FileCopier& copier)
    {
        copier.CopyBegin = [this](FileCopier&) { names << "begin"; };
        copier.CopyComplete = [this](FileCopier&) { names << "complete"; };
        copier.CopyCancelled = [this](FileCopier&) { names << "cancelled"; };
        copier.CopyProgress = [this](FileCopier& c) {
            names << "progress";
            copied << c.BytesCopied();
            currentCopied << c.CurrentFileBytesCopied();
        };
    }
};

// The temporary copies of ours in `folder`.
QStringList PartialsIn(const QString& folder)
{
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (FileCopier::IsPartialName(name))
            found << name;
    return found;
}

}  // namespace

TEST(FileCopierTest, CopiesInChunksCountingTheBytes)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/A.db";
    const QString destination = dir.path() + "/B.db";
    test::WriteFile(source, Pattern(1000));
    test::WriteFile(destination, QByteArray(5000, 'o'));  // replaced from its first byte
    FileCopier copier(256);
    Events events;
    events.Attach(copier);
    copier.BeginCopy(source, destination);
    EXPECT_EQ(events.names, QStringList({"begin", "progress", "progress", "progress", "progress", "complete"}));
    EXPECT_EQ(events.copied, QList<quint64>({256, 512, 768, 1000}));
    EXPECT_EQ(events.currentCopied, QList<quint64>({256, 512, 768, 1000}));
    EXPECT_EQ(test::FileBytes(destination), Pattern(1000));
    EXPECT_EQ(copier.BytesToCopy(), 1000u);
    EXPECT_TRUE(copier.CurrentFile().isEmpty());
    EXPECT_TRUE(copier.Error().isEmpty());
    EXPECT_EQ(PartialsIn(dir.path()), QStringList());

    // A second copy with the same copier starts its counters afresh; an empty file gives an
    // empty copy and no progress.
    const QString empty = dir.path() + "/Empty.db";
    test::WriteFile(empty, {});
    events = {};
    copier.BeginCopy(empty, dir.path() + "/EmptyCopy.db");
    EXPECT_EQ(events.names, QStringList({"begin", "complete"}));
    EXPECT_EQ(copier.BytesCopied(), 0u);
    EXPECT_EQ(copier.BytesToCopy(), 0u);
    EXPECT_TRUE(QFileInfo(dir.path() + "/EmptyCopy.db").isFile());

    // Into an existing folder: the entry of the source's name there.
    QDir().mkpath(dir.path() + "/folder");
    copier.BeginCopy(source, dir.path() + "/folder");
    EXPECT_EQ(copier.Destination(), dir.path() + "/folder/A.db");
    EXPECT_EQ(test::FileBytes(dir.path() + "/folder/A.db"), Pattern(1000));
}

TEST(FileCopierTest, RefusalsRaiseNoEventAndSayWhy)
{
    QTemporaryDir dir;
    FileCopier copier(256);
    Events events;
    events.Attach(copier);
    copier.BeginCopy(dir.path() + "/missing.db", dir.path() + "/out.db");
    EXPECT_EQ(copier.Error(), "FileCopier: Source " + QDir::toNativeSeparators(dir.path() + "/missing.db") + " does not exist.");
    QDir().mkpath(dir.path() + "/tree");
    test::WriteFile(dir.path() + "/file", "x");
    copier.BeginCopy(dir.path() + "/tree", dir.path() + "/file");
    EXPECT_EQ(copier.Error(), "Cannot copy directory " + QDir::toNativeSeparators(dir.path() + "/tree") + " to file " +
                                  QDir::toNativeSeparators(dir.path() + "/file") + ".");
    EXPECT_TRUE(events.names.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/out.db"));
    EXPECT_EQ(test::FileBytes(dir.path() + "/file"), "x");
}

TEST(FileCopierTest, CancelLeavesAnExistingDestinationAsItWas)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/A.db";
    const QString destination = dir.path() + "/B.db";
    test::WriteFile(source, Pattern(4096));
    test::WriteFile(destination, "previous");
    FileCopier copier(256);
    Events events;
    events.Attach(copier);
    bool stop = false;
    copier.CopyProgress = [&](FileCopier& c) {
        if (c.BytesCopied() == 512)
            stop = true;
    };
    copier.BeginCopy(source, destination, lumo::test::TestStop([&] { return stop; }));
    EXPECT_EQ(events.names, QStringList({"begin", "cancelled"}));
    EXPECT_EQ(copier.BytesCopied(), 512u);
    EXPECT_TRUE(copier.Cancelled());
    EXPECT_TRUE(copier.Error().isEmpty());
    EXPECT_EQ(test::FileBytes(destination), "previous");
    EXPECT_EQ(PartialsIn(dir.path()), QStringList());
}

TEST(FileCopierTest, FolderCopyMergesAndKeepsWhatWasThere)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/src/sub");
    test::WriteFile(dir.path() + "/src/one", "1");
    test::WriteFile(dir.path() + "/src/sub/two", "22");
    QDir().mkpath(dir.path() + "/dst");
    test::WriteFile(dir.path() + "/dst/kept", "k");
    FileCopier copier;
    copier.BeginCopy(dir.path() + "/src", dir.path() + "/dst");
    EXPECT_EQ(copier.BytesToCopy(), 3u);
    EXPECT_EQ(test::FileBytes(dir.path() + "/dst/one"), "1");
    EXPECT_EQ(test::FileBytes(dir.path() + "/dst/sub/two"), "22");
    EXPECT_EQ(test::FileBytes(dir.path() + "/dst/kept"), "k");
}

TEST(DatabaseCopyTaskTest, CopiesOnItsThreadHoldingTheBackupFlagAndRemovesTheReplacedFilesCompanions)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/A.db";
    const QString destination = dir.path() + "/D.db";
    test::WriteFile(source, Pattern(300'000));
    test::WriteFile(destination, "old");
    test::WriteFile(destination + "-journal", "old journal");
    test::WriteFile(destination + "-wal2", "not a companion");
    DatabaseCopyTask task(4096);
    std::atomic<bool> flagWhileCopying{false};
    std::atomic<bool> onOtherThread{false};
    task.Copier().CopyBegin = [&](FileCopier&) {
        flagWhileCopying = storage::BackupState::BackingUp();
        onOtherThread = QThread::currentThread() != QCoreApplication::instance()->thread();
    };
    const auto work = task.Start(source, destination);
    ASSERT_TRUE(work.Wait(lumo::test::kHangGuardMs));
    EXPECT_TRUE(work.Succeeded()) << work.Failure().toStdString();
    EXPECT_EQ(work.Future().progressValue(), 100);
    EXPECT_EQ(work.Future().progressMaximum(), 100);
    EXPECT_EQ(test::FileBytes(destination), Pattern(300'000));
    EXPECT_FALSE(QFileInfo::exists(destination + "-journal"));
    EXPECT_TRUE(QFileInfo::exists(destination + "-wal2"));
    EXPECT_TRUE(flagWhileCopying);
    EXPECT_TRUE(onOtherThread);
    EXPECT_FALSE(storage::BackupState::BackingUp());
}

TEST(FileCopierTest, ACancelGivenBeforeTheCopyBeginsStopsIt)
{
    // The copy's thread may begin it only after the user's Cancel: that copy must stop too, and
    // the next copy, with a stop not asked, runs whole.
    QTemporaryDir dir;
    const QString source = dir.path() + "/A.db";
    const QString destination = dir.path() + "/D.db";
    test::WriteFile(source, Pattern(4096));
    FileCopier copier(256);
    Events events;
    events.Attach(copier);
    copier.BeginCopy(source, destination, lumo::test::TestStop([] { return true; }));
    EXPECT_EQ(events.names, QStringList({"begin", "cancelled"}));
    EXPECT_TRUE(copier.Cancelled());
    EXPECT_EQ(copier.BytesCopied(), 0u);
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_EQ(PartialsIn(dir.path()), QStringList());

    events.names.clear();
    copier.BeginCopy(source, destination);
    EXPECT_FALSE(copier.Cancelled());
    EXPECT_EQ(events.names.last(), "complete");
    EXPECT_EQ(test::FileBytes(destination), Pattern(4096));
}

TEST(DatabaseCopyTaskTest, ACopyStartedAfterACancelledOneRunsWholeAndAFailureIsTheCopiersReason)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/A.db";
    const QString destination = dir.path() + "/D.db";
    test::WriteFile(source, Pattern(300'000));
    DatabaseCopyTask task(4096);
    core::Work<void> work;
    std::atomic<bool> begun{false};
    std::atomic<bool> cancelled{false};
    task.Copier().CopyBegin = [&](FileCopier&) {
        begun = true;
        while (!cancelled)
            QThread::msleep(1);
    };
    work = task.Start(source, destination);
    ASSERT_TRUE(test::WaitUntil([&] { return begun.load(); }));
    work.Cancel();
    cancelled = true;
    ASSERT_TRUE(work.Wait(lumo::test::kHangGuardMs));
    EXPECT_TRUE(work.IsCancelled());
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_FALSE(QFileInfo::exists(FileCopier::PartialName(destination)));

    task.Copier().CopyBegin = nullptr;
    work = task.Start(source, destination);
    ASSERT_TRUE(work.Wait(lumo::test::kHangGuardMs));
    EXPECT_TRUE(work.Succeeded());
    EXPECT_EQ(test::FileBytes(destination), Pattern(300'000));

    work = task.Start(dir.path() + "/missing.db", dir.path() + "/E.db");
    ASSERT_TRUE(work.Wait(lumo::test::kHangGuardMs));
    EXPECT_FALSE(work.Succeeded());
    EXPECT_FALSE(work.Failure().isEmpty());
    EXPECT_EQ(work.Failure(), task.Copier().Error());
}

// The temporary copies that a process ended during a copy left behind go, and only they, from
// the folders recorded for copies: a database, a partial file in a subfolder, the user's own
// files that merely end in ".copying" (among them the form of an older release, without our
// prefix), a link named like ours, another user's file of our form and our form in a folder that
// no copy recorded all stay. Nothing goes while a copy of this process runs, since its own
// temporary copy is among them; each copy records its folder from before its temporary copy is
// made until it has ended.
TEST(FileCopierTest, LeftoverCopiesGoFromTheRecordedFoldersButNotWhileACopyRuns)
{
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
    const storage::RecordedPaths recorded(preferences::NativePreferenceKeys::CopyFolders);
    QTemporaryDir dir;
    QTemporaryDir unrecorded;
    recorded.Add(dir.path());  // as a copy killed there leaves it
    const QString leftover = FileCopier::PartialName(dir.path() + "/Site.db");
    const QString inside = FileCopier::PartialName(dir.path() + "/Reports/Site.db");
    const QString elsewhere = FileCopier::PartialName(unrecorded.path() + "/Site.db");
    const QString theirs = FileCopier::PartialName(dir.path() + "/Theirs.db");
    QDir().mkpath(dir.path() + "/Reports");
    const QStringList users{dir.path() + "/Site.db", dir.path() + "/notes.copying.txt", dir.path() + "/x.copying",
                            dir.path() + "/Site.db.copying", dir.path() + "/draft.0123456789abcdef.copying",
                            dir.path() + "/.Site.db.lumo-3F9A0C2D71E4B806.copying",
                            dir.path() + "/.Site.db.lumo-3f9a0c2d71e4b8.copying"};
    for (const QString& file : QStringList{leftover, inside, elsewhere, theirs, unrecorded.path() + "/kept.txt"} + users)
        test::WriteFile(file, Pattern(300));
    ASSERT_TRUE(QFile::link(unrecorded.path() + "/kept.txt", dir.path() + "/.Kept.db.lumo-0123456789abcdef.copying"));
    // Another user's (the test runs as root: else there is no other owner to keep).
    if (::chown(QFile::encodeName(theirs).constData(), 65534, 65534) != 0)
        QFile::remove(theirs);
    const QString source = unrecorded.path() + "/Big.db";
    test::WriteFile(source, Pattern(4000));
    QTemporaryDir other;
    const QString destination = other.path() + "/Imported.db";

    FileCopier copier(256);
    QStringList removedDuringCopy;
    bool ownPartialSeen = false;
    QStringList recordedDuringCopy;
    copier.CopyProgress = [&](FileCopier&) {
        if (ownPartialSeen)
            return;
        ownPartialSeen = PartialsIn(other.path()).size() == 1;
        recordedDuringCopy = recorded.All();
        removedDuringCopy = FileCopier::RemoveLeftoverCopies();
    };
    copier.BeginCopy(source, destination);
    ASSERT_TRUE(copier.Error().isEmpty()) << copier.Error().toStdString();
    EXPECT_TRUE(ownPartialSeen);
    EXPECT_EQ(removedDuringCopy, QStringList());
    EXPECT_EQ(recordedDuringCopy, (QStringList{dir.path(), other.path()}));
    EXPECT_TRUE(QFile::exists(leftover));
    EXPECT_EQ(recorded.All(), QStringList{dir.path()});  // the copy's own record ended with it

    EXPECT_EQ(FileCopier::RemoveLeftoverCopies(), QStringList{leftover});
    EXPECT_FALSE(QFile::exists(leftover));
    for (const QString& kept : QStringList{inside, elsewhere, destination} + users)
        EXPECT_EQ(test::FileBytes(kept), kept == destination ? Pattern(4000) : Pattern(300)) << kept.toStdString();
    EXPECT_TRUE(QFileInfo(dir.path() + "/.Kept.db.lumo-0123456789abcdef.copying").isSymLink());
    EXPECT_EQ(test::FileBytes(unrecorded.path() + "/kept.txt"), Pattern(300));
    if (QFile::exists(theirs)) {  // made, when the test could give it to another user
        EXPECT_EQ(QFileInfo(theirs).ownerId(), 65534u);
    }
    // Forgotten once cleared: the next start looks there no more.
    EXPECT_EQ(recorded.All(), QStringList());
}

// A folder stays recorded for as long as any copy into it runs: two copies into one folder keep
// it recorded until both have ended, and the clean-up of leftovers at a start leaves the record of
// a copy that has recorded its folder and made nothing there yet (its source, a pipe, not open).
TEST(FileCopierTest, AFolderStaysRecordedWhileAnyCopyIntoItRuns)
{
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
    const storage::RecordedPaths recorded(preferences::NativePreferenceKeys::CopyFolders);
    QTemporaryDir sources;
    QTemporaryDir into;
    test::WriteFile(sources.path() + "/a.db", Pattern(4000));
    test::WriteFile(sources.path() + "/b.db", Pattern(300));
    FileCopier outer(256);
    FileCopier inner(256);
    QStringList afterTheInnerOne;
    outer.CopyProgress = [&](FileCopier&) {
        if (!afterTheInnerOne.isEmpty())
            return;
        inner.BeginCopy(sources.path() + "/b.db", into.path() + "/b.db");
        afterTheInnerOne = recorded.All();
    };
    outer.BeginCopy(sources.path() + "/a.db", into.path() + "/a.db");
    EXPECT_TRUE(outer.Error().isEmpty()) << outer.Error().toStdString();
    EXPECT_TRUE(inner.Error().isEmpty()) << inner.Error().toStdString();
    EXPECT_EQ(afterTheInnerOne, QStringList{into.path()}) << "the other copy into the folder still ran";
    EXPECT_EQ(recorded.All(), QStringList());

    const QString pipe = sources.path() + "/pipe";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QTemporaryDir empty;
    FileCopier piped;
    std::thread copying([&] { piped.BeginCopy(pipe, empty.path() + "/p.db"); });
    ASSERT_TRUE(test::WaitUntil([&] { return recorded.All().contains(empty.path()); }));
    EXPECT_EQ(FileCopier::RemoveLeftoverCopies(), QStringList());
    EXPECT_EQ(recorded.All(), QStringList{empty.path()}) << "forgotten while a copy was to write there";
    {
        // Its opening ends as a writer comes (nothing is written: the copy may have let go of it).
        QFile writer(pipe);
        EXPECT_TRUE(writer.open(QIODevice::WriteOnly));
    }
    copying.join();
    // A pipe cannot be read at an offset, as the engine reads: that copy fails as itself, leaves
    // nothing, and its folder's record goes with it.
    EXPECT_TRUE(piped.Error().contains(QStringLiteral("cannot be read"))) << piped.Error().toStdString();
    EXPECT_EQ(QDir(empty.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(recorded.All(), QStringList());
}

// A copy of a database is its owner's alone, whatever the umask, as the database itself is.
TEST(FileCopierTest, ACopyIsItsOwnersAloneWhateverTheUmask)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/A.db";
    test::WriteFile(source, Pattern(1000));
    ASSERT_TRUE(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                  QFile::ReadOther));
    const mode_t before = ::umask(022);
    int modeWhileWritten = 0;
    FileCopier copier(256);
    copier.CopyProgress = [&](FileCopier&) {
        struct stat info {};
        const QStringList partials = PartialsIn(dir.path());
        if (partials.size() == 1 && ::stat(QFile::encodeName(dir.path() + "/" + partials.first()).constData(), &info) == 0)
            modeWhileWritten = int(info.st_mode & 07777);
    };
    copier.BeginCopy(source, dir.path() + "/B.db");
    ::umask(before);
    ASSERT_TRUE(copier.Error().isEmpty()) << copier.Error().toStdString();
    EXPECT_EQ(modeWhileWritten, 0600);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + "/B.db").constData(), &info), 0);
    EXPECT_EQ(int(info.st_mode & 07777), 0600);
    EXPECT_EQ(test::FileBytes(dir.path() + "/B.db"), Pattern(1000));
}
