// Starts the built program as a real process on an X server of the test's own: its windows are
// drawn by the raster engine, and no OpenGL implementation is loaded into it. Without a graphics
// card one is a software renderer (Mesa's DRI driver with LLVM) of tens of megabytes resident.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualDisplay.h"

namespace {

// The OpenGL implementations a process may load: vendor libraries, DRI drivers, Mesa's gallium
// and LLVM. The dispatch libraries (libGLdispatch, libGLX, libEGL, libOpenGL) come linked with the
// GUI library and load none of them by themselves.
QStringList OpenGlImplementations(qint64 pid)
{
    static const QRegularExpression implementation(
        QStringLiteral("_dri\\.so|/dri/|libLLVM|libgallium|libGLX_[a-z]+\\.so|libEGL_[a-z]+\\.so"));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no maps of process %1)").arg(pid)};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line).section(QLatin1Char(' '), -1);
        if (implementation.match(path).hasMatch() && !found.contains(path))
            found << path;
    }
    return found;
}

} // namespace

TEST(ProgramGraphics, TheRunningProgramLoadsNoOpenGlImplementation)
{
    const QString binary = QStringLiteral(LUMO_BINARY_DIR) + "/vantrel-lumo";
    ASSERT_TRUE(QFileInfo(binary).isExecutable()) << "build the vantrel-lumo target first";
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "no Xvfb to start (scripts/install-deps installs it)";
    const lumo::test::VirtualDisplay screen;
    ASSERT_FALSE(screen.Name().isEmpty()) << "Xvfb did not start";

    QTemporaryDir home;
    QDir().mkpath(home.path() + "/runtime");
    QFile(home.path() + "/runtime")
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
    env.insert("DISPLAY", screen.Name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("VANTREL_LUMO_UNATTENDED", "1");
    lumo::test::PutSessionBusOutOfReach(env);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binary, {});
    ASSERT_TRUE(program.waitForStarted(lumo::test::kHangGuardMs));

    // The database in use (its write-ahead log open) means start-up has gone through its tasks;
    // the window system's integration was made long before, with the application object.
    const QString database = home.path() + "/.local/share/vantrel-lumo/Vantrel Metering Database.db";
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return QFile::exists(database + "-wal"); }))
        << program.readAllStandardError().toStdString();
    ASSERT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(OpenGlImplementations(program.processId()), QStringList());

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(lumo::test::kHangGuardMs));
}
