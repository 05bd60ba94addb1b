#pragma once

#include <QAction>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class QMenu;
class QMenuBar;

namespace lumo::app {
class SharedMenuBar;
}

namespace lumo::ui::controls {

// The base of the application's ordinary windows: keeps the Window menu listing every open
// document window (the front one checked), enables and carries out Minimize and Zoom, and tracks
// whether the window is minimised or maximised. Derived windows hear Open, Close,
// EnableMenuItems, Maximize, Minimize and Restore. Main thread.
class WindowMenuWindow : public QMainWindow {
    Q_OBJECT
public:
    // 0 a document window (listed in the Window menu), 1 a movable modal one (not listed).
    explicit WindowMenuWindow(QWidget* parent = nullptr, int frameType = 0,
                              app::SharedMenuBar* menuBar = nullptr);
    ~WindowMenuWindow() override;

    bool IsMaximized() const { return mIsMaximized; }
    bool IsMinimized() const { return mIsMinimized; }
    int FrameType() const { return mFrameType; }
    // Listed in the Window menu: an open document window.
    bool IsListed() const { return mFrameType == 0 && isVisible() && !mClosing; }
    // The order in which the windows opened, which the Window menu lists them in.
    qint64 OpenOrder() const { return mOpenOrder; }
    // The window's own menu bar, else the application's (the common bar).
    app::SharedMenuBar* EffectiveMenuBar() const;
    // A window of a fixed size: its content (the central widget) is `size`, and the window fits
    // that with its menu bar and toolbars, so the bar takes nothing from the content.
    void SetFixedContentSize(const QSize& size);
    // The window's settings that decide Minimize and Zoom.
    bool HasMinimizeButton = true;
    bool HasMaximizeButton = true;
    bool Resizable = true;

    // Ahead of a quit: closes every other open window of this kind as its close button does, the
    // front one first, so that each may ask about the work it holds. False as soon as one stays
    // open (the user kept it); the windows after it are left as they are. While a dialog is open
    // nothing closes (the code that opened it goes on in its window once it returns): false, the
    // open dialogs are answered as Escape answers them, and `again` runs once they have returned,
    // to ask for the quit again.
    static bool CloseOthersForQuit(const QWidget* except, std::function<void()> again = {});
    // True while CloseOthersForQuit closes a window: that close is part of a quit.
    static bool ClosingForQuit();

    bool _WindowMinimize_Action();
    bool _WindowZoom_Action();

    // What the framework's window events do here (exposed so tests can raise them).
    void Event_Maximize();
    void Event_Minimize();
    void Event_Restore();
    void Event_EnableMenuItems();

signals:
    void Open();
    void Close();
    void EnableMenuItems();
    void Maximize();
    void Minimize();
    void Restore();

protected:
    // A deletion asked for (deleteLater, a close of a window that goes on close) waits while a
    // dialog is open: the code that opened it waits beneath it, mostly in this window, and the
    // dialog is mostly its child. The dialogs over the window are ended as Escape ends them, and
    // the window goes once none is open (platform::OpenDialogs).
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QMenu* WindowMenu() const;
    app::SharedMenuBar* mMenuBar;
    int mFrameType;
    bool mIsMaximized = false;
    bool mIsMinimized = false;
    bool mOpened = false;
    bool mClosing = false;
    qint64 mOpenOrder = 0;
};

// One entry of the Window menu, linked weakly to its window.
class WindowMenuItem final : public QAction {
    Q_OBJECT
public:
    explicit WindowMenuItem(WindowMenuWindow* window, QObject* parent = nullptr);
    WindowMenuWindow* LinkedWindow() const { return mLinkedWindow; }
    bool Event_Action();
    void Event_EnableMenu(QMenu& menu);

    // Rebuilds the window list of `menu` from index `first` on.
    static void BuildWindowMenu(QMenu& menu, int first);

private:
    QPointer<WindowMenuWindow> mLinkedWindow;
};

}  // namespace lumo::ui::controls
