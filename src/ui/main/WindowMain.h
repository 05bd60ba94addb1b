#pragma once

#include "ui/controls/DataMappedListbox.h"
#include "ui/controls/WindowMenuWindow.h"

#include "core/notify/NotificationReceiver.h"
#include "core/tasks/WorkCarrier.h"
#include "platform/ProcessActivity.h"
#include "preferences/Settings.h"
#include "readings/ReadingPages.h"

#include <QPointer>

#include <functional>
#include <memory>

class QMimeData;
class QStackedWidget;
class QTimer;

namespace lumo::app {
class UpdateInformation;
}
namespace lumo::core {
class Clock;
class ClockTimer;
}
namespace lumo::meters {
class Meter;
class MeterGroup;
class MeterManager;
}  // namespace lumo::meters
namespace lumo::preferences {
class XMLPreferences;
}
namespace lumo::ui::controls {
class ActivityListbox;
class MeterListbox;
class Splitter;
}  // namespace lumo::ui::controls

namespace lumo::ui::main {

using core::ClockTimer;
class conData;
class conGraphs;
class WindowMainToolbar;

// What the main window needs of the running program. Unset hooks leave their commands disabled.
struct WindowMainServices {
    std::weak_ptr<meters::MeterManager> meters;
    // The XML preferences ("selectedMeterInList"); none: the selection is not remembered.
    preferences::XMLPreferences* prefs = nullptr;
    // The clock of the reading start and the update check (the system clock when null).
    const core::Clock* clock = nullptr;
    qint64 startDelayMs = 30'000;
    qint64 updateCheckDelayMs = 5'000;
    // The update information file's address; empty: GlobalConstants::AutoUpdateUrl.
    QString updateUrl;
    // The meter settings window: a meter to edit, null for a new meter.
    std::function<void(const std::shared_ptr<meters::Meter>&)> showMeterSettings;
    // Cancels every open meter settings window (those busy with a meter stay).
    std::function<void()> cancelMeterSettingsWindows;
    std::function<void()> showEventManager;
    // The hex inspector, with the selected meter or none.
    std::function<void(const std::shared_ptr<meters::Meter>&)> showHexInspector;
    std::function<void()> showNimboDataMonitor;
    // The report schedule.
    std::function<void()> resumeReports;
    std::function<void()> pauseReports;
    // The update dialog; unset: the newer version is told in a message.
    std::function<void(const app::UpdateInformation&)> showUpdate;
    // The USB serial driver prompt, shown by the driver check.
    std::function<void()> showDriverPrompt;
};

// The application's main window: the meter list with groups above the activity log on the left,
// the data page and the dashboard page on the right, the toolbar on top. Thirty seconds after it
// opens it starts reading the meters; five seconds after it is made it checks for an update.
// Closing it ends the program as Quit does. At most one exists, reached through Shared(). Main
// thread.
class WindowMain final : public controls::WindowMenuWindow,
                         public core::NotificationReceiver,
                         public preferences::Settings::MainWindow {
    Q_OBJECT
public:
    // The services every main window is made with (installed by the program before Shared()).
    static void InstallServices(WindowMainServices services);
    // The open main window; made (and opened) when there is none.
    static WindowMain* Shared();
    // The open main window, or null; never makes one.
    static WindowMain* Existing();

    explicit WindowMain(WindowMainServices services);
    ~WindowMain() override;

    // ---- controls
    QStackedWidget* PagePanel1;
    conData* conData1;
    conGraphs* conGraphs1;
    WindowMainToolbar* WindowMainToolbar1;
    controls::ActivityListbox* ListboxActivity;
    ClockTimer* tmrCheckForUpdates;
    // The USB serial driver check, every second while on; made off and never switched on.
    QTimer* tmrDriverCheck;
    QTimer* Timer2;
    ClockTimer* tmrStartReadingMeters30SecondsAfterOpen;
    controls::MeterListbox* ListboxMeter;
    controls::Splitter* SplitterActivity;
    controls::Splitter* SplitterReadings;
    QTimer* loadMetersTimer;
    QTimer* MeterChangeTimer;

    bool IsOpen() const { return mIsOpen; }
    bool TrackMeterSelection() const { return trackMeterSelection; }
    bool HoldsActivity() const { return bool(Activity); }
    QWidget* Content() const { return mContent; }

    // ---- the driver check's tick
    void tmrDriverCheck_Action();

    // ---- reading (start, pause)
    void StartMeters();
    void PauseMeters();

    // ---- toolbar and commands
    void UpdateMetersMenu();
    void WindowMainToolbar1_Action(QAction* item);
    void WindowMainToolbar1_DropDownMenuAction(const QString& itemName, const QString& tag);
    void ShowNewMeterWindow();
    void ShowEditMeterWindow();
    void ShowDeleteMeterWindow();
    void RemoveAllInfoWindows();
    void DisplayDataUIControls(bool show);

    // ---- meter list
    void ListboxmeterChanged();
    void DeleteData();
    // The list after the settings window's save, whose meters it has handed to the meter manager
    // before it tells: the edited meter selected when its number changed, the first row when it is
    // the only one.
    void HandleMeterEdited(const std::shared_ptr<meters::Meter>& before, const std::shared_ptr<meters::Meter>& edited);
    // The selected meter's new number, by any road: selected under it, its readings read anew.
    void ShowUnderNewNumber(qint64 number);
    void HandleMetersAdded(const QList<std::shared_ptr<meters::Meter>>& meters);
    // The meter of the selected row; null for a group or no selection.
    std::shared_ptr<meters::Meter> SelectedMeter() const;

    // ---- the meter list's data: the meters of a group (none: the top level), the groups at the
    // top level, and the first selection (the remembered meter, else the first row)
    std::optional<controls::DataObjectList> ListboxMeter_GetObjects(const controls::DataObjectPtr& parent);
    std::optional<controls::DataObjectList> ListboxMeter_GetFolders(const controls::DataObjectPtr& parent);
    void ListboxMeter_InitialSelection();

    // ---- drag and drop, heading sort
    QMimeData* ListboxMeter_DragRow(qint64 row);
    bool ListboxMeter_FolderCanContain(qint64 row, const QMimeData* drag);
    void ListboxMeter_DropObject(const QMimeData* drag, qint64 parentRow, qint64 insertRow);
    void ListboxMeter_SaveOrdering();

    // ---- readings and splitters
    void Notify(const core::Notification& notification) override;
    // Asks for the selected meter's newest readings; the answer fills the data page.
    void PopulateListboxReadingData();
    void SetActivitySplitterPosition(qint64& height);
    void SetReadingsSplitterPosition(qint64& position);
    // The readings request the data page waits for (0: none).
    quint64 PendingReadingsRequest() const { return mPendingReadings; }
    // The id of the readings page asked for last (0: none yet).
    quint64 LastReadingsRequest() const { return mPages ? mPages->CurrentPageRequest() : 0; }

    // ---- Settings::MainWindow (the window's place as stored in "WindowMain")
    double Left() const override;
    double Top() const override;
    double Width() const override;
    double Height() const override;
    QRectF Bounds() const override;
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    void SetContentRect(const QRectF& rect) override;

    // The window's title for an application version.
    static QString TitleForVersion(const QString& version);

    // The mime type of a dragged meter row.
    static QString DragType() { return QStringLiteral("Metr"); }

    // File > Quit: closes this window, which ends the program (see closeEvent).
    void Quit();

protected:
    // Closing the main window ends the program as Quit does; the other windows are asked first,
    // and one that the user keeps stops the quit.
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Event_Open();
    void Event_Close();
    void Event_EnableMenuItems();
    void AddMenuHandlers();
    void SetWindowTitleBasedOnVersion();
    void ContentResized(const QSize& oldSize, const QSize& newSize);
    void Timer2_Action();
    void loadMetersTimer_Action();
    void tmrStartReadingMeters30SecondsAfterOpen_Action();
    // The number of the meter the list last had selected; -1 for none.
    qint64 StoredMeterNumber() const;
    void CheckForUpdates();
    // Reading on or paused: the reading item's caption, the meters, the reports' schedule, the
    // stored state and the process activity together.
    void SetReading(bool reading);
    void StartActivity();
    void EndActivity();
    void RequestReadings(const std::shared_ptr<meters::Meter>& meter);
    // The remembered meter's readings page, asked for as the window is made.
    void RequestFirstPage();
    void MeterReadingsReceived(quint64 requestId, qint64 meterId, const readings::MeterDataList& readings);
    void MeterReadingsFailed(quint64 requestId);
    void NameGroup(bool rename);
    void DeleteGroup();
    void SaveMeter(const std::shared_ptr<meters::Meter>& meter);
    std::shared_ptr<meters::MeterManager> Manager() const { return mServices.meters.lock(); }
    void StoreSelectedMeter(qint64 number);
    // The selected meter's readings page asked for and the dashboard given the meter; nothing
    // when the selection is no meter.
    void ShowSelectedMeter();
    // The selected meter's number; -1 for a group or no selection.
    qint64 SelectedMeterNumber() const;

    WindowMainServices mServices;
    const core::Clock& mClock;
    QWidget* mContent;
    platform::ProcessActivity::TokenPtr Activity;
    bool mIsOpen = false;
    bool trackMeterSelection = false;
    // The change of the login item that "Restart On Login" began, while it is made beside the
    // window; the item waits for it.
    core::Work<bool> mLoginItemChange;
    std::unique_ptr<readings::ReadingPages> mPages;
    quint64 mPendingReadings = 0;
    // The page asked for as the window was made, and its meter's row Id, until the first load of
    // the meter list (loadMetersTimer_Action) finds it answered or on its way.
    quint64 mFirstPageRequest = 0;
    qint64 mFirstPageMeterId = 0;
    bool mFirstPageDropped = false;  // its answer came for a meter not selected, and was not shown
};

}  // namespace lumo::ui::main
