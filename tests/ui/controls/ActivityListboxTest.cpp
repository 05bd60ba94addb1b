// The activity log: the wording of every notification it shows, its colours, capacity and copy,
// and the communication-error relay that runs whether or not the log is open.
#include "ui/controls/ActivityListbox.h"
#include "ui/controls/HTMLWindow.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "meters/CommsErrorRelay.h"
#include "meters/LocalMeter.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "readings/MeterData.h"
#include "support/MetersByNumber.h"
#include "support/TestApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

namespace Names = core::NotificationNames;

// The fixture puts an ActivityListbox and a CommsErrorRelay on one shared set of three meters,
// sends them notifications, and reads the result back from the list's cells. Notifications go
// either through the notification center, which also exercises the list's registration, or
// straight into the list's Notify, which checks the wording alone. Row 0 is the newest line,
// column 0 its number and column 1 its text. The fixture is itself a receiver of
// CommsProtocolError, so it sees what the relay passes on and how many rows the list had at that
// moment.
class Activity : public ::testing::Test, public core::NotificationReceiver {
protected:
    void SetUp() override
    {
        // The relay and the list get this same directory, so a read size changed through one is
        // seen by the other. It holds 11, 12 and 13; a test that needs an unknown meter uses 99.
        Meters = std::make_shared<lumo::test::MetersByNumber>();
        Local = meters::LocalMeterV3::Create(QStringLiteral("L"), 11, 11, QStringLiteral("/dev/ttyS1"), 60);
        Remote = meters::RemoteMeterV3::Create(QStringLiteral("R"), 12, 11, QStringLiteral("10.0.0.1"), 4001, 60);
        Cloud = meters::NimboMeterV3::Create(QStringLiteral("C"), 13, 11, QStringLiteral("k"), 60, 60, QString());
        for (const auto& meter : {Local, Remote, Cloud}) {
            meter->SetTimerInterval(-1);
            Meters->Meters.push_back(meter);
        }
        // The relay is given the meters and no pointer to the list, so it can go on working after
        // a test closes the log.
        Relay = std::make_unique<meters::CommsErrorRelay>(Meters);
        // Window is handed over as the Qt parent, which deletes its children. That is why List is
        // a plain pointer with no delete in TearDown.
        List = new ActivityListbox(Meters, &Window);
        List->ApplyMainWindowDesign();
        // Wide enough that each message is one line; the main window's narrower list wraps them.
        List->setGeometry(0, 0, 600, 20 * 12);
        // QWidget::isVisible is false while a parent is hidden. Without this call the later check
        // that no scroll bar is visible would pass whatever the list did.
        Window.show();
        // Registered last because Notify below reads List, which has to exist by then. The name
        // differs from the one PostError posts: this is what the relay sends on, not the meter's
        // own error.
        core::NotificationCenterSingleton::NotificationManager().AddReceiver(this, Names::CommsProtocolError);
    }
    void TearDown() override
    {
        // The center was given a bare pointer to this fixture, so it has to be taken out before
        // the object goes; the center is a singleton and is not tied to one test.
        core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
        // The HTML window is reached through a static instance and is no member of the fixture, so
        // one opened by a test has to be closed here or the next test could find it.
        if (HTMLWindow::Instance())
            HTMLWindow::Instance()->close();
        // Runs events still waiting while the application, the window and the list exist; the
        // members are destroyed after TearDown returns.
        QCoreApplication::processEvents();
    }
    // Keeps the meter number and the error kind of a relayed error. The row count taken at the
    // same moment lets a test prove the order: a count equal to the one before the post means the
    // list had not yet added its line.
    void Notify(const core::Notification& notification) override
    {
        Relayed.append({notification.Data(0).toLongLong(), notification.Data(1).toLongLong()});
        RowsWhenRelayed.append(List->RowCount());
    }
    // Goes through the center, so a line appears in the log only if the list registered for that
    // name. Calling List->Notify directly would not show a forgotten registration.
    void Post(const QString& name, const QVariantList& data)
    {
        core::NotificationCenterSingleton::NotificationManager().Post(name, data);
    }
    // Sends the error as a meter would report it, which reaches both the relay and the list. The
    // error text is a fixed "x" that none of the expected messages contains: the wording comes
    // from the kind, the error number and the meter.
    void PostError(qint64 number, qint64 kind, qint64 errorNumber = 0)
    {
        core::NotificationCenterSingleton::NotificationManager().Post(
            std::make_shared<core::Notifications::Meter_ErrorCommunicationProtocol>(number, kind, errorNumber,
                                                                                    QStringLiteral("x")));
    }
    // The colour of a line is kept as the tag of its text cell. A tag that holds no colour
    // converts to a default QColor, which is invalid, so isValid() tells coloured lines from plain
    // ones.
    QColor TopColour() const { return List->CellTag(0, 1).value<QColor>(); }

    // Declared first because members are built in order and destroyed in reverse: the QWidget
    // below needs the application object during its whole life.
    lumo::test::TestApplication App;
    std::shared_ptr<lumo::test::MetersByNumber> Meters;
    // Numbers 11, 12 and 13 in that order. They are of three kinds because the wording of a
    // connection error or a time-out depends on the kind of meter.
    std::shared_ptr<meters::Meter> Local, Remote, Cloud;
    std::unique_ptr<meters::CommsErrorRelay> Relay;
    QWidget Window;
    ActivityListbox* List = nullptr;
    // Meter number and error kind of the relayed errors, in order of arrival. RowsWhenRelayed
    // grows in step with it, so equal indexes belong together and both are cleared together.
    QList<QPair<qint64, qint64>> Relayed;
    QList<int> RowsWhenRelayed;
};

// 10:<minute> on 10 March 2026, as a computer an hour east of UTC took it.
QDateTime TenPast(int minute)
{
    // The offset is fixed at 3600 seconds, so the expected texts show the hour as given, 10:02:00
    // for TenPast(2), whatever time zone the test machine is in.
    return QDateTime(QDate(2026, 3, 10), QTime(10, minute), Qt::OffsetFromUTC, 3600);
}

// Hands the notifications straight to the list, so this checks wording, number, colour and help
// tag and not the registration. Lines pile up from case to case, and row 0 is the one just added.
TEST_F(Activity, EveryMessageOfTheTable)
{
    // The number is "0" for a notification that concerns no single meter. A leading integer is not
    // enough to make it a meter number: Readings_NotKept starts with the count 3 and still shows
    // "0".
    struct Case {
        QString name;
        QVariantList data;
        QString number, text;
        QColor colour;
    };
    // A default QColor is invalid and stands for a line in the list's ordinary colour; it compares
    // equal to what TopColour gives for an untagged cell.
    const QColor red(0xFF0000), blue(0x0000FF), none;
    const std::vector<Case> cases = {
        {Names::Notification_Meter_Busy, {qint64(5), QString()}, "5", "Waiting for Meter Response", none},
        {Names::Notification_Meter_Busy, {qint64(5), QStringLiteral("Busy now")}, "5", "Busy now", none},
        {Names::Notification_Meter_SuccessChange, {qint64(6), QString()}, "6",
         "You have successfully changed a meter setting!", none},
        {Names::Notification_Meter_SuccessReadSixMonthData, {qint64(7), QString()}, "7", "Successful 6 Months Data Read", none},
        {Names::Notification_Meter_SuccessReadTOUSchedule, {qint64(17), QString()}, "17", "Successful TOU Read", none},
        {Names::Notification_WattVisionObserver_SuccessPost, {qint64(8), QString()}, "8", "Data Sent to www.wattvision.com", none},
        {Names::Notification_WattVisionObserver_ErrorPost, {qint64(8), QStringLiteral("bad")}, "8",
         "Error Sending to www.wattvision.com", red},
        {Names::leak_accumulation_started, {qint64(9)}, "9", "Leak data period started", blue},
        {Names::leak_accumulation_ended, {qint64(9)}, "9", "Leak data period ended", blue},
        {Names::leak_pulse_detected, {qint64(9)}, "9", "Pulse detected during leak period", blue},
        {Names::leak_no_pulses, {qint64(9)}, "9", "No pulses detected during leak period", blue},
        {Names::leak_slow_leak, {qint64(9)}, "9", "SLOW LEAK DETECTED", red},
        {Names::leak_no_slow_leak, {qint64(9)}, "9", "No slow leaks detected", blue},
        {Names::leak_fast_leak, {qint64(9)}, "9", "FAST LEAK DETECTED", red},
        {Names::leak_no_fast_leak, {qint64(9)}, "9", "No fast leaks detected", blue},
        {Names::Notification_EmailSupport_SendEnd, {QStringLiteral("Success")}, "0", "Email Sent", none},
        {Names::Notification_EmailSupport_SendEnd, {QStringLiteral("Error"), qint64(103)}, "0",
         "SMTP Error: Server Is Incorrect.", red},
        {Names::Notification_EmailSupport_SendEnd, {QStringLiteral("Error"), qint64(7)}, "0",
         "SMTP Error: 7. The Settings Are Incorrect.", red},
        {Names::Notification_EmailSupport_SendEnd, {QStringLiteral("Error"), QStringLiteral("HTTP status 500")}, "0",
         "SMTP Error: HTTP status 500", red},
        {Names::Notification_EmailSupport_SendEnd, {QStringLiteral("ServerError"), qint64(535), QStringLiteral("no"), QVariant()},
         "0", "SMTP Error: Invalid Username Or Password.", red},
        {Names::Notification_EmailSupport_SendEnd, {QStringLiteral("ServerError"), qint64(550), QStringLiteral("Mailbox"), QVariant()},
         "0", "SMTP Error: 550. Mailbox", red},
        {Names::Notification_EmailSupport_SendEnd, {QStringLiteral("Timeout"), QStringLiteral("smtp.example.com:587")},
         "0", "SMTP Error: smtp.example.com:587 did not respond after 30 seconds.", red},
        {Names::Notification_EmailSupport_SendEnd, {QStringLiteral("Other")}, "0", "", none},
        {Names::Notification_EmailSupport_LumoMailEmpty, {}, "0", "Out of LumoMails", red},
        {Names::NotificationReportStarted, {}, "0", "Report Started", none},
        {Names::NotificationReportFinished, {}, "0", "Report Finished", none},
        {Names::TriggerFiredNotification, {QStringLiteral("High use")}, "0", "Trigger \"High use\" fired", none},
        {Names::NotificationReportNotRun,
         {QStringLiteral("Monthly"), QStringLiteral("The recipient address \"a; b\" is not a valid e-mail address.")},
         "0", "Report \"Monthly\" Not Run: The recipient address \"a; b\" is not a valid e-mail address.", red},
        // A report that could not be written, with the system's reason.
        {Names::Notification_ReportExport_SaveError,
         {QStringLiteral("Could not write to /media/full/Monthly - 20260310/Barn.csv: No space left on device.")}, "0",
         "Could not write to /media/full/Monthly - 20260310/Barn.csv: No space left on device.", red},
        // As the backup posts it: the backup file and the reason.
        {Names::Notification_DatabaseBackup_Failed,
         {QStringLiteral("/home/user/Lumo Backups/Lumo Backup 20260310-100000.db"), QStringLiteral("disk full")}, "0",
         "Database Backup Failed", red},
        {Names::Notification_Readings_SavingWaits, {}, "0",
         "Saving Readings Waits: another program holds the database; readings are kept and saved when it is free",
         blue},
        {Names::Notification_Meter_RemovalWaits, {}, "0",
         "Removing a Meter Waits: another program holds the database; the meter is removed when it is free", blue},
        {Names::Notification_Readings_NotKept, {qint64(3), TenPast(0), TenPast(2)}, "0",
         "Readings Not Kept: 3 readings (2026-03-10 10:00:00 to 2026-03-10 10:02:00) wait to be saved; newer ones "
         "are dropped until the database is free",
         red},
        {Names::Notification_Readings_SavingResumed, {qint64(12), qint64(0)}, "0",
         "Saving Readings Resumed: 12 readings saved after waiting", blue},
        {Names::Notification_Readings_SavingResumed, {qint64(1), qint64(40)}, "0",
         "Saving Readings Resumed: 1 reading saved after waiting, 40 readings not kept", blue},
    };
    for (const Case& c : cases) {
        // The count before the post gives an upper bound and not an exact result. Once the list is
        // full a new line pushes old ones out, and a long one may push out several.
        const int before = List->RowCount();
        List->Notify(*core::Notifications::Make(c.name, std::make_shared<QVariantList>(c.data)));
        // One line more, up to what the list's height shows (a long message wraps and takes more).
        ASSERT_GE(List->RowCount(), 1) << c.name.toStdString();
        ASSERT_LE(List->RowCount(), std::min<int>(before + 1, int(List->Capacity()))) << c.name.toStdString();
        EXPECT_EQ(List->Cell(0, 0), c.number) << c.name.toStdString();
        // For the unknown status "Other" the expected text is empty. As the case before left a
        // time-out message on top, an empty cell here shows that a blank line was really added.
        EXPECT_EQ(List->Cell(0, 1), c.text) << c.name.toStdString();
        EXPECT_EQ(TopColour(), c.colour) << c.name.toStdString();
        // Coloured lines repeat their text as the help tag; plain lines have none.
        EXPECT_EQ(List->CellHelpTag(0, 1), c.colour.isValid() ? c.text : QString()) << c.name.toStdString();
    }
}

// The history event of readings left unsaved at quit names each meter and its span.
TEST(ActivityMessagesTest, ReadingsNotSavedAtQuit)
{
    // With no readings left over there is no event to record, so the result tests false and must
    // not be dereferenced.
    EXPECT_FALSE(ActivityMessages::ReadingsNotSavedAtQuit({}));
    // An entry is meter number, count, first and last time. The first number does not fit in 32
    // bits, so a narrower type on the way would spoil the text. A count of 1 gives "1 reading",
    // and its span names the same time twice.
    const auto text = ActivityMessages::ReadingsNotSavedAtQuit(
        {{300000000003, 12, TenPast(0), TenPast(11)}, {77, 1, TenPast(5), TenPast(5)}});
    ASSERT_TRUE(text);
    EXPECT_EQ(text->subject, "Readings not saved at quit");
    EXPECT_EQ(text->body,
              "Another program held the database when Vantrel Lumo quit. These readings could not be "
              "saved:\nMeter 300000000003: 12 readings (2026-03-10 10:00:00 to 2026-03-10 10:11:00)\n"
              "Meter 77: 1 reading (2026-03-10 10:05:00 to 2026-03-10 10:05:00)");
}

// The log hears what the reading store and the report schedule post, and a report that could
// not be written.
TEST_F(Activity, HearsTheSavingOfReadingsAndReportsThatDoNotRun)
{
    // These go through the center, so the test fails if the list is not registered for one of the
    // five names.
    Post(Names::Notification_Readings_SavingWaits, {});
    Post(Names::Notification_Readings_NotKept, {qint64(3), TenPast(0), TenPast(2)});
    Post(Names::Notification_Readings_SavingResumed, {qint64(3), qint64(1)});
    Post(Names::NotificationReportNotRun, {QStringLiteral("Monthly"), QStringLiteral("Why")});
    Post(Names::Notification_ReportExport_SaveError, {QStringLiteral("Could not write to /full/a.csv: No space left on device.")});
    // Five posts must give five rows, newest first: the last post is row 0 and the first is row 4.
    ASSERT_EQ(List->RowCount(), 5);
    EXPECT_EQ(List->Cell(0, 1), QStringLiteral("Could not write to /full/a.csv: No space left on device."));
    EXPECT_EQ(List->Cell(1, 1), QStringLiteral("Report \"Monthly\" Not Run: Why"));
    EXPECT_TRUE(List->Cell(2, 1).startsWith(QStringLiteral("Saving Readings Resumed")));
    EXPECT_TRUE(List->Cell(3, 1).startsWith(QStringLiteral("Readings Not Kept")));
    EXPECT_TRUE(List->Cell(4, 1).startsWith(QStringLiteral("Saving Readings Waits")));
}

TEST_F(Activity, ReadsAreCountedAndMeterNotificationsWithoutDataGiveNoLine)
{
    using Readings = QList<std::shared_ptr<readings::MeterData>>;
    // One reading object stands in the list three times and counts as three: the wording follows
    // the length of the list, not the distinct readings. Zero takes the plural, as three does.
    auto reading = std::make_shared<readings::MeterData>(1);
    const std::vector<std::pair<Readings, QString>> cases = {
        {{reading}, "1 Successful Meter Read"},
        {{reading, reading, reading}, "3 Successful Meter Reads"},
        {{}, "0 Successful Meter Reads"},
    };
    for (const auto& [list, text] : cases) {
        List->Notify(core::Notifications::Meter_SuccessReadRegularData(11, list));
        EXPECT_EQ(List->Cell(0, 1), text);
    }
    // Three lines stand here, fewer than the list can hold, so a further line would raise the
    // count. Neither an empty data list nor a null one may add a line or fail.
    const int rows = List->RowCount();
    List->Notify(*core::Notifications::Make(Names::leak_slow_leak, std::make_shared<QVariantList>()));
    List->Notify(*core::Notifications::Make(Names::Notification_Meter_ErrorCommunicationProtocol, nullptr));
    EXPECT_EQ(List->RowCount(), rows);
}

TEST_F(Activity, CommunicationErrorsAreWordedAfterTheTriggersHeardOfThem)
{
    // For kind 2 the error number and the meter both matter: local meter 11 reads "Incomplete Data
    // Response" with 104 and "Bad Connection to USB" with 5, while 12 and 13 with 0 have wordings
    // of their own.
    struct Case {
        qint64 number, kind, errorNumber;
        QString text;
        bool red;
    };
    const std::vector<Case> cases = {
        {11, 2, 104, "Incomplete Data Response from Meter", true},
        {11, 2, 5, "Bad Connection to USB or RS-232 Converter", true},
        {12, 2, 0, "Bad Connection to Tessio", true},
        {13, 2, 0, "Bad Connection to Vantrel Nimbo Database", true},
        {11, 1, 0, "No Response - Check RS485 Connections and Meter Number", true},
        {11, 3, 0, "Invalid Password", true},
        {13, 21, 0, "", false},
        {99, 1, 0, "Internal issue: m = nil", true},
    };
    for (const Case& c : cases) {
        // Both records start empty for each case, so a size of 1 below means one relayed error for
        // this post and index 0 belongs to it.
        Relayed.clear();
        RowsWhenRelayed.clear();
        const int before = List->RowCount();
        PostError(c.number, c.kind, c.errorNumber);
        // The text for kind 21 is left unchecked, but its colour is not. The case before put a red
        // line on top, so an uncoloured top row shows that a new line came.
        if (c.kind != 21) {
            EXPECT_EQ(List->Cell(0, 1), c.text) << c.number << "/" << c.kind;
        }
        EXPECT_EQ(TopColour().isValid(), c.red) << c.number << "/" << c.kind;
        // Meter 99 is not in the directory: the list reports that in red, while the relay passes
        // nothing on to the triggers.
        if (c.number == 99) {
            EXPECT_TRUE(Relayed.isEmpty());
        } else {
            ASSERT_EQ(Relayed.size(), 1);
            EXPECT_EQ(Relayed[0], qMakePair(c.number, c.kind));
            EXPECT_EQ(RowsWhenRelayed[0], before);  // relayed before the line was added
        }
    }
    EXPECT_TRUE(List->Cell(0, 1).isEmpty() == false);
}

TEST_F(Activity, CloudTimeOutsShrinkTheNextReadWithOrWithoutTheLog)
{
    Cloud->SetReadsToPullNext(1000);
    // Size before and after a time-out. The steps go down to 1 and stop there; a size of 0 is
    // brought up to 1, so the next read asks for at least one reading.
    const std::vector<std::pair<qint64, qint64>> steps = {{1000, 500}, {500, 200}, {200, 100}, {100, 50}, {50, 1}, {0, 1}};
    for (const auto& [before, after] : steps) {
        Cloud->SetReadsToPullNext(before);
        PostError(13, 1);
        // The line quotes the size of the read that failed. After the first step it says 1000
        // while the meter already holds 500; wording it from the lowered size would mislead the
        // user.
        EXPECT_EQ(List->Cell(0, 1),
                  QStringLiteral("No Response - Check Your Nimbo User Key and Meter Number (attempted %1 reads)").arg(before));
        EXPECT_EQ(Cloud->ReadsToPullNext(), after);
    }
    // The same time-out on the local meter leaves its size at 1000: the shrinking is not applied
    // to it.
    Local->SetReadsToPullNext(1000);
    PostError(11, 1);
    EXPECT_EQ(Local->ReadsToPullNext(), 1000);

    // The log closed: the relay still lowers the read size and tells the triggers.
    List->Close();
    // Counted after closing, so that a change made by Close itself is not taken for a new line.
    // The list object can still be asked for its rows.
    const int rows = List->RowCount();
    Relayed.clear();
    Cloud->SetReadsToPullNext(500);
    PostError(13, 1);
    EXPECT_EQ(Cloud->ReadsToPullNext(), 200);
    EXPECT_EQ(Relayed.size(), 1);
    EXPECT_EQ(List->RowCount(), rows);
    // An ordinary notification, which does not involve the relay, must not reach the closed list
    // either.
    Post(Names::leak_fast_leak, {qint64(1)});
    EXPECT_EQ(List->RowCount(), rows);
}

TEST_F(Activity, KeepsWhatItsHeightShowsNewestFirst)
{
    List->resize(250, 7 * List->RowHeight());  // N = 7 - 1 = 6
    for (int i = 0; i < 10; ++i)
        Post(Names::TriggerFiredNotification, {QStringLiteral("T%1").arg(i)});
    // Of T0 to T9 the six newest stay, T9 in row 0 down to T4 in row 5; T0 to T3 fell off the end.
    ASSERT_EQ(List->RowCount(), 6);
    EXPECT_EQ(List->Cell(0, 1), QStringLiteral("Trigger \"T9\" fired"));
    EXPECT_EQ(List->Cell(5, 1), QStringLiteral("Trigger \"T4\" fired"));
    // One pixel short of two rows counts as one whole row, and 1 - 1 = 0. With no capacity the new
    // line is not kept, and the six old ones go too.
    List->resize(250, List->RowHeight() * 2 - 1);
    Post(Names::TriggerFiredNotification, {QStringLiteral("gone")});
    EXPECT_EQ(List->RowCount(), 0);
}

TEST_F(Activity, AnHtmlErrorOpensTheHtmlWindowTitledByTheLine)
{
    // The leading blanks matter: the text must still be taken as HTML, and the line in the list
    // keeps them as they came. The window title is the part of the line before the colon.
    Post(Names::Notification_EmailSupport_SendEnd, {QStringLiteral("Error"), QStringLiteral("  <html><body>Denied</body></html>")});
    EXPECT_EQ(List->Cell(0, 1), QStringLiteral("SMTP Error:   <html><body>Denied</body></html>"));
    ASSERT_NE(HTMLWindow::Instance(), nullptr);
    EXPECT_EQ(HTMLWindow::Instance()->windowTitle(), QStringLiteral("SMTP Error"));
    EXPECT_TRUE(HTMLWindow::Instance()->Html().contains(QLatin1String("Denied")));
    // A second HTML error while the window is open must show its own text and not leave the first
    // one standing.
    Post(Names::Notification_EmailSupport_SendEnd, {QStringLiteral("Error"), QStringLiteral("<html>Second</html>")});
    EXPECT_TRUE(HTMLWindow::Instance()->Html().contains(QLatin1String("Second")));
}

TEST_F(Activity, CopyPutsTheSelectedLineOnTheClipboard)
{
    // Without a line under the click the menu gets no item, so an empty log offers no Copy.
    QMenu empty;
    List->BuildContextualMenu(empty, 0, 0);
    EXPECT_TRUE(empty.actions().isEmpty());
    Post(Names::Notification_Meter_SuccessReadTOUSchedule, {qint64(17), QString()});
    QMenu menu;
    List->BuildContextualMenu(menu, 0, 0);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Copy"));
    // Emptied so that the text found at the end can only come from the Copy below.
    QApplication::clipboard()->clear();
    // Adding a line does not select it, and building the menu at row 0 does not either. Copy works
    // on the selection and returns false without one.
    EXPECT_FALSE(List->ChooseContextualMenuItem(QStringLiteral("Copy")));  // nothing selected
    List->SetListIndex(0);
    EXPECT_TRUE(List->ChooseContextualMenuItem(QStringLiteral("Copy")));
    // Number and text are joined by one space.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("17 Successful TOU Read"));
}

// The Menu key (a contextual menu asked for from the keyboard) opens the menu on its first item:
// one Return copies the line.
TEST_F(Activity, TheMenuKeyOpensTheCopyMenuOnItsItem)
{
    Post(Names::Notification_Meter_SuccessReadTOUSchedule, {qint64(17), QString()});
    // Copy takes the selected line, so the row is selected before the menu is asked for.
    List->SetListIndex(0);
    QApplication::clipboard()->clear();
    // This value survives if no menu opens. An empty string would mean instead that the menu
    // opened with no item active, so a failure tells the two apart.
    QString highlighted = QStringLiteral("(not opened)");
    // Has to be queued before the event is sent: the open menu runs its own event loop inside
    // sendEvent, and the timer fires there. Code placed after sendEvent would run once the menu
    // had gone.
    QTimer::singleShot(0, List, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Inside the lambda a failed ASSERT leaves the lambda alone, not the test; the checks
        // after sendEvent still run and fail on the untouched value.
        ASSERT_NE(menu, nullptr);
        highlighted = menu->activeAction() ? menu->activeAction()->text() : QString();
        QTest::keyClick(menu, Qt::Key_Return);
        // If Return did not close the menu, closing it here ends its event loop; otherwise the
        // test would hang.
        if (menu->isVisible())
            menu->close();
    });
    QContextMenuEvent asked(QContextMenuEvent::Keyboard, QPoint(10, 10), List->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(List, &asked);
    EXPECT_EQ(highlighted, QStringLiteral("Copy"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("17 Successful TOU Read"));
}

// At the main window's width a message longer than its column goes on over more lines of its row;
// a short one keeps the one line.
TEST_F(Activity, ALongMessageWrapsOntoMoreLinesOfItsRow)
{
    List->resize(250, 20 * 12);
    // Posted first so that the long message ends up in row 1, under the short one posted next.
    PostError(11, 1); // a time-out
    Post(Names::Notification_Meter_SuccessReadTOUSchedule, {qint64(17), QString()});
    // Lets the pending layout run, so that visualRect returns the final row heights.
    QCoreApplication::processEvents();
    const QString message = List->Cell(1, 1);
    ASSERT_EQ(message, QStringLiteral("No Response - Check RS485 Connections and Meter Number"));
    const QRect shortRow = List->visualRect(List->model()->index(0, 1));
    const QRect longRow = List->visualRect(List->model()->index(1, 1));
    EXPECT_EQ(shortRow.height(), List->RowHeight());
    const QFontMetrics metrics(List->font());
    // A condition of the test and not of the list: with a font so narrow that the message fitted
    // on one line, the checks below would prove nothing.
    ASSERT_GT(metrics.horizontalAdvance(message), longRow.width()) << "the message is wider than its column";
    // Measures the wrapped text in the width the cell leaves for it: the column less the text's
    // left inset and 2 pixels. The height of 1000 is just ample room, and the result is the height
    // needed.
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, longRow.width() - List->TextLeft(1, 1) - 2, 1000),
                                               Qt::TextWordWrap, message);
    EXPECT_GE(longRow.height(), wrapped.height()) << "the row holds every line of its message";

    // Its further lines are painted: there is red ink below the row's first line.
    const QImage painted = List->viewport()->grab().toImage();
    // Counts pixels with strong red and little green. A white background has full green and black
    // text has no red, so neither is counted; the limits leave room for softened letter edges.
    int inked = 0;
    for (int y = longRow.top() + List->RowHeight(); y < longRow.bottom(); ++y)
        for (int x = longRow.left(); x < longRow.right(); ++x) {
            const QColor pixel = painted.pixelColor(x, y);
            inked += pixel.red() > 150 && pixel.green() < 100 ? 1 : 0;
        }
    EXPECT_GT(inked, 0);

    // The list keeps what its height shows, a wrapped message counting for its lines: no scroll
    // bar comes to narrow the column further.
    for (int i = 0; i < 12; ++i)
        PostError(11, 1);
    QCoreApplication::processEvents();
    // Adds up the real heights and not the rows, since a wrapped message takes several lines of
    // the space.
    int used = 0;
    for (int row = 0; row < List->RowCount(); ++row)
        used += List->visualRect(List->model()->index(row, 1)).height();
    EXPECT_LE(used, List->viewport()->height());
    // Keeps the height check meaningful: a list that had thrown all its lines away would also fit
    // its viewport.
    EXPECT_GE(List->RowCount(), 2);
    EXPECT_FALSE(List->verticalScrollBar()->isVisible());
}

}  // namespace
}  // namespace lumo::ui::controls
