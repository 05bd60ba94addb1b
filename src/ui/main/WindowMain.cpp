#include "ui/main/WindowMain.h"

#include "ui/controls/ActivityListbox.h"
#include "ui/controls/MeterListbox.h"
#include "ui/controls/ReadingListbox.h"
#include "ui/controls/ScreenUtilities.h"
#include "ui/controls/Splitter.h"
#include "ui/controls/TabOrder.h"
#include "ui/controls/WindowRenameGroup.h"
#include "core/trace/LogTracers.h"
#include "core/timers/ClockTimer.h"
#include "ui/main/conData.h"
#include "ui/main/conGraphs.h"
#include "ui/main/WindowMainRules.h"
#include "ui/main/WindowMainToolbar.h"

#include "app/shell/GlobalConstants.h"
#include "app/shell/MenuBars.h"
#include "app/shell/MenuDispatcher.h"
#include "app/shell/RestartOnLogin.h"
#include "app/updater/AutoUpdateJVQSocket.h"
#include "app/updater/FTDIDriver.h"
#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/Application.h"
#include "core/util/Clock.h"
#include "core/util/FolderHelpers.h"
#include "meters/Meter.h"
#include "meters/MeterGroup.h"
#include "meters/MeterManager.h"
#include "platform/DialogService.h"
#include "platform/gui/WindowPlacement.h"
#include "preferences/AppPreferences.h"
#include "preferences/XMLPreferences.h"
#include "preferences/XmlPreferenceKeys.h"
#include "storage/LumoDatabase.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <variant>

inline void InitMainResources()
{
    Q_INIT_RESOURCE(MainResources);
}

namespace lumo::ui::main {

namespace {

namespace Rules = WindowMainRules;
constexpr int SplitterThickness = Rules::kSplitterThickness;

WindowMainServices& InstalledServices()
{
    static WindowMainServices services;
    return services;
}

QPointer<WindowMain>& SharedWindow()
{
    static QPointer<WindowMain> window;
    return window;
}

// Set on the first Timer2 tick of the process, whatever the list holds then.
bool firstListTickDone = false;

}  // namespace

void WindowMain::InstallServices(WindowMainServices services)
{
    InstalledServices() = std::move(services);
}

WindowMain* WindowMain::Shared()
{
    if (!SharedWindow())
        SharedWindow() = new WindowMain(InstalledServices());
    return SharedWindow();
}

WindowMain* WindowMain::Existing()
{
    return SharedWindow();
}

QString WindowMain::TitleForVersion(const QString& version)
{
    return QStringLiteral("Vantrel Metering v") + version + QStringLiteral(" [64-bit]");
}

WindowMain::WindowMain(WindowMainServices services)
    : controls::WindowMenuWindow(nullptr, 0, &app::CommonMenuBar::Instance()), mServices(std::move(services)),
      mClock(mServices.clock ? *mServices.clock : core::Clock::System()), mContent(new QWidget(this))
{
    InitMainResources();
    if (!SharedWindow())
        SharedWindow() = this;
    setObjectName(QStringLiteral("WindowMain"));
    setAttribute(Qt::WA_DeleteOnClose);
    setCentralWidget(mContent);
    mContent->setObjectName(QStringLiteral("WindowMainContent"));
    mContent->setMinimumSize(935, 550);
    mContent->setMaximumSize(32000, 32000);
    mContent->setAutoFillBackground(true);
    QPalette palette = mContent->palette();
    palette.setColor(QPalette::Window, Qt::white);
    mContent->setPalette(palette);
    mContent->resize(935, 550);

    PagePanel1 = new QStackedWidget(mContent);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    PagePanel1->setGeometry(265, 0, 670, 550);
    conData1 = new conData(PagePanel1);
    // Read while the rest of the window is made and first painted, not once it shows.
    RequestFirstPage();
    conGraphs1 = new conGraphs(PagePanel1);
    conGraphs1->setAccessibleName(QStringLiteral("Dashboard"));
    PagePanel1->addWidget(conData1);
    PagePanel1->addWidget(conGraphs1);
    PagePanel1->setCurrentIndex(0);
    conGraphs1->SetSaveMeter([this](const std::shared_ptr<meters::Meter>& meter) { SaveMeter(meter); });
    conGraphs1->SetPreferences(mServices.prefs);

    WindowMainToolbar1 = new WindowMainToolbar(this);
    addToolBar(Qt::TopToolBarArea, WindowMainToolbar1);
    connect(WindowMainToolbar1, &WindowMainToolbar::ItemAction, this, &WindowMain::WindowMainToolbar1_Action);
    connect(WindowMainToolbar1, &WindowMainToolbar::DropDownMenuAction, this,
            &WindowMain::WindowMainToolbar1_DropDownMenuAction);

    ListboxActivity = new controls::ActivityListbox(mServices.meters, mContent);
    ListboxActivity->setObjectName(QStringLiteral("ListboxActivity"));
    ListboxActivity->setAccessibleName(QStringLiteral("Activity"));
    ListboxActivity->ApplyMainWindowDesign();
    ListboxActivity->setGeometry(0, 380, 250, 170);

    tmrCheckForUpdates = new ClockTimer(mClock, mServices.updateCheckDelayMs, this);
    tmrCheckForUpdates->setObjectName(QStringLiteral("tmrCheckForUpdates"));
    connect(tmrCheckForUpdates, &ClockTimer::Action, this, &WindowMain::CheckForUpdates);
    tmrCheckForUpdates->SetMode(ClockTimer::Mode::Single);

    tmrDriverCheck = new QTimer(this);
    tmrDriverCheck->setObjectName(QStringLiteral("tmrDriverCheck"));
    tmrDriverCheck->setInterval(1000);
    connect(tmrDriverCheck, &QTimer::timeout, this, &WindowMain::tmrDriverCheck_Action);

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(250);
    connect(Timer2, &QTimer::timeout, this, &WindowMain::Timer2_Action);
    Timer2->start();

    tmrStartReadingMeters30SecondsAfterOpen = new ClockTimer(mClock, mServices.startDelayMs, this);
    tmrStartReadingMeters30SecondsAfterOpen->setObjectName(QStringLiteral("tmrStartReadingMeters30SecondsAfterOpen"));
    connect(tmrStartReadingMeters30SecondsAfterOpen, &ClockTimer::Action, this,
            &WindowMain::tmrStartReadingMeters30SecondsAfterOpen_Action);

    ListboxMeter = new controls::MeterListbox(mContent);
    ListboxMeter->setObjectName(QStringLiteral("ListboxMeter"));
    ListboxMeter->setAccessibleName(QStringLiteral("Meters"));
    ListboxMeter->setGeometry(0, 0, 250, 365);
    ListboxMeter->ApplyMainWindowDesign();
    ListboxMeter->SetMeterManager(mServices.meters);
    // New readings of the selected meter go to the top of the readings list as they are saved.
    conData1->ListboxReadings->SetMeterManager(mServices.meters);
    conData1->ListboxReadings->SetMeterList(ListboxMeter);
    ListboxMeter->setDragEnabled(true);
    ListboxMeter->setAcceptDrops(true);
    ListboxMeter->viewport()->setAcceptDrops(true);
    auto& dataEvents = ListboxMeter->DataMapEvents();
    dataEvents.GetObjects.Set([this](const controls::DataObjectPtr& parent) { return ListboxMeter_GetObjects(parent); });
    dataEvents.GetFolders.Set([this](const controls::DataObjectPtr& parent) { return ListboxMeter_GetFolders(parent); });
    dataEvents.InitialSelection.Set([this] { ListboxMeter_InitialSelection(); });
    auto& events = ListboxMeter->Events();
    events.DragRow.Set([this](qint64 row) { return ListboxMeter_DragRow(row); });
    events.FolderCanContain.Set(
        [this](qint64 row, const QMimeData* drag) { return ListboxMeter_FolderCanContain(row, drag); });
    events.DropObject.Set([this](const QMimeData* drag, Qt::DropAction, qint64 parentRow, qint64 insertRow) {
        ListboxMeter_DropObject(drag, parentRow, insertRow);
    });
    connect(ListboxMeter, &controls::MeterListbox::SaveOrdering, this, &WindowMain::ListboxMeter_SaveOrdering);
    if (const auto manager = mServices.meters.lock())
        connect(manager.get(), &meters::MeterManager::MeterChanged, this,
                [this](qint64 rowId, const meters::HeldMeterChange& change) {
                    using Kind = meters::HeldMeterChange::Kind;
                    if (!change.done)
                        return;
                    // A new meter or group is listed once its row is stored; a group whose
                    // removal failed is listed again.
                    if (change.kind == Kind::Saved) {
                        ListboxMeter->UpdateFromData();
                        if (ListboxMeter->ListIndex() < 0 && ListboxMeter->RowCount() == 1)
                            ListboxMeter->SetListIndex(0);
                        return;
                    }
                    // A renumbering by any road (the settings window's Advanced panel, whose
                    // window stays open, or the manager by itself: the record following a number
                    // the meter took, at a start or once its settings window had gone) is listed
                    // under the new number, and the selected meter's readings are shown under it.
                    if (change.kind != Kind::Renumbered)
                        return;
                    const auto selected = SelectedMeter();
                    ListboxMeter->UpdateFromData();
                    if (!selected || selected->PersistentObjectInterface_Id() != rowId)
                        return;
                    ShowUnderNewNumber(change.newNumber);
                    // The same object, now under the new number, stays chosen without a change
                    // of the selection: the meter the next start opens on follows it too.
                    if (trackMeterSelection)
                        StoreSelectedMeter(change.newNumber);
                });
    connect(ListboxMeter, &controls::Listbox::SelectionChanged, this, [this] { MeterChangeTimer->start(); });
    connect(ListboxMeter, &QAbstractItemView::doubleClicked, this, [this] { ShowEditMeterWindow(); });

    SplitterActivity = new controls::Splitter(mContent);
    SplitterActivity->setObjectName(QStringLiteral("SplitterActivity"));
    SplitterActivity->setGeometry(0, 365, 250, SplitterThickness);
    SplitterActivity->Move.Set([this](qint64&, qint64& top) {
        qint64 height = mContent->height() - (top + SplitterActivity->height());
        SetActivitySplitterPosition(height);
        top = SplitterActivity->y();
    });
    SplitterReadings = new controls::Splitter(mContent);
    SplitterReadings->setObjectName(QStringLiteral("SplitterReadings"));
    SplitterReadings->setGeometry(250, 0, SplitterThickness, 550);
    SplitterReadings->Move.Set([this](qint64& left, qint64&) { SetReadingsSplitterPosition(left); });

    loadMetersTimer = new QTimer(this);
    loadMetersTimer->setObjectName(QStringLiteral("loadMetersTimer"));
    loadMetersTimer->setSingleShot(true);
    // Due at the first turn of the event loop after the window is made and its meter list
    // loaded: the remembered meter's readings are asked for as the window first shows.
    loadMetersTimer->setInterval(0);
    connect(loadMetersTimer, &QTimer::timeout, this, &WindowMain::loadMetersTimer_Action);
    loadMetersTimer->start();

    MeterChangeTimer = new QTimer(this);
    MeterChangeTimer->setObjectName(QStringLiteral("MeterChangeTimer"));
    MeterChangeTimer->setSingleShot(true);
    MeterChangeTimer->setInterval(100);
    connect(MeterChangeTimer, &QTimer::timeout, this, &WindowMain::ListboxmeterChanged);

    // The readings splitter's opening: its stored place, clamped and stored back.
    {
        qint64 position = preferences::Settings(preferences::NativeStore()).PositionSplitterReadings();
        SetReadingsSplitterPosition(position);
    }
    mContent->installEventFilter(this);
    WindowMainToolbar1->Open();
    // The keyboard reads the window as the eye does (once the toolbar has its buttons): the
    // meters first, the activity log under them, then the readings and the selected reading's
    // values to the right.
    controls::ChainTabOrder(
        {ListboxMeter, ListboxActivity, conData1->ListboxReadings, conData1->ListboxMeterData});
    ListboxMeter->setFocus(Qt::OtherFocusReason);
    UpdateMetersMenu();
    AddMenuHandlers();

    connect(this, &controls::WindowMenuWindow::Open, this, &WindowMain::Event_Open);
    connect(this, &controls::WindowMenuWindow::Close, this, &WindowMain::Event_Close);
    connect(this, &controls::WindowMenuWindow::EnableMenuItems, this, &WindowMain::Event_EnableMenuItems);
    resize(sizeHint().expandedTo(QSize(935, 550)));
}

WindowMain::~WindowMain()
{
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
    EndActivity();
    if (SharedWindow() == this)
        SharedWindow() = nullptr;
}

// ---------------------------------------------------------------- frame

void WindowMain::AddMenuHandlers()
{
    auto& dispatcher = app::MenuDispatcher::Instance();
    dispatcher.SetWindowHandler(this, QStringLiteral("FileQuit"), [this] {
        Quit();
        return true;
    });
    // Quit from any other window takes the same way, so that every window is asked.
    dispatcher.SetApplicationHandler(QStringLiteral("FileQuit"), [window = QPointer<WindowMain>(this)] {
        if (!window)
            return false;
        window->Quit();
        return true;
    });
    // The login item's write waits for the disk: it is made beside the window, one change at a
    // time, and the item shows where it stands once the change is in.
    dispatcher.SetWindowHandler(this, QStringLiteral("FileRestartOnLogin"), [this] {
        if (!mLoginItemChange.IsRunning()) {
            mLoginItemChange = app::RestartOnLogin::Toggle();
            mLoginItemChange.WhenEnded(this, [this] { Event_EnableMenuItems(); });
            Event_EnableMenuItems();
        }
        return true;
    });
    dispatcher.SetWindowHandler(this, QStringLiteral("HelpHexViewer"), [this] {
        if (!mServices.showHexInspector)
            return false;
        mServices.showHexInspector(SelectedMeter());
        return true;
    });
    dispatcher.SetWindowHandler(this, QStringLiteral("HelpNimboDataMonitor"), [this] {
        if (!mServices.showNimboDataMonitor)
            return false;
        mServices.showNimboDataMonitor();
        return true;
    });
}

void WindowMain::Event_EnableMenuItems()
{
    auto& bar = app::CommonMenuBar::Instance();
    if (QAction* item = bar.Item(QStringLiteral("FileRestartOnLogin"))) {
        item->setEnabled(!mLoginItemChange.IsRunning());
        item->setChecked(app::RestartOnLogin::IsEnabled());
    }
    // A command whose window is not part of this program yet stays disabled.
    if (QAction* item = bar.Item(QStringLiteral("HelpNimboDataMonitor")))
        item->setEnabled(bool(mServices.showNimboDataMonitor));
    if (QAction* item = bar.Item(QStringLiteral("HelpHexViewer")))
        item->setEnabled(bool(mServices.showHexInspector) ||
                         app::MenuDispatcher::Instance().HasApplicationHandler(QStringLiteral("HelpHexViewer")));
}

void WindowMain::SetWindowTitleBasedOnVersion()
{
    setWindowTitle(TitleForVersion(core::AppHelper::DisplayVersion()));
}

void WindowMain::Event_Open()
{
    tmrStartReadingMeters30SecondsAfterOpen->SetPeriod(mServices.startDelayMs);
    tmrStartReadingMeters30SecondsAfterOpen->SetMode(ClockTimer::Mode::Single);
    preferences::Settings(preferences::NativeStore()).PositionWindowMain(*this);
    qint64 height = preferences::Settings(preferences::NativeStore()).PositionSplitterActivity();
    SetActivitySplitterPosition(height);
    controls::ScreenUtilities::FitToScreen(*this, -1);
    // Fitted before the window manager framed it, with the decorations it was thought to get:
    // once framed, fitted once more in the ones it got, from where it was put (as the window
    // manager frames it the window system may tell a passing place, its place in the new frame,
    // and a fit from there took the window to the screen's top left corner). Moves after that are
    // the user's and kept. The window system may tell that passing place once more after the
    // window was placed again (its answer to the first place crossing the second): the window is
    // held where it was put against it.
    platform::WhenFramed(*this, [this, fitted = geometry()] {
        if (!mIsOpen)
            return;
        controls::ScreenUtilities::FitToScreen(*this, fitted, -1);
        platform::HoldAgainstPassingPlace(*this, fitted.topLeft());
    });
    SetWindowTitleBasedOnVersion();
    auto& center = core::NotificationCenterSingleton::NotificationManager();
    center.AddReceiver<core::Notifications::Meter_Added, core::Notifications::Meter_Edited>(this);
    mIsOpen = true;
}

void WindowMain::Quit()
{
    if (close() && core::App())
        core::App()->QuitTheApp();
}

void WindowMain::closeEvent(QCloseEvent* event)
{
    // The one window that is always there: closed by the user, it ends the program as Quit does,
    // once every other window has let its work go. Closed by the quit itself, it just closes.
    const bool byUser = core::App() && !core::App()->ShutdownStarted();
    const auto again = [window = QPointer<WindowMain>(this)] {
        if (window)
            window->close();
    };
    if (byUser && !CloseOthersForQuit(this, again)) {
        event->ignore();
        return;
    }
    WindowMenuWindow::closeEvent(event);
    if (byUser && event->isAccepted())
        core::App()->QuitTheApp();
}

void WindowMain::Event_Close()
{
    mIsOpen = false;
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
    EndActivity();
}

void WindowMain::moveEvent(QMoveEvent* event)
{
    WindowMenuWindow::moveEvent(event);
    // Only once open: the moves of the window's own placing never overwrite the stored place.
    if (mIsOpen && Left() > 0 && Top() > 0 && Width() > 0 && Height() > 0)
        preferences::Settings(preferences::NativeStore()).SavePositionWindowMain(*this);
}

bool WindowMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mContent && event->type() == QEvent::Resize) {
        auto* resize = static_cast<QResizeEvent*>(event);
        ContentResized(resize->oldSize(), resize->size());
    }
    return WindowMenuWindow::eventFilter(watched, event);
}

void WindowMain::ContentResized(const QSize& oldSize, const QSize& newSize)
{
    if (!oldSize.isValid())
        return;
    const int dw = newSize.width() - oldSize.width();
    const int dh = newSize.height() - oldSize.height();
    // The anchoring: the page panel follows all four edges; the activity list and the readings
    // splitter keep their top and follow the bottom; the meter list keeps its size.
    const Rules::Anchoring after = Rules::Anchored(
        {PagePanel1->geometry(), ListboxActivity->geometry(), SplitterReadings->geometry()}, QSize(dw, dh));
    PagePanel1->setGeometry(after.Page);
    ListboxActivity->setGeometry(after.Activity);
    SplitterReadings->setGeometry(after.ReadingsSplitter);
    if (!mIsOpen)
        return;
    qint64 height = ListboxActivity->height();
    SetActivitySplitterPosition(height);
    preferences::Settings(preferences::NativeStore()).SavePositionWindowMain(*this);
}

double WindowMain::Left() const
{
    return geometry().left();
}

double WindowMain::Top() const
{
    return geometry().top();
}

double WindowMain::Width() const
{
    return geometry().width();
}

double WindowMain::Height() const
{
    return geometry().height();
}

QRectF WindowMain::Bounds() const
{
    return frameGeometry();
}

void WindowMain::SetWidth(int width)
{
    if (width > 0)
        resize(width, height());
}

void WindowMain::SetHeight(int height)
{
    if (height > 0)
        resize(width(), height);
}

void WindowMain::SetContentRect(const QRectF& rect)
{
    if (rect.width() > 0 && rect.height() > 0)
        setGeometry(rect.toRect());
}

void WindowMain::Timer2_Action()
{
    ListboxMeter->UpdateFromData();
    if (!firstListTickDone) {
        firstListTickDone = true;
        if (ListboxMeter->RowCount() == 1)
            ListboxMeter->SetListIndex(0);
    }
}

void WindowMain::tmrStartReadingMeters30SecondsAfterOpen_Action()
{
    core::LogTracers::WinMainGrpTrc().Debug(QStringLiteral("WindowMain.tmrStartReadingMeters30SecondsAfterOpen"),
                                            QStringLiteral("Start Meters After 30 Seconds Of The Program Being Open"));
    if (WindowMain* window = Shared())
        window->StartMeters();
}

qint64 WindowMain::StoredMeterNumber() const
{
    return mServices.prefs ? preferences::XmlPreferenceKeys::SelectedMeterInList.Get(*mServices.prefs) : -1;
}

void WindowMain::RequestFirstPage()
{
    const qint64 number = StoredMeterNumber();
    const auto manager = Manager();
    const auto meter = number >= 0 && manager ? manager->ReturnMeterByMeterNumber(number) : nullptr;
    if (!meter)
        return;
    RequestReadings(meter);
    if (mPendingReadings != 0) {
        mFirstPageRequest = mPendingReadings;
        mFirstPageMeterId = meter->PersistentObjectInterface_Id();
    }
}

void WindowMain::loadMetersTimer_Action()
{
    const qint64 number = StoredMeterNumber();
    if (number >= 0)
        ListboxMeter->SelectMeter(number);
    const auto meter = SelectedMeter();
    const bool firstPageServes = meter && mFirstPageRequest != 0 && !mFirstPageDropped &&
                                 meter->PersistentObjectInterface_Id() == mFirstPageMeterId;
    mFirstPageRequest = 0;
    mFirstPageMeterId = 0;
    mFirstPageDropped = false;
    if (firstPageServes) {
        // The readings page asked for as the window was made is the selected meter's (shown, or
        // on its way): only the dashboard is given the meter.
        conGraphs1->SetMeter(meter);
    } else {
        DeleteData();
        ShowSelectedMeter();
    }
    UpdateMetersMenu();
    trackMeterSelection = true;
    // The selection that the list's own first load made armed the settle timer; this load has
    // served it, and loading it again would clear the readings just asked for and ask anew.
    if (MeterChangeTimer->isActive()) {
        MeterChangeTimer->stop();
        StoreSelectedMeter(SelectedMeterNumber());
    }
}

// ---------------------------------------------------------------- reading start and pause

void WindowMain::StartMeters()
{
    SetReading(true);
}

void WindowMain::PauseMeters()
{
    SetReading(false);
}

void WindowMain::SetReading(bool reading)
{
    const Rules::Caption caption = Rules::ReadingCaption(reading);
    WindowMainToolbar1->SetCaption(WindowMainToolbar1->Item(2), caption.Text, caption.Picture);
    if (const auto manager = Manager())
        reading ? manager->StartAll() : manager->PauseAll();
    if (const auto& reports = reading ? mServices.resumeReports : mServices.pauseReports)
        reports();
    preferences::Settings(preferences::NativeStore()).SetPaused(!reading);
    reading ? StartActivity() : EndActivity();
}

void WindowMain::StartActivity()
{
    if (Activity)
        EndActivity();
    Activity = platform::ProcessActivity::Begin(0xFF, QStringLiteral("Meter reading"));
}

void WindowMain::EndActivity()
{
    if (!Activity)
        return;
    platform::ProcessActivity::End(Activity);
    Activity.reset();
}

void WindowMain::CheckForUpdates()
{
    const QString url = mServices.updateUrl.isEmpty() ? app::GlobalConstants::AutoUpdateUrl() : mServices.updateUrl;
    // The check runs without holding the window; its answer comes back later on this thread.
    app::AutoUpdateJVQModule::AutoUpdateJVQ().IsUpdateAvailable(
        url, core::AppHelper::DisplayVersion(), this, [this](const std::optional<app::UpdateInformation>& information) {
            if (!information)
                return;
            if (mServices.showUpdate) {
                mServices.showUpdate(*information);
                return;
            }
            platform::MessageRequest request;
            request.message = QStringLiteral("Vantrel Lumo %1 is available.").arg(information->LatestVersion);
            request.explanation = information->DescriptionText();
            request.parent = this;
            platform::Dialogs().ShowMessage(request);
        });
    // Checked again a day later.
    tmrCheckForUpdates->SetPeriod(86'400'000);
    tmrCheckForUpdates->SetMode(ClockTimer::Mode::Single);
}

void WindowMain::tmrDriverCheck_Action()
{
    // The preference is read only when the driver is missing.
    if (app::FTDIDriver::IsInstalled())
        return;
    if (preferences::Settings(preferences::NativeStore()).ShowDriversPrompt() && mServices.showDriverPrompt)
        mServices.showDriverPrompt();
}

// ---------------------------------------------------------------- toolbar and commands

void WindowMain::UpdateMetersMenu()
{
    if (!WindowMainToolbar1 || !WindowMainToolbar1->IsOpen())
        return;
    const auto object = ListboxMeter->SelectedObject();
    MeterSelection selection = MeterSelection::Nothing;
    if (dynamic_cast<meters::Meter*>(object.get()))
        selection = MeterSelection::Meter;
    else if (dynamic_cast<meters::MeterGroup*>(object.get()))
        selection = MeterSelection::Group;
    WindowMainToolbar1->RebuildMetersMenu(selection);
    // Adding and editing need the meter settings window.
    for (QAction* action : WindowMainToolbar1->MetersMenu()->actions()) {
        const QString tag = action->data().toString();
        if (tag == QLatin1String("createmeter") || tag == QLatin1String("editmeter"))
            action->setEnabled(bool(mServices.showMeterSettings));
    }
}

void WindowMain::WindowMainToolbar1_Action(QAction* item)
{
    if (!item)
        return;
    const Rules::ToolbarCommand command = Rules::CommandForToolbarItem(item->objectName(), item->text());
    switch (command) {
    case Rules::ToolbarCommand::PauseReading:
        PauseMeters();
        break;
    case Rules::ToolbarCommand::StartReading:
        StartMeters();
        break;
    case Rules::ToolbarCommand::ShowData:
    case Rules::ToolbarCommand::ShowDashboard: {
        DisplayDataUIControls(command == Rules::ToolbarCommand::ShowData);
        const Rules::Caption caption = Rules::PageSwitchCaption(PagePanel1->currentIndex() != 0);
        WindowMainToolbar1->SetCaption(item, caption.Text, caption.Picture);
        break;
    }
    case Rules::ToolbarCommand::ShowEventManager:
        if (mServices.showEventManager)
            mServices.showEventManager();
        break;
    case Rules::ToolbarCommand::None:
        break;
    }
}

void WindowMain::WindowMainToolbar1_DropDownMenuAction(const QString& itemName, const QString& tag)
{
    using Command = Rules::MeterCommand;
    const std::pair<Command, std::function<void()>> commands[] = {
        {Command::NewMeter, [this] { ShowNewMeterWindow(); }},   {Command::EditMeter, [this] { ShowEditMeterWindow(); }},
        {Command::DeleteMeter, [this] { ShowDeleteMeterWindow(); }}, {Command::NewGroup, [this] { NameGroup(false); }},
        {Command::RenameGroup, [this] { NameGroup(true); }},      {Command::DeleteGroup, [this] { DeleteGroup(); }},
    };
    const Command command = Rules::CommandForMenuEntry(itemName, tag);
    for (const auto& [each, run] : commands)
        if (each == command)
            run();
}

void WindowMain::ShowNewMeterWindow()
{
    if (mServices.showMeterSettings)
        mServices.showMeterSettings(nullptr);
}

void WindowMain::ShowEditMeterWindow()
{
    if (!mServices.showMeterSettings)
        return;
    const qint64 id = ListboxMeter->ReturnSelectedMeterId();
    if (id == -1) {
        platform::Dialogs().Inform(QStringLiteral("Please select a meter to edit."));
        return;
    }
    const auto manager = Manager();
    const auto meter = manager ? manager->ReturnMeterById(id) : nullptr;
    if (!meter)
        return;
    mServices.showMeterSettings(meter);
}

void WindowMain::ShowDeleteMeterWindow()
{
    const qint64 id = ListboxMeter->ReturnSelectedMeterId();
    if (id < 0) {
        platform::Dialogs().Inform(QStringLiteral("Please select a meter to delete."));
        return;
    }
    const auto manager = Manager();
    const auto meter = manager ? manager->ReturnMeterById(id) : nullptr;
    if (!meter)
        return;
    platform::MessageRequest request;
    request.icon = platform::DialogIcon::Caution;
    request.message = QStringLiteral("Are you sure you want to delete ") + meter->Name() +
                      QStringLiteral("?  All related data will also be deleted.  This cannot be undone.");
    request.actionButton = QStringLiteral("Yes");
    request.cancelButton = QStringLiteral("No");
    request.parent = this;
    if (platform::Dialogs().ShowMessage(request) != platform::DialogResult::Action)
        return;
    manager->DeleteMeter(meter);
    ListboxMeter->UpdateFromData();
}

void WindowMain::RemoveAllInfoWindows()
{
    if (mServices.cancelMeterSettingsWindows)
        mServices.cancelMeterSettingsWindows();
}

void WindowMain::NameGroup(bool rename)
{
    const auto manager = Manager();
    if (!manager)
        return;
    const auto held =
        rename ? std::dynamic_pointer_cast<meters::MeterGroup>(ListboxMeter->SelectedObject()) : nullptr;
    QString name = held ? held->Name : QString();
    // The sheet stays open until the name is stored; a name the database refused goes back to the
    // stored one, so that the list never shows it.
    const QPointer<WindowMain> self(this);
    controls::WindowRenameGroup::Present(
        this, name,
        [self, held](const QString& typed, QObject* sheet, const controls::WindowRenameGroup::Ended& ended) {
            const auto meters = self ? self->Manager() : nullptr;
            if (!meters || typed.isEmpty() || (held && typed == held->Name)) {
                ended({});
                return;
            }
            const auto group = held ? held : std::make_shared<meters::MeterGroup>();
            const QString before = group->Name;
            group->Name = typed;
            meters->SaveGroup(
                group,
                [self, group, before, typed, ended](const QString& failure) {
                    if (!failure.isEmpty() && group->Name == typed) {
                        group->Name = before;
                        if (self)
                            self->ListboxMeter->Reload();
                    }
                    ended(failure);
                },
                sheet);
            self->ListboxMeter->Reload();
        });
}

void WindowMain::DeleteGroup()
{
    platform::MessageRequest request;
    request.message = QStringLiteral("Are you sure you wish to delete this group?");
    request.explanation = QStringLiteral(
        "Deleting the group will not delete the meters inside it. The meters will be added to the top level.");
    request.actionButton = QStringLiteral("Delete");
    request.cancelButton = QStringLiteral("Cancel");
    request.parent = this;
    request.sheet = true;
    if (platform::Dialogs().ShowMessage(request) != platform::DialogResult::Action)
        return;
    const auto group = std::dynamic_pointer_cast<meters::MeterGroup>(ListboxMeter->SelectedObject());
    const auto manager = Manager();
    if (!group || !manager)
        return;
    if (ListboxMeter->ListIndex() >= 0)
        ListboxMeter->SetExpanded(ListboxMeter->ListIndex(), false);
    manager->DeleteGroup(group);
    ListboxMeter->Reload();
}

void WindowMain::DisplayDataUIControls(bool show)
{
    PagePanel1->setCurrentIndex(show ? 0 : 1);
}

// ---------------------------------------------------------------- meter list

std::shared_ptr<meters::Meter> WindowMain::SelectedMeter() const
{
    return std::dynamic_pointer_cast<meters::Meter>(ListboxMeter->SelectedObject());
}

void WindowMain::StoreSelectedMeter(qint64 number)
{
    if (mServices.prefs)
        preferences::XmlPreferenceKeys::SelectedMeterInList.Set(*mServices.prefs, number);
}

void WindowMain::ListboxmeterChanged()
{
    DeleteData();
    ShowSelectedMeter();
    if (trackMeterSelection)
        StoreSelectedMeter(SelectedMeterNumber());
    UpdateMetersMenu();
}

void WindowMain::ShowSelectedMeter()
{
    const auto meter = SelectedMeter();
    if (!meter)
        return;
    // The readings page is asked for first: the dashboard's charts query the same database, and
    // the list is what the window shows.
    RequestReadings(meter);
    conGraphs1->SetMeter(meter);
}

qint64 WindowMain::SelectedMeterNumber() const
{
    const auto meter = SelectedMeter();
    return meter ? meter->Number() : -1;
}

void WindowMain::DeleteData()
{
    conData1->ClearReadingDetail();
    conData1->ClearReadings();
    conGraphs1->SetMeter(nullptr);
    // An answer still on its way belongs to the meter shown before.
    mPendingReadings = 0;
    if (mPages)
        mPages->CancelAll();
}

void WindowMain::SaveMeter(const std::shared_ptr<meters::Meter>& meter)
{
    if (const auto manager = Manager())
        manager->SaveMeter(meter);
}

void WindowMain::HandleMeterEdited(const std::shared_ptr<meters::Meter>& before,
                                   const std::shared_ptr<meters::Meter>& edited)
{
    // The settings window has handed the edited meter to the manager, in the row of the one it
    // replaces.
    if (!Manager() || !edited)
        return;
    const bool numberChanged = !before || before->Number() != edited->Number();
    ListboxMeter->UpdateFromData();
    if (!numberChanged)
        return;
    ShowUnderNewNumber(edited->Number());
}

void WindowMain::ShowUnderNewNumber(qint64 number)
{
    // The readings shown were read under the old number (the chosen reading's values name it): the
    // page and the values are read anew.
    PopulateListboxReadingData();
    conData1->ClearReadingDetail();
    ListboxMeter->SelectMeter(number);
}

void WindowMain::HandleMetersAdded(const QList<std::shared_ptr<meters::Meter>>& added)
{
    // The settings window has handed them to the manager.
    if (added.isEmpty() || !Manager())
        return;
    ListboxMeter->UpdateFromData();
    if (ListboxMeter->RowCount() == 1)
        ListboxMeter->SetListIndex(0);
}

std::optional<controls::DataObjectList> WindowMain::ListboxMeter_GetObjects(const controls::DataObjectPtr& parent)
{
    const auto manager = Manager();
    if (!manager)
        return std::nullopt;
    controls::DataObjectList list;
    for (const auto& meter : manager->MetersForGroup(dynamic_cast<const meters::MeterGroup*>(parent.get())))
        list.append(meter);
    return list;
}

std::optional<controls::DataObjectList> WindowMain::ListboxMeter_GetFolders(const controls::DataObjectPtr& parent)
{
    const auto manager = Manager();
    if (!manager)
        return std::nullopt;
    controls::DataObjectList list;
    if (!parent)
        for (const auto& group : manager->Groups())
            list.append(group);
    return list;
}

void WindowMain::ListboxMeter_InitialSelection()
{
    const qint64 number = StoredMeterNumber();
    if (number >= 0)
        ListboxMeter->SelectMeter(number);
    else
        ListboxMeter->SetListIndex(0);
}

// ---------------------------------------------------------------- drag and drop

QMimeData* WindowMain::ListboxMeter_DragRow(qint64 row)
{
    const auto meter = std::dynamic_pointer_cast<meters::Meter>(ListboxMeter->ObjectForRow(row));
    if (!meter)
        return nullptr;
    auto* drag = new QMimeData;
    drag->setData(DragType(), QByteArray::number(meter->PersistentObjectInterface_Id()));
    return drag;
}

bool WindowMain::ListboxMeter_FolderCanContain(qint64 row, const QMimeData* drag)
{
    if (row >= 0 && !std::dynamic_pointer_cast<meters::MeterGroup>(ListboxMeter->ObjectForRow(row)))
        return false;
    return drag && drag->hasFormat(DragType());
}

void WindowMain::ListboxMeter_DropObject(const QMimeData* drag, qint64 parentRow, qint64 insertRow)
{
    const auto manager = Manager();
    if (!manager || !drag || !drag->hasFormat(DragType()))
        return;
    qint64 targetId = 0;
    std::shared_ptr<meters::MeterGroup> target;
    if (parentRow >= 0) {
        target = std::dynamic_pointer_cast<meters::MeterGroup>(ListboxMeter->ObjectForRow(parentRow));
        if (!target)
            return;
        targetId = target->PersistentObjectInterface_Id();
    }
    const qint64 meterId = drag->data(DragType()).toLongLong();
    const auto meter = manager->ReturnMeterById(meterId);
    const qint64 row = meter ? ListboxMeter->RowForObject(meter) : -1;
    if (!meter || row < 0)
        return;

    if (insertRow < 0)
        ListboxMeter->RemoveRow(row, false);
    else
        ListboxMeter->MoveRow(row, insertRow, ListboxMeter->Indent(parentRow) + 1);
    // Last of its new set until the drop's order is set, wherever the list does not show it.
    meter->SetSortOrder(99999);
    std::optional<std::vector<meters::MeterTreeItem>> formerSet;
    if (meter->GroupID() != targetId) {
        const qint64 old = meter->GroupID();
        meter->SetGroupID(targetId);
        formerSet = manager->ReturnObjectsInParent(old);
    }
    std::optional<std::vector<meters::MeterTreeItem>> shown;
    if (insertRow >= 0) {
        // The set is stored in the order it shows after the move (at the top level the list shows
        // meters and groups in its own order), so the next start shows it the same.
        shown.emplace();
        for (const qint64 child : ListboxMeter->Children(target ? ListboxMeter->RowForObject(target) : -1)) {
            const auto object = ListboxMeter->ObjectForRow(child);
            if (const auto shownMeter = std::dynamic_pointer_cast<meters::Meter>(object))
                shown->emplace_back(shownMeter);
            else if (const auto shownGroup = std::dynamic_pointer_cast<meters::MeterGroup>(object))
                shown->emplace_back(shownGroup);
        }
    }
    const std::vector<meters::MeterTreeItem> toSave =
        Rules::PlaceDroppedMeter(meter, formerSet, manager->ReturnObjectsInParent(targetId), shown);
    for (const auto& item : toSave) {
        if (const auto* saved = std::get_if<std::shared_ptr<meters::Meter>>(&item))
            manager->SaveMeter(*saved);
        else if (const auto* group = std::get_if<std::shared_ptr<meters::MeterGroup>>(&item))
            manager->SaveGroup(*group);
    }
    ListboxMeter->UpdateFromData();
}

void WindowMain::ListboxMeter_SaveOrdering()
{
    const auto manager = Manager();
    if (!manager)
        return;
    for (int row = 0; row < ListboxMeter->RowCount(); ++row) {
        if (const auto meter = std::dynamic_pointer_cast<meters::Meter>(ListboxMeter->ObjectForRow(row))) {
            meter->SetSortOrder(row);
            manager->SaveMeter(meter);
        }
    }
}

// ---------------------------------------------------------------- notifications, readings, splitters

void WindowMain::Notify(const core::Notification& notification)
{
    if (const auto* added = notification.As<core::Notifications::Meter_Added>()) {
        const QList<std::shared_ptr<meters::Meter>> meters = added->Meters<meters::Meter>();
        if (!meters.isEmpty())
            HandleMetersAdded(meters);
    } else if (const auto* edited = notification.As<core::Notifications::Meter_Edited>()) {
        HandleMeterEdited(edited->Edited<meters::Meter>(), edited->Replacement<meters::Meter>());
    }
}

void WindowMain::RequestReadings(const std::shared_ptr<meters::Meter>& meter)
{
    auto* database = storage::LumoDatabase::GetInstance(false);
    if (!meter || !database || !database->IsConnected())
        return;
    if (!mPages) {
        mPages = std::make_unique<readings::ReadingPages>(*database);
        connect(mPages.get(), &readings::ReadingPages::PageReady, this,
                [this](quint64 request, qint64 meterId, const readings::MeterDataList& page, const QStringList&) {
                    MeterReadingsReceived(request, meterId, page);
                });
        connect(mPages.get(), &readings::ReadingPages::PageFailed, this,
                [this](quint64 request, qint64, const QString&) { MeterReadingsFailed(request); });
    }
    conData1->ListboxReadings->HoldPaging(true);
    mPendingReadings = mPages->RequestListPage(*meter, 0, 1001);
}

void WindowMain::MeterReadingsReceived(quint64 requestId, qint64 meterId, const readings::MeterDataList& page)
{
    // Only the answer for the meter selected now fills the page.
    const auto selected = SelectedMeter();
    const auto selectedId = selected ? std::optional<qint64>(selected->PersistentObjectInterface_Id()) : std::nullopt;
    if (!Rules::ReadingsAnswerIsCurrent(requestId, mPendingReadings, selectedId, meterId)) {
        if (requestId == mFirstPageRequest)
            mFirstPageDropped = true;
        return;
    }
    mPendingReadings = 0;
    conData1->PopulateReadings(page);
    conData1->ListboxReadings->HoldPaging(false);
    UpdateMetersMenu();
}

void WindowMain::MeterReadingsFailed(quint64 requestId)
{
    if (requestId != mPendingReadings)
        return;
    mPendingReadings = 0;
    conData1->ListboxReadings->HoldPaging(false);
    UpdateMetersMenu();
}

void WindowMain::PopulateListboxReadingData()
{
    const auto manager = Manager();
    const auto meter = manager ? manager->ReturnMeterById(ListboxMeter->ReturnSelectedMeterId()) : nullptr;
    if (!meter)
        return;
    RequestReadings(meter);
}

void WindowMain::SetActivitySplitterPosition(qint64& height)
{
    height = Rules::ActivityHeight(height, mContent->height());
    if (ListboxActivity->height() == height)
        return;
    const int h = int(height);
    const int top = mContent->height() - h;
    ListboxActivity->setGeometry(ListboxActivity->x(), top, ListboxActivity->width(), h);
    SplitterActivity->move(SplitterActivity->x(), top - SplitterActivity->height());
    ListboxMeter->resize(ListboxMeter->width(), SplitterActivity->y());
    if (mIsOpen)
        preferences::Settings(preferences::NativeStore()).SetPositionSplitterActivity(height);
}

void WindowMain::SetReadingsSplitterPosition(qint64& position)
{
    position = Rules::ReadingsSplitterLeft(position, mContent->width());
    const int p = int(position);
    ListboxMeter->resize(p, ListboxMeter->height());
    SplitterActivity->resize(p, SplitterActivity->height());
    ListboxActivity->resize(p, ListboxActivity->height());
    SplitterReadings->move(p, SplitterReadings->y());
    const int pageLeft = p + SplitterReadings->width();
    PagePanel1->setGeometry(pageLeft, PagePanel1->y(), std::max(0, mContent->width() - pageLeft), PagePanel1->height());
    preferences::Settings(preferences::NativeStore()).SetPositionSplitterReadings(position);
}

}  // namespace lumo::ui::main
