// The Triggers page on a real application database with meters of every kind, the dialog service
// answering as the user would.
#include "ui/eventmanager/EventManagerTriggersContainer.h"

#include "EmailTestSupport.h"
#include "events/email/EmailSupport.h"

#include "app/help/InfoButton.h"
#include "events/DataTrigger.h"
#include "events/DataTriggerManager.h"
#include "events/HistoryManager.h"
#include "events/TriggerDefinitionFile.h"
#include "events/actions/DataTriggerAction.h"
#include "events/actions/LeakDetector.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/LocalMeter.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/ChoiceRoads.h"
#include "support/ListCellRoads.h"
#include "support/HeldFlushes.h"
#include "support/HeldStatement.h"
#include "support/LocalHttpServer.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/SmallDisk.h"
#include "support/StatementSteps.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabPanelController.h"
#include "ui/controls/calendar/CalendarPopup_Container.h"
#include "ui/eventmanager/ActionRelayOptions.h"
#include "ui/eventmanager/AddDeleteSegments.h"
#include "ui/eventmanager/DataTriggerCriteriaEditor.h"
#include "ui/eventmanager/DataTriggerRuleEditor.h"
#include "ui/eventmanager/LeakDetectorWindow.h"
#include "ui/eventmanager/ReportScheduleEditor.h"
#include "ui/eventmanager/WindowReportManager.h"
#include "ztower/LocalMeterZTower.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace lumo;
using events::DataTrigger;
using events::DataTriggerAction;
using events::DataTriggerCriteria;
using ui::eventmanager::EventManagerTriggersContainer;

namespace {

constexpr qint64 kLocal = 11;   // serial v.4
constexpr qint64 kOld = 12;     // serial v.3: no pulse counts
constexpr qint64 kRemote = 13;  // Tessio v.4
constexpr qint64 kCloud = 14;   // Nimbo
constexpr qint64 kTower = 15;   // zTower

class TriggersPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        ztower::InstallZTowerServices();
        meters::MeterPreferences::Install(nullptr);
        preferences::NativePreferenceKeys::LastTimezone.Set(preferences::NativeStore(), QStringLiteral("GMT"));
        Database = storage::LumoDatabase::GetInstance(true);
        {
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(Database->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        }
        Store = std::make_shared<meters::DatabaseMeterStore>(*Database);
        meters::MeterStore::Install(Store);
        Manager = std::make_shared<meters::MeterManager>(Store);
        readings::InstallMeterLookup(Manager);
        EventManagerTriggersContainer::InstallServices({Manager});
        Save(meters::LocalMeterV3::Create(QStringLiteral("Local"), kLocal, readings::MeterData::ModelV4, QStringLiteral("/dev/null"), 0));
        Save(meters::LocalMeterV3::Create(QStringLiteral("Old"), kOld, 11, QStringLiteral("/dev/null"), 0));
        Save(meters::RemoteMeterV3::Create(QStringLiteral("Remote"), kRemote, readings::MeterData::ModelV4,
                                           QStringLiteral("127.0.0.1"), 1, 0));
        Save(meters::NimboMeterV3::Create(QStringLiteral("Cloud"), kCloud, readings::MeterData::ModelV4, QStringLiteral("key"), 0, 1,
                                          QString()));
        Save(ztower::LocalMeterZTower::Create(QStringLiteral("Tower"), kTower, readings::MeterData::ModelZTower,
                                              QStringLiteral("/dev/null"), 8,
                                              QStringLiteral("Din[4] Lifetime count$$Well pump$$1$$0$$$$0"), 0));
    }
    void TearDown() override
    {
        Page.reset();
        storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();
        EventManagerTriggersContainer::InstallServices({});
        readings::InstallMeterLookup(nullptr);
        Manager.reset();
        meters::MeterStore::Install(nullptr);
        Database->Close();
        test::Dialogs().VerifyAllUsed();
    }
    void Save(const std::shared_ptr<meters::Meter>& meter)
    {
        meter->SetPassword(1234);
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
    }
    std::shared_ptr<meters::Meter> Meter(qint64 number) { return Manager->ReturnMeterByMeterNumber(number); }

    // A stored trigger with one rule and one e-mail action.
    std::shared_ptr<DataTrigger> Stored(const QString& name, qint64 meter, const std::function<void(DataTrigger&)>& adjust = {})
    {
        auto trigger = std::make_shared<DataTrigger>();
        trigger->Name = name;
        trigger->MeterNumber = meter;
        auto rule = std::make_shared<DataTriggerCriteria>();
        rule->Key = QStringLiteral("Voltage 1");
        rule->Operator = DataTriggerCriteria::IsGreaterThan;
        rule->Value = 200;
        trigger->Criteria.push_back(rule);
        auto mail = std::make_shared<DataTriggerAction>(meter);
        mail->SetToAddress(QStringLiteral("owner@to.example"));
        trigger->AppendAction(mail);
        if (adjust)
            adjust(*trigger);
        EXPECT_TRUE(trigger->Save(Database));
        return trigger;
    }
    std::shared_ptr<DataTrigger> Load(qint64 id) { return DataTrigger::Load(*Database, id); }
    qint64 StoredCount()
    {
        const auto rows = Database->SQLSelect(QStringLiteral("SELECT COUNT(ID) AS n FROM DataTriggers"));
        return rows ? rows->IntegerValue(QStringLiteral("n")) : -1;
    }

    EventManagerTriggersContainer& Open()
    {
        Page = std::make_unique<EventManagerTriggersContainer>();
        Page->show();
        return *Page;
    }
    QStringList ListNames() const
    {
        QStringList names;
        for (int row = 0; row < Page->TriggersList->RowCount(); ++row)
            names << Page->TriggersList->Cell(row, 1);
        return names;
    }
    void SelectRow(const QString& name)
    {
        Page->TriggersList->SetListIndex(int(ListNames().indexOf(name)));
    }
    // The user ticks or clears a box of the trigger list.
    void Tick(int row, bool checked)
    {
        auto& model = Page->TriggersList->Model();
        model.setData(model.index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        lumo::test::WaitForSavedRows();
    }
    void ChooseMeter(qint64 number)
    {
        for (int row = 0; row < Page->MetersMenu->RowCount(); ++row)
            if (Page->MetersMenu->RowTag(row).toLongLong() == number)
                Page->MetersMenu->SetListIndex(row);
    }
    QStringList ErrorRows() const
    {
        QStringList rows;
        for (int row = 0; row < Page->EDlist->RowCount(); ++row)
            rows << Page->EDlist->Cell(row, 0);
        return rows;
    }
    QList<qint64> ErrorCodes() const
    {
        QList<qint64> codes;
        for (int row = 0; row < Page->EDlist->RowCount(); ++row)
            codes << Page->EDlist->RowTag(row).toLongLong();
        return codes;
    }
    // Adds a relay action through the relay sheet.
    void AddRelayAction()
    {
        test::Dialogs().ExpectSheet(QStringLiteral("Relay Options"), [](QObject* object) {
            auto& sheet = *qobject_cast<ui::eventmanager::ActionRelayOptions*>(object);
            sheet.OnRadio->click();
            sheet.DurationField->SetText(QStringLiteral("30"));
            sheet.ActionButton->click();
        });
        Page->NewRelayActionButton->click();
    }

    // The Events window over an events store of its own, opened as the program opens it.
    ui::eventmanager::WindowReportManager* OpenEventsWindow()
    {
        bool ready = false;
        if (!EventsStore.Connect(EventsFolder.filePath(QStringLiteral("Events.sqlite")),
                                 [&] { ready = true; }) ||
            !test::WaitUntil([&] { return ready; }))
            return nullptr;
        return ui::eventmanager::WindowReportManager::SharedInstance(EventsStore);
    }

    test::TestApplication App;
    QTemporaryDir EventsFolder;
    events::HistoryManager EventsStore;
    storage::LumoDatabase* Database = nullptr;
    std::shared_ptr<meters::DatabaseMeterStore> Store;
    std::shared_ptr<meters::MeterManager> Manager;
    std::unique_ptr<EventManagerTriggersContainer> Page;
};

TEST_F(TriggersPageTest, OpensWithEveryMeterAndTheStoredTriggersAndNothingShown)
{
    Stored(QStringLiteral("Pump alarm"), kLocal);
    Stored(QStringLiteral("Quiet"), kCloud, [](DataTrigger& t) { t.Enabled = false; });
    Open();
    ASSERT_EQ(Page->MetersMenu->RowCount(), 5);
    EXPECT_EQ(Page->MetersMenu->ListIndex(), -1);
    // The rules have their help beside the rule controls.
    EXPECT_EQ(Page->info_trigger_rules->ID(), QStringLiteral("info_trigger_rules"));
    EXPECT_EQ(Page->info_trigger_rules->parentWidget(), Page->RuleEditor->parentWidget());
    EXPECT_EQ(ListNames(), QStringList({"Pump alarm", "Quiet"}));
    EXPECT_TRUE(Page->TriggersList->CellCheck(0, 0));
    EXPECT_FALSE(Page->TriggersList->CellCheck(1, 0));
    EXPECT_EQ(Page->TriggersList->ListIndex(), -1);
    EXPECT_EQ(Page->CurrentTrigger(), nullptr);
    // No meter: the five errors of a local meter, by their texts.
    EXPECT_EQ(ErrorRows(), QStringList({"Bad Meter Read Data", "Bad Meter Response", "Bad Meter Response 2",
                                        "Socket/Tessio/Meter error", "Timeout error"}));
    EXPECT_TRUE(Page->ImportButton->isEnabled());
    EXPECT_FALSE(Page->ExportButton->isEnabled());
    EXPECT_FALSE(Page->NameField->isEnabled());
    EXPECT_FALSE(Page->AddDeleteButtons->SegmentEnabled(1));
    EXPECT_TRUE(Page->AddDeleteButtons->SegmentEnabled(0));
    EXPECT_FALSE(Page->Modified());
}

TEST_F(TriggersPageTest, ANewTriggerIsMadeEditedAndSavedOnlyWhenComplete)
{
    Open();
    Page->AddDeleteButtons->Press(0);
    EXPECT_EQ(ListNames(), QStringList({"New Trigger"}));
    EXPECT_EQ(Page->TriggersList->ListIndex(), 0);
    EXPECT_FALSE(Page->Modified());
    Page->AddDeleteButtons->Press(0);  // never more than one new row
    EXPECT_EQ(ListNames(), QStringList({"New Trigger"}));

    Page->NameField->SetText(QStringLiteral("Pump alarm"));
    ChooseMeter(kLocal);
    EXPECT_TRUE(Page->Modified());
    EXPECT_TRUE(Page->NewRelayActionButton->isEnabled());
    EXPECT_TRUE(Page->RevertButton->isEnabled());
    EXPECT_FALSE(Page->SaveButton->isEnabled());  // no rule, no action
    Page->AddRuleButton->click();
    ASSERT_EQ(Page->CurrentTrigger()->Criteria.size(), 1U);
    ui::eventmanager::DataTriggerCriteriaEditor* row = Page->RuleEditor->Rows[0];
    ASSERT_TRUE(test::WaitUntil([row] { return row->KeyMenu->RowCount() > 0; }));
    for (int i = 0; i < row->KeyMenu->RowCount(); ++i)
        if (row->KeyMenu->RowTag(i).toString() == QStringLiteral("Voltage 1"))
            row->KeyMenu->SetListIndex(i);
    row->OperatorMenu->SetListIndex(2);
    row->ValueField->SetText(QStringLiteral("200"));
    Page->periodType[0]->click();
    Page->PeriodField->SetText(QStringLiteral("1"));
    EXPECT_FALSE(Page->SaveButton->isEnabled());  // still no action
    AddRelayAction();
    ASSERT_EQ(Page->ActionsList->RowCount(), 1);
    EXPECT_EQ(Page->ActionsList->Cell(0, 0), QStringLiteral("Set Relay 1 to On for 30 seconds"));
    EXPECT_TRUE(Page->SaveButton->isEnabled());
    EXPECT_TRUE(Page->TestActionsButton->isEnabled());
    EXPECT_FALSE(Page->ExportButton->isEnabled());
    EXPECT_FALSE(Page->ImportButton->isEnabled());

    Page->SaveButton->click();
    lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
    EXPECT_FALSE(Page->Modified());
    EXPECT_EQ(ListNames(), QStringList({"Pump alarm"}));
    EXPECT_EQ(Page->TriggersList->ListIndex(), 0);
    const auto stored = Load(Page->CurrentTrigger()->PersistentObjectInterface_Id());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->MeterNumber, kLocal);
    ASSERT_EQ(stored->Criteria.size(), 1U);
    EXPECT_EQ(stored->Criteria[0]->Key, QStringLiteral("Voltage 1"));
    EXPECT_EQ(stored->Criteria[0]->Operator, DataTriggerCriteria::IsGreaterThan);
    EXPECT_DOUBLE_EQ(stored->Criteria[0]->Value, 200);
    EXPECT_EQ(stored->NumberOfReads, 1);
    EXPECT_EQ(stored->Action(0)->Type, DataTriggerAction::Relay);
    EXPECT_TRUE(Page->ExportButton->isEnabled());
}

// The page's save and removal run on the write lane: held at their statement there, the window's
// thread goes on (Save disabled meanwhile), and the outcome reaches the page: a new trigger's row
// Ids, then the list as stored.
TEST_F(TriggersPageTest, ASaveAndARemovalRunOnTheWriteLaneAndTheirOutcomeReachesThePage)
{
    Stored(QStringLiteral("Pump alarm"), kLocal);
    const QString file = Database->DatabaseFile();
    Open();
    SelectRow(QStringLiteral("Pump alarm"));
    Page->AddDeleteButtons->Press(2);
    const auto copy = Page->CurrentTrigger();
    ASSERT_EQ(copy->PersistentObjectInterface_Id(), 0);
    {
        lumo::test::HeldStatement hold(file, "INSERT INTO \"DataTriggers\"");
        Database->Close(); // the hold reaches the connections opened from now on
        ASSERT_TRUE(Database->Connect());
        Page->SaveButton->click();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return hold.Holding(); }));
        ASSERT_FALSE(hold.OnWindowThread());
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return hold.TurnsWhileHeld() >= 3; }));
        EXPECT_EQ(copy->PersistentObjectInterface_Id(), 0);
        EXPECT_FALSE(Page->SaveButton->isEnabled());
        hold.Release();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !Page->SaveOnItsWay(); }));
        Database->Close(); // before the hold goes: its steps are attached to the connection
    }
    ASSERT_TRUE(Database->Connect());
    ASSERT_GT(copy->PersistentObjectInterface_Id(), 0);
    const auto stored = Load(copy->PersistentObjectInterface_Id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Name, QStringLiteral("Pump alarm Copy"));
    ASSERT_EQ(stored->Criteria.size(), 1U);
    EXPECT_EQ(copy->Criteria[0]->PersistentObjectInterface_Id(),
              stored->Criteria[0]->PersistentObjectInterface_Id());
    EXPECT_EQ(copy->Action(0)->PersistentObjectInterface_Id(),
              stored->Action(0)->PersistentObjectInterface_Id());
    EXPECT_EQ(ListNames(), QStringList({"Pump alarm", "Pump alarm Copy"}));
    EXPECT_EQ(Page->TriggersList->ListIndex(), 1);
    EXPECT_FALSE(Page->Modified());

    // A second save of it updates the same rows.
    Page->NameField->SetText(QStringLiteral("Pump alarm copied"));
    Page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    EXPECT_EQ(StoredCount(), 2);
    EXPECT_EQ(Load(copy->PersistentObjectInterface_Id())->Name, QStringLiteral("Pump alarm copied"));

    {
        lumo::test::HeldStatement hold(file, "DELETE FROM DataTriggers ");
        Database->Close();
        ASSERT_TRUE(Database->Connect());
        test::Dialogs().ExpectMessage(QStringLiteral("delete this trigger"), platform::DialogResult::Action);
        Page->AddDeleteButtons->Press(1);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return hold.Holding(); }));
        ASSERT_FALSE(hold.OnWindowThread());
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return hold.TurnsWhileHeld() >= 3; }));
        EXPECT_EQ(Page->CurrentTrigger(), nullptr);
        hold.Release();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return ListNames() == QStringList({"Pump alarm"}); }));
        Database->Close();
    }
    ASSERT_TRUE(Database->Connect());
    EXPECT_EQ(StoredCount(), 1);
}

// A save the database refuses is told on the page once it has ended, and the edits stay unsaved.
TEST_F(TriggersPageTest, ARefusedSaveIsToldAndKeepsTheEdits)
{
    Stored(QStringLiteral("Pump alarm"), kLocal);
    lumo::test::StatementSteps steps(
        Database->DatabaseFile(), [](const QByteArray&) {}, 1);
    steps.FailWhen(
        [](const QByteArray& statement) { return statement.startsWith("INSERT INTO \"DataTriggers\""); });
    Database->Close();
    ASSERT_TRUE(Database->Connect());
    Open();
    SelectRow(QStringLiteral("Pump alarm"));
    Page->AddDeleteButtons->Press(2);
    test::Dialogs().ExpectMessage(
        QStringLiteral("The trigger could not be saved.\nThe database refused the "
                       "change: interrupted. Your edits are still here; try again."));
    Page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    test::Dialogs().VerifyAllUsed();
    EXPECT_TRUE(Page->Modified());
    EXPECT_TRUE(Page->SaveButton->isEnabled());
    EXPECT_EQ(Page->CurrentTrigger()->PersistentObjectInterface_Id(), 0);
    EXPECT_EQ(Page->CurrentTrigger()->Criteria[0]->PersistentObjectInterface_Id(), 0);
    EXPECT_EQ(StoredCount(), 1);
    Page.reset();
    Database->Close(); // before the steps go
}

TEST_F(TriggersPageTest, TickingTheNewRowNeverStoresItAndTickingTheEditedRowKeepsItsWorkingCopy)
{
    const auto pump = Stored(QStringLiteral("Pump alarm"), kLocal);
    Open();
    // An incomplete new trigger's box goes with the trigger, stored only by Save.
    Page->AddDeleteButtons->Press(0);
    Tick(1, false);
    EXPECT_EQ(StoredCount(), 1);
    EXPECT_FALSE(Page->CurrentTrigger()->Enabled);

    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved trigger"), platform::DialogResult::Action);
    Page->NameField->SetText(QStringLiteral("half done"));
    SelectRow(QStringLiteral("Pump alarm"));
    EXPECT_EQ(StoredCount(), 1);
    ASSERT_EQ(Page->CurrentTrigger()->PersistentObjectInterface_Id(), pump->PersistentObjectInterface_Id());

    // The shown trigger's box, unchanged page: stored at once, and the working copy follows.
    Tick(0, false);
    EXPECT_FALSE(Load(pump->PersistentObjectInterface_Id())->Enabled);
    EXPECT_FALSE(Page->CurrentTrigger()->Enabled);
    Page->NameField->SetText(QStringLiteral("Pump alarm 2"));
    Page->SaveButton->click();
    lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
    const auto saved = Load(pump->PersistentObjectInterface_Id());
    EXPECT_EQ(saved->Name, QStringLiteral("Pump alarm 2"));
    EXPECT_FALSE(saved->Enabled);

    // While modified: the box changes the working copy only, and Save stores it.
    Page->NameField->SetText(QStringLiteral("Pump alarm 3"));
    Tick(0, true);
    EXPECT_FALSE(Load(pump->PersistentObjectInterface_Id())->Enabled);
    Page->SaveButton->click();
    lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
    EXPECT_TRUE(Load(pump->PersistentObjectInterface_Id())->Enabled);
}

TEST_F(TriggersPageTest, CopyDeleteAndRevertFollowTheEditingCycle)
{
    const auto pump = Stored(QStringLiteral("Pump alarm"), kLocal);
    Open();
    SelectRow(QStringLiteral("Pump alarm"));
    Page->NameField->SetText(QStringLiteral("Pump alarm edited"));
    Page->AddDeleteButtons->Press(2);
    EXPECT_EQ(ListNames(), QStringList({"Pump alarm", "Pump alarm edited Copy"}));
    EXPECT_EQ(Page->TriggersList->ListIndex(), 1);
    EXPECT_TRUE(Page->Modified());
    EXPECT_EQ(Page->CurrentTrigger()->PersistentObjectInterface_Id(), 0);
    EXPECT_EQ(Load(pump->PersistentObjectInterface_Id())->Name, QStringLiteral("Pump alarm"));
    Page->SaveButton->click();
    lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
    EXPECT_EQ(StoredCount(), 2);

    // Revert of a stored trigger's edits.
    SelectRow(QStringLiteral("Pump alarm"));
    Page->NameField->SetText(QStringLiteral("renamed"));
    test::Dialogs().ExpectMessage(QStringLiteral("revert this trigger"), platform::DialogResult::Action);
    Page->RevertButton->click();
    EXPECT_EQ(Page->NameField->Text(), QStringLiteral("Pump alarm"));
    EXPECT_FALSE(Page->Modified());

    // Delete: Cancel keeps it, Delete removes it and leaves nothing shown.
    test::Dialogs().ExpectMessage(QStringLiteral("delete this trigger"), platform::DialogResult::Cancel);
    Page->AddDeleteButtons->Press(1);
    lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
    EXPECT_EQ(StoredCount(), 2);
    test::Dialogs().ExpectMessage(QStringLiteral("delete this trigger"), platform::DialogResult::Action);
    Page->AddDeleteButtons->Press(1);
    lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
    EXPECT_EQ(StoredCount(), 1);
    EXPECT_EQ(Page->CurrentTrigger(), nullptr);
    EXPECT_EQ(Page->TriggersList->ListIndex(), -1);
    EXPECT_EQ(ListNames(), QStringList({"Pump alarm edited Copy"}));

    // A complete trigger with edits asks to save before another is shown; Cancel keeps it.
    SelectRow(QStringLiteral("Pump alarm edited Copy"));
    Page->NameField->SetText(QStringLiteral("Copy renamed"));
    test::Dialogs().ExpectMessage(QStringLiteral("save changes to this trigger"), platform::DialogResult::Cancel);
    Page->TriggersList->SetListIndex(-1);
    EXPECT_EQ(Page->TriggersList->ListIndex(), 0);
    EXPECT_TRUE(Page->Modified());
    test::Dialogs().ExpectMessage(QStringLiteral("save changes to this trigger"), platform::DialogResult::Action);
    EXPECT_TRUE(Page->CanClose());
    lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
    EXPECT_EQ(ListNames(), QStringList({"Copy renamed"}));
}

TEST_F(TriggersPageTest, LoadingSetsTheListsUpForTheTriggersMeterAndShowsItsSettings)
{
    const auto local = Stored(QStringLiteral("Local errors"), kLocal, [](DataTrigger& t) {
        t.TriggerType = DataTrigger::CommunicationErrors;
        t.EDErrors = {4, 13};
        t.EDTriggerTime = 7;
        t.PeriodType = 1;
        t.PeriodHours = 1.25;
        t.IgnoreDuration = DataTrigger::TenMinutes;
    });
    const auto cloud = Stored(QStringLiteral("Cloud errors"), kCloud, [](DataTrigger& t) {
        t.TriggerType = DataTrigger::CommunicationErrors;
        t.EDErrors = {22, 1};
        t.EDTriggerTime = 5;
        t.SetIgnoreUntil(QDateTime(QDate(3020, 1, 1), QTime(0, 0), Qt::UTC));
    });
    const auto tower = Stored(QStringLiteral("Well"), kTower, [](DataTrigger& t) {
        t.TriggerType = DataTrigger::Leak;
        t.LeakDetection()->SetPulseSource(4);
        t.LeakDetection()->SetLeakType(1);
        t.LeakDetection()->SetMaximumPeriodForFastLeak(3);
    });
    Open();
    SelectRow(QStringLiteral("Local errors"));
    EXPECT_TRUE(Page->NewRelayActionButton->isEnabled());  // a serial v.4 shown, not picked
    EXPECT_EQ(Page->RulesTab->Value(), 2);
    EXPECT_EQ(Page->PeriodHours->Text(), QStringLiteral("1.25"));  // saved again unchanged
    EXPECT_EQ(Page->IgnoreDurationMenu->currentText(), QStringLiteral("after ten minutes"));
    EXPECT_EQ(Page->EDTriggerTime->Text(), QStringLiteral("7"));
    EXPECT_TRUE(Page->IgnoreUntilLabel->isHidden());
    EXPECT_FALSE(Page->Modified());

    SelectRow(QStringLiteral("Cloud errors"));
    EXPECT_FALSE(Page->NewRelayActionButton->isEnabled());
    const QList<qint64> cloudCodes = ErrorCodes();
    EXPECT_EQ(cloudCodes.size(), 7);
    for (qint64 code : {1, 2, 20, 22, 23, 24, 25})
        EXPECT_TRUE(cloudCodes.contains(code)) << code;
    for (int row = 0; row < Page->EDlist->RowCount(); ++row)
        EXPECT_EQ(Page->EDlist->CellCheck(row, 0), cloudCodes[row] == 22 || cloudCodes[row] == 1) << cloudCodes[row];
    EXPECT_EQ(Page->IgnoreUntilLabel->text(), QStringLiteral("Will not activate again"));
    EXPECT_FALSE(Page->IgnoreUntilLabel->isHidden());
    EXPECT_FALSE(Page->Modified());

    SelectRow(QStringLiteral("Well"));
    ASSERT_EQ(Page->LDPulseSource->RowCount(), 4);
    EXPECT_EQ(Page->LDPulseSource->currentText(), QStringLiteral("Well pump"));
    EXPECT_EQ(Page->LDPulseSource->ReturnSelectedRowTagValue().toLongLong(), 4);
    EXPECT_EQ(Page->MinimumPeriodLabel->text(), QStringLiteral("Maximum period between pulses"));
    EXPECT_EQ(Page->LDMinimumPeriod->Text(), QStringLiteral("3"));
    EXPECT_FALSE(Page->LDTriggerFastLeakImmediately->isHidden());
    EXPECT_TRUE(Page->LDUsagePeriod->isHidden());
    EXPECT_EQ(ErrorCodes().size(), 5);  // a zTower is a local meter
    EXPECT_FALSE(Page->Modified());

    // Save without a change keeps the hours as stored.
    SelectRow(QStringLiteral("Local errors"));
    Page->NameField->SetText(QStringLiteral("Local errors!"));
    Page->SaveButton->click();
    lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
    EXPECT_DOUBLE_EQ(Load(local->PersistentObjectInterface_Id())->PeriodHours, 1.25);
}

TEST_F(TriggersPageTest, AnotherMeterDropsTheErrorKindsItCannotRaise)
{
    Stored(QStringLiteral("Cloud errors"), kCloud, [](DataTrigger& t) {
        t.TriggerType = DataTrigger::CommunicationErrors;
        t.EDErrors = {22, 2, 1};
        t.EDTriggerTime = 5;
    });
    Open();
    SelectRow(QStringLiteral("Cloud errors"));
    ChooseMeter(kRemote);
    EXPECT_EQ(ErrorCodes(), QList<qint64>({2, 1}));  // "Bad Connection to Tessio", "No Response ..."
    EXPECT_EQ(Page->CurrentTrigger()->EDErrors, QList<qint64>({2, 1}));
    EXPECT_FALSE(Page->NewRelayActionButton->isHidden());
    EXPECT_TRUE(Page->NewRelayActionButton->isEnabled());  // a Tessio v.4
    ChooseMeter(kCloud);
    EXPECT_FALSE(Page->NewRelayActionButton->isEnabled());
    Page->SaveButton->click();
    lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
    EXPECT_EQ(Load(Page->CurrentTrigger()->PersistentObjectInterface_Id())->EDErrors, QList<qint64>({2, 1}));

    // The minutes field refuses what is no number of minutes.
    for (const char* text : {"0", "-3", "10001", "x"}) {
        Page->EDTriggerTime->SetText(QString::fromLatin1(text));
        EXPECT_EQ(Page->EDTriggerTime->palette().color(QPalette::Text), QColor(0xFF, 0, 0)) << text;
    }
    EXPECT_DOUBLE_EQ(Page->CurrentTrigger()->EDTriggerTime, 5);
    Page->EDTriggerTime->SetText(QStringLiteral("10000"));
    EXPECT_DOUBLE_EQ(Page->CurrentTrigger()->EDTriggerTime, 10000);
}

TEST_F(TriggersPageTest, LeakDetectionNeedsPulseCountsAndItsPeriodsStayValid)
{
    Stored(QStringLiteral("Old"), kOld);
    Stored(QStringLiteral("Local"), kLocal);
    Open();
    SelectRow(QStringLiteral("Old"));
    test::Dialogs().ExpectMessage(QStringLiteral("does not support pulse counts"));
    Page->RulesTab->ChooseHeading(1);
    EXPECT_EQ(Page->RulesTab->Value(), 0);
    EXPECT_EQ(Page->CurrentTrigger()->TriggerType, DataTrigger::Rules);

    test::Dialogs().ExpectMessage(QStringLiteral("save changes"), platform::DialogResult::Alternate);
    SelectRow(QStringLiteral("Local"));
    Page->RulesTab->ChooseHeading(1);
    EXPECT_EQ(Page->CurrentTrigger()->TriggerType, DataTrigger::Leak);
    auto& leak = *Page->CurrentTrigger()->LeakDetection();
    for (const char* text : {"0", "1441", "", "ab"}) {
        Page->LDUsagePeriod->SetText(QString::fromLatin1(text));
        EXPECT_EQ(Page->LDUsagePeriod->palette().color(QPalette::Text), QColor(0xFF, 0, 0)) << text;
    }
    Page->LDUsagePeriod->SetText(QStringLiteral("1440"));
    EXPECT_DOUBLE_EQ(leak.UsagePeriod(), 1440);

    // The slow-leak rule corrects to a number the field takes: minimum 1 and usage 1 cannot
    // halve the usage (0.5 is refused), so the minimum goes up.
    struct Case {
        const char* minimum;
        const char* usage;
        bool leavingMinimum;
        double storedMinimum;
        double storedUsage;
    };
    const Case cases[] = {{"10", "10", false, 10, 5}, {"4", "4", true, 8, 4}, {"1", "1", false, 2, 1}, {"1440", "1440", true, 1440, 720}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.minimum) + "/" + c.usage);
        Page->LDMinimumPeriod->SetText(QString::fromLatin1(c.minimum));
        Page->LDUsagePeriod->SetText(QString::fromLatin1(c.usage));
        test::Dialogs().ExpectMessage(QStringLiteral("must be larger than Usage pulse separation"));
        emit (c.leavingMinimum ? Page->LDMinimumPeriod : Page->LDUsagePeriod)->editingFinished();
        EXPECT_DOUBLE_EQ(leak.MinimumPeriodForSlowLeak(), c.storedMinimum);
        EXPECT_DOUBLE_EQ(leak.UsagePeriod(), c.storedUsage);
        EXPECT_EQ(Page->LDUsagePeriod->palette().color(QPalette::Text), QColor(0, 0, 0));
    }
    // Fast leaks know no such rule.
    Page->LDLeakType->SetListIndex(1);
    EXPECT_EQ(Page->MinimumPeriodLabel->text(), QStringLiteral("Maximum period between pulses"));
    emit Page->LDUsagePeriod->editingFinished();
}

// The period's kind and the leak test's outcome are the user's choices by any road, a screen
// reader's toggle too; a trigger shown is no change of the user's.
TEST_F(TriggersPageTest, ThePeriodAndTheLeakOutcomeAreChosenByEveryRoad)
{
    Stored(QStringLiteral("Rules"), kLocal, [](DataTrigger& t) { t.PeriodType = 1; });
    Stored(QStringLiteral("Well"), kTower, [](DataTrigger& t) {
        t.TriggerType = DataTrigger::Leak;
        t.LeakDetection()->SetPulseSource(4);
        t.LeakDetection()->SetTriggerIf(2);
    });
    Open();
    struct Case {
        lumo::test::Road road;
        int period;
        int outcome;
    };
    // The arrow keys move along each row of buttons from the one chosen before.
    const Case cases[] = {{lumo::test::Road::Mouse, 0, 0},
                          {lumo::test::Road::Space, 1, 1},
                          {lumo::test::Road::Arrow, 0, 2},
                          {lumo::test::Road::Toggle, 1, 1}};
    SelectRow(QStringLiteral("Rules"));
    EXPECT_TRUE(Page->periodType[1]->isChecked());
    EXPECT_FALSE(Page->Modified());
    int before = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(lumo::test::RoadName(c.road));
        lumo::test::ChooseBy(c.road, Page->periodType[size_t(c.period)], Page->periodType[size_t(before)],
                             c.period < before ? Qt::Key_Left : Qt::Key_Right);
        EXPECT_EQ(Page->CurrentTrigger()->PeriodType, c.period);
        EXPECT_EQ(Page->PeriodField->isEnabled(), c.period == 0);
        EXPECT_EQ(Page->PeriodHours->isEnabled(), c.period == 1);
        EXPECT_TRUE(Page->Modified());
        before = c.period;
    }

    // A trigger without a rule or an action is not complete: its edits are discarded.
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved trigger"), platform::DialogResult::Action);
    SelectRow(QStringLiteral("Well"));
    EXPECT_TRUE(Page->LDTriggerIf[2]->isChecked());
    EXPECT_FALSE(Page->Modified());
    before = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(lumo::test::RoadName(c.road));
        lumo::test::ChooseBy(c.road, Page->LDTriggerIf[size_t(c.outcome)], Page->LDTriggerIf[size_t(before)],
                             c.outcome < before ? Qt::Key_Left : Qt::Key_Right);
        EXPECT_EQ(Page->CurrentTrigger()->LeakDetection()->TriggerIf(), c.outcome);
        EXPECT_TRUE(Page->Modified());
        before = c.outcome;
    }
}

// A box of the trigger list (the trigger on or off) and of the error list, switched by any road a
// user has (a click on it, Space on its row, a screen reader's "Toggle" on its cell): the box
// turns once, the user's change is raised once, the trigger keeps it (stored at once, or by Save),
// and the cell reads as before but for its check.
TEST_F(TriggersPageTest, TheListsBoxesAreSwitchedByEveryRoad)
{
    const auto cloud = Stored(QStringLiteral("Cloud errors"), kCloud, [](DataTrigger& t) {
        t.TriggerType = DataTrigger::CommunicationErrors;
        t.EDErrors = {22};
        t.EDTriggerTime = 5;
    });
    Open();
    SelectRow(QStringLiteral("Cloud errors"));
    const int errorRow = int(ErrorCodes().indexOf(1));
    ASSERT_GE(errorRow, 0);
    const int triggerRow = int(ListNames().indexOf(QStringLiteral("Cloud errors")));
    for (const lumo::test::Road road : lumo::test::kEveryCellRoad) {
        SCOPED_TRACE(lumo::test::RoadName(road));
        const bool error = lumo::test::SwitchCellOnce(road, *Page->EDlist, errorRow, 0);
        EXPECT_EQ(Page->CurrentTrigger()->EDErrors.contains(1), error);
        EXPECT_TRUE(Page->Modified());
        ASSERT_TRUE(Page->SaveButton->isEnabled());
        Page->SaveButton->click();
        lumo::test::WaitForSavedRows();
        EXPECT_FALSE(Page->Modified());
        EXPECT_EQ(Load(cloud->PersistentObjectInterface_Id())->EDErrors.contains(1), error);
        EXPECT_TRUE(Load(cloud->PersistentObjectInterface_Id())->EDErrors.contains(22));

        const bool enabled = lumo::test::SwitchCellOnce(road, *Page->TriggersList, triggerRow, 0);
        lumo::test::WaitForSavedRows();
        EXPECT_EQ(Load(cloud->PersistentObjectInterface_Id())->Enabled, enabled);
        EXPECT_EQ(Page->CurrentTrigger()->Enabled, enabled);
        EXPECT_FALSE(Page->Modified());
    }
}

TEST_F(TriggersPageTest, TriggerFilesRoundTripAndBadFilesAreRefused)
{
    const auto pump = Stored(QStringLiteral("Pump alarm"), kLocal);
    Open();
    SelectRow(QStringLiteral("Pump alarm"));
    const QString folder = QDir::homePath() + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Pump alarm.trigger.xml");
    {
        // Saved beside the window: it turns while the file's flush to the disk is held.
        test::HeldFlushes held(folder);
        test::Dialogs().ExpectSaveFile(file);
        Page->ExportButton->click();
        EXPECT_TRUE(held.WindowTurnsWhileHeld())
            << "the window's thread stood still while the trigger was exported";
        EXPECT_EQ(held.BegunOnMainThread(), 0);
    }
    ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(file); }));

    test::Dialogs().ExpectOpenFile(file);
    Page->ImportButton->click();
    lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
    EXPECT_EQ(StoredCount(), 2);
    EXPECT_EQ(ListNames(), QStringList({"Pump alarm", "Pump alarm"}));
    EXPECT_EQ(Page->TriggersList->ListIndex(), 1);
    EXPECT_NE(Page->CurrentTrigger()->PersistentObjectInterface_Id(), pump->PersistentObjectInterface_Id());
    EXPECT_TRUE(Page->CurrentTrigger()->Enabled);  // complete: imported enabled
    EXPECT_FALSE(Page->Modified());

    auto write = [](const QString& path, const QByteArray& text) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    };
    const QString dir = QDir::homePath();
    write(dir + QStringLiteral("/other.xml"), "<root><type>Report</type></root>");
    write(dir + QStringLiteral("/broken.xml"), "<root><type>DataTrigger</type><name>x");
    write(dir + QStringLiteral("/entities.xml"),
          "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
          "<root><type>DataTrigger</type><name>&e;</name></root>");
    for (const char* name : {"/other.xml", "/broken.xml", "/entities.xml"}) {
        SCOPED_TRACE(name);
        test::Dialogs().ExpectOpenFile(dir + QString::fromLatin1(name));
        test::Dialogs().ExpectMessage(QStringLiteral("Data Trigger import error: "));
        Page->ImportButton->click();
        lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
        EXPECT_EQ(StoredCount(), 2);
    }
    for (const QString& shown : test::Dialogs().Shown())
        EXPECT_FALSE(shown.contains(QStringLiteral("root:"))) << shown.toStdString();
}

// An export over a file of the same name on a disk that is full: the failure is told with the
// system's reason, and the user's file of that name is as it was.
TEST_F(TriggersPageTest, AnExportThatDoesNotFitIsToldAndKeepsTheFileItWouldReplace)
{
    Stored(QStringLiteral("Pump alarm"), kLocal);
    Open();
    SelectRow(QStringLiteral("Pump alarm"));
    const QString folder = QDir::homePath() + QStringLiteral("/small");
    test::SmallDisk disk(folder, 1);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    const QString file = folder + QStringLiteral("/Pump alarm.trigger.xml");
    test::WriteFile(file, "the user's earlier export");
    ASSERT_GT(disk.Fill(), 0);
    test::Dialogs().ExpectSaveFile(file);
    test::Dialogs().ExpectMessage(
        QStringLiteral("The trigger could not be exported.\nNo space left on device"));
    const qsizetype shown = test::Dialogs().Shown().size();
    Page->ExportButton->click();
    EXPECT_TRUE(test::WaitUntil([&] { return test::Dialogs().Shown().size() == shown + 1; }))
        << "told as success";
    EXPECT_EQ(test::FileBytes(file), "the user's earlier export");
}

// A trigger file of a meter this installation does not have: stored with no meter, shown with no
// meter chosen, and completed by choosing one.
TEST_F(TriggersPageTest, AnImportedTriggerOfAnUnknownMeterIsStoredWithoutAMeter)
{
    Stored(QStringLiteral("Pump alarm"), kLocal);
    Open();
    SelectRow(QStringLiteral("Pump alarm"));
    const QString file = QDir::homePath() + QStringLiteral("/Pump alarm.trigger.xml");
    test::Dialogs().ExpectSaveFile(file);
    Page->ExportButton->click();
    ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(file); }));
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    QByteArray xml = text.readAll();
    text.close();
    const QByteArray number = "<meternumber>" + QByteArray::number(kLocal) + "</meternumber>";
    ASSERT_TRUE(xml.contains(number));
    xml.replace(number, "<meternumber>987654</meternumber>");
    ASSERT_TRUE(xml.contains("<name>Pump alarm</name>"));
    xml.replace("<name>Pump alarm</name>", "<name>Foreign pump</name>");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
    text.write(xml);
    text.close();

    test::Dialogs().ExpectOpenFile(file);
    Page->ImportButton->click();  // no message: the script has none for it
    lumo::test::WaitForSavedRows();
    ASSERT_EQ(StoredCount(), 2);
    ASSERT_TRUE(Page->CurrentTrigger());
    EXPECT_FALSE(Page->Modified());
    EXPECT_EQ(Page->MetersMenu->ListIndex(), -1);
    const qint64 id = Page->CurrentTrigger()->PersistentObjectInterface_Id();
    ASSERT_GT(id, 0);
    const auto stored = Database->SQLSelect(QStringLiteral("SELECT MeterNumber FROM DataTriggers WHERE ID = ?"), {id});
    ASSERT_TRUE(stored && stored->RecordCount() == 1);
    EXPECT_TRUE(stored->FieldAt(1).isNull()) << "no meter";

    // Moving away asks nothing: the import is stored.
    SelectRow(QStringLiteral("Pump alarm"));
    EXPECT_EQ(Page->CurrentTrigger()->MeterNumber, kLocal);
    SelectRow(QStringLiteral("Foreign pump"));
    ASSERT_EQ(Page->CurrentTrigger()->PersistentObjectInterface_Id(), id);
    EXPECT_EQ(Page->MetersMenu->ListIndex(), -1);

    // The user chooses the meter and saves.
    ChooseMeter(kRemote);
    EXPECT_TRUE(Page->Modified());
    ASSERT_TRUE(Page->SaveButton->isEnabled());
    Page->SaveButton->click();
    lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
    EXPECT_FALSE(Page->Modified());
    EXPECT_EQ(Load(id)->MeterNumber, kRemote);
}

TEST_F(TriggersPageTest, TheHistoricLeakTestShowsTheVerdictOfEachNight)
{
    // Two nights of pulse readings of the local meter: the first drips every two and a half hours
    // (a slow leak), the second stays still.
    const auto meter = Meter(kLocal);
    const QDate first(2026, 3, 1);
    auto reading = [&](const QDateTime& when, double count) {
        readings::MeterData data(meter->PersistentObjectInterface_Id());
        data.MeterNumber = kLocal;
        data.MeterModel = readings::MeterData::ModelV4;
        data.ComputerDate = when;
        data.MeterDate = when;
        data.Pulse1Count = count;
        Database->SavePersistentObject(&data);
    };
    reading(QDateTime(first, QTime(19, 0)), 100);
    int count = 100;
    for (int step = 0; step < 5; ++step)
        reading(QDateTime(first, QTime(19, 30)).addSecs(step * 150 * 60), ++count);
    for (int hour = 0; hour < 12; ++hour)
        reading(QDateTime(first.addDays(1), QTime(19, 0)).addSecs(hour * 3600), count);

    const auto trigger = Stored(QStringLiteral("Leak"), kLocal, [](DataTrigger& t) {
        t.TriggerType = DataTrigger::Leak;
        t.LeakDetection()->SetPulseSource(1);
    });
    Stored(QStringLiteral("Other"), kLocal);
    Open();
    SelectRow(QStringLiteral("Leak"));
    EXPECT_TRUE(Page->LDHistoricTestButton->isEnabled());
    // The stretch shown is the trigger's period (19:00 to 06:00 the next day).
    const QDate day = Page->LDHistoricDate->SelectedDate()->date();
    EXPECT_EQ(Page->LDHistoricRange->text(),
              QLocale().toString(day, QLocale::ShortFormat) + QLatin1Char(' ') + QLocale().toString(QTime(19, 0), QLocale::ShortFormat) +
                  QStringLiteral(" to ") + QLocale().toString(day.addDays(1), QLocale::ShortFormat) + QLatin1Char(' ') +
                  QLocale().toString(QTime(6, 0), QLocale::ShortFormat));
    // The test runs beside the window: the click returns at once with the button disabled, and
    // the result window comes afterwards.
    qRegisterMetaType<ui::eventmanager::LeakDetectorWindow*>();
    auto test = [&](const QDate& night) -> std::unique_ptr<ui::eventmanager::LeakDetectorWindow> {
        QSignalSpy ended(Page.get(), &ui::eventmanager::EventManagerTriggersContainer::LeakTestEnded);
        Page->LDHistoricDate->SetSelectedDate(QDateTime(night, QTime(12, 0)));
        Page->LDHistoricTestButton->click();
        EXPECT_TRUE(Page->LeakTestRunning());
        EXPECT_FALSE(Page->LDHistoricTestButton->isEnabled());
        EXPECT_EQ(Page->LDHistoricTestButton->text(), QStringLiteral("Testing…"));
        EXPECT_EQ(ended.count(), 0);
        EXPECT_TRUE(ended.wait(lumo::test::kHangGuardMs));
        EXPECT_FALSE(Page->LeakTestRunning());
        EXPECT_TRUE(Page->LDHistoricTestButton->isEnabled());
        EXPECT_EQ(Page->LDHistoricTestButton->text(), QStringLiteral("Test for Leaks"));
        if (ended.count() != 1)
            return nullptr;
        return std::unique_ptr<ui::eventmanager::LeakDetectorWindow>(
            ended[0][0].value<ui::eventmanager::LeakDetectorWindow*>());
    };
    const auto night1 = test(first);
    ASSERT_NE(night1, nullptr);
    EXPECT_TRUE(night1->isVisible());
    EXPECT_EQ(night1->windowTitle(), QStringLiteral("Leak Detection for Local"));
    EXPECT_EQ(night1->leakDetected->text(), QStringLiteral("DETECTED!"));
    EXPECT_EQ(night1->leakType->text(), QStringLiteral("Slow leak"));
    ASSERT_EQ(night1->list->RowCount(), 5);
    EXPECT_EQ(night1->list->Heading(3), QStringLiteral("Pulse 1 Count"));
    EXPECT_EQ(night1->list->Cell(0, 2), QStringLiteral("30 mins"));  // from the start of the period
    EXPECT_EQ(night1->list->Cell(1, 2), QStringLiteral("150 mins"));
    EXPECT_EQ(night1->list->Cell(1, 3), QStringLiteral("1"));

    const auto night2 = test(first.addDays(1));
    ASSERT_NE(night2, nullptr);
    EXPECT_EQ(night2->leakDetected->text(), QStringLiteral("Not detected"));
    EXPECT_EQ(night2->list->RowCount(), 0);

    test::Dialogs().ExpectMessage(QStringLiteral("No data were found in the database for the specified period!"));
    EXPECT_EQ(test(first.addDays(5)), nullptr);
    EXPECT_FALSE(Page->Modified());

    // An answer that comes after another trigger was picked is dropped: no window, no message.
    QSignalSpy ended(Page.get(), &ui::eventmanager::EventManagerTriggersContainer::LeakTestEnded);
    ASSERT_TRUE(Page->TestLeaksForDate(first));
    SelectRow(QStringLiteral("Other"));
    EXPECT_FALSE(Page->LeakTestRunning());
    EXPECT_EQ(Page->LDHistoricTestButton->text(), QStringLiteral("Test for Leaks"));
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(ended.count(), 0);

    // The readings are read beside the window's thread: while that thread holds the database, the
    // test waits for it and the window goes on with its events; the answer comes once it lets go.
    SelectRow(QStringLiteral("Leak"));
    {
        storage::ExclusiveAccess access(*Database, QStringLiteral("TriggersPageTest"));
        ASSERT_TRUE(Page->TestLeaksForDate(first));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(Page->LeakTestRunning());
        EXPECT_EQ(ended.count(), 0);
    }
    ASSERT_TRUE(ended.wait(lumo::test::kHangGuardMs));
    delete ended[0][0].value<ui::eventmanager::LeakDetectorWindow*>();
}

TEST_F(TriggersPageTest, HoldOffLineAndScheduleChangeOnlyWhatTheUserChanged)
{
    const QDateTime until = QDateTime::currentDateTimeUtc().addDays(1);
    const auto pump = Stored(QStringLiteral("Pump alarm"), kLocal, [&](DataTrigger& t) { t.SetIgnoreUntil(until); });
    Open();
    SelectRow(QStringLiteral("Pump alarm"));
    const auto meter = Meter(kLocal);
    const QDateTime shown = until.toOffsetFromUtc(int(std::lround(meter->GMTOffset() * 3600)));
    EXPECT_EQ(Page->IgnoreUntilLabel->text(),
              QStringLiteral("Will not activate again until ") + QLocale().toString(shown.date(), QLocale::ShortFormat) +
                  QLatin1Char(' ') + QLocale().toString(shown.time(), QLocale::LongFormat) + QLatin1Char(' ') +
                  meter->TimezoneUTCoffsetTxt());
    EXPECT_FALSE(Page->IgnoreUntilClearButton->isHidden());
    Page->IgnoreUntilClearButton->click();
    EXPECT_TRUE(Page->IgnoreUntilLabel->isHidden());
    EXPECT_TRUE(Page->Modified());
    EXPECT_FALSE(Page->CurrentTrigger()->IgnoreUntil().has_value());
    test::Dialogs().ExpectMessage(QStringLiteral("revert this trigger"), platform::DialogResult::Action);
    Page->RevertButton->click();
    EXPECT_FALSE(Page->IgnoreUntilLabel->isHidden());  // still held off as stored

    // The schedule editor: Cancel changes nothing; OK with another hour list marks the page.
    test::Dialogs().ExpectSheet(QStringLiteral("Set Schedule"), [](QObject* object) {
        qobject_cast<ui::eventmanager::ReportScheduleEditor*>(object)->OKCancelControl1->CancelButton->click();
    });
    Page->ScheduleButton->click();
    EXPECT_FALSE(Page->Modified());
    test::Dialogs().ExpectSheet(QStringLiteral("Set Schedule"), [](QObject* object) {
        auto& editor = *qobject_cast<ui::eventmanager::ReportScheduleEditor*>(object);
        auto& model = editor.HoursList->Model();
        model.setData(model.index(3, 0), editor.HoursList->CellCheck(3, 0) ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        editor.OKCancelControl1->ActionButton->click();
    });
    Page->ScheduleButton->click();
    EXPECT_NE(Page->CurrentTrigger()->Schedule, QStringLiteral("* * * * *"));
    EXPECT_TRUE(Page->Modified());

    // The hold-off and restart menus store their tags and indexes.
    Page->IgnoreDurationMenu->SetListIndex(6);
    EXPECT_EQ(Page->CurrentTrigger()->IgnoreDuration, DataTrigger::Never);
    Page->RestartTriggering->SetListIndex(2);
    EXPECT_EQ(Page->CurrentTrigger()->RestartTrigger, 2);
    Page->SaveButton->click();
    lumo::test::WaitForSavedRows(); // the save (or removal) on the write lane, and its outcome
    const auto saved = Load(pump->PersistentObjectInterface_Id());
    EXPECT_EQ(saved->Schedule, Page->CurrentTrigger()->Schedule);
    EXPECT_EQ(saved->IgnoreDuration, DataTrigger::Never);
}

TEST_F(TriggersPageTest, TheEventsWindowAsksTheTriggersPageBeforeItCloses)
{
    QPointer<ui::eventmanager::WindowReportManager> window = OpenEventsWindow();
    ASSERT_TRUE(window);
    auto* page = qobject_cast<EventManagerTriggersContainer*>(window->TriggersContainer());
    ASSERT_NE(page, nullptr);
    window->SetCurrentView(ui::eventmanager::WindowReportManager::Email);
    page->AddDeleteButtons->Press(0);
    page->NameField->SetText(QStringLiteral("half done"));
    EXPECT_FALSE(window->isWindowModified());  // the page in view is the e-mail page

    // An incomplete trigger: the window stays open on the Triggers page until it is discarded.
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved trigger"), platform::DialogResult::Cancel);
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->CurrentView(), ui::eventmanager::WindowReportManager::Triggers);
    EXPECT_TRUE(window->isWindowModified());
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved trigger"), platform::DialogResult::Action);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_EQ(StoredCount(), 0);
}

// In the Events window at its first size every rule row shows whole: its Remove button inside the
// row and left of the list's scroll bar, no control over another. Tab reaches the last row's
// Remove, and Space on it removes that row.
TEST_F(TriggersPageTest, EveryRuleRowShowsWholeInTheEventsWindow)
{
    QPointer<ui::eventmanager::WindowReportManager> window = OpenEventsWindow();
    ASSERT_TRUE(window);
    auto* page = qobject_cast<EventManagerTriggersContainer*>(window->TriggersContainer());
    ASSERT_NE(page, nullptr);
    window->SetCurrentView(ui::eventmanager::WindowReportManager::Triggers);
    page->AddDeleteButtons->Press(0);
    for (int row = 0; row < page->MetersMenu->RowCount(); ++row)
        if (page->MetersMenu->RowTag(row).toLongLong() == kLocal)
            page->MetersMenu->SetListIndex(row);
    for (const int rules : {1, 8}) { // without and with the list's scroll bar
        SCOPED_TRACE(rules);
        for (int added = page->RuleEditor->Count(); added < rules; ++added)
            page->AddRuleButton->click();
        ASSERT_EQ(page->RuleEditor->Count(), rules);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->RuleEditor->ScrollBar1->isVisible(), rules > 1);
        const int shownRight = page->RuleEditor->ScrollBar1->isVisible() ? page->RuleEditor->ScrollBar1->x()
                                                                         : page->RuleEditor->width();
        for (ui::eventmanager::DataTriggerCriteriaEditor* row : page->RuleEditor->Rows) {
            const QList<QWidget*> controls = {row->KeyMenu, row->OperatorMenu, row->ValueField,
                                              row->RemoveButton};
            for (QWidget* control : controls) {
                SCOPED_TRACE(control->accessibleName().toStdString() + control->objectName().toStdString());
                EXPECT_TRUE(row->rect().contains(control->geometry()));
                EXPECT_LE(control->mapTo(page->RuleEditor, QPoint(control->width(), 0)).x(), shownRight);
                for (QWidget* other : controls) {
                    if (other != control) {
                        EXPECT_FALSE(control->geometry().intersects(other->geometry()));
                    }
                }
            }
            EXPECT_GE(row->RemoveButton->width(), row->RemoveButton->sizeHint().width());
            EXPECT_EQ(row->ValueMenu->geometry().left(), row->OperatorMenu->geometry().left());
        }
    }
    ui::eventmanager::DataTriggerCriteriaEditor* last = page->RuleEditor->Rows.last();
    last->ValueField->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last->ValueField, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), last->RemoveButton);
    QTest::keyClick(last->RemoveButton, Qt::Key_Space);
    EXPECT_EQ(page->RuleEditor->Count(), 7);
    test::Dialogs().ExpectMessage(QStringLiteral("You have an unsaved trigger"),
                                  platform::DialogResult::Action);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(TriggersPageTest, RulesTabAndMeterMenuStoreWhatTheyShow)
{
    Stored(QStringLiteral("Pump alarm"), kLocal, [](DataTrigger& t) { t.TriggerType = DataTrigger::CommunicationErrors; });
    Open();
    SelectRow(QStringLiteral("Pump alarm"));
    EXPECT_EQ(Page->RulesTab->Value(), 2);
    EXPECT_TRUE(Page->IgnoreDurationMenu->isEnabled());
    EXPECT_FALSE(Page->RestartTriggering->isEnabled());
    // The meter already chosen: nothing changes.
    ChooseMeter(kLocal);
    EXPECT_FALSE(Page->Modified());
    // A v.3 meter while the Error Detection tab is shown: back to Rules; no relay for it.
    ChooseMeter(kOld);
    EXPECT_EQ(Page->RulesTab->Value(), 0);
    EXPECT_EQ(Page->CurrentTrigger()->TriggerType, DataTrigger::Rules);
    EXPECT_FALSE(Page->NewRelayActionButton->isEnabled());
    EXPECT_TRUE(Page->RestartTriggering->isEnabled());
    ChooseMeter(kLocal);
    Page->AddRuleButton->click();  // an error trigger keeps no rules
    Page->MatchMenu->SetListIndex(1);
    EXPECT_FALSE(Page->CurrentTrigger()->MatchAllCriteria);
    Page->periodType[1]->click();
    EXPECT_FALSE(Page->PeriodField->isEnabled());
    EXPECT_TRUE(Page->PeriodHours->isEnabled());
    Page->PeriodHours->SetText(QStringLiteral("2.5"));
    Page->PeriodField->setEnabled(true);
    Page->PeriodField->SetText(QString());
    EXPECT_EQ(Page->CurrentTrigger()->PeriodType, 1);
    EXPECT_DOUBLE_EQ(Page->CurrentTrigger()->PeriodHours, 2.5);
    EXPECT_EQ(Page->CurrentTrigger()->NumberOfReads, 0);  // both numbers kept, only the type counts
    EXPECT_TRUE(Page->SaveButton->isEnabled());
    Page->periodType[0]->click();
    EXPECT_FALSE(Page->SaveButton->isEnabled());  // 0 reads
    // Removing every rule leaves nothing to save.
    Page->periodType[1]->click();
    Page->RuleEditor->Rows[0]->RemoveButton->click();
    EXPECT_TRUE(Page->CurrentTrigger()->Criteria.empty());
    EXPECT_FALSE(Page->SaveButton->isEnabled());
}

// "Test Trigger" tells what became of the actions: nothing runs for a meter without readings, an
// e-mail that the sender did not take is told with the sender's reason, never as executed, and
// one handed to the server is.
TEST_F(TriggersPageTest, TestTriggerTellsWhatBecameOfTheActions)
{
    Stored(QStringLiteral("Pump alarm"), kLocal);
    Open();
    SelectRow(QStringLiteral("Pump alarm"));
    ASSERT_TRUE(Page->TestActionsButton->isEnabled());
    test::Dialogs().ExpectMessage(
        QStringLiteral("Trigger test failed\nThe trigger test failed. This is usually means the "
                       "selected meter has not read any data yet."));
    Page->TestActionsButton->click();
    test::Dialogs().VerifyAllUsed();

    Meter(kLocal)->LatestMeterData =
        std::make_shared<readings::MeterData>(Meter(kLocal)->PersistentObjectInterface_Id());
    // No mail server is set up: the sender refuses, and the test tells the sender's reason.
    test::Dialogs().ExpectMessage(
        QStringLiteral("Trigger test failed\nThe e-mail to owner@to.example could not be "
                       "sent: Error: SMTP From address unspecified!"));
    Page->TestActionsButton->click();
    test::Dialogs().VerifyAllUsed();

    // A message is executed once the server has taken it: the test waits for its outcome beside
    // the window (Test offered again only then) and tells a failure with the reason.
    test::LocalSmtpServer server(QStringLiteral("plain"));
    int closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    test::SilentServer silent;
    const auto mail = Page->CurrentTrigger()->Actions().front();
    const struct {
        const char* label;
        int port;
        QString to;
        QString told;
    } cases[] = {
        {"taken", server.Port(), QStringLiteral("owner@to.example"),
         QStringLiteral("Trigger test succeeded\nAll trigger actions have been executed.")},
        {"connection refused", closedPort, QStringLiteral("owner@to.example"),
         QStringLiteral("Trigger test failed\nThe e-mail to owner@to.example was not sent: the server refused the "
                        "connection (nothing answers at its address and port).")},
        {"recipient refused", server.Port(), QStringLiteral("owner@refused.example"),
         QStringLiteral("Trigger test failed\nThe e-mail to owner@refused.example was not sent: the server refused "
                        "the message (550")},
        {"no answer", silent.Port(), QStringLiteral("owner@to.example"),
         QStringLiteral("Trigger test failed\nThe e-mail to owner@to.example had no answer from the mail server "
                        "within 15 seconds; the history tells whether it went.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::UseLocalSmtpServer(c.port, -1);
        mail->SetToAddress(c.to);
        // The bound is the page's; the silent server never answers, so it is shortened here.
        Page->SetTestMailsWaitLimit(c.port == silent.Port() ? 50 : events::MailOutcomes::kWaitLimitMs);
        Page->TestActionsButton->click();
        EXPECT_TRUE(test::Dialogs().Shown().isEmpty()) << "told before the message's outcome";
        EXPECT_TRUE(Page->TestWaitsForMails());
        EXPECT_FALSE(Page->TestActionsButton->isEnabled());
        test::Dialogs().ExpectMessage(c.told);
        ASSERT_TRUE(test::WaitUntil([&] { return !Page->TestWaitsForMails(); }));
        test::Dialogs().VerifyAllUsed();
        EXPECT_TRUE(Page->TestActionsButton->isEnabled());
    }
    EXPECT_TRUE(test::WaitUntil([&] { return server.Messages().size() == 1; }));
    events::EmailSupport::Shutdown();  // the silent server's transfer ends here
    events::EmailSupport::SetMailer(nullptr);
}

// A relay action whose stored relay is neither of the meter's two (a damaged or hand-made row)
// switches nothing, and the test says so with the reason.
TEST_F(TriggersPageTest, TestTriggerTellsARelayTheMeterDoesNotHaveAsNotDone)
{
    Stored(QStringLiteral("Pump relay"), kLocal, [](DataTrigger& trigger) {
        trigger.RemoveAction(0);
        auto relay = std::make_shared<DataTriggerAction>(kLocal);
        relay->Type = DataTriggerAction::Relay;
        relay->SetRelayNumber(5);
        relay->SetRelayOn(true);
        trigger.AppendAction(relay);
    });
    Meter(kLocal)->LatestMeterData =
        std::make_shared<readings::MeterData>(Meter(kLocal)->PersistentObjectInterface_Id());
    Open();
    SelectRow(QStringLiteral("Pump relay"));
    ASSERT_TRUE(Page->TestActionsButton->isEnabled());
    test::Dialogs().ExpectMessage(
        QStringLiteral("Trigger test failed\nThe relay action was not done: its settings name neither Relay 1 nor "
                       "Relay 2 (relay value 5)."));
    Page->TestActionsButton->click();
    test::Dialogs().VerifyAllUsed();
}

// An Event Manager left open follows the meters as the rest of the program does: after a
// renumbering its trigger keeps its meter under the new number (rules, actions, Test and Save
// stay usable, Test finds the meter's readings, Save stores the new number); a meter being removed
// is no longer offered as its removal begins, and its trigger is gone once it has ended; a meter
// added (as an import adds one) is offered.
TEST_F(TriggersPageTest, TheOpenPageFollowsARenumberingARemovalAndANewMeter)
{
    constexpr qint64 kRenumbered = 4242;
    constexpr qint64 kImported = 4343;
    const auto pump = Stored(QStringLiteral("Pump alarm"), kLocal);
    Stored(QStringLiteral("Old alarm"), kOld);
    Open();
    SelectRow(QStringLiteral("Pump alarm"));
    const auto menuNumbers = [&] {
        QList<qint64> numbers;
        for (int row = 0; row < Page->MetersMenu->RowCount(); ++row)
            numbers << Page->MetersMenu->RowTag(row).toLongLong();
        return numbers;
    };
    const auto local = Meter(kLocal);
    local->LatestMeterData = std::make_shared<readings::MeterData>(local->PersistentObjectInterface_Id());

    QSignalSpy renumbered(Manager.get(), &meters::MeterManager::MeterRenumbered);
    Manager->RenumberMeter(local, kRenumbered, nullptr, {}, nullptr);
    ASSERT_TRUE(test::WaitUntil([&] { return renumbered.count() == 1; }));
    ASSERT_TRUE(renumbered.front().at(3).toBool()) << renumbered.front().at(4).toString().toStdString();
    ASSERT_TRUE(Page->CurrentTrigger());
    EXPECT_EQ(Page->CurrentTrigger()->MeterNumber, kRenumbered);
    EXPECT_FALSE(Page->Modified());
    ASSERT_GE(Page->MetersMenu->ListIndex(), 0);
    EXPECT_EQ(Page->MetersMenu->RowTag(Page->MetersMenu->ListIndex()).toLongLong(), kRenumbered);
    EXPECT_FALSE(menuNumbers().contains(kLocal));

    Page->NameField->SetText(QStringLiteral("Pump alarm 2"));
    EXPECT_TRUE(Page->RulesTabPanel0->isEnabled());
    EXPECT_TRUE(Page->ActionsGroup->isEnabled());
    EXPECT_TRUE(Page->TestActionsButton->isEnabled());
    EXPECT_TRUE(Page->SaveButton->isEnabled());
    // The meter and its latest reading are found: the test goes as far as the mail sender.
    test::Dialogs().ExpectMessage(QStringLiteral("Trigger test failed\nThe e-mail to owner@to.example could not be "
                                                 "sent: Error: SMTP From address unspecified!"));
    Page->TestActionsButton->click();
    test::Dialogs().VerifyAllUsed();
    Page->SaveButton->click();
    lumo::test::WaitForSavedRows();
    ASSERT_TRUE(test::WaitUntil([&] { return !Page->SaveOnItsWay(); }));
    EXPECT_EQ(Load(pump->PersistentObjectInterface_Id())->MeterNumber, kRenumbered);

    // A removal: the meter and the trigger its row took along leave the page.
    ASSERT_TRUE(ListNames().contains(QStringLiteral("Old alarm")));
    QSignalSpy deleted(Manager.get(), &meters::MeterManager::MeterDeleted);
    Manager->DeleteMeter(Meter(kOld));
    EXPECT_FALSE(menuNumbers().contains(kOld)); // at once, before the removal has ended
    ASSERT_TRUE(test::WaitUntil([&] { return deleted.count() == 1; }));
    ASSERT_TRUE(deleted.front().at(1).toBool());
    EXPECT_FALSE(ListNames().contains(QStringLiteral("Old alarm")));
    EXPECT_FALSE(menuNumbers().contains(kOld));
    EXPECT_EQ(Page->CurrentTrigger()->MeterNumber, kRenumbered);  // the shown trigger stays

    // A meter added while the page is open is offered.
    Save(meters::LocalMeterV3::Create(QStringLiteral("Imported"), kImported, readings::MeterData::ModelV4,
                                      QStringLiteral("/dev/null"), 0));
    ASSERT_TRUE(test::WaitUntil([&] { return menuNumbers().contains(kImported); }));
    EXPECT_EQ(Page->MetersMenu->RowTag(Page->MetersMenu->ListIndex()).toLongLong(), kRenumbered);
    EXPECT_FALSE(Page->Modified());
}

// Return, typed in the name field, saves an edited trigger while Save is offered; afterwards
// Escape has nothing to revert and asks nothing.
TEST_F(TriggersPageTest, ReturnSavesAnEditedCompleteTrigger)
{
    const auto pump = Stored(QStringLiteral("Pump alarm"), kLocal);
    Open();
    SelectRow(QStringLiteral("Pump alarm"));
    Page->NameField->SetText(QStringLiteral("Pump alarm 2"));
    ASSERT_TRUE(Page->SaveButton->isEnabled());
    QTest::keyClick(Page->NameField, Qt::Key_Return);
    EXPECT_FALSE(Page->Modified());
    lumo::test::WaitForSavedRows();
    EXPECT_EQ(Load(pump->PersistentObjectInterface_Id())->Name, QStringLiteral("Pump alarm 2"));
    const qsizetype shown = test::Dialogs().Shown().size();
    QTest::keyClick(Page->NameField, Qt::Key_Escape);
    EXPECT_EQ(test::Dialogs().Shown().size(), shown) << "nothing to revert";
}

}  // namespace
