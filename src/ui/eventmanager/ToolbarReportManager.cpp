/*
 * Builds a fixed toolbar from two stretching spacers with checkable actions between them. The
 * action's checkable flag tells buttons from spacers, and its object name is the key that leads to
 * its picture. The toolbar does not switch pages or set icons itself; the window that owns it does
 * both through the public actions and static helpers.
 */
#include "ui/eventmanager/ToolbarReportManager.h"

#include "ui/controls/RetinaExtensions.h"

#include <QAction>
#include <QHash>
#include <QPixmap>
#include <QWidget>

// Kept outside the namespace because Q_INIT_RESOURCE declares an external function and does not
// work inside one.
static void InitEventManagerResources()
{
    Q_INIT_RESOURCE(EventManagerResources);
}

namespace lumo::ui::eventmanager {

ToolbarReportManager::ToolbarReportManager(QWidget* parent) : QToolBar(QStringLiteral("Event Manager"), parent)
{
    setObjectName(QStringLiteral("ViewToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setContextMenuPolicy(Qt::PreventContextMenu);
    ToolItem1 = AddSpace(QStringLiteral("ToolItem1"));
    ReportsButton = AddButton(QStringLiteral("ReportsButton"), QStringLiteral("Reports"));
    TriggersButton = AddButton(QStringLiteral("TriggersButton"), QStringLiteral("Triggers"));
    EmailButton = AddButton(QStringLiteral("EmailButton"), QStringLiteral("E-Mail"));
    HistoryButton = AddButton(QStringLiteral("HistoryButton"), QStringLiteral("History"));
    ToolItem4 = AddSpace(QStringLiteral("ToolItem4"));
}

QList<QAction*> ToolbarReportManager::Items() const
{
    return {ToolItem1, ReportsButton, TriggersButton, EmailButton, HistoryButton, ToolItem4};
}

bool ToolbarReportManager::IsButton(const QAction* item)
{
    // AddButton sets the checkable flag and AddSpace does not, so a new item made checkable would
    // count as a page button. A null item gives false.
    return item && item->isCheckable();
}

QString ToolbarReportManager::PictureName(const QString& buttonName)
{
    static const QHash<QString, QString> pictures = {
        {QStringLiteral("ReportsButton"), QStringLiteral("PictureEventsReport")},
        {QStringLiteral("TriggersButton"), QStringLiteral("PictureEventsTrigger")},
        {QStringLiteral("EmailButton"), QStringLiteral("PictureEventsEmail")},
        {QStringLiteral("HistoryButton"), QStringLiteral("PictureShowEvents")},
    };
    // An unknown name gives an empty string, which the window takes as "no icon".
    return pictures.value(buttonName);
}

QPixmap ToolbarReportManager::Picture(const QString& fileName)
{
    return controls::RetinaExtensions::ResourcePicture(QStringLiteral(":/eventmanager/") + fileName,
                                                       InitEventManagerResources);
}

QAction* ToolbarReportManager::AddSpace(const QString& name)
{
    auto* space = new QWidget(this);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    space->setFocusPolicy(Qt::NoFocus);
    // The toolbar wraps the widget in an action; name and text go on that action because Items
    // hands out actions, not widgets.
    QAction* item = addWidget(space);
    item->setObjectName(name);
    item->setText(QStringLiteral("Untitled"));
    return item;
}

QAction* ToolbarReportManager::AddButton(const QString& name, const QString& caption)
{
    auto* item = new QAction(caption, this);
    // PictureName and the window's view switching both match this name, so renaming a button means
    // changing all three places.
    item->setObjectName(name);
    item->setCheckable(true);
    item->setChecked(false);
    item->setEnabled(true);
    addAction(item);
    // The tool button exists only once the action has been added, so this must follow addAction.
    if (QWidget* button = widgetForAction(item))
        button->setFocusPolicy(Qt::TabFocus);  // reached with the Tab key like any other control
    return item;
}

}  // namespace lumo::ui::eventmanager
