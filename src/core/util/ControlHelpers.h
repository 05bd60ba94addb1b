#pragma once

#include "core/util/RuntimeException.h"
#include "core/util/StringExtensions.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <algorithm>

// Helpers for pop-up menus, toolbars, control arrays, colours and sortable lists. The control
// helpers are templates over the Qt widget classes (QComboBox, QToolBar, QWidget) so that the core
// needs no widget library; they run on the main thread.
namespace lumo::core::GlobalMethods {
// The characters a file name must not contain: exactly ":".
QStringList GetInvalidFileNameCharacters();

// The number of widgets in the control's window whose object name equals the control's, minus 1;
// -1 for a missing control.
template <class Widget>
qint64 UBound(const Widget* control)
{
    if (!control)
        return -1;
    const auto* window = control->window();
    qint64 count = window->objectName().compare(control->objectName(), Qt::CaseInsensitive) == 0 ? 1 : 0;
    for (const auto* child : window->template findChildren<const Widget*>())
        if (child->objectName().compare(control->objectName(), Qt::CaseInsensitive) == 0)
            ++count;
    return count - 1;
}
}  // namespace lumo::core::GlobalMethods

namespace lumo::core::PopupMenuExtensions {
template <class Menu>
void AddRow(Menu* menu, const QString& text, const QVariant& tag)
{
    if (!menu)
        throw NilObjectException();
    menu->addItem(text);
    menu->setItemData(menu->count() - 1, tag);
}
template <class Menu>
qint64 LastIndex(const Menu* menu)
{
    if (!menu)
        throw NilObjectException();
    return menu->count() - 1;
}
template <class Menu>
void SelectByTag(Menu* menu, const QVariant& value)
{
    if (!menu)
        throw NilObjectException();
    for (int i = 0; i < menu->count(); ++i) {
        if (menu->itemData(i) == value) {
            menu->setCurrentIndex(i);
            return;
        }
    }
    menu->setCurrentIndex(-1);
}
template <class Menu>
void SelectByValue(Menu* menu, const QString& text)
{
    if (!menu)
        throw NilObjectException();
    for (int i = 0; i < menu->count(); ++i) {
        if (StringExtensions::StringEquals(menu->itemText(i), text)) {
            menu->setCurrentIndex(i);
            return;
        }
    }
    menu->setCurrentIndex(-1);
}
}  // namespace lumo::core::PopupMenuExtensions

namespace lumo::core::ToolbarExtensions {
// Removes every item (action) whose object name equals `name`.
template <class Toolbar>
void Remove(Toolbar* toolbar, const QString& name)
{
    if (!toolbar)
        throw NilObjectException();
    for (auto* action : toolbar->actions())
        if (StringExtensions::StringEquals(action->objectName(), name))
            toolbar->removeAction(action);
}
}  // namespace lumo::core::ToolbarExtensions

namespace lumo::core::Colors {
// The colour with its HSV value lowered (raised, at most to full) by `percentage`, and an alpha
// made from `transparency` (0 opaque, 1 fully transparent; transparency byte min(255, 255 × t)).
// The result is a QColor, whose alpha is opacity: 255 minus the transparency byte.
QColor DarkerColor(const QColor& color, double percentage, double transparency);
QColor LighterColor(const QColor& color, double percentage, double transparency);
}  // namespace lumo::core::Colors

namespace lumo::core::SortModule {
// The role of an object with a stored sort order (meters, meter groups).
class Sortable {
public:
    virtual ~Sortable();
    virtual qint64 SortOrder() const = 0;
    virtual void SetSortOrder(qint64 value) = 0;
};

// Sorts ascending by SortOrder (stable). `Ptr` is any pointer-like type to a Sortable.
template <class Ptr>
void Sort(QList<Ptr>& items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const Ptr& a, const Ptr& b) { return a->SortOrder() < b->SortOrder(); });
}

// Moves the item at `from` to `to` and renumbers every SortOrder to its index.
template <class Ptr>
void MoveItem(QList<Ptr>& items, qint64 from, qint64 to)
{
    if (from < 0 || from >= items.size())
        throw OutOfBoundsException();
    if (from != to) {
        Ptr item = items.takeAt(from);
        if (from < to)
            --to;
        if (to < items.size() - 1)
            items.insert(std::max<qint64>(to, 0), item);
        else
            items.append(item);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items[i])
            throw NilObjectException();
        items[i]->SetSortOrder(i);
    }
}
}  // namespace lumo::core::SortModule
