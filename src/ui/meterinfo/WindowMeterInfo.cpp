#include "ui/meterinfo/WindowMeterInfo.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "app/shell/MenuBars.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/trace/LogTracers.h"
#include "core/util/Application.h"
#include "maintenance/MeterExportFile.h"
#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "meters/MeterProtocol.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "platform/DialogService.h"
#include "platform/OpenDialogs.h"
#include "platform/gui/WindowPlacement.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "readings/MeterData.h"
#include "storage/PersistentDatabase.h"
#include "ui/controls/AccessibleControls.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/RetinaExtensions.h"
#include "ui/controls/TabOrder.h"
#include "ui/controls/UserInputWatch.h"
#include "ui/meterinfo/ContainerControlMeterInfoAdvanced.h"
#include "ui/meterinfo/ContainerControlMeterInfoAin.h"
#include "ui/meterinfo/ContainerControlMeterInfoData.h"
#include "ui/meterinfo/ContainerControlMeterInfoDin.h"
#include "ui/meterinfo/ContainerControlMeterInfoDout.h"
#include "ui/meterinfo/ContainerControlMeterInfoGeneral.h"
#include "ui/meterinfo/ContainerControlMeterInfoMisc.h"
#include "ui/meterinfo/ContainerControlMeterInfoPulse.h"
#include "ui/meterinfo/ContainerControlMeterInfoRates.h"
#include "ui/meterinfo/ContainerControlMeterInfoRelay.h"
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"
#include "ui/meterinfo/ContainerControlMeterInfoTranslation.h"
#include "ui/meterinfo/ContainerControlMeterInfoWaitForCommandToFinish.h"
#include "ui/meterinfo/ContainerControlMeterInfoWattVision.h"
#include "ui/meterinfo/MeterCommandCycle.h"
#include "ui/meterinfo/MeterRenumbering.h"
#include "ui/meterinfo/MeterVariant.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QScopedValueRollback>
#include <QToolButton>

#include <algorithm>

static void InitMeterInfoResources()
{
    Q_INIT_RESOURCE(MeterInfoResources);
}

namespace lumo::ui::meterinfo {

using controls::CrossPlatformControls::CrossPlatformPushButton;

namespace {
// A press of the window's buttons is refused while a dialog is open, as the dialog refuses a
// click there: assistive technology reaches the controls a modal dialog blocks, and the code that
// opened the dialog (mostly this window's) waits beneath it for its answer.
bool TakesPresses(const QWidget* window)
{
    return platform::OpenDialogs::IsFree(window);
}
} // namespace

namespace Rules = WindowMeterInfoRules;

namespace {

// The title bar assumed of a window not yet shown, and the least height of the panels' view.
constexpr int kTitleBarAllowance = 32;
constexpr int kSmallestPanelView = 240;

QPixmap MeterInfoPicture(const QString& fileName)
{
    return controls::RetinaExtensions::ResourcePicture(QStringLiteral(":/meterinfo/") + fileName,
                                                       InitMeterInfoResources);
}

void ShowMessageBox(QWidget* window, const QString& message)
{
    platform::MessageRequest request;
    request.message = message;
    request.parent = window;
    platform::Dialogs().ShowMessage(request);
}
}  // namespace

// ---------------------------------------------------------------- presenting

void WindowMeterInfo::OpenMeterSettings(const MeterPtr& meter)
{
    if (meter)
        Present(meter, Setup);
    else
        Present();
}

WindowMeterInfo* WindowMeterInfo::Present()
{
    WindowMeterInfo* window = Create(nullptr);
    window->setWindowTitle(QStringLiteral("Add New Meter"));
    window->mAllowToolbar = false;
    window->SetToolbarVisible(false);
    window->ExportBtn->hide();
    platform::CenterOnMainScreen(*window);
    window->show();
    return window;
}

WindowMeterInfo* WindowMeterInfo::Present(const MeterPtr& meter, Panels panel)
{
    if (!meter)
        return nullptr;
    if (auto manager = MeterInfoServices::Manager())
        manager->PauseMeter(meter->Number());
    WindowMeterInfo* window = Create(meter);
    if (!window)
        return nullptr;
    // The toolbar shows once the meter holds a reading, which the window may read first: its room
    // is kept from the start (also where the panels' room on a short screen is reckoned), so that
    // the window opens at the size it keeps. Grown after it was placed, it was no longer where it
    // was placed, and a growth as the window manager framed it moved it to the screen's corner.
    QSizePolicy toolbarRoom = window->WindowMeterInfoToolbar1->sizePolicy();
    toolbarRoom.setRetainSizeWhenHidden(true);
    window->WindowMeterInfoToolbar1->setSizePolicy(toolbarRoom);
    // The window being replaced may have lifted the pause of this same meter.
    if (auto manager = MeterInfoServices::Manager())
        manager->PauseMeter(meter->Number());
    core::LogTracers::MtrCfgGrpTrc().Debug(QStringLiteral("WindowMeterInfo.Present"),
                                           QStringLiteral("Editing meter {0}"), QString::number(meter->Number()));
    window->mMeter = meter;
    window->setWindowTitle(Rules::EditTitle(meter->Name()));
    window->mAllowToolbar = meter->LatestMeterData != nullptr;
    window->SetToolbarVisible(true);
    window->ShowAndHideMeterSpecificUserInterfaceElements();
    window->ShowPanel(panel);
    window->ImportBtn->hide();
    platform::CenterOnMainScreen(*window);
    window->show();
    return window;
}

std::vector<WindowMeterInfo*> WindowMeterInfo::OpenWindows()
{
    std::vector<WindowMeterInfo*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<WindowMeterInfo*>(widget);
        if (window && !window->testAttribute(Qt::WA_WState_Hidden) && window->isVisible())
            windows.push_back(window);
    }
    std::sort(windows.begin(), windows.end(),
              [](const WindowMeterInfo* a, const WindowMeterInfo* b) { return a->OpenOrder() < b->OpenOrder(); });
    return windows;
}

void WindowMeterInfo::CancelOpenWindows()
{
    const std::vector<WindowMeterInfo*> open = OpenWindows();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        platform::OpenDialogs::CloseWhenFree(*it, [window = *it] {
            if (window->isVisible())  // not ended meanwhile by a way of its own
                window->Cancel();
        });
}

WindowMeterInfo* WindowMeterInfo::Create(const MeterPtr& meter)
{
    CancelOpenWindows();
    auto* window = new WindowMeterInfo(meter);
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

// ---------------------------------------------------------------- the form

WindowMeterInfo::WindowMeterInfo(const MeterPtr& meter, QWidget* parent)
    : controls::WindowMenuWindow(parent, 0, &app::CommonMenuBar::Instance()), mMeter(meter), mAdds(!meter)
{
    setObjectName(QStringLiteral("WindowMeterInfo"));
    setWindowTitle(QStringLiteral("Meter Information"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    HasMaximizeButton = false;
    Resizable = false;
    BuildForm();
    // The panels open before the window: each parks itself, then the window shows Setup.
    for (MeterInfoContainer* panel : Containers())
        panel->OpenPanel();
    WindowMeterInfoToolbar1_Open();
    ImportBtn->move(ImportBtn->x(), ExportBtn->y());  // ImportBtn_Open
    mBulkMeters.reset();
    UserInterface_ShowContainerControl(ContainerControlMeterInfoSetup1);
    if (const auto manager = MeterInfoServices::Manager())
        connect(manager.get(), &meters::MeterManager::MeterChanged, this,
                [this](qint64 rowId, const meters::HeldMeterChange& change) { FollowMeter(rowId, change); });
}

void WindowMeterInfo::FollowMeter(qint64 rowId, const meters::HeldMeterChange& change)
{
    using Kind = meters::HeldMeterChange::Kind;
    if (!mMeter || dbImport || rowId <= 0 || mMeter->PersistentObjectInterface_Id() != rowId)
        return;
    // The meter removed (Meters > Remove Meter) while its window is open: nothing of the window
    // can be stored any more, and it goes as its Cancel does, once its dialogs have ended.
    if (change.kind == Kind::Dropped) {
        platform::OpenDialogs::CloseWhenFree(this, [this] {
            if (isVisible())
                Cancel();
        });
        return;
    }
    if (change.kind != Kind::Renumbered || !change.done)
        return;
    // Its record has moved to a new number, by any road (this window's, or the manager's own: a
    // number the meter took, a late answer settled): the window goes on with the meter as the
    // manager holds it, paused under its new number, and its Setup page shows that number, so
    // that OK keeps it.
    const auto manager = MeterInfoServices::Manager();
    if (const MeterPtr held = manager ? manager->ReturnMeterById(rowId) : nullptr)
        mMeter = held;
    if (manager && manager->IsMeterPaused(change.oldNumber)) {
        manager->UnPauseMeter(change.oldNumber);
        manager->PauseMeter(change.newNumber);
    }
    SetMeterNumber(change.newNumber);
}

WindowMeterInfo::~WindowMeterInfo()
{
    mExportWork.Cancel();
    mImportWork.Cancel();
    MeterCommandCycle::Release(*this, mLatestDataProtocol);
}

void WindowMeterInfo::BuildForm()
{
    mBody = new QWidget(this);
    mBody->setObjectName(QStringLiteral("MeterInfoBody"));
    mBody->setFixedSize(600, 455);
    setCentralWidget(mBody);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The panels scroll in a view of their own where the screen is too short for a panel; the
    // band with OK and Cancel below them stays in sight.
    mPanelView = new QScrollArea(mBody);
    mPanelView->setObjectName(QStringLiteral("PanelView"));
    mPanelView->setFrameShape(QFrame::NoFrame);
    mPanelView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view is no stop of its own for Tab (the panel's controls are); it is read by the name
    // of the panel it shows.
    mPanelView->setFocusPolicy(Qt::NoFocus);
    mPanelView->setGeometry(0, 0, 600, 400);
    mPanels = new QWidget;
    mPanels->setObjectName(QStringLiteral("MeterInfoPanels"));
    mPanels->setFixedSize(600, 400);
    mPanelView->setWidget(mPanels);

    // Each panel named and parked where the form puts it; a size given replaces the panel's own.
    auto park = [](auto* panel, const QString& name, const QPoint& at, const QSize& size = QSize()) {
        panel->setObjectName(name);
        panel->move(at);
        if (size.isValid())
            panel->resize(size);
        return panel;
    };
    // General is 600 high, not the designed 580: the resettable-kWh group (top 490, 102 high) ends at
    // 592, and its frame would go under the separator.
    ContainerControlMeterInfoGeneral1 = park(new ContainerControlMeterInfoGeneral(mPanels),
                                             QStringLiteral("ContainerControlMeterInfoGeneral1"), {600, 480}, {600, 600});
    ContainerControlMeterInfoAdvanced1 = park(new ContainerControlMeterInfoAdvanced(mPanels),
                                               QStringLiteral("ContainerControlMeterInfoAdvanced1"), {600, 0});
    ContainerControlMeterInfoPulse1 = park(new ContainerControlMeterInfoPulse(mPanels),
                                            QStringLiteral("ContainerControlMeterInfoPulse1"), {1200, 459});
    ContainerControlMeterInfoRates1 = park(new ContainerControlMeterInfoRates(mPanels),
                                            QStringLiteral("ContainerControlMeterInfoRates1"), {600, 933});
    ContainerControlMeterInfoData1 = park(new ContainerControlMeterInfoData(mPanels),
                                           QStringLiteral("ContainerControlMeterInfoData1"), {1200, 0});
    ContainerControlMeterInfoWattVision1 = park(new ContainerControlMeterInfoWattVision(mPanels),
                                                 QStringLiteral("ContainerControlMeterInfoWattVision1"), {1200, 1309},
                                                 {600, 325});
    ContainerControlMeterInfoWaitForCommandToFinish1 =
        park(new ContainerControlMeterInfoWaitForCommandToFinish(mPanels),
              QStringLiteral("ContainerControlMeterInfoWaitForCommandToFinish1"), {1200, 914}, {600, 395});

    TimerIsMeterIdle = new QTimer(this);
    TimerIsMeterIdle->setObjectName(QStringLiteral("TimerIsMeterIdle"));
    TimerIsMeterIdle->setInterval(1);
    connect(TimerIsMeterIdle, &QTimer::timeout, this, [this] { TimerIsMeterIdle_Action(); });
    TimerReadLatestData = new QTimer(this);
    TimerReadLatestData->setObjectName(QStringLiteral("TimerReadLatestData"));
    TimerReadLatestData->setInterval(100);
    connect(TimerReadLatestData, &QTimer::timeout, this, [this] { TimerReadLatestData_Action(); });

    ContainerControlMeterInfoRelay1 = park(new ContainerControlMeterInfoRelay(mPanels),
                                            QStringLiteral("ContainerControlMeterInfoRelay1"), {600, 1283});

    Separator1 = new QFrame(mBody);
    Separator1->setObjectName(QStringLiteral("Separator1"));
    Separator1->setFrameShape(QFrame::HLine);
    Separator1->setFrameShadow(QFrame::Plain);
    Separator1->setGeometry(0, 400, 600, 1);

    WindowMeterInfoToolbar1 = new QToolBar(QStringLiteral("Meter Settings"), this);
    WindowMeterInfoToolbar1->setObjectName(QStringLiteral("WindowMeterInfoToolbar1"));
    controls::AccessibleControls::NameToolbarOverflowButton(*WindowMeterInfoToolbar1);
    WindowMeterInfoToolbar1->setMovable(false);
    WindowMeterInfoToolbar1->setFloatable(false);
    WindowMeterInfoToolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    WindowMeterInfoToolbar1->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(WindowMeterInfoToolbar1);
    BuildToolbar();
    WindowMeterInfoToolbar1->hide();

    ContainerControlMeterInfoSetup1 = park(new ContainerControlMeterInfoSetup(mPanels),
                                            QStringLiteral("ContainerControlMeterInfoSetup1"), {0, 1});
    connect(ContainerControlMeterInfoSetup1, &ContainerControlMeterInfoSetup::BulkNimboMetersFound, this,
            [this](const NimboMeterList& meters) { ContainerControlMeterInfoSetup1_BulkNimboMetersFound(meters); });
    connect(ContainerControlMeterInfoSetup1, &ContainerControlMeterInfoSetup::TimezoneSelected, this,
            [this](const QString& zone, const QString& text) { ContainerControlMeterInfoSetup1_TimezoneSelected(zone, text); });

    // The bottom band: progress wheel and status, import/export, the OK/Cancel pair.
    mBottomBand = new QWidget(mBody);
    mBottomBand->setObjectName(QStringLiteral("BottomBand"));
    mBottomBand->setGeometry(0, 401, 600, 54);
    ProgressWheel1 = new QProgressBar(mBottomBand);
    ProgressWheel1->setObjectName(QStringLiteral("ProgressWheel1"));
    ProgressWheel1->setRange(0, 0);
    ProgressWheel1->setTextVisible(false);
    ProgressWheel1->setGeometry(20, 12, 16, 16);
    ProgressWheel1->hide();
    LabelStatus = new QLabel(QStringLiteral("Status"), mBottomBand);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    LabelStatus->setWordWrap(true);
    LabelStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelStatus->setGeometry(48, 12, 166, 33);
    LabelStatus->hide();
    OKCancelControl1 = new controls::OKCancelControl(mBottomBand);
    OKCancelControl1->setObjectName(QStringLiteral("OKCancelControl1"));
    OKCancelControl1->setGeometry(388, 0, 212, 54);
    OKCancelControl1->SetActionButtonText(QStringLiteral("OK"));
    OKCancelControl1->SetCancelButtonText(QStringLiteral("Cancel"));
    connect(OKCancelControl1, &controls::OKCancelControl::OKAction, this, [this] {
        if (TakesPresses(this))
            Save(false);
    });
    connect(OKCancelControl1, &controls::OKCancelControl::CancelAction, this, [this] {
        if (TakesPresses(this))
            Cancel();
    });
    // Escape after the user has typed or clicked in a panel asks before the edits go.
    mEdits = new controls::UserInputWatch(*mBody);
    OKCancelControl1->EscapeMayCancel = [this] { return !mEdits->Touched() || ConfirmDiscardEdits(); };
    auto button = [this](const QString& name, const QString& caption, const QRect& place, void (WindowMeterInfo::*action)()) {
        auto* pushButton = new CrossPlatformPushButton(caption, mBottomBand);
        pushButton->setObjectName(name);
        pushButton->setGeometry(place);
        pushButton->setAutoDefault(false);
        connect(pushButton, &CrossPlatformPushButton::Action, this, [this, action] {
            if (TakesPresses(this))
                (this->*action)();
        });
        return pushButton;
    };
    ImportBtn = button(QStringLiteral("ImportBtn"), QStringLiteral("Import Settings..."), QRect(217, -1, 136, 20),
                       &WindowMeterInfo::Import);
    ExportBtn = button(QStringLiteral("ExportBtn"), QStringLiteral("Export Settings..."), QRect(217, 13, 136, 20),
                       &WindowMeterInfo::Export);
    auto* info = app::help::HelpButton(mBottomBand, QStringLiteral("info_meter_export_import"), {360, 14, 20, 20});
    // The bottom row left to right: Cancel sits left of OK once the pair has opened.
    controls::ChainTabOrder({ImportBtn, ExportBtn, info, OKCancelControl1->CancelButton, OKCancelControl1->ActionButton});

    ContainerControlMeterInfoDout1 = park(new ContainerControlMeterInfoDout(mPanels),
                                                 QStringLiteral("ContainerControlMeterInfoDout1"), {-4, 1009});
    ContainerControlMeterInfoDin1 = park(new ContainerControlMeterInfoDin(mPanels),
                                                QStringLiteral("ContainerControlMeterInfoDin1"), {1200, -507});
    ContainerControlMeterInfoAin1 = park(new ContainerControlMeterInfoAin(mPanels),
                                                QStringLiteral("ContainerControlMeterInfoAin1"), {-4, -507});
    ContainerControlMeterInfoMisc1 = park(new ContainerControlMeterInfoMisc(mPanels),
                                                 QStringLiteral("ContainerControlMeterInfoMisc1"), {600, -507});
    ContainerControlMeterInfoTranslation1 = park(new ContainerControlMeterInfoTranslation(mPanels),
                                                        QStringLiteral("ContainerControlMeterInfoTranslation1"), {0, 522});

    PanelSwitchTimer = new QTimer(this);
    PanelSwitchTimer->setObjectName(QStringLiteral("PanelSwitchTimer"));
    PanelSwitchTimer->setInterval(100);
    connect(PanelSwitchTimer, &QTimer::timeout, this, [this] { PanelSwitchTimer_Action(); });

    // Each panel's opening parks it out of view.
    for (MeterInfoContainer* panel : Containers())
        connect(panel, &MeterInfoContainer::Opening, this, [panel] {
            panel->move(800, panel->y());
            panel->hide();  // parked out of view, and out of the accessibility tree
        });
    controls::AccessibleControls::LabelListsByTheirCaptions(*mBody);
}

void WindowMeterInfo::BuildToolbar()
{
    for (const Rules::ToolItem& item : Rules::ToolItems()) {
        auto* action = new QAction(QString::fromLatin1(item.Caption), WindowMeterInfoToolbar1);
        action->setObjectName(QString::fromLatin1(item.Name));
        action->setCheckable(true);
        action->setEnabled(true);
        const QString name = action->objectName();
        // Any change of the button's state picks its panel, not only a click: assistive technology
        // toggles a tool button without triggering it.
        connect(action, &QAction::toggled, this, [this, name] {
            if (!mSettingToolbarChecks)
                ClickToolbarItem(name);
        });
        WindowMeterInfoToolbar1->addAction(action);
    }
}

void WindowMeterInfo::WindowMeterInfoToolbar1_Open()
{
    for (QAction* action : WindowMeterInfoToolbar1->actions()) {
        for (const Rules::ToolItem& item : Rules::ToolItems()) {
            if (action->objectName() != QLatin1String(item.Name))
                continue;
            const QString picture = QString::fromLatin1(item.Picture);
            action->setIcon(QIcon(
                controls::RetinaExtensions::PictureFor(this, picture + QStringLiteral(".png"), MeterInfoPicture)));
        }
    }
    for (const QString& name : Rules::ZTowerToolItems())
        RemoveToolItem(name);
}

QAction* WindowMeterInfo::ToolAction(const QString& name) const
{
    for (QAction* action : WindowMeterInfoToolbar1->actions())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

void WindowMeterInfo::RemoveToolItem(const QString& name)
{
    for (QAction* action : WindowMeterInfoToolbar1->actions()) {
        if (action->objectName() == name) {
            WindowMeterInfoToolbar1->removeAction(action);
            action->deleteLater();
        }
    }
}

QStringList WindowMeterInfo::ToolbarItemNames() const
{
    QStringList names;
    for (QAction* action : WindowMeterInfoToolbar1->actions())
        names << action->objectName();
    return names;
}

QString WindowMeterInfo::PressedToolbarItem() const
{
    for (QAction* action : WindowMeterInfoToolbar1->actions())
        if (action->isChecked())
            return action->objectName();
    return {};
}

void WindowMeterInfo::ClickToolbarItem(const QString& name)
{
    const std::optional<Panels> panel = Rules::PanelOfToolItem(name);
    if (!panel)
        return;
    ShowPanel(*panel);
    // A zTower panel that is now shown starts its read of the device.
    if (auto* zTower = qobject_cast<ZTowerPanel*>(PanelFor(*panel)); zTower && CurrentPanel() == zTower)
        zTower->Startup();
}

// ---------------------------------------------------------------- panels

std::vector<MeterInfoContainer*> WindowMeterInfo::Containers() const
{
    return {ContainerControlMeterInfoSetup1,
            ContainerControlMeterInfoGeneral1,
            ContainerControlMeterInfoAdvanced1,
            ContainerControlMeterInfoPulse1,
            ContainerControlMeterInfoRelay1,
            ContainerControlMeterInfoRates1,
            ContainerControlMeterInfoData1,
            ContainerControlMeterInfoWattVision1,
            ContainerControlMeterInfoWaitForCommandToFinish1,
            ContainerControlMeterInfoDout1,
            ContainerControlMeterInfoDin1,
            ContainerControlMeterInfoAin1,
            ContainerControlMeterInfoMisc1,
            ContainerControlMeterInfoTranslation1};
}

MeterInfoContainer* WindowMeterInfo::PanelFor(Panels panel) const
{
    switch (panel) {
    case Setup: return ContainerControlMeterInfoSetup1;
    case General: return ContainerControlMeterInfoGeneral1;
    case Advanced: return ContainerControlMeterInfoAdvanced1;
    case Pulse: return ContainerControlMeterInfoPulse1;
    case Relay: return ContainerControlMeterInfoRelay1;
    case Rates: return ContainerControlMeterInfoRates1;
    case Data: return ContainerControlMeterInfoData1;
    case WattVision: return ContainerControlMeterInfoWattVision1;
    case Dout: return ContainerControlMeterInfoDout1;
    case Din: return ContainerControlMeterInfoDin1;
    case Ain: return ContainerControlMeterInfoAin1;
    case Misc: return ContainerControlMeterInfoMisc1;
    case Translation: return ContainerControlMeterInfoTranslation1;
    }
    return nullptr;
}

qint64 WindowMeterInfo::MeterNumber() const
{
    return ContainerControlMeterInfoSetup1->MeterNumber();
}

void WindowMeterInfo::SetMeterNumber(qint64 number)
{
    ContainerControlMeterInfoSetup1->ShowStoredMeterNumber(number);
}

int WindowMeterInfo::ContentHeight() const
{
    return Separator1->height() + mPanels->height() + OKCancelControl1->height();
}

int WindowMeterInfo::PanelRoom(int band) const
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QWIDGETSIZE_MAX;
    // What the window holds besides its body (menu bar, toolbar) and the frame around it, as the
    // window system tells it or as the program's other windows have it (the same before and after
    // the window shows, so that the window keeps the size it was placed with); a frame nothing
    // tells of is taken as a title bar's height.
    const QMargins margins = platform::KnownFrameMargins(*this);
    const int frame = margins.isNull() ? kTitleBarAllowance : margins.top() + margins.bottom();
    const int chrome = qMax(0, sizeHint().height() - mBody->height()) + qMax(0, frame);
    return qMax(kSmallestPanelView, screen->availableGeometry().height() - chrome - band);
}

void WindowMeterInfo::FitToPanel(MeterInfoContainer* panel)
{
    const int panelHeight = panel->height();
    const int band = Separator1->height() + OKCancelControl1->height();
    mPanels->setFixedSize(600, panelHeight);
    const int shown = qMin(panelHeight, PanelRoom(band));
    const int bar = shown < panelHeight ? mPanelView->verticalScrollBar()->sizeHint().width() : 0;
    mPanelView->setGeometry(0, 0, 600 + bar, shown);
    mBody->setFixedSize(600 + bar, shown + band);
    Separator1->setGeometry(0, shown, 600 + bar, Separator1->height());
    mBottomBand->move(bar, shown + 1);
    mBottomBand->raise();
    Separator1->raise();
    // A taller panel grows the window downwards: OK and Cancel must stay on the screen.
    if (isVisible()) {
        if (layout())
            layout()->activate();
        platform::KeepOnScreen(*this);
    }
}

void WindowMeterInfo::UserInterface_ShowContainerControl(MeterInfoContainer* panel)
{
    if (!panel || panel == mCurrentContainerControl)
        return;
    MeterInfoContainer* current = mCurrentContainerControl ? mCurrentContainerControl : ContainerControlMeterInfoSetup1;
    current->PreVisibleChangeSetup(false, {});
    current->setVisible(false);
    current->move(width() + 10, current->y());
    panel->setEnabled(true);
    panel->move(0, 0);
    mPanelView->verticalScrollBar()->setValue(0);
    panel->PreVisibleChangeSetup(true, {});
    panel->setVisible(true);
    FitToPanel(panel);
    mCurrentContainerControl = panel;
    for (const Rules::ToolItem& item : Rules::ToolItems())
        if (PanelFor(item.Panel) == panel)
            mPanelView->setAccessibleName(QString::fromLatin1(item.Caption));
    core::LogTracers::NimboMtrCfgGrpTrc().Debug(QStringLiteral("WindowMeterInfo.UserInterface_ShowContainerControl"),
                                                QStringLiteral("Show meter setup container"));
    update();
}

void WindowMeterInfo::ShowPanel(qint64 panel)
{
    if (mSwitchingView)
        return;
    mSwitchingView = true;
    if (!ToolbarVisible()) {
        // While the window waits for the meter its overlay stays; the switch waits with it.
        if (!UserInterface_IsUIProcessing()) {
            UserInterface_ShowContainerControl(ContainerControlMeterInfoSetup1);
            ToggleToolbarButton(QStringLiteral("ToolItemSetup"));
        }
        mSwitchingView = false;
        panelToSwitchTo = panel;
        PanelSwitchTimer->setSingleShot(true);
        PanelSwitchTimer->start();
        return;
    }
    // A deferred switch is dropped: its timer, still to fire, showed Setup over this panel.
    panelToSwitchTo = -1;
    PanelSwitchTimer->stop();
    const Panels chosen = Rules::ChosenPanel(ToolbarItemNames(), panel);
    core::LogTracers::MtrCfgGrpTrc().Debug(QStringLiteral("WindowMeterInfo.ShowPanel"),
                                           QStringLiteral("call ...ShowContainerControl for panel {0}"), qint64(chosen));
    MeterInfoContainer* container = PanelFor(chosen);
    UserInterface_ShowContainerControl(container);
    ToggleToolbarButton(Rules::ToolItemOf(chosen));
    mSaveContainerControl = container;
    if (Rules::RefilledWhenShown(chosen))
        container->DisplayMeterInformation(GetSelfMeter());  // filled each time they are shown
    update();
    mSwitchingView = false;
}

void WindowMeterInfo::PanelSwitchTimer_Action()
{
    if (!ToolbarVisible()) {
        if (UserInterface_IsUIProcessing()) {
            PanelSwitchTimer->start();  // the requested panel comes once the meter has answered
            return;
        }
        // No toolbar in this window (a new meter, or one without a latest reading): Setup stays.
        panelToSwitchTo = -1;
        return;
    }
    const qint64 panel = panelToSwitchTo;
    panelToSwitchTo = -1;
    ShowPanel(panel);
}

void WindowMeterInfo::ToggleToolbarButton(const QString& name)
{
    const QScopedValueRollback<bool> setting(mSettingToolbarChecks, true);
    for (QAction* action : WindowMeterInfoToolbar1->actions())
        action->setChecked(action->objectName() == name);
}

bool WindowMeterInfo::ToolbarVisible() const
{
    return mAllowToolbar && !WindowMeterInfoToolbar1->isHidden();
}

void WindowMeterInfo::SetToolbarVisible(bool visible)
{
    const bool wanted = mAllowToolbar && visible;
    if (WindowMeterInfoToolbar1->isHidden() == wanted)
        WindowMeterInfoToolbar1->setVisible(wanted);
}

// ---------------------------------------------------------------- kinds of meter

void WindowMeterInfo::ShowAndHideMeterSpecificUserInterfaceElements()
{
    const MeterPtr meter = GetSelfMeter();
    if (!meter)
        return;
    const Rules::MeterKind kind = Rules::KindOf(*meter);
    for (const QString& name : Rules::ToolItemsWithout(kind))
        RemoveToolItem(name);
    if (Rules::DisplaysBeforeWaiting(kind))
        DisplayMeterInfoInAllContainerControls(meter);
    if (Rules::HidesResettableKWh(kind)) {
        if (auto* group = ContainerControlMeterInfoGeneral1->findChild<QWidget*>(QStringLiteral("grpResetResettableKillowattHour")))
            group->setVisible(false);
        ContainerControlMeterInfoGeneral1->resize(ContainerControlMeterInfoGeneral1->width(),
                                                  ContainerControlMeterInfoGeneral1->height() - 94);
    }
    if (!Rules::WaitsForTheMeter(kind))
        return;
    UserInterface_SetUIToProcessing(true, QString());
    TimerIsMeterIdle->setSingleShot(false);
    TimerIsMeterIdle->start();
}

void WindowMeterInfo::ShowAdvancedPanelOnly()
{
    const MeterPtr meter = GetSelfMeter();
    // Without a meter only the zTower's items go, as for a cloud meter.
    const Rules::MeterKind kind = meter ? Rules::KindOf(*meter) : Rules::MeterKind{.Cloud = true};
    if (!kind.Cloud) {
        mAllowToolbar = true;
        WindowMeterInfoToolbar1->setVisible(true);
    }
    for (const QString& name : Rules::ToolItemsWithoutAdvancedOnly(kind))
        RemoveToolItem(name);
}

// ---------------------------------------------------------------- latest data and processing

void WindowMeterInfo::TimerIsMeterIdle_Action()
{
    const MeterPtr meter = GetSelfMeter();
    if (!MeterCommandCycle::MeterIdle(meter, *TimerIsMeterIdle))
        return;
    if (!meter->LatestMeterData) {
        TimerReadLatestData->setSingleShot(false);
        TimerReadLatestData->start();
        return;
    }
    DisplayMeterInfoInAllContainerControls(meter);
    UserInterface_SetUIToProcessing(false, QString());
}

void WindowMeterInfo::TimerReadLatestData_Action()
{
    const MeterPtr meter = GetSelfMeter();
    if (!MeterCommandCycle::MeterIdle(meter, *TimerReadLatestData))
        return;
    const bool twoRequests = meter->IsV4() || meter->IsV5();
    meters::MeterProtocolFactory* factory = meters::MeterProtocolFactory::Installed();
    MeterCommandCycle::Run(
        *this, mLatestDataProtocol, factory ? factory->ReadRegularData(meter, nullptr, twoRequests) : nullptr,
        Rules::LatestDataSource(twoRequests), QString(),
        [](meters::MeterProtocol& protocol) { protocol.SendCommand(); },
        [this](const SocketEvent& result) { HandleSocketEvent(result); });
}

void WindowMeterInfo::HandleSocketEvent(const SocketEvent& event)
{
    const MeterPtr meter = GetSelfMeter();
    if (meter)
        meter->SocketClose();
    const Rules::LatestDataOutcome outcome = meter ? Rules::OutcomeOf(event) : Rules::LatestDataOutcome::None;
    switch (outcome) {
    case Rules::LatestDataOutcome::BadPassword:
        ShowMessageBox(this, Rules::OutcomeMessage(outcome));
        meter->SetPassword(-1);
        break;
    case Rules::LatestDataOutcome::ReadFailed:
        DisplayMeterInfoInAllContainerControls(meter);
        ShowMessageBox(this, Rules::OutcomeMessage(outcome));
        ShowAdvancedPanelOnly();
        break;
    case Rules::LatestDataOutcome::Read: {
        const auto readings = event.Payload.value<QList<std::shared_ptr<readings::MeterData>>>();
        if (!readings.isEmpty())
            meter->LatestMeterData = readings.last();
        // The toolbar belongs to a meter that holds a latest reading: one read here counts too.
        mAllowToolbar = meter->LatestMeterData != nullptr;
        DisplayMeterInfoInAllContainerControls(meter);
        break;
    }
    case Rules::LatestDataOutcome::None: break;
    }
    UserInterface_SetUIToProcessing(false, QString());
}

void WindowMeterInfo::DisplayMeterInfoInAllContainerControls(const MeterPtr& meter)
{
    if (!ContainerControlMeterInfoSetup1)
        return;
    for (const Panels panel : Rules::DisplayingPanels(meter && meter->IsZTower()))
        PanelFor(panel)->DisplayMeterInformation(meter);
}

void WindowMeterInfo::UserInterface_SetUIToProcessing(bool processing, const QString& message)
{
    SetToolbarVisible(!processing);
    ProgressWheel1->setVisible(processing);
    LabelStatus->setVisible(processing);
    OKCancelControl1->setEnabled(!processing);
    if (processing) {
        LabelStatus->setText(QStringLiteral("Please Wait..."));
        mSaveContainerControl = mCurrentContainerControl;
        if (!message.isEmpty())
            ContainerControlMeterInfoWaitForCommandToFinish1->PreVisibleChangeSetup(true, {message});
        UserInterface_ShowContainerControl(ContainerControlMeterInfoWaitForCommandToFinish1);
    } else {
        LabelStatus->setText(QString());
        if (mSaveContainerControl)
            UserInterface_ShowContainerControl(mSaveContainerControl);
    }
}

bool WindowMeterInfo::UserInterface_IsUIProcessing() const
{
    return mCurrentContainerControl == ContainerControlMeterInfoWaitForCommandToFinish1;
}

// ---------------------------------------------------------------- save and cancel

void WindowMeterInfo::SetOKButtonEnable(bool enabled)
{
    OKCancelControl1->SetActionButtonEnabled(enabled);
}

void WindowMeterInfo::Save(bool skipChecks)
{
    if (UserInterface_IsUIProcessing())
        return;
    // While the manager moves the meter's record to a new number (one the meter took), the page
    // may still show the number it leaves: OK waits for the move, which the window then follows,
    // so that it never moves the record back.
    if (const auto manager = MeterInfoServices::Manager();
        manager && mMeter && !dbImport && !mAdds && manager->IsRenumbering(mMeter->PersistentObjectInterface_Id())) {
        ShowMessageBox(this, Rules::MoveUnderWayMessage());
        return;
    }
    if (!skipChecks) {
        for (MeterInfoContainer* panel : Containers())
            if (panel && !panel->CanSave())
                return;
    }
    const std::vector<MeterPtr> meters = RecreateMetersFromAllContainerControls();
    const auto manager = MeterInfoServices::Manager();
    auto& center = core::NotificationCenterSingleton::NotificationManager();
    if (!dbImport && mMeter && !mBulkMeters && !mAdds) {
        if (meters.empty()) {
            // Nothing could be built from the panels: the edited meter stays as it was.
            hide();
            if (manager)
                manager->UnPauseMeter(mMeter->Number());
            CloseWindow();
            return;
        }
        const MeterPtr newMeter = meters.front();
        // A stored meter's new number moves its readings beside the window, under a progress
        // sheet; the window closes once they have moved, and stays as it was after a Cancel or a
        // failure.
        if (manager && Rules::RenumbersStoredMeter(*mMeter, *newMeter)) {
            const MeterPtr edited = mMeter;
            RenumberUnderSheet(this, *manager, edited, newMeter->Number(), newMeter,
                               [this, edited, newMeter](const meters::MeterManager::RenumberOutcome& outcome) {
                                   if (outcome.renumbered)
                                       Saved(edited, newMeter);
                               });
            return;
        }
        Saved(mMeter, newMeter);
        return;
    }
    if (!meters.empty()) {
        preferences::NativePreferenceKeys::LastTimezone.Set(preferences::NativeStore(), meters.front()->MtrClkTimezone());
        QList<MeterPtr> added;
        for (const MeterPtr& meter : meters) {
            if (manager)
                manager->UnPauseMeter(meter->Number());
            added << meter;
        }
        // An imported meter and its readings are stored together, before the meter is added,
        // under a sheet over this window: the window closes once the import has ended, and
        // stays after a refusal.
        if (dbImport) {
            const QPointer<WindowMeterInfo> self(this);
            const Imported imported = ImportData(meters.front());
            if (!self)
                return;
            // A refusal leaves the window as a refused save does: what was typed stays.
            if (imported == Imported::Refused)
                return;
            if (imported == Imported::Ended) {
                CloseWindow();
                return;
            }
        }
        hide();
        HandOver(std::vector<MeterPtr>(added.begin(), added.end()),
                 [&] { center.Post(std::make_shared<core::Notifications::Meter_Added>(added)); });
        return;
    }
    hide();
    CloseWindow();
}

void WindowMeterInfo::Saved(const MeterPtr& edited, const MeterPtr& newMeter)
{
    hide();
    if (const auto manager = MeterInfoServices::Manager()) {
        manager->UnPauseMeter(newMeter->Number());
        manager->UnPauseMeter(edited->Number());
        // The new meter keeps the row, and with it its readings and reports, also when its number
        // changed: it takes the place of the object this window was opened for, which reads no
        // more.
        if (edited != newMeter) {
            newMeter->SetPersistentObjectInterface_Id(edited->PersistentObjectInterface_Id());
            newMeter->TakeSecretsStateOf(*edited);
            edited->Pause();
        }
    }
    HandOver({newMeter}, [&] {
        core::NotificationCenterSingleton::NotificationManager().Post(
            std::make_shared<core::Notifications::Meter_Edited>(edited, newMeter));
    });
}

void WindowMeterInfo::HandOver(const std::vector<MeterPtr>& meters, const std::function<void()>& tell)
{
    // Without a meter manager nothing stores the meters, and no save will end.
    if (!MeterInfoServices::Manager() || meters.empty()) {
        tell();
        SavesEnded(meters, {});
        return;
    }
    // The saves not ended yet, and the refusals of those that have. They end on the main thread,
    // after the others have been told.
    auto waiting = std::make_shared<qsizetype>(qsizetype(meters.size()));
    auto failures = std::make_shared<QStringList>();
    const QPointer<WindowMeterInfo> self(this);
    const auto told = [self, meters, waiting, failures](const QString& failure) {
        if (!failure.isEmpty())
            failures->append(failure);
        if (--*waiting == 0 && self)
            self->SavesEnded(meters, *failures);
    };
    for (const MeterPtr& meter : meters)
        MeterInfoServices::SaveMeter(meter, told, this);
    tell();
}

void WindowMeterInfo::SavesEnded(const std::vector<MeterPtr>& meters, const QStringList& failures)
{
    if (failures.isEmpty() || meters.empty()) {
        CloseWindow();
        return;
    }
    platform::MessageRequest request;
    request.icon = platform::DialogIcon::Caution;
    if (mBulkMeters) {
        // The cloud meters ticked in the bulk window were not typed here: nothing to try again.
        request.message = Rules::SaveRefusedMessage(true);
        request.explanation = Rules::SaveRefusedExplanation(failures, true, false);
        CloseWindow();
        platform::Dialogs().ShowMessage(request);
        return;
    }
    // A meter whose row is stored (an edited one, or one imported with its readings) keeps it: the
    // window goes on with the meter as the manager holds it now (renumbered under the sheet, or
    // given its place back), paused again while an edit is open.
    const MeterPtr& handed = meters.front();
    const qint64 id = handed->PersistentObjectInterface_Id();
    const auto manager = MeterInfoServices::Manager();
    if (id > 0) {
        const MeterPtr held = manager ? manager->ReturnMeterById(id) : nullptr;
        mMeter = held ? held : handed;
        if (manager && !mAdds)
            manager->PauseMeter(mMeter->Number());
    }
    request.message = Rules::SaveRefusedMessage(id <= 0);
    request.explanation = Rules::SaveRefusedExplanation(failures, id <= 0, true);
    show();
    raise();
    activateWindow();
    request.parent = this;
    platform::Dialogs().ShowMessage(request);
}

std::vector<MeterPtr> WindowMeterInfo::RecreateMetersFromAllContainerControls()
{
    if (mBulkMeters) {
        const QString zone = preferences::NativePreferenceKeys::LastTimezone.Get(preferences::NativeStore());
        for (const MeterPtr& meter : *mBulkMeters)
            meter->SetMtrClkTimezone(zone);
        return *mBulkMeters;
    }
    const MeterPtr edited = GetSelfMeter();
    if (edited) {
        edited->LatestTimeOfUse.reset();
        edited->LatestSixMonthData.reset();
    }
    const MeterPtr meter = ContainerControlMeterInfoSetup1->ReturnMeter();
    if (!meter)
        return {};
    // An import builds a new meter: the file's row Id is not this database's.
    Rules::CarryOver(edited.get(), dbImport != nullptr, *meter);
    if (ContainerControlMeterInfoAdvanced1)
        for (const Panels panel : Rules::SavingPanels(meter->IsZTower()))
            PanelFor(panel)->SaveMeterInformation(meter);
    return {meter};
}

void WindowMeterInfo::Cancel()
{
    if (UserInterface_IsUIProcessing())
        return;
    LiftPause();
    CloseWindow();
}

void WindowMeterInfo::LiftPause()
{
    if (!mMeter || dbImport)
        return;
    // A window that closes after a newer one for the same meter has opened (it waited for a
    // dialog of its own) leaves the meter paused for that one.
    for (const WindowMeterInfo* other : OpenWindows())
        if (other != this && other->mMeter && !other->dbImport && other->mMeter->Number() == mMeter->Number())
            return;
    if (auto manager = MeterInfoServices::Manager())
        manager->UnPauseMeter(mMeter->Number());
}

bool WindowMeterInfo::ConfirmDiscardEdits()
{
    return AskOnSheet(QStringLiteral("Close without saving your changes?"),
                      QStringLiteral("Changes you have not saved with OK or sent to the meter will be lost."),
                      QStringLiteral("Discard Changes"), QStringLiteral("Keep Editing"), platform::DialogIcon::Caution,
                      true);  // a stray Return keeps the typing
}

bool WindowMeterInfo::AskOnSheet(const QString& message, const QString& explanation, const QString& action,
                                 const QString& cancel, platform::DialogIcon icon, bool cancelIsDefault)
{
    platform::MessageRequest question;
    question.message = message;
    question.explanation = explanation;
    question.actionButton = action;
    question.cancelButton = cancel;
    question.icon = icon;
    question.parent = this;
    question.sheet = true;
    question.cancelIsDefault = cancelIsDefault;
    return platform::Dialogs().ShowMessage(question) == platform::DialogResult::Action;
}

void WindowMeterInfo::CloseWindow()
{
    StopTimers();
    const QScopedValueRollback ending(mEnding, true);
    close();
}

void WindowMeterInfo::StopTimers()
{
    TimerIsMeterIdle->stop();
    TimerReadLatestData->stop();
    PanelSwitchTimer->stop();
}

void WindowMeterInfo::closeEvent(QCloseEvent* event)
{
    const bool shuttingDown = core::App() && core::App()->ShutdownStarted();
    const bool quitting = shuttingDown || controls::WindowMenuWindow::ClosingForQuit();
    if (IsExporting() || mImportWork.IsValid()) {
        // A meter file being written or read in beside the window is stopped by its sheet's
        // Cancel; only a quit (or the window's own end) closes the window under it, and stops it.
        if (!mEnding && !quitting) {
            event->ignore();
            return;
        }
        mExportWork.Cancel();
        mImportWork.Cancel();
    }
    if (!mEnding) {
        // Ctrl+W, the title bar's close and a quit end the window as Cancel does: not while it
        // talks to the meter, and not before the user lets go of what was typed. Once the program
        // is ending nothing is asked and nothing waits.
        if ((!quitting && UserInterface_IsUIProcessing()) ||
            (!shuttingDown && mEdits->Touched() && !ConfirmDiscardEdits())) {
            event->ignore();
            return;
        }
        LiftPause();
        StopTimers();
    }
    for (MeterInfoContainer* panel : Containers())
        panel->ClosePanel();
    controls::WindowMenuWindow::closeEvent(event);
}

void WindowMeterInfo::ContainerControlMeterInfoSetup1_BulkNimboMetersFound(const NimboMeterList& meters)
{
    core::LogTracers::NimboMtrCfgGrpTrc().Debug(
        QStringLiteral("WindowMeterInfo.ContainerControlMeterInfoSetup1.BulkNimboMetersFound"),
        QStringLiteral("Call WindowBulkMeters.ShowNimboMeters"));
    const NimboMeterList ticked = MeterInfoServices::ChooseBulkMeters(this, meters);
    core::LogTracers::NimboMtrCfgGrpTrc().Debug(
        QStringLiteral("WindowMeterInfo.ContainerControlMeterInfoSetup1.BulkNimboMetersFound"),
        QStringLiteral("mBulkMeters has {0} mtrs"), qint64(ticked.size()));
    if (ticked.empty())
        return;
    std::vector<MeterPtr> bulk;
    for (const auto& meter : ticked)
        bulk.push_back(meter);
    mBulkMeters = bulk;
    Save(true);
}

void WindowMeterInfo::ContainerControlMeterInfoSetup1_TimezoneSelected(const QString& zoneName, const QString& zoneText)
{
    // Zones chosen while the panel appears or is filled from the meter are not the user's choice.
    if (!ContainerControlMeterInfoSetup1->NowFullyVisible || ContainerControlMeterInfoSetup1->UpdatingDisplay())
        return;
    const MeterPtr meter = GetSelfMeter();
    if (!meter || !Rules::AsksAboutZoneChange(Rules::KindOf(*meter)))
        return;
    const std::optional<double> offset = Rules::MovedClockOffset(QDateTime::currentDateTime(), meter->MtrClkTimezone(), zoneName);
    if (!offset)
        return;
    if (!AskOnSheet(Rules::ClockAdjustMessage(meter->Name(), meter->MtrClkTimezone(), zoneName), QString(),
                    QStringLiteral("Fix Now"), QStringLiteral("Ignore"), platform::DialogIcon::Note))
        return;
    if (auto* general = qobject_cast<ContainerControlMeterInfoGeneral*>(ContainerControlMeterInfoGeneral1)) {
        core::Date nowInZone;
        nowInZone.SetGMTOffset(*offset);
        general->SetMeterDateInfoCache(nowInZone, zoneName, zoneText);
    }
    meter->SetMtrClkTimezone(zoneName);
    ShowPanel(General);
}

}  // namespace lumo::ui::meterinfo
