#include "ui/controls/KeyboardMenus.h"

#include "platform/gui/WidgetDialogService.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace lumo::ui::controls::KeyboardMenus {

namespace {

// Highlights the menu's first item as it shows, once.
class HighlightOnShow final : public QObject {
public:
    explicit HighlightOnShow(QMenu& menu) : QObject(&menu) { menu.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            HighlightFirstItem(*static_cast<QMenu*>(watched));
            deleteLater();
            watched->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }
};

// Tells how the button was last pressed: a mouse press before the menu shows makes it the
// mouse's; anything else (Space, assistive technology's "show menu") the keyboard's.
class ButtonMenuWatch final : public QObject {
public:
    explicit ButtonMenuWatch(QToolButton& button) : QObject(&button), mButton(&button)
    {
        button.installEventFilter(this);
        Follow(button.menu());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == mButton) {
            if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
                mByMouse = true;
            else if (event->type() == QEvent::KeyPress)
                mByMouse = false;
            // A menu set or replaced since: followed from its first showing.
            if (mButton->menu() != mMenu)
                Follow(mButton->menu());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Follow(QMenu* menu)
    {
        if (mMenu)
            disconnect(mMenu, nullptr, this, nullptr);
        mMenu = menu;
        if (!menu)
            return;
        connect(menu, &QMenu::aboutToShow, this, [this] {
            if (!mByMouse && mMenu)
                new HighlightOnShow(*mMenu);
            mByMouse = false;
        });
    }

    QPointer<QToolButton> mButton;
    QPointer<QMenu> mMenu;
    bool mByMouse = false;
};

} // namespace

void HighlightFirstItem(QMenu& menu)
{
    for (QAction* item : menu.actions()) {
        if (item->isVisible() && item->isEnabled() && !item->isSeparator()) {
            menu.setActiveAction(item);
            return;
        }
    }
}

QAction* Run(QMenu& menu, const QPoint& where, bool byKeys)
{
    // Gone once the menu has shown; a menu with nothing to show leaves it for no later showing.
    QPointer<HighlightOnShow> highlight = byKeys ? new HighlightOnShow(menu) : nullptr;
    QAction* chosen = platform::RunPopupMenu(menu, where, menu.parentWidget());
    delete highlight.data();
    return chosen;
}

void OpenAtFirstItemByKeys(QToolButton& button)
{
    new ButtonMenuWatch(button);
}

} // namespace lumo::ui::controls::KeyboardMenus
