/*
 * Makes the event manager window on first request and hands out that same window until it is
 * closed.
 */
#include "ui/eventmanager/PlaceholderEventManagerWindow.h"

#include "app/shell/MenuBars.h"
#include "ui/eventmanager/EventManagerHistoryContainer.h"

#include <QPointer>

namespace lumo::ui::eventmanager {

namespace {
// QPointer turns null by itself when the closed window is deleted, which is how SharedInstance
// knows to make a new one.
QPointer<PlaceholderEventManagerWindow> gSharedInstance;
}

PlaceholderEventManagerWindow* PlaceholderEventManagerWindow::SharedInstance(events::HistoryManager& store)
{
    // While a window is open, `store` is ignored.
    if (!gSharedInstance)
        gSharedInstance = new PlaceholderEventManagerWindow(store);
    return gSharedInstance;
}

PlaceholderEventManagerWindow::PlaceholderEventManagerWindow(events::HistoryManager& store)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Event Manager"));
    app::CommonMenuBar::Instance().InstallOn(this);
    mHistory = new EventManagerHistoryContainer(store, this);
    setCentralWidget(mHistory);
    resize(698, 448);
}

}  // namespace lumo::ui::eventmanager
