#include "app/shell/FileTypes.h"
#include "app/shell/RestartOnLogin.h"
#include "platform/LoginItems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumo;
using app::RestartOnLogin;
using platform::LoginItems;

namespace {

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
    const QString copy = other.path() + "/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUpper();
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    WriteEntry("zz-other.desktop", LoginItems::QuoteExecArgument(copy) + " --flag");
    RestartOnLogin::Disable();
    EXPECT_TRUE(RestartOnLogin::IsEnabled());
    RestartOnLogin::Disable();
    EXPECT_FALSE(RestartOnLogin::IsEnabled());
}

TEST(RestartOnLogin, MissingProgramsAndHiddenEntriesAreIgnored)
{
    WriteEntry("a.desktop", "/no/such/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    WriteEntry("b.desktop", LoginItems::QuoteExecArgument(QCoreApplication::applicationFilePath()), "Hidden=true\n");
    EXPECT_FALSE(RestartOnLogin::IsEnabled());
    RestartOnLogin::Disable();
    EXPECT_EQ(QDir(LoginItems::Folder()).entryList(QDir::Files).size(), 2);
}

TEST(LoginItems, ExecQuotingRoundTripsAwkwardPaths)
{
    for (const QString& path : {QString("/opt/Vantrel Lumo/vantrel-lumo"), QString("/tmp/a\"b$c`d\\e%f/x")})
        EXPECT_EQ(LoginItems::FirstExecArgument(LoginItems::QuoteExecArgument(path)), path);
}

TEST(FileTypes, TypesAreDeclaredOnceWithTheirFields)
{
    app::FileTypesDatabase::_Initialize();
    app::FileTypes1::_Initialize();
    const app::FileType* sqlite = app::FileTypesDatabase::SQLite();
    ASSERT_NE(sqlite, nullptr);
    EXPECT_EQ(sqlite, app::FileTypesDatabase::SQLite());
    EXPECT_EQ(sqlite->NameFilter(), "SQLite (*.db)");
    EXPECT_EQ(sqlite->MacType, "VantrelDB");
    EXPECT_EQ(app::FileTypes1::Meter()->NameFilter(), "Meter Export (*.meter)");
    EXPECT_EQ(app::FileTypes1::XML()->Extensions, ".xml");
    EXPECT_EQ(app::FileTypes1::Text()->Name, "text/plain");
    EXPECT_TRUE(app::FileTypes1::Text()->NameFilter().contains("*.txt"));
    EXPECT_TRUE(app::FileTypes1::Text()->MIMEType.isEmpty());
}
