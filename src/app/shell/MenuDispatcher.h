#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QMenu;

namespace lumo::app {

// Binds menu commands to handlers by item name. When the user chooses an item, the front
// window's handler for the name runs if it has one and returns true; otherwise the application
// object's handler runs. Before a menu is shown, items whose automatic enabling is off are
// disabled, then the front window's enabling step runs. The editing items with no handler act on
// the focused text control, Close with no handler closes the front window. Main thread only.
class MenuDispatcher final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool()>;
    using EnablingStep = std::function<void()>;

    static MenuDispatcher& Instance();

    void SetApplicationHandler(const QString& name, Handler handler);
    void SetWindowHandler(QWidget* window, const QString& name, Handler handler);
    void SetEnablingStep(QWidget* window, EnablingStep step);
    // The quit item's own action, used when no handler takes "FileQuit".
    void SetQuitAction(std::function<void()> quit) { mQuit = std::move(quit); }

    // Runs the command `name` as if chosen from the menu; true when something handled it.
    bool Choose(const QString& name);
    // Resets the items of `menu` whose automatic enabling is off, then runs the front window's step.
    void PrepareMenu(QMenu* menu);
    // The window whose handlers run: the active window, else the topmost visible window.
    static QWidget* FrontWindow();
    bool HasApplicationHandler(const QString& name) const { return mAppHandlers.contains(name); }

private:
    bool StandardEdit(const QString& name);

    QHash<QString, Handler> mAppHandlers;
    struct WindowEntry {
        QPointer<QWidget> window;
        QHash<QString, Handler> handlers;
        EnablingStep enabling;
    };
    QHash<QWidget*, WindowEntry> mWindows;
    std::function<void()> mQuit;
};

}  // namespace lumo::app
