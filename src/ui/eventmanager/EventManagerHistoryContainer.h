#pragma once

#include "core/notify/NotificationReceiver.h"
#include "events/HistoryEvent.h"
#include "events/HistoryEventRenderer.h"
#include "ui/eventmanager/EventManagerContainer.h"

#include <QUrl>

class QListView;
class QSplitter;
class QTextBrowser;
class QTimer;

namespace lumo::events {
class HistoryManager;
}

namespace lumo::ui::eventmanager {

class HistoryEventsModel;

// What the History page does with a link followed in its viewer.
struct HistoryLink {
    enum Kind {
        Web,             // not under "lumo://": opened in the desktop browser
        Ignore,          // under "lumo://" but not an attachment to save: nothing happens
        SaveAttachment,  // "lumo://attachment/<id>?save"
    };
    Kind kind = Ignore;
    QString id;

    // Scheme, target and action compared without letter case.
    static HistoryLink Parse(const QString& url);
};

// The History page of the event manager: the history's visible events newest first in an endless
// list on the left (200 at a time, live additions on top, removals dropped), the selected event
// rendered on the right, a divider between them. Selecting an event marks it read. Links in the
// rendered event save attachments through the dialog service; web links open in the desktop
// browser; the viewer itself loads no resource at all. Main thread.
class EventManagerHistoryContainer final : public EventManagerContainer, public core::NotificationReceiver {
    Q_OBJECT
public:
    static constexpr int kBatchCount = 200;
    static constexpr int kWatchIntervalMs = 250;
    static constexpr int kListWidth = 200;
    static constexpr int kDividerWidth = 15;
    static constexpr int kViewerMinimum = 200;

    explicit EventManagerHistoryContainer(events::HistoryManager& store, QWidget* parent = nullptr);
    ~EventManagerHistoryContainer() override;

    void Notify(const core::Notification& notification) override;

    // The list's request for more rows: `lastIndex` is the row count − 1.
    void EventsList_LoadMore(qint64 lastIndex, qint64 count);
    void EventsList_Change();
    // True when the viewer must not load `url` (which the page then handles).
    bool HTMLViewer1_CancelLoad(const QUrl& url);
    // Where the divider may go on a page `pageWidth` wide: left between 200 and width − 215, top 0.
    static void Splitter1_Move(int& left, int& top, int pageWidth);
    // Asks where to save `attachment` (one of the store's: its name, none does nothing) and saves
    // its contents there beside the window, read from the store a piece at a time
    // (HistoryManager::ReadAttachmentContents).
    void PromptSaveAttachment(const events::HistoryAttachmentPtr& attachment);
    void DisplayEvent(const events::HistoryEventPtr& event);

    QListView* EventsList() const { return mEventsList; }
    QTextBrowser* HTMLViewer1() const { return mViewer; }
    HistoryEventsModel& Model() const { return *mModel; }
    // The next watcher tick checks the scroll position again.
    void ForceLoadCheck() { mLastScrollPosition = -1; }

private:
    void WatchScrolling();

    events::HistoryManager& mStore;
    events::HistoryEventRenderer mRenderer;
    HistoryEventsModel* mModel = nullptr;
    QListView* mEventsList = nullptr;
    QTextBrowser* mViewer = nullptr;
    QSplitter* mSplitter = nullptr;
    QTimer* mWatcher = nullptr;
    int mLastScrollPosition = -1;
};

}  // namespace lumo::ui::eventmanager
