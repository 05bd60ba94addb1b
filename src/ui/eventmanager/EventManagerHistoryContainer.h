#pragma once

#include "core/notify/NotificationReceiver.h"
#include "events/HistoryEvent.h"
#include "events/HistoryEventRenderer.h"
#include "ui/eventmanager/EventManagerContainer.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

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
// list on the left (200 at a time, the first batch on the watcher's first tick whichever page the
// window shows, live additions on top, removals dropped), the selected event rendered on the right,
// a divider between them. Selecting another event marks it read. The selected event is read and
// rendered on a storage worker; its document is laid into the viewer a bounded piece at a time,
// so that an inline report of any size below the bound never holds the window. A row keeps only
// what it shows. Links in the rendered event save attachments through the dialog service; web
// links open in the desktop browser; the viewer itself loads no resource at all. Main thread.
class EventManagerHistoryContainer final : public EventManagerContainer, public core::NotificationReceiver {
    Q_OBJECT
public:
    static constexpr int kBatchCount = 200;
    static constexpr int kWatchIntervalMs = 250;
    static constexpr int kListWidth = 200;
    static constexpr int kDividerWidth = 15;
    static constexpr int kViewerMinimum = 200;
    // The cells of an inline table laid into the viewer at one turn of the window's thread (at
    // least one row).
    static constexpr int kCellsPerPiece = 300;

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
    // Shows the event: none at once (the placeholder), any other once it has been read and
    // rendered beside the window; an answer that comes after a later show is dropped.
    void DisplayEvent(const events::HistoryEventPtr& event);

    QListView* EventsList() const { return mEventsList; }
    QTextBrowser* HTMLViewer1() const { return mViewer; }
    HistoryEventsModel& Model() const { return *mModel; }
    // The next watcher tick checks the scroll position again.
    void ForceLoadCheck() { mLastScrollPosition = -1; }

private:
    void WatchScrolling();
    // Reads the event of `id` (marked read) and renders it beside the window.
    void ShowEvent(const QString& id);
    // Renders on a storage worker the event `read` gives there, and shows it once it comes
    // unless a later show was asked meanwhile.
    void RenderBeside(std::function<events::HistoryEventPtr()> read);
    void ShowView(quint64 request, const std::shared_ptr<const events::HistoryEventView>& view);
    // Lays the next piece of the shown view into the viewer; false once all of it is there.
    bool AppendPiece();
    // The pixel widths of the table's columns in the viewer's font, from each column's widest cell.
    QList<int> ColumnWidths(const events::HistoryInlineTable& table) const;

    events::HistoryManager& mStore;
    events::HistoryEventRenderer mRenderer;
    HistoryEventsModel* mModel = nullptr;
    QListView* mEventsList = nullptr;
    QTextBrowser* mViewer = nullptr;
    QSplitter* mSplitter = nullptr;
    QTimer* mWatcher = nullptr;
    int mLastScrollPosition = -1;
    bool mFirstBatchCame = false;
    // The event shown or being read (its ID text, empty for none) and the id of its request.
    QString mShownId;
    quint64 mShowRequest = 0;
    // What of the shown view is still to be laid into the viewer, from part mNextPart and, in
    // a table, its record mNextRecord on.
    std::shared_ptr<const events::HistoryEventView> mShowing;
    size_t mNextPart = 0;
    size_t mNextRecord = 0;
    QList<int> mWidths;
    QTimer* mPieces = nullptr;
};

}  // namespace lumo::ui::eventmanager
