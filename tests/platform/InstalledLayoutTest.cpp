/*
 * Builds a throwaway install tree and checks when a program counts as installed: the desktop entry
 * beside its bin folder must start that same file. Prefix lays out the tree, each case rewrites
 * the entry, and a fresh InstalledLayout is asked for its verdict and for the program to start.
 * The last test reads back the entries that LoginItems writes.
 */
#include "platform/InstalledLayout.h"
#include "platform/LoginItems.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/TestFiles.h"

using lumo::platform::InstalledLayout;
using lumo::platform::LoginItems;

namespace {

// A prefix as the install rules lay it out: "bin/vantrel-lumo" and, when `exec` is given, the
// desktop entry in "share/applications" with that Exec line.
struct Prefix {
    explicit Prefix(const QString& folderName = "prefix")
        : root(dir.path() + "/" + folderName), program(root + "/bin/vantrel-lumo")
    {
        QDir().mkpath(root + "/bin");
        QDir().mkpath(root + "/share/applications");
        lumo::test::WriteFile(program, "#!/bin/sh\n");
        QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A second group with its own Exec follows the main one, so a reader that ignored the group
    // headers and took the last Exec would get /bin/true.
    void WriteEntry(const QString& exec) const
    {
        lumo::test::WriteFile(root + "/share/applications/com.vantrel.lumo.desktop",
                              ("[Desktop Entry]\nType=Application\nName=Vantrel Lumo\nExec=" + exec +
                               "\nIcon=com.vantrel.lumo\n\n[Desktop Action Other]\nExec=/bin/true\n")
                                  .toUtf8());
    }
    // Declared first because members are initialised in this order: root and program are built
    // from its path. The folder goes when the Prefix does.
    QTemporaryDir dir;
    QString root;
    QString program;
};

} // namespace

TEST(InstalledLayout, InstalledWhenTheEntryBesideBinStartsThisVeryProgram)
{
    // The space and the percent sign both need special treatment in an Exec line, so a path
    // compared without undoing the quoting would not match.
    Prefix prefix("Vantrel Lumo 100%");
    const QString quoted = LoginItems::QuoteExecArgument(prefix.program);
    struct Case {
        const char* what;
        QString exec;
        QString programToStart; // empty: not installed
    };
    QTemporaryDir elsewhere;
    const QString link = elsewhere.path() + "/vantrel-lumo";
    ASSERT_TRUE(QFile::link(prefix.program, link));
    const Case cases[] = {
        {"the entry's Exec is the program, quoted with its space and percent sign", quoted + " %U", quoted},
        {"the entry's Exec is a link to the program", LoginItems::QuoteExecArgument(link),
         LoginItems::QuoteExecArgument(link)},
        {"the entry starts a program of the same name elsewhere (a staged copy)", "/usr/bin/vantrel-lumo",
         ""},
        {"the entry starts another program", "/bin/sh", ""},
        {"the entry has no Exec", "", ""},
    };
    EXPECT_FALSE(InstalledLayout(prefix.program).IsInstalled()) << "no entry at all";
    EXPECT_EQ(InstalledLayout(prefix.program).ProgramToStart(), prefix.program);
    for (const auto& [what, exec, programToStart] : cases) {
        SCOPED_TRACE(what);
        prefix.WriteEntry(exec);
        const InstalledLayout layout(prefix.program);
        EXPECT_EQ(layout.DesktopEntryFile(), prefix.root + "/share/applications/com.vantrel.lumo.desktop");
        if (programToStart.isEmpty()) {
            EXPECT_FALSE(layout.IsInstalled());
            EXPECT_EQ(layout.ProgramToStart(), prefix.program);
        } else {
            EXPECT_TRUE(layout.IsInstalled());
            // The expected value is kept in its Exec quoting and unquoted here. For the link, the
            // answer is the link's own path, not the program it leads to.
            EXPECT_EQ(layout.ProgramToStart(), LoginItems::FirstExecArgument(programToStart));
        }
    }
}

TEST(InstalledLayout, ABareNameInTheEntryIsTheProgramFoundOnThePath)
{
    Prefix prefix;
    prefix.WriteEntry("vantrel-lumo");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nowhere");
    EXPECT_FALSE(InstalledLayout(prefix.program).IsInstalled()) << "not on the path: another program's name";
    qputenv("PATH", (prefix.root + "/bin:").toUtf8() + path);
    // Only the construction sees the changed PATH. It is put back before the questions below, so
    // the bare name must have been looked up by then.
    const InstalledLayout layout(prefix.program);
    qputenv("PATH", path);
    EXPECT_TRUE(layout.IsInstalled());
    EXPECT_EQ(layout.ProgramToStart(), "vantrel-lumo");
}

TEST(LoginItems, AnEntryCarriesItsIconOnlyWhenGiven)
{
    ASSERT_TRUE(LoginItems::Insert("/opt/lumo/bin/vantrel-lumo", "Launch Vantrel Lumo", "com.vantrel.lumo"));
    ASSERT_TRUE(LoginItems::Insert("/opt/other/vantrel-lumo", "Launch Vantrel Lumo"));
    QMap<QString, QMap<QString, QString>> byProgram;
    for (const auto& item : LoginItems::Snapshot()) {
        const auto entry = LoginItems::ReadEntry(item.entryFile);
        byProgram.insert(LoginItems::FirstExecArgument(entry.value("Exec")), entry);
    }
    // QMap sorts its keys, so first() below is the lumo entry and last() the other. The exact list
    // also means that no other login entry may exist when this test starts.
    ASSERT_EQ(byProgram.keys(), QStringList({"/opt/lumo/bin/vantrel-lumo", "/opt/other/vantrel-lumo"}));
    EXPECT_EQ(byProgram.first().value("Icon"), "com.vantrel.lumo");
    EXPECT_EQ(byProgram.first().value("Name"), "Launch Vantrel Lumo");
    EXPECT_FALSE(byProgram.last().contains("Icon"));
}
