#include "app/shell/FileSave.h"

#include "support/HeldFlushes.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace lumo;

namespace {

platform::MessageRequest Failure(QWidget* window)
{
    platform::MessageRequest failure;
    failure.message = QStringLiteral("The list could not be exported.");
    failure.parent = window;
    failure.sheet = true;
    return failure;
}

} // namespace

// The file's flush to the disk is held: the window's thread goes on turning meanwhile, the user's
// old file is still there, and once the flush is let go the new file is in its place.
TEST(FileSave, TheWindowTurnsWhileTheFileGoesToTheDisk)
{
    const QString folder = QDir::homePath() + QStringLiteral("/chosen");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/list.txt");
    test::WriteFile(path, "the user's old list");
    QWidget window;
    test::HeldFlushes held(folder);

    const core::Work<void> save = app::SaveFileBesideWindow(path, "Time\tEvent\n", Failure(&window));
    EXPECT_TRUE(held.WindowTurnsWhileHeld()) << "the window's thread stood still while the file was saved";
    EXPECT_EQ(held.BegunOnMainThread(), 0);
    EXPECT_EQ(test::FileBytes(path), "the user's old list");
    held.Release();
    ASSERT_TRUE(test::WaitUntil([&] { return save.Succeeded(); }));
    EXPECT_EQ(test::FileBytes(path), "Time\tEvent\n");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("list.txt")});
}

// A save that fails is told once it has ended, with the system's reason: over its window, and on its
// own when the window that asked has closed meanwhile.
TEST(FileSave, AFailureIsToldWithTheSystemsReasonAlsoOnceTheWindowHasGone)
{
    const QString folder = QDir::homePath() + QStringLiteral("/chosen");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString tooLong =
        folder + QLatin1Char('/') + QString(300, QLatin1Char('n')) + QStringLiteral(".txt");
    for (const bool windowGone : {false, true}) {
        SCOPED_TRACE(windowGone ? "the window closed meanwhile" : "the window open");
        auto window = std::make_unique<QWidget>();
        const int shown = int(test::Dialogs().Shown().size());
        test::Dialogs().ExpectMessage(QStringLiteral("The list could not be exported.\nFile name too long"));
        const core::Work<void> save =
            app::SaveFileBesideWindow(tooLong, "Time\tEvent\n", Failure(window.get()));
        if (windowGone)
            window.reset();
        EXPECT_TRUE(test::WaitUntil([&] { return test::Dialogs().Shown().size() == shown + 1; }))
            << "the failure was not told";
        EXPECT_FALSE(save.Succeeded());
    }
    test::Dialogs().VerifyAllUsed();
}
