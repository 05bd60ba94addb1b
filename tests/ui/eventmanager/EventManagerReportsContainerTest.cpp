/*
 * Drives the reports page of the event manager through its own widgets and checks both what the
 * page shows and what ends up stored. The fixture opens a database file with meters, readings, a
 * report registry and a history store, and gives the page callbacks that lead into that registry.
 * A test usually stores its reports, opens the page, scripts the dialogs it expects and then
 * clicks, because a dialog has to be scripted before the action that raises it. Saves and removals
 * are written in the background, so rows are read after WaitForSavedRows. The later tests open the
 * whole event manager window, where the reports page and the triggers page are asked in turn
 * before a close.
 */
#include "ui/eventmanager/EventManagerReportsContainer.h"
#include "ui/eventmanager/AddDeleteSegments.h"

#include "EmailTestSupport.h"
#include "export/ExportTestSupport.h"

#include "core/tasks/WorkCarrier.h"
#include "core/util/Clock.h"
#include "core/util/Date.h"
#include "core/util/FileErrors.h"
#include "events/HistoryManager.h"
#include "events/reports/MeterReport.h"
#include "events/reports/ReportDefinitionFile.h"
#include "events/reports/Reporter.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "meters/MeterModule.h"
#include "preferences/FolderItem.h"
#include "readings/MeterData.h"
#include "storage/BackupState.h"
#include "storage/LumoDatabase.h"
#include "support/ListCellRoads.h"
#include "support/HeldStatement.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/StatementSteps.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/TabPanelController.h"
#include "ui/controls/calendar/CalendarPopup_Container.h"
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/controls/pickers/TimePicker.h"
#include "ui/eventmanager/ActionEmailOptions.h"
#include "ui/eventmanager/EventListBox.h"
#include "ui/eventmanager/EventManagerTriggersContainer.h"
#include "ui/eventmanager/ReportExecuteSheet.h"
#include "ui/eventmanager/ReportScheduleEditor.h"
#include "ui/eventmanager/WindowReportManager.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>

#include <atomic>

using namespace lumo;
using events::MeterReport;
using ui::eventmanager::EventManagerReportsContainer;

namespace {

// ---------------------------------------------------------------- the page

// A meter of a given kind for the menu (a serial meter, a zTower device, a cloud v.2 meter).
class KindMeter final : public meters::Meter {
public:
    // Name, number and model go to the base class, and the type stays here because Type() is the
    // one answer this class overrides.
    KindMeter(const QString& name, qint64 number, qint64 model, qint64 type)
        : Meter(name, number, model, 60), mType(type)
    {
    }
    // Answers with the constructor's value, so a test can offer a meter of some type without
    // building the real class for it.
    qint64 Type() const override { return mType; }

private:
    // In SetUp the cloud meter stands out by its type, 6 against 1, while the tower has type 1 and
    // stands out by its model.
    qint64 mType;
};

// A real application database with the program's report registry over it, meters of each kind
// (one of them with stored readings), the page's own history store, and the page in a window.
class ReportsPageTest : public testing::Test {
protected:
    // The order matters: the database comes first because the meters, the readings and the
    // registry need it, the history is waited for, and the callbacks go in last because they reach
    // the registry through the fixture. A failed ASSERT here skips the test body, but TearDown
    // still runs, which is why it copes with a page that was not opened.
    void SetUp() override
    {
        db = storage::LumoDatabase::GetInstance(true);
        {
            // The guard lives for this block, so it covers Initialize and nothing after it.
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        }
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Pump', 7, 12)"));
        // Read straight after the insert, because the inserts of the other meters below would
        // change the last row's Id.
        const qint64 id = db->LastRowID();
        pump = lookup->Add(id, QStringLiteral("Pump"), 7, QStringLiteral("UTC"));
        // The object gets the Id of its database row, the same Id that the readings below are
        // stored under. The two must agree for a report of meter 7 to find its readings.
        pump->SetPersistentObjectInterface_Id(id);
        // Three readings at 08:00 UTC on 1, 2 and 3 December 2026, with the stored values 10, 20
        // and 30. Tests that count the lines of a written file rely on there being three.
        for (int day = 1; day <= 3; ++day) {
            readings::MeterData reading;
            reading.MeterNumber = 7;
            reading.MeterModel = readings::MeterData::ModelV4;
            reading.SetMeterId(id);
            reading.MeterDate = reading.ComputerDate = QDateTime(QDate(2026, 12, day), QTime(8, 0), Qt::UTC);
            reading.DecimalPlaces = 2;
            reading.KilowattHour = 10 * day;
            db->SavePersistentObject(&reading);
        }
        // The tower and the cloud meter get rows too, so that a report naming their numbers has a
        // meter in the database. The values list test stores a report of number 21.
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Tower', 21, 14)"));
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Cloud', 33, 12)"));
        // These objects go to the page through the meters callback. Unlike the pump they are not
        // added to the lookup and have no readings, so they serve the menu and the values list,
        // not runs.
        tower = std::make_shared<KindMeter>(QStringLiteral("Tower"), 21, meters::MeterModule::ModelZTower, 1);
        cloud = std::make_shared<KindMeter>(QStringLiteral("Cloud"), 33, readings::MeterData::ModelV4, 6);
        // Has the number 0 and no row in the database. It is handed to the page with the others so
        // that a test can see the meter menu leave it out.
        nobody =
            std::make_shared<KindMeter>(QStringLiteral("Unnumbered"), 0, readings::MeterData::ModelV4, 1);
        readings::InstallMeterLookup(lookup);
        // Connect tells that it is done through the callback, not by its return value alone, so
        // the flag has to be waited for before a test uses the history.
        ASSERT_TRUE(
            history.Connect(QDir::homePath() + QStringLiteral("/Events.sqlite"), [this] { ready = true; }));
        ASSERT_TRUE(test::WaitUntil([this] { return ready; }));
        // Works on the fixture's fixed clock and not on the computer's, so the time of day at
        // which the tests run does not reach the registry.
        reporter = std::make_unique<events::Reporter>(*db, clock);
        InstallServices();
    }
    void TearDown() override
    {
        lumo::test::WaitForSavedRows(); // no outcome of this test reaches the next one
        // A test may end with edits on the page. They are dropped here so that taking the window
        // down has nothing to ask about. The pointer is null when the test opened no page or its
        // window is already gone.
        if (page)
            page->SetModified(false);
        // Takes the page with it, as the window is its parent. This comes before the callbacks and
        // the registry go, because the page works through both.
        window.reset();
        // The installed callbacks are kept outside the fixture and hold its address, so they are
        // replaced with empty ones before the fixture is destroyed.
        EventManagerReportsContainer::InstallServices({});
        reporter.reset();
        // The lookup is installed for the whole program as well, so it is taken out before the
        // next test installs its own.
        readings::InstallMeterLookup(nullptr);
        // The history's schema thread is waited for here, so it does not run on into the
        // destruction of the history object.
        history.WaitForSchemaThread();
        // Closed last, after the registry that holds a reference to it. The object comes from
        // GetInstance and is not deleted here.
        db->Close();
    }
    // Leads the page's requests to this fixture's registry. The callbacks capture the fixture and
    // look up the reporter when they are called, so the reporter must exist for as long as they
    // are installed.
    void InstallServices()
    {
        ui::eventmanager::ReportsPageServices services;
        services.allReports = [this] { return reporter->AllReports(); };
        // The background form of saving: the outcome is handed on to the reporter, and the page
        // learns the result when that is called. StoredReport uses the direct SaveReport instead,
        // so its report is stored when it returns.
        services.saveReport = [this](const std::shared_ptr<MeterReport>& report,
                                     ui::eventmanager::ReportsPageServices::Outcome done) {
            reporter->SaveReportAsync(report, std::move(done));
        };
        services.destroyReport = [this](const MeterReport& report,
                                        ui::eventmanager::ReportsPageServices::Outcome done) {
            reporter->DestroyReportAsync(report, std::move(done));
        };
        // Given in neither name order nor number order and with the unnumbered meter among them,
        // so sorting and leaving out are the page's own work.
        services.meters = [this] {
            return std::vector<std::shared_ptr<meters::Meter>>{pump, tower, cloud, nobody};
        };
        EventManagerReportsContainer::InstallServices(services);
    }
    // A stored, complete report of the pump, saving into `folder`.
    std::shared_ptr<MeterReport> StoredReport(const QString& name, const QString& folder = QDir::homePath())
    {
        // Fills in what a report needs to be ready to save: a name, a meter, columns and a
        // destination. Tests that need something else change the returned object and save it
        // again, which updates the same report.
        auto report = std::make_shared<MeterReport>();
        report->Name = name;
        report->MeterNumber = 7;
        // The two lists run in parallel: the summary mask at an index belongs to the column name
        // at that index, so they must have the same length.
        report->ColumnNames = {QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour")};
        report->ColumnSummaryTypes = {1, 1};
        report->SetAction(MeterReport::File);
        report->SetDestinationFolder(preferences::FolderItem(folder));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(reporter->SaveReport(*report));
        return report;
    }
    // Reports are stored before this is called, so that the page finds them when it fills its
    // list. Called a second time in one test, it replaces the window and so destroys the earlier
    // page.
    void Open()
    {
        window = std::make_unique<QWidget>();
        window->resize(980, 610);
        // The window is the parent and owns the page. The fixture keeps a QPointer, which turns
        // null when the window goes, so a stale page is not touched in TearDown.
        page = new EventManagerReportsContainer(history, window.get());
        window->show();
    }
    // The page open with the stored report "Now", which writes into the home folder's Reports,
    // chosen; the folder.
    QString OpenWithReportNow()
    {
        // The folder is made before the report that names it. It starts empty, so the subfolders a
        // test finds in it later come from the runs of that test.
        const QString folder = QDir::homePath() + QStringLiteral("/Reports");
        QDir().mkpath(folder);
        StoredReport(QStringLiteral("Now"), folder);
        Open();
        // Row 0 is the report "Now", as it is the one report stored.
        page->ReportsList->SetListIndex(0);
        return folder;
    }
    // The event manager window over the test's history, with its Reports and Triggers pages.
    struct ManagerWindow {
        // Turns null when the window is destroyed, which is how the tests tell a refused close
        // from an accepted one. The two page pointers are plain ones and must not be used after
        // the window has gone.
        QPointer<ui::eventmanager::WindowReportManager> window;
        EventManagerReportsContainer* reports;
        ui::eventmanager::EventManagerTriggersContainer* triggers;
    };
    // The pages returned are the window's own, not the fixture's page, which stays null in these
    // tests. A container of another type gives a null pointer from the cast, so callers assert the
    // ones they use.
    ManagerWindow OpenManagerWindow()
    {
        const QPointer<ui::eventmanager::WindowReportManager> manager =
            ui::eventmanager::WindowReportManager::SharedInstance(history);
        return {manager, qobject_cast<EventManagerReportsContainer*>(manager->ReportsContainer()),
                qobject_cast<ui::eventmanager::EventManagerTriggersContainer*>(manager->TriggersContainer())};
    }
    // A close that every page lets go: the window goes.
    static void CloseAndExpectGone(const QPointer<ui::eventmanager::WindowReportManager>& manager)
    {
        // Expects that the questions of edited pages have been scripted already, with answers that
        // let the close go on.
        manager->close();
        // An accepted close leaves the deletion to a posted event, which is delivered here by
        // force. Without it the window would still exist at the check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(manager);
    }
    // Finds a report by the name in column 1, as column 0 holds its tick box. Gives -1 when no row
    // has the name, and the first row when two have it.
    int RowOf(const QString& name) const
    {
        for (int row = 0; row < page->ReportsList->RowCount(); ++row)
            if (page->ReportsList->Cell(row, 1) == name)
                return row;
        return -1;
    }
    // Looks for the column's key in the row tag and not for the text shown. A result of -1 means
    // that the list of the chosen meter does not offer this value.
    int ValueRow(const QString& key) const
    {
        for (int row = 0; row < page->ColumnsList->RowCount(); ++row)
            if (page->ColumnsList->RowTag(row).toString() == key)
                return row;
        return -1;
    }
    // Asks the registry, not the database. A report being saved in the background is found here
    // before its row is written, so tests about the rows themselves query the table instead.
    std::shared_ptr<MeterReport> Stored(const QString& name) const
    {
        for (const auto& report : reporter->AllReports())
            if (report->Name == name)
                return report;
        return nullptr;
    }
    // Ticks or unticks a box as the user does.
    static void ToggleBox(ui::eventmanager::EventListBox* list, int row)
    {
        // The row is chosen first because Space acts on the current row. On the reports list this
        // also loads that report, so unsaved edits on another row would raise the closing question
        // at this point.
        list->SetListIndex(row);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Space);
    }
    // A click with the Control key held on a row's tick box, as the user does.
    static void ControlClickBox(ui::eventmanager::EventListBox* list, int row)
    {
        // A row outside the visible part has no place that a mouse click could reach, so it is
        // brought into view before its rectangle is read.
        list->scrollTo(list->model()->index(row, 0));
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->CellRect(row, 0);
        // Tells the style that the cell has a tick box, so that it lays one out and can give its
        // rectangle. The box sits where the platform's style puts it, so its position is asked for
        // and not assumed.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        // Compared with the state after the click, because a click beside the box would otherwise
        // go unnoticed and the checks that follow would fail for an unclear reason.
        const bool before = list->CellCheck(row, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, box.center());
        EXPECT_NE(list->CellCheck(row, 0), before) << "the click reached the box of row " << row;
    }
    // The events the history holds, newest first.
    std::vector<events::HistoryEventPtr> Events()
    {
        // Waits until the history holds at least one event, since a run's event may arrive after
        // the run has ended. When the wait runs out the result is empty, and the caller's own
        // check on it fails.
        std::vector<events::HistoryEventPtr> result;
        std::unique_ptr<events::HistoryManager::HistoryEventList> list;
        test::WaitUntil([&] {
            list = history.GetRecentEvents(0, 10);
            return list && !list->empty();
        });
        if (list)
            for (const auto& event : *list)
                result.push_back(history.GetEvent(event->ID, false));
        return result;
    }

    // Declared first and so destroyed last: the window and the other Qt objects below need the
    // application for as long as they live.
    test::TestApplication application;
    storage::LumoDatabase* db = nullptr;
    std::shared_ptr<test::ExportMeters> lookup = std::make_shared<test::ExportMeters>();
    std::shared_ptr<meters::Meter> pump, tower, cloud, nobody;
    // Stands at 14:23 UTC on 15 December 2026, after the three stored readings. It is declared
    // before the reporter, which uses it, and so outlives it.
    core::ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(14, 23), Qt::UTC)};
    events::HistoryManager history;
    // Set by the callback of Connect and waited for in SetUp.
    bool ready = false;
    // Created in SetUp once the database is open, and released in TearDown before the database is
    // closed.
    std::unique_ptr<events::Reporter> reporter;
    std::unique_ptr<QWidget> window;
    QPointer<EventManagerReportsContainer> page;
};

TEST_F(ReportsPageTest, OpensWithTheStoredReportsAndAnEmptyEditor)
{
    // Stored in the reverse of name order, so that "Daily" in the first row shows sorting and not
    // the order of storing.
    StoredReport(QStringLiteral("Monthly"));
    StoredReport(QStringLiteral("Daily"));
    Open();
    ASSERT_EQ(page->ReportsList->RowCount(), 2);
    EXPECT_EQ(page->ReportsList->Cell(0, 1), QStringLiteral("Daily")) << "the registry's order, by name";
    EXPECT_TRUE(page->ReportsList->CellCheck(0, 0));
    // With -1 no row is chosen, and the checks that follow show an editor without a report: the
    // name and Save are off, while Import needs no report and stays on.
    EXPECT_EQ(page->ReportsList->ListIndex(), -1);
    EXPECT_FALSE(page->CurrentReport());
    EXPECT_FALSE(page->NameField->isEnabled());
    EXPECT_FALSE(page->SaveButton->isEnabled());
    EXPECT_TRUE(page->ImportButton->isEnabled());
    EXPECT_EQ(page->RecordCountField->Text(), QStringLiteral("1000"));
    EXPECT_EQ(page->ActionPanel->Value(), 0);
    EXPECT_EQ(page->RangePanel->Value(), 0);
    EXPECT_TRUE(page->summarizeEnabled->isHidden()) << "no meter chosen";
    QStringList meters;
    // Puts the shown name and the row's tag, the meter's number, into one text, so the order, the
    // names and the numbers are compared in a single check. Four meters are offered and three
    // appear, as "Unnumbered" has the number 0.
    for (int row = 0; row < page->MeterMenu->RowCount(); ++row)
        meters << page->MeterMenu->List(row) + "/" + page->MeterMenu->RowTag(row).toString();
    EXPECT_EQ(meters, (QStringList{"Cloud/33", "Pump/7", "Tower/21"}))
        << "sorted by name, numbered meters only";
    EXPECT_EQ(page->AddDeleteButtons->Segments[0]->toolTip(), QStringLiteral("New Report"));
}

TEST_F(ReportsPageTest, ARebuildKeepsTheUsersSortAndTheSelection)
{
    StoredReport(QStringLiteral("Alpha"));
    StoredReport(QStringLiteral("Beta"));
    Open();
    // Row 0 is "Alpha" while the list sorts upwards. After the sort is turned round and the list
    // rebuilt, "Beta" is in row 0 and the selection has to be on the row that now holds "Alpha",
    // not on the old row number.
    page->ReportsList->SetListIndex(0);
    page->ReportsList->SetColumnSortDirection(1, -1);
    page->UpdateReportsList();
    EXPECT_EQ(page->ReportsList->Cell(0, 1), QStringLiteral("Beta"));
    EXPECT_EQ(page->ReportsList->Cell(page->ReportsList->ListIndex(), 1), QStringLiteral("Alpha"));
}

// A picked day goes with the paired time and a changed time with the paired day, local time,
// seconds 0; switching the range kind keeps the other kinds' values.
TEST_F(ReportsPageTest, RecordRangeJoinsDateAndTime)
{
    StoredReport(QStringLiteral("Range"));
    Open();
    page->ReportsList->SetListIndex(0);
    // A copy taken before the edits, so the last check can show that the beginning of the range
    // really moved.
    const auto before = page->CurrentReport()->SinceDate;
    // Heading 2 is the range between two moments, and choosing it counts as an edit.
    page->RangePanel->ChooseHeading(2);
    EXPECT_EQ(page->CurrentReport()->RecordRange, 2);
    EXPECT_TRUE(page->Modified());
    // The picker gets 18:30:45 on 1 January, and then the other picker gets 3 March. The report
    // must end up with 18:30:00 on 3 March: the day of one, the hour and minute of the other, and
    // no seconds.
    page->BetweenToTime->SetTime(QDateTime(QDate(2027, 1, 1), QTime(18, 30, 45), Qt::LocalTime));
    page->BetweenToDate->SetSelectedDate(QDateTime(QDate(2027, 3, 3), QTime(0, 0), Qt::LocalTime));
    // Setting the day from code is followed by the signal a user's pick would send. The date in
    // the signal is a default one while the expected day is the one set above, so the page has to
    // read the day from its picker.
    emit page->BetweenToDate->DateSelection(core::Date());
    EXPECT_EQ(page->CurrentReport()->BetweenToDate,
              QDateTime(QDate(2027, 3, 3), QTime(18, 30), Qt::LocalTime));
    // The other direction: the day is set first and the signal comes from the time picker. The
    // chosen kind is still the range between two moments, yet the value of the "since" kind is
    // taken up and stored too.
    page->SinceDate->SetSelectedDate(QDateTime(QDate(2026, 11, 2), QTime(0, 0), Qt::LocalTime));
    page->SinceTime->SetTime(QDateTime(QDate(2026, 11, 2), QTime(7, 5), Qt::LocalTime));
    emit page->SinceTime->SelectedTime(QStringLiteral("07"), QStringLiteral("05"), QString());
    EXPECT_EQ(page->CurrentReport()->SinceDate, QDateTime(QDate(2026, 11, 2), QTime(7, 5), Qt::LocalTime));
    EXPECT_NE(page->CurrentReport()->SinceDate, before);
    page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    const auto stored = Stored(QStringLiteral("Range"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->BetweenToDate->toLocalTime(),
              QDateTime(QDate(2027, 3, 3), QTime(18, 30), Qt::LocalTime));
    EXPECT_EQ(stored->SinceDate->toLocalTime(), QDateTime(QDate(2026, 11, 2), QTime(7, 5), Qt::LocalTime));
}

// A range picked on a day whose clocks move forward, at a time the computer's zone skips (02:30 in
// New York on 8 March 2026, past midnight in Beirut on 31 March 2024 and in Santiago on
// 6 September 2026), typed as a user types it: the range is a real moment of that day, as far past
// the change as the time was into it, and that moment is stored.
TEST_F(ReportsPageTest, RecordRangeAtATimeTheZoneSkipsIsAMomentOfThatDay)
{
    // Each row gives the typed time and the moment it must become. In New York the clocks go from
    // 02:00 to 03:00, so the typed 02:30 is 30 minutes past the change and becomes 03:30. In
    // Beirut 00:30 becomes 01:30, and in Santiago 00:15 becomes 01:15.
    const struct {
        const char* zone;
        QDate day;
        const char* hour;
        const char* minute;
        QTime moment;
    } cases[] = {
        {"America/New_York", {2026, 3, 8}, "02", "30", {3, 30}},
        {"Asia/Beirut", {2024, 3, 31}, "00", "30", {1, 30}},
        {"America/Santiago", {2026, 9, 6}, "00", "15", {1, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // Set before the report and the page are made, so that both work in this zone from the
        // start. It ends with the round, and the next round begins with its own.
        const test::ScopedTimeZone zone(c.zone);
        // The reports of earlier rounds stay stored, so each one has its own name and is found by
        // that name and not by a fixed row.
        const QString name = QStringLiteral("Range ") + QLatin1String(c.zone);
        StoredReport(name);
        Open();
        page->ReportsList->SetListIndex(RowOf(name));
        page->RangePanel->ChooseHeading(2);
        // Noon exists on each of the three days, so picking the day brings in no skipped time of
        // its own.
        page->BetweenFromDate->SetSelectedDate(QDateTime(c.day, QTime(12, 0), Qt::LocalTime));
        QWidget* field = page->BetweenFromTime->Picker();
        // Typed keys go to the widget with the focus, and a window gets the focus properly once it
        // is active, so this is waited for before typing.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), lumo::test::kHangGuardMs));
        field->setFocus(Qt::TabFocusReason); // as Tab reaches it: the hour selected
        QTest::keyClicks(field, QLatin1String(c.hour));
        QTest::keyClick(field, Qt::Key_Tab);
        QTest::keyClicks(field, QLatin1String(c.minute));
        // The field goes on showing the time as typed, such as 02:30, while the report holds the
        // moved moment.
        EXPECT_EQ(page->BetweenFromTime->Picker()->ShownText().toStdString(),
                  std::string(c.hour) + ":" + c.minute);
        const QDateTime expected(c.day, c.moment, Qt::LocalTime);
        // Makes sure that the expected time itself exists in the zone. Otherwise two invalid times
        // could be compared below.
        ASSERT_TRUE(expected.isValid());
        ASSERT_TRUE(page->CurrentReport()->BetweenFromDate);
        EXPECT_TRUE(page->CurrentReport()->BetweenFromDate->isValid());
        // Compared as milliseconds since the epoch, so that the moment counts and not the way its
        // local time is written.
        EXPECT_EQ(page->CurrentReport()->BetweenFromDate->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        page->SaveButton->click();
        lumo::test::WaitForSavedRows();
        const auto stored = Stored(name);
        ASSERT_TRUE(stored && stored->BetweenFromDate);
        EXPECT_EQ(stored->BetweenFromDate->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        page->SetModified(false);
    }
}

TEST_F(ReportsPageTest, LoadingIsNoEditAndSaveStoresTheWorkingCopy)
{
    StoredReport(QStringLiteral("Daily"));
    Open();
    // Choosing the report fills the fields, and filling them sends the same kind of changes as
    // typing does. The page has to keep the two apart, or a report would count as edited as soon
    // as it is shown.
    page->ReportsList->SetListIndex(0);
    ASSERT_TRUE(page->CurrentReport());
    EXPECT_FALSE(page->Modified()) << "loading is no edit";
    EXPECT_EQ(page->NameField->Text(), QStringLiteral("Daily"));
    EXPECT_EQ(page->MeterMenu->List(page->MeterMenu->ListIndex()), QStringLiteral("Pump"));
    EXPECT_EQ(page->ActionPanel->Value(), 1);
    EXPECT_EQ(page->FolderField->Text(), QDir::toNativeSeparators(QDir::homePath()));
    EXPECT_EQ(page->RecordCountField->Text(), QStringLiteral("1000"));
    EXPECT_TRUE(page->RunButton->isEnabled());
    EXPECT_TRUE(page->ExportButton->isEnabled());
    EXPECT_FALSE(page->SaveButton->isEnabled());
    EXPECT_FALSE(page->summarizeEnabled->isHidden());
    // Asserted first, because -1 is no row and the tick box check below would have nothing to look
    // at.
    ASSERT_GE(ValueRow(QStringLiteral("Total Kilowatt Hour")), 0);
    EXPECT_TRUE(page->ColumnsList->CellCheck(ValueRow(QStringLiteral("Total Kilowatt Hour")), 0));

    // From here the page's working copy and the stored report differ. Save comes on, Export goes
    // off, and the list keeps the stored name until the save.
    page->NameField->setText(QStringLiteral("Daily energy"));
    EXPECT_TRUE(page->Modified());
    EXPECT_TRUE(page->SaveButton->isEnabled());
    EXPECT_FALSE(page->ExportButton->isEnabled());
    EXPECT_EQ(page->ReportsList->Cell(0, 1), QStringLiteral("Daily")) << "the row shows the stored state";
    page->FormatMenu->setCurrentIndex(1);
    page->RangePanel->ChooseHeading(1);
    // A negative count is stored as typed, -5, unlike the page's line limit for summaries, which
    // drops the sign.
    page->RecordCountField->setText(QStringLiteral("-5"));
    page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    EXPECT_FALSE(page->Modified());
    // Found under the new name, which shows that the save took the name along with the format, the
    // range and the count.
    const auto stored = Stored(QStringLiteral("Daily energy"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Format, MeterReport::ExcelCSV);
    EXPECT_EQ(stored->RecordRange, 1);
    EXPECT_EQ(stored->MaximumRecordCount, -5);
    EXPECT_EQ(page->ReportsList->Cell(page->ReportsList->ListIndex(), 1), QStringLiteral("Daily energy"));
}

TEST_F(ReportsPageTest, TheClosingQuestionGuardsUnsavedEdits)
{
    StoredReport(QStringLiteral("A"));
    StoredReport(QStringLiteral("B"));
    Open();
    page->ReportsList->SetListIndex(0);
    page->NameField->setText(QStringLiteral("A changed"));
    // Scripted before the row changes, because the question comes up while the selection is
    // changing. Cancel has to undo a selection that the list has already made.
    test::Dialogs().ExpectMessage(QStringLiteral("Would you like to save changes to this report?"),
                                  platform::DialogResult::Cancel);
    page->ReportsList->SetListIndex(1);
    EXPECT_EQ(page->ReportsList->ListIndex(), 0) << "back on the edited report";
    EXPECT_TRUE(page->Modified());
    EXPECT_EQ(page->CurrentReport()->Name, QStringLiteral("A changed"));

    // A part of the message is enough for the script to recognise it. The answer Alternate is the
    // "Don't Save" button.
    test::Dialogs().ExpectMessage(QStringLiteral("Would you like to save changes"),
                                  platform::DialogResult::Alternate);
    page->ReportsList->SetListIndex(1);
    EXPECT_EQ(page->CurrentReport()->Name, QStringLiteral("B"));
    EXPECT_TRUE(Stored(QStringLiteral("A"))) << "Don't Save stores nothing";

    // A new report with only a name is incomplete: "Discard" or keep editing.
    page->AddDeleteButtons->Segments[0]->click();
    // The new report is chosen at once and shows as "New Report" in the list, although it has not
    // been stored.
    EXPECT_EQ(page->ReportsList->Cell(page->ReportsList->ListIndex(), 1), QStringLiteral("New Report"));
    page->NameField->setText(QStringLiteral("Half done"));
    EXPECT_FALSE(page->SaveButton->isEnabled());
    // An incomplete report cannot be saved, so the question differs from the one above and offers
    // no saving. Cancel makes CanClose answer false, and Action discards the report and lets the
    // page close.
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved report"),
                                  platform::DialogResult::Cancel);
    EXPECT_FALSE(page->CanClose());
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved report"),
                                  platform::DialogResult::Action);
    EXPECT_TRUE(page->CanClose());
}

TEST_F(ReportsPageTest, TickingTheEnabledColumn)
{
    StoredReport(QStringLiteral("A"));
    StoredReport(QStringLiteral("B"));
    Open();
    // Not modified: a stored report's box is stored at once.
    ToggleBox(page->ReportsList, 1);
    // Checked without waiting for the row, because the registry has the change as soon as the box
    // is switched.
    EXPECT_FALSE(Stored(QStringLiteral("B"))->Enabled);
    // The edited report's row: the working copy follows, so Save keeps it.
    page->ReportsList->SetListIndex(0);
    ToggleBox(page->ReportsList, 0);
    // Were the working copy not to follow the box, the save below would write its old Enabled
    // value back over the change.
    EXPECT_FALSE(page->CurrentReport()->Enabled);
    page->NameField->setText(QStringLiteral("A2"));
    page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    EXPECT_FALSE(Stored(QStringLiteral("A2"))->Enabled);

    // The unsaved new report: ticking it never stores an incomplete report.
    page->AddDeleteButtons->Segments[0]->click();
    const int row = page->ReportsList->ListIndex();
    ToggleBox(page->ReportsList, row);
    // Still the two stored reports: the tick changed the new report's working copy and stored
    // nothing.
    EXPECT_EQ(reporter->AllReports().size(), 2u);
    EXPECT_FALSE(page->CurrentReport()->Enabled);
}

// A box of the values list and of the reports list (the report on or off), switched by any road a
// user has (a click on it, Space on its row, a screen reader's "Toggle" on its cell): the box turns
// once, the user's change is raised once, the report keeps it (by Save, or stored at once), and the
// cell reads as before but for its check.
TEST_F(ReportsPageTest, TheListsBoxesAreSwitchedByEveryRoad)
{
    StoredReport(QStringLiteral("Daily"));
    Open();
    page->ReportsList->SetListIndex(RowOf(QStringLiteral("Daily")));
    // A value the stored report does not contain, so the first road in the loop ticks it.
    const int voltage = ValueRow(QStringLiteral("Voltage 1"));
    ASSERT_GE(voltage, 0);
    // Each road starts from the state the one before left behind, so the box goes on and off in
    // turn. The expected state is therefore what the switch returns and not a fixed value.
    for (const lumo::test::Road road : lumo::test::kEveryCellRoad) {
        SCOPED_TRACE(lumo::test::RoadName(road));
        const bool ticked = lumo::test::SwitchCellOnce(road, *page->ColumnsList, voltage, 0);
        EXPECT_EQ(page->CurrentReport()->ColumnNames.contains(QStringLiteral("Voltage 1")), ticked);
        EXPECT_TRUE(page->Modified());
        // Saved before the report's own box is switched, so that the last check of the round can
        // show that this box leaves no unsaved edit.
        page->SaveButton->click();
        lumo::test::WaitForSavedRows();
        EXPECT_FALSE(page->Modified());
        EXPECT_EQ(Stored(QStringLiteral("Daily"))->ColumnNames.contains(QStringLiteral("Voltage 1")), ticked);

        // This box belongs to a stored report without edits, so it is written without Save. The
        // registry and the working copy both have to agree with it.
        const bool enabled = lumo::test::SwitchCellOnce(road, *page->ReportsList, RowOf(QStringLiteral("Daily")), 0);
        lumo::test::WaitForSavedRows();
        EXPECT_EQ(Stored(QStringLiteral("Daily"))->Enabled, enabled);
        EXPECT_EQ(page->CurrentReport()->Enabled, enabled);
        EXPECT_FALSE(page->Modified());
    }
}

TEST_F(ReportsPageTest, NewDuplicateRevertAndDelete)
{
    StoredReport(QStringLiteral("Daily"));
    Open();
    page->ReportsList->SetListIndex(0);
    // The edit is not saved before Duplicate is pressed. The copy takes its name from the edited
    // text, giving "Daily edited Copy", while the stored report keeps the name "Daily".
    page->NameField->setText(QStringLiteral("Daily edited"));
    page->AddDeleteButtons->Segments[2]->click();
    EXPECT_EQ(page->CurrentReport()->Name, QStringLiteral("Daily edited Copy"));
    // A RowID of 0 marks a report without a row in the database.
    EXPECT_EQ(page->CurrentReport()->RowID, 0);
    EXPECT_TRUE(page->Modified());
    EXPECT_EQ(page->ReportsList->Cell(page->ReportsList->ListIndex(), 1),
              QStringLiteral("Daily edited Copy"));
    EXPECT_TRUE(Stored(QStringLiteral("Daily"))) << "the source is unchanged";

    // There is no stored state to go back to for a report that was not saved, so the revert leaves
    // an empty name and no edits.
    test::Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to revert this report?"));
    page->RevertButton->click();
    EXPECT_EQ(page->CurrentReport()->Name, QString()) << "an unsaved report reverts to the defaults";
    EXPECT_FALSE(page->Modified());

    test::Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to delete this report?"));
    page->AddDeleteButtons->Segments[1]->click();
    // Removing the unsaved copy leaves no report chosen and one row in the list, the stored one.
    EXPECT_FALSE(page->CurrentReport());
    EXPECT_EQ(page->ReportsList->RowCount(), 1);

    page->ReportsList->SetListIndex(0);
    test::Dialogs().ExpectMessage(QStringLiteral("delete this report"));
    page->AddDeleteButtons->Segments[1]->click();
    // The registry drops the report at once. The row in the table goes in the background, so the
    // query below has to come after the wait.
    EXPECT_TRUE(reporter->AllReports().empty());
    lumo::test::WaitForSavedRows();
    EXPECT_EQ(db->SQLSelect(QStringLiteral("SELECT RowID FROM Reports"))->RecordCount(), 0);
}

// Save, a new report's save and Delete write beside the window, which goes on meanwhile: the list
// shows each change at once, Save stays off until the outcome, and the rows are as shown after.
TEST_F(ReportsPageTest, SavesAndRemovalsRunBesideTheWindowAndTheListShowsThemAtOnce)
{
    StoredReport(QStringLiteral("Daily"));
    const QString file = db->DatabaseFile();
    // Reads the table itself, past the page and the registry, so it shows what has really been
    // written. It needs the fixture's own connection to be open.
    const auto storedNames = [&] {
        QStringList names;
        const auto rows = db->SQLSelect(QStringLiteral("SELECT Name FROM Reports ORDER BY Name"));
        for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext())
            names << rows->StringValue(QStringLiteral("Name"));
        return names;
    };
    // The names as the list shows them, from top to bottom, to be set against the rows in the
    // table.
    const auto listNames = [&] {
        QStringList names;
        for (int row = 0; row < page->ReportsList->RowCount(); ++row)
            names << page->ReportsList->Cell(row, 1);
        return names;
    };
    Open();
    page->ReportsList->SetListIndex(0);
    page->NameField->setText(QStringLiteral("Daily energy"));
    {
        // Stops the background statement that begins with this text until Release is called, which
        // gives the test time to look at the page while a save is halfway.
        lumo::test::HeldStatement hold(file, "UPDATE \"Reports\"");
        db->Close(); // the hold reaches the connections opened from now on
        ASSERT_TRUE(db->Connect());
        page->SaveButton->click();
        // From here the update has begun and cannot finish. The checks below hold for the time
        // between pressing Save and its outcome.
        ASSERT_TRUE(test::WaitUntil([&] { return hold.Holding(); }));
        // A statement on the window's thread would freeze the window while it is held.
        ASSERT_FALSE(hold.OnWindowThread());
        // At least three turns of the event loop while the write is held show that the window
        // keeps working.
        ASSERT_TRUE(test::WaitUntil([&] { return hold.TurnsWhileHeld() >= 3; }));
        EXPECT_EQ(listNames(), QStringList{QStringLiteral("Daily energy")});
        EXPECT_TRUE(Stored(QStringLiteral("Daily energy")))
            << "the registry (and its schedule) has it at once";
        EXPECT_FALSE(page->Modified());
        EXPECT_FALSE(page->SaveButton->isEnabled());
        hold.Release();
        // Waits for the outcome to reach the page, not just for the statement to end, since Save
        // takes its next state from that outcome.
        ASSERT_TRUE(test::WaitUntil([&] { return !page->SaveOnItsWay(); }));
        db->Close(); // before the hold goes: its steps are attached to the connection
    }
    // A fresh connection without the hold, for reading the rows and for the next part.
    ASSERT_TRUE(db->Connect());
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Daily energy")});

    // A new report: shown as the page's own row until its row is written, then with its RowID.
    page->AddDeleteButtons->Segments[2]->click();
    // Shares the object that is being saved, so its RowID can be watched while the write is held
    // and after it.
    const auto copy = page->CurrentReport();
    {
        lumo::test::HeldStatement hold(file, "INSERT INTO \"Reports\"");
        db->Close();
        ASSERT_TRUE(db->Connect());
        page->SaveButton->click();
        ASSERT_TRUE(test::WaitUntil([&] { return hold.Holding(); }));
        ASSERT_FALSE(hold.OnWindowThread());
        ASSERT_TRUE(test::WaitUntil([&] { return hold.TurnsWhileHeld() >= 3; }));
        EXPECT_EQ(listNames(),
                  (QStringList{QStringLiteral("Daily energy"), QStringLiteral("Daily energy Copy")}));
        // The list shows the copy already, but it has no row yet and so still has the RowID 0.
        EXPECT_EQ(copy->RowID, 0);
        EXPECT_FALSE(page->SaveButton->isEnabled());
        page->SaveCurrentReport(); // a second Save while the first is under way stores nothing more
        hold.Release();
        ASSERT_TRUE(test::WaitUntil([&] { return !page->SaveOnItsWay(); }));
        db->Close();
    }
    ASSERT_TRUE(db->Connect());
    // The outcome brought the number of the new row. The counts below are two and not three, which
    // shows that the second Save added nothing.
    EXPECT_GT(copy->RowID, 0);
    EXPECT_EQ(storedNames(),
              (QStringList{QStringLiteral("Daily energy"), QStringLiteral("Daily energy Copy")}));
    EXPECT_EQ(reporter->AllReports().size(), 2u);
    EXPECT_EQ(listNames(),
              (QStringList{QStringLiteral("Daily energy"), QStringLiteral("Daily energy Copy")}));
    EXPECT_EQ(page->ReportsList->Cell(page->ReportsList->ListIndex(), 1),
              QStringLiteral("Daily energy Copy"));

    {
        // The same for a removal: the list drops the report while its DELETE is still held.
        lumo::test::HeldStatement hold(file, "DELETE FROM \"Reports\"");
        db->Close();
        ASSERT_TRUE(db->Connect());
        test::Dialogs().ExpectMessage(QStringLiteral("delete this report"));
        page->AddDeleteButtons->Segments[1]->click();
        ASSERT_TRUE(test::WaitUntil([&] { return hold.Holding(); }));
        ASSERT_FALSE(hold.OnWindowThread());
        ASSERT_TRUE(test::WaitUntil([&] { return hold.TurnsWhileHeld() >= 3; }));
        EXPECT_EQ(listNames(), QStringList{QStringLiteral("Daily energy")});
        hold.Release();
        // A removal has no state on the page to wait for as a save has, so the saved rows are
        // waited for instead.
        lumo::test::WaitForSavedRows();
        db->Close();
    }
    ASSERT_TRUE(db->Connect());
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Daily energy")});
}

// The database refuses each change (a trigger of its own raises the reason): each refusal is told
// with that reason, and nothing is shown as stored: the edited report's row and the registry are as
// stored, the edits count as unsaved again, a new report stays without a row, a removed one comes
// back.
TEST_F(ReportsPageTest, ARefusedSaveOrRemovalIsToldWithTheDatabasesReasonAndNeverShownAsStored)
{
    StoredReport(QStringLiteral("Daily"));
    StoredReport(QStringLiteral("Weekly"));
    // Created after the two reports are stored, as their own inserts would be refused too. The
    // marker stands twice in the text and both are replaced, so INSERT gives the trigger
    // refuse_INSERT that runs before an INSERT.
    for (const char* event : {"INSERT", "UPDATE", "DELETE"})
        db->SQLExecute(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON Reports BEGIN "
                                      "SELECT RAISE(ABORT, 'reports are held by the auditor'); END;")
                           .arg(QLatin1String(event)));
    // Were a trigger not created, the saves below would succeed and the test would fail far from
    // the cause.
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    Open();
    page->ReportsList->SetListIndex(RowOf(QStringLiteral("Daily")));
    page->NameField->setText(QStringLiteral("Daily energy"));
    // The message names what failed, the explanation gives the engine's reason.
    const QString reason = QStringLiteral("\nreports are held by the auditor");
    test::Dialogs().ExpectMessage(QStringLiteral("The report could not be saved.") + reason);
    page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    // An expected message that did not come up fails here, beside the step that should have raised
    // it.
    test::Dialogs().VerifyAllUsed();
    // Save took the edits as stored when it was pressed, so the refusal has to bring back both the
    // edited mark and the Save button.
    EXPECT_TRUE(page->Modified());
    EXPECT_TRUE(page->SaveButton->isEnabled());
    EXPECT_EQ(page->CurrentReport()->Name, QStringLiteral("Daily energy")) << "the edits are kept";
    // The list and the registry both return to the stored name "Daily", while the working copy
    // keeps "Daily energy" for another try.
    EXPECT_EQ(RowOf(QStringLiteral("Daily energy")), -1);
    EXPECT_GE(RowOf(QStringLiteral("Daily")), 0);
    EXPECT_TRUE(Stored(QStringLiteral("Daily")));
    EXPECT_FALSE(Stored(QStringLiteral("Daily energy")));

    // A stored report's box, ticked while the page has no edits: the box goes back.
    test::Dialogs().ExpectMessage(QStringLiteral("Would you like to save changes"),
                                  platform::DialogResult::Alternate);
    page->ReportsList->SetListIndex(RowOf(QStringLiteral("Weekly")));
    // This message gives the report's name, unlike the one for the Save button, which speaks of
    // "the report".
    test::Dialogs().ExpectMessage(QStringLiteral("The report \"Weekly\" could not be saved.") + reason);
    ToggleBox(page->ReportsList, RowOf(QStringLiteral("Weekly")));
    lumo::test::WaitForSavedRows();
    test::Dialogs().VerifyAllUsed();
    // Three places had taken the new state and all three go back: the registry, the box in the
    // list and the working copy.
    EXPECT_TRUE(Stored(QStringLiteral("Weekly"))->Enabled);
    EXPECT_TRUE(page->ReportsList->CellCheck(RowOf(QStringLiteral("Weekly")), 0));
    EXPECT_TRUE(page->CurrentReport()->Enabled);

    // A new report keeps no row Id and stays unsaved.
    page->AddDeleteButtons->Segments[2]->click();
    const auto copy = page->CurrentReport();
    test::Dialogs().ExpectMessage(QStringLiteral("The report could not be saved.") + reason);
    page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    test::Dialogs().VerifyAllUsed();
    // The insert was refused, so there is no row number to take over, and the registry still holds
    // the two stored reports.
    EXPECT_EQ(copy->RowID, 0);
    EXPECT_TRUE(page->Modified());
    EXPECT_EQ(reporter->AllReports().size(), 2u);

    // A removal: the report comes back.
    test::Dialogs().ExpectMessage(QStringLiteral("Would you like to save changes"),
                                  platform::DialogResult::Alternate);
    page->ReportsList->SetListIndex(RowOf(QStringLiteral("Weekly")));
    // Two messages for one click, in this order: the question before the removal, then the refusal
    // once the database has answered.
    test::Dialogs().ExpectMessage(QStringLiteral("delete this report"));
    test::Dialogs().ExpectMessage(QStringLiteral("The report \"Weekly\" could not be deleted.") + reason);
    page->AddDeleteButtons->Segments[1]->click();
    lumo::test::WaitForSavedRows();
    test::Dialogs().VerifyAllUsed();
    EXPECT_TRUE(Stored(QStringLiteral("Weekly")));
    EXPECT_GE(RowOf(QStringLiteral("Weekly")), 0);
    EXPECT_EQ(db->SQLSelect(QStringLiteral("SELECT RowID FROM Reports"))->RecordCount(), 2);
}

TEST_F(ReportsPageTest, ValuesListPerMeterKeepsColumnsItCannotShow)
{
    // The report is stored with valid values first, then changed and saved again under the same
    // RowID, so the registry still holds one report.
    auto report = StoredReport(QStringLiteral("Mixed"));
    report->ColumnNames = {QStringLiteral("Meter Name"), QStringLiteral("Computer Date"),
                           QStringLiteral("Total Kilowatt Hour")};
    // The 5 belongs to "Total Kilowatt Hour", a value that the zTower list does not offer. It
    // differs from the others so that the test can tell whether this column's mask survives.
    report->ColumnSummaryTypes = {1, 1, 5};
    report->MeterNumber = 21; // the zTower device
    ASSERT_TRUE(reporter->SaveReport(*report));
    Open();
    page->ReportsList->SetListIndex(0);
    EXPECT_FALSE(page->Modified());
    EXPECT_LT(ValueRow(QStringLiteral("Total Kilowatt Hour")), 0) << "the zTower list has no such key";
    EXPECT_GE(ValueRow(QStringLiteral("Analog Input 1")), 0);
    EXPECT_TRUE(page->ColumnsList->CellCheck(ValueRow(QStringLiteral("Meter Name")), 0));
    // The list shows rows for two of the three columns, and loading must not drop the third just
    // because it has no row.
    EXPECT_EQ(page->CurrentReport()->ColumnNames.size(), 3) << "kept, unshown";

    // Ticking another value and saving keeps the unshown column unchanged.
    ToggleBox(page->ColumnsList, ValueRow(QStringLiteral("Analog Input 1")));
    EXPECT_TRUE(page->Modified());
    page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    // The newly ticked value goes to the end with the mask 1, and the three earlier columns keep
    // their order and masks.
    EXPECT_EQ(Stored(QStringLiteral("Mixed"))->ColumnNames,
              (QStringList{"Meter Name", "Computer Date", "Total Kilowatt Hour", "Analog Input 1"}));
    EXPECT_EQ(Stored(QStringLiteral("Mixed"))->ColumnSummaryTypes, (QList<qint64>{1, 1, 5, 1}));

    // "Computer Date" cannot be unticked alone.
    const int date = ValueRow(QStringLiteral("Computer Date"));
    ToggleBox(page->ColumnsList, date);
    EXPECT_TRUE(page->ColumnsList->CellCheck(date, 0));

    // A Control-click unticks every row and a second one ticks every row; the column the meter
    // cannot give stays through both, unshown, with its mask.
    ControlClickBox(page->ColumnsList, date);
    EXPECT_FALSE(page->ColumnsList->CellCheck(date, 0));
    EXPECT_FALSE(page->ColumnsList->CellCheck(ValueRow(QStringLiteral("Meter Name")), 0));
    EXPECT_EQ(page->CurrentReport()->ColumnNames, QStringList{"Total Kilowatt Hour"});
    EXPECT_EQ(page->CurrentReport()->ColumnSummaryTypes, QList<qint64>{5});
    ControlClickBox(page->ColumnsList, ValueRow(QStringLiteral("Meter Name")));
    const QStringList all = page->CurrentReport()->ColumnNames;
    // One more than the rows in the list: a name for each row and the unshown column.
    ASSERT_EQ(all.size(), page->ColumnsList->RowCount() + 1);
    EXPECT_EQ(all.first(), QStringLiteral("Meter Name")) << "list order";
    EXPECT_EQ(all.last(), QStringLiteral("Total Kilowatt Hour")) << "kept after the listed keys";
    EXPECT_EQ(page->CurrentReport()->ColumnSummaryTypes.last(), 5);
    // The masks have to grow along with the names, since the two lists are matched by index.
    EXPECT_EQ(page->CurrentReport()->ColumnSummaryTypes.size(), all.size());
    page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    const auto saved = Stored(QStringLiteral("Mixed"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->ColumnNames, all);
    EXPECT_EQ(saved->ColumnSummaryTypes.last(), 5);

    // A cloud v.2 meter hides the summarising controls; it lists every column of the report, so
    // a Control-click that unticks leaves none and the report is incomplete.
    page->MeterMenu->setCurrentIndex(0);
    EXPECT_EQ(page->CurrentReport()->MeterNumber, 33);
    EXPECT_TRUE(page->summarizeEnabled->isHidden());
    EXPECT_TRUE(page->SummarizeGroupbox->isHidden());
    ASSERT_GE(ValueRow(QStringLiteral("Total Kilowatt Hour")), 0);
    // This value is ticked when it is clicked, so the click unticks the rows of the list. Columns
    // that the cloud meter's list does not offer have no row to untick and stay in the report.
    ControlClickBox(page->ColumnsList, ValueRow(QStringLiteral("Total Kilowatt Hour")));
    EXPECT_FALSE(page->CurrentReport()->ColumnNames.contains(QStringLiteral("Total Kilowatt Hour")));
    EXPECT_TRUE(page->CurrentReport()->ColumnNames.contains(QStringLiteral("Analog Input 1")))
        << "a zTower key the cloud meter cannot give stays";
    // Whatever is left must be a column without a row, or the click would have missed a ticked
    // one.
    for (const QString& kept : page->CurrentReport()->ColumnNames)
        EXPECT_LT(ValueRow(kept), 0) << qPrintable(kept);
}

TEST_F(ReportsPageTest, SummaryTypesAndTheRangeIllustration)
{
    StoredReport(QStringLiteral("Summary"));
    Open();
    page->ReportsList->SetListIndex(0);
    // A report without a summary key runs unsummarised, and the page says so.
    ASSERT_FALSE(page->CurrentReport()->Summarizing());
    EXPECT_FALSE(page->summarizeEnabled->Value());
    EXPECT_FALSE(page->SummarizeGroupbox->isEnabled());
    const int energy = ValueRow(QStringLiteral("Total Kilowatt Hour"));
    // Without summarising the third column of the list stays empty, although the report holds a
    // mask for the value.
    EXPECT_EQ(page->ColumnsList->Cell(energy, 2), QString());
    page->summarizeEnabled->click();
    // Switching on chooses "Computer Date" as the key. The value then shows "Mean", its stored
    // mask 1, while the key's own row stays empty as it is not summarised.
    EXPECT_EQ(page->CurrentReport()->SummaryKey, QStringLiteral("Computer Date"));
    EXPECT_TRUE(page->CurrentReport()->Summarizing());
    EXPECT_TRUE(page->SummarizeGroupbox->isEnabled());
    EXPECT_EQ(page->ColumnsList->Cell(energy, 2), QStringLiteral("Mean"));
    EXPECT_EQ(page->ColumnsList->Cell(ValueRow(QStringLiteral("Computer Date")), 2), QString());

    int offered = 0;
    // Takes the place of the real menu, which would wait for a user. It returns the index of the
    // chosen entry.
    page->PopupSummaryMenu = [&](const QStringList& items, const QList<bool>& ticked, const QPoint&) {
        offered = items.size();
        // Entry 0 is "Mean", ticked because the mask of the value is 1.
        EXPECT_TRUE(ticked.value(0));
        return 2; // "Maximum"
    };
    QTest::mouseClick(page->ColumnsList->viewport(), Qt::LeftButton, {},
                      page->ColumnsList->CellRect(energy, 2).center());
    EXPECT_EQ(offered, 5);
    EXPECT_EQ(page->ColumnsList->Cell(energy, 2), QStringLiteral("Mean, Maximum"));
    // Each entry stands for one bit: "Mean" at index 0 is 1 and "Maximum" at index 2 is 4.
    // Choosing "Maximum" turns 1 into 5, and the cell names both.
    EXPECT_EQ(page->CurrentReport()->ColumnSummaryTypes.last(), 5);
    EXPECT_TRUE(page->Modified());

    // The menu key on the row offers the same menu.
    offered = 0;
    page->PopupSummaryMenu = [&](const QStringList& items, const QList<bool>&, const QPoint&) {
        offered = items.size();
        return -1; // dismissed
    };
    page->ColumnsList->SetListIndex(energy);
    page->ColumnsList->setFocus();
    // Shift+F10 is the usual key for a context menu. It goes to the list, so the row has to be
    // current and the list has to have the focus first.
    QTest::keyClick(page->ColumnsList, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(offered, 5);
    EXPECT_EQ(page->CurrentReport()->ColumnSummaryTypes.last(), 5) << "a dismissed menu changes nothing";

    // Found by its text, so the test does not depend on the order of the entries. With all
    // readings in one group there is no range to set, and its fields are hidden.
    page->SummarizeBy->setCurrentIndex(page->SummarizeBy->findText(QStringLiteral("All Readings")));
    EXPECT_TRUE(page->SummarizeRangeFrom->isHidden());
    EXPECT_EQ(page->CurrentReport()->SummaryBreak, QStringLiteral("All Readings"));
    page->SummarizeBy->setCurrentIndex(page->SummarizeBy->findText(QStringLiteral("Day")));
    // A step of 0 would not move forward, so the page shows a message instead of steps. With 1 the
    // illustration is back.
    page->SummarizeRangeFrom->setText(QStringLiteral("0"));
    EXPECT_EQ(page->rangeIllustration->text(), QStringLiteral("Step must be a positive number!"));
    page->SummarizeRangeFrom->setText(QStringLiteral("1"));
    EXPECT_TRUE(page->rangeIllustration->text().startsWith(QStringLiteral("Steps: ")));
    // The sign is dropped here: -7 typed becomes 7 in the report.
    page->SummaryMaxLines->setText(QStringLiteral("-7"));
    EXPECT_EQ(page->CurrentReport()->SummaryMaxLines, 7);
    page->summarizeEnabled->click();
    // Summarising is off when the key is "None". The break stays as it was, so switching on again
    // finds "Day".
    EXPECT_EQ(page->CurrentReport()->SummaryKey, QStringLiteral("None"));
    EXPECT_EQ(page->CurrentReport()->SummaryBreak, QStringLiteral("Day")) << "switching off keeps the break";
    EXPECT_FALSE(page->SummarizeGroupbox->isEnabled());
    EXPECT_EQ(page->ColumnsList->Cell(energy, 2), QString());
}

TEST_F(ReportsPageTest, ActionAndScheduleGoThroughTheirSheets)
{
    StoredReport(QStringLiteral("Mail"));
    Open();
    page->ReportsList->SetListIndex(0);
    // Heading 0 is e-mail and heading 1 is a file in a folder. The stored report began as a file,
    // so this is a change.
    page->ActionPanel->ChooseHeading(0);
    EXPECT_EQ(page->CurrentReport()->Action(), MeterReport::Email);
    page->AddressField->setText(QStringLiteral("ops"));
    EXPECT_FALSE(page->SaveButton->isEnabled()) << "no \"@\": incomplete";
    // The script gets the sheet that the page opens, fills it in and presses its button, as a user
    // would. The cast gives null if the page opens another kind of dialog.
    test::Dialogs().ExpectSheet(QStringLiteral("Email Options"), [](QObject* dialog) {
        auto* sheet = qobject_cast<ui::eventmanager::ActionEmailOptions*>(dialog);
        sheet->AddressField->setText(QStringLiteral("ops@example.com"));
        sheet->ActionButton->click();
    });
    page->EmailOptionsButton->click();
    // What was entered in the sheet has to come back into the page's own field, and the complete
    // address makes the report ready to save.
    EXPECT_EQ(page->AddressField->Text(), QStringLiteral("ops@example.com"));
    EXPECT_TRUE(page->SaveButton->isEnabled());

    // The schedule cannot be set until it is switched on, so the box comes before the button.
    EXPECT_FALSE(page->SetScheduleButton->isEnabled());
    page->scheduleEnabled->click();
    ASSERT_TRUE(page->SetScheduleButton->isEnabled());
    test::Dialogs().ExpectSheet(QStringLiteral("Set Schedule"), [](QObject* dialog) {
        auto* editor = qobject_cast<ui::eventmanager::ReportScheduleEditor*>(dialog);
        editor->btnToggle[3]->click(); // every minute
        editor->OKCancelControl1->ActionButton->click();
    });
    page->SetScheduleButton->click();
    EXPECT_EQ(page->CurrentReport()->Schedule, QStringLiteral("* * * * *"));

    // The folder exists before it is chosen in the scripted dialog.
    const QString folder = QDir::homePath() + QStringLiteral("/Out");
    QDir().mkpath(folder);
    // Back to a file, so the stored report must have this action and the new folder, not the
    // address entered before.
    page->ActionPanel->ChooseHeading(1);
    test::Dialogs().ExpectFolder(folder);
    page->BrowseButton->click();
    EXPECT_EQ(page->FolderField->Text(), QDir::toNativeSeparators(folder));
    page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    const auto stored = Stored(QStringLiteral("Mail"));
    EXPECT_EQ(stored->Action(), MeterReport::File);
    EXPECT_TRUE(stored->ScheduleEnabled);
    EXPECT_EQ(stored->DestinationFolder()->Path(), folder);
}

// The page's own recipient field takes what the e-mail sheet takes, and nothing else.
TEST_F(ReportsPageTest, TheRecipientFieldAppliesTheMailServiceCheck)
{
    StoredReport(QStringLiteral("Mail"));
    Open();
    page->ReportsList->SetListIndex(0);
    page->ActionPanel->ChooseHeading(0);
    // The text typed into the field and whether the report may be saved with it.
    struct Case {
        const char* text;
        bool complete;
    };
    // Spaces around an address and a comma at the end are accepted. A space inside an address, a
    // second entry without "@", angle brackets, a missing part and an empty field are not.
    for (const Case& c : {Case{"ops@example.com", true}, Case{" ops@example.com , it@example.org ", true},
                          Case{"a b@example.com", false}, Case{"ops@example.com, you", false},
                          Case{"<ops@example.com>", false}, Case{"ops@", false}, Case{"@", false},
                          Case{"ops@example.com,", true}, Case{"", false}}) {
        // The field is emptied and filled by keys, so each case goes the way of a user's typing.
        // For the empty text no key follows, and the field stays as Backspace left it.
        page->AddressField->selectAll();
        page->AddressField->setFocus();
        QTest::keyClick(page->AddressField, Qt::Key_Backspace);
        QTest::keyClicks(page->AddressField, QString::fromLatin1(c.text));
        // The report keeps the text as typed, with its spaces and its last comma, even when it is
        // not accepted.
        EXPECT_EQ(page->CurrentReport()->DestinationAddress(), QString::fromLatin1(c.text));
        EXPECT_EQ(page->SaveButton->isEnabled(), c.complete) << c.text;
        // The page and the e-mail sheet must give the same answer, or one would accept what the
        // other refuses.
        EXPECT_EQ(page->CurrentReport()->ReadyToSave(),
                  ui::eventmanager::ActionEmailOptions::RecipientsValid(QString::fromLatin1(c.text)))
            << c.text << ": the page and the e-mail sheet agree";
    }
}

TEST_F(ReportsPageTest, RunOnDemandWritesTheFileAndRecordsIt)
{
    const QString folder = OpenWithReportNow();
    page->RecordCountField->setText(QStringLiteral("2")); // an unsaved edit runs too

    {
        // A backup counts as running for as long as this object lives. The run is refused with a
        // message during the block, and the next click comes after it has ended.
        storage::BackupState::Running backup;
        test::Dialogs().ExpectMessage(QStringLiteral("Vantrel Lumo is performing a backup"));
        page->RunButton->click();
    }
    // A run makes a subfolder for its files, so an empty folder shows that the refused click
    // started none.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    // Made before the click, because the signal comes while the click is still being handled.
    QSignalSpy ended(page, &EventManagerReportsContainer::ReportRunEnded);
    test::Dialogs().ExpectSheet(QStringLiteral("Running Report"), [](QObject* dialog) {
        // The script keeps the sheet open until the run has closed it, so the click below returns
        // after the run has ended. That is why the signal can be counted without another wait.
        EXPECT_TRUE(test::WaitUntil([dialog] { return !qobject_cast<QWidget*>(dialog)->isVisible(); }))
            << "the sheet closes when the run ends";
    });
    page->RunButton->click();
    ASSERT_EQ(ended.count(), 1);
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    const QStringList runs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runs.size(), 1);
    // The file lies in the subfolder of the run and is named after the meter.
    QFile csv(folder + "/" + runs.at(0) + "/Pump.csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Three lines: the heading and two of the three stored readings, because the unsaved count of
    // 2 was used and not the stored one.
    EXPECT_EQ(test::ParseCSV(csv.readAll()).size(), 3u) << "heading and the two newest readings";
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front()->Subject, QStringLiteral("Report Now"));
}

// The page open on a stored report while its meter is renumbered through the meter manager, as
// the meter settings window has it done (the database's cascade moves the report's row; the page
// follows the manager's end of the renumbering): Run Report and Save both work on the meter under
// its new number, and Save writes that number. Then the meter's removal: it leaves the page's
// meters at once.
TEST_F(ReportsPageTest, RunAndSaveWorkOnAMeterRenumberedWhileThePageIsOpen)
{
    // The program's meters: a manager over the database, which the registry follows too.
    auto store = std::make_shared<meters::DatabaseMeterStore>(*db);
    meters::MeterStore::Install(store);
    auto manager = std::make_shared<meters::MeterManager>(store);
    readings::InstallMeterLookup(manager);
    const auto well = meters::LocalMeterV3::Create(QStringLiteral("Well"), 9, readings::MeterData::ModelV4,
                                                   QStringLiteral("/dev/null"), 0);
    // Saved and waited for before the readings are made, because they need the Id that the meter
    // gets from its row.
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(*manager, well));
    {
        const lumo::test::TestsOwnStatements own;
        for (int day = 1; day <= 3; ++day) {
            readings::MeterData reading;
            reading.MeterNumber = 9;
            reading.MeterModel = readings::MeterData::ModelV4;
            reading.SetMeterId(well->PersistentObjectInterface_Id());
            reading.MeterDate = reading.ComputerDate = QDateTime(QDate(2026, 12, day), QTime(8, 0), Qt::UTC);
            reading.DecimalPlaces = 2;
            reading.KilowattHour = 10 * day;
            db->SavePersistentObject(&reading);
        }
    }
    // The registry reads its reports again after a renumbering, as the number in their rows has
    // changed under it. The reporter is the receiver, so the connection ends when it is destroyed.
    QObject::connect(manager.get(), &meters::MeterManager::MeterRenumbered, reporter.get(),
                     [this] { reporter->Refresh(); });
    ui::eventmanager::ReportsPageServices services;
    // Unlike the fixture's version this one refreshes the registry first, so the page gets the
    // numbers that the database holds now.
    services.allReports = [this] {
        reporter->Refresh();
        return reporter->AllReports();
    };
    services.saveReport = [this](const std::shared_ptr<MeterReport>& report,
                                 ui::eventmanager::ReportsPageServices::Outcome done) {
        reporter->SaveReportAsync(report, std::move(done));
    };
    services.destroyReport = [this](const MeterReport& report, ui::eventmanager::ReportsPageServices::Outcome done) {
        reporter->DestroyReportAsync(report, std::move(done));
    };
    // Holds the shared pointer by value, so the callback itself keeps the manager alive and does
    // not depend on the local variable.
    services.meters = [manager] { return manager->Meters(); };
    // Lets the page hear from the manager itself when a meter is renumbered or removed.
    services.manager = manager;
    EventManagerReportsContainer::InstallServices(services);

    const QString folder = QDir::homePath() + QStringLiteral("/Reports");
    QDir().mkpath(folder);
    // Stored for the pump first, then moved to the new meter by a second save.
    auto report = StoredReport(QStringLiteral("Now"), folder);
    report->MeterNumber = 9;
    ASSERT_TRUE(reporter->SaveReport(*report));
    Open();
    page->ReportsList->SetListIndex(0);
    ASSERT_TRUE(page->CurrentReport());
    ASSERT_EQ(page->CurrentReport()->MeterNumber, 9);

    QSignalSpy renumbered(manager.get(), &meters::MeterManager::MeterRenumbered);
    {
        const lumo::test::TestsOwnStatements own;
        manager->RenumberMeter(well, 10);
        // The renumbering ends later with a signal, and the page and the registry follow that
        // signal. Checks made before it would see the old number.
        ASSERT_TRUE(test::WaitUntil([&] { return renumbered.count() == 1; }));
    }
    // The fourth argument of the signal tells whether the renumbering succeeded, and the fifth
    // gives the reason if it did not.
    ASSERT_TRUE(renumbered.front().at(3).toBool()) << renumbered.front().at(4).toString().toStdString();
    // The open report takes over the number 10 without counting as edited, as nothing was changed
    // by the user.
    EXPECT_EQ(page->CurrentReport()->MeterNumber, 10);
    EXPECT_EQ(page->MeterMenu->List(page->MeterMenu->ListIndex()), QStringLiteral("Well"));
    EXPECT_FALSE(page->Modified());

    QSignalSpy ended(page, &EventManagerReportsContainer::ReportRunEnded);
    test::Dialogs().ExpectSheet(QStringLiteral("Running Report"), [](QObject* dialog) {
        EXPECT_TRUE(test::WaitUntil([dialog] { return !qobject_cast<QWidget*>(dialog)->isVisible(); }));
    });
    page->RunButton->click();
    ASSERT_EQ(ended.count(), 1);
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    const QStringList runs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runs.size(), 1);
    QFile csv(folder + "/" + runs.at(0) + "/Well.csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const auto rows = test::ParseCSV(csv.readAll());
    // The heading and three readings: the readings stored under number 9 are found after the
    // change to 10.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.at(1).value(0), QStringLiteral("10"));

    page->NameField->setText(QStringLiteral("Now and then"));
    page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    test::Dialogs().VerifyAllUsed();
    EXPECT_FALSE(page->Modified());
    // Loads the reports from the database and not from the registry, so the new name and the
    // number 10 are shown to be in the row.
    const auto rowsNow = MeterReport::LoadAll(*db);
    ASSERT_EQ(rowsNow.size(), 1u);
    EXPECT_EQ(rowsNow.front()->Name, QStringLiteral("Now and then"));
    EXPECT_EQ(rowsNow.front()->MeterNumber, 10);

    // Meters > Remove Meter: the meter is no longer offered as its removal begins, and the report
    // shown names no meter.
    QSignalSpy deleted(manager.get(), &meters::MeterManager::MeterDeleted);
    const auto offered = [this] {
        QStringList names;
        for (int row = 0; row < page->MeterMenu->RowCount(); ++row)
            names << page->MeterMenu->List(row);
        return names;
    };
    ASSERT_TRUE(offered().contains(QStringLiteral("Well")));
    manager->DeleteMeter(well);
    EXPECT_FALSE(offered().contains(QStringLiteral("Well")));
    // The number 0 stands for no meter. As with the renumbering, the change does not count as an
    // edit.
    EXPECT_EQ(page->CurrentReport()->MeterNumber, 0);
    EXPECT_FALSE(page->Modified());
    ASSERT_TRUE(test::WaitUntil([&] { return deleted.count() == 1; }));
    EXPECT_TRUE(deleted.front().at(1).toBool());

    // The page goes first, as it follows the manager. Then the fixture's lookup is put back and
    // the installed store taken out, so that neither reaches the next test.
    window.reset();
    readings::InstallMeterLookup(lookup);
    manager.reset();
    meters::MeterStore::Install(nullptr);
}

// A dialog service that returns before the run ends (the sheet is not waited on): the page
// returns at once and ends the run when it ends, without turning the event loop itself.
TEST_F(ReportsPageTest, RunOnDemandEndsLaterWhenTheSheetReturnsAtOnce)
{
    const QString folder = OpenWithReportNow();
    QSignalSpy ended(page, &EventManagerReportsContainer::ReportRunEnded);
    // Turns null when the sheet is deleted, which the last check waits for.
    QPointer<QObject> sheet;
    test::Dialogs().ExpectSheet(QStringLiteral("Running Report"),
                                [&sheet](QObject* dialog) { sheet = dialog; });
    page->RunButton->click();
    EXPECT_EQ(ended.count(), 0) << "the click returned while the run went on";
    page->RunButton->click(); // refused while the run goes on: no second sheet is asked for
    // The event loop turns in this wait, and the end of the run reaches the page through it.
    ASSERT_TRUE(test::WaitUntil([&] { return ended.count() == 1; }));
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    // One subfolder for two clicks: the second click started no run.
    EXPECT_EQ(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_TRUE(test::WaitUntil([&] { return sheet.isNull(); })) << "the sheet goes with the run";
}

TEST_F(ReportsPageTest, RunOnDemandMailsTheReportAndReportsAFailure)
{
    // The mail goes to a server inside the test, which keeps the messages it receives for the
    // checks below.
    test::LocalSmtpServer server(QStringLiteral("plain"));
    test::UseLocalSmtpServer(server.Port(), -1);
    auto report = StoredReport(QStringLiteral("Mailed"));
    // The stored report saves into a folder, so its action and address are changed and saved
    // before the page opens.
    report->SetAction(MeterReport::Email);
    report->SetDestinationAddress(QStringLiteral("ops@example.com"));
    ASSERT_TRUE(reporter->SaveReport(*report));
    Open();
    page->ReportsList->SetListIndex(0);
    test::Dialogs().ExpectSheet(QStringLiteral("Running Report"), [](QObject* dialog) {
        test::WaitUntil([dialog] { return !qobject_cast<QWidget*>(dialog)->isVisible(); });
    });
    page->RunButton->click();
    // The mail can arrive at the server after the click has returned, so it is waited for.
    ASSERT_TRUE(test::WaitUntil([&] { return server.Messages().size() == 1; }));
    EXPECT_TRUE(server.Messages().at(0)["subject"].toString().contains(QStringLiteral("\"Mailed\"")));
    EXPECT_FALSE(Events().empty());

    // A folder that cannot be made (a file took its place): the sheet closes and the failure is
    // reported.
    const QString blocked = QDir::homePath() + QStringLiteral("/Blocked");
    // The folder has to exist when it is chosen. After that it is removed and a file of the same
    // name put in its place, so the failure comes during the run and not at the choice.
    QDir().mkpath(blocked);
    page->ActionPanel->ChooseHeading(1);
    test::Dialogs().ExpectFolder(blocked);
    page->BrowseButton->click();
    ASSERT_TRUE(page->RunButton->isEnabled());
    QDir().rmdir(blocked);
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    test::Dialogs().ExpectSheet(QStringLiteral("Running Report"), [](QObject* dialog) {
        test::WaitUntil([dialog] { return !qobject_cast<QWidget*>(dialog)->isVisible(); });
    });
    // Told as itself: the folder and the system's reason, as the history records them.
    test::Dialogs().ExpectMessage(
        QStringLiteral("The report \"Mailed\" could not be produced.\nCould not write to ") +
        QDir::toNativeSeparators(blocked) + QStringLiteral(": ") + core::FileErrors::SystemReason(ENOTDIR));
    QSignalSpy ended(page, &EventManagerReportsContainer::ReportRunEnded);
    page->RunButton->click();
    // A failed run also ends with exactly one signal, and its argument is false.
    ASSERT_EQ(ended.count(), 1);
    EXPECT_FALSE(ended.at(0).at(0).toBool());
}

// The run's sheet follows the run: it shows no Cancel, and no way out of it (Escape, Ctrl+W, its
// close box) ends the run; a quit stops the run's work, and the sheet stays until the run has
// returned, then closes itself, as it does at the run's own end.
TEST(ReportExecuteSheet, NoWayOutEndsARunAndTheSheetGoesWithTheRun)
{
    test::TestApplication app;
    QWidget window;
    // One round lets the run end by itself and the other stops it as a quit does, with the same
    // attempts to leave the sheet in both.
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "a quit" : "the run's end");
        // The three flags are shared between the test and the thread of the work, so they are
        // atomic.
        std::atomic<bool> release{false};
        std::atomic<bool> sawStop{false};
        std::atomic<bool> began{false};
        const auto run = core::WorkCarrier::Start<void>(QStringLiteral("A report"), [&](core::WorkControl& control) {
            began = true;
            // Goes on until the test releases it, even after a stop was asked for, which makes a
            // run that is slow to return. The limit of 60000 rounds of at least 1 ms, about a
            // minute, ends the work if the release does not come.
            for (int waited = 0; !release && waited < 60000; ++waited) {
                sawStop = sawStop || control.IsCancelled();
                QThread::msleep(1);
            }
        });
        ui::eventmanager::ReportExecuteSheet sheet(&window);
        // Counts the end of the work as the sheet reports it, and is made before the sheet begins
        // to follow the run.
        QSignalSpy ended(&sheet, &ui::controls::ProgressSheet::WorkEnded);
        sheet.Follow(run);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        // A work stopped before its body began never runs it: the quit below meets a running one.
        ASSERT_TRUE(test::WaitUntil([&] { return began.load(); }));
        EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Running Report"));
        EXPECT_EQ(sheet.Label1->text(), QStringLiteral("Running Report..."));
        EXPECT_FALSE(sheet.CancelButton->isVisible());
        // A maximum of 0 makes the Qt bar a busy indicator without a percentage.
        EXPECT_EQ(sheet.ProgressBar1->maximum(), 0);
        // Three ways a user could try to leave the sheet, one after another. It has to be visible
        // after all of them.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QTest::keySequence(&sheet, QKeySequence::Close);
        sheet.close();
        if (quit) {
            core::WorkCarrier::StopAll(0);
            // The work has seen the stop but has not returned yet, so this is the moment when the
            // sheet must still be open.
            ASSERT_TRUE(test::WaitUntil([&] { return sawStop.load(); }));
        }
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_FALSE(run.IsCancelled() && !quit) << "a way out of the sheet stopped the run";
        EXPECT_EQ(ended.count(), 0);
        // Lets the work return. The sheet then reports the end once and hides itself, without a
        // further click.
        release = true;
        ASSERT_TRUE(test::WaitUntil([&] { return ended.count() == 1; }));
        EXPECT_FALSE(sheet.isVisible());
    }
}

TEST_F(ReportsPageTest, ReportFilesRoundTripAndRefusals)
{
    auto report = StoredReport(QStringLiteral("Shared"));
    // A schedule is added so that the file has more to carry than the values the helper sets.
    report->Schedule = QStringLiteral("15 0 1,15 * *");
    report->ScheduleEnabled = true;
    ASSERT_TRUE(reporter->SaveReport(*report));
    Open();
    page->ReportsList->SetListIndex(0);
    const QString file = QDir::homePath() + QStringLiteral("/Shared.report.xml");
    test::Dialogs().ExpectSaveFile(file);
    page->ExportButton->click();
    // The file is written after the click has returned, so the import has to wait for it.
    ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(file); }));

    test::Dialogs().ExpectOpenFile(file);
    page->ImportButton->click();
    lumo::test::WaitForSavedRows();
    const auto all = reporter->AllReports();
    ASSERT_EQ(all.size(), 2u);
    // The import adds a report and does not replace the one with the same name. The two are told
    // apart by their RowIDs.
    EXPECT_NE(all[0]->RowID, all[1]->RowID);
    EXPECT_EQ(all[1]->Name, QStringLiteral("Shared"));
    EXPECT_EQ(all[1]->Schedule, QStringLiteral("15 0 1,15 * *"));
    EXPECT_TRUE(all[1]->ScheduleEnabled);
    EXPECT_FALSE(page->Modified());
    // The imported report becomes the chosen one, and as it is already stored it has no unsaved
    // edits.
    EXPECT_EQ(page->CurrentReport()->RowID, all[1]->RowID);

    // Refused files: another type, XML that is not well formed, a file that cannot be read.
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    };
    const QString trigger = QDir::homePath() + QStringLiteral("/t.xml");
    // Well-formed XML, but its type is not a report.
    write(trigger, "<root><type>DataTrigger</type></root>");
    const QString broken = QDir::homePath() + QStringLiteral("/b.xml");
    // The root element is not closed, so the parser refuses the file although its type fits.
    write(broken, "<root><type>Report</type>");
    for (const QString& path : {trigger, broken, QDir::homePath() + QStringLiteral("/missing.xml")}) {
        test::Dialogs().ExpectOpenFile(path);
        // The three files fail for different reasons, so the common beginning of the message is
        // what the script looks for.
        test::Dialogs().ExpectMessage(QStringLiteral("Report import error: "));
        page->ImportButton->click();
        lumo::test::WaitForSavedRows();
    }
    // None of the three refused files left a report behind.
    EXPECT_EQ(reporter->AllReports().size(), 2u);

    // A write that fails is reported.
    test::Dialogs().ExpectSaveFile(QDir::homePath() + QStringLiteral("/no such folder/x.report.xml"));
    test::Dialogs().ExpectMessage(
        QStringLiteral("The report could not be exported.\nNo such file or directory"));
    // The failure is told after the click has returned, so the test waits for one more message
    // than were shown before.
    const qsizetype shown = test::Dialogs().Shown().size();
    page->ExportButton->click();
    EXPECT_TRUE(test::WaitUntil([&] { return test::Dialogs().Shown().size() == shown + 1; }));
}

// A report file of a meter this installation does not have: stored with no meter, shown with no
// meter chosen, and completed by choosing one.
TEST_F(ReportsPageTest, AnImportedReportOfAnUnknownMeterIsStoredWithoutAMeter)
{
    StoredReport(QStringLiteral("Shared"));
    Open();
    page->ReportsList->SetListIndex(0);
    // The file is made by the program's own export and then changed, so that apart from two values
    // it is a file the import accepts.
    const QString file = QDir::homePath() + QStringLiteral("/Shared.report.xml");
    test::Dialogs().ExpectSaveFile(file);
    page->ExportButton->click();
    ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(file); }));
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    QByteArray xml = text.readAll();
    text.close();
    // Checked first, because replacing a text that is not there does nothing, and the import would
    // then bring back the known meter.
    ASSERT_TRUE(xml.contains("<meternumber>7</meternumber>"));
    xml.replace("<meternumber>7</meternumber>", "<meternumber>987654</meternumber>");
    ASSERT_TRUE(xml.contains("<name>Shared</name>"));
    // Another name, so that the imported report can be told from the one it was made from.
    xml.replace("<name>Shared</name>", "<name>Foreign</name>");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
    text.write(xml);
    text.close();

    test::Dialogs().ExpectOpenFile(file);
    page->ImportButton->click();  // no message: the script has none for it
    lumo::test::WaitForSavedRows();
    ASSERT_TRUE(Stored(QStringLiteral("Foreign")));
    ASSERT_TRUE(page->CurrentReport());
    EXPECT_FALSE(page->Modified());
    // No entry of the meter menu is chosen, as the number 987654 belongs to none of the meters
    // offered.
    EXPECT_EQ(page->MeterMenu->ListIndex(), -1);
    const qint64 id = page->CurrentReport()->RowID;
    // The column itself is read, since a missing meter has to be stored as NULL and not as a
    // number that fits no meter.
    const auto row = db->SQLSelect(QStringLiteral("SELECT MeterNumber FROM Reports WHERE ID = ?"), {id});
    ASSERT_TRUE(row && row->RecordCount() == 1);
    EXPECT_TRUE(row->FieldAt(1).isNull()) << "no meter";

    // Moving away asks nothing; back on it, the user chooses the meter and saves.
    page->ReportsList->SetListIndex(RowOf(QStringLiteral("Shared")));
    EXPECT_EQ(page->CurrentReport()->Name, QStringLiteral("Shared"));
    page->ReportsList->SetListIndex(RowOf(QStringLiteral("Foreign")));
    EXPECT_EQ(page->CurrentReport()->RowID, id);
    // The chosen meter completes the report, so Save comes on and the number 7 reaches the
    // registry.
    page->MeterMenu->setCurrentIndex(page->MeterMenu->findText(QStringLiteral("Pump")));
    EXPECT_TRUE(page->Modified());
    ASSERT_TRUE(page->SaveButton->isEnabled());
    page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    EXPECT_FALSE(page->Modified());
    EXPECT_EQ(Stored(QStringLiteral("Foreign"))->MeterNumber, 7);
}

} // namespace

namespace {

// The event manager window asks the reports page first when it closes, and brings it forward
// when it refuses.
TEST_F(ReportsPageTest, TheWindowAsksTheReportsPageBeforeClosing)
{
    const auto [managerWindow, reports, triggers] = OpenManagerWindow();
    ASSERT_TRUE(reports);
    // A new report with nothing but a name cannot be saved, so the close raises the question that
    // offers no saving.
    reports->AddDeleteButtons->Segments[0]->click();
    reports->NameField->setText(QStringLiteral("Unfinished"));
    EXPECT_TRUE(managerWindow->isWindowModified());
    // Another view is shown before the close, so that the return to Reports below can come from
    // the refusal alone.
    managerWindow->SetCurrentView(ui::eventmanager::WindowReportManager::History);
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved report"),
                                  platform::DialogResult::Cancel);
    managerWindow->close();
    // The pointer would be null had the window been destroyed, so this comes before it is used
    // again.
    ASSERT_TRUE(managerWindow);
    EXPECT_TRUE(managerWindow->isVisible());
    EXPECT_EQ(managerWindow->CurrentView(), ui::eventmanager::WindowReportManager::Reports);
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved report"),
                                  platform::DialogResult::Action);
    CloseAndExpectGone(managerWindow);
}

// Two pages with edits: the window asks the Reports page, then the Triggers page, and shows the
// first one that keeps its edits; a page that keeps them ends the closing there.
TEST_F(ReportsPageTest, TheWindowAsksTwoEditedPagesInTurn)
{
    // Both pages belong to one window, so one close has to deal with the edits of both.
    const auto [managerWindow, reports, triggers] = OpenManagerWindow();
    ASSERT_TRUE(reports && triggers);
    reports->AddDeleteButtons->Segments[0]->click();
    reports->NameField->setText(QStringLiteral("Unfinished report"));
    managerWindow->SetCurrentView(ui::eventmanager::WindowReportManager::Triggers);
    triggers->AddDeleteButtons->Press(0);
    triggers->NameField->SetText(QStringLiteral("Unfinished trigger"));
    ASSERT_TRUE(reports->Modified() && triggers->Modified());
    // Neither edited page is in front when the window closes. The edits must also survive the
    // change of view, which the next line makes sure of.
    managerWindow->SetCurrentView(ui::eventmanager::WindowReportManager::History);
    ASSERT_TRUE(reports->Modified() && triggers->Modified());
    // The messages shown so far are counted, so that the number of questions from one close can be
    // checked.
    const qsizetype shownBefore = test::Dialogs().Shown().size();

    // The Reports page keeps its edits: the Triggers page is not asked.
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved report"), platform::DialogResult::Cancel);
    managerWindow->close();
    ASSERT_TRUE(managerWindow && managerWindow->isVisible());
    EXPECT_EQ(managerWindow->CurrentView(), ui::eventmanager::WindowReportManager::Reports);
    // Exactly one more message: after the refusal of the first page the second is not asked.
    ASSERT_EQ(test::Dialogs().Shown().size(), shownBefore + 1) << "one question";
    EXPECT_TRUE(test::Dialogs().Shown().last().startsWith(QStringLiteral("You have an unsaved report")))
        << test::Dialogs().Shown().last().toStdString();

    // The Reports page lets go, the Triggers page keeps its edits and comes forward.
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved report"), platform::DialogResult::Action);
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved trigger"), platform::DialogResult::Cancel);
    managerWindow->close();
    ASSERT_TRUE(managerWindow && managerWindow->isVisible());
    EXPECT_EQ(managerWindow->CurrentView(), ui::eventmanager::WindowReportManager::Triggers);
    // The trigger is untouched by the refused close, so its name can still be edited.
    EXPECT_EQ(triggers->NameField->Text(), QStringLiteral("Unfinished trigger"));

    // Both let go: the window closes.
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved report"), platform::DialogResult::Action);
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved trigger"), platform::DialogResult::Action);
    CloseAndExpectGone(managerWindow);
}

} // namespace

namespace {

// Both editor pages take Return and Escape the same way: typed in the name field (which has no
// use for them), Escape asks to revert while there are edits, and Return does nothing while Save
// is not offered (an incomplete copy); with nothing to revert or save, the keys ask nothing.
TEST_F(ReportsPageTest, ReturnAndEscapeActTheSameOnTheTriggersAndReportsPages)
{
    const auto [managerWindow, reports, triggers] = OpenManagerWindow();
    ASSERT_TRUE(reports && triggers);
    // What the common steps need from either page. The editor is held by its base class, and
    // starting a new entry is a function because the two pages have different kinds of buttons for
    // it.
    struct Page {
        ui::eventmanager::EventManagerContainer* editor;
        std::function<void()> startNew;
        ui::controls::CrossPlatformControls::CrossPlatformTextField* name;
        QString noun;
    };
    const Page pages[] = {
        {reports, [&] { reports->AddDeleteButtons->Segments[0]->click(); }, reports->NameField,
         QStringLiteral("report")},
        {triggers, [&] { triggers->AddDeleteButtons->Press(0); }, triggers->NameField,
         QStringLiteral("trigger")},
    };
    for (const Page& shown : pages) {
        SCOPED_TRACE(shown.noun.toStdString());
        // Counted anew for each page, so the messages of the first round do not enter the second.
        const qsizetype shownBefore = test::Dialogs().Shown().size();
        // Nothing has been started or changed yet. A question here would not be in the script, and
        // the count would show it.
        QTest::keyClick(shown.name, Qt::Key_Escape);
        QTest::keyClick(shown.name, Qt::Key_Return);
        EXPECT_EQ(test::Dialogs().Shown().size(), shownBefore) << "nothing to revert or save";

        // A new entry with just a name: it has edits to revert, but it is not complete enough to
        // save.
        shown.startNew();
        shown.name->setText(QStringLiteral("Unfinished"));
        ASSERT_TRUE(shown.editor->Modified());
        // Incomplete: Return has no save to press.
        QTest::keyClick(shown.name, Qt::Key_Return);
        EXPECT_EQ(test::Dialogs().Shown().size(), shownBefore);
        EXPECT_TRUE(shown.editor->Modified());
        // Escape asks to revert; kept, the edits stay; reverted, they are gone.
        for (const platform::DialogResult answer : {platform::DialogResult::Cancel, platform::DialogResult::Action}) {
            test::Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to revert this ") + shown.noun,
                                          answer);
            QTest::keyClick(shown.name, Qt::Key_Escape);
            const bool reverted = answer == platform::DialogResult::Action;
            EXPECT_EQ(shown.editor->Modified(), !reverted);
            // The entry was not stored, so reverting goes back to an empty name and not to an
            // earlier one.
            EXPECT_EQ(shown.name->Text(), reverted ? QString() : QStringLiteral("Unfinished"));
        }
        // Two questions in all, one for each Escape. Return added none.
        EXPECT_EQ(test::Dialogs().Shown().size(), shownBefore + 2);
    }
    // The window is deleted here and not left to a close, so that it is gone before the fixture's
    // history, which it works on, is destroyed.
    delete managerWindow.data();
}

} // namespace
