#pragma once

#include "ui/controls/WindowMenuWindow.h"

class QScrollArea;
class QStackedWidget;

namespace lumo::events {
class HistoryManager;
}

namespace lumo::ui::eventmanager {

class EventManagerContainer;
class EventManagerEmailContainer;
class EventManagerHistoryContainer;
class ToolbarReportManager;

// The event manager window: the reports, triggers, e-mail and history pages, one in view at a
// time, chosen with the toolbar. It edits nothing itself: it marks the window modified when the
// page in view holds unsaved changes, and before closing lets the reports, triggers and e-mail
// pages (in that order) ask about theirs, bringing forward the first that refuses. At most one
// is open; it is deleted when closed. Main thread.
class WindowReportManager final : public controls::WindowMenuWindow {
    Q_OBJECT
public:
    // The page indexes of PagePanel1.
    enum Views { Reports = 0, Triggers = 1, Email = 2, History = 3 };

    // The open window, made (and shown) first when none is open. The caller brings it forward.
    static WindowReportManager* SharedInstance(events::HistoryManager& store);

    // The window's size for a screen whose usable area is `available`: its design size where that
    // holds it with its frame; else as tall as the area less the frame, the pages scrolling (and the
    // window wider by their scroll bar). It grows from there, never shrinks below it.
    void FitTo(const QRect& available);

    Views CurrentView() const;
    void SetCurrentView(Views view);
    // Sets the document-modified mark from the page in view.
    void CheckWindowModified();

    ToolbarReportManager* ViewToolbar() const { return mViewToolbar; }
    QStackedWidget* PagePanel1() const { return mPagePanel1; }
    QScrollArea* PagesArea() const { return mPages; }
    EventManagerContainer* ReportsContainer() const { return mReportsContainer; }
    EventManagerContainer* TriggersContainer() const { return mTriggersContainer; }
    EventManagerEmailContainer* EmailContainer() const { return mEmailContainer; }
    EventManagerHistoryContainer* HistoryContainer() const { return mHistoryContainer; }

    // True keeps the window open: the first of the reports, triggers and e-mail pages that
    // refuses comes into view.
    bool CancelClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit WindowReportManager(events::HistoryManager& store);
    void ViewToolbar_Open();
    void ViewToolbar_Action(QAction* item);

    bool mIsSwitchingViews = false;
    ToolbarReportManager* mViewToolbar = nullptr;
    QStackedWidget* mPagePanel1 = nullptr;
    QScrollArea* mPages = nullptr;
    QSize mDesignSize;
    EventManagerContainer* mReportsContainer = nullptr;
    EventManagerContainer* mTriggersContainer = nullptr;
    EventManagerEmailContainer* mEmailContainer = nullptr;
    EventManagerHistoryContainer* mHistoryContainer = nullptr;
};

}  // namespace lumo::ui::eventmanager
