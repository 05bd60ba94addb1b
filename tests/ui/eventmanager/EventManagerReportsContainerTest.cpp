#include "ui/eventmanager/EventManagerReportsContainer.h"
#include "ui/eventmanager/ReportPageRules.h"

#include "EmailTestSupport.h"
#include "export/ExportTestSupport.h"

#include "app/preferences/FolderItem.h"
#include "core/util/Clock.h"
#include "core/util/Date.h"
#include "events/HistoryManager.h"
#include "events/reports/MeterReport.h"
#include "events/reports/ReportDefinitionFile.h"
#include "events/reports/Reporter.h"
#include "meters/Meter.h"
#include "meters/MeterModule.h"
#include "readings/MeterData.h"
#include "storage/BackupState.h"
#include "storage/LumoDatabase.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/TabPanelController.h"
#include "ui/controls/calendar/CalendarPopup_Container.h"
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/eventmanager/ActionEmailOptions.h"
#include "ui/eventmanager/EventListBox.h"
#include "ui/eventmanager/ReportScheduleEditor.h"
#include "ui/eventmanager/WindowReportManager.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace lumo;
using events::MeterReport;
using ui::eventmanager::EventManagerReportsContainer;
namespace Rules = ui::eventmanager::ReportPageRules;

namespace {

// ---------------------------------------------------------------- the page's rules

TEST(ReportPageRulesTest, SummaryMasksAndTheirTexts)
{
    struct Case {
        qint64 mask;
        qint64 type;
        const char* text;
    };
    for (const Case& c : {Case{1, 5, "Mean"}, Case{5, 5, "Mean, Maximum"}, Case{0, 5, "Mean"},
                          Case{-3, 2, "Mean"}, Case{32, 5, ""}, Case{8, 7, ""}, Case{9, 7, "Minimum"},
                          Case{4, 7, "Range"}, Case{1, 11, "Value"}, Case{6, 8, "Minimum, Maximum"}})
        EXPECT_EQ(Rules::SummaryText(c.mask, c.type), QLatin1String(c.text)) << c.mask << " " << c.type;
    EXPECT_EQ(Rules::ToggledMask(1, 1), 1) << "never 0";
    EXPECT_EQ(Rules::ToggledMask(1, 4), 5);
    EXPECT_EQ(Rules::ToggledMask(5, 1), 4);
}

TEST(ReportPageRulesTest, RangeIllustrationFirstSteps)
{
    // Local time in whatever zone the test runs (the build runs it in three).
    const QDateTime now(QDate(2026, 12, 15), QTime(14, 23, 41), Qt::LocalTime);
    struct Case {
        const char* unit;
        qint64 step;
        const char* text;
    };
    for (const Case& c :
         {Case{"Minute", 15, "Steps: 14:15, 14:30, 14:45, 15:00, ..."},
          Case{"Minutes", 90, "Steps: 14:00, 15:30, 17:00, 18:30, ..."},
          Case{"Minute", 7, "Steps: 14:21, 14:28, 14:35, 14:42, ..."},
          Case{"Hour", 4, "Steps: 12:00, 16:00, 20:00, 00:00, ..."},
          Case{"Hour", 24, "Steps: 00:00, 00:00, 00:00, 00:00, ..."},
          Case{"Month", 1, "Steps: 12/26, 1/27, 2/27, 3/27, ..."},
          Case{"Year", 1, "Steps: 2026, 2027, 2028, 2029, ..."},
          Case{"Week", 1, "Steps: Week 51/26, Week 52/26, Week 53/26, Week 1/27, ..."},
          Case{"Day", 0, "Step must be a positive number!"}, Case{"All Readings", 3, ""}, Case{"", 3, ""}})
        EXPECT_EQ(Rules::RangeIllustration(QLatin1String(c.unit), c.step, now), QLatin1String(c.text))
            << c.unit << c.step;
    EXPECT_TRUE(Rules::BreakTakesStep(QStringLiteral("Steps")));
    EXPECT_TRUE(Rules::BreakTakesStep(QStringLiteral("hours")));
    EXPECT_FALSE(Rules::BreakTakesStep(QStringLiteral("All Readings")));
}

TEST(ReportPageRulesTest, ValuesListKeepsColumnsTheMeterCannotGive)
{
    const QStringList keys{"Meter Name", "Computer Date", "Analog Input 1", "Pulse Count 1"};
    const QList<qint64> types{8, 7, 5, 2};
    const QStringList titles{"Meter Name", "Computer Date", "Tank level", "Pulse Count 1"};
    const auto rows =
        Rules::ValuesList(keys, types, titles, {"Computer Date", "Total Kilowatt Hour", "Meter Name"},
                          {1, 5, 8}, [](const QString& key) { return key != "Pulse Count 1"; });
    ASSERT_EQ(rows.size(), 3) << "a key the latest reading cannot give is not offered";
    EXPECT_EQ(rows[0].key, "Meter Name");
    EXPECT_TRUE(rows[0].ticked);
    EXPECT_EQ(rows[0].mask, 8);
    EXPECT_EQ(rows[1].mask, 1);
    EXPECT_EQ(rows[2].title, "Tank level");
    EXPECT_EQ(rows[2].key, "Analog Input 1");
    EXPECT_FALSE(rows[2].ticked);
    EXPECT_EQ(rows[2].typeCode, 5);
    EXPECT_EQ(Rules::ValuesList(keys, types, titles, {}, {}, {}).size(), 4) << "no latest reading: every key";
}

// ---------------------------------------------------------------- the page

// A meter of a given kind for the menu (a serial meter, a zTower device, a cloud v.2 meter).
class KindMeter final : public meters::Meter {
public:
    KindMeter(const QString& name, qint64 number, qint64 model, qint64 type)
        : Meter(name, number, model, 60), mType(type)
    {
    }
    qint64 Type() const override { return mType; }

private:
    qint64 mType;
};

// A real application database with the program's report registry over it, meters of each kind
// (one of them with stored readings), the page's own history store, and the page in a window.
class ReportsPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        db = storage::LumoDatabase::GetInstance(true);
        ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Pump', 7, 12)"));
        const qint64 id = db->LastRowID();
        pump = lookup->Add(id, QStringLiteral("Pump"), 7, QStringLiteral("UTC"));
        pump->SetPersistentObjectInterface_Id(id);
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
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Tower', 21, 14)"));
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Cloud', 33, 12)"));
        tower = std::make_shared<KindMeter>(QStringLiteral("Tower"), 21, meters::MeterModule::ModelZTower, 1);
        cloud = std::make_shared<KindMeter>(QStringLiteral("Cloud"), 33, readings::MeterData::ModelV4, 6);
        nobody =
            std::make_shared<KindMeter>(QStringLiteral("Unnumbered"), 0, readings::MeterData::ModelV4, 1);
        readings::InstallMeterLookup(lookup);
        ASSERT_TRUE(
            history.Connect(QDir::homePath() + QStringLiteral("/Events.sqlite"), [this] { ready = true; }));
        ASSERT_TRUE(test::WaitUntil([this] { return ready; }));
        reporter = std::make_unique<events::Reporter>(*db, clock);
        InstallServices();
    }
    void TearDown() override
    {
        if (page)
            page->SetModified(false);
        window.reset();
        EventManagerReportsContainer::InstallServices({});
        reporter.reset();
        readings::InstallMeterLookup(nullptr);
        history.WaitForSchemaThread();
        db->Close();
    }
    void InstallServices()
    {
        ui::eventmanager::ReportsPageServices services;
        services.allReports = [this] { return reporter->AllReports(); };
        services.saveReport = [this](MeterReport& report) { return reporter->SaveReport(report); };
        services.destroyReport = [this](const MeterReport& report) { reporter->DestroyReport(report); };
        services.meters = [this] {
            return std::vector<std::shared_ptr<meters::Meter>>{pump, tower, cloud, nobody};
        };
        EventManagerReportsContainer::InstallServices(services);
    }
    // A stored, complete report of the pump, saving into `folder`.
    std::shared_ptr<MeterReport> StoredReport(const QString& name, const QString& folder = QDir::homePath())
    {
        auto report = std::make_shared<MeterReport>();
        report->Name = name;
        report->MeterNumber = 7;
        report->ColumnNames = {QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour")};
        report->ColumnSummaryTypes = {1, 1};
        report->SetAction(MeterReport::File);
        report->SetDestinationFolder(preferences::FolderItem(folder));
        EXPECT_TRUE(reporter->SaveReport(*report));
        return report;
    }
    void Open()
    {
        window = std::make_unique<QWidget>();
        window->resize(980, 610);
        page = new EventManagerReportsContainer(history, window.get());
        window->show();
    }
    int RowOf(const QString& name) const
    {
        for (int row = 0; row < page->ReportsList->RowCount(); ++row)
            if (page->ReportsList->Cell(row, 1) == name)
                return row;
        return -1;
    }
    int ValueRow(const QString& key) const
    {
        for (int row = 0; row < page->ColumnsList->RowCount(); ++row)
            if (page->ColumnsList->RowTag(row).toString() == key)
                return row;
        return -1;
    }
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
        list->SetListIndex(row);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Space);
    }
    // The events the history holds, newest first.
    std::vector<events::HistoryEventPtr> Events()
    {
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

    test::TestApplication application;
    storage::LumoDatabase* db = nullptr;
    std::shared_ptr<test::ExportMeters> lookup = std::make_shared<test::ExportMeters>();
    std::shared_ptr<meters::Meter> pump, tower, cloud, nobody;
    core::ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(14, 23), Qt::UTC)};
    events::HistoryManager history;
    bool ready = false;
    std::unique_ptr<events::Reporter> reporter;
    std::unique_ptr<QWidget> window;
    QPointer<EventManagerReportsContainer> page;
};

TEST_F(ReportsPageTest, OpensWithTheStoredReportsAndAnEmptyEditor)
{
    StoredReport(QStringLiteral("Monthly"));
    StoredReport(QStringLiteral("Daily"));
    Open();
    ASSERT_EQ(page->ReportsList->RowCount(), 2);
    EXPECT_EQ(page->ReportsList->Cell(0, 1), QStringLiteral("Daily")) << "the registry's order, by name";
    EXPECT_TRUE(page->ReportsList->CellCheck(0, 0));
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
    for (int row = 0; row < page->MeterMenu->RowCount(); ++row)
        meters << page->MeterMenu->List(row) + "/" + page->MeterMenu->RowTag(row).toString();
    EXPECT_EQ(meters, (QStringList{"Cloud/33", "Pump/7", "Tower/21"}))
        << "sorted by name, numbered meters only";
    EXPECT_EQ(page->AddDeleteButtons[0]->toolTip(), QStringLiteral("New Report"));
}

TEST_F(ReportsPageTest, ARebuildKeepsTheUsersSortAndTheSelection)
{
    StoredReport(QStringLiteral("Alpha"));
    StoredReport(QStringLiteral("Beta"));
    Open();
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
    const auto before = page->CurrentReport()->SinceDate;
    page->RangePanel->ChooseHeading(2);
    EXPECT_EQ(page->CurrentReport()->RecordRange, 2);
    EXPECT_TRUE(page->Modified());
    page->BetweenToTime->SetTime(QDateTime(QDate(2027, 1, 1), QTime(18, 30, 45), Qt::LocalTime));
    page->BetweenToDate->SetSelectedDate(QDateTime(QDate(2027, 3, 3), QTime(0, 0), Qt::LocalTime));
    emit page->BetweenToDate->DateSelection(core::Date());
    EXPECT_EQ(page->CurrentReport()->BetweenToDate,
              QDateTime(QDate(2027, 3, 3), QTime(18, 30), Qt::LocalTime));
    page->SinceDate->SetSelectedDate(QDateTime(QDate(2026, 11, 2), QTime(0, 0), Qt::LocalTime));
    page->SinceTime->SetTime(QDateTime(QDate(2026, 11, 2), QTime(7, 5), Qt::LocalTime));
    emit page->SinceTime->SelectedTime(QStringLiteral("07"), QStringLiteral("05"), QString());
    EXPECT_EQ(page->CurrentReport()->SinceDate, QDateTime(QDate(2026, 11, 2), QTime(7, 5), Qt::LocalTime));
    EXPECT_NE(page->CurrentReport()->SinceDate, before);
    page->SaveButton->click();
    const auto stored = Stored(QStringLiteral("Range"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->BetweenToDate->toLocalTime(),
              QDateTime(QDate(2027, 3, 3), QTime(18, 30), Qt::LocalTime));
    EXPECT_EQ(stored->SinceDate->toLocalTime(), QDateTime(QDate(2026, 11, 2), QTime(7, 5), Qt::LocalTime));
}

TEST_F(ReportsPageTest, LoadingIsNoEditAndSaveStoresTheWorkingCopy)
{
    StoredReport(QStringLiteral("Daily"));
    Open();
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
    ASSERT_GE(ValueRow(QStringLiteral("Total Kilowatt Hour")), 0);
    EXPECT_TRUE(page->ColumnsList->CellCheck(ValueRow(QStringLiteral("Total Kilowatt Hour")), 0));

    page->NameField->setText(QStringLiteral("Daily energy"));
    EXPECT_TRUE(page->Modified());
    EXPECT_TRUE(page->SaveButton->isEnabled());
    EXPECT_FALSE(page->ExportButton->isEnabled());
    EXPECT_EQ(page->ReportsList->Cell(0, 1), QStringLiteral("Daily")) << "the row shows the stored state";
    page->FormatMenu->setCurrentIndex(1);
    page->RangePanel->ChooseHeading(1);
    page->RecordCountField->setText(QStringLiteral("-5"));
    page->SaveButton->click();
    EXPECT_FALSE(page->Modified());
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
    test::Dialogs().ExpectMessage(QStringLiteral("Would you like to save changes to this report?"),
                                  platform::DialogResult::Cancel);
    page->ReportsList->SetListIndex(1);
    EXPECT_EQ(page->ReportsList->ListIndex(), 0) << "back on the edited report";
    EXPECT_TRUE(page->Modified());
    EXPECT_EQ(page->CurrentReport()->Name, QStringLiteral("A changed"));

    test::Dialogs().ExpectMessage(QStringLiteral("Would you like to save changes"),
                                  platform::DialogResult::Alternate);
    page->ReportsList->SetListIndex(1);
    EXPECT_EQ(page->CurrentReport()->Name, QStringLiteral("B"));
    EXPECT_TRUE(Stored(QStringLiteral("A"))) << "Don't Save stores nothing";

    // A new report with only a name is incomplete: "Discard" or keep editing.
    page->AddDeleteButtons[0]->click();
    EXPECT_EQ(page->ReportsList->Cell(page->ReportsList->ListIndex(), 1), QStringLiteral("New Report"));
    page->NameField->setText(QStringLiteral("Half done"));
    EXPECT_FALSE(page->SaveButton->isEnabled());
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
    EXPECT_FALSE(Stored(QStringLiteral("B"))->Enabled);
    // The edited report's row: the working copy follows, so Save keeps it.
    page->ReportsList->SetListIndex(0);
    ToggleBox(page->ReportsList, 0);
    EXPECT_FALSE(page->CurrentReport()->Enabled);
    page->NameField->setText(QStringLiteral("A2"));
    page->SaveButton->click();
    EXPECT_FALSE(Stored(QStringLiteral("A2"))->Enabled);

    // The unsaved new report: ticking it never stores an incomplete report.
    page->AddDeleteButtons[0]->click();
    const int row = page->ReportsList->ListIndex();
    ToggleBox(page->ReportsList, row);
    EXPECT_EQ(reporter->AllReports().size(), 2u);
    EXPECT_FALSE(page->CurrentReport()->Enabled);
}

TEST_F(ReportsPageTest, NewDuplicateRevertAndDelete)
{
    StoredReport(QStringLiteral("Daily"));
    Open();
    page->ReportsList->SetListIndex(0);
    page->NameField->setText(QStringLiteral("Daily edited"));
    page->AddDeleteButtons[2]->click();
    EXPECT_EQ(page->CurrentReport()->Name, QStringLiteral("Daily edited Copy"));
    EXPECT_EQ(page->CurrentReport()->RowID, 0);
    EXPECT_TRUE(page->Modified());
    EXPECT_EQ(page->ReportsList->Cell(page->ReportsList->ListIndex(), 1),
              QStringLiteral("Daily edited Copy"));
    EXPECT_TRUE(Stored(QStringLiteral("Daily"))) << "the source is unchanged";

    test::Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to revert this report?"));
    page->RevertButton->click();
    EXPECT_EQ(page->CurrentReport()->Name, QString()) << "an unsaved report reverts to the defaults";
    EXPECT_FALSE(page->Modified());

    test::Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to delete this report?"));
    page->AddDeleteButtons[1]->click();
    EXPECT_FALSE(page->CurrentReport());
    EXPECT_EQ(page->ReportsList->RowCount(), 1);

    page->ReportsList->SetListIndex(0);
    test::Dialogs().ExpectMessage(QStringLiteral("delete this report"));
    page->AddDeleteButtons[1]->click();
    EXPECT_TRUE(reporter->AllReports().empty());
    EXPECT_EQ(db->SQLSelect(QStringLiteral("SELECT RowID FROM Reports"))->RecordCount(), 0);
}

TEST_F(ReportsPageTest, ValuesListPerMeterKeepsColumnsItCannotShow)
{
    auto report = StoredReport(QStringLiteral("Mixed"));
    report->ColumnNames = {QStringLiteral("Meter Name"), QStringLiteral("Computer Date"),
                           QStringLiteral("Total Kilowatt Hour")};
    report->ColumnSummaryTypes = {1, 1, 5};
    report->MeterNumber = 21; // the zTower device
    ASSERT_TRUE(reporter->SaveReport(*report));
    Open();
    page->ReportsList->SetListIndex(0);
    EXPECT_FALSE(page->Modified());
    EXPECT_LT(ValueRow(QStringLiteral("Total Kilowatt Hour")), 0) << "the zTower list has no such key";
    EXPECT_GE(ValueRow(QStringLiteral("Analog Input 1")), 0);
    EXPECT_TRUE(page->ColumnsList->CellCheck(ValueRow(QStringLiteral("Meter Name")), 0));
    EXPECT_EQ(page->CurrentReport()->ColumnNames.size(), 3) << "kept, unshown";

    // Ticking another value and saving keeps the unshown column unchanged.
    ToggleBox(page->ColumnsList, ValueRow(QStringLiteral("Analog Input 1")));
    EXPECT_TRUE(page->Modified());
    page->SaveButton->click();
    EXPECT_EQ(Stored(QStringLiteral("Mixed"))->ColumnNames,
              (QStringList{"Meter Name", "Computer Date", "Total Kilowatt Hour", "Analog Input 1"}));
    EXPECT_EQ(Stored(QStringLiteral("Mixed"))->ColumnSummaryTypes, (QList<qint64>{1, 1, 5, 1}));

    // "Computer Date" cannot be unticked alone; a Command-click unticks every row.
    const int date = ValueRow(QStringLiteral("Computer Date"));
    ToggleBox(page->ColumnsList, date);
    EXPECT_TRUE(page->ColumnsList->CellCheck(date, 0));
    page->ColumnsList->SetCellCheck(date, 0, false);
    page->ColumnsList_CellAction(date, 0, true);
    EXPECT_TRUE(page->CurrentReport()->ColumnNames.isEmpty());
    EXPECT_FALSE(page->RunButton->isEnabled()) << "no value column: incomplete";

    // A cloud v.2 meter hides the summarising controls.
    page->MeterMenu->setCurrentIndex(0);
    EXPECT_EQ(page->CurrentReport()->MeterNumber, 33);
    EXPECT_TRUE(page->summarizeEnabled->isHidden());
    EXPECT_TRUE(page->SummarizeGroupbox->isHidden());
}

TEST_F(ReportsPageTest, SummaryTypesAndTheRangeIllustration)
{
    StoredReport(QStringLiteral("Summary"));
    Open();
    page->ReportsList->SetListIndex(0);
    EXPECT_TRUE(page->summarizeEnabled->Value()) << "an empty summary key counts as on";
    const int energy = ValueRow(QStringLiteral("Total Kilowatt Hour"));
    EXPECT_EQ(page->ColumnsList->Cell(energy, 2), QStringLiteral("Mean"));
    EXPECT_EQ(page->ColumnsList->Cell(ValueRow(QStringLiteral("Computer Date")), 2), QString());

    int offered = 0;
    page->PopupSummaryMenu = [&](const QStringList& items, const QList<bool>& ticked, const QPoint&) {
        offered = items.size();
        EXPECT_TRUE(ticked.value(0));
        return 2; // "Maximum"
    };
    QTest::mouseClick(page->ColumnsList->viewport(), Qt::LeftButton, {},
                      page->ColumnsList->CellRect(energy, 2).center());
    EXPECT_EQ(offered, 5);
    EXPECT_EQ(page->ColumnsList->Cell(energy, 2), QStringLiteral("Mean, Maximum"));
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
    QTest::keyClick(page->ColumnsList, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(offered, 5);
    EXPECT_EQ(page->CurrentReport()->ColumnSummaryTypes.last(), 5) << "a dismissed menu changes nothing";

    page->SummarizeBy->setCurrentIndex(page->SummarizeBy->findText(QStringLiteral("All Readings")));
    EXPECT_TRUE(page->SummarizeRangeFrom->isHidden());
    EXPECT_EQ(page->CurrentReport()->SummaryBreak, QStringLiteral("All Readings"));
    page->SummarizeBy->setCurrentIndex(page->SummarizeBy->findText(QStringLiteral("Day")));
    page->SummarizeRangeFrom->setText(QStringLiteral("0"));
    EXPECT_EQ(page->rangeIllustration->text(), QStringLiteral("Step must be a positive number!"));
    page->SummarizeRangeFrom->setText(QStringLiteral("1"));
    EXPECT_TRUE(page->rangeIllustration->text().startsWith(QStringLiteral("Steps: ")));
    page->SummaryMaxLines->setText(QStringLiteral("-7"));
    EXPECT_EQ(page->CurrentReport()->SummaryMaxLines, 7);
    page->summarizeEnabled->click();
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
    page->ActionPanel->ChooseHeading(0);
    EXPECT_EQ(page->CurrentReport()->Action(), MeterReport::Email);
    page->AddressField->setText(QStringLiteral("ops"));
    EXPECT_FALSE(page->SaveButton->isEnabled()) << "no \"@\": incomplete";
    test::Dialogs().ExpectSheet(QStringLiteral("Email Options"), [](QObject* dialog) {
        auto* sheet = qobject_cast<ui::eventmanager::ActionEmailOptions*>(dialog);
        sheet->AddressField->setText(QStringLiteral("ops@example.com"));
        sheet->ActionButton->click();
    });
    page->EmailOptionsButton->click();
    EXPECT_EQ(page->AddressField->Text(), QStringLiteral("ops@example.com"));
    EXPECT_TRUE(page->SaveButton->isEnabled());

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

    const QString folder = QDir::homePath() + QStringLiteral("/Out");
    QDir().mkpath(folder);
    page->ActionPanel->ChooseHeading(1);
    test::Dialogs().ExpectFolder(folder);
    page->BrowseButton->click();
    EXPECT_EQ(page->FolderField->Text(), QDir::toNativeSeparators(folder));
    page->SaveButton->click();
    const auto stored = Stored(QStringLiteral("Mail"));
    EXPECT_EQ(stored->Action(), MeterReport::File);
    EXPECT_TRUE(stored->ScheduleEnabled);
    EXPECT_EQ(stored->DestinationFolder()->Path(), folder);
}

TEST_F(ReportsPageTest, RunOnDemandWritesTheFileAndRecordsIt)
{
    const QString folder = QDir::homePath() + QStringLiteral("/Reports");
    QDir().mkpath(folder);
    StoredReport(QStringLiteral("Now"), folder);
    Open();
    page->ReportsList->SetListIndex(0);
    page->RecordCountField->setText(QStringLiteral("2")); // an unsaved edit runs too

    {
        storage::BackupState::Running backup;
        test::Dialogs().ExpectMessage(QStringLiteral("Vantrel Lumo is performing a backup"));
        page->RunButton->click();
    }
    EXPECT_TRUE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    QSignalSpy ended(page, &EventManagerReportsContainer::ReportRunEnded);
    test::Dialogs().ExpectSheet(QStringLiteral("Running Report"), [](QObject* dialog) {
        EXPECT_TRUE(test::WaitUntil([dialog] { return !qobject_cast<QWidget*>(dialog)->isVisible(); }, 20000))
            << "the sheet closes when the run ends";
    });
    page->RunButton->click();
    ASSERT_EQ(ended.count(), 1);
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    const QStringList runs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runs.size(), 1);
    QFile csv(folder + "/" + runs.at(0) + "/Pump.csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(test::ParseCSV(csv.readAll()).size(), 3u) << "heading and the two newest readings";
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front()->Subject, QStringLiteral("Report Now"));
}

TEST_F(ReportsPageTest, RunOnDemandMailsTheReportAndReportsAFailure)
{
    test::LocalSmtpServer server(QStringLiteral("plain"));
    test::UseLocalSmtpServer(server.Port(), -1);
    auto report = StoredReport(QStringLiteral("Mailed"));
    report->SetAction(MeterReport::Email);
    report->SetDestinationAddress(QStringLiteral("ops@example.com"));
    ASSERT_TRUE(reporter->SaveReport(*report));
    Open();
    page->ReportsList->SetListIndex(0);
    test::Dialogs().ExpectSheet(QStringLiteral("Running Report"), [](QObject* dialog) {
        test::WaitUntil([dialog] { return !qobject_cast<QWidget*>(dialog)->isVisible(); }, 20000);
    });
    page->RunButton->click();
    ASSERT_TRUE(test::WaitUntil([&] { return server.Messages().size() == 1; }, 20000));
    EXPECT_TRUE(server.Messages().at(0)["subject"].toString().contains(QStringLiteral("\"Mailed\"")));
    EXPECT_FALSE(Events().empty());

    // A folder that cannot be made (a file took its place): the sheet closes and the failure is
    // reported.
    const QString blocked = QDir::homePath() + QStringLiteral("/Blocked");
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
        test::WaitUntil([dialog] { return !qobject_cast<QWidget*>(dialog)->isVisible(); }, 20000);
    });
    test::Dialogs().ExpectMessage(QStringLiteral("could not be produced"));
    QSignalSpy ended(page, &EventManagerReportsContainer::ReportRunEnded);
    page->RunButton->click();
    ASSERT_EQ(ended.count(), 1);
    EXPECT_FALSE(ended.at(0).at(0).toBool());
}

TEST_F(ReportsPageTest, ReportFilesRoundTripAndRefusals)
{
    auto report = StoredReport(QStringLiteral("Shared"));
    report->Schedule = QStringLiteral("15 0 1,15 * *");
    report->ScheduleEnabled = true;
    ASSERT_TRUE(reporter->SaveReport(*report));
    Open();
    page->ReportsList->SetListIndex(0);
    const QString file = QDir::homePath() + QStringLiteral("/Shared.report.xml");
    test::Dialogs().ExpectSaveFile(file);
    page->ExportButton->click();
    ASSERT_TRUE(QFile::exists(file));

    test::Dialogs().ExpectOpenFile(file);
    page->ImportButton->click();
    const auto all = reporter->AllReports();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0]->RowID, all[1]->RowID);
    EXPECT_EQ(all[1]->Name, QStringLiteral("Shared"));
    EXPECT_EQ(all[1]->Schedule, QStringLiteral("15 0 1,15 * *"));
    EXPECT_TRUE(all[1]->ScheduleEnabled);
    EXPECT_FALSE(page->Modified());
    EXPECT_EQ(page->CurrentReport()->RowID, all[1]->RowID);

    // Refused files: another type, XML that is not well formed, a file that cannot be read.
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    };
    const QString trigger = QDir::homePath() + QStringLiteral("/t.xml");
    write(trigger, "<root><type>DataTrigger</type></root>");
    const QString broken = QDir::homePath() + QStringLiteral("/b.xml");
    write(broken, "<root><type>Report</type>");
    for (const QString& path : {trigger, broken, QDir::homePath() + QStringLiteral("/missing.xml")}) {
        test::Dialogs().ExpectOpenFile(path);
        test::Dialogs().ExpectMessage(QStringLiteral("Report import error: "));
        page->ImportButton->click();
    }
    EXPECT_EQ(reporter->AllReports().size(), 2u);

    // A write that fails is reported.
    test::Dialogs().ExpectSaveFile(QDir::homePath() + QStringLiteral("/no such folder/x.report.xml"));
    test::Dialogs().ExpectMessage(QStringLiteral("could not be exported"));
    page->ExportButton->click();
}

} // namespace

namespace {

// The event manager window asks the reports page first when it closes, and brings it forward
// when it refuses.
TEST_F(ReportsPageTest, TheWindowAsksTheReportsPageBeforeClosing)
{
    QPointer<ui::eventmanager::WindowReportManager> managerWindow =
        ui::eventmanager::WindowReportManager::SharedInstance(history);
    auto* reports = qobject_cast<EventManagerReportsContainer*>(managerWindow->ReportsContainer());
    ASSERT_TRUE(reports);
    reports->AddDeleteButtons[0]->click();
    reports->NameField->setText(QStringLiteral("Unfinished"));
    EXPECT_TRUE(managerWindow->isWindowModified());
    managerWindow->SetCurrentView(ui::eventmanager::WindowReportManager::History);
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved report"),
                                  platform::DialogResult::Cancel);
    managerWindow->close();
    ASSERT_TRUE(managerWindow);
    EXPECT_TRUE(managerWindow->isVisible());
    EXPECT_EQ(managerWindow->CurrentView(), ui::eventmanager::WindowReportManager::Reports);
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved report"),
                                  platform::DialogResult::Action);
    managerWindow->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(managerWindow);
}

} // namespace
