/*
 * Hosts the four event manager pages in one window and keeps toolbar, visible page and modified
 * mark in step. A toggled toolbar action goes through ViewToolbar_Action to SetCurrentView, which
 * changes the page, sets the buttons and recomputes the mark. Pages report back by signals when
 * their edits change, and the e-mail page can also ask for the window to close. Closing first asks
 * the editable pages in turn, and one refusal keeps the window open.
 */
#include "ui/eventmanager/WindowReportManager.h"

#include "core/util/Clock.h"
#include "platform/gui/WindowPlacement.h"
#include "ui/controls/AccessibleControls.h"
#include "ui/controls/RetinaExtensions.h"
#include "ui/controls/ScreenUtilities.h"
#include "ui/eventmanager/EventManagerEmailContainer.h"
#include "ui/eventmanager/EventManagerHistoryContainer.h"
#include "ui/eventmanager/EventManagerReportsContainer.h"
#include "ui/eventmanager/EventManagerTriggersContainer.h"
#include "ui/eventmanager/ToolbarReportManager.h"

#include <QCloseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>

namespace lumo::ui::eventmanager {

namespace {
// Becomes null by itself when the window is deleted after closing, so the next SharedInstance call
// builds a new one instead of returning a dead pointer.
QPointer<WindowReportManager> gSharedInstance;
constexpr int kWidth = 980;
constexpr int kHeight = 610;
}  // namespace

WindowReportManager* WindowReportManager::SharedInstance(events::HistoryManager& store)
{
    // The store is used just when a window is created; while one exists the argument is ignored,
    // and the window is returned without being shown or raised again.
    if (!gSharedInstance) {
        gSharedInstance = new WindowReportManager(store);
        gSharedInstance->show();
    }
    return gSharedInstance;
}

WindowReportManager::WindowReportManager(events::HistoryManager& store) : WindowMenuWindow(nullptr, 0)
{
    setObjectName(QStringLiteral("WindowReportManager"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The placeholder carries the document-modified mark; the title itself is "Event Manager".
    setWindowTitle(QStringLiteral("Event Manager[*]"));

    mViewToolbar = new ToolbarReportManager(this);
    addToolBar(mViewToolbar);
    // A button changes state by a click, the keyboard or an accessibility tool's toggle alike.
    for (QAction* item : mViewToolbar->Items())
        if (ToolbarReportManager::IsButton(item))
            connect(item, &QAction::toggled, this, [this, item] { ViewToolbar_Action(item); });

    mPagePanel1 = new QStackedWidget(this);
    mPagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    mPagePanel1->setMinimumSize(kWidth, kHeight);
    // The pages scroll where the screen is shorter than the window's designed height.
    mPages = new QScrollArea(this);
    mPages->setObjectName(QStringLiteral("Pages"));
    mPages->setWidget(mPagePanel1);
    mPages->setWidgetResizable(true);
    mPages->setFrameShape(QFrame::NoFrame);
    mPages->setFocusPolicy(Qt::NoFocus); // Tab goes to the page's controls, which scroll into view
    // Holds the scroll area at the full page size while adjustSize measures the window below. The
    // limit is lifted once mDesignSize is recorded, otherwise the pages could not shrink and
    // scroll on a small screen.
    mPages->setMinimumSize(mPagePanel1->minimumSize());
    setCentralWidget(mPages);

    mReportsContainer = new EventManagerReportsContainer(store);
    mReportsContainer->setObjectName(QStringLiteral("ReportsContainer"));
    mTriggersContainer = new EventManagerTriggersContainer();
    mTriggersContainer->setObjectName(QStringLiteral("TriggersContainer"));
    mEmailContainer = new EventManagerEmailContainer(core::Clock::System());
    mEmailContainer->setObjectName(QStringLiteral("EmailContainer"));
    mHistoryContainer = new EventManagerHistoryContainer(store);
    mHistoryContainer->setObjectName(QStringLiteral("HistoryContainer"));
    // The order of this list sets each page's index in the stack. SetCurrentView and CurrentView
    // convert directly between that index and Views, so the order must match the enum.
    for (EventManagerContainer* page : std::initializer_list<EventManagerContainer*>{
             mReportsContainer, mTriggersContainer, mEmailContainer, mHistoryContainer}) {
        page->setFocusPolicy(Qt::NoFocus);
        mPagePanel1->addWidget(page);
    }
    controls::AccessibleControls::LabelListsByTheirCaptions(*mPagePanel1);
    controls::AccessibleControls::LabelFieldsByTheirCaptions(*mPagePanel1);
    // The history page is left out here, as it is in CheckWindowModified and CancelClose: it takes
    // no part in the modified mark or the closing question.
    for (EventManagerContainer* page : std::initializer_list<EventManagerContainer*>{mReportsContainer, mTriggersContainer, mEmailContainer})
        connect(page, &EventManagerContainer::ModificationStateChanged, this, [this] { CheckWindowModified(); });
    // Queued: the page asks from inside its own closing question or a save it finished.
    connect(mEmailContainer, &EventManagerContainer::ShouldClose, this, [this] { close(); }, Qt::QueuedConnection);

    ViewToolbar_Open(); // its pictures first: the designed size holds the toolbar with them
    adjustSize();
    // Recorded before any fitting, so FitTo works from the full design and not from a size already
    // reduced for a screen.
    mDesignSize = size();
    mPages->setMinimumSize(0, 0);
    setMaximumSize(32000, 32000);
    FitTo(controls::ScreenUtilities::MainScreenArea());
    platform::CenterOnMainScreen(*this);

    // Each Open signal returns the window to the reports page; the direct call below sets the same
    // state for the construction itself.
    connect(this, &WindowMenuWindow::Open, this, [this] { SetCurrentView(Reports); });
    SetCurrentView(Reports);
}

void WindowReportManager::FitTo(const QRect& available)
{
    const QSize fitted = controls::ScreenUtilities::FittedDesignSize(*this, mDesignSize, available, mPages);
    setMinimumSize(fitted);  // grows, never shrinks below what the screen holds of its design
    resize(fitted);
}

WindowReportManager::Views WindowReportManager::CurrentView() const
{
    // Relies on the stack never being empty, which holds once the constructor has added the pages.
    return static_cast<Views>(mPagePanel1->currentIndex());
}

void WindowReportManager::SetCurrentView(Views view)
{
    // setChecked emits toggled, which leads back to ViewToolbar_Action. Without this flag, going
    // from Reports to Email would uncheck ReportsButton, and that signal would select Reports
    // again in the middle of the switch.
    mIsSwitchingViews = true;
    mPagePanel1->setCurrentIndex(view);
    // Indexed by the view, so these names must keep the order of Views and equal the object names
    // the toolbar gives its buttons.
    static const QString names[] = {QStringLiteral("ReportsButton"), QStringLiteral("TriggersButton"),
                                    QStringLiteral("EmailButton"), QStringLiteral("HistoryButton")};
    for (QAction* item : mViewToolbar->Items()) {
        if (!ToolbarReportManager::IsButton(item))
            continue;
        const bool pushed = item->objectName() == names[view];
        if (item->isChecked() != pushed)
            item->setChecked(pushed);
    }
    mIsSwitchingViews = false;
    // The mark belongs to the visible page, so it has to be worked out again after each switch.
    CheckWindowModified();
}

void WindowReportManager::CheckWindowModified()
{
    const Views view = CurrentView();
    // Edits on a hidden page do not show in the mark. With changed triggers and the history page
    // in front, the title is unmarked, yet CancelClose still asks the triggers page.
    const bool modified = (view == Reports && mReportsContainer->Modified())
                          || (view == Triggers && mTriggersContainer->Modified())
                          || (view == Email && mEmailContainer->Modified());
    setWindowModified(modified);
}

void WindowReportManager::ViewToolbar_Open()
{
    for (QAction* item : mViewToolbar->Items()) {
        if (!ToolbarReportManager::IsButton(item))
            continue;
        const QString picture = ToolbarReportManager::PictureName(item->objectName());
        if (picture.isEmpty())
            continue;
        // Picture is passed as the loader, and the name gets its extension here because
        // PictureName returns it without one.
        item->setIcon(QIcon(controls::RetinaExtensions::PictureFor(this, picture + QStringLiteral(".png"),
                                                                   ToolbarReportManager::Picture)));
    }
}

void WindowReportManager::ViewToolbar_Action(QAction* item)
{
    // Clicking the button already pushed unchecks it and arrives here too; SetCurrentView then
    // selects the same page and pushes the button back in, so one button stays down.
    if (mIsSwitchingViews || !ToolbarReportManager::IsButton(item))
        return;
    if (item == mViewToolbar->ReportsButton)
        SetCurrentView(Reports);
    else if (item == mViewToolbar->TriggersButton)
        SetCurrentView(Triggers);
    else if (item == mViewToolbar->EmailButton)
        SetCurrentView(Email);
    else if (item == mViewToolbar->HistoryButton)
        SetCurrentView(History);
}

// True means the window must stay open. Pages are asked in toolbar order and the first refusal
// ends the round, so later pages are not asked; the refusing page is brought to the front so the
// user sees what holds up the closing.
bool WindowReportManager::CancelClose()
{
    const std::pair<EventManagerContainer*, Views> order[] = {
        {mReportsContainer, Reports}, {mTriggersContainer, Triggers}, {mEmailContainer, Email}};
    for (const auto& [page, view] : order) {
        if (!page->CanClose()) {
            SetCurrentView(view);
            return true;
        }
    }
    return false;
}

void WindowReportManager::closeEvent(QCloseEvent* event)
{
    if (CancelClose()) {
        // Ignoring the event keeps the window and its pages alive. Passing it to the base class
        // comes last because an accepted close deletes the window through WA_DeleteOnClose.
        event->ignore();
        return;
    }
    WindowMenuWindow::closeEvent(event);
}

}  // namespace lumo::ui::eventmanager
