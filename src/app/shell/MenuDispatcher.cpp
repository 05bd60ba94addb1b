#include "app/shell/MenuDispatcher.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace lumo::app {

MenuDispatcher& MenuDispatcher::Instance()
{
    static auto* instance = new MenuDispatcher;
    return *instance;
}

void MenuDispatcher::SetApplicationHandler(const QString& name, Handler handler)
{
    if (handler)
        mAppHandlers.insert(name, std::move(handler));
    else
        mAppHandlers.remove(name);
}

void MenuDispatcher::SetWindowHandler(QWidget* window, const QString& name, Handler handler)
{
    WindowEntry& entry = mWindows[window];
    if (!entry.window) {
        entry.window = window;
        connect(window, &QObject::destroyed, this, [this, window] { mWindows.remove(window); });
    }
    entry.handlers.insert(name, std::move(handler));
}

void MenuDispatcher::SetEnablingStep(QWidget* window, EnablingStep step)
{
    WindowEntry& entry = mWindows[window];
    if (!entry.window) {
        entry.window = window;
        connect(window, &QObject::destroyed, this, [this, window] { mWindows.remove(window); });
    }
    entry.enabling = std::move(step);
}

QWidget* MenuDispatcher::FrontWindow()
{
    if (QWidget* active = QApplication::activeModalWidget())
        return active;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        if ((*it)->isVisible() && (*it)->isWindow() && !qobject_cast<QMenu*>(*it))
            return *it;
    }
    return nullptr;
}

bool MenuDispatcher::Choose(const QString& name)
{
    if (QWidget* front = FrontWindow()) {
        auto it = mWindows.find(front);
        if (it != mWindows.end()) {
            auto handler = it->handlers.constFind(name);
            if (handler != it->handlers.constEnd() && (*handler)())
                return true;
        }
    }
    // A dialog that blocks every window blocks their menus too, whichever way an item is chosen
    // (assistive technology reaches a blocked window's menu bar): only the dialog's own items
    // above, its Close, the quit (which ends the dialogs first) and the edits of its focused
    // field go on.
    if (const QWidget* modal = QApplication::activeModalWidget();
        modal && modal->windowModality() == Qt::ApplicationModal && name != QStringLiteral("FileClose") &&
        name != QStringLiteral("FileQuit") && !name.startsWith(QStringLiteral("Edit")))
        return false;
    if (auto handler = mAppHandlers.constFind(name); handler != mAppHandlers.constEnd() && (*handler)())
        return true;
    // Close acts on the front window as its close button does: a window that asks first, asks.
    if (name == QStringLiteral("FileClose")) {
        QWidget* front = FrontWindow();
        if (front)
            front->close();
        return front != nullptr;
    }
    if (name == QStringLiteral("FileQuit") && mQuit) {
        mQuit();
        return true;
    }
    return StandardEdit(name);
}

namespace {

// The paste goes through the field's own key handling, as Ctrl+V would: a field that takes only
// some texts (a number field) judges what is pasted, whichever way the user pastes.
void PasteAsTyped(QLineEdit& field)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(&field, &press);
}

}  // namespace

bool MenuDispatcher::StandardEdit(const QString& name)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        if (name == QStringLiteral("EditUndo")) line->undo();
        else if (name == QStringLiteral("EditCut")) line->cut();
        else if (name == QStringLiteral("EditCopy")) line->copy();
        else if (name == QStringLiteral("EditPaste")) PasteAsTyped(*line);
        else if (name == QStringLiteral("EditClear")) line->del();
        else if (name == QStringLiteral("EditSelectAll")) line->selectAll();
        else return false;
        return true;
    }
    auto edit = [&](auto* text) {
        if (name == QStringLiteral("EditUndo")) text->undo();
        else if (name == QStringLiteral("EditCut")) text->cut();
        else if (name == QStringLiteral("EditCopy")) text->copy();
        else if (name == QStringLiteral("EditPaste")) text->paste();
        else if (name == QStringLiteral("EditClear")) text->textCursor().removeSelectedText();
        else if (name == QStringLiteral("EditSelectAll")) text->selectAll();
        else return false;
        return true;
    };
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        return edit(plain);
    if (auto* rich = qobject_cast<QTextEdit*>(focus))
        return edit(rich);
    return false;
}

void MenuDispatcher::PrepareMenu(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        if (!action->property("autoEnable").toBool() && !action->isSeparator()) {
            action->setEnabled(false);
            if (action->isCheckable())
                action->setChecked(false);
        }
    }
    if (QWidget* front = FrontWindow()) {
        auto it = mWindows.find(front);
        if (it != mWindows.end() && it->enabling)
            it->enabling();
    }
}

}  // namespace lumo::app
