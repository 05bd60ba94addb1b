/*
 * Builds two matching relay groups and turns a press of Set into a relay change, sent through the
 * cloud gateway or over the meter's own connection. PulseSet_Action checks the input and settles
 * the password, then starts that relay's timer, whose action does the sending. Both roads report
 * back as a SocketEvent to HandleSocketEvent, which finds the relay from the event's source name,
 * updates the latest readings or the buttons, and ends the processing state. The names built by
 * MeterSource and CloudSource are thus the link between a request and its result.
 */
#include "ui/meterinfo/ContainerControlMeterInfoRelay.h"

#include "meters/Meter.h"
#include "meters/MeterProtocol.h"
#include "meters/NimboMeter.h"
#include "readings/MeterData.h"
#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/WindowEnterPassword.h"
#include "ui/meterinfo/MeterInfoServices.h"
#include "ui/meterinfo/WindowMeterInfo.h"

#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

namespace lumo::ui::meterinfo {

using controls::LumoGroupBox;
using controls::NumberField;
using controls::CrossPlatformControls::CrossPlatformCheckBox;
using controls::CrossPlatformControls::CrossPlatformPushButton;
using controls::CrossPlatformControls::CrossPlatformRadioGroup;

namespace {

// Names a request sent over the meter's own connection: index 0 gives "SocketChangeRelay1".
// RelayOf compares results with the same text, so both must change together.
QString MeterSource(int index)
{
    return QStringLiteral("SocketChangeRelay%1").arg(index + 1);
}

QString CloudSource(int index)
{
    // HandleSocketEvent recognises a gateway result by the leading "V3", so the prefix has to stay
    // if this name changes.
    return QStringLiteral("V3ChangeRelay%1").arg(index + 1);
}

// The relay (0 or 1) a result's source names; -1 for none.
int RelayOf(const CommandSource& source)
{
    // The match is on the whole name with letter case counting, and either road's name leads to
    // the same index.
    for (int index = 0; index < 2; ++index)
        if (source.Is(MeterSource(index), CommandSource::LetterCase::Counts) || source.Is(CloudSource(index), CommandSource::LetterCase::Counts))
            return index;
    return -1;
}

// Decides both the password step in PulseSet_Action and the sending road in
// TimerChangeRelay_Action, so the two always agree for a given meter type.
bool IsCloudRoad(const meters::Meter& meter)
{
    return meter.Type() == meters::Meter::TypeNimboMeterV3;
}

}  // namespace

ContainerControlMeterInfoRelay::ContainerControlMeterInfoRelay(QWidget* parent) : MeterCommandPanel(parent)
{
    resize(600, 274);
    // Without the automatic fill, a child widget would not paint the white set in its palette.
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, Qt::white);
    setPalette(shade);
    for (int index = 0; index < 2; ++index)
        BuildRelay(index);
}

ContainerControlMeterInfoRelay::~ContainerControlMeterInfoRelay()
{
    // Each relay has its own protocol slot, and a slot may still be empty if that relay was never
    // switched over the meter's connection.
    for (auto& protocol : mSocketChangeRelay)
        ReleaseProtocol(protocol);
}

void ContainerControlMeterInfoRelay::BuildRelay(int index)
{
    const QString number = QString::number(index + 1);
    // For relay 1 the rows land at 43, 70 and 101, for relay 2 at 167, 192 and 225. The duration
    // row is given outright because its distance from the top differs: 52 against 50.
    const int top = index == 0 ? 18 : 142;
    // Rows, in the panel's coordinates: status, duration, Set.
    const int statusRow = top + 25, durationRow = index == 0 ? 70 : 192, setRow = top + 83;

    auto* box = new LumoGroupBox(this);
    box->setObjectName(QStringLiteral("GroupBox") + number);
    box->Caption = QStringLiteral("Relay ") + number;
    box->setAccessibleName(box->Caption);
    // The box needs its position before any control is placed, because place subtracts it.
    box->setGeometry(20, top, 560, 115);
    GroupBox[index] = box;
    // Places a control given in the panel's coordinates inside the group box.
    auto place = [box](QWidget* widget, const QString& name, const QRect& onPanel) {
        widget->setParent(box);
        widget->setObjectName(name);
        // With the box at (20, 18), the On button given at (199, 43) ends up at (179, 25) inside
        // it.
        widget->setGeometry(onPanel.translated(-box->pos()));
        // Qt hides a widget when its parent changes, so it has to be shown again.
        widget->show();
    };
    auto label = [&](const QString& name, const QString& text, const QRect& onPanel, Qt::Alignment alignment) {
        QLabel* caption = Caption(name, text, QRect(), alignment);
        place(caption, name, onPanel);
    };
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    label(index == 0 ? QStringLiteral("Label5") : QStringLiteral("Label7"), QStringLiteral("Status:"),
          QRect(98, statusRow, 100, 20), right);
    label(index == 0 ? QStringLiteral("Label6") : QStringLiteral("Label8"), QStringLiteral("Duration:"),
          QRect(98, durationRow, 100, 20), right);

    // On and Off are one choice per relay; neither is chosen at first.
    RadioButtonOpen[index] = new QRadioButton(QStringLiteral("On"));
    // Object names of the radio buttons, check box and seconds field end in the index (0 or 1),
    // while accessible names and the Set button use the relay number (1 or 2).
    place(RadioButtonOpen[index], QStringLiteral("RadioButtonOpen%1").arg(index), QRect(199, statusRow, 71, 20));
    RadioButtonOpen[index]->setAccessibleName(QStringLiteral("Relay %1 On").arg(number));
    RadioButtonClosed[index] = new QRadioButton(QStringLiteral("Off"));
    place(RadioButtonClosed[index], QStringLiteral("RadioButtonClosed%1").arg(index), QRect(279, statusRow, 100, 20));
    RadioButtonClosed[index]->setAccessibleName(QStringLiteral("Relay %1 Off").arg(number));
    // The ids are the values the rest of the code reads: 1 for On, 0 for Off, and -1 while neither
    // is chosen.
    RelayStateGroup[index] = new CrossPlatformRadioGroup(box);
    RelayStateGroup[index]->addButton(RadioButtonOpen[index], 1);
    RelayStateGroup[index]->addButton(RadioButtonClosed[index], 0);

    CheckBoxDurationEnabled[index] = new CrossPlatformCheckBox(QStringLiteral("For"));
    place(CheckBoxDurationEnabled[index], QStringLiteral("CheckBoxDurationEnabled%1").arg(index),
          QRect(199, durationRow, 52, 20));
    CheckBoxDurationEnabled[index]->setAccessibleName(QStringLiteral("Relay %1 for a duration").arg(number));

    auto* seconds = new NumberField();
    seconds->AllowDecimals = false;
    seconds->WholeNumbersOnly = true;
    // Four digits keep the entry within the 9999 stated beside the field.
    seconds->setMaxLength(4);
    // Matches the unticked check box; its Action handler below enables the field when the box is
    // ticked.
    seconds->setEnabled(false);
    seconds->setAccessibleName(QStringLiteral("Relay %1 seconds").arg(number));
    place(seconds, QStringLiteral("NumberFieldSeconds%1").arg(index), QRect(252, durationRow - 1, 94, 22));
    NumberFieldSeconds[index] = seconds;
    label(index == 0 ? QStringLiteral("Label9") : QStringLiteral("Label10"), QStringLiteral("Seconds (Max: 9999)"),
          QRect(353, durationRow, 149, 20), Qt::AlignLeft | Qt::AlignVCenter);

    auto* set = new CrossPlatformPushButton(QStringLiteral("Set"));
    // Keeps the Enter key in a dialog from pressing Set and switching a relay by accident.
    set->setAutoDefault(false);
    set->setAccessibleName(QStringLiteral("Set relay ") + number);
    place(set, QStringLiteral("PulseSet") + number, QRect(199, setRow, 303, 22));
    PulseSet[index] = set;

    app::help::InfoButton* help = app::help::HelpButton(this, QStringLiteral("info_relay_") + number);
    place(help, QStringLiteral("info_relay_") + number, QRect(540, statusRow, 20, 20));
    info_relay[index] = help;

    TimerChangeRelay[index] = MakeTimer(QStringLiteral("TimerChangeRelay") + number);
    connect(TimerChangeRelay[index], &QTimer::timeout, this, [this, index] { TimerChangeRelay_Action(index); });

    connect(CheckBoxDurationEnabled[index], &CrossPlatformCheckBox::Action, this,
            [this, index] { NumberFieldSeconds[index]->setEnabled(CheckBoxDurationEnabled[index]->Value()); });
    connect(RelayStateGroup[index], &CrossPlatformRadioGroup::Change, this,
            [this, index] { UpdateSetButton(index); });
    connect(set, &CrossPlatformPushButton::Action, this, [this, index] { PulseSet_Action(index); });
    // Brings Set in line with the empty choice at once, without waiting for the first Change.
    UpdateSetButton(index);
}

// The relay number must be 1 or 2: it becomes the array index less one, with no range check.
// Neither button chosen gives -1 and so reads as false.
bool ContainerControlMeterInfoRelay::RelayOn(int relay) const
{
    return RelayStateGroup[relay - 1]->Value() == 1;
}

void ContainerControlMeterInfoRelay::SetRelayOn(int relay, bool on)
{
    RelayStateGroup[relay - 1]->SetValue(on ? 1 : 0);
}

qint64 ContainerControlMeterInfoRelay::RelayOnSeconds(int relay) const
{
    return NumberFieldSeconds[relay - 1]->Value().toLongLong();
}

void ContainerControlMeterInfoRelay::UpdateSetButton(int index)
{
    // Until On or Off is chosen there is no state to send.
    PulseSet[index]->setEnabled(RelayStateGroup[index]->Value() != -1);
}

// Checks what the user entered and obtains the password before the timer is started. Any early
// return leaves the relay untouched and sends nothing.
void ContainerControlMeterInfoRelay::PulseSet_Action(int index)
{
    const MeterPtr meter = MyMeter();
    if (!meter || !PulseSet[index]->isEnabled())
        return;
    // The seconds count only when the box is ticked. A ticked box with an empty field reads as 0
    // and is turned down here.
    if (CheckBoxDurationEnabled[index]->Value() && RelayOnSeconds(index + 1) <= 0) {
        ShowMessage(QStringLiteral("Please Enter A Duration 1 Second Or Longer."));
        return;
    }
    if (IsCloudRoad(*meter))
        meter->SetPassword(0);  // the gateway asks for no meter password
    else
        controls::WindowEnterPassword::Confirm(window(), meter);
    // A password of -1 means there is none to use, for example after the prompt was left without
    // one, so the change stops here. The gateway road has just set 0 and passes.
    if (meter->Password() == -1)
        return;
    StartTimer(TimerChangeRelay[index], true);
}

void ContainerControlMeterInfoRelay::TimerChangeRelay_Action(int index)
{
    // Nothing is sent on a tick where MeterIdle says no.
    if (!MeterIdle(TimerChangeRelay[index]))
        return;
    const MeterPtr meter = MyMeter();
    const int relay = index + 1;
    const bool on = RelayOn(relay);
    // Zero stands for no duration. The field keeps its number while disabled, so the check box has
    // to be asked, not just the field.
    const qint64 seconds = CheckBoxDurationEnabled[index]->Value() ? RelayOnSeconds(relay) : 0;

    if (IsCloudRoad(*meter)) {
        NimboGatewayCommand* cloud = CloudCommand();
        auto* nimbo = dynamic_cast<meters::NimboMeter*>(meter.get());
        if (!cloud || !nimbo) {
            // Reporting the failure as an ordinary error event gives the user the usual message
            // and lets HandleSocketEvent end the processing state.
            HandleSocketEvent(SocketEvent::Error(CloudSource(index), -1, QStringLiteral("Error -1")));
            return;
        }
        cloud->ChangeRelay(meter->Number(), nimbo->ApiKey(), relay, on, seconds);
        return;
    }

    meters::MeterChange change;
    // Relay 2 switched on for 30 seconds becomes What = Relay2, Value = 30 and SecondValue = 1.
    change.What = index == 0 ? meters::MeterChange::Relay1 : meters::MeterChange::Relay2;
    change.Value = seconds;
    change.SecondValue = on ? 1 : 0;
    SendMeterChange(mSocketChangeRelay[index], change, MeterSource(index),
                    [this](const SocketEvent& result) { HandleSocketEvent(result); });
}

// Makes the gateway command on first use and wires its three signals once, so later requests for
// either relay share it. A null result is not remembered as final: the next call tries again.
NimboGatewayCommand* ContainerControlMeterInfoRelay::CloudCommand()
{
    if (!mNimboV3Functionality1) {
        mNimboV3Functionality1 = MeterInfoServices::MakeGatewayCommand(this);
        if (!mNimboV3Functionality1)
            return nullptr;
        NimboGatewayCommand* cloud = mNimboV3Functionality1.get();
        // The name in the signal becomes the event's source, from which HandleSocketEvent works
        // out the relay.
        connect(cloud, &NimboGatewayCommand::Success, this, [this](const QString& name, const QString&) {
            HandleSocketEvent(SocketEvent::Success(name));
        });
        connect(cloud, &NimboGatewayCommand::Error, this, [this](qint64 code, const QString& name) {
            HandleSocketEvent(
                SocketEvent::Error(name, code, QStringLiteral("Error ") + QString::number(code)));
        });
        connect(cloud, &NimboGatewayCommand::Timeout, this,
                [this](const QString& name) { HandleSocketEvent(SocketEvent::Timeout(name)); });
    }
    return mNimboV3Functionality1.get();
}

void ContainerControlMeterInfoRelay::HandleSocketEvent(const SocketEvent& event)
{
    const MeterPtr meter = BeginResult();
    if (!meter)
        return;
    const CommandSource& source = event.Source;
    // A source that names neither relay gives -1. The success and error branches test for that
    // before they use the index or the number.
    const int index = RelayOf(source);
    const QString number = QString::number(index + 1);
    const bool cloud = source.StartsWith(QLatin1String("V3"));
    const std::shared_ptr<readings::MeterData> latest = meter->LatestMeterData;
    if (event.Result == SocketEvent::Outcome::Success && index >= 0) {
        // The record takes its new state from the On and Off buttons, and is skipped when the
        // meter has no readings yet.
        if (latest)
            (index == 0 ? latest->Output1On : latest->Output2On) = RelayOn(index + 1);
        ShowMessage(QStringLiteral("Relay %1 Changed Successfully").arg(number));
    } else if (event.Result == SocketEvent::Outcome::Error && index >= 0) {
        // A meter's refusal of the password is kind 3; the gateway's code 3 is a failed transfer
        // (no meter password is involved), so it keeps the password on record.
        if (!cloud && event.Code == 3) {
            ShowMessage(QStringLiteral("Invalid Password, Please Try Again"));
            // Dropping to -1 marks the refused password as unusable, the same value
            // PulseSet_Action tests.
            meter->SetPassword(-1);
        } else {
            ShowMessage(QStringLiteral("Unable To Change The Relay %1, Please Try Again").arg(number));
            // Puts the buttons back to the last known state, so that they do not go on showing a
            // change that failed.
            if (latest)
                SetRelayOn(index + 1, index == 0 ? latest->Output1On : latest->Output2On);
        }
    } else if (event.Result == SocketEvent::Outcome::Timeout) {
        ShowMessage(QStringLiteral("Request timed out!"));
    }
    // Reached for every outcome once there is a meter, even for a source that names no relay, so
    // the panel does not stay in its processing state.
    EndProcessing();
}

void ContainerControlMeterInfoRelay::Event_DisplayMeterInformation(const MeterPtr& meter)
{
    // Without readings the buttons are left as they are, because Off would claim a state nobody
    // has reported.
    if (!meter->LatestMeterData)
        return;
    SetRelayOn(1, meter->LatestMeterData->Output1On);
    SetRelayOn(2, meter->LatestMeterData->Output2On);
}

void ContainerControlMeterInfoRelay::Event_Closing()
{
    // The command exists only after a gateway request was made; the protocols of the other road
    // are released in the destructor.
    if (mNimboV3Functionality1)
        mNimboV3Functionality1->Disconnect();
}

}  // namespace lumo::ui::meterinfo
