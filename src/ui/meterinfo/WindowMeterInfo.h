#pragma once

#include "core/tasks/WorkCarrier.h"
#include "platform/DialogService.h"
#include "ui/controls/WindowMenuWindow.h"
#include "ui/meterinfo/MeterInfoServices.h"
#include "ui/meterinfo/WindowMeterInfoRules.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QAction;
class QFrame;
class QLabel;
class QProgressBar;
class QTimer;
class QToolBar;

namespace lumo::meters {
class Meter;
class MeterProtocol;
struct HeldMeterChange;
}  // namespace lumo::meters
namespace lumo::readings {
class MeterData;
}
namespace lumo::storage {
class PersistentDatabase;
}
namespace lumo::ui::controls {
class OKCancelControl;
class UserInputWatch;
namespace CrossPlatformControls {
class CrossPlatformPushButton;
}
}  // namespace lumo::ui::controls

namespace lumo::maintenance::MeterExportFile {
}

namespace lumo::ui::meterinfo {
namespace MeterExportFile = maintenance::MeterExportFile;

class ContainerControlMeterInfoSetup;
class ContainerControlMeterInfoWaitForCommandToFinish;
class ContainerControlMeterInfoWattVision;
class MeterInfoContainer;
using MeterPtr = std::shared_ptr<meters::Meter>;

// The window in which the user adds a meter or changes the settings of one: a toolbar of panels,
// one panel in view at a time, the processing state with its wait overlay while the window talks
// to the meter, save (through the meter manager, MeterManager::SaveMeter, which tells the window
// how each store ended; then "Notification_Meter_Added" or "Notification_Meter_Edited" tells the
// others what changed) and cancel, and the single-meter export and import.
// At most one is open: opening one cancels the others. An edited meter stays paused in the meter
// manager until Save or Cancel; every other way out (Ctrl+W, the title bar's close, a quit) goes
// through what Cancel does. Main thread.
class WindowMeterInfo final : public controls::WindowMenuWindow, public MeterInfoPanels {
    Q_OBJECT
public:
    // The main window's add (null) and edit commands.
    static void OpenMeterSettings(const MeterPtr& meter);
    // Opens the window to add a meter.
    static WindowMeterInfo* Present();
    // Opens the window to edit the meter on the panel; null does nothing.
    static WindowMeterInfo* Present(const MeterPtr& meter, Panels panel);
    // Cancels the open meter settings windows and builds a new one for the meter (null: new).
    static WindowMeterInfo* Create(const MeterPtr& meter);
    // The meter settings windows open now, oldest first.
    static std::vector<WindowMeterInfo*> OpenWindows();
    // Cancels every open meter settings window, the newest first, each as its Cancel does; one
    // with a dialog of its own open goes once that has returned (platform::OpenDialogs).
    static void CancelOpenWindows();

    explicit WindowMeterInfo(const MeterPtr& meter, QWidget* parent = nullptr);
    ~WindowMeterInfo() override;

    MeterPtr GetSelfMeter() const { return mMeter; }
    qint64 MeterNumber() const;
    // The meter has taken `number`: the Setup page's box holds it as its one row.
    void SetMeterNumber(qint64 number);
    // The fourteen panels in the window's fixed order (Setup ... WattVision, overlay, zTower).
    std::vector<MeterInfoContainer*> Containers() const;
    MeterInfoContainer* PanelFor(Panels panel) const;
    MeterInfoContainer* CurrentPanel() const { return mCurrentContainerControl; }

    void ShowPanel(qint64 panel);
    void UserInterface_ShowContainerControl(MeterInfoContainer* panel);
    void ToggleToolbarButton(const QString& name);
    bool ToolbarVisible() const;
    void SetToolbarVisible(bool visible);
    // The names of the toolbar items now on the toolbar, in order, and the pressed one.
    QStringList ToolbarItemNames() const;
    QString PressedToolbarItem() const;
    // Clicks the toolbar item of that name (as the user does).
    void ClickToolbarItem(const QString& name);

    void ShowAndHideMeterSpecificUserInterfaceElements();
    void ShowAdvancedPanelOnly();

    void UserInterface_SetUIToProcessing(bool processing, const QString& message);
    bool UserInterface_IsUIProcessing() const;
    void DisplayMeterInfoInAllContainerControls(const MeterPtr& meter);

    void Save(bool skipChecks);
    void Cancel();
    // The edited meter's new form is handed over to be stored (the main window is told); the
    // window closes once it is stored, or shows again, with what was typed, after a refusal.
    void Saved(const MeterPtr& edited, const MeterPtr& newMeter);
    std::vector<MeterPtr> RecreateMetersFromAllContainerControls();
    void SetOKButtonEnable(bool enabled);

    // The single-meter export and import. The file is written beside the window under a progress
    // sheet; the window closes under it only when the program quits (which stops it).
    void Export();
    void Export(const QString& file, qint64 what, qint64 count, qint64 available);
    bool IsExporting() const { return mExportWork.IsValid(); }
    void Import();
    void ImportFile(const QString& file);
    // Import step 2, before the meter is added: asks whether the file's readings come too and,
    // if so, stores the meter with all of them beside the window under a progress sheet (the
    // meter then holds its new row Id). Refused: the database refused it (told), and the window
    // stays with what was typed and the file, to be imported again; Ended: it was stopped (told),
    // or the window goes or the program quits.
    enum class Imported { Done, Refused, Ended };
    Imported ImportData(const MeterPtr& meter);
    bool IsImporting() const;

    // The height of the window's content below the toolbar: separator + panel + bottom band.
    int ContentHeight() const;

    // Controls by name.
    ContainerControlMeterInfoSetup* ContainerControlMeterInfoSetup1;
    MeterInfoContainer* ContainerControlMeterInfoGeneral1;
    MeterInfoContainer* ContainerControlMeterInfoAdvanced1;
    MeterInfoContainer* ContainerControlMeterInfoPulse1;
    MeterInfoContainer* ContainerControlMeterInfoRelay1;
    MeterInfoContainer* ContainerControlMeterInfoRates1;
    MeterInfoContainer* ContainerControlMeterInfoData1;
    ContainerControlMeterInfoWattVision* ContainerControlMeterInfoWattVision1;
    ContainerControlMeterInfoWaitForCommandToFinish* ContainerControlMeterInfoWaitForCommandToFinish1;
    MeterInfoContainer* ContainerControlMeterInfoDout1;
    MeterInfoContainer* ContainerControlMeterInfoDin1;
    MeterInfoContainer* ContainerControlMeterInfoAin1;
    MeterInfoContainer* ContainerControlMeterInfoMisc1;
    MeterInfoContainer* ContainerControlMeterInfoTranslation1;
    QProgressBar* ProgressWheel1;
    QLabel* LabelStatus;
    QFrame* Separator1;
    QToolBar* WindowMeterInfoToolbar1;
    controls::OKCancelControl* OKCancelControl1;
    controls::CrossPlatformControls::CrossPlatformPushButton* ImportBtn;
    controls::CrossPlatformControls::CrossPlatformPushButton* ExportBtn;
    QTimer* TimerIsMeterIdle;
    QTimer* TimerReadLatestData;
    QTimer* PanelSwitchTimer;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildForm();
    void BuildToolbar();
    void WindowMeterInfoToolbar1_Open();
    void RemoveToolItem(const QString& name);
    QAction* ToolAction(const QString& name) const;
    void PanelSwitchTimer_Action();
    void TimerIsMeterIdle_Action();
    void TimerReadLatestData_Action();
    void HandleSocketEvent(const SocketEvent& event);
    void ContainerControlMeterInfoSetup1_BulkNimboMetersFound(const NimboMeterList& meters);
    void ContainerControlMeterInfoSetup1_TimezoneSelected(const QString& zoneName, const QString& zoneText);
    // Closes the window once OK or Cancel has done its part.
    void CloseWindow();
    // Hidden, hands `meters` to the meter manager to be stored, then tells the others (`tell`, the
    // notification of what changed), and waits for their saves: closes once every one is stored
    // (at once without a meter manager, which would store them), else tells the refusal and shows
    // again with what was typed (a bulk add closes: its meters were not typed here).
    void HandOver(const std::vector<MeterPtr>& meters, const std::function<void()>& tell);
    void SavesEnded(const std::vector<MeterPtr>& meters, const QStringList& failures);
    void StopTimers();
    // Resumes the reading of the edited meter (an import has paused nothing).
    void LiftPause();
    // What the meter manager tells of the window's meter (MeterManager::MeterChanged): a removal
    // ends the window as Cancel does; a renumbering moves the window, its pause and its Setup
    // page onto the new number.
    void FollowMeter(qint64 rowId, const meters::HeldMeterChange& change);
    // Asks whether the window may throw away what the user typed; true to close.
    bool ConfirmDiscardEdits();
    // Asks a question on a sheet of this window; true when the user takes the action button.
    // `cancelIsDefault`: Return answers the cancel button.
    bool AskOnSheet(const QString& message, const QString& explanation, const QString& action, const QString& cancel,
                    platform::DialogIcon icon, bool cancelIsDefault = false);
    void FitToPanel(MeterInfoContainer* panel);
    // The height the panels' view may take on the window's screen, `band` below it.
    int PanelRoom(int band) const;

    MeterPtr mMeter;
    bool mAllowToolbar = false;
    MeterInfoContainer* mCurrentContainerControl = nullptr;
    MeterInfoContainer* mSaveContainerControl = nullptr;
    bool mSwitchingView = false;
    bool mSettingToolbarChecks = false;  // the window itself sets which button is down
    qint64 panelToSwitchTo = -1;
    std::optional<std::vector<MeterPtr>> mBulkMeters;
    std::unique_ptr<storage::PersistentDatabase> dbImport;
    qint64 mImportReadings = 0;  // the readings dbImport holds, counted when it was picked
    core::WorkHandle mExportWork;  // the export being written
    core::WorkHandle mImportWork;  // the import's readings being stored
    std::shared_ptr<meters::MeterProtocol>
        mLatestDataProtocol; // the latest-data read's, kept until the next or the end
    QWidget* mBody;
    QScrollArea* mPanelView;  // scrolls mPanels, which holds every panel
    QWidget* mPanels;
    QWidget* mBottomBand;
    QLabel* mInfoButton;
    controls::UserInputWatch* mEdits;
    bool mEnding = false;  // OK or Cancel closes the window
    bool mAdds = false;    // opened to add a meter (an imported one too)
};

}  // namespace lumo::ui::meterinfo
