/*
 * Runs the form on which a meter's connection, number, model, read interval and time zone are
 * entered, with one tab each for USB, network and cloud meters. CreateControls builds everything
 * and wires the events last; Event_Opening then fills the lists and puts the form in the adding
 * state. Showing a meter, from the window or from the preconfigured list, goes through
 * EditMeterInitUserInput, which switches to the editing state and copies the meter into the
 * fields. The handlers read that state and a few flags to tell the user's input from values set by
 * code. Short timers delay work that follows typing or becoming visible.
 */
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"

#include "app/help/HelpButton.h"
#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/trace/LogTracers.h"
#include "meters/LocalMeter.h"
#include "meters/MeterModel.h"
#include "meters/MeterPreferences.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "platform/DialogService.h"
#include "platform/SerialPortList.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "storage/LumoDatabase.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabOrder.h"
#include "ui/controls/TabPanelController.h"
#include "ui/meterinfo/MeterVariant.h"
#include "ui/meterinfo/SetupRules.h"
#include "ui/meterinfo/WindowMeterInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>

#include <utility>

namespace lumo::ui::meterinfo {

using namespace controls;
using namespace controls::CrossPlatformControls;

namespace {
// Doubles as the sign that the user has not named the meter yet: a name equal to this text may be
// replaced by "Meter" and the number.
const QString kDefaultName = QStringLiteral("Default Name");

// The parent owns the label, so callers may drop the returned pointer, as the page captions do.
CrossPlatformLabel* Label(QWidget* parent, const QString& name, const QString& text, const QRect& place)
{
    auto* label = new CrossPlatformLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    return label;
}

// Returns the control with its own type, so that creating, naming and placing it fit in one
// assignment.
template <class Control>
Control* Place(Control* control, const QString& name, const QRect& place)
{
    control->setObjectName(name);
    control->setGeometry(place);
    return control;
}

// Only sets the timer up; it does not run until someone calls start.
QTimer* Timer(QObject* parent, const QString& name, int periodMs, bool singleShot)
{
    auto* timer = new QTimer(parent);
    timer->setObjectName(name);
    timer->setInterval(periodMs);
    timer->setSingleShot(singleShot);
    return timer;
}

// Microseconds since the computer started, as the framework's microsecond clock counts them.
double Microseconds()
{
    // The clock starts at the first call, so a single reading means little and callers should
    // compare two. Dividing nanoseconds by 1000 keeps fractions: 2,500 ns reads as 2.5.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return double(clock.nsecsElapsed()) / 1000.0;
}
}  // namespace

QString ContainerControlMeterInfoSetup::DefaultTessioAddress()
{
    return QStringLiteral("192.168.1.100");
}

// Hands out a reference to one flag that lives as long as the program, so all panels share it and
// a caller can change it by assignment.
bool& ContainerControlMeterInfoSetup::ToggleVisibility()
{
    static bool toggle = false;
    return toggle;
}

ContainerControlMeterInfoSetup::ContainerControlMeterInfoSetup(QWidget* parent) : MeterInfoContainer(parent)
{
    resize(600, 400);
    CreateControls();
}

ContainerControlMeterInfoSetup::~ContainerControlMeterInfoSetup()
{
    // Event_Closing does this too; here it covers a panel destroyed without being closed, which
    // must not stay registered.
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

// Creates the controls with their design values, chains the keyboard order, connects the events
// and starts the timers, in that order. Values set before the connections cannot trigger this
// panel's handlers.
void ContainerControlMeterInfoSetup::CreateControls()
{
    LabelMeterName = Label(this, QStringLiteral("LabelMeterName"), QStringLiteral("Meter Name:"), {20, 134, 101, 20});
    TextFieldMeterName = Place(new CrossPlatformTextField(this), QStringLiteral("TextFieldMeterName"), {125, 133, 424, 22});
    TextFieldMeterName->SetText(kDefaultName);
    LabelPreconfigured =
        Label(this, QStringLiteral("LabelPreconfigured"), QStringLiteral("Preconfigured:"), {20, 359, 101, 20});
    // One of the six controls that stay hidden until tmrShowOrHidePreconfiguredList_Action shows
    // them as a group.
    LabelPreconfigured->hide();
    PopupMenuPreconfigured = Place(new PopupMenuBase(this), QStringLiteral("PopupMenuPreconfigured"), {125, 359, 455, 20});
    PopupMenuPreconfigured->hide();
    PopupMenuMeterModel = Place(new PopupMenuBase(this), QStringLiteral("PopupMenuMeterModel"), {125, 199, 455, 20});
    LabelLocalMeterType = Label(this, QStringLiteral("LabelLocalMeterType"), QStringLiteral("Meter Model:"), {20, 200, 101, 20});
    ComboBoxMeterNumber = Place(new ComboBoxBase2(this), QStringLiteral("ComboBoxMeterNumber"), {125, 167, 455, 22});
    ComboBoxMeterNumber->setAccessibleName(QStringLiteral("Meter Number"));
    LabelMeterNumber = Label(this, QStringLiteral("LabelMeterNumber"), QStringLiteral("Meter Number:"), {20, 167, 101, 20});
    PopupMenuReadInterval = Place(new PopupMenuBase(this), QStringLiteral("PopupMenuReadInterval"), {125, 231, 455, 20});
    LabelReadInterval1 = Label(this, QStringLiteral("LabelReadInterval1"), QStringLiteral("Read Interval:"), {20, 232, 101, 20});
    // A single shot that is restarted at each change of the number, so its action runs once the
    // text has been still for 100 ms.
    tmrReadIntervalForNimboMeter = Timer(this, QStringLiteral("tmrReadIntervalForNimboMeter"), 100, true);
    // Repeats every half second to look for the Alt key, since no event tells the panel that it is
    // held.
    tmrShowOrHidePreconfiguredList = Timer(this, QStringLiteral("tmrShowOrHidePreconfiguredList"), 500, false);
    LabelIsChecksumEnabled =
        Label(this, QStringLiteral("LabelIsChecksumEnabled"), QStringLiteral("Checksum:"), {20, 327, 101, 20});
    LabelIsChecksumEnabled->hide();
    CheckBoxIsChecksumEnabled = Place(new CrossPlatformCheckBox(QStringLiteral("Enabled"), this),
                                      QStringLiteral("CheckBoxIsChecksumEnabled"), {125, 327, 80, 20});
    CheckBoxIsChecksumEnabled->SetValue(true);
    CheckBoxIsChecksumEnabled->hide();
    CountryMenu = Place(new CrossPlatformPopupMenu2(this), QStringLiteral("CountryMenu"), {125, 263, 455, 20});
    CountryMenu->setAccessibleName(QStringLiteral("Country"));
    TimezoneMenu = Place(new CrossPlatformPopupMenu2(this), QStringLiteral("TimezoneMenu"), {125, 296, 352, 20});
    TimezoneMenu->setAccessibleName(QStringLiteral("Time Zone"));
    TimezoneMenu->setEnabled(false);
    LabelCountry = Label(this, QStringLiteral("LabelCountry"), QStringLiteral("Country:"), {20, 264, 101, 20});
    LabelTimezone = Label(this, QStringLiteral("LabelTimezone"), QStringLiteral("Time Zone:"), {20, 296, 101, 20});
    // mLookup owns the object and MeterLookup is a plain pointer to it, so replacing mLookup would
    // leave MeterLookup and the connections below behind.
    mLookup = MeterInfoServices::MakeLookup(this);
    MeterLookup = mLookup.get();
    MeterLookup->setObjectName(QStringLiteral("MeterLookup"));
    OverrideNimboServer = Place(new CrossPlatformCheckBox(QStringLiteral("Override Nimbo Server:"), this),
                                QStringLiteral("OverrideNimboServer"), {217, 327, 160, 20});
    OverrideNimboServer->hide();
    OverrideNimboServer->setEnabled(false);
    OverrideNimboServerAddress =
        Place(new CrossPlatformTextField(this), QStringLiteral("OverrideNimboServerAddress"), {378, 325, 202, 22});
    OverrideNimboServerAddress->hide();
    OverrideNimboServerAddress->setEnabled(false);
    // Its caption is the check box before it, not a label.
    OverrideNimboServerAddress->setAccessibleName(QStringLiteral("Override Nimbo Server"));
    TabPanelLocalOrRemote =
        Place(new LumoTabPanelController(this), QStringLiteral("TabPanelLocalOrRemote"), {20, 17, 560, 109});
    // The pages are a sibling of the tab control laid over its area, not its child. The control
    // learns of them through GetPagePanel.
    TabPanelLocalOrRemotePanels =
        Place(new QStackedWidget(this), QStringLiteral("TabPanelLocalOrRemotePanels"), {28, 44, 544, 80});
    // The page order has to match the tab headings set below: 0 USB, 1 network, 2 cloud. Handlers
    // all over this class compare the tab value with these numbers.
    QWidget* pages[3];
    for (int page = 0; page < 3; ++page) {
        pages[page] = new QWidget(TabPanelLocalOrRemotePanels);
        TabPanelLocalOrRemotePanels->addWidget(pages[page]);
    }
    TabPanelLocalOrRemotePanels->setCurrentIndex(0);
    // Page places are given at the panel's coordinates; the pages sit at the page panel's.
    auto onPage = [](const QRect& place) { return place.translated(-28, -44); };

    // onPage turns panel coordinates into page coordinates: (158, 64) becomes (130, 20).
    PopupMenuLocalSerialPort =
        Place(new PopupMenuBase2(pages[0]), QStringLiteral("PopupMenuLocalSerialPort"), onPage({158, 64, 380, 20}));
    PopupMenuLocalSerialPort->setAccessibleName(QStringLiteral("Serial Port"));
    Label(pages[0], QStringLiteral("LabelLocalMeterPort"), QStringLiteral("Serial Port:"), onPage({36, 65, 119, 20}));
    NumberFieldRemoteMeterPort =
        Place(new NumberField(pages[1]), QStringLiteral("NumberFieldRemoteMeterPort"), onPage({157, 90, 79, 22}));
    NumberFieldRemoteMeterPort->AllowDecimals = false;
    NumberFieldRemoteMeterPort->MaxDecimals = 2;
    NumberFieldRemoteMeterPort->SetText(QStringLiteral("50000"));
    NumberFieldRemoteMeterPort->setAccessibleName(QStringLiteral("Tessio Port"));
    Label(pages[1], QStringLiteral("LabelRemoteMeterPort"), QStringLiteral("Tessio Port:"), onPage({35, 91, 119, 20}));
    TextFieldRemoteMeterAddress =
        Place(new CrossPlatformTextField(pages[1]), QStringLiteral("TextFieldRemoteMeterAddress"), onPage({157, 56, 381, 22}));
    TextFieldRemoteMeterAddress->SetText(DefaultTessioAddress());
    TextFieldRemoteMeterAddress->setAccessibleName(QStringLiteral("Tessio Address"));
    Label(pages[1], QStringLiteral("LabelRemoteMeterAddress"), QStringLiteral("Tessio Address:"), onPage({35, 57, 119, 20}));
    // The array index equals the button's id in ReadsToPullGroup: 0 for all available reads, 1 for
    // the latest only. Both buttons carry the same object name, so a lookup by name cannot tell
    // them apart.
    RadioNimboMeterReadsToPull[1] = Place(new QRadioButton(QStringLiteral("Latest Read Only"), pages[2]),
                                          QStringLiteral("RadioNimboMeterReadsToPull"), onPage({387, 90, 138, 20}));
    RadioNimboMeterReadsToPull[0] = Place(new QRadioButton(QStringLiteral("All Available Reads (up to 1000)"), pages[2]),
                                          QStringLiteral("RadioNimboMeterReadsToPull"), onPage({145, 90, 234, 20}));
    ReadsToPullGroup = new CrossPlatformRadioGroup(this);
    ReadsToPullGroup->addButton(RadioNimboMeterReadsToPull[0], 0);
    ReadsToPullGroup->addButton(RadioNimboMeterReadsToPull[1], 1);
    ReadsToPullGroup->SetValue(0);
    Label(pages[2], QStringLiteral("LabelNimboMeterReadsToPull"), QStringLiteral("Reads To Pull:"), onPage({40, 90, 102, 20}));
    ComboBoxNimboMeterApiKey =
        Place(new ComboBoxCheckInputBase(pages[2]), QStringLiteral("ComboBoxNimboMeterApiKey"), onPage({132, 64, 336, 20}));
    ComboBoxNimboMeterApiKey->setAccessibleName(QStringLiteral("User Key"));
    Label(pages[2], QStringLiteral("LabelNimboMeterAPIKey"), QStringLiteral("User Key:"), onPage({40, 64, 78, 20}));
    // Across the whole page, so that the advice shows whole at the platform's font sizes.
    LabelUserKeyInputAdvice =
        Place(new QLabel(QStringLiteral("Please paste the key info instead of typing to avoid mistakes."), pages[2]),
              QStringLiteral("LabelUserKeyInputAdvice"), onPage({28, 44, 544, 20}));
    LabelUserKeyInputAdvice->setAlignment(Qt::AlignCenter);
    LabelUserKeyInputAdvice->setStyleSheet(QStringLiteral("color: rgb(4, 51, 255);"));
    QFont adviceFont = LabelUserKeyInputAdvice->font();
    adviceFont.setPointSize(11);
    LabelUserKeyInputAdvice->setFont(adviceFont);
    FindAllNimboMetersButton = Place(new CrossPlatformPushButton2(QStringLiteral("Add..."), pages[2]),
                                     QStringLiteral("FindAllNimboMetersButton"), onPage({480, 65, 80, 20}));
    // Stops Enter in another field from pressing this button when the panel sits in a dialog.
    FindAllNimboMetersButton->setAutoDefault(false);
    QWidget* generalHelp =
        app::help::HelpButton(this, QStringLiteral("info_meter_general"), {558, 134, 20, 20});
    QWidget* serialHelp =
        app::help::HelpButton(pages[0], QStringLiteral("info_meter_serial_port"), onPage({545, 64, 20, 20}));
    QWidget* tessioHelp = app::help::HelpButton(pages[1], QStringLiteral("info_meter_tessio_address"),
                                               onPage({545, 57, 20, 20}));
    QWidget* nimboHelp =
        app::help::HelpButton(pages[2], QStringLiteral("info_meter_info_nimbo"), onPage({545, 90, 20, 20}));
    currentTimezoneInfo =
        Label(this, QStringLiteral("currentTimezoneInfo"), QStringLiteral("UTC+00:00"), {481, 296, 99, 20});
    currentTimezoneInfo->setAlignment(Qt::AlignCenter);
    currentTimezoneInfo->setStyleSheet(QStringLiteral("color: rgb(127, 127, 127);"));
    // This timer and the next run the same action, one after 250 ms and the other after 3 seconds.
    tmrNimboApiKeyUsrInput = Timer(this, QStringLiteral("tmrNimboApiKeyUsrInput"), 250, true);
    tmrNimboApiKeyUsrKeyInput = Timer(this, QStringLiteral("tmrNimboApiKeyUsrKeyInput"), 3000, true);
    tmrWaitForFullyVisible = Timer(this, QStringLiteral("tmrWaitForFullyVisible"), 20, true);

    // The keyboard order is the reading order: the connection tabs at the top and each page's
    // controls row by row, then the form below them, each help button after the control on its
    // row. The window opens on the name.
    controls::ChainTabOrder({TabPanelLocalOrRemote->Header(),
                             PopupMenuLocalSerialPort,
                             serialHelp,
                             TextFieldRemoteMeterAddress,
                             tessioHelp,
                             NumberFieldRemoteMeterPort,
                             ComboBoxNimboMeterApiKey,
                             FindAllNimboMetersButton,
                             RadioNimboMeterReadsToPull[0],
                             RadioNimboMeterReadsToPull[1],
                             nimboHelp,
                             TextFieldMeterName,
                             generalHelp,
                             ComboBoxMeterNumber,
                             PopupMenuMeterModel,
                             PopupMenuReadInterval,
                             CountryMenu,
                             TimezoneMenu,
                             CheckBoxIsChecksumEnabled,
                             OverrideNimboServer,
                             OverrideNimboServerAddress,
                             PopupMenuPreconfigured});
    TextFieldMeterName->setFocus();

    // The event wiring, once every control has its design values.
    connect(PopupMenuPreconfigured, &PopupMenuBase::Open, this, [this] { PopupMenuPreconfigured_Open(); });
    connect(PopupMenuPreconfigured, &PopupMenuBase::Change, this, [this] { PopupMenuPreconfigured_Change(); });
    connect(PopupMenuMeterModel, &PopupMenuBase::Open, this, [this] { PopupMenuMeterModel->Reload(true); });
    connect(PopupMenuMeterModel, &PopupMenuBase::Change, this, [this] { PopupMenuMeterModel_Change(); });
    connect(PopupMenuMeterModel, &PopupMenuBase::LoadData, this, [this] { PopupMenuMeterModel_LoadData(); });
    // eventFilter reads ComboBoxNimboMeterApiKey on every event it sees, so no filter may be
    // installed before that box exists.
    ComboBoxMeterNumber->installEventFilter(this);
    if (ComboBoxMeterNumber->lineEdit())
        ComboBoxMeterNumber->lineEdit()->installEventFilter(this);
    // Set only on the user's own typing, so that a number filled in by code brings no complaint
    // when the box loses focus.
    connect(ComboBoxMeterNumber, &ComboBoxBase2::ChangedByUser, this, [this] { mNumberTypedByUser = true; });
    connect(PopupMenuMeterModel, &PopupMenuBase::ChangedByUser, this, [this] { mModelChosenByUser = true; });
    connect(ComboBoxMeterNumber, &ComboBoxBase2::TextChanged, this, [this] { ComboBoxMeterNumber_TextChanged(); });
    // Qt sends activated only for a choice made by the user, so filling the list or setting its
    // row in code does not start a lookup.
    connect(ComboBoxMeterNumber, &QComboBox::activated, this, [this] { ComboBoxMeterNumber_SelectionChanged(); });
    connect(PopupMenuReadInterval, &PopupMenuBase::LoadData, this, [this] { PopupMenuReadInterval_LoadData(); });
    connect(tmrReadIntervalForNimboMeter, &QTimer::timeout, this, [this] { tmrReadIntervalForNimboMeter_Action(); });
    connect(tmrShowOrHidePreconfiguredList, &QTimer::timeout, this, [this] { tmrShowOrHidePreconfiguredList_Action(); });
    connect(CheckBoxIsChecksumEnabled, &CrossPlatformCheckBox::Action, this, [this] { CheckBoxIsChecksumEnabled_Action(); });
    connect(CountryMenu, &CrossPlatformPopupMenu2::Change, this, [this] { CountryMenu_SelectionChanged(); });
    connect(TimezoneMenu, &CrossPlatformPopupMenu2::Change, this, [this] { TimezoneMenu_SelectionChanged(); });
    connect(MeterLookup, &NimboMeterLookup::IntervalReceived, this,
            [this](qint64 number, qint64 interval) { MeterLookup_IntervalReceived(number, interval); });
    connect(MeterLookup, &NimboMeterLookup::MetersFound, this,
            [this](const NimboMeterList& meters) { MeterLookup_MetersFound(meters); });
    connect(MeterLookup, &NimboMeterLookup::Error, this,
            [this](qint64 method, const QString& message) { MeterLookup_Error(method, message); });
    connect(OverrideNimboServer, &CrossPlatformCheckBox::Action, this, [this] { OverrideNimboServer_Action(); });
    connect(OverrideNimboServerAddress, &CrossPlatformTextField::TextChange, this,
            [this] { OverrideNimboServerAddress_TextChange(); });
    connect(TabPanelLocalOrRemote, &LumoTabPanelController::Change, this, [this] { TabPanelLocalOrRemote_Change(); });
    // The tab control asks for its pages and headings through these callbacks when it needs them,
    // so they must be set before Event_Opening has it paint its header.
    TabPanelLocalOrRemote->GetPagePanel.Set([this] { return TabPanelLocalOrRemotePanels; });
    TabPanelLocalOrRemote->GetPanelHeadings.Set([]() -> std::optional<QStringList> {
        return QStringList{QStringLiteral("USB"), QStringLiteral("Tessio"), QStringLiteral("Nimbo")};
    });
    connect(PopupMenuLocalSerialPort, &PopupMenuBase2::LoadData, this, [this] { PopupMenuLocalSerialPort_LoadData(); });
    connect(PopupMenuLocalSerialPort, &CrossPlatformPopupMenu2::SelectionChanged, this, [](const QString& item) {
        core::LogTracers::PopupMenuBaseGrpTrc().Debug(
            QStringLiteral("ContainerControlMeterInfoSetup.PopupMenuLocalSerialPort.SelectionChanged"),
            QStringLiteral("item {0}:{1}"), item, item);
    });
    connect(ComboBoxNimboMeterApiKey, &ComboBoxBase2::TextChanged, this, [this] { ComboBoxNimboMeterApiKey_TextChanged(); });
    // The filter sits on both the inner edit and the box: key presses are watched on the edit,
    // mouse clicks on either.
    if (ComboBoxNimboMeterApiKey->lineEdit())
        ComboBoxNimboMeterApiKey->lineEdit()->installEventFilter(this);
    ComboBoxNimboMeterApiKey->installEventFilter(this);
    connect(FindAllNimboMetersButton, &CrossPlatformPushButton2::Pressed, this, [this] { FindAllNimboMetersButton_Pressed(); });
    connect(tmrNimboApiKeyUsrInput, &QTimer::timeout, this, [this] { tmrNimboApiKeyUsr_Action(); });
    connect(tmrNimboApiKeyUsrKeyInput, &QTimer::timeout, this, [this] { tmrNimboApiKeyUsr_Action(); });
    connect(tmrWaitForFullyVisible, &QTimer::timeout, this, [this] { NowFullyVisible = true; });

    // Timers that run from the panel's creation.
    tmrShowOrHidePreconfiguredList->start();
    // The three timers from here on are single shots and fire once per start; the one above keeps
    // repeating.
    tmrNimboApiKeyUsrInput->start();
    tmrNimboApiKeyUsrKeyInput->start();
    tmrWaitForFullyVisible->start();
}

// ---------------------------------------------------------------- opening, filling, closing

void ContainerControlMeterInfoSetup::OpenPopup(QWidget* popup)
{
    // A control opens with its panel, shown or not: its opening steps (LoadData, Open) run now.
    QShowEvent opening;
    // sendEvent delivers at once, so the list is filled when this returns. Posting would not do,
    // because the event lives on the stack.
    QCoreApplication::sendEvent(popup, &opening);
}

// Gives the listing taken by Event_Opening while one is held, and otherwise lists the ports
// afresh.
std::vector<platform::SerialPortEntry> ContainerControlMeterInfoSetup::PortsPresent() const
{
    return mPortsAtOpening ? *mPortsAtOpening : platform::SerialPortList::Ports();
}

// Fills the lists, restores the last time zone and enters the adding state. A meter to be edited
// has to be shown after this, since AddMeterInitUserInput would otherwise undo the editing state.
void ContainerControlMeterInfoSetup::Event_Opening()
{
    TabPanelLocalOrRemote->PaintHeaderForLayout();  // the tab controller learns its headings
    // Listing the ports walks every tty the system has: the two lists that show them at the
    // opening take one listing.
    mPortsAtOpening = platform::SerialPortList::Ports();
    OpenPopup(PopupMenuPreconfigured);
    OpenPopup(PopupMenuMeterModel);
    OpenPopup(PopupMenuReadInterval);
    OpenPopup(PopupMenuLocalSerialPort);
    // Dropping the listing makes later loads look again, so that a port plugged in after the
    // opening can appear.
    mPortsAtOpening.reset();
    ComboBoxNimboMeterApiKey_Opening();
    emit Opening();
    ShowTimezoneInUI(
        ZoneForNewMeter(preferences::NativePreferenceKeys::LastTimezone.Get(preferences::NativeStore())));
    AddMeterInitUserInput();
    ResetNimboMeterApiKeyCB();
    // From here until Event_Closing, a discovered meter number is written straight into the form
    // by Notify.
    core::NotificationCenterSingleton::NotificationManager()
        .AddReceiver<core::Notifications::Discovered_Meter_Number_Change>(this);
}

// Stops pending work and the number notifications, so that a number discovered later does not
// alter a closed form.
void ContainerControlMeterInfoSetup::Event_Closing()
{
    tmrNimboApiKeyUsrInput->stop();  // the key box closes with the panel
    tmrWaitForFullyVisible->stop();
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

void ContainerControlMeterInfoSetup::Event_DisplayMeterInformation(const MeterPtr& meter)
{
    EditMeterInitUserInput({meter});
}

// Marks the form as adding a meter. TabPanelLocalOrRemote_Change relies on this state to prepare
// the cloud page when its tab is chosen.
void ContainerControlMeterInfoSetup::AddMeterInitUserInput()
{
    core::LogTracers::MtrCfgGrpTrc().Debug(QStringLiteral("ContainerControlMeterInfoSetup.AddMeterInitUserInput"),
                                           QStringLiteral("set mAddEditMeterState = AddMeter"));
    mAddEditMeterState = AddMeter;
    TabPanelLocalOrRemote->SetEnable(true);
}

// Copies the first meter of the list into the form and ignores the rest. An empty list or a null
// first entry changes nothing, not even the state. The state is set before the fields, because the
// tab change at the end runs a handler that reads it.
void ContainerControlMeterInfoSetup::EditMeterInitUserInput(const std::vector<MeterPtr>& meters)
{
    const QString scope = QStringLiteral("ContainerControlMeterInfoSetup.EditMeterInitUserInput");
    core::LogTracers::MtrCfgGrpTrc().Debug(scope, QStringLiteral("entry mts.Count:{0}"), qint64(meters.size()));
    if (meters.empty() || !meters.front())
        return;
    const MeterPtr meter = meters.front();
    core::LogTracers::MtrCfgGrpTrc().Debug(scope, QStringLiteral("meter {0}"), meter->Number());
    mAddEditMeterState = EditMeter;
    TextFieldMeterName->SetText(meter->Name());
    SetMeterNumber(meter->Number());
    ComboBoxMeterNumber->setEnabled(true);
    ComboBoxMeterNumber->TextInputDisabled = false;
    PopupMenuMeterModel->setEnabled(true);
    // The rows have to be in place before one can be selected by name below.
    PopupMenuMeterModel->Reload(true);
    if (const auto model = meters::MeterModel::ReturnModel(meter->Model()))
        PopupMenuMeterModel->SelectValue(model->Name());
    else
        PopupMenuMeterModel->SetListIndex(-1);
    // Finding and adding further meters has no place while one existing meter is edited.
    FindAllNimboMetersButton->hide();
    TabPanelLocalOrRemote->SetEnable(true);
    // These defaults suit a USB or network meter; the cloud branch replaces both. A meter of none
    // of the three classes ends on tab 0.
    qint64 target = 0;
    qint64 minimum = 1;
    if (auto* local = dynamic_cast<meters::LocalMeter*>(meter.get())) {
        // The baud rate is taken over for this kind of meter alone; for others mBaudRate keeps its
        // value.
        if (meter->IsZTower())
            mBaudRate = local->BaudRate;
        // The stored path stands for the port, listed or not: saving keeps it.
        const QString path = local->SerialPortPath();
        if (PopupMenuLocalSerialPort->HasRowTag(path)) {
            core::LogTracers::MtrCfgGrpTrc().Debug(scope, QStringLiteral("selected port {0}"), path);
        } else {
            // The row's text tells the user the port is absent, while its tag carries the real
            // path, which is what the selection below goes by.
            PopupMenuLocalSerialPort->AddValueWithRowTag(QStringLiteral("Serial Port Not Connected"), path);
            core::LogTracers::MtrCfgGrpTrc().Debug(scope, QStringLiteral("added missing port to selection {0}"), path);
        }
        PopupMenuLocalSerialPort->SelectValueBasedOnRowTag(path);
        // An existing USB or network meter cannot be turned into a cloud meter here. The tab is
        // switched off after SetEnable(true) above, so that the general call does not come last.
        TabPanelLocalOrRemote->SetTabEnable(2, false);
        target = 0;
    } else if (auto* remote = dynamic_cast<meters::RemoteMeter*>(meter.get())) {
        TextFieldRemoteMeterAddress->SetText(remote->Address());
        NumberFieldRemoteMeterPort->SetValue(remote->Port());
        TabPanelLocalOrRemote->SetTabEnable(2, false);
        target = 1;
    } else if (auto* cloud = dynamic_cast<meters::NimboMeter*>(meter.get())) {
        core::LogTracers::NimboMtrCfgGrpTrc().Debug(scope, QStringLiteral("Nimbo meter {0}"), meter->Number());
        // The panel may have no owning window, so the owner is tested before it is used.
        if (WindowMeterInfo* owner = Owner())
            owner->UserInterface_SetUIToProcessing(false, QString());
        nimbometertype = meter->Type();
        EditNimboMeterInitUserInput({meter});
        // The interval never drops below 1: a stored 0 becomes 1, while 60 stays 60.
        minimum = cloud->MinReadInterval() < 1 ? 1 : cloud->MinReadInterval();
        target = 2;
    }
    // The list is loaded with the minimum found above, so this has to follow the branches on the
    // meter's class.
    LoadReadIntervalData(minimum);
    mMinReadIntervalInSeconds = minimum;
    // Loading a meter whose checksum is off would otherwise look like the user unticking the box
    // and bring up the confirmation. The flag goes back on right after the value is set.
    mIsCheckboxActionEnabled = false;
    CheckBoxIsChecksumEnabled->SetValue(meter->IsChecksumEnabled);
    mIsCheckboxActionEnabled = true;
    ShowTimezoneInUI(meter->MtrClkTimezone());
    core::LogTracers::NimboMtrCfgGrpTrc().Debug(scope, QStringLiteral("set tab panel from {0} to {1} for meter {2}"),
                                                TabPanelLocalOrRemote->Value(), target, meter->Number());
    // Setting the tab only when it differs avoids a needless change. The state is already
    // EditMeter here, so the change handler does not prepare the cloud page for a new meter.
    if (TabPanelLocalOrRemote->Value() != target)
        TabPanelLocalOrRemote->SetValue(target);
}

void ContainerControlMeterInfoSetup::SwitchToSettingsTab(qint64 tab)
{
    TabPanelLocalOrRemote->SetValue(tab);
}

// Clears NowFullyVisible on every change and lets it become true only 20 ms after showing. Hiding
// stops the timer, so a quick show and hide cannot leave the flag set.
void ContainerControlMeterInfoSetup::PreVisibleChangeSetup(bool showing, const QVariantList&)
{
    NowFullyVisible = false;
    if (showing) {
        tmrWaitForFullyVisible->setSingleShot(true);
        tmrWaitForFullyVisible->start();
    } else {
        tmrWaitForFullyVisible->stop();
    }
}

// Takes the number from the first value of the notification and ignores one without values. A name
// the user has already changed is kept; the default one becomes, for number 27, "Meter 27".
void ContainerControlMeterInfoSetup::Notify(const core::Notification& notification)
{
    if (!notification.Is<core::Notifications::Discovered_Meter_Number_Change>())
        return;
    const auto values = notification.Data();
    if (!values || values->isEmpty())
        return;
    const qint64 number = values->first().toLongLong();
    SetMeterNumber(number);
    if (TextFieldMeterName->Text() == kDefaultName)
        TextFieldMeterName->SetText(QStringLiteral("Meter ") + QString::number(number));
}

// ---------------------------------------------------------------- model, number, tabs, checksum

void ContainerControlMeterInfoSetup::PopupMenuMeterModel_LoadData()
{
    // The list can be loaded many times, as it reloads when the menu opens; without this the rows
    // would pile up.
    PopupMenuMeterModel->RemoveAllRows();
    // This is the order shown to the user, not a numeric one. Each row carries its model number as
    // a qint64 tag, and a number without a known model is left out.
    for (qint64 value : {11, 12, 13, 2, 1, 10, 9, 3, 4, 6, 5}) {
        if (const auto model = meters::MeterModel::ReturnModel(value))
            PopupMenuMeterModel->AddRow(model->Name(), QVariant::fromValue<qint64>(value));
    }
    PopupMenuMeterModel->SetListIndex(0);
}

// Holds the cloud tab to models of versions 3, 4 and 5. On the other two tabs each model is
// accepted.
void ContainerControlMeterInfoSetup::PopupMenuMeterModel_Change()
{
    const QVariant tag = PopupMenuMeterModel->ReturnSelectedRowTagValue();
    // No row selected, as after SetListIndex(-1), gives an invalid tag and nothing to check.
    if (!tag.isValid())
        return;
    if (TabPanelLocalOrRemote->Value() != 2)
        return;
    const auto model = meters::MeterModel::ReturnModel(tag.toLongLong());
    if (!model || model->IsV3() || model->IsV4() || model->IsV5())
        return;
    platform::MessageRequest request;
    request.message = QStringLiteral("Nimbo Meters Are Only Available For v.3, v.4 and v.5 Meters");
    request.parent = window();
    platform::Dialogs().ShowMessage(request);
    // Selection goes by the row's text, so this must equal the name that
    // PopupMenuMeterModel_LoadData gives the row.
    PopupMenuMeterModel->SelectValue(QStringLiteral("Vantrel-Travex Pulse v.4"));
}

void ContainerControlMeterInfoSetup::ComboBoxMeterNumber_TextChanged()
{
    // start on a running timer begins its 100 ms again, so fast typing leads to a single run after
    // the last key.
    tmrReadIntervalForNimboMeter->setSingleShot(true);
    tmrReadIntervalForNimboMeter->start();
    bool ok = false;
    // Text that is not a whole number, or is too large for 64 bits, leaves ok false and skips the
    // checks. A negative number becomes huge in the cast: -1 turns into 18446744073709551615.
    const qint64 number = ComboBoxMeterNumber->currentText().toLongLong(&ok);
    // A number being typed is checked when the box is left or the meter saved, not at every key:
    // a valid number may start with zeros, and a half-typed one is no mistake yet.
    if (ok && meters::Meter::IsValidMeterNum(quint64(number))) {
        CheckModelForNumber();
        InitialiseOverrideStuff();
    }
}

// Words the message by what was entered: blank text asks for a number, while "abc" is quoted back
// as not valid together with the allowed range.
void ContainerControlMeterInfoSetup::ShowInvalidNumber()
{
    const QString shown = ComboBoxMeterNumber->currentText();
    ShowValidationDialog(QStringLiteral("Invalid meter number"),
                         shown.trimmed().isEmpty()
                             ? QStringLiteral("Please enter the meter number, between 1 and 2147483647")
                             : shown + QStringLiteral(" is not valid! Please ensure it is between 1 and 2147483647"),
                         false);
}

// Checks the number once the user has really left the box, then offers a name and compares the
// model with the number.
void ContainerControlMeterInfoSetup::ComboBoxMeterNumber_FocusLost(Qt::FocusReason reason)
{
    // Focus taken by a dialog, a list or another window is not the user leaving the box.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || mCheckingNumber)
        return;
    // Reading and clearing the flag in one step means the same wrong text is reported once, and
    // again only after more typing.
    const bool typed = std::exchange(mNumberTypedByUser, false);
    const QString text = ComboBoxMeterNumber->currentText().trimmed();
    const bool valid = SetupRules::ValidMeterNumber(text) != 0;
    if (typed && !valid && !text.isEmpty()) {
        // The message takes the focus and can bring this handler in again while it is open; the
        // flag makes that inner call return at once.
        mCheckingNumber = true;
        ShowInvalidNumber();
        mCheckingNumber = false;
    }
    // Uses the trimmed text as typed, so 00027 gives "Meter 00027".
    if (valid && TextFieldMeterName->Text() == kDefaultName)
        TextFieldMeterName->SetText(QStringLiteral("Meter ") + text);
    CheckModelForNumber();
}

void ContainerControlMeterInfoSetup::ComboBoxMeterNumber_SelectionChanged()
{
    // With no current row the index is -1, and there is nothing to look up.
    const int row = ComboBoxMeterNumber->currentIndex();
    if (row < 0)
        return;
    // The row data must hold exactly this pointer type, because QVariant gives a null pointer for
    // a type it cannot convert. Rows without a meter are passed over in the same way.
    const auto meter = ComboBoxMeterNumber->itemData(row).value<std::shared_ptr<meters::NimboMeter>>();
    if (meter)
        NimboMeterLookupInitUserInput(meter);
}

// Shows the window's toolbar only while the chosen tab fits the kind of meter being shown. With no
// meter the casts give null, so the toolbar is hidden on every tab.
void ContainerControlMeterInfoSetup::TabPanelLocalOrRemote_Change()
{
    const qint64 tab = TabPanelLocalOrRemote->Value();
    const MeterPtr meter = MyMeter();
    bool matches = false;
    if (tab == 0) {
        matches = dynamic_cast<meters::LocalMeter*>(meter.get()) != nullptr;
    } else if (tab == 1) {
        matches = dynamic_cast<meters::RemoteMeter*>(meter.get()) != nullptr;
    } else if (tab == 2) {
        matches = dynamic_cast<meters::NimboMeter*>(meter.get()) != nullptr;
        // Only a new meter needs the cloud page prepared; while editing, the page already holds
        // the meter's own values.
        if (mAddEditMeterState == AddMeter)
            AddNimboMeterInitUserInput(false);
    }
    if (WindowMeterInfo* owner = Owner())
        owner->SetToolbarVisible(matches);
}

// Asks before the checksum is switched off, and ticks the box again if the user declines. Ticking
// needs no question, so an Action caused by that reset returns at the first test.
void ContainerControlMeterInfoSetup::CheckBoxIsChecksumEnabled_Action()
{
    if (CheckBoxIsChecksumEnabled->Value() || !mIsCheckboxActionEnabled)
        return;
    if (!ShowConfirmationDialog(QStringLiteral("Are you sure you want to disable the checksum?"),
                                QStringLiteral("This could allow bad meter data."), QStringLiteral("Ok"),
                                QStringLiteral("Cancel")))
        CheckBoxIsChecksumEnabled->SetValue(true);
}

// Watches the number box and the user key box. Everything but a click on a locked key box is
// passed on, so the controls keep their normal behaviour.
bool ContainerControlMeterInfoSetup::eventFilter(QObject* watched, QEvent* event)
{
    // An editable QComboBox stands in for its line edit when focus is given, so the event to look
    // for is the box's own.
    if (watched == ComboBoxMeterNumber && event->type() == QEvent::FocusOut)
        ComboBoxMeterNumber_FocusLost(static_cast<QFocusEvent*>(event)->reason());
    QLineEdit* keyEdit = ComboBoxNimboMeterApiKey->lineEdit();
    // A filter runs before the control does, so at this point the edit does not yet contain the
    // pressed key.
    if (watched == keyEdit && event->type() == QEvent::KeyPress && !ComboBoxNimboMeterApiKey->TextInputDisabled)
        ComboBoxNimboMeterApiKey_KeyDown();
    if ((watched == keyEdit || watched == ComboBoxNimboMeterApiKey) && event->type() == QEvent::MouseButtonPress &&
        ComboBoxNimboMeterApiKey->TextInputDisabled)
        return true;  // a locked key box ignores clicks
    return MeterInfoContainer::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the hidden group

void ContainerControlMeterInfoSetup::tmrShowOrHidePreconfiguredList_Action()
{
    // Asks the system for the present state of the keys, so holding Alt counts even when no key
    // event reached this window.
    if (!(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier))
        return;
    const double now = Microseconds();
    // The timer ticks every half second, so a held key would switch the group again and again.
    // After a switch, ticks at 0.5, 1.0 and 1.5 seconds are ignored, and only one more than two
    // seconds later acts.
    if (now - lastOptionKeyTime <= 2'000'000)
        return;
    lastOptionKeyTime = now;
    // The value is read before it is flipped below: the old one is applied to the controls, the
    // new one is kept for the next switch.
    const bool visible = ToggleVisibility();
    for (QWidget* control : std::initializer_list<QWidget*>{LabelPreconfigured, PopupMenuPreconfigured,
                                                            LabelIsChecksumEnabled, CheckBoxIsChecksumEnabled,
                                                            OverrideNimboServer, OverrideNimboServerAddress})
        control->setVisible(visible);
    ToggleVisibility() = !visible;
    if (ToggleVisibility())
        InitialiseOverrideStuff();
}

// Lets a stored preference replace the built-in default, so the demo connections can be changed
// without a new build.
QString ContainerControlMeterInfoSetup::PreconfiguredSetting(const QString& key, const QString& defaultValue)
{
    return meters::MeterPreferences::Installed().Value(key, defaultValue).toString();
}

// Builds the list of sample meters, each row carrying a complete meter object that can be loaded
// into the form. The meters exist only as row tags; nothing is saved here.
void ContainerControlMeterInfoSetup::PopupMenuPreconfigured_Open()
{
    PopupMenuPreconfigured->AddRow(QStringLiteral("Select A Preconfigured Meter"));
    // The heading row has an invalid tag, which PopupMenuPreconfigured_Change reads as no meter.
    PopupMenuPreconfigured->SetRowTag(PopupMenuPreconfigured->LastIndex(), QVariant());
    // The demo user keys ship empty: a user who has them sets them in the preferences.
    const QString keyA = PreconfiguredSetting(QStringLiteral("PreconfiguredNimboUserKey1"), QString());
    const QString keyB = PreconfiguredSetting(QStringLiteral("PreconfiguredNimboUserKey2"), QString());
    const QString address1 = PreconfiguredSetting(QStringLiteral("PreconfiguredTessioAddress1"), QStringLiteral("192.0.2.10"));
    const QString address2 = PreconfiguredSetting(QStringLiteral("PreconfiguredTessioAddress2"), QStringLiteral("192.0.2.20"));
    const QString host1 = PreconfiguredSetting(QStringLiteral("PreconfiguredTessioHost1"), QStringLiteral("tessio1.example.com"));
    const QString host2 = PreconfiguredSetting(QStringLiteral("PreconfiguredTessioHost2"), QStringLiteral("tessio2.example.com"));
    const QString pacific = QStringLiteral("America/Los_Angeles");
    // Looks up the present zone for the US, and gives an empty string when there is no database.
    auto currentUS = [] {
        storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
        return database ? database->CurrentTimeZone(QStringLiteral("US")) : QString();
    };
    // Gathering the meters as MeterPtr fixes both their order and the pointer type that later goes
    // into the row tags.
    std::vector<MeterPtr> demo;
    auto cloud = [&](const char* name, qint64 number, qint64 model, const QString& key, const QString& zone) {
        auto meter = meters::NimboMeterV2::Create(QString::fromLatin1(name), number, model, key, 60, 1, QString());
        meter->SetMtrClkTimezone(zone);
        demo.push_back(meter);
    };
    auto tessio = [&](const char* name, qint64 number, qint64 model, const QString& address, qint64 port,
                      const QString& zone) {
        auto meter = meters::RemoteMeterV3::Create(QString::fromLatin1(name), number, model, address, port, 5);
        meter->SetMtrClkTimezone(zone);
        demo.push_back(meter);
    };
    cloud("Meter #27 (Nimbo2 v3)", 27, 11, keyA, QStringLiteral("GMT"));
    cloud("Meter #300000084 (Nimbo2 v4)", 300000084, 12, keyA, QStringLiteral("GMT"));
    tessio("Meter #22 (Travex Pulse)", 22, 12, address1, 50132, pacific);
    tessio("Meter #222 (Travex Pulse)", 222, 12, address2, 50132, pacific);
    tessio("Meter #1423 (M6)", 1423, 6, host1, 50120, pacific);
    tessio("Meter #2033 (M8)", 2033, 10, host1, 50120, pacific);
    tessio("Meter #3093 (M7)", 3093, 9, host1, 50120, pacific);
    cloud("Meter #10054 (Nimbo)", 10054, 11, keyB, QStringLiteral("GMT"));
    cloud("Meter #10068 (Nimbo)", 10068, 11, keyB, pacific);
    const std::vector<platform::SerialPortEntry> ports = PortsPresent();
    // The USB sample needs a real port, so it is left out when none is present and otherwise takes
    // the first one listed.
    if (!ports.empty()) {
        auto meter = meters::LocalMeterV3::Create(QStringLiteral("Meter #10864 (Local)"), 10864, 11,
                                                  ports.front().SystemLocation, 5);
        meter->SetMtrClkTimezone(currentUS());
        demo.push_back(meter);
    }
    tessio("Meter #11545 (Travex I)", 11545, 11, host1, 50132, pacific);
    tessio("Meter #10001320 (UL Travex)", 10001320, 11, host1, 50132, pacific);
    cloud("Meter #10000225 (Nimbo)", 10000225, 11, keyB, QStringLiteral("GMT"));
    tessio("Meter #10422 (Tessio v3)", 10422, 11, host2, 60200, pacific);
    tessio("Meter #10002192 (Tessio v3)", 10002192, 11, host2, 60200, pacific);
    tessio("Meter #300000263 (Tessio v4)", 300000263, 12, host2, 60200, pacific);
    // The number of this meter is not known in advance, so it is 0 and the user has to enter the
    // right one.
    tessio("Meter #????? (Local Lan)", 0, 11, DefaultTessioAddress(), 50000, currentUS());
    tessio("Meter #300000225 (Travex Pulse)", 300000225, 12, host1, 50132, pacific);
    // The tag is stored as a MeterPtr because the change handler asks for that very type; a
    // pointer to a derived class would come back as null.
    for (const MeterPtr& meter : demo)
        PopupMenuPreconfigured->AddRow(meter->Name(), QVariant::fromValue(meter));
    // Starts on the heading row, so opening the list loads no meter into the form.
    PopupMenuPreconfigured->SetListIndex(0);
}

void ContainerControlMeterInfoSetup::PopupMenuPreconfigured_Change()
{
    // The heading row gives a null pointer and leaves the form as it is. A real choice is shown
    // like any existing meter, which also puts the form in the editing state.
    const MeterPtr meter = PopupMenuPreconfigured->ReturnSelectedRowTagValue().value<MeterPtr>();
    if (meter)
        DisplayMeterInformation(meter);
}

}  // namespace lumo::ui::meterinfo
