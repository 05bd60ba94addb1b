/*
 * Builds menus from item tables and lets several windows show the same QMenu and QAction objects.
 * Choosing an item passes its name to the MenuDispatcher, which finds the handler at that moment,
 * so handlers can be registered after the menus exist. Opening a menu first lets the dispatcher
 * refresh its items. Because the actions are shared, a tick or enabled state set for one window
 * shows in all of them until the next refresh.
 */
#include "app/shell/MenuBars.h"

#include "app/shell/MenuDispatcher.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace lumo::app {

SharedMenuBar::SharedMenuBar(QObject* parent) : QObject(parent) {}

QString SharedMenuBar::PortableShortcut(const QString& shortcut)
{
    // Each part is compared whole: "Option+Cmd+X" becomes "Alt+Ctrl+X", while other parts such as
    // "Shift" pass unchanged. Since plus signs separate the parts, the key itself can't be written
    // as "+".
    QStringList parts = shortcut.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    for (QString& part : parts) {
        if (part == QStringLiteral("Cmd"))
            part = QStringLiteral("Ctrl");
        else if (part == QStringLiteral("Option"))
            part = QStringLiteral("Alt");
    }
    return parts.join(QLatin1Char('+'));
}

void SharedMenuBar::AddMenu(const QString& name, const QString& caption, const QList<MenuItemDefinition>& items)
{
    auto* menu = new QMenu(caption);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    // The menu has no parent widget, so its life is tied to this object here. The menu is also the
    // connection's context: if it is deleted earlier, the connection goes with it and nothing is
    // deleted twice.
    connect(this, &QObject::destroyed, menu, [menu] { delete menu; });
    for (const MenuItemDefinition& entry : items) {
        QAction* action = nullptr;
        if (entry.caption == QStringLiteral("-")) {
            action = menu->addSeparator();
        } else {
            action = menu->addAction(entry.caption);
            if (!entry.shortcut.isEmpty())
                action->setShortcut(QKeySequence(PortableShortcut(entry.shortcut)));
            action->setCheckable(entry.checkable);
            // Items without automatic enabling start disabled and wait for a window's enabling
            // step.
            action->setEnabled(entry.autoEnable);
            const QString itemName = entry.name;
            connect(action, &QAction::triggered, this, [itemName] { MenuDispatcher::Instance().Choose(itemName); });
        }
        action->setObjectName(entry.name);
        // MenuDispatcher::PrepareMenu reads this property to decide which items to disable before
        // the menu opens.
        action->setProperty("autoEnable", entry.autoEnable);
    }
    connect(menu, &QMenu::aboutToShow, this, [menu] { MenuDispatcher::Instance().PrepareMenu(menu); });
    mMenus.append(menu);
}

QAction* SharedMenuBar::Item(const QString& name) const
{
    // Menu names and item names share one lookup. The first match in bar order wins, and a menu's
    // own name is tried before its items.
    for (QMenu* menu : mMenus) {
        if (menu->objectName() == name)
            return menu->menuAction();
        for (QAction* action : menu->actions()) {
            if (action->objectName() == name)
                return action;
        }
    }
    return nullptr;
}

QMenu* SharedMenuBar::Menu(const QString& name) const
{
    for (QMenu* menu : mMenus) {
        if (menu->objectName() == name)
            return menu;
    }
    return nullptr;
}

QMenuBar* SharedMenuBar::InstallOn(QWidget* window)
{
    // The bar belongs to the window, but adding a menu to it does not transfer the menu. Closing
    // one window therefore leaves the menus intact for the others.
    auto* bar = new QMenuBar(window);
    for (QMenu* menu : mMenus)
        bar->addMenu(menu);
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->setMenuBar(bar);
    return bar;
}

CommonMenuBar::CommonMenuBar()
{
    AddMenu(QStringLiteral("FileMenu"), QStringLiteral("&File"), FileItems());
    AddMenu(QStringLiteral("EditMenu"), QStringLiteral("&Edit"), EditItems());
    AddMenu(QStringLiteral("WindowMenu"), QStringLiteral("&Window"), WindowItems());
    AddMenu(QStringLiteral("HelpMenu"), QStringLiteral("&Help"), HelpItems());
}

CommonMenuBar& CommonMenuBar::Instance()
{
    // Created on first use and never deleted, so no menu is destroyed during static cleanup, after
    // the QApplication has gone.
    static auto* instance = new CommonMenuBar;
    return *instance;
}

QList<MenuItemDefinition> CommonMenuBar::FileItems()
{
    // The last two values are automatic enabling and checkable. "Restart On Login" has them as
    // false and true: it is disabled and unticked before each opening until an enabling step sets
    // both.
    return {
        {QStringLiteral("FileExport"), QStringLiteral("Export..."), {}, true, false},
        {QStringLiteral("FileDatabaseManager"), QStringLiteral("Database Manager..."), {}, true, false},
        {QStringLiteral("FileRestartOnLogin"), QStringLiteral("Restart On Login"), {}, false, true},
        {QStringLiteral("FileClose"), QStringLiteral("&Close"), QStringLiteral("Cmd+W"), true, false},
        {QStringLiteral("FileQuit"), QStringLiteral("&Quit"), QStringLiteral("Cmd+Q"), true, false},
    };
}

QList<MenuItemDefinition> CommonMenuBar::EditItems()
{
    // With the default automatic enabling these stay enabled; when no handler takes them, the
    // dispatcher applies them to the focused text control. Separators need names too, and
    // ModalMenuBar relies on the positions in this list.
    return {
        {QStringLiteral("EditUndo"), QStringLiteral("&Undo"), QStringLiteral("Cmd+Z")},
        {QStringLiteral("UntitledMenu1"), QStringLiteral("-"), {}},
        {QStringLiteral("EditCut"), QStringLiteral("Cu&t"), QStringLiteral("Cmd+X")},
        {QStringLiteral("EditCopy"), QStringLiteral("&Copy"), QStringLiteral("Cmd+C")},
        {QStringLiteral("EditPaste"), QStringLiteral("&Paste"), QStringLiteral("Cmd+V")},
        {QStringLiteral("EditClear"), QStringLiteral("&Delete"), {}},
        {QStringLiteral("UntitledMenu0"), QStringLiteral("-"), {}},
        {QStringLiteral("EditSelectAll"), QStringLiteral("Select &All"), QStringLiteral("Cmd+A")},
    };
}

QList<MenuItemDefinition> CommonMenuBar::WindowItems()
{
    // Both are disabled each time the menu opens unless the front window's enabling step turns
    // them on.
    return {
        {QStringLiteral("WindowMinimize"), QStringLiteral("Minimize"), QStringLiteral("Cmd+M"), false, false},
        {QStringLiteral("WindowZoom"), QStringLiteral("Zoom"), {}, false, false},
    };
}

QList<MenuItemDefinition> CommonMenuBar::HelpItems()
{
    return {
        {QStringLiteral("HelpNimboDataMonitor"), QStringLiteral("Nimbo Data Monitor"), {}},
        {QStringLiteral("HelpHexViewer"), QStringLiteral("Hex Inspector"), QStringLiteral("Cmd+Shift+I")},
        {QStringLiteral("HelpDiagnosticInformation"), QStringLiteral("Send Diagnostic Information"), {}},
        {QStringLiteral("HelpOptimizeDatabase"), QStringLiteral("Optimize Database\u2026"), {}},
        {QStringLiteral("HelpCreateBackup"), QStringLiteral("Create Database Backup\u2026"), {}},
        {QStringLiteral("HelpRevisionNotes"), QStringLiteral("Revision Notes"), {}},
        {QStringLiteral("HelpTutorialsandSupport"), QStringLiteral("Tutorials and Support"), {}},
        {QStringLiteral("HelpFeedback"), QStringLiteral("Feedback"), {}},
        {QStringLiteral("HelpAboutVantrelLumo"), QStringLiteral("&About Vantrel Lumo"), {}},
    };
}

ModalMenuBar::ModalMenuBar()
{
    AddMenu(QStringLiteral("EditMenu"), QStringLiteral("&Edit"), EditItems());
}

ModalMenuBar& ModalMenuBar::Instance()
{
    static auto* instance = new ModalMenuBar;
    return *instance;
}

QList<MenuItemDefinition> ModalMenuBar::EditItems()
{
    QList<MenuItemDefinition> items = CommonMenuBar::EditItems();
    // Positions 1 and 6 are the two separators, counted from Undo at 0. Adding or moving an entry
    // in the common list means adjusting these indexes.
    items[1].name = QStringLiteral("EditSeparator1");
    items[6].name = QStringLiteral("EditSeparator2");
    return items;
}

}  // namespace lumo::app
