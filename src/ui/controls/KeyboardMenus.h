#pragma once

class QAction;
class QMenu;
class QPoint;
class QToolButton;

namespace lumo::ui::controls::KeyboardMenus {

// A menu opened from the keyboard (or by assistive technology) shows its first item highlighted,
// as the menu bar's menus do, so that Return chooses it and the arrows go on from it; a menu
// opened by the mouse highlights nothing until the pointer moves over it. Main thread.

// Highlights the first item that can be chosen (visible, enabled, not a separator); none: nothing.
void HighlightFirstItem(QMenu& menu);
// Shows `menu` at `where` and waits for the choice, as QMenu::exec does, with its first item
// highlighted when it is opened `byKeys`. The chosen item, null when none.
QAction* Run(QMenu& menu, const QPoint& where, bool byKeys);
// The button's menu, shown once the button is pressed by a key (Space) or by assistive technology,
// opens with its first item highlighted; pressed by the mouse, with none. Call once the button
// has its menu; a menu set later is followed too.
void OpenAtFirstItemByKeys(QToolButton& button);

} // namespace lumo::ui::controls::KeyboardMenus
