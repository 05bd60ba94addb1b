#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace lumo::test {

// A virtual X server (Xvfb) of the test's own on a display it picks itself, for the program's real
// windows; ended with the test. It is started with -noreset: an X server resets as its last client
// leaves and drops the connections that come during the reset, and each look at the windows is a
// client that comes and goes as the program connects.
class VirtualDisplay final {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The display's name (":N"); empty when no server could start.
    QString Name() const { return mName; }
    // The titles of the windows shown now (mapped and viewable), as the window system has them.
    QStringList ShownTitles() const;

private:
    QString Info(const QStringList& arguments) const;

    QProcess mServer;
    QString mName;
};

// The window's frame as the window system has it now, empty until the window manager has framed
// the window. (QWidget::frameGeometry may keep the decorations it was told of while the window
// manager was still making the frame.)
QRect FrameOf(const QWidget& window);

// Why this run has no window manager on a real X server to test under, in words for a skipped
// test; empty when it has one (LUMO_TEST_QPA=xcb under xvfb-run and scripts/with-window-manager).
QString WindowManagerMissing();

}  // namespace lumo::test
