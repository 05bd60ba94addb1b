#include "ui/controls/WindowMenuWindow.h"

#include "app/shell/MenuBars.h"
#include "app/shell/MenuDispatcher.h"
#include "platform/OpenDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMenu>
#include <QScopedValueRollback>
#include <QToolBar>
#include <QToolButton>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace lumo::ui::controls {

namespace {
// The title as the title bar shows it: without the placeholder of the unsaved-changes mark.
QString MenuTitle(const QWidget& window)
{
    QString title = window.windowTitle();
    return title.replace(QStringLiteral("[*]"), QString());
}
}  // namespace


namespace {

// A toolbar's buttons take no keyboard focus of their own; in these windows they are the one way
// to some commands (the meters menu, the settings panels), so Tab reaches each of them, the
// buttons a toolbar gains later as well.
class ToolbarKeyboardAccess final : public QObject {
public:
    explicit ToolbarKeyboardAccess(QToolBar& toolbar) : QObject(&toolbar)
    {
        for (QToolButton* button : toolbar.findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
            Reach(button);
        toolbar.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildPolished)
            Reach(qobject_cast<QToolButton*>(static_cast<QChildEvent*>(event)->child()));
        return QObject::eventFilter(watched, event);
    }

private:
    static void Reach(QToolButton* button)
    {
        // The toolbar's own overflow button stays out of the way, as the toolbar sets it.
        if (button && button->objectName() != QLatin1String("qt_toolbar_ext_button"))
            button->setFocusPolicy(Qt::TabFocus);
    }
};

// Each Window menu refreshes its entries before it is shown, once connected.
void FollowEntries(QMenu& menu)
{
    if (menu.property("lumoWindowEntries").toBool())
        return;
    menu.setProperty("lumoWindowEntries", true);
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu] {
        const QList<QAction*> actions = menu.actions();
        for (QAction* action : actions)
            if (auto* entry = qobject_cast<WindowMenuItem*>(action))
                entry->Event_EnableMenu(menu);
    });
}

}  // namespace

WindowMenuWindow::WindowMenuWindow(QWidget* parent, int frameType, app::SharedMenuBar* menuBar)
    : QMainWindow(parent), mMenuBar(menuBar), mFrameType(frameType)
{
    EffectiveMenuBar()->InstallOn(this);
    auto& dispatcher = app::MenuDispatcher::Instance();
    dispatcher.SetWindowHandler(this, QStringLiteral("WindowMinimize"), [this] { return _WindowMinimize_Action(); });
    dispatcher.SetWindowHandler(this, QStringLiteral("WindowZoom"), [this] { return _WindowZoom_Action(); });
    dispatcher.SetEnablingStep(this, [this] { Event_EnableMenuItems(); });
}

WindowMenuWindow::~WindowMenuWindow() = default;

app::SharedMenuBar* WindowMenuWindow::EffectiveMenuBar() const
{
    return mMenuBar ? mMenuBar : &app::CommonMenuBar::Instance();
}

void WindowMenuWindow::SetFixedContentSize(const QSize& size)
{
    if (QWidget* content = centralWidget())
        content->setFixedSize(size);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate(); // sized now, so that the window can be placed before it shows
}

QMenu* WindowMenuWindow::WindowMenu() const
{
    return EffectiveMenuBar()->Menu(QStringLiteral("WindowMenu"));
}

namespace {
bool gClosingForQuit = false;
}  // namespace

bool WindowMenuWindow::ClosingForQuit()
{
    return gClosingForQuit;
}

bool WindowMenuWindow::CloseOthersForQuit(const QWidget* except, std::function<void()> again)
{
    if (!platform::OpenDialogs::IsFree(except)) {
        platform::OpenDialogs::EndAll(std::move(again));
        return false;
    }
    QList<QPointer<WindowMenuWindow>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<WindowMenuWindow*>(widget);
        if (window && window != except && window->isVisible())
            windows.append(window);
    }
    // The front window first, then the newest.
    const QWidget* active = QApplication::activeWindow();
    std::sort(windows.begin(), windows.end(), [active](const auto& a, const auto& b) {
        if ((a == active) != (b == active))
            return a == active;
        return a->OpenOrder() > b->OpenOrder();
    });
    for (const QPointer<WindowMenuWindow>& window : windows) {
        if (!window || !window->isVisible())
            continue;  // gone with one closed before it
        // A window that asks is seen asking.
        window->raise();
        window->activateWindow();
        const QScopedValueRollback closing(gClosingForQuit, true);
        if (!window->close())
            return false;
    }
    return true;
}

bool WindowMenuWindow::_WindowMinimize_Action()
{
    showMinimized();
    return true;
}

bool WindowMenuWindow::_WindowZoom_Action()
{
    showMaximized();
    return true;
}

void WindowMenuWindow::Event_Maximize()
{
    mIsMaximized = true;
    mIsMinimized = false;
    emit Maximize();
}

void WindowMenuWindow::Event_Minimize()
{
    mIsMinimized = true;
    emit Minimize();
}

void WindowMenuWindow::Event_Restore()
{
    if (mIsMinimized)
        mIsMinimized = false;
    else
        mIsMaximized = false;
    emit Restore();
}

void WindowMenuWindow::Event_EnableMenuItems()
{
    emit EnableMenuItems();
    QMenu* menu = WindowMenu();
    if (!menu)
        return;
    QAction* minimize = nullptr;
    QAction* zoom = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("WindowMinimize"))
            minimize = action;
        if (action->objectName() == QLatin1String("WindowZoom"))
            zoom = action;
    }
    if (minimize && HasMinimizeButton)
        minimize->setEnabled(true);
    if (zoom && HasMaximizeButton && Resizable)
        zoom->setEnabled(true);
}

void WindowMenuWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (mOpened)
        return;
    mOpened = true;
    mClosing = false;
    static qint64 opened = 0;
    mOpenOrder = ++opened;
    for (QToolBar* toolbar : findChildren<QToolBar*>())
        new ToolbarKeyboardAccess(*toolbar);
    emit Open();
    if (QMenu* menu = WindowMenu())
        WindowMenuItem::BuildWindowMenu(*menu, 2);
}

bool WindowMenuWindow::event(QEvent* event)
{
    if (event->type() == QEvent::DeferredDelete && !platform::OpenDialogs::IsFree(this)) {
        // Run from the event loop once no dialog is open, so nothing of the window's lies beneath.
        // (A second deleteLater would be dropped: the framework keeps the first one as asked.)
        platform::OpenDialogs::CloseWhenFree(this, [this] { delete this; });
        return true;
    }
    return QMainWindow::event(event);
}

void WindowMenuWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    mOpened = false;
    mClosing = true;  // on its way out: left out of the list built now
    if (QMenu* menu = WindowMenu())
        WindowMenuItem::BuildWindowMenu(*menu, 2);
    emit Close();
}

void WindowMenuWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const Qt::WindowStates now = windowState();
    const Qt::WindowStates before = change->oldState();
    const bool minimized = now & Qt::WindowMinimized, wasMinimized = before & Qt::WindowMinimized;
    const bool maximized = now & Qt::WindowMaximized, wasMaximized = before & Qt::WindowMaximized;
    // A maximized window that is minimized keeps its maximized flag: coming back from the task bar
    // is a restore of the minimized state only.
    if (minimized && !wasMinimized)
        Event_Minimize();
    else if (wasMinimized && !minimized) {
        Event_Restore();
        if (!maximized && IsMaximized())
            Event_Restore();
    } else if (maximized && !wasMaximized)
        Event_Maximize();
    else if (wasMaximized && !maximized)
        Event_Restore();
}

WindowMenuItem::WindowMenuItem(WindowMenuWindow* window, QObject* parent) : QAction(parent), mLinkedWindow(window)
{
    connect(this, &QAction::triggered, this, [this] { Event_Action(); });
}

bool WindowMenuItem::Event_Action()
{
    if (mLinkedWindow) {
        // Brought back from the task bar as it was: a maximized window stays maximized.
        mLinkedWindow->setWindowState(mLinkedWindow->windowState() & ~Qt::WindowMinimized);
        mLinkedWindow->show();
        mLinkedWindow->raise();
        mLinkedWindow->activateWindow();
    }
    return true;
}

void WindowMenuItem::Event_EnableMenu(QMenu& menu)
{
    WindowMenuWindow* window = LinkedWindow();
    if (!window) {
        menu.removeAction(this);
        deleteLater();
        return;
    }
    if (isVisible() && !window->windowTitle().isEmpty()) {
        setText(MenuTitle(*window));
        setVisible(true);
        // Entries are not enabled by the menu's own step: each window listed can be chosen.
        setEnabled(true);
        setCheckable(true);
        setChecked(QApplication::activeWindow() == window);
    } else {
        setVisible(false);
    }
}

void WindowMenuItem::BuildWindowMenu(QMenu& menu, int first)
{
    FollowEntries(menu);
    const QList<QAction*> actions = menu.actions();
    for (int i = int(actions.size()) - 1; i >= first; --i) {
        menu.removeAction(actions[i]);
        if (actions[i]->parent() == &menu)
            actions[i]->deleteLater();
    }
    QList<WindowMenuWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<WindowMenuWindow*>(widget);
        if (window && window->IsListed())
            windows.append(window);
    }
    if (windows.isEmpty())
        return;
    std::sort(windows.begin(), windows.end(),
              [](const WindowMenuWindow* a, const WindowMenuWindow* b) { return a->OpenOrder() < b->OpenOrder(); });
    menu.addSeparator();
    for (WindowMenuWindow* window : windows) {
        auto* entry = new WindowMenuItem(window, &menu);
        entry->setText(MenuTitle(*window));
        menu.addAction(entry);
    }
}

}  // namespace lumo::ui::controls
