#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace lumo::app {

// One item of a menu as the menu tables give it. `shortcut` is written with "Cmd" for the
// primary modifier (Ctrl here) and "Option" for Alt.
struct MenuItemDefinition {
    QString name;
    QString caption;  // "-" makes a separator
    QString shortcut;
    bool autoEnable = true;
    bool checkable = false;
};

// A shared menu bar: its menus and actions are built once and shown by every window that
// installs it (each window gets its own QMenuBar holding the same menus). Items are QActions
// whose objectName is the item name; choosing one runs the MenuDispatcher. Main thread only.
class SharedMenuBar : public QObject {
    Q_OBJECT
public:
    // The action of the item `name`, or null.
    QAction* Item(const QString& name) const;
    // The menus in bar order; each menu's objectName is its item name ("FileMenu", ...).
    const QList<QMenu*>& Menus() const { return mMenus; }
    QMenu* Menu(const QString& name) const;
    // Makes a menu bar for `window` showing the shared menus and sets it on the window when it is
    // a QMainWindow (else the caller places it).
    QMenuBar* InstallOn(QWidget* window);

    // "Cmd+Shift+I" -> Ctrl+Shift+I in portable text.
    static QString PortableShortcut(const QString& shortcut);

protected:
    explicit SharedMenuBar(QObject* parent = nullptr);
    void AddMenu(const QString& name, const QString& caption, const QList<MenuItemDefinition>& items);

private:
    QList<QMenu*> mMenus;
};

// The full bar of ordinary windows: File, Edit, Window and Help.
class CommonMenuBar final : public SharedMenuBar {
    Q_OBJECT
public:
    static CommonMenuBar& Instance();
    static QList<MenuItemDefinition> FileItems();
    static QList<MenuItemDefinition> EditItems();
    static QList<MenuItemDefinition> WindowItems();
    static QList<MenuItemDefinition> HelpItems();

private:
    CommonMenuBar();
};

// The bar of modal dialogs: the Edit menu only.
class ModalMenuBar final : public SharedMenuBar {
    Q_OBJECT
public:
    static ModalMenuBar& Instance();
    static QList<MenuItemDefinition> EditItems();

private:
    ModalMenuBar();
};

}  // namespace lumo::app
