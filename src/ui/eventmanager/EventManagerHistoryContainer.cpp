#include "ui/eventmanager/EventManagerHistoryContainer.h"

#include "app/shell/FileSave.h"
#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "events/HistoryManager.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "storage/StorageWorkers.h"
#include "ui/controls/AccessibleControls.h"
#include "ui/eventmanager/HistoryEventDelegate.h"
#include "ui/eventmanager/HistoryEventsModel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace lumo::ui::eventmanager {

namespace {

// An HTML viewer that loads nothing by itself: no images, style sheets or pages, local or remote.
// Followed links are reported and left to the page.
class HistoryViewer final : public QTextBrowser {
public:
    explicit HistoryViewer(QWidget* parent) : QTextBrowser(parent)
    {
        controls::AccessibleControls::Install();  // read as plain lines
        setOpenLinks(false);
        setOpenExternalLinks(false);
    }
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

HistoryLink HistoryLink::Parse(const QString& url)
{
    static const QString scheme = QStringLiteral("lumo://");
    if (url.left(scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0)
        return {Web, {}};
    const QString rest = url.mid(scheme.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString target = slash < 0 ? rest : rest.left(slash);
    if (target.compare(QLatin1String("attachment"), Qt::CaseInsensitive) != 0)
        return {Ignore, {}};
    const QString remainder = rest.mid(target.size() + 1);
    const qsizetype question = remainder.indexOf(QLatin1Char('?'));
    const QString id = question < 0 ? remainder : remainder.left(question);
    const QString action = question < 0 ? QString() : remainder.mid(question + 1);
    if (action.compare(QLatin1String("save"), Qt::CaseInsensitive) != 0)
        return {Ignore, {}};
    return {SaveAttachment, QUrl::fromPercentEncoding(id.toUtf8())};
}

EventManagerHistoryContainer::EventManagerHistoryContainer(events::HistoryManager& store, QWidget* parent)
    : EventManagerContainer(parent), mStore(store), mRenderer(store)
{
    setObjectName(QStringLiteral("HistoryContainer"));
    setFocusPolicy(Qt::NoFocus);
    resize(698, 448);

    mModel = new HistoryEventsModel(this);
    mEventsList = new QListView(this);
    mEventsList->setObjectName(QStringLiteral("EventsList"));
    mEventsList->setAccessibleName(QStringLiteral("Events"));
    mEventsList->setModel(mModel);
    mEventsList->setItemDelegate(new HistoryEventDelegate(mEventsList));
    mEventsList->setUniformItemSizes(true);
    mEventsList->setSelectionMode(QAbstractItemView::SingleSelection);
    mEventsList->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    mEventsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mEventsList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mEventsList->setFrameShape(QFrame::NoFrame);
    mEventsList->setAttribute(Qt::WA_MacShowFocusRect, false);
    mEventsList->setDragEnabled(false);
    mEventsList->setMinimumWidth(kListWidth);

    mViewer = new HistoryViewer(this);
    mViewer->setObjectName(QStringLiteral("HTMLViewer1"));
    mViewer->setAccessibleName(QStringLiteral("Event"));
    mViewer->setMinimumWidth(kViewerMinimum);

    mSplitter = new QSplitter(Qt::Horizontal, this);
    mSplitter->setObjectName(QStringLiteral("Splitter1"));
    mSplitter->setHandleWidth(kDividerWidth);
    mSplitter->setChildrenCollapsible(false);
    mSplitter->addWidget(mEventsList);
    mSplitter->addWidget(mViewer);
    mSplitter->setStretchFactor(0, 0);
    mSplitter->setStretchFactor(1, 1);
    mSplitter->setSizes({kListWidth, width() - kListWidth - kDividerWidth});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mSplitter);
    setTabOrder(mEventsList, mViewer);

    connect(mEventsList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { EventsList_Change(); });
    connect(mSplitter, &QSplitter::splitterMoved, this, [this](int position) {
        int left = position;
        int top = 0;
        Splitter1_Move(left, top, width());
        if (left != position)
            mSplitter->setSizes({left, width() - left - kDividerWidth});
    });
    connect(mViewer, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (!HTMLViewer1_CancelLoad(url))
            platform::DesktopServices::OpenLink(url.toString());
    });

    // The endless list's watcher: asks for the next batch as the user scrolls towards the end.
    mWatcher = new QTimer(this);
    mWatcher->setInterval(kWatchIntervalMs);
    connect(mWatcher, &QTimer::timeout, this, [this] { WatchScrolling(); });
    mWatcher->start();

    // The shown event's inline tables go into the viewer one piece a turn.
    mPieces = new QTimer(this);
    mPieces->setSingleShot(true);
    mPieces->setInterval(0);
    connect(mPieces, &QTimer::timeout, this, [this] {
        if (AppendPiece())
            mPieces->start();
    });

    // Opening: the placeholder, then the live updates.
    DisplayEvent(nullptr);
    auto& centre = core::NotificationCenterSingleton::NotificationManager();
    centre.AddReceiver<core::Notifications::HistoryEvent_Added, core::Notifications::HistoryEvent_Removed>(
        this);
}

EventManagerHistoryContainer::~EventManagerHistoryContainer()
{
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

void EventManagerHistoryContainer::WatchScrolling()
{
    // The first batch is asked for whatever room the list has: a page the window does not show
    // yet (it opens on another) has none to measure, and its position never changes until shown.
    const int position = mEventsList->verticalScrollBar()->value();
    if (mFirstBatchCame && position == mLastScrollPosition)
        return;
    mLastScrollPosition = position;
    const int fit = mEventsList->viewport()->height() / HistoryEventDelegate::kRowHeight;
    const int rows = mModel->rowCount();
    if (!mFirstBatchCame || (fit >= 1 && kBatchCount >= rows - fit - position))
        EventsList_LoadMore(rows - 1, kBatchCount);
}

void EventManagerHistoryContainer::EventsList_LoadMore(qint64 lastIndex, qint64 count)
{
    const auto batch = mStore.GetRecentEvents(lastIndex + 1, count);
    if (!batch) {
        // The store is not ready yet: look again on the next tick rather than wait for a scroll
        // that an empty list cannot make.
        ForceLoadCheck();
        return;
    }
    mFirstBatchCame = true;
    mModel->Append(*batch);
}

void EventManagerHistoryContainer::EventsList_Change()
{
    const QModelIndexList selected = mEventsList->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        DisplayEvent(nullptr);
        return;
    }
    const int row = selected.front().row();
    const auto listed = mModel->EventAt(row);
    if (!listed)
        return;
    // Rows inserted or removed around the selected one move it without changing the selection:
    // the event shown stays as it is, where the user reads it.
    const QString id = listed->ID.StringValue();
    if (id.compare(mShownId, Qt::CaseInsensitive) == 0)
        return;
    listed->Unread = false;
    mModel->RowChanged(row);
    ShowEvent(id);
}

bool EventManagerHistoryContainer::HTMLViewer1_CancelLoad(const QUrl& url)
{
    const HistoryLink link = HistoryLink::Parse(url.toString());
    if (link.kind == HistoryLink::Web)
        return false;
    if (link.kind == HistoryLink::SaveAttachment)
        PromptSaveAttachment(mStore.GetAttachment(link.id, false));
    return true;
}

void EventManagerHistoryContainer::Splitter1_Move(int& left, int& top, int pageWidth)
{
    left = std::min(std::max(left, kListWidth), pageWidth - kListWidth - kDividerWidth);
    top = 0;
}

void EventManagerHistoryContainer::PromptSaveAttachment(const events::HistoryAttachmentPtr& attachment)
{
    if (!attachment)
        return;
    platform::FileRequest request;
    request.title = QStringLiteral("Save Attachment");
    request.suggestedName = attachment->Filename;
    request.parent = GetWindow();
    request.sheet = true;
    const QString path = platform::Dialogs().ChooseSaveFile(request);
    if (path.isEmpty())
        return;
    platform::MessageRequest failure;
    failure.message = QStringLiteral("The attachment could not be saved.");
    failure.icon = platform::DialogIcon::Caution;
    failure.parent = GetWindow();
    failure.sheet = true;
    // The contents go from the history file into the new file a piece at a time, beside the
    // window: a report's document of any size is never held.
    events::HistoryManager* store = &mStore; // the store outlives the page's windows
    const QString id = attachment->ID.StringValue();
    app::SaveFileBesideWindow(
        path,
        [store, id](const core::WorkStop& stop, core::FileSink& sink, QString* reason) {
            return store->ReadAttachmentContents(id, stop, sink, reason);
        },
        failure);
}

void EventManagerHistoryContainer::DisplayEvent(const events::HistoryEventPtr& event)
{
    if (!event) {
        mShownId.clear();
        ShowView(++mShowRequest, std::make_shared<const events::HistoryEventView>(mRenderer.View(nullptr)));
        return;
    }
    mShownId = event->ID.StringValue();
    // The worker renders a copy of its own.
    RenderBeside([copy = std::make_shared<const events::HistoryEvent>(*event)] {
        return std::make_shared<events::HistoryEvent>(*copy);
    });
}

void EventManagerHistoryContainer::ShowEvent(const QString& id)
{
    mShownId = id;
    events::HistoryManager* store = &mStore;  // the store outlives the page's windows
    RenderBeside([store, id] { return store->GetEvent(id, true); });
}

void EventManagerHistoryContainer::RenderBeside(std::function<events::HistoryEventPtr()> read)
{
    const quint64 request = ++mShowRequest;
    const QPointer<EventManagerHistoryContainer> page(this);
    storage::StorageWorkers::Run([renderer = mRenderer, read = std::move(read), request, page] {
        auto view = std::make_shared<const events::HistoryEventView>(renderer.View(read()));
        storage::StorageWorkers::PostToMain([page, request, view] {
            if (page)
                page->ShowView(request, view);
        });
    });
}

void EventManagerHistoryContainer::ShowView(quint64 request,
                                            const std::shared_ptr<const events::HistoryEventView>& view)
{
    if (request != mShowRequest)
        return;
    mPieces->stop();
    // An HTML event's own body is shown without the page's style sheet; the pieces appended after
    // an opening take its rules as the opening has them.
    QTextDocument* document = mViewer->document();
    document->setDefaultStyleSheet(QString());
    mViewer->setHtml(view->opening);
    mShowing = view->rest.empty() ? nullptr : view;
    mNextPart = 0;
    mNextRecord = 0;
    if (mShowing) {
        document->setDefaultStyleSheet(events::HistoryEventRenderer::StyleSheet());
        mPieces->start();
    }
}

bool EventManagerHistoryContainer::AppendPiece()
{
    if (!mShowing)
        return false;
    const events::HistoryEventView::Part& part = mShowing->rest[mNextPart];
    QTextCursor end(mViewer->document());
    end.movePosition(QTextCursor::End);
    if (!part.table || part.table->records.empty()) {
        end.insertHtml(part.table ? events::HistoryEventRenderer::TableHTML(*part.table, 0, 0) : part.fragment);
        ++mNextPart;
    } else {
        const events::HistoryInlineTable& table = *part.table;
        if (mNextRecord == 0)
            mWidths = ColumnWidths(table);
        size_t last = mNextRecord;
        qsizetype cells = 0;
        do {
            cells += table.records[last].size();
            ++last;
        } while (last < table.records.size() && cells + table.records[last].size() <= kCellsPerPiece);
        end.insertHtml(events::HistoryEventRenderer::TableHTML(table, mNextRecord, last, mWidths));
        mNextRecord = last;
        if (last == table.records.size()) {
            ++mNextPart;
            mNextRecord = 0;
        }
    }
    if (mNextPart < mShowing->rest.size())
        return true;
    mShowing.reset();
    return false;
}

QList<int> EventManagerHistoryContainer::ColumnWidths(const events::HistoryInlineTable& table) const
{
    // Measured in the document's own font, a little larger than the tables' smaller one, so that
    // every piece's cells fit the widths and the pieces line up. A cell's width holds its padding
    // (8 pixels either side) and its borders.
    constexpr int kCellFrame = 2 * 8 + 2 + 2;
    const QFontMetrics metrics(mViewer->document()->defaultFont());
    QList<int> widths;
    for (const QString& widest : table.widest)
        widths.append(metrics.horizontalAdvance(widest) + kCellFrame);
    return widths;
}

void EventManagerHistoryContainer::Notify(const core::Notification& notification)
{
    const auto items = notification.Data();
    if (!items)
        return;
    if (notification.Is<core::Notifications::HistoryEvent_Added>()) {
        for (const QVariant& value : *items)
            if (const auto event = value.value<events::HistoryEventPtr>())
                mModel->InsertAtTop(event);
    } else if (notification.Is<core::Notifications::HistoryEvent_Removed>()) {
        for (const QVariant& value : *items)
            if (const auto event = value.value<events::HistoryEventPtr>())
                mModel->Remove(*event);
    }
}

}  // namespace lumo::ui::eventmanager
