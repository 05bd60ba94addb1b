/*
 * Exercises the login item of the running test binary: RestartOnLogin adds, finds, toggles and
 * removes it, and LoginItems reads the desktop entries back for comparison. The entries live in
 * the one folder that LoginItems::Folder() names, so the counts hold only if no entry lies there
 * when a test begins. One test starts this same binary from a staged prefix and reads the child's
 * result from its output. The last tests check the quoting of Exec values and the declared file
 * types.
 */
#include "app/shell/FileTypes.h"
#include "app/shell/RestartOnLogin.h"
#include "platform/LoginItems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/HeldFlushes.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

using namespace lumo;
using app::RestartOnLogin;
using platform::LoginItems;

namespace {

// Puts an entry into the login folder without going through RestartOnLogin. The exec text is
// written as given, so callers quote paths themselves, and extra must be whole lines such as
// "Hidden=true\n". A failed open ends only this helper, and the calling test goes on.
void WriteEntry(const QString& fileName, const QString& exec, const QString& extra = {})
{
    QDir().mkpath(LoginItems::Folder());
    QFile file(LoginItems::Folder() + "/" + fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("[Desktop Entry]\nType=Application\nName=Other\nExec=" + exec + "\n" + extra).toUtf8());
}

}  // namespace

TEST(RestartOnLogin, EnableAddsOneEntryAndDisableRemovesTheFirstOfOurs)
{
    EXPECT_FALSE(RestartOnLogin::IsEnabled());
    RestartOnLogin::Enable();
    EXPECT_TRUE(RestartOnLogin::IsEnabled());
    const auto items = LoginItems::Snapshot();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].displayName, "Launch Vantrel Lumo");
    EXPECT_EQ(items[0].resolvedFile, QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath());
    EXPECT_EQ(LoginItems::ReadEntry(items[0].entryFile).value("Icon"), "com.vantrel.lumo");

    // Another copy under the same name, in letter case of its own, counts too; one Disable
    // removes only the first.
    QTemporaryDir other;
    // Same file name in capitals and in another folder, so the entry can count as ours only by a
    // name comparison that ignores both.
    const QString copy = other.path() + "/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUpper();
    // The copy has to exist, since an entry whose program is missing does not count.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    WriteEntry("zz-other.desktop", LoginItems::QuoteExecArgument(copy) + " --flag");
    RestartOnLogin::Disable();
    EXPECT_TRUE(RestartOnLogin::IsEnabled());
    RestartOnLogin::Disable();
    EXPECT_FALSE(RestartOnLogin::IsEnabled());
}

// Choosing the item changes the login item beside the window: the window's timer keeps firing
// while the entry's flush to the disk is held, and the work's result is where the item stands
// once the change is in. A second change takes the entry away again.
TEST(RestartOnLogin, AToggleIsMadeBesideTheWindow)
{
    ASSERT_TRUE(QDir().mkpath(LoginItems::Folder()));
    test::HeldFlushes held(LoginItems::Folder());
    // Tells whether the work ended before the wait gave up, not whether it went well; callers
    // check Succeeded() next, before they read Result().
    const auto ended = [](const core::Work<bool>& work) {
        QObject context;
        bool done = false;
        work.WhenEnded(&context, [&done] { done = true; });
        return test::WaitUntil([&done] { return done; });
    };

    const core::Work<bool> on = RestartOnLogin::Toggle();
    EXPECT_TRUE(held.WindowTurnsWhileHeld())
        << "the window's thread stood still while the login item was written";
    EXPECT_EQ(held.BegunOnMainThread(), 0);
    // Has to be checked before Release(): the work is still running only because its flush is
    // held.
    EXPECT_TRUE(on.IsRunning());
    held.Release();
    ASSERT_TRUE(ended(on));
    ASSERT_TRUE(on.Succeeded()) << on.Failure().toStdString();
    EXPECT_TRUE(on.Result());
    EXPECT_TRUE(RestartOnLogin::IsEnabled());
    EXPECT_EQ(LoginItems::Snapshot().size(), 1);

    const core::Work<bool> off = RestartOnLogin::Toggle();
    ASSERT_TRUE(ended(off));
    ASSERT_TRUE(off.Succeeded()) << off.Failure().toStdString();
    EXPECT_FALSE(off.Result());
    EXPECT_FALSE(RestartOnLogin::IsEnabled());
    EXPECT_TRUE(LoginItems::Snapshot().isEmpty());
}

TEST(RestartOnLogin, MissingProgramsAndHiddenEntriesAreIgnored)
{
    // Shares our file name but leads to no file, so only the missing program can rule it out.
    WriteEntry("a.desktop", "/no/such/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // Names the right, existing program, so Hidden=true is the one thing that rules it out.
    WriteEntry("b.desktop", LoginItems::QuoteExecArgument(QCoreApplication::applicationFilePath()), "Hidden=true\n");
    EXPECT_FALSE(RestartOnLogin::IsEnabled());
    RestartOnLogin::Disable();
    EXPECT_EQ(QDir(LoginItems::Folder()).entryList(QDir::Files).size(), 2);
}

// Run as a child from the staged prefix below: enables the login item and says what it starts.
TEST(RestartOnLogin, StagedChildEnables)
{
    if (qEnvironmentVariableIsEmpty("LUMO_STAGED_LOGIN_ITEM"))
        GTEST_SKIP() << "run by InstalledProgramIsWhatTheEntryStarts";
    RestartOnLogin::Enable();
    const auto items = LoginItems::Snapshot();
    ASSERT_EQ(items.size(), 1);
    std::printf("EXEC=%s\n", LoginItems::ReadEntry(items[0].entryFile).value("Exec").toUtf8().constData());
}

// Installed in a prefix whose desktop entry starts the program through a link of its own (as a
// package's /usr/bin entry may): the login item starts that link, not the file that runs.
TEST(RestartOnLogin, InstalledProgramIsWhatTheEntryStarts)
{
    // Lies beside the test binary, as a hard link cannot cross file systems.
    QTemporaryDir prefix(QCoreApplication::applicationDirPath() + "/staged-XXXXXX");
    ASSERT_TRUE(prefix.isValid());
    ASSERT_TRUE(QDir().mkpath(prefix.path() + "/bin") && QDir().mkpath(prefix.path() + "/share/applications"));
    const QString program = prefix.path() + "/bin/vantrel-lumo";
    // A hard link gives the child a path of its own inside the prefix; through a symbolic link it
    // would see itself as the original binary, outside the prefix. Where linking fails, a copy
    // does the same.
    if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
               QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
    }
    const QString link = prefix.path() + "/bin/lumo";
    ASSERT_TRUE(QFile::link(program, link));
    QFile entry(prefix.path() + "/share/applications/com.vantrel.lumo.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(("[Desktop Entry]\nType=Application\nName=Vantrel Lumo\nExec=" + LoginItems::QuoteExecArgument(link) +
                 " %F\n").toUtf8());
    // Closed here so that the text is in the file before the child reads it.
    entry.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LUMO_STAGED_LOGIN_ITEM", "1");
    child.setProcessEnvironment(environment);
    child.start(program, {"--gtest_filter=RestartOnLogin.StagedChildEnables"});
    ASSERT_TRUE(child.waitForFinished(-1));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    const QStringList lines = output.split('\n').filter(QRegularExpression("^EXEC="));
    // A skipped child exits with 0 too, so this line is what shows that its body ran.
    ASSERT_EQ(lines.size(), 1) << output.toStdString();
    EXPECT_EQ(lines[0].mid(5).toStdString(), LoginItems::QuoteExecArgument(link).toStdString());
}

TEST(LoginItems, ExecQuotingRoundTripsAwkwardPaths)
{
    // The space would cut an unquoted first path to /opt/Vantrel; the second path holds the double
    // quote, dollar, backquote, backslash and percent sign, each with a meaning of its own in an
    // Exec value.
    for (const QString& path : {QString("/opt/Vantrel Lumo/vantrel-lumo"), QString("/tmp/a\"b$c`d\\e%f/x")})
        EXPECT_EQ(LoginItems::FirstExecArgument(LoginItems::QuoteExecArgument(path)), path);
}

TEST(FileTypes, TypesAreDeclaredOnceWithTheirFields)
{
    app::FileTypesDatabase::_Initialize();
    app::FileTypes1::_Initialize();
    const app::FileType* sqlite = app::FileTypesDatabase::SQLite();
    ASSERT_NE(sqlite, nullptr);
    // The same pointer on a second call: the type is one object, so it can be compared by address.
    EXPECT_EQ(sqlite, app::FileTypesDatabase::SQLite());
    EXPECT_EQ(sqlite->NameFilter(), "SQLite (*.db)");
    EXPECT_EQ(sqlite->MacType, "VantrelDB");
    EXPECT_EQ(app::FileTypes1::Meter()->NameFilter(), "Meter Export (*.meter)");
    EXPECT_EQ(app::FileTypes1::XML()->Extensions, ".xml");
    EXPECT_EQ(app::FileTypes1::Text()->Name, "text/plain");
    EXPECT_TRUE(app::FileTypes1::Text()->NameFilter().contains("*.txt"));
    EXPECT_TRUE(app::FileTypes1::Text()->MIMEType.isEmpty());
}
