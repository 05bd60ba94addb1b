#pragma once

#include "app/help/InfoButton.h"
#include "platform/DialogService.h"
#include "ui/controls/ControlsForward.h"
#include "ui/eventmanager/EventManagerContainer.h"

#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QStackedWidget;

namespace lumo::events {
class HistoryManager;
class MeterReport;
class MeterReportWorker;
} // namespace lumo::events
namespace lumo::meters {
class Meter;
class MeterManager;
} // namespace lumo::meters
namespace lumo::ui::eventmanager {

class AddDeleteSegments;
class EventListBox;
class ReportExecuteSheet;

// What the reports page needs of the running program: its one report registry and its meters.
// Installed once at start-up (tests install their own).
struct ReportsPageServices {
    // What a save or a removal tells once it has ended, on the main thread: empty text when it was
    // written, else the engine's reason.
    using Outcome = std::function<void(const QString& failure)>;
    std::function<std::vector<std::shared_ptr<events::MeterReport>>()> allReports;
    // Both beside the window (events::Reporter::SaveReportAsync, DestroyReportAsync): the registry
    // shows the change at once and the outcome comes later.
    std::function<void(const std::shared_ptr<events::MeterReport>& report, Outcome done)> saveReport;
    std::function<void(const events::MeterReport& report, Outcome done)> destroyReport;
    std::function<std::vector<std::shared_ptr<meters::Meter>>()> meters;
    // The manager of those meters, whose changes the page follows (MeterManager::MeterChanged).
    std::weak_ptr<meters::MeterManager> manager;
};

// The Reports page of the event manager: the list of the report definitions (the check column
// switches a report on or off) and an editor of one report at a time, which works on a copy that
// only Save stores; new, duplicate, revert and delete; running the report at once; report files.
// Main thread (a run on demand produces its output on the page's own task).
class EventManagerReportsContainer final : public EventManagerContainer {
    Q_OBJECT
public:
    static void InstallServices(ReportsPageServices services);

    explicit EventManagerReportsContainer(events::HistoryManager& history, QWidget* parent = nullptr);
    ~EventManagerReportsContainer() override;

    // ---- the working copy
    std::shared_ptr<events::MeterReport> CurrentReport() const { return mCurrentReport; }
    // Loads a clone of the report (none: empties the editor) without counting as an edit; the
    // same report as the working copy (equal row Id) is not loaded again.
    void SetCurrentReport(const std::shared_ptr<events::MeterReport>& report);
    // Also re-evaluates which controls are enabled.
    void SetModified(bool modified);
    void CheckControlsEnabled();
    void CheckForAdvancedMode();

    // ---- the list
    void UpdateReportsList(const std::shared_ptr<events::MeterReport>& select = nullptr);
    void SyncReportListIndex();
    // Hands the working copy to the registry's save beside the window: the edits count as saved
    // from then on and the list shows them; Save stays disabled until the outcome, so a new report
    // is stored once. A refusal is told with the database's reason, and the edits, while still
    // shown, count as unsaved again.
    void SaveCurrentReport();
    bool SaveOnItsWay() const { return mSaving; }

    // ---- meter, values, summarising
    void UpdateMetersList();
    // A meter was renumbered (`oldNumber` to `newNumber`) or removed (both 0): the meter list and
    // the list of reports as they are now, and the working copy naming its meter by the number
    // that meter has (none, once its meter has gone).
    void FollowMeters(qint64 oldNumber, qint64 newNumber);
    std::shared_ptr<meters::Meter> SelectedMeter() const;
    // The meter of the program with the number (greater than 0), or none.
    std::shared_ptr<meters::Meter> MeterOfNumber(qint64 number) const;
    void UpdateValuesList();
    void SetSummaryColumn(int row);
    void SetSummaryColumns();
    void SetSummaryStuff();
    void IllustrateRange();

    // ---- files; Import answers the problem, or empty text when imported or cancelled
    QString Import();
    void Export();

    // ---- handlers the tests drive where a click carries more than the control knows
    // A tick of the values list; `commandHeld` ticks or unticks every row.
    void ColumnsList_CellAction(int row, int column, bool commandHeld);
    // A summary function chosen from a row's menu (its bit).
    void ChooseSummaryType(int row, qint64 bit);
    // Shows the summary-type menu (texts, ticks) and answers the chosen item's index, or -1.
    std::function<int(const QStringList& items, const QList<bool>& ticked, const QPoint& at)>
        PopupSummaryMenu;

    // ---- controls
    EventListBox* ReportsList;
    AddDeleteSegments* AddDeleteButtons;
    controls::CrossPlatformControls::CrossPlatformLabel* NameLabel;
    controls::CrossPlatformControls::CrossPlatformTextField* NameField;
    controls::CrossPlatformControls::CrossPlatformLabel* MeterLabel;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* MeterMenu;
    controls::CrossPlatformControls::CrossPlatformLabel* ColumnsLabel;
    EventListBox* ColumnsList;
    controls::CrossPlatformControls::CrossPlatformCheckBox* scheduleEnabled;
    controls::CrossPlatformControls::CrossPlatformPushButton* SetScheduleButton;
    controls::CrossPlatformControls::CrossPlatformLabel* FormatLabel;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* FormatMenu;
    QLabel* ActionLabel;
    controls::LumoTabPanelController* ActionPanel;
    QStackedWidget* PagePanel1;
    controls::CrossPlatformControls::CrossPlatformTextField* AddressField;
    controls::CrossPlatformControls::CrossPlatformPushButton* EmailOptionsButton;
    controls::CrossPlatformControls::CrossPlatformTextField* FolderField;
    controls::CrossPlatformControls::CrossPlatformPushButton* BrowseButton;
    QLabel* DataLabel;
    controls::LumoTabPanelController* RangePanel;
    QStackedWidget* PagePanel2;
    controls::CrossPlatformControls::CrossPlatformTextField* RecordCountField;
    controls::CalendarPopup_Container* SinceDate;
    controls::TimeDigitPicker_Container* SinceTime;
    controls::CalendarPopup_Container* BetweenFromDate;
    controls::TimeDigitPicker_Container* BetweenFromTime;
    controls::CalendarPopup_Container* BetweenToDate;
    controls::TimeDigitPicker_Container* BetweenToTime;
    controls::CrossPlatformControls::CrossPlatformCheckBox* summarizeEnabled;
    controls::LumoGroupBox* SummarizeGroupbox;
    controls::NumberField* SummarizeRangeFrom;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* SummarizeBy;
    QLabel* rangeIllustration;
    app::help::InfoButton* info_report_summarize = nullptr;
    controls::NumberField* SummaryMaxLines;
    controls::CrossPlatformControls::CrossPlatformPushButton* RunButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* ImportButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* ExportButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* RevertButton;
    controls::CrossPlatformControls::CrossPlatformPushButton* SaveButton;

signals:
    // A run on demand has ended (the sheet is closed): true when it produced its output.
    void ReportRunEnded(bool produced);

protected:
    bool CancelClose() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildForm();
    void PlaceControls();
    void Event_Opening();
    void AddDeleteButtons_Action(int segment);
    // Shows a report not yet in the list (new or read from a file) for editing, the name field
    // focused; none: an empty editor.
    void EditNewReport(const std::shared_ptr<events::MeterReport>& report);
    void ReportsList_Change();
    void ReportsList_CellAction(int row, int column);
    void NameField_TextChange();
    void MeterMenu_Change();
    void FormatMenu_Change();
    bool ColumnsList_CellClick(int row, int column, const QPoint& at);
    // Summarising is on and the row is a ticked value other than the summary key.
    bool SummaryMenuOffered(int row) const;
    void scheduleEnabled_Action();
    void SetScheduleButton_Action();
    void ActionPanel_Change();
    void AddressField_TextChange();
    void EmailOptionsButton_Action();
    void BrowseButton_Action();
    void RangePanel_Change();
    void RecordCountField_TextChange();
    void DateTime_Change(controls::CalendarPopup_Container* date, controls::TimeDigitPicker_Container* time);
    void summarizeEnabled_Action();
    void SummarizeBy_Change();
    void SummarizeRangeFrom_TextChange();
    void SummaryMaxLines_TextChange();
    void RunButton_Action();
    void RevertButton_Action();
    void ShowImportProblem(const QString& problem);
    // The reports of the list's rows (the row tags).
    std::shared_ptr<events::MeterReport> ReportOfRow(int row) const;
    // A message sheet with an OK button on the window that holds the page.
    void Tell(const QString& message, const QString& explanation,
              platform::DialogIcon icon = platform::DialogIcon::Caution);
    // Both column arrays rebuilt from the ticked rows, in list order; a stored column that has no
    // row (the meter cannot give it) is kept after them, unchanged.
    void ColumnsFromTickedRows();
    // What a save of `saved` leaves once it has ended (see SaveCurrentReport).
    void SaveEnded(const std::shared_ptr<events::MeterReport>& saved, quint64 edits, const QString& failure);

    events::HistoryManager& mHistory;
    std::shared_ptr<events::MeterReport> mCurrentReport;
    // The rows' reports, by row (the list's row tags hold their index here).
    std::vector<std::shared_ptr<events::MeterReport>> mRowReports;
    bool ListRebuilding = false;
    bool Updating = false;
    bool mOpened = false;
    bool mRunning = false; // a run on demand is under way
    bool mSaving = false;  // a save of the working copy is under way
    quint64 mEdits = 0;    // edits of the working copy so far
    QPointer<ReportExecuteSheet> ReportWaitDialog;
};

} // namespace lumo::ui::eventmanager
