#include "ui/eventmanager/EventManagerHistoryContainer.h"

#include "core/notify/NotificationCenter.h"
#include "events/HistoryManager.h"
#include "storage/StorageHooks.h"
#include "storage/StorageWorkers.h"
#include "support/HeldFlushes.h"
#include "support/HeldStatement.h"
#include "support/MainThreadPlans.h"
#include "support/ScriptedDialogService.h"
#include "support/SmallDisk.h"
#include "support/StatementSteps.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "support/TestText.h"
#include "ui/eventmanager/HistoryEventDelegate.h"
#include "ui/eventmanager/HistoryEventsModel.h"
#include "ui/eventmanager/WindowReportManager.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lumo;
using events::HistoryAttachment;
using events::HistoryEvent;
using ui::eventmanager::EventManagerHistoryContainer;
using ui::eventmanager::HistoryLink;

namespace {

class HistoryPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        bool ready = false;
        ASSERT_TRUE(mStore.Connect(mDir.filePath(QStringLiteral("Events.sqlite")), [&] { ready = true; }));
        ASSERT_TRUE(test::WaitUntil([&] { return ready; }));
    }
    // A show still read beside the window reads the fixture's store: it ends first.
    void TearDown() override { storage::StorageWorkers::WaitForIdle(); }

    // Adds `count` events, the newest with subject "event 0".
    void AddEvents(int count)
    {
        const QDateTime base(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        for (int i = count - 1; i >= 0; --i) {
            core::ManualClock clock(base.addSecs(qint64(count - i) * 60));
            auto event = std::make_shared<HistoryEvent>(clock);
            event->Subject = QStringLiteral("event %1").arg(i);
            mStore.AddEvent(event);
        }
        mStore.WaitForWrites();
        DeliverPostedNotifications();
    }

    // Delivers what other threads have posted so far (the store's announcements): they come first
    // in, first out, so they have come once a later post from a thread has.
    static void DeliverPostedNotifications()
    {
        struct Marker final : core::NotificationReceiver {
            void Notify(const core::Notification&) override { came = true; }
            bool came = false;
        } marker;
        static const QString name = QStringLiteral("HistoryPageTest_Delivered");
        auto& centre = core::NotificationCenterSingleton::NotificationManager();
        centre.AddReceiver(&marker, name);
        std::thread([&centre] { centre.Post(std::make_shared<core::Notification>(name, QVariantList{})); }).join();
        EXPECT_TRUE(test::WaitUntil([&] { return marker.came; }));
        centre.RemoveReceiver(&marker);
    }

    // Waits for two ticks of the page's scroll watcher: whatever a tick would load has come by then.
    static bool TwoWatcherTicks(EventManagerHistoryContainer& page)
    {
        QTimer* watcher = nullptr;
        for (QTimer* timer : page.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            if (timer->interval() == EventManagerHistoryContainer::kWatchIntervalMs)
                watcher = timer;
        if (!watcher)
            return false;
        QSignalSpy ticks(watcher, &QTimer::timeout);
        return test::WaitUntil([&] { return ticks.count() >= 2; });
    }
    std::unique_ptr<EventManagerHistoryContainer> OpenPage()
    {
        auto page = std::make_unique<EventManagerHistoryContainer>(mStore);
        new QAbstractItemModelTester(&page->Model(), page.get());
        page->resize(698, 448);
        page->show();
        return page;
    }

    test::TestApplication mApplication;
    QTemporaryDir mDir;
    events::HistoryManager mStore;
};

QString RowSubject(const EventManagerHistoryContainer& page, int row)
{
    return page.Model().EventAt(row)->Subject;
}

// The selected event is read and rendered beside the window: true once the viewer shows `text`.
bool Shows(const EventManagerHistoryContainer& page, const QString& text)
{
    return test::WaitUntil([&] { return page.HTMLViewer1()->toPlainText().contains(text); });
}

}  // namespace

TEST(HistoryLinkTest, ParsesOnlySaveLinksUnderTheScheme)
{
    struct Case {
        const char* url;
        HistoryLink::Kind kind;
        const char* id;
    };
    const Case cases[] = {
        {"lumo://attachment/6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9?save", HistoryLink::SaveAttachment,
         "6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"},
        {"LUMO://Attachment/abc?SAVE", HistoryLink::SaveAttachment, "abc"},
        {"lumo://attachment/abc", HistoryLink::Ignore, ""},
        {"lumo://attachment/abc?open", HistoryLink::Ignore, ""},
        {"lumo://report/abc?save", HistoryLink::Ignore, ""},
        {"lumo://", HistoryLink::Ignore, ""},
        {"https://vantrel.example/help", HistoryLink::Web, ""},
        {"file:///etc/passwd", HistoryLink::Web, ""},
    };
    for (const Case& c : cases) {
        const HistoryLink link = HistoryLink::Parse(QString::fromLatin1(c.url));
        EXPECT_EQ(link.kind, c.kind) << c.url;
        EXPECT_EQ(link.id, QString::fromLatin1(c.id)) << c.url;
    }
}

TEST(HistoryDividerTest, StaysBetweenTheListAndAViewerOfTwoHundred)
{
    const std::tuple<int, int, int> cases[] = {{50, 698, 200}, {650, 698, 483}, {300, 698, 300}, {300, 400, 185}};
    for (const auto& [wanted, width, expected] : cases) {
        int left = wanted;
        int top = 37;
        EventManagerHistoryContainer::Splitter1_Move(left, top, width);
        EXPECT_EQ(left, expected) << wanted << " on " << width;
        EXPECT_EQ(top, 0);
    }
}

TEST_F(HistoryPageTest, EmptyHistoryShowsThePlaceholder)
{
    auto page = OpenPage();
    ASSERT_TRUE(TwoWatcherTicks(*page));
    EXPECT_EQ(page->Model().rowCount(), 0);
    EXPECT_TRUE(page->HTMLViewer1()->toPlainText().contains(QStringLiteral("No event selected")));
}

TEST_F(HistoryPageTest, PagesThroughTheHistoryTwoHundredAtATime)
{
    AddEvents(450);
    auto page = OpenPage();
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 200; }));
    EXPECT_EQ(RowSubject(*page, 0), QStringLiteral("event 0"));
    EXPECT_EQ(RowSubject(*page, 199), QStringLiteral("event 199"));

    // The user scrolls to the end of what is listed (once the list has laid its rows out).
    QScrollBar* bar = page->EventsList()->verticalScrollBar();
    auto scrollToEnd = [&](int rows) {
        EXPECT_TRUE(test::WaitUntil([&] { return bar->maximum() > rows - 20; }));
        bar->setValue(bar->maximum());
    };
    scrollToEnd(200);
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 400; }));
    scrollToEnd(400);
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 450; }));
    EXPECT_EQ(RowSubject(*page, 449), QStringLiteral("event 449"));
    bar->setValue(bar->maximum() - 1);
    ASSERT_TRUE(TwoWatcherTicks(*page));
    EXPECT_EQ(page->Model().rowCount(), 450) << "past the end nothing more comes";
}

TEST_F(HistoryPageTest, FollowsAdditionsAndRemovalsLive)
{
    AddEvents(3);
    auto page = OpenPage();
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 3; }));

    mStore.AddTextEvent(QStringLiteral("Trigger email to a@b.c for trigger High"), QStringLiteral("body"));
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 4; }));
    EXPECT_EQ(RowSubject(*page, 0), QStringLiteral("Trigger email to a@b.c for trigger High"));
    EXPECT_TRUE(page->Model().EventAt(0)->Unread);

    // Announced in the order written: a log line listed would have come before the removal.
    mStore.AddLog(QStringLiteral("Lumo Started"));
    const auto middle = page->Model().EventAt(2);
    mStore.RemoveEvent(middle);
    ASSERT_TRUE(test::WaitUntil([&] { return RowSubject(*page, 2) == QStringLiteral("event 2"); }));
    EXPECT_EQ(page->Model().rowCount(), 3) << "log lines are not listed";
    auto neverListed = std::make_shared<HistoryEvent>();
    mStore.AddEvent(neverListed);
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 4; }));
    page->Model().Remove(*neverListed);
    mStore.RemoveEvent(neverListed);
    mStore.AddTextEvent(QStringLiteral("next"), {});
    ASSERT_TRUE(test::WaitUntil([&] { return RowSubject(*page, 0) == QStringLiteral("next"); }));
    EXPECT_EQ(page->Model().rowCount(), 4);
}

// A page read after an event's write had committed and before its announcement came lists it
// already: the announcement adds no second row.
TEST_F(HistoryPageTest, AnEventListedBeforeItsAnnouncementCameIsListedOnce)
{
    AddEvents(2);
    auto page = OpenPage();
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 2; }));
    const auto listed = page->Model().EventAt(0);
    page->Model().InsertAtTop(std::make_shared<HistoryEvent>(*listed));
    EXPECT_EQ(page->Model().rowCount(), 2);
}

// The mark as read of a selected event runs beside the window: while it is held, the window goes
// on, shows the event, and a page opened meanwhile (the window opened again) lists it as read, as
// the count of unread events has it.
TEST_F(HistoryPageTest, AMarkAsReadUnderWayLeavesTheWindowFreeAndReadsAsRead)
{
    auto event = std::make_shared<HistoryEvent>();
    event->Subject = QStringLiteral("Report Daily");
    event->Body = QStringLiteral("Energy 12 kWh");
    mStore.AddEvent(event);
    mStore.Close();

    const QString file = mDir.filePath(QStringLiteral("Events.sqlite"));
    test::HeldStatement held(file, "UPDATE \"events\" SET \"event_unread\"");
    events::HistoryManager store;
    bool ready = false;
    ASSERT_TRUE(store.Connect(file, [&] { ready = true; }));
    ASSERT_TRUE(test::WaitUntil([&] { return ready; }));
    auto openPage = [&store] {
        auto page = std::make_unique<EventManagerHistoryContainer>(store);
        page->resize(698, 448);
        page->show();
        return page;
    };
    auto page = openPage();
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 1; }));
    page->EventsList()->setCurrentIndex(page->Model().index(0));
    ASSERT_TRUE(test::WaitUntil([&] { return held.Holding(); }));
    EXPECT_FALSE(held.OnWindowThread());
    EXPECT_TRUE(test::WaitUntil([&] { return held.TurnsWhileHeld() > 0; }));
    EXPECT_TRUE(Shows(*page, QStringLiteral("Energy 12 kWh")));

    auto again = openPage();
    ASSERT_TRUE(test::WaitUntil([&] { return again->Model().rowCount() == 1; }));
    EXPECT_FALSE(again->Model().EventAt(0)->Unread);
    EXPECT_EQ(test::AsTestsOwn([&] { return store.UnreadCount(); }), 0);
    EXPECT_TRUE(held.Holding()) << "read while the mark was held";

    held.Release();
    store.WaitForWrites();
    auto after = openPage();
    ASSERT_TRUE(test::WaitUntil([&] { return after->Model().rowCount() == 1; }));
    EXPECT_FALSE(after->Model().EventAt(0)->Unread);
    EXPECT_EQ(test::AsTestsOwn([&] { return store.UnreadCount(); }), 0);
    store.Close();
}

TEST_F(HistoryPageTest, SelectingAnEventShowsItAndMarksItRead)
{
    auto event = std::make_shared<HistoryEvent>();
    event->Subject = QStringLiteral("Report Daily");
    event->Body = QStringLiteral("Energy 12 kWh");
    mStore.AddEvent(event);
    auto page = OpenPage();
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 1; }));
    ASSERT_TRUE(page->Model().EventAt(0)->Unread);

    // The unread dot is painted in the list's blue. The row's place is asked first: that lays out
    // the rows the view was told of, which it otherwise does at a later turn and a grab before it
    // shows none.
    const QRect dot = ui::eventmanager::HistoryEventDelegate::DotRect(page->EventsList()->visualRect(page->Model().index(0)));
    const QImage before = page->EventsList()->viewport()->grab().toImage();
    EXPECT_EQ(before.pixelColor(dot.center()), ui::eventmanager::HistoryEventDelegate::kUnreadColour);

    page->EventsList()->setCurrentIndex(page->Model().index(0));
    EXPECT_FALSE(page->Model().EventAt(0)->Unread);
    EXPECT_TRUE(Shows(*page, QStringLiteral("Energy 12 kWh")));
    EXPECT_EQ(test::AsTestsOwn([&] { return mStore.UnreadCount(); }), 0);

    page->EventsList()->clearSelection();
    EXPECT_TRUE(page->HTMLViewer1()->toPlainText().contains(QStringLiteral("No event selected")));
}

// On a history of many events, every read of the page on the window's thread (its pages) seeks an
// index of the history, as the engine plans it for a large file: none scans or sorts the events.
// The shown event and its attachments are read beside the window.
TEST_F(HistoryPageTest, ThePagesReadsSeekTheHistorysIndexes)
{
    AddEvents(450);
    std::vector<std::pair<QString, QString>> seen;
    storage::StorageHooks::SetMainThreadStatementCheck([&seen](const QString& statement, const QString& plan) {
        if (statement.contains(QLatin1String("\"events\"")) || statement.contains(QLatin1String("\"attachments\"")))
            seen.emplace_back(statement, plan);
    });
    struct Restore {
        ~Restore() { test::InstallMainThreadPlanCheck(); }
    } restore;
    auto page = OpenPage();
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 200; }));
    QScrollBar* bar = page->EventsList()->verticalScrollBar();
    ASSERT_TRUE(test::WaitUntil([&] { return bar->maximum() > 180; }));
    bar->setValue(bar->maximum());
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 400; }));
    page->EventsList()->setCurrentIndex(page->Model().index(300));
    ASSERT_FALSE(page->Model().EventAt(300)->Unread);
    ASSERT_TRUE(Shows(*page, QStringLiteral("event 300")));

    ASSERT_FALSE(seen.empty());
    static const QRegularExpression index(QStringLiteral("USING (?:COVERING )?INDEX (\\w+)"));
    QSet<QString> used;
    for (const auto& [statement, plan] : seen) {
        SCOPED_TRACE((statement + QStringLiteral("\n") + plan).toStdString());
        EXPECT_TRUE(test::MainThreadPlanViolation(statement, plan).isEmpty());
        EXPECT_TRUE(plan.contains(QLatin1String("SEARCH TABLE")));
        for (auto it = index.globalMatch(plan); it.hasNext();)
            used.insert(it.next().captured(1));
    }
    EXPECT_TRUE(used.contains(QStringLiteral("events_visible_instant_idx")));
    for (const char* name : {"events_lower_id_idx", "attachments_event_id_nocase_idx"})
        EXPECT_FALSE(used.contains(QLatin1String(name))) << name << " read on the window's thread";
}

// A screen reader reads the shown event as plain lines: the page's frames and tables leave none of
// the document's internal frame markers (U+FDD0, U+FDD1) or paragraph separators in its text.
TEST_F(HistoryPageTest, TheShownEventReadsAsPlainText)
{
    auto event = std::make_shared<HistoryEvent>();
    event->Subject = QStringLiteral("Report Daily");
    event->Body = QStringLiteral("Energy 12 kWh");
    mStore.AddEvent(event);
    auto page = OpenPage();
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 1; }));
    page->EventsList()->setCurrentIndex(page->Model().index(0));
    ASSERT_TRUE(Shows(*page, QStringLiteral("Energy 12 kWh")));

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(page->HTMLViewer1());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Event"));
    EXPECT_TRUE(accessible->state().readOnly);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_TRUE(text);
    const QString whole = text->text(0, text->characterCount());
    EXPECT_TRUE(whole.contains(QStringLiteral("Energy 12 kWh"))) << whole.toStdString();
    EXPECT_TRUE(whole.contains(QStringLiteral("Report Daily"))) << whole.toStdString();
    for (const QString& read : {whole, accessible->text(QAccessible::Value)}) {
        for (const QChar marker : {QChar(0xFDD0), QChar(0xFDD1), QChar(QChar::ParagraphSeparator)})
            EXPECT_FALSE(read.contains(marker)) << std::hex << int(marker.unicode());
    }
    // Lines read one at a time keep their offsets: the body's line is found where it is.
    const int at = int(whole.indexOf(QStringLiteral("Energy")));
    int start = 0;
    int end = 0;
    EXPECT_EQ(text->textAtOffset(at, QAccessible::LineBoundary, &start, &end).trimmed(),
              QStringLiteral("Energy 12 kWh"));
    EXPECT_LE(start, at);
}

TEST_F(HistoryPageTest, SaveLinkWritesTheAttachmentThroughTheSaveDialog)
{
    auto event = std::make_shared<HistoryEvent>();
    event->Subject = QStringLiteral("Report Daily");
    auto attachment = std::make_shared<HistoryAttachment>();
    attachment->Filename = QStringLiteral("Daily.csv");
    attachment->ContentType = QStringLiteral("text/csv");
    attachment->SetContents(QByteArray("Meter,kWh\r\n1,\"2\"\n"));
    event->Attachments.push_back(attachment);
    mStore.AddEvent(event);

    auto* window = ui::eventmanager::WindowReportManager::SharedInstance(mStore);
    window->SetCurrentView(ui::eventmanager::WindowReportManager::History);
    EventManagerHistoryContainer* page = window->HistoryContainer();
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 1; }));
    page->EventsList()->setCurrentIndex(page->Model().index(0));
    EXPECT_TRUE(Shows(*page, QStringLiteral("Daily.csv")));

    const QString folder = mDir.filePath(QStringLiteral("saved"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/saved.csv");
    {
        // Saved beside the window: it turns while the file's flush to the disk is held.
        test::HeldFlushes held(folder);
        test::Dialogs().ExpectSaveFile(target);
        emit page->HTMLViewer1()->anchorClicked(QUrl(QStringLiteral("lumo://attachment/") +
                                                     attachment->ID.StringValue() + QStringLiteral("?save")));
        EXPECT_TRUE(held.WindowTurnsWhileHeld())
            << "the window's thread stood still while the attachment was saved";
        EXPECT_EQ(held.BegunOnMainThread(), 0);
    }
    const auto saved = [&target] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(test::WaitUntil([&] { return saved() == QByteArray("Meter,kWh\r\n1,\"2\"\n"); }))
        << "written exactly as stored: " << saved().toStdString();

    // A save that fails is told with the system's reason, once it has ended.
    test::Dialogs().ExpectSaveFile(folder + QLatin1Char('/') + QString(300, QLatin1Char('n')));
    test::Dialogs().ExpectMessage(QStringLiteral("The attachment could not be saved.\nFile name too long"));
    const qsizetype shown = test::Dialogs().Shown().size();
    emit page->HTMLViewer1()->anchorClicked(
        QUrl(QStringLiteral("lumo://attachment/") + attachment->ID.StringValue() + QStringLiteral("?save")));
    EXPECT_TRUE(test::WaitUntil([&] { return test::Dialogs().Shown().size() == shown + 1; }));

    // Cancelled: nothing written. Unknown id, other targets and actions: no dialog at all.
    test::Dialogs().ExpectSaveFile(QString());
    EXPECT_TRUE(page->HTMLViewer1_CancelLoad(
        QUrl(QStringLiteral("LUMO://attachment/") + attachment->ID.StringValue() + QStringLiteral("?SAVE"))));
    EXPECT_TRUE(page->HTMLViewer1_CancelLoad(QUrl(QStringLiteral("lumo://attachment/0B0B0B0B-0B0B-4B0B-8B0B-0B0B0B0B0B0B?save"))));
    EXPECT_TRUE(page->HTMLViewer1_CancelLoad(QUrl(QStringLiteral("lumo://attachment/") + attachment->ID.StringValue())));
    EXPECT_TRUE(page->HTMLViewer1_CancelLoad(QUrl(QStringLiteral("lumo://other/x?save"))));
    EXPECT_FALSE(page->HTMLViewer1_CancelLoad(QUrl(QStringLiteral("https://example.com/"))));

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A report's document of some mebibytes, every byte value in it, is saved from the history as it
// is stored; onto a disk without room for it the save is told with the system's reason and
// leaves the file that was there as it was, and nothing of its own beside it.
TEST_F(HistoryPageTest, ALargeAttachmentIsSavedFromTheHistoryWholeOrNotAtAll)
{
    const QByteArray document = test::EveryByteValue(3 * 1024 * 1024 + 5);
    auto event = std::make_shared<HistoryEvent>();
    event->Subject = QStringLiteral("Report Every reading");
    auto attachment = std::make_shared<HistoryAttachment>();
    attachment->Filename = QStringLiteral("Every reading.csv");
    attachment->ContentType = QStringLiteral("text/csv");
    attachment->SetContents(document);
    event->Attachments.push_back(attachment);
    mStore.AddEvent(event);
    auto page = OpenPage();
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 1; }));
    page->EventsList()->setCurrentIndex(page->Model().index(0));
    const QUrl link(QStringLiteral("lumo://attachment/") + attachment->ID.StringValue() +
                    QStringLiteral("?save"));
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    const QString target = mDir.filePath(QStringLiteral("Every reading.csv"));
    test::Dialogs().ExpectSaveFile(target);
    emit page->HTMLViewer1()->anchorClicked(link);
    ASSERT_TRUE(test::WaitUntil([&] { return QFileInfo(target).size() == document.size(); }));
    EXPECT_TRUE(bytesOf(target) == document) << "saved as stored";

    const QString small = mDir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(small));
    test::SmallDisk disk(small, 2);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    const QString full = small + QStringLiteral("/Every reading.csv");
    {
        QFile old(full);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    test::Dialogs().ExpectSaveFile(full);
    test::Dialogs().ExpectMessage(
        QStringLiteral("The attachment could not be saved.\nNo space left on device"));
    const qsizetype shown = test::Dialogs().Shown().size();
    emit page->HTMLViewer1()->anchorClicked(link);
    ASSERT_TRUE(test::WaitUntil([&] { return test::Dialogs().Shown().size() == shown + 1; }));
    EXPECT_EQ(bytesOf(full), QByteArray("old"));
    EXPECT_EQ(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Every reading.csv")});
}

// The event manager opens on its Reports page (the main window's Events button): the History page,
// not shown until the user picks it, lists the stored events once picked.
TEST_F(HistoryPageTest, TheHistoryListsTheStoredEventsWhicheverPageTheWindowOpensOn)
{
    AddEvents(3);
    using ui::eventmanager::WindowReportManager;
    auto* window = WindowReportManager::SharedInstance(mStore);
    ASSERT_EQ(window->CurrentView(), WindowReportManager::Reports);
    EventManagerHistoryContainer* page = window->HistoryContainer();
    ASSERT_TRUE(TwoWatcherTicks(*page));
    EXPECT_FALSE(page->isVisible());

    window->SetCurrentView(WindowReportManager::History);
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 3; }));
    EXPECT_EQ(RowSubject(*page, 0), QStringLiteral("event 0"));
    EXPECT_EQ(RowSubject(*page, 2), QStringLiteral("event 2"));

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// A report's event with one CSV attachment of `records` records of three fields, under the bound.
std::shared_ptr<HistoryEvent> ReportEvent(int records)
{
    auto event = std::make_shared<HistoryEvent>();
    event->Subject = QStringLiteral("Report Every reading");
    event->Body = QStringLiteral("The report is attached.");
    QByteArray csv = "kWh,Time,Meter\n";
    for (int i = 1; i < records; ++i)
        csv += QStringLiteral("%3.125,2024-01-01 %1,Meter %2\n").arg(i, 6, 10, QLatin1Char('0')).arg(i % 7).arg(i * 3).toUtf8();
    auto attachment = std::make_shared<HistoryAttachment>();
    attachment->Filename = QStringLiteral("Every reading.csv");
    attachment->ContentType = QStringLiteral("text/csv");
    attachment->SetContents(csv);
    event->Attachments.push_back(attachment);
    return event;
}

// The inline tables the viewer holds, in document order (after the message's header table).
std::vector<QTextTable*> TablesOf(QTextDocument& document)
{
    std::vector<QTextTable*> tables;
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            tables.push_back(table);
    if (!tables.empty())
        tables.erase(tables.begin());
    return tables;
}

}  // namespace

// An inline report of some thousand rows is laid into the viewer a bounded piece at a time, the
// pieces' columns of one width, and every one of its records can be read there in order.
TEST_F(HistoryPageTest, AnInlineReportIsShownInBoundedPiecesEveryRowReadable)
{
    constexpr int kRecords = 2000;
    mStore.AddEvent(ReportEvent(kRecords));
    auto page = OpenPage();
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 1; }));
    page->EventsList()->setCurrentIndex(page->Model().index(0));
    const QString last = QStringLiteral("2024-01-01 %1").arg(kRecords - 1, 6, 10, QLatin1Char('0'));
    ASSERT_TRUE(Shows(*page, last));

    const QString text = page->HTMLViewer1()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("The report is attached.")));
    qsizetype at = text.indexOf(QStringLiteral("kWh"));
    ASSERT_GE(at, 0);
    for (int i = 1; i < kRecords; ++i) {
        const qsizetype next = text.indexOf(QStringLiteral("2024-01-01 %1").arg(i, 6, 10, QLatin1Char('0')), at);
        ASSERT_GT(next, at) << "record " << i << " is not shown in its place";
        at = next;
    }

    const auto tables = TablesOf(*page->HTMLViewer1()->document());
    ASSERT_GT(tables.size(), 1u);
    int rows = 0;
    for (QTextTable* table : tables) {
        SCOPED_TRACE(rows);
        EXPECT_LE(table->rows() * table->columns(), EventManagerHistoryContainer::kCellsPerPiece);
        EXPECT_EQ(table->format().columnWidthConstraints(), tables.front()->format().columnWidthConstraints());
        rows += table->rows();
    }
    EXPECT_EQ(rows, kRecords);
    // Laid out, every piece's columns begin where the first piece's do (the first column's numbers
    // are the narrowest in the first piece, the widest in the last).
    QTextBrowser* viewer = page->HTMLViewer1();
    const auto columnsAt = [viewer](QTextTable* table) {
        QList<int> lefts;
        for (int column = 0; column < table->columns(); ++column)
            lefts.append(viewer->cursorRect(table->cellAt(0, column).firstCursorPosition()).left());
        return lefts;
    };
    EXPECT_EQ(columnsAt(tables.back()), columnsAt(tables.front()));
    const auto widths = tables.front()->format().columnWidthConstraints();
    ASSERT_EQ(widths.size(), 3);
    for (const QTextLength& width : widths)
        EXPECT_EQ(width.type(), QTextLength::FixedLength);
    // The header row keeps its colour, the rows after it alternate across the pieces.
    EXPECT_EQ(tables.front()->cellAt(0, 0).format().background().color(), QColor(0xe7, 0xf1, 0xfb));
    QTextTable* second = tables[1];
    const int firstOfSecond = tables.front()->rows();
    EXPECT_EQ(second->cellAt(0, 0).format().background().color() == QColor(0xF6, 0xF6, 0xF6), firstOfSecond % 2 == 0);
}

// Events that arrive while a report is read (a trigger every few seconds) go on top of the list:
// the report is neither read again nor shown again, nor marked read again, and the user's place in
// it and the selection stay where they are.
TEST_F(HistoryPageTest, EventsArrivingWhileAReportIsReadLeaveItAsItIs)
{
    auto report = ReportEvent(600);
    mStore.AddEvent(report);
    mStore.Close();

    // Every read of the event by its id, every mark as read, on the store's own connections.
    const QString file = mDir.filePath(QStringLiteral("Events.sqlite"));
    std::atomic<int> reads = 0;
    std::atomic<int> marks = 0;
    test::StatementSteps steps(
        file, [](const QByteArray&) {}, 1000000, [&](const QByteArray& statement) {
            if (statement.startsWith("SELECT * FROM \"events\" WHERE LOWER(\"event_id\")"))
                ++reads;
            else if (statement.startsWith("UPDATE \"events\" SET \"event_unread\""))
                ++marks;
        });
    events::HistoryManager store;
    bool ready = false;
    ASSERT_TRUE(store.Connect(file, [&] { ready = true; }));
    ASSERT_TRUE(test::WaitUntil([&] { return ready; }));
    {
        auto page = std::make_unique<EventManagerHistoryContainer>(store);
        new QAbstractItemModelTester(&page->Model(), page.get());
        page->resize(698, 448);
        page->show();
        ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 1; }));
        page->EventsList()->setCurrentIndex(page->Model().index(0));
        ASSERT_TRUE(Shows(*page, QStringLiteral("2024-01-01 000599")));
        store.WaitForWrites();
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(marks, 1);

        QScrollBar* bar = page->HTMLViewer1()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 100);
        bar->setValue(bar->maximum() / 2);
        const int place = bar->value();
        QSignalSpy changes(page->HTMLViewer1()->document(), &QTextDocument::contentsChange);
        for (int i = 0; i < 3; ++i) {
            store.AddTextEvent(QStringLiteral("Trigger text for trigger High %1").arg(i), QStringLiteral("body"));
            ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == i + 2; }));
        }
        store.WaitForWrites();
        storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();

        EXPECT_EQ(changes.count(), 0) << "shown again";
        EXPECT_EQ(bar->value(), place);
        EXPECT_EQ(page->EventsList()->currentIndex().row(), 3);
        EXPECT_EQ(page->Model().EventAt(3)->ID.Operator_Compare(report->ID), 0);
        EXPECT_EQ(reads, 1) << "read again";
        EXPECT_EQ(marks, 1) << "marked read again";

        // Another event selected is shown; the first again, once more.
        page->EventsList()->setCurrentIndex(page->Model().index(0));
        ASSERT_TRUE(Shows(*page, QStringLiteral("Trigger text for trigger High 2")));
        page->EventsList()->setCurrentIndex(page->Model().index(3));
        ASSERT_TRUE(Shows(*page, QStringLiteral("2024-01-01 000599")));
        EXPECT_EQ(reads, 3);
        storage::StorageWorkers::WaitForIdle();
    }
    store.Close();
}

// A report added while the page is open is listed by what its row shows: the list keeps neither
// its body nor its attachment, whose contents are read when it is shown.
TEST_F(HistoryPageTest, ARowOfAnAddedReportKeepsNoAttachment)
{
    auto page = OpenPage();
    ASSERT_TRUE(TwoWatcherTicks(*page));
    auto report = ReportEvent(10);
    mStore.AddEvent(report);
    ASSERT_TRUE(test::WaitUntil([&] { return page->Model().rowCount() == 1; }));
    const auto row = page->Model().EventAt(0);
    EXPECT_EQ(row->Subject, QStringLiteral("Report Every reading"));
    EXPECT_TRUE(row->Unread);
    EXPECT_TRUE(row->Body.isEmpty());
    EXPECT_TRUE(row->Attachments.empty());
    page->EventsList()->setCurrentIndex(page->Model().index(0));
    EXPECT_TRUE(Shows(*page, QStringLiteral("2024-01-01 000009")));
}
