/*
 * Logs the frames exchanged with one selected meter, in a window that Show makes on demand and
 * closing deletes. Frames arrive through the notification center in Notify, which drops those of
 * other meters and appends the rest to the text area, where the log is kept. List rows lead
 * through their tags to weak references in mRowMeters, so the selected meter is looked up again at
 * each use and can be null. A new selection goes through ListboxMeters_Change and clears the log;
 * changes by the meter manager go through FollowMeters, which keeps it. InstallServices must run
 * before the first Show, because the constructor connects to the manager just once.
 */
#include "ui/tools/hexinspector/WindowHexInspector.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "app/shell/App.h"
#include "app/shell/CloseKeys.h"
#include "app/shell/CrashHandler.h"
#include "app/shell/FileSave.h"
#include "app/shell/MenuDispatcher.h"
#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/IntegerExtensions.h"
#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "meters/MeterModel.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "platform/DialogService.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/ScreenUtilities.h"
#include "ui/controls/TabOrder.h"
#include "ui/tools/hexinspector/HexLogReport.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTextCursor>
#include <QToolButton>

#include <algorithm>

namespace lumo::ui::tools {

namespace {

using namespace controls::CrossPlatformControls;
using core::IntegerExtensions::IntegerToString;

// The window that Show hands out. It does not own the window, and it becomes null by itself when
// the window is destroyed.
QPointer<WindowHexInspector> gInstance;

// Shared by every window made here. The meter list and the report functions are read again when
// needed, but the manager is read only in the constructor, so installing another one does not
// reconnect an open window.
WindowHexInspector::Services gServices;

constexpr int kWidth = 800;
constexpr int kHeight = 700;

// The {ztower} part is a marker, not text for the user: the constructor cuts it out, which leaves
// "[Interpret v.3/4/5 serial data]".
const QString kDesignedCaption = QStringLiteral("[Interpret v.3/4/5{ztower} serial data]");

// Local v.3, v.4 and v.5 meters and the zTower device: the kinds whose frames are explained.
bool InterpretationOffered(const meters::Meter& meter)
{
    // The version checks count only together with the local v.3 type, so a v.5 meter of another
    // type is not offered an explanation unless it is a zTower.
    return (meter.Type() == meters::Meter::TypeLocalMeterV3 &&
            (meter.IsV3() || meter.IsV4() || meter.IsV5())) ||
           meter.IsZTower();
}

} // namespace

void WindowHexInspector::InstallServices(Services services)
{
    gServices = std::move(services);
}

WindowHexInspector* WindowHexInspector::Existing()
{
    return gInstance.data();
}

WindowHexInspector* WindowHexInspector::Show(const std::shared_ptr<meters::Meter>& meter)
{
    if (!gInstance)
        gInstance = new WindowHexInspector();
    WindowHexInspector* window = gInstance.data();
    if (meter) {
        for (std::size_t row = 0; row < window->mRowMeters.size(); ++row) {
            // Compares objects, not numbers: another object with the same meter number does not
            // match, and the selection then stays as it was. Selecting a different row runs
            // ListboxMeters_Change, so the log starts empty for the new meter.
            if (window->mRowMeters[row].meter.lock() == meter) {
                window->ListboxMeters->SetListIndex(static_cast<int>(row));
                break;
            }
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

WindowHexInspector::WindowHexInspector()
{
    // Closing deletes the window, so no owner has to free it; whoever keeps a pointer from Show
    // must expect it to end with the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("WindowHexInspector"));
    setWindowTitle(QStringLiteral("Hex Inspector"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    HasMaximizeButton = false;
    BuildForm();
    FitTo(controls::ScreenUtilities::MainScreenArea());
    app::InstallCloseKeys(*this, true);
    // Needs the list box from BuildForm. It runs before the manager is connected, so FollowMeters
    // always finds the rows already made.
    FillMeterList();
    // The manager's ends of renumberings (by either road of the settings window, or its own moves
    // at a start and after a late answer), its drop of a meter whose removal begins (at once, not
    // at the removal's end) and the ends of saves (an object put in another's place).
    if (const auto manager = gServices.manager.lock())
        connect(manager.get(), &meters::MeterManager::MeterChanged, this,
                [this](qint64, const meters::HeldMeterChange& change) {
                    using Kind = meters::HeldMeterChange::Kind;
                    // A renumbering counts only once it is done; a change of that kind with done
                    // false leaves the rows alone.
                    if (change.kind == Kind::Saved || change.kind == Kind::Dropped ||
                        (change.kind == Kind::Renumbered && change.done))
                        FollowMeters();
                });
    InterpretData->setText(QString(kDesignedCaption).remove(QStringLiteral("{ztower}")));
    auto& center = core::NotificationCenterSingleton::NotificationManager();
    // Registered last, when the controls that Notify reads and writes exist and the list is
    // filled.
    center.AddReceiver<core::Notifications::Meter_RawCommand, core::Notifications::BaudRateChange>(this);
}

WindowHexInspector::~WindowHexInspector()
{
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
    // After a close, Show may already have made a new window while this one was waiting to be
    // deleted. The comparison keeps the old window from clearing the pointer to the new one.
    if (gInstance == this)
        gInstance = nullptr;
}

void WindowHexInspector::BuildForm()
{
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("HexInspectorBody"));
    setCentralWidget(body);
    body->setMinimumSize(kWidth, 400);
    resize(kWidth, kHeight);
    // The width cannot go below the design width, but the height may shrink from 700 to 400;
    // PlaceAnchoredControls takes that difference from the log.
    setMinimumSize(kWidth, 400);

    ListboxMeters = new controls::AlternatingListBox(body);
    ListboxMeters->setObjectName(QStringLiteral("ListboxMeters"));
    ListboxMeters->setAccessibleName(QStringLiteral("Meters"));
    ListboxMeters->setGeometry(20, 14, 286, 169);
    ListboxMeters->SetColumnCount(1);
    ListboxMeters->SetHeadingText(QStringLiteral("Meters"));
    ListboxMeters->SetHasHeading(true);
    ListboxMeters->SetDefaultRowHeight(20);
    ListboxMeters->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ListboxMeters->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(ListboxMeters, &controls::Listbox::SelectionChanged, this, [this] { ListboxMeters_Change(); });

    auto label = [body](const char* name, const QString& text, const QRect& place) {
        auto* control = new QLabel(text, body);
        control->setObjectName(QString::fromLatin1(name));
        control->setGeometry(place);
        control->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return control;
    };
    LabelMeterNumber = label("LabelMeterNumber", QStringLiteral("Meter Number:"), {318, 24, 113, 20});
    // Narrower than the other values: it ends at 443 + 297 = 740, which leaves room for the help
    // button at 760. The values in the rows below run on to 780.
    LabelMeterNumberValue = label("LabelMeterNumberValue", {}, {443, 24, 297, 20});
    LabelMeterModel = label("LabelMeterModel", QStringLiteral("Meter Model:"), {318, 48, 113, 20});
    LabelMeterModelValue = label("LabelMeterModelValue", {}, {443, 48, 337, 20});
    LabelPort = label("LabelPort", QStringLiteral("Port:"), {318, 72, 113, 20});
    LabelPortValue = label("LabelPortValue", {}, {443, 72, 337, 20});
    LabelAddressOrBaud = label("LabelAddressOrBaud", QStringLiteral("Address:"), {318, 96, 113, 20});
    LabelAddressOrBaudValue = label("LabelAddressOrBaudValue", {}, {443, 96, 337, 20});
    LabelAddressOrBaud1 = label("LabelAddressOrBaud1", QStringLiteral("Read Interval:"), {318, 121, 113, 20});
    LabelReadInterval = label("LabelReadInterval", {}, {443, 121, 337, 20});
    // Each value is read with its caption.
    const std::pair<QLabel*, QLabel*> pairs[] = {{LabelMeterNumber, LabelMeterNumberValue},
                                                 {LabelMeterModel, LabelMeterModelValue},
                                                 {LabelPort, LabelPortValue},
                                                 {LabelAddressOrBaud, LabelAddressOrBaudValue},
                                                 {LabelAddressOrBaud1, LabelReadInterval}};
    for (const auto& [caption, value] : pairs)
        caption->setBuddy(value);

    // The context help button; the help topic is its name.
    info_hex_inspector = app::help::HelpButton(body, QStringLiteral("info_hex_inspector"));

    TextAreaHexData = new CrossPlatformTextArea(body);
    TextAreaHexData->setObjectName(QStringLiteral("TextAreaHexData"));
    TextAreaHexData->setAccessibleName(QStringLiteral("Frames"));
    TextAreaHexData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TextAreaHexData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextAreaHexData->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next control instead of being taken by the text area, so the keyboard
    // can leave the log.
    TextAreaHexData->setTabChangesFocus(true);

    // Each button calls its member function through one lambda. Every action must therefore be a
    // method without parameters that returns nothing.
    auto button = [this, body](const char* name, const QString& caption,
                               void (WindowHexInspector::*action)()) {
        auto* control = new CrossPlatformPushButton(caption, body);
        control->setObjectName(QString::fromLatin1(name));
        control->setAutoDefault(false);
        connect(control, &CrossPlatformPushButton::Action, this, [this, action] { (this->*action)(); });
        return control;
    };
    PushButtonClear = button("PushButtonClear", QStringLiteral("Clear"), &WindowHexInspector::ClearLog);
    PushButtonCopy = button("PushButtonCopy", QStringLiteral("Copy"), &WindowHexInspector::CopyLog);
    PushButtonToggleRecording = button("PushButtonToggleRecording", QStringLiteral("Stop Recording"),
                                       &WindowHexInspector::ToggleRecording);
    InterpretData = new CrossPlatformCheckBox(kDesignedCaption, body);
    InterpretData->setObjectName(QStringLiteral("InterpretData"));
    QFont small = InterpretData->font();
    small.setPixelSize(13);
    InterpretData->setFont(small);
    // Only the state before any selection: OfferInterpretation sets the box anew for each meter
    // selected.
    InterpretData->SetValue(true);
    ButtonReportAProblem = button("ButtonReportAProblem", QStringLiteral("Report A Problem"),
                                  &WindowHexInspector::ButtonReportAProblem_Action);
    ButtonExport = button("ButtonExport", QStringLiteral("Export"), &WindowHexInspector::ButtonExport_Action);
    // Without a diagnostic upload window in this program there is nothing to report to.
    const bool canReport =
        gServices.reportProblem && (!gServices.canReportProblem || gServices.canReportProblem());
    // Decided once, while the form is built. The button's action asks the services again, because
    // the answer of canReportProblem may have changed by the time of the click.
    ButtonReportAProblem->setEnabled(canReport);
    if (!canReport)
        ButtonReportAProblem->setToolTip(QStringLiteral("Problem reports cannot be sent from this version."));

    // Tab goes through the controls in the order a user reads them.
    controls::ChainTabOrder({ListboxMeters, TextAreaHexData, PushButtonClear, PushButtonCopy,
                             PushButtonToggleRecording, InterpretData, ButtonReportAProblem, ButtonExport});

    // Serves the menu's Copy for a selection inside the log only. Without focus or a selection it
    // copies nothing and returns false; the Copy button, in contrast, takes the whole log.
    app::MenuDispatcher::Instance().SetWindowHandler(this, QStringLiteral("EditCopy"), [this] {
        if (!TextAreaHexData->hasFocus() || !TextAreaHexData->textCursor().hasSelection())
            return false;
        TextAreaHexData->copy();
        return true;
    });
    // Gives the log, the help button and the bottom row their first geometry, which BuildForm has
    // not set above.
    PlaceAnchoredControls();
}

void WindowHexInspector::FitTo(const QRect& available)
{
    resize(controls::ScreenUtilities::FittedDesignSize(*this, QSize(kWidth, kHeight), available));
}

void WindowHexInspector::PlaceAnchoredControls()
{
    QWidget* body = centralWidget();
    if (!body)
        return;
    // Sizes below the minimum, as a body not yet laid out may report, count as 800 by 400, so no
    // control gets a negative width or height.
    const int width = std::max(body->width(), kWidth);
    const int height = std::max(body->height(), 400);
    // The controls keep their distance to the right and bottom edges as the window grows.
    const int right = width - kWidth;
    // Negative when the window is lower than its design. At a height of 400, bottom is -300: the
    // log is 452 - 300 = 152 high and ends at 348, and the buttons stand at 660 - 300 = 360. At a
    // width of 1000, right is 200 and the log is 960 wide.
    const int bottom = height - kHeight;
    info_hex_inspector->setGeometry(760 + right, 20, 20, 20);
    TextAreaHexData->setGeometry(20, 196, 760 + right, 452 + bottom);
    PushButtonClear->setGeometry(20, 660 + bottom, 70, 20);
    PushButtonCopy->setGeometry(102, 660 + bottom, 70, 20);
    PushButtonToggleRecording->setGeometry(184, 660 + bottom, 124, 20);
    InterpretData->setGeometry(320, 660 + bottom, 248, 20);
    ButtonReportAProblem->setGeometry(572 + right, 660 + bottom, 125, 20);
    ButtonExport->setGeometry(710 + right, 660 + bottom, 70, 20);
}

void WindowHexInspector::resizeEvent(QResizeEvent* event)
{
    WindowMenuWindow::resizeEvent(event);
    PlaceAnchoredControls();
}

void WindowHexInspector::closeEvent(QCloseEvent* event)
{
    // Deletion follows the close only later, so frames are refused from here on. The baud rate
    // message stays registered until the destructor removes the receiver altogether.
    core::NotificationCenterSingleton::NotificationManager().RemoveMessageFromReceiver(
        this, core::NotificationNames::Notification_Meter_RawCommand);
    // Forgotten now rather than at deletion, so that a Show in between makes a new window instead
    // of raising the one that is closing.
    if (gInstance == this)
        gInstance = nullptr;
    WindowMenuWindow::closeEvent(event);
}

void WindowHexInspector::FillMeterList()
{
    ListMeters(gServices.meters ? gServices.meters() : std::vector<std::shared_ptr<meters::Meter>>(),
               nullptr);
    // A lone meter is selected at once. ListMeters has reset mListing by now, so
    // ListboxMeters_Change runs and fills in the details.
    if (ListboxMeters->RowCount() == 1)
        ListboxMeters->SetListIndex(0);
}

void WindowHexInspector::ListMeters(std::vector<std::shared_ptr<meters::Meter>> meters,
                                    const std::shared_ptr<meters::Meter>& selected)
{
    // Names compare by character code, so "Zeta" comes before "alpha". Meters with equal names
    // keep the order in which they were passed.
    std::stable_sort(meters.begin(), meters.end(),
                     [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
    // Deleting rows and choosing one again would otherwise run ListboxMeters_Change, which clears
    // the log. It must stay set until mRowMeters is complete, because tags and entries do not
    // match up before that.
    mListing = true;
    ListboxMeters->DeleteAllRows();
    mRowMeters.clear();
    for (const auto& meter : meters) {
        ListboxMeters->AddRow(meter->Name());
        // The tag is the index that the entry pushed at the end of this turn will get: the first
        // row has tag 0, when mRowMeters is still empty.
        ListboxMeters->SetRowTag(ListboxMeters->LastIndex(), QVariant::fromValue(qint64(mRowMeters.size())));
        if (meter == selected)
            ListboxMeters->SetListIndex(ListboxMeters->LastIndex());
        mRowMeters.push_back({meter->PersistentObjectInterface_Id(), meter});
    }
    mListing = false;
}

std::shared_ptr<meters::Meter>
WindowHexInspector::HeldNow(const RowMeter& row, const std::vector<std::shared_ptr<meters::Meter>>& held)
{
    const auto listed = row.meter.lock();
    const auto found = std::find_if(held.begin(), held.end(), [&](const auto& meter) {
        // A stored meter is found by Id even if a save has replaced its object. An Id of 0
        // identifies nothing, so there the object itself must match; the null check keeps an
        // expired reference from matching an empty entry.
        return meter && (row.id > 0 ? meter->PersistentObjectInterface_Id() == row.id : meter == listed);
    });
    return found != held.end() ? *found : nullptr;
}

void WindowHexInspector::FollowMeters()
{
    const auto held = gServices.meters ? gServices.meters() : std::vector<std::shared_ptr<meters::Meter>>();
    const int selectedRow = ListboxMeters->ListIndex();
    // Read before the rows are made again, because ListMeters renumbers the tags. Take rows Attic,
    // Barn and Cellar with Barn selected, so the index is 1. If Barn is saved as Zoo, the name
    // differs, ListMeters sorts Zoo to the end with tag 2, and it is selected there with its log
    // untouched.
    const qint64 selectedIndex = selectedRow >= 0 ? ListboxMeters->RowTag(selectedRow).toLongLong() : -1;
    std::vector<std::shared_ptr<meters::Meter>> kept;
    std::shared_ptr<meters::Meter> selected;
    bool changed = false;
    for (std::size_t index = 0; index < mRowMeters.size(); ++index) {
        // May be another object than the one the row refers to. A row is then out of date even
        // though its name is the same, and the list is made again to hold the new object.
        const auto meter = HeldNow(mRowMeters[index], held);
        // The rows are in the order of mRowMeters.
        changed = changed || meter != mRowMeters[index].meter.lock() ||
                  (meter && meter->Name() != ListboxMeters->Cell(int(index), 0));
        if (!meter)
            continue;
        kept.push_back(meter);
        if (qint64(index) == selectedIndex)
            selected = meter;
    }
    // Made again only when a row changed, so that a save of another kind leaves the list as it is.
    if (changed)
        ListMeters(std::move(kept), selected);
    // ListMeters selects without running ListboxMeters_Change, so the details are refreshed here,
    // also when no row changed: a save can alter the port or the interval alone. The check box is
    // touched only when its availability differs, because OfferInterpretation would also overwrite
    // the user's check mark.
    if (selected) {
        // The same meter, perhaps under another number, name or kind: its log goes on.
        if (InterpretData->isEnabled() != InterpretationOffered(*selected))
            OfferInterpretation(selected.get());
        DisplayMeterInformation(selected);
    } else if (selectedRow >= 0) {
        // The selected meter is no longer held. Its details go, but the log stays and can still be
        // copied.
        ClearMeterInformation();
    }
}

bool WindowHexInspector::IsMeterSelected() const
{
    return ListboxMeters->ListIndex() >= 0;
}

std::shared_ptr<meters::Meter> WindowHexInspector::ReturnSelectedMeter() const
{
    const int row = ListboxMeters->ListIndex();
    if (row < 0)
        return nullptr;
    // Goes by the tag, not the row number. The result is also null when the row exists but its
    // meter object is gone, so callers must test it even after IsMeterSelected.
    const qint64 index = ListboxMeters->RowTag(row).toLongLong();
    return index >= 0 && index < qint64(mRowMeters.size()) ? mRowMeters[std::size_t(index)].meter.lock()
                                                           : nullptr;
}

void WindowHexInspector::ListboxMeters_Change()
{
    // A selection that has been cleared changes nothing here: the details and the log of the last
    // meter stay until another one is selected.
    if (mListing || !IsMeterSelected())
        return;
    const auto meter = ReturnSelectedMeter();
    OfferInterpretation(meter.get());
    DisplayMeterInformation(meter);
    TextAreaHexData->clear();
}

void WindowHexInspector::OfferInterpretation(const meters::Meter* meter)
{
    const bool offered = meter && InterpretationOffered(*meter);
    InterpretData->setEnabled(offered);
    // Sets the check mark along with the availability, so selecting a v.3 meter turns explanations
    // on again even if the user had turned them off for the meter before.
    InterpretData->SetValue(offered);
}

void WindowHexInspector::ClearMeterInformation()
{
    for (QLabel* value : {LabelMeterNumberValue, LabelMeterModelValue, LabelPortValue,
                          LabelAddressOrBaudValue, LabelReadInterval})
        value->clear();
    // The captions go back too, since a remote meter renames them and a NimboMeter empties the
    // port caption.
    LabelPort->setText(QStringLiteral("Port:"));
    LabelAddressOrBaud->setText(QStringLiteral("Address:"));
}

void WindowHexInspector::DisplayMeterInformation(const std::shared_ptr<meters::Meter>& meter)
{
    if (!meter)
        return;
    LabelMeterNumberValue->setText(IntegerToString(meter->Number()));
    const auto model = meters::MeterModel::ReturnModel(meter->Model());
    LabelMeterModelValue->setText(model ? model->Name() : QString());
    // The class decides what the two middle rows mean: port and address for a remote meter, serial
    // port and baud for a local one, and only the server for a NimboMeter.
    if (const auto* remote = dynamic_cast<const meters::RemoteMeter*>(meter.get())) {
        LabelPort->setText(QStringLiteral("Tessio Port:"));
        LabelPortValue->setText(IntegerToString(qint64(remote->Port())));
        LabelAddressOrBaud->setText(QStringLiteral("Tessio Address:"));
        LabelAddressOrBaudValue->setText(remote->Address());
    } else if (const auto* local = dynamic_cast<const meters::LocalMeter*>(meter.get())) {
        LabelPort->setText(QStringLiteral("Port:"));
        LabelPortValue->setText(local->SerialPort());
        LabelAddressOrBaud->setText(QStringLiteral("Baud:"));
        const qint64 type = meter->Type();
        // The v.2 and v.3 types show a fixed rate whatever BaudRate holds; only other local types
        // have their rate code translated.
        LabelAddressOrBaudValue->setText(type == meters::Meter::TypeLocalMeterV2 ? QStringLiteral("1200")
                                         : type == meters::Meter::TypeLocalMeterV3
                                             ? QStringLiteral("9600")
                                             : HexLogReport::BaudText(local->BaudRate));
    } else if (const auto* cloud = dynamic_cast<const meters::NimboMeter*>(meter.get())) {
        LabelPort->setText(QString());
        LabelPortValue->setText(QString());
        LabelAddressOrBaud->setText(QStringLiteral("Address:"));
        LabelAddressOrBaudValue->setText(cloud->Server);
    }
    LabelReadInterval->setText(IntegerToString(meter->TimerInterval()));
}

QString WindowHexInspector::Interpret(bool sending, const QString& frame, const meters::Meter& meter)
{
    return mInterpreter.Interpret(sending, frame, meter);
}

void WindowHexInspector::Notify(const core::Notification& notification)
{
    // The notification is not asked which meter it concerns. Showing the selected local meter's
    // details again does no harm if it was another one, and the log is not touched.
    if (notification.Is<core::Notifications::BaudRateChange>()) {
        const auto meter = ReturnSelectedMeter();
        if (meter && dynamic_cast<const meters::LocalMeter*>(meter.get()))
            DisplayMeterInformation(meter);
        return;
    }
    // Frames that arrive while recording is stopped are dropped, not held back, so starting again
    // does not bring them into the log.
    if (!IsMeterSelected() || !mShowIncomingData)
        return;
    const auto* frame = notification.As<core::Notifications::Meter_RawCommand>();
    const auto meter = ReturnSelectedMeter();
    // Frames carry a meter number, not an object. The number is read from the meter at each frame,
    // so the log goes on after a renumbering.
    if (!frame || !meter || meter->Number() != frame->MeterNumber())
        return;
    // The record is put together first and appended as one piece.
    QString record = (frame->IsSending() ? QStringLiteral("Send") : QStringLiteral("Receive")) +
                     QLatin1Char('\n') + frame->Command() + QLatin1Char('\n');
    // For a sent frame "AB" with the box unchecked, the record is the lines "Send" and "AB" and an
    // empty line; with it checked, the explanation in brackets stands before the empty line.
    if (InterpretData->Value())
        record += QLatin1Char('[') + Interpret(frame->IsSending(), frame->Command(), *meter) +
                  QStringLiteral("]\n");
    record += QLatin1Char('\n');
    AppendToLog(record);
}

void WindowHexInspector::AppendToLog(const QString& text)
{
    // A cursor of its own, not the text area's, so text the user has selected further up stays
    // selected while frames come in.
    QTextCursor cursor(TextAreaHexData->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

QString WindowHexInspector::Log() const
{
    return TextAreaHexData->toPlainText();
}

void WindowHexInspector::ClearLog()
{
    TextAreaHexData->clear();
}

void WindowHexInspector::CopyLog()
{
    QApplication::clipboard()->setText(Log());
}

void WindowHexInspector::ToggleRecording()
{
    mShowIncomingData = !mShowIncomingData;
    // The caption names what the next click does, not the present state.
    PushButtonToggleRecording->setText(mShowIncomingData ? QStringLiteral("Stop Recording")
                                                         : QStringLiteral("Start Recording"));
}

void WindowHexInspector::ButtonExport_Action()
{
    // Tells the user why nothing is saved. RunExport makes the same test but returns silently, as
    // it can also be called directly.
    if (!ReturnSelectedMeter()) {
        platform::Dialogs().Inform(QStringLiteral("Please select a meter before you export."));
        return;
    }
    RunExport();
}

void WindowHexInspector::RunExport()
{
    // Holds the meter for the whole export, so it outlives the save dialog even if the manager
    // lets go of it meanwhile.
    const auto meter = ReturnSelectedMeter();
    if (!meter)
        return;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    platform::FileRequest request;
    request.title = QStringLiteral("Save Hex Log");
    request.initialFolder = desktop;
    // Only the name is passed on, since initialFolder already carries the folder. The name is
    // checked as free on the desktop alone; the user may still choose another folder.
    request.suggestedName = QFileInfo(HexLogReport::SuggestedExportFile(desktop, *meter)).fileName();
    request.filters = {QStringLiteral("Text files (*.txt)")};
    request.parent = this;
    const QString chosen = platform::Dialogs().ChooseSaveFile(request);
    if (chosen.isEmpty())
        return;
    platform::MessageRequest failure;
    failure.icon = platform::DialogIcon::Stop;
    failure.message = QStringLiteral("The hex log could not be saved");
    failure.parent = this;
    // The log is read only now, after the dialog has answered, so frames logged while it was open
    // are in the file too.
    app::SaveFileBesideWindow(chosen, HexLogReport::ExportText(*meter, Log()).toUtf8(), failure);
}

void WindowHexInspector::ButtonReportAProblem_Action()
{
    if (!gServices.reportProblem || (gServices.canReportProblem && !gServices.canReportProblem())) {
        platform::Dialogs().Inform(
            QStringLiteral("Problem reports cannot be sent from this version of Vantrel Lumo."),
            QStringLiteral("Use Export to save the log to a file instead."));
        return;
    }
    // A report can be sent without a meter; it then holds only the version and the system, and the
    // log passed along is left out.
    const auto meter = IsMeterSelected() ? ReturnSelectedMeter() : nullptr;
    gServices.reportProblem(HexLogReport::ProblemReport(
        app::App::kShortVersion, app::CrashHandler::PlatformVersion(), meter.get(), Log()));
}

} // namespace lumo::ui::tools
