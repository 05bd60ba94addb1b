/*
 * Shows the digital outputs of a zTower and sends the changes made to them, with a timer standing
 * between each request and its command. A request stores what it needs in members and starts its
 * timer, whose handler sends the command when MeterIdle allows it. Results come back to
 * HandleSocketEvent, which decides the next step: another waveform read, a fresh read after a
 * write, or the end of processing. Waveforms are kept in the row tags of pinsList, and the detail
 * controls are filled from there when the selection changes or the selected row's waveform
 * arrives.
 */
#include "ui/meterinfo/ContainerControlMeterInfoDout.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "meters/Meter.h"
#include "meters/MeterProtocol.h"
#include "readings/MeterData.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/TabOrder.h"
#include "ui/meterinfo/ZTowerPanelRules.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"
#include "ztower/ZTower.h"
#include "ztower/ZTowerProtocols.h"

#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

namespace lumo::ui::meterinfo {

namespace Rules = ZTowerPanelRules;
using controls::AlternatingListBox;
using controls::LumoGroupBox;
using controls::NumberField;
using controls::CrossPlatformControls::CrossPlatformPushButton;
using controls::CrossPlatformControls::CrossPlatformRadioGroup;
using WaveformPtr = std::shared_ptr<const ztower::WaveformData>;

namespace {

// Places a control given in the panel's coordinates inside its parent.
template <typename Widget>
Widget* Placed(Widget* widget, const QString& name, const QRect& onPanel)
{
    widget->setObjectName(name);
    QWidget* parent = widget->parentWidget();
    // Qt positions a child relative to its parent, so a control inside a group box has the box's
    // position taken off: (549, 162) in the box at (252, 134) becomes (297, 28). A control
    // directly on the panel keeps its coordinates. The parent is looked up here, so it must be
    // set, and the box placed, before this call.
    const QPoint origin = parent && parent->parentWidget() && qobject_cast<LumoGroupBox*>(parent) ? parent->pos() : QPoint();
    widget->setGeometry(onPanel.translated(-origin));
    return widget;
}
}  // namespace

ContainerControlMeterInfoDout::ContainerControlMeterInfoDout(QWidget* parent) : ZTowerNamedPanel(parent)
{
    resize(600, 371);
    using P = ContainerControlMeterInfoDout;
    TimerReadCurrentValues = MakeTimer(QStringLiteral("TimerReadCurrentValues"), &P::TimerReadCurrentValues_Action);

    DoutValueGroupBox = Placed(new LumoGroupBox(this), QStringLiteral("DoutValueGroupBox"), QRect(252, 134, 328, 63));
    DoutValueGroupBox->Caption = QStringLiteral("Dout Value");
    DoutValueGroupBox->setAccessibleName(DoutValueGroupBox->Caption);
    DoutValueGroupBox->setEnabled(false);
    info_dout_1 = app::help::HelpButton(this, QStringLiteral("info_dout_1"));
    info_dout_1->setParent(DoutValueGroupBox);
    Placed(info_dout_1, QStringLiteral("info_dout_1"), QRect(549, 162, 20, 20));
    const char* levels[] = {"Off", "On"};
    DoutValueGroup = new CrossPlatformRadioGroup(this, CrossPlatformRadioGroup::Repeat::Counts);
    for (int index = 0; index < 2; ++index) {
        auto* radio = new QRadioButton(QString::fromLatin1(levels[index]), DoutValueGroupBox);
        Placed(radio, QStringLiteral("DoutValue%1").arg(index), QRect(index == 0 ? 264 : 329, 162, 53, 20));
        DoutValue[static_cast<size_t>(index)] = radio;
        // The button's id is the output level itself, 0 for Off and 1 for On, so the group's
        // Value() can be passed on to SetBit without a conversion.
        DoutValueGroup->addButton(radio, index);
    }
    pinsList = Placed(new AlternatingListBox(this), QStringLiteral("pinsList"), QRect(20, 22, 560, 100));
    pinsList->setAccessibleName(QStringLiteral("Digital outputs"));
    pinsList->SetColumnCount(4);
    pinsList->SetHeadingText(QStringLiteral("Dout\tName\tValue\tWaveform"));
    pinsList->SetHasHeading(true);
    pinsList->SetColumnWidths(QStringLiteral("50,180,50,*"));
    pinsList->SetDefaultRowHeight(20);
    pinsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DoutWaveformGroupBox =
        Placed(new LumoGroupBox(this), QStringLiteral("DoutWaveformGroupBox"), QRect(252, 207, 328, 144));
    DoutWaveformGroupBox->Caption = QStringLiteral("Dout Waveform");
    DoutWaveformGroupBox->setAccessibleName(DoutWaveformGroupBox->Caption);
    DoutWaveformGroupBox->setEnabled(false);
    auto label = [this](QWidget* parentWidget, const QString& name, const QString& text, const QRect& place,
                        Qt::Alignment alignment) {
        QLabel* caption = Caption(name, text, QRect(), alignment);
        // QWidget::setParent hides a widget that was visible, so show() has to follow it. The real
        // position is given last, by Placed, because it depends on the new parent.
        caption->setParent(parentWidget);
        caption->show();
        return Placed(caption, name, place);
    };
    auto field = [this](const QString& name, const QString& accessible, const QRect& place) {
        return Placed(FormWholeNumberField(name, accessible, QStringLiteral("0"), QRect(), DoutWaveformGroupBox), name, place);
    };
    auto button = [this](QWidget* parentWidget, const QString& name, const QString& caption, const QRect& place) {
        return Placed(FormButton(name, caption, QRect(), parentWidget), name, place);
    };
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter, left = Qt::AlignLeft | Qt::AlignVCenter;
    label(DoutWaveformGroupBox, QStringLiteral("CrossPlatformLabel13"), QStringLiteral("High:"), QRect(264, 238, 39, 20), right);
    label(DoutWaveformGroupBox, QStringLiteral("CrossPlatformLabel14"), QStringLiteral("Low:"), QRect(385, 238, 39, 20), right);
    DoutHigh = field(QStringLiteral("DoutHigh"), QStringLiteral("High seconds"), QRect(307, 237, 46, 22));
    DoutLow = field(QStringLiteral("DoutLow"), QStringLiteral("Low seconds"), QRect(428, 237, 46, 22));
    label(DoutWaveformGroupBox, QStringLiteral("CrossPlatformLabel16"), QStringLiteral("Final:"), QRect(405, 273, 37, 20), right);
    DoutFinalValue = Placed(FormCheckBox(QStringLiteral("DoutFinalValue"), QStringLiteral("Value"),
                                         QStringLiteral("Final value"), QRect(), DoutWaveformGroupBox),
                            QStringLiteral("DoutFinalValue"), QRect(447, 274, 60, 20));
    DoutSetWaveformBtn = button(DoutWaveformGroupBox, QStringLiteral("DoutSetWaveformBtn"), QStringLiteral("Set"),
                                QRect(522, 312, 47, 22));
    DoutSetWaveformBtn->setEnabled(false);
    label(DoutWaveformGroupBox, QStringLiteral("CrossPlatformLabel19"), QStringLiteral("sec"), QRect(358, 238, 28, 20), left);
    label(DoutWaveformGroupBox, QStringLiteral("CrossPlatformLabel20"), QStringLiteral("sec"), QRect(479, 238, 28, 20), left);
    DoutClearWaveformBtn = button(DoutWaveformGroupBox, QStringLiteral("DoutClearWaveformBtn"), QStringLiteral("Clear"),
                                  QRect(263, 313, 47, 22));
    DoutClearWaveformBtn->setEnabled(false);
    info_dout_2 = app::help::HelpButton(this, QStringLiteral("info_dout_2"));
    info_dout_2->setParent(DoutWaveformGroupBox);
    Placed(info_dout_2, QStringLiteral("info_dout_2"), QRect(549, 234, 20, 20));
    DoutCycles = field(QStringLiteral("DoutCycles"), QStringLiteral("Cycles"), QRect(308, 272, 62, 22));
    label(DoutWaveformGroupBox, QStringLiteral("CrossPlatformLabel15"), QStringLiteral("Cycles:"), QRect(252, 273, 50, 20), right);
    DoutReadCurrentValuesBtn = button(this, QStringLiteral("DoutReadCurrentValuesBtn"),
                                      QStringLiteral("Read Current Values"), QRect(20, 134, 220, 22));
    // Disabled from the start because Startup begins a read of its own; HandleSocketEvent enables
    // the button when that chain ends.
    DoutReadCurrentValuesBtn->setEnabled(false);

    TimerReadCurrentWaveform = MakeTimer(QStringLiteral("TimerReadCurrentWaveform"), &P::TimerReadCurrentWaveform_Action);
    SocketReadCurrentWaveform = new ztower::ReadZTowerWaveformDataProtocol(this);
    SocketReadCurrentWaveform->setObjectName(QStringLiteral("SocketReadCurrentWaveform"));
    SocketWriteDataValue = new ztower::WriteZTowerDoutDataProtocol(this);
    SocketWriteDataValue->setObjectName(QStringLiteral("SocketWriteDataValue"));
    TimerSetDout = MakeTimer(QStringLiteral("TimerSetDout"), &P::TimerSetDout_Action);

    FormHeading(QStringLiteral("CrossPlatformLabel24"), QStringLiteral("Current Waveform"), QRect(20, 183, 220, 20));
    currentWaveform = FormSettingsList(QStringLiteral("currentWaveform"), QStringLiteral("Current waveform"),
                                       QRect(20, 207, 220, 144), 120);
    doutPin = ValueLabel(QStringLiteral("doutPin"), QStringLiteral("x"), QRect(85, 163, 154, 20));
    Caption(QStringLiteral("CrossPlatformLabel25"), QStringLiteral("Dout Pin:"), QRect(12, 163, 62, 20));

    // pinsList_Open: four rows, outputs 1 to 4.
    for (int column : {0, 2, 3})
        pinsList->SetColumnAlignment(column, Qt::AlignCenter);
    pinsList->DeleteAllRows();
    // The rows exist before the first read, so later code can address cells by output number
    // without adding rows. The "?" in the value column matches neither "0" nor "1", so an output
    // selected before it has been read shows neither radio button chosen.
    for (int row = 0; row < 4; ++row)
        pinsList->controls::Listbox::AddRow({QString::number(row + 1), QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?")});

    // The handlers, once every designed value is in place.
    WireProtocol(SocketReadCurrentWaveform, QStringLiteral("SocketReadCurrentWaveform"));
    // HandleSocketEvent compares these names with source.Is(). A name spelled differently here
    // would take its result to the last branch there, which ends processing without loading or
    // rereading anything.
    WireProtocol(SocketWriteDataValue, QStringLiteral("SocketWriteDataValue"));
    connect(DoutValueGroup, &CrossPlatformRadioGroup::ChangedByUser, this,
            [this] { DoutValue_Action(DoutValueGroup->Value()); });
    connect(pinsList, &AlternatingListBox::SelectionChanged, this, [this] { pinsList_Change(); });
    for (NumberField* numberField : {DoutHigh, DoutLow, DoutCycles})
        connect(numberField, &NumberField::TextChange, this, [this] { CheckWaveformButtons(); });
    connect(DoutSetWaveformBtn, &CrossPlatformPushButton::Action, this, [this] {
        if (pinsList->ListIndex() >= 0)
            SetWaveform(pinsList->ListIndex());
    });
    connect(DoutClearWaveformBtn, &CrossPlatformPushButton::Action, this, [this] {
        // Releasing an output goes out as a level write with the clear flag set, so a level has to
        // accompany it. The level now in the list is sent: "0" gives 0 and other text gives 1,
        // which keeps an output that is on from being switched off by the release.
        const int row = pinsList->ListIndex();
        if (row >= 0)
            SetBit(row, pinsList->Cell(row, 2) == QLatin1String("0") ? 0 : 1, true);
    });
    connect(DoutReadCurrentValuesBtn, &CrossPlatformPushButton::Action, this, [this] {
        // Disabled at the click so that a second read cannot be asked for while the chain runs.
        DoutReadCurrentValuesBtn->setEnabled(false);
        GetCurrentValues(true);
    });

    controls::ChainTabOrder({pinsList, DoutReadCurrentValuesBtn, currentWaveform, DoutValue[0], DoutValue[1],
                             DoutHigh, DoutLow, DoutCycles, DoutFinalValue, DoutClearWaveformBtn,
                             DoutSetWaveformBtn});
}

ContainerControlMeterInfoDout::~ContainerControlMeterInfoDout()
{
    // The read protocol is held by a shared pointer, so it might outlive the panel. Its signals
    // are cut first, so that nothing emitted while it is being ended can call into a panel that is
    // already being destroyed.
    if (SocketReadCurrentValues) {
        SocketReadCurrentValues->disconnect(this);
        SocketReadCurrentValues->Destructor();
    }
}

// ---------------------------------------------------------------- lifecycle and names


void ContainerControlMeterInfoDout::Startup()
{
    // The read is started and the panel begins with no output selected, so the detail boxes stay
    // disabled until the user picks a row.
    GetCurrentValues(true);
    pinsList->SetListIndex(-1);
}

QString ContainerControlMeterInfoDout::NameForPin(qint64 output) const
{
    return PinName(QStringLiteral("Digital Output "), output, 4);
}

qint64 ContainerControlMeterInfoDout::LastOutput() const
{
    const MeterPtr meter = MyMeter();
    // Without a meter or a reading the result is -1, which makes the test nextWaveformPin <=
    // LastOutput() fail at output 0, so no waveform read is started.
    if (!meter || !meter->LatestMeterData)
        return -1;
    // The size is converted to a signed number before 1 is taken off; an unsigned 0 would wrap to
    // a huge value and give 3. Two outputs give 1, an empty list gives -1, and six outputs give 3
    // because the list has four rows.
    return std::min<qint64>(3, qint64(meter->LatestMeterData->Dout.size()) - 1);
}

// ---------------------------------------------------------------- the list and the buttons

void ContainerControlMeterInfoDout::pinsList_Change()
{
    // While loading is set, DoutValue_Action ignores the radio group, so a level shown by code is
    // not sent to the meter as if the user had chosen it.
    loading = true;
    const int row = pinsList->ListIndex();
    const bool chosen = row >= 0;
    DoutValueGroupBox->setEnabled(chosen);
    DoutValueGroupBox->Caption = chosen ? NameForPin(row) + QStringLiteral(" Value") : QStringLiteral("Dout Value");
    // This is not the final state of the box: LoadCurrentDoutWaveform, called below, disables it
    // again when the chosen output has no waveform yet.
    DoutWaveformGroupBox->setEnabled(chosen);
    DoutWaveformGroupBox->Caption = chosen ? NameForPin(row) + QStringLiteral(" Waveform") : QStringLiteral("Dout Waveform");
    for (LumoGroupBox* box : {DoutValueGroupBox, DoutWaveformGroupBox}) {
        box->setAccessibleName(box->Caption);
        box->update();
    }
    if (!chosen) {
        // No output is selected, so neither level may look chosen; -1 is the id of no button.
        DoutValueGroup->SetValue(-1);
        for (QRadioButton* radio : DoutValue)
            radio->setEnabled(false);
        doutPin->setText(QStringLiteral("-"));
    } else {
        doutPin->setText(Rules::NumberedPin(row, NameForPin(row)));
        for (QRadioButton* radio : DoutValue)
            radio->setEnabled(true);
    }
    LoadCurrentDoutValue();
    LoadCurrentDoutWaveform();
    loading = false;
}

void ContainerControlMeterInfoDout::LoadCurrentDoutValue()
{
    loading = true;
    const int row = pinsList->ListIndex();
    int level = -1;
    for (int index = 0; index < 2; ++index) {
        DoutValue[static_cast<size_t>(index)]->setEnabled(row >= 0);
        // The level is taken from the text of the list, so the radio buttons agree with the row on
        // display. Text other than "0" or "1", such as the "?" of an unread output, leaves level
        // at -1 and clears both buttons.
        if (row >= 0 && pinsList->Cell(row, 2) == QString::number(index))
            level = index;
    }
    DoutValueGroup->SetValue(level);
    loading = false;
}

void ContainerControlMeterInfoDout::DoutValue_Action(int index)
{
    // Three cases send nothing: a change made by the code itself, a group with no button chosen,
    // and a list with no row selected, which would leave no output to write to.
    if (loading || index < 0 || pinsList->ListIndex() < 0)
        return;
    SetBit(pinsList->ListIndex(), index, false);
}

void ContainerControlMeterInfoDout::CheckWaveformButtons()
{
    // The texts are judged rather than the numbers, so an empty or half-typed field can be marked
    // as it stands. Each field shows its own verdict, while the Set button follows the verdict on
    // the three together.
    const Rules::WaveformCheck check = Rules::CheckWaveform(DoutHigh->Text(), DoutLow->Text(), DoutCycles->Text());
    MarkValid(DoutHigh, check.High);
    MarkValid(DoutLow, check.Low);
    MarkValid(DoutCycles, check.Cycles);
    DoutSetWaveformBtn->setEnabled(check.Set);
}

// ---------------------------------------------------------------- commands

void ContainerControlMeterInfoDout::GetCurrentValues(bool showProcessing)
{
    // The flag is false after a write, because the write already started with processing shown and
    // HandleSocketEvent has not ended it; the read then carries on under the same display.
    StartTimer(TimerReadCurrentValues, showProcessing);
}

void ContainerControlMeterInfoDout::TimerReadCurrentValues_Action()
{
    if (!MeterIdle(TimerReadCurrentValues))
        return;
    const MeterPtr meter = MyMeter();
    // The protocol of the previous read is retired before a new one is made. Cutting its signals
    // first keeps a late result of the old read from being taken for a result of the new one.
    if (SocketReadCurrentValues) {
        SocketReadCurrentValues->disconnect(this);
        SocketReadCurrentValues->Destructor();
    }
    meters::MeterProtocolFactory* factory = meters::MeterProtocolFactory::Installed();
    SocketReadCurrentValues = factory ? factory->ReadRegularData(meter, nullptr, false) : nullptr;
    // No factory, or a factory that returns nothing, is reported as a failed command through
    // HandleSocketEvent, so this case takes the same route as a failure on the line.
    if (!SocketReadCurrentValues) {
        HandleSocketEvent(Rules::FailureRecord(QStringLiteral("SocketReadCurrentValues"), 2, 0, QString()));
        return;
    }
    // The listeners are attached before SendCommand, so a quick answer cannot be missed. If
    // several readings arrive the last one is kept, and an empty list leaves LatestReading as it
    // was.
    connect(SocketReadCurrentValues.get(), &meters::MeterProtocol::ReadSuccess, this,
            [this](const QList<std::shared_ptr<readings::MeterData>>& readings) {
                if (!readings.isEmpty())
                    LatestReading = readings.last();
            });
    WireProtocol(SocketReadCurrentValues.get(), QStringLiteral("SocketReadCurrentValues"));
    SocketReadCurrentValues->SendCommand();
}

// Stores one pending write for TimerSetDout_Action. There is a single slot, shared with
// SetWaveform, so a second request made before the timer fires replaces the first. The setWaveform
// flag must be reset here, or a level write following a waveform would go out as that waveform.
void ContainerControlMeterInfoDout::SetBit(qint64 output, qint64 level, bool clear)
{
    pin = output;
    pinValue = level;
    clearWatch = clear;
    setWaveform = false;
    StartTimer(TimerSetDout, true);
}

void ContainerControlMeterInfoDout::SetWaveform(qint64 output)
{
    pin = output;
    setWaveform = true;
    // The fields are copied now, so edits made while the timer waits do not change the pending
    // write. The casts keep just the low bits (65536 cycles would become 0), so the ranges depend
    // on the check that enables the Set button.
    hiSec = static_cast<quint32>(DoutHigh->Value().toULongLong());
    loSec = static_cast<quint32>(DoutLow->Value().toULongLong());
    waveCycles = static_cast<quint16>(DoutCycles->Value().toULongLong());
    finalLevel = DoutFinalValue->Value() ? 1 : 0;
    StartTimer(TimerSetDout, true);
}

void ContainerControlMeterInfoDout::TimerSetDout_Action()
{
    if (!MeterIdle(TimerSetDout))
        return;
    SocketWriteDataValue->SetMeter(MyMeter());
    // One protocol serves both kinds of write, told apart by the third argument. A level write
    // fills the waveform arguments with zeros and ends with the clear flag; a waveform write
    // passes 0 as its level, and clearWatch plays no part in it.
    if (!setWaveform)
        SocketWriteDataValue->SendCommand(pin, static_cast<quint8>(pinValue), false, 0, 0, 0, 0, clearWatch ? 1 : 0);
    else
        SocketWriteDataValue->SendCommand(pin, 0, true, hiSec, loSec, waveCycles, finalLevel);
}

void ContainerControlMeterInfoDout::GetCurrentWaveform()
{
    StartTimer(TimerReadCurrentWaveform, false);
}

void ContainerControlMeterInfoDout::TimerReadCurrentWaveform_Action()
{
    if (!MeterIdle(TimerReadCurrentWaveform))
        return;
    SocketReadCurrentWaveform->SetMeter(MyMeter());
    // The output number is read when the timer fires, so HandleSocketEvent must have moved
    // nextWaveformPin on before it calls GetCurrentWaveform.
    SocketReadCurrentWaveform->SendCommandGetWaveform(nextWaveformPin);
}

// ---------------------------------------------------------------- results

void ContainerControlMeterInfoDout::HandleSocketEvent(const SocketEvent& event)
{
    if (!TakeResult(event))
        return;
    const CommandSource& source = event.Source;
    const MeterPtr meter = MyMeter();
    if (source.Is("SocketReadCurrentValues") || source.Is("SocketReadCurrentWaveform")) {
        // Without a reading on the meter the number of outputs is unknown, so the chain stops
        // here. The button has to be enabled on this exit as well, or the user could not start
        // another read.
        if (!meter->LatestMeterData) {
            DoutReadCurrentValuesBtn->setEnabled(true);
            EndProcessing();
            return;
        }
        if (source.Is("SocketReadCurrentValues")) {
            if (LatestReading)
                LoadDoutValues(*LatestReading);
            // The regular read restarts the walk at output 0 and each waveform result moves it on
            // by one. With four outputs that makes five commands: the regular read, then waveforms
            // 0 to 3; after the last one nextWaveformPin is 4, which is greater than LastOutput()
            // at 3, and the chain ends.
            nextWaveformPin = 0;
        } else {
            LoadDoutWaveform(SocketReadCurrentWaveform->LatestWaveform());
            ++nextWaveformPin;
        }
        if (nextWaveformPin <= LastOutput()) {
            GetCurrentWaveform();
            return;
        }
        DoutReadCurrentValuesBtn->setEnabled(true);
        EndProcessing();
        return;
    }
    if (source.Is("SocketWriteDataValue")) {
        // EndProcessing is not called here, because the read started by this line belongs to the
        // same operation and ends the processing when its chain is done.
        GetCurrentValues(false);
        return;
    }
    EndProcessing();
}

void ContainerControlMeterInfoDout::LoadDoutValues(const readings::MeterData& reading)
{
    loading = true;
    // The list has four rows, so further levels in the reading are ignored; with fewer levels the
    // remaining rows keep their text.
    const int outputs = std::min<int>(4, int(reading.Dout.size()));
    for (int row = 0; row < outputs; ++row) {
        auto setIfChanged = [this, row](int column, const QString& text) {
            if (pinsList->Cell(row, column).compare(text, Qt::CaseInsensitive) != 0)
                pinsList->SetCell(row, column, text);
        };
        const quint8 level = reading.Dout[static_cast<size_t>(row)];
        setIfChanged(1, NameForPin(row));
        setIfChanged(2, QString::number(level));
        // Marks the waveform as not yet read in this chain; LoadDoutWaveform replaces the dots
        // with the owner when the answer for this row arrives. The row's tag still holds the
        // earlier waveform until then.
        pinsList->SetCell(row, 3, QStringLiteral("..."));
        // The radio buttons follow the new level if this output is selected. A level above 1 has
        // no button, so -1 is set and neither is chosen, though the list shows the number.
        if (row == pinsList->ListIndex())
            DoutValueGroup->SetValue(level <= 1 ? int(level) : -1);
    }
    loading = false;
}

void ContainerControlMeterInfoDout::LoadDoutWaveform(const WaveformPtr& waveform)
{
    // An answer without a waveform, or for an output beyond the four rows, is dropped before its
    // number is used as a row index.
    if (!waveform || waveform->DOPin > 3)
        return;
    const int row = waveform->DOPin;
    // The tag shares ownership of the waveform, so it stays available after the protocol has moved
    // on to the next output. It must be stored before LoadCurrentDoutWaveform runs, since that
    // method reads it back from the row.
    pinsList->SetRowTag(row, QVariant::fromValue(waveform));
    pinsList->SetCell(row, 3, waveform->OwnerIDAsString());
    if (row == pinsList->ListIndex())
        LoadCurrentDoutWaveform();
}

void ContainerControlMeterInfoDout::LoadCurrentDoutWaveform()
{
    const int row = pinsList->ListIndex();
    if (row < 0) {
        for (NumberField* numberField : {DoutHigh, DoutLow, DoutCycles})
            numberField->SetText(QString());
        DoutFinalValue->SetValue(false);
        DoutClearWaveformBtn->setEnabled(false);
        DoutSetWaveformBtn->setEnabled(false);
        DoutWaveformGroupBox->setEnabled(false);
        currentWaveform->DeleteAllRows();
        return;
    }
    // A row whose tag was never set yields a null pointer, which is how an output whose waveform
    // has not been read is recognised below.
    const WaveformPtr waveform = pinsList->RowTag(row).value<WaveformPtr>();
    currentWaveform->DeleteAllRows();
    if (!waveform) {
        DoutWaveformGroupBox->setEnabled(false);
        return;
    }
    for (const auto& [parameter, value] : Rules::WaveformRows(*waveform))
        currentWaveform->controls::Listbox::AddRow({parameter, value});
    DoutWaveformGroupBox->setEnabled(true);
    DoutHigh->SetValue(waveform->HiSec);
    DoutLow->SetValue(waveform->LoSec);
    DoutCycles->SetValue(waveform->WaveCycles);
    DoutFinalValue->SetValue(waveform->FinalLevel != 0);
    // An output with owner 0 has nobody to be released from, so Clear is offered for owner ids
    // above 0.
    DoutClearWaveformBtn->setEnabled(waveform->OwnerID > 0);
    // Run after the three fields are filled, so the marks and the Set button reflect the loaded
    // waveform as a whole and not a mixture of old and new values.
    CheckWaveformButtons();
}

}  // namespace lumo::ui::meterinfo
