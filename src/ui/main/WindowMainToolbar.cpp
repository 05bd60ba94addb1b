#include "ui/main/WindowMainToolbar.h"

#include "ui/controls/AccessibleControls.h"
#include "ui/controls/KeyboardMenus.h"
#include "ui/controls/RetinaExtensions.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QSizePolicy>
#include <QToolButton>

namespace lumo::ui::main {

namespace {

QPixmap Icon(const QWidget* window, const QString& picture)
{
    if (picture.isEmpty())
        return {};
    return controls::RetinaExtensions::PictureFor(window, picture, controls::RetinaExtensions::Picture);
}

}  // namespace

WindowMainToolbar::WindowMainToolbar(QWidget* parent) : QToolBar(QStringLiteral("Toolbar"), parent)
{
    controls::AccessibleControls::Install();  // before any of its buttons is asked for its interface
    setObjectName(QStringLiteral("WindowMainToolbar1"));
    controls::AccessibleControls::NameToolbarOverflowButton(*this);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(32, 32));
    auto* space = new QWidget(this);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mSpace = addWidget(space);
    mSpace->setObjectName(QStringLiteral("ToolItem3"));
    mSpace->setText(QStringLiteral("Untitled"));
    ToolItemPauseMeters = addAction(QStringLiteral("Start Reading"));
    ToolItemPauseMeters->setObjectName(QStringLiteral("ToolItemPauseMeters"));
    ToolItemToggleDisplay = addAction(QStringLiteral("Show Dashboard"));
    ToolItemToggleDisplay->setObjectName(QStringLiteral("ToolItemToggleDisplay"));
    ReportingButton = addAction(QStringLiteral("Events"));
    ReportingButton->setObjectName(QStringLiteral("ReportingButton"));
    for (QAction* item : {ToolItemPauseMeters, ToolItemToggleDisplay, ReportingButton}) {
        item->setToolTip(QString());
        connect(item, &QAction::triggered, this, [this, item] { emit ItemAction(item); });
    }
}

QAction* WindowMainToolbar::Item(int position) const
{
    const QList<QAction*> items = actions();
    return position >= 0 && position < items.size() ? items.at(position) : nullptr;
}

void WindowMainToolbar::Open()
{
    if (mMeterItem)
        return;
    mMetersMenu = new QMenu(this);
    mMetersMenu->setObjectName(QStringLiteral("MetersMenu"));
    mMeterItem = new QAction(QStringLiteral("Meters"), this);
    mMeterItem->setObjectName(QStringLiteral("Meter"));
    mMeterItem->setIcon(Icon(window(), QStringLiteral("PictureMeters.png")));
    insertAction(Item(0), mMeterItem);
    mMetersButton = qobject_cast<QToolButton*>(widgetForAction(mMeterItem));
    if (mMetersButton) {
        mMetersButton->setObjectName(QStringLiteral("Meter"));
        mMetersButton->setPopupMode(QToolButton::InstantPopup);
        // Reached with Tab from the start, as the other buttons are once polished. The window sets
        // its lists' Tab order right after this, and Qt takes an order as already set when nothing
        // between the two widgets takes focus, wrapping around the window: with this button (made
        // after the lists) not yet reachable, readings → values was skipped, and Tab from the
        // readings came here.
        mMetersButton->setFocusPolicy(Qt::TabFocus);
        // The menu belongs to the button, not its item: only then does the accessibility bus
        // offer "show menu" on it (an instant popup offers no other action), and, as the button's
        // child, its items are on the bus while it is open.
        mMetersMenu->setParent(mMetersButton, mMetersMenu->windowFlags());
        mMetersButton->setMenu(mMetersMenu);
        controls::KeyboardMenus::OpenAtFirstItemByKeys(*mMetersButton);
        // An interface made for the button before it had its menu is made again with the menu.
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(mMetersButton))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    SetCaption(ToolItemPauseMeters, ToolItemPauseMeters->text(), QStringLiteral("PictureStart.png"));
    SetCaption(ToolItemToggleDisplay, ToolItemToggleDisplay->text(), QStringLiteral("PictureShowDashboard.png"));
    SetCaption(ReportingButton, ReportingButton->text(), QStringLiteral("PictureShowEvents.png"));
}

void WindowMainToolbar::SetCaption(QAction* item, const QString& caption, const QString& picture)
{
    item->setText(caption);
    item->setIcon(Icon(window(), picture));
}

QList<MetersMenuEntry> WindowMainToolbar::MetersMenuEntries(MeterSelection selection)
{
    QList<MetersMenuEntry> entries;
    entries.append({QStringLiteral("Add Meter\u2026"), QStringLiteral("createmeter"), QStringLiteral("PictureMeterAdd.png")});
    if (selection == MeterSelection::Meter) {
        entries.append({QStringLiteral("Edit Meter\u2026"), QStringLiteral("editmeter"), QStringLiteral("PictureMeterEdit.png")});
        entries.append({QStringLiteral("Remove Meter"), QStringLiteral("deletemeter"), QStringLiteral("PictureMeterDelete.png")});
    }
    entries.append({QStringLiteral("-"), QString(), QString()});
    entries.append({QStringLiteral("New Group\u2026"), QStringLiteral("creategroup"), QString()});
    if (selection == MeterSelection::Group) {
        entries.append({QStringLiteral("Rename Group\u2026"), QStringLiteral("renamegroup"), QString()});
        entries.append({QStringLiteral("Delete Group"), QStringLiteral("deletegroup"), QString()});
    }
    return entries;
}

void WindowMainToolbar::RebuildMetersMenu(MeterSelection selection)
{
    if (!mMetersMenu)
        return;
    mMetersMenu->clear();
    for (const MetersMenuEntry& entry : MetersMenuEntries(selection)) {
        if (entry.caption == QLatin1String("-")) {
            mMetersMenu->addSeparator();
            continue;
        }
        QAction* action = mMetersMenu->addAction(entry.caption);
        action->setObjectName(entry.tag);
        action->setData(entry.tag);
        if (!entry.picture.isEmpty())
            action->setIcon(controls::RetinaExtensions::Picture(entry.picture));
        const QString tag = entry.tag;
        connect(action, &QAction::triggered, this, [this, tag] { emit DropDownMenuAction(QStringLiteral("Meter"), tag); });
    }
}

}  // namespace lumo::ui::main
