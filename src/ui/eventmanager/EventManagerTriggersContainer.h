#pragma once

#include "core/notify/NotificationReceiver.h"
#include "events/actions/MailOutcomes.h"
#include "platform/DialogService.h"
#include "ui/controls/ControlsForward.h"
#include "ui/eventmanager/EventManagerContainer.h"

#include <QDate>
#include <QList>

#include <array>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace lumo::events {
class DataTrigger;
class DataTriggerAction;
class DataTriggerManager;
struct HistoricLeakTest;
}  // namespace lumo::events
namespace lumo::meters {
class Meter;
class MeterManager;
}  // namespace lumo::meters
namespace lumo::app::help {
class InfoButton;
}

namespace lumo::ui::eventmanager {

class AddDeleteSegments;
class DataTriggerRuleEditor;
class LeakDetectorWindow;

// The Triggers page of the event manager: the stored triggers with their enabled boxes, and an
// editor for one trigger at a time. The editor works on a copy of the trigger (CurrentTrigger);
// every edit goes into that copy and marks the page modified, and only Save stores it (a click
// on a list box, a delete and an import are stored at once). The page asks before unsaved
// changes are dropped: when another trigger is picked, "+" is pressed, or the window closes.
// Main thread.
class EventManagerTriggersContainer final : public EventManagerContainer, public core::NotificationReceiver {
    Q_OBJECT
public:
    // What the page needs of the running program: the meters' manager, whose meters it offers and
    // whose changes it follows (MeterManager::MeterChanged). Installed once at start-up (tests
    // install their own).
    struct Services {
        std::weak_ptr<meters::MeterManager> manager;
    };
    static void InstallServices(Services services);

    explicit EventManagerTriggersContainer(QWidget* parent = nullptr);
    ~EventManagerTriggersContainer() override;

    // ---- the working copy and the list
    std::shared_ptr<events::DataTrigger> CurrentTrigger() const { return mCurrentTrigger; }
    void SetCurrentTrigger(const std::shared_ptr<events::DataTrigger>& value);
    // Stores the flag and sets the controls' enabled states to match.
    void SetModifiedAndCheck(bool modified);
    void UpdateTriggersList(const std::shared_ptr<events::DataTrigger>& selected);
    void UpdateMetersList();
    void SyncTriggersListIndex();
    // Hands the working copy to the write lane (DataTriggerManager::SaveTriggerAsync): the edits
    // count as saved from then on, and the page takes the outcome when it comes (its row Ids; a
    // refusal told in a sheet, or through the message queue once the window has closed). Save
    // stays disabled meanwhile, so a new trigger is stored once.
    void SaveCurrentTrigger();
    bool SaveOnItsWay() const { return mSaving; }
    std::shared_ptr<meters::Meter> SelectedMeter() const;
    void CheckControlsEnabled();
    void RuleTypeChange(const std::shared_ptr<meters::Meter>& meter);
    void Notify(const core::Notification& notification) override;

    // Test Trigger waits beside the window for the outcome of the messages it handed to the
    // sender, at most this long (the bound of the SMTP settings' test); then it tells what it knows.
    // How long Test Trigger waits for its messages' outcomes (events::MailOutcomes::kWaitLimitMs).
    void SetTestMailsWaitLimit(int milliseconds) { mTestMailsWaitLimitMs = milliseconds; }
    bool TestWaitsForMails() const { return mTestMails != nullptr; }

    // ---- tabs
    void SetupErrorsForMeter(qint64 meterNumber);
    void SetupPulseSourcesForMeter(qint64 meterNumber);
    void SetEDErrors();
    void SaveEDList();
    void SwitchAllErrorsTo(bool value);
    static QList<qint64> UsableErrorMessagesForMeter(const meters::Meter* meter);
    void LDChanged();
    void ComputeHistoricRange(const QDate& date);
    // Starts the historic leak test of the working copy for a day: its leak detector run over the
    // stored readings of the day's detection period on a storage worker, while "Test for Leaks"
    // is disabled and reads "Testing…". The answer opens a result window, or tells the user why
    // not, and raises LeakTestEnded; an answer is dropped when the page shows another trigger by
    // then or is gone. False (nothing started) without a working copy, its meter or a database,
    // or while a test runs.
    bool TestLeaksForDate(const QDate& date);
    bool LeakTestRunning() const { return mLeakTestRunning; }

signals:
    // The end of a historic leak test: its result window (shown), or null when a message told
    // the user why there is none.
    void LeakTestEnded(lumo::ui::eventmanager::LeakDetectorWindow* window);

public:
    // ---- actions, files
    void UpdateActionsList();
    void EditAction(const std::shared_ptr<events::DataTriggerAction>& action);
    bool CheckMeterPassword();
    void Export();
    QString Import();
    // The hold-off note as it is shown for the working copy; empty when it is not held off.
    QString IgnoreUntilText() const;

    // ---- controls, by their names
    controls::AlternatingListBox* TriggersList;
    AddDeleteSegments* AddDeleteButtons;
    controls::CrossPlatformControls::CrossPlatformLabel* NameLabel;
    controls::CrossPlatformControls::CrossPlatformTextField* NameField;
    app::help::InfoButton* info_trigger_name;
    controls::CrossPlatformControls::CrossPlatformLabel* MetersLabel;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* MetersMenu;
    controls::CrossPlatformControls::CrossPlatformLabel* ScheduleLabel;
    controls::CrossPlatformControls::CrossPlatformPushButton* ScheduleButton;
    controls::LumoTabPanelController* RulesTab;
    QStackedWidget* PagePanel1;
    QWidget* RulesTabPanel0;
    QWidget* RulesTabPanel1;
    QWidget* RulesTabPanel2;
    // Rules
    controls::CrossPlatformControls::CrossPlatformPushButton* AddRuleButton;
    controls::CrossPlatformControls::CrossPlatformLabel* MatchLabel;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* MatchMenu;
    app::help::InfoButton* info_trigger_rules;  // help beside the rule controls
    DataTriggerRuleEditor* RuleEditor;
    controls::CrossPlatformControls::CrossPlatformLabel* PeriodLabel;
    std::array<QRadioButton*, 2> periodType{};
    controls::CrossPlatformControls::CrossPlatformRadioGroup* periodTypeGroup;
    controls::CrossPlatformControls::CrossPlatformTextField* PeriodField;
    controls::CrossPlatformControls::CrossPlatformLabel* PeriodSuffixLabel;
    controls::CrossPlatformControls::CrossPlatformTextField* PeriodHours;
    controls::CrossPlatformControls::CrossPlatformLabel* PeriodSuffixLabel1;
    // Leak detection
    app::help::InfoButton* info_trigger_leaks;
    controls::CrossPlatformControls::CrossPlatformLabel* CrossPlatformLabel10;
    controls::CrossPlatformControls::CrossPlatformLabel* CrossPlatformLabel1;
    controls::TimeDigitPicker_Container* LDPeriodStart;
    controls::CrossPlatformControls::CrossPlatformLabel* CrossPlatformLabel2;
    controls::TimeDigitPicker_Container* LDPeriodEnd;
    controls::CrossPlatformControls::CrossPlatformLabel* CrossPlatformLabel4;
    controls::PopupMenuBase* LDPulseSource;
    controls::CrossPlatformControls::CrossPlatformLabel* CrossPlatformLabel3;
    controls::PopupMenuBase* LDLeakType;
    controls::CrossPlatformControls::CrossPlatformLabel* MinimumPeriodLabel;
    controls::NumberField* LDMinimumPeriod;
    controls::CrossPlatformControls::CrossPlatformLabel* MinPeriodCaption;
    controls::CrossPlatformControls::CrossPlatformLabel* UsagePeriodTitle;
    controls::NumberField* LDUsagePeriod;
    controls::CrossPlatformControls::CrossPlatformLabel* UsagePeriodCaption;
    controls::CrossPlatformControls::CrossPlatformCheckBox* LDTriggerFastLeakImmediately;
    controls::CrossPlatformControls::CrossPlatformLabel* CrossPlatformLabel7;
    std::array<QRadioButton*, 3> LDTriggerIf{};
    controls::CrossPlatformControls::CrossPlatformRadioGroup* LDTriggerIfGroup;
    controls::CrossPlatformControls::CrossPlatformLabel* LDNextPeriodInfo;
    controls::LumoGroupBox* GroupBox1;
    controls::CalendarPopup_Container* LDHistoricDate;
    controls::CrossPlatformControls::CrossPlatformLabel* LDHistoricRange;
    controls::CrossPlatformControls::CrossPlatformPushButton* LDHistoricTestButton;
    // Error detection
    app::help::InfoButton* info_trigger_error_detection;
    controls::CrossPlatformControls::CrossPlatformLabel* CrossPlatformLabel11;
    controls::Listbox* EDlist;
    controls::CrossPlatformControls::CrossPlatformPushButton* AllErrorsBtn;
    controls::CrossPlatformControls::CrossPlatformPushButton* NoErrorsBtn;
    controls::CrossPlatformControls::CrossPlatformLabel* CrossPlatformLabel12;
    controls::NumberField* EDTriggerTime;
    controls::CrossPlatformControls::CrossPlatformLabel* CrossPlatformLabel9;
    // Actions
    controls::LumoGroupBox* ActionsGroup;
    controls::CrossPlatformControls::CrossPlatformPushButton* NewEMailActionButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* NewTextActionButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* NewRelayActionButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* DeleteActionButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* EditActionButton;
    app::help::InfoButton* info_trigger_actions;
    controls::Listbox* ActionsList;
    // Re-activation, restart, bottom row
    controls::CrossPlatformControls::CrossPlatformLabel* IgnoreDurationLabel;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* IgnoreDurationMenu;
    app::help::InfoButton* info_trigger_reactivate;
    QLabel* IgnoreUntilLabel;
    QPushButton* IgnoreUntilClearButton;
    controls::CrossPlatformControls::CrossPlatformLabel* RestartTriggeringLabel;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* RestartTriggering;
    app::help::InfoButton* info_trigger_restart;
    controls::CrossPlatformControls::CrossPlatformPushButton* TestActionsButton;
    app::help::InfoButton* info_trigger_test;
    controls::CrossPlatformControls::CrossPlatformPushButton* ImportButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* ExportButton;
    app::help::InfoButton* info_trigger_import_export;
    controls::CrossPlatformControls::CrossPlatformPushButton* RevertButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* SaveButton;

protected:
    bool CancelClose() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateControls();
    void CreateRulesPanel();
    void CreateLeakPanel();
    void CreateErrorPanel();
    void CreateActionsGroup();
    void PlaceControls();
    void Opening();

    // handlers
    void TriggersList_Change();
    void TriggersList_CellAction(int row, int column);
    void AddDeleteButtons_Action(int index);
    // Shows a trigger not yet in the list (new or read from a file) for editing, the name field
    // focused; none: an empty editor.
    void EditNewTrigger(const std::shared_ptr<events::DataTrigger>& trigger);
    void NameField_TextChange();
    void MetersMenu_Change();
    void SaveButton_Action();
    void RevertButton_Action();
    void RulesTab_Change();
    void MatchMenu_Change();
    void periodType_Action(int index);
    void PeriodField_TextChange();
    void PeriodHours_TextChange();
    void RuleEditor_Modified();
    void LDPulseSource_Change();
    void LDLeakType_Change();
    void LDPeriodField_TextChange(bool minimumField);
    void LDPeriodField_LostFocus(bool minimumField);
    void LDPeriodPicker_SelectedTime(bool start, const QString& hourText);
    void LDTriggerIf_Action(int index);
    void LDTriggerFastLeakImmediately_Action();
    void LDHistoricTestButton_Action();
    void EDTriggerTime_TextChange();
    void NewActionButton_Action(qint64 type);
    void DeleteActionButton_Action();
    void ActionsList_Change();
    void TestActionsButton_Action();
    void IgnoreDurationMenu_Change();
    void IgnoreUntilClearButton_Pressed();
    void RestartTriggering_Change();
    void ScheduleButton_Action();
    void ImportButton_Action();
    void ShowHoldOff();
    // "New Relay" is offered for a serial or Tessio v.4 / v.5 meter.
    void UpdateRelayButton(const std::shared_ptr<meters::Meter>& meter);
    // A plain application-modal message with an OK button.
    static void InformPlain(const QString& message);
    bool PresentActionDialog(events::DataTriggerAction& action);

    std::shared_ptr<events::DataTrigger> TriggerOfRow(int row) const;
    std::shared_ptr<meters::Meter> MeterOfNumber(qint64 number) const;
    // The running trigger engine's store of triggers.
    const events::DataTriggerManager& Triggers();

    // The historic leak test: the answer of request `id`, on the main thread.
    void LeakTestAnswered(quint64 id, const QString& meterName, const events::HistoricLeakTest& test);
    // Drops the answer of a test under way and gives the button back.
    void CancelLeakTest();
    void ShowLeakTestRunning(bool running);
    // "Test for Leaks" is usable for a meter that counts pulses, while no test runs.
    void UpdateLeakTestButton();

    // What a save of `saved` that has ended leaves: the list as stored; a refusal told, with the
    // unsaved flag back while its edits are still shown.
    void SaveEnded(const std::shared_ptr<events::DataTrigger>& saved, quint64 edits, bool stored,
                   const QString& failure);

    // The page follows the meters as the rest of the program does: a meter saved or added shows
    // in the meters menu; after a renumbering (`oldNumber` to `newNumber`) or a removal the stored
    // triggers are listed again as their rows now are, and the working copy keeps its meter under
    // the meter's new number. 0, 0: no number changed.
    void FollowMeters(qint64 oldNumber, qint64 newNumber, bool triggersChanged);

    // Tells the end of Test Trigger: what could not be done, else that every action was.
    void TellTestOutcome(const QStringList& notDone);

    std::shared_ptr<events::DataTrigger> mCurrentTrigger;
    // The messages Test Trigger waits for, and what its actions could not do at once.
    std::shared_ptr<events::MailOutcomes> mTestMails;
    int mTestMailsWaitLimitMs = events::MailOutcomes::kWaitLimitMs;
    bool mSaving = false;
    bool mFollowingMeters = false;  // the meters menu is rebuilt: its changes are not the user's
    quint64 mEdits = 0; // edits of the working copy so far
    quint64 mLeakTest = 0;
    bool mLeakTestRunning = false;
    bool ListRebuilding = false;
    bool mOpened = false;
    std::unique_ptr<events::DataTriggerManager> mOwnManager;
};

}  // namespace lumo::ui::eventmanager
