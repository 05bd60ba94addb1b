/*
 * Runs an Xvfb server and learns about windows by running X command-line tools and reading their
 * text output. The constructor obtains the display name that Info later passes to xwininfo, so
 * ShownTitles depends on it. FrameOf and WindowManagerMissing use the application's own platform
 * instead.
 */
#include "support/VirtualDisplay.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QWidget>
#include <QWindow>

#include "support/TestEnvironment.h"

namespace lumo::test {

VirtualDisplay::VirtualDisplay()
{
    // -displayfd 1: the server writes the number of the display it took to its standard output.
    mServer.start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    // A server that wrote "99" and a newline gives ":99"; one that never started leaves the name
    // empty.
    if (mServer.waitForStarted(kHangGuardMs) &&
        WaitUntil([&] { return mServer.canReadLine() || mServer.waitForReadyRead(100); }))
        mName = ":" + QString::fromLatin1(mServer.readLine()).trimmed();
}

VirtualDisplay::~VirtualDisplay()
{
    mServer.terminate();
    // A server still running after these 5 s is killed as QProcess is destroyed.
    mServer.waitForFinished(5000);
}

QStringList VirtualDisplay::ShownTitles() const
{
    // Captures id and title: 0x400007 "Setup": gives 0x400007 and Setup. Windows without a quoted
    // name do not match.
    static const QRegularExpression windowLine(R"re(^\s*(0x[0-9a-f]+) "(.*)":)re");
    QStringList titles;
    for (const QString& line : Info({"-root", "-children"}).split('\n')) {
        const QRegularExpressionMatch window = windowLine.match(line);
        // The root's list includes unmapped windows too, so each named one is queried again by its
        // id.
        if (window.hasMatch() && Info({"-id", window.captured(1)}).contains("Map State: IsViewable"))
            titles << window.captured(2);
    }
    return titles;
}

QString VirtualDisplay::Info(const QStringList& arguments) const
{
    QProcess info;
    info.start("xwininfo", QStringList{"-display", mName} + arguments);
    info.waitForFinished(kHangGuardMs);
    return QString::fromUtf8(info.readAllStandardOutput());
}

QRect FrameOf(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    if (!handle)
        return {};
    const QMargins margins = handle->frameMargins();
    // Zero margins on every side count as not framed yet, so an undecorated window also yields an
    // empty rectangle.
    if (margins.isNull() || margins.left() < 0 || margins.top() < 0 || margins.right() < 0 ||
        margins.bottom() < 0)
        return {};
    return window.geometry().marginsAdded(margins);
}

QString WindowManagerMissing()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("needs an X server with a window manager (LUMO_TEST_QPA=xcb under xvfb-run and "
                              "scripts/with-window-manager); the platform is ") +
               QGuiApplication::platformName();
    QProcess check;
    check.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    // An xprop that cannot start ends here too, as waitForFinished then returns false.
    if (!check.waitForFinished(60000) || !check.readAllStandardOutput().contains("window id"))
        return QStringLiteral("no window manager runs on the X server (scripts/with-window-manager starts one)");
    return {};
}

}  // namespace lumo::test
