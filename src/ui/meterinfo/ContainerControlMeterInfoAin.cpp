/*
 * Builds and runs the panel that lists eight analog inputs with their readings and edits the level
 * watch of the selected one. A full read is a chain: one command fetches the values, then each
 * reply in HandleSocketEvent starts the read of the next input's watch. Set and Clear send a write
 * and then read that one watch back. Commands go out from timer handlers once the meter is idle,
 * and share nextPin and onceOnly to know which input they concern and whether to go on. Watches
 * read from the device are kept as cell tags in the list, and the editor is filled from them.
 */
#include "ui/meterinfo/ContainerControlMeterInfoAin.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "meters/Meter.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/TabOrder.h"
#include "ui/meterinfo/ZTowerPanelRules.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"
#include "ztower/PinCommand.h"
#include "ztower/ZTower.h"
#include "ztower/ZTowerProtocols.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace lumo::ui::meterinfo {

namespace Rules = ZTowerPanelRules;
using controls::AlternatingListBox;
using controls::NumberField;
using controls::CrossPlatformControls::CrossPlatformCheckBox;
using controls::CrossPlatformControls::CrossPlatformPopupMenu;
using controls::CrossPlatformControls::CrossPlatformPushButton;

ContainerControlMeterInfoAin::ContainerControlMeterInfoAin(QWidget* parent) : ZTowerNamedPanel(parent)
{
    resize(603, 483);
    using P = ContainerControlMeterInfoAin;
    // One protocol object serves both kinds of read, the values and the watches, so
    // HandleSocketEvent has to look at the reply's opcode to know which has arrived. Its parent is
    // the panel, which deletes it.
    SocketReadCurrentValues = new ztower::ReadZTowerDataProtocol(this);
    SocketReadCurrentValues->setObjectName(QStringLiteral("SocketReadCurrentValues"));
    TimerReadCurrentValues = MakeTimer(QStringLiteral("TimerReadCurrentValues"), &P::TimerReadCurrentValues_Action);
    auto button = [this](const QString& name, const QString& caption, const QRect& place) {
        return FormButton(name, caption, place);
    };
    // The watch editor's controls stay off until a watch can be edited.
    auto popup = [this](const QString& name, const QString& accessible, const QStringList& rows, int selected,
                        const QRect& place) {
        CrossPlatformPopupMenu* menu = FormPopup(name, accessible, rows, selected, place);
        menu->setEnabled(false);
        return menu;
    };
    auto field = [this](const QString& name, const QString& accessible, const QString& text, const QRect& place) {
        NumberField* numberField = FormWholeNumberField(name, accessible, text, place);
        numberField->setEnabled(false);
        return numberField;
    };
    // The accessible name is the caption with " level" added, so "Initial" is announced as
    // "Initial level".
    auto check = [this](const QString& name, const QString& caption, const QRect& place) {
        CrossPlatformCheckBox* box = FormCheckBox(name, caption, caption + QStringLiteral(" level"), place);
        box->setEnabled(false);
        return box;
    };
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter, left = Qt::AlignLeft | Qt::AlignVCenter;

    pinsList = new AlternatingListBox(this);
    pinsList->setObjectName(QStringLiteral("pinsList"));
    pinsList->setAccessibleName(QStringLiteral("Analog inputs"));
    pinsList->setGeometry(20, 20, 560, 180);
    pinsList->SetHasHeading(true);
    pinsList->SetColumnCount(7);
    pinsList->SetHeadingText(QStringLiteral("Ain\tName\tRaw\tw.r.t. Vdd\tw.r.t. 3.3V\tScaled\tWatch"));
    pinsList->SetColumnWidths(QStringLiteral("30,180,50,75,80,*,60"));
    pinsList->SetDefaultRowHeight(20);
    pinsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ReadCurrentValuesBtn = button(QStringLiteral("ReadCurrentValuesBtn"), QStringLiteral("Read Current Values"),
                                  QRect(20, 212, 240, 22));
    ReadCurrentValuesBtn->setEnabled(false);
    SocketWriteValues = new ztower::WriteZTowerDataProtocol(this);
    SocketWriteValues->setObjectName(QStringLiteral("SocketWriteValues"));
    TimerSetWatch = MakeTimer(QStringLiteral("TimerSetWatch"), &P::TimerSetWatch_Action);
    TimerClearWatch = MakeTimer(QStringLiteral("TimerClearWatch"), &P::TimerClearWatch_Action);
    TimerReadCurrentLevelWatch =
        MakeTimer(QStringLiteral("TimerReadCurrentLevelWatch"), &P::TimerReadCurrentLevelWatch_Action);
    levelRestart = popup(QStringLiteral("levelRestart"), QStringLiteral("Restart"), Rules::RestartRows(), 1,
                         QRect(341, 330, 239, 20));
    SetLevelWatchBtn = button(QStringLiteral("SetLevelWatchBtn"), QStringLiteral("Set"), QRect(526, 446, 55, 22));
    Caption(QStringLiteral("CrossPlatformLabel36"), QStringLiteral("< Ain <"), QRect(398, 270, 50, 20), Qt::AlignCenter);
    Caption(QStringLiteral("CrossPlatformLabel17"), QStringLiteral("sec"), QRect(539, 361, 34, 20), left);
    Caption(QStringLiteral("CrossPlatformLabel35"), QStringLiteral("Low:"), QRect(439, 361, 34, 20));
    Caption(QStringLiteral("CrossPlatformLabel34"), QStringLiteral("Levels:"), QRect(260, 421, 75, 20));
    Caption(QStringLiteral("CrossPlatformLabel33"), QStringLiteral("Cycles:"), QRect(260, 391, 75, 20));
    Caption(QStringLiteral("CrossPlatformLabel32"), QStringLiteral("sec"), QRect(399, 361, 34, 20), left);
    Caption(QStringLiteral("CrossPlatformLabel31"), QStringLiteral("High:"), QRect(260, 361, 75, 20));
    Caption(QStringLiteral("CrossPlatformLabel30"), QStringLiteral("Restart:"), QRect(260, 330, 75, 20));
    Caption(QStringLiteral("CrossPlatformLabel28"), QStringLiteral("Range:"), QRect(266, 270, 69, 20));
    Caption(QStringLiteral("CrossPlatformLabel23"), QStringLiteral("Dout Pin:"), QRect(266, 240, 69, 20));
    levelGreaterThan = field(QStringLiteral("levelGreaterThan"), QStringLiteral("Range lower bound"), QStringLiteral("1"),
                             QRect(341, 269, 52, 22));
    levelLessThan = field(QStringLiteral("levelLessThan"), QStringLiteral("Range upper bound"), QStringLiteral("1"),
                          QRect(452, 269, 52, 22));
    levelLow = field(QStringLiteral("levelLow"), QStringLiteral("Low seconds"), QStringLiteral("0"), QRect(479, 360, 53, 22));
    levelInterimLevel = check(QStringLiteral("levelInterimLevel"), QStringLiteral("Interim"), QRect(400, 422, 66, 20));
    levelInitialLevel = check(QStringLiteral("levelInitialLevel"), QStringLiteral("Initial"), QRect(341, 422, 58, 20));
    levelHigh = field(QStringLiteral("levelHigh"), QStringLiteral("High seconds"), QStringLiteral("0"), QRect(341, 360, 53, 22));
    levelFinalLevel = check(QStringLiteral("levelFinalLevel"), QStringLiteral("Final"), QRect(469, 422, 55, 20));
    // Row 0 has to stay "None": TimerSetWatch_Action takes one off the row to get the pin number.
    // The pins themselves are added by FillDoutPinMenu in Startup.
    levelDoutPin = popup(QStringLiteral("levelDoutPin"), QStringLiteral("Dout pin"), {QStringLiteral("None")}, 0,
                         QRect(341, 240, 239, 20));
    levelCycles = field(QStringLiteral("levelCycles"), QStringLiteral("Cycles"), QStringLiteral("0"), QRect(341, 390, 80, 22));
    ClearLevelWatchBtn = button(QStringLiteral("ClearLevelWatchBtn"), QStringLiteral("Clear"), QRect(272, 446, 55, 22));
    levelCurrentSettings = FormSettingsList(QStringLiteral("levelCurrentSettings"), QStringLiteral("Level watch"),
                                            QRect(20, 288, 240, 180), 100);
    levelCurrentSettings->controls::Listbox::AddRow({QStringLiteral("Ain level (3.3V)"), QString()});
    ainPin = ValueLabel(QStringLiteral("ainPin"), QStringLiteral("x"), QRect(73, 246, 189, 20));
    Caption(QStringLiteral("CrossPlatformLabel20"), QStringLiteral("Ain Pin:"), QRect(0, 246, 62, 20));
    info_ain_watch = app::help::HelpButton(this, QStringLiteral("info_ain_watch"), QRect(561, 212, 20, 20));
    FormHeading(QStringLiteral("CrossPlatformLabel24"), QStringLiteral("Level Watch"), QRect(20, 264, 240, 20));
    levelUnits = popup(QStringLiteral("levelUnits"), QStringLiteral("Range units"),
                       {QStringLiteral("Raw"), QStringLiteral("Vdd"), QStringLiteral("3.3V")}, 2, QRect(510, 270, 70, 20));
    // Row 2, 3.3V, is selected at the start, so the range limit and the bounds' decimals are taken
    // from the menu here instead of being written twice. Both calls need levelUnits, and the
    // second needs the two bound fields as well, so they come after all three are created.
    rangeMax = Rules::RangeMax(levelUnits->ListIndex());
    BoundsFollowUnits();
    Caption(QStringLiteral("CrossPlatformLabel29"), QStringLiteral("Min TRUE:"), QRect(266, 301, 69, 20));
    Caption(QStringLiteral("CrossPlatformLabel37"), QStringLiteral("Min FALSE:"), QRect(428, 301, 75, 20));
    Caption(QStringLiteral("CrossPlatformLabel38"), QStringLiteral("sec"), QRect(393, 301, 34, 20), left);
    Caption(QStringLiteral("CrossPlatformLabel39"), QStringLiteral("sec"), QRect(561, 301, 34, 20), left);
    levelMinFalseSec = field(QStringLiteral("levelMinFalseSec"), QStringLiteral("Min FALSE seconds"), QStringLiteral("1"),
                             QRect(509, 300, 46, 22));
    levelMinTrueSec = field(QStringLiteral("levelMinTrueSec"), QStringLiteral("Min TRUE seconds"), QStringLiteral("1"),
                            QRect(341, 300, 46, 22));
    Q_UNUSED(right);

    // pinsList_Open
    pinsList->SetColumnAlignment(0, Qt::AlignCenter);
    // Column 1, the name, is left out and keeps its default alignment.
    for (int column = 2; column <= 6; ++column)
        pinsList->SetColumnAlignment(column, Qt::AlignCenter);

    // The handlers, once every designed value is in place.
    WireProtocol(SocketReadCurrentValues, QStringLiteral("SocketReadCurrentValues"));
    // HandleSocketEvent tells reads from writes by these two names, so a name changed here has to
    // be changed there too.
    WireProtocol(SocketWriteValues, QStringLiteral("SocketWriteValues"));
    connect(pinsList, &AlternatingListBox::SelectionChanged, this, [this] { pinsList_Change(); });
    // The button goes off at the press and comes back on in FinishCycle, so a second full read
    // can't be asked for while the eight watches are still being walked.
    connect(ReadCurrentValuesBtn, &CrossPlatformPushButton::Action, this, [this] {
        ReadCurrentValuesBtn->setEnabled(false);
        GetCurrentValues(true);
    });
    connect(SetLevelWatchBtn, &CrossPlatformPushButton::Action, this, [this] {
        // The list gives -1 with nothing selected; such a press sends nothing. Otherwise the row
        // is the input number itself, 0 to 7.
        const int row = pinsList->ListIndex();
        if (row >= 0 && row <= 7)
            SetWatch(row);
    });
    connect(ClearLevelWatchBtn, &CrossPlatformPushButton::Action, this, [this] {
        const int row = pinsList->ListIndex();
        if (row >= 0 && row <= 7)
            ClearWatch(row);
    });
    // Typing updates the raw bound, which is the value that is later sent. While ShowBounds fills
    // the field the raw value is left alone, because converting the displayed text back could land
    // on a neighbouring raw value.
    connect(levelGreaterThan, &NumberField::TextChange, this, [this] {
        if (!mShowingBounds)
            levelGreaterThanRaw = UnitsToRaw(Rules::NumberOf(levelGreaterThan->Text()));
        CheckWatchButtons();
    });
    connect(levelLessThan, &NumberField::TextChange, this, [this] {
        if (!mShowingBounds)
            levelLessThanRaw = UnitsToRaw(Rules::NumberOf(levelLessThan->Text()));
        CheckWatchButtons();
    });
    // These fields have no raw counterpart to keep: their text is checked here and their values
    // are read when the watch is sent.
    for (NumberField* numberField : {levelLow, levelHigh, levelCycles, levelMinFalseSec, levelMinTrueSec})
        connect(numberField, &NumberField::TextChange, this, [this] { CheckWatchButtons(); });
    for (CrossPlatformPopupMenu* menu : {levelRestart, levelDoutPin})
        connect(menu, &CrossPlatformPopupMenu::Change, this, [this] { CheckWatchButtons(); });
    connect(levelUnits, &CrossPlatformPopupMenu::Change, this, [this] { levelUnits_Change(); });

    // The help button is on the Read Current Values row, at its right.
    QWidget* order[] = {pinsList,        ReadCurrentValuesBtn, info_ain_watch,    levelCurrentSettings,
                        levelDoutPin,    levelGreaterThan,     levelLessThan,     levelUnits,
                        levelMinTrueSec, levelMinFalseSec,     levelRestart,      levelHigh,
                        levelLow,        levelCycles,          levelInitialLevel, levelInterimLevel,
                        levelFinalLevel, ClearLevelWatchBtn,   SetLevelWatchBtn};
    // Qt's default tab order follows the order of creation, which here differs from the order on
    // screen, so the chain is set explicitly.
    controls::ChainTabOrder(order);
}

ContainerControlMeterInfoAin::~ContainerControlMeterInfoAin() = default;

QList<QWidget*> ContainerControlMeterInfoAin::EditingControls() const
{
    // What pinsList_Change turns on and off with the selection. Set and Clear are left out because
    // they depend on more than a selection: Set on the validity of the fields, Clear on whether
    // the device has a watch.
    return {levelGreaterThan, levelLessThan, levelMinFalseSec, levelMinTrueSec, levelCycles, levelDoutPin, levelFinalLevel,
            levelHigh,        levelInitialLevel, levelInterimLevel, levelLow, levelRestart, levelUnits};
}

// ---------------------------------------------------------------- lifecycle and names

void ContainerControlMeterInfoAin::Opened()
{
    // With no row selected this just empties the settings list, including the row the constructor
    // put there.
    LoadCurrentAinValue();
}

QString ContainerControlMeterInfoAin::KeyForPin(qint64 input)
{
    // Keys count from one while inputs count from zero: input 0 gives "Analog Input 1" and input 7
    // gives "Analog Input 8". Any other input gives an empty key. LoadAinValues looks up scale and
    // units by this key.
    return input >= 0 && input <= 7 ? QStringLiteral("Analog Input ") + QString::number(input + 1) : QString();
}

QString ContainerControlMeterInfoAin::NameForPin(qint64 input) const
{
    return PinName(QStringLiteral("Analog Input "), input, 8);
}

double ContainerControlMeterInfoAin::RawToUnits(quint16 raw) const
{
    // The result depends on the units chosen at the moment of the call. UnitsToRaw is the way
    // back, so a raw value must be converted with the same units in both directions.
    return Rules::RawToUnits(levelUnits->ListIndex(), raw);
}

quint16 ContainerControlMeterInfoAin::UnitsToRaw(double value) const
{
    return Rules::UnitsToRaw(levelUnits->ListIndex(), value);
}

ContainerControlMeterInfoAin::WatchPtr ContainerControlMeterInfoAin::StoredWatch(int input) const
{
    // Null covers three cases alike: no selection (-1), a list that has no rows yet, and a row
    // whose watch hasn't been read, since a QVariant without a matching value yields an empty
    // pointer.
    if (input < 0 || input >= pinsList->RowCount())
        return nullptr;
    return pinsList->CellTag(input, 1).value<WatchPtr>();
}

void ContainerControlMeterInfoAin::Startup()
{
    // The selection is dropped before the read starts, so the arriving watches are stored in their
    // rows without filling the editor until a row is chosen.
    pinsList->SetListIndex(-1);
    FillDoutPinMenu(levelDoutPin);
    GetCurrentValues(true);
}

// ---------------------------------------------------------------- selection and editor

void ContainerControlMeterInfoAin::pinsList_Change()
{
    const int row = pinsList->ListIndex();
    ainPin->setText(row < 0 ? QStringLiteral("-")
                            : Rules::NumberedPin(row, NameForPin(row)));
    // The controls are enabled before the watch is loaded, and a row without a stored watch still
    // gets an editor that can be typed in.
    for (QWidget* control : EditingControls())
        control->setEnabled(row >= 0);
    LoadCurrentAinValue();
}

void ContainerControlMeterInfoAin::LoadCurrentAinValue()
{
    const int row = pinsList->ListIndex();
    LoadAinLevelWatch(row < 0 ? nullptr : StoredWatch(row));
}

void ContainerControlMeterInfoAin::ShowBounds()
{
    // The flag covers just the two SetValue calls, whose TextChange signals would otherwise write
    // the displayed, possibly rounded, numbers back into the raw bounds. The checks still run on
    // each signal, the first time with one bound old and one new, so callers run CheckWatchButtons
    // again afterwards.
    mShowingBounds = true;
    levelGreaterThan->SetValue(RawToUnits(levelGreaterThanRaw));
    levelLessThan->SetValue(RawToUnits(levelLessThanRaw));
    mShowingBounds = false;
}

void ContainerControlMeterInfoAin::BoundsFollowUnits()
{
    const int decimals = Rules::BoundDecimals(levelUnits->ListIndex());
    for (NumberField* bound : {levelGreaterThan, levelLessThan}) {
        // Zero decimals means the units take whole numbers; the two flags are opposites and are
        // set together. MaxDecimals is left as it was in that case.
        bound->AllowDecimals = decimals > 0;
        bound->WholeNumbersOnly = decimals == 0;
        if (decimals > 0)
            bound->MaxDecimals = decimals;
    }
}

void ContainerControlMeterInfoAin::levelUnits_Change()
{
    // The order matters: the limit and the accepted decimals change first, then the bounds are
    // rewritten in the new units, and last the check compares the new text with the new limit.
    // Checking earlier would judge numbers in the old units against the new range.
    rangeMax = Rules::RangeMax(levelUnits->ListIndex());
    BoundsFollowUnits();
    if (const WatchPtr watch = StoredWatch(pinsList->ListIndex())) {
        // With a stored watch the bounds go back to the ones the device reported, so a bound typed
        // but not yet set is dropped when the units change.
        levelGreaterThanRaw = static_cast<quint16>(watch->Value("GreaterThan"));
        levelLessThanRaw = static_cast<quint16>(watch->Value("LessThan"));
    }
    // Without a watch read yet, the bounds typed so far stay, shown in the new units.
    if (pinsList->ListIndex() >= 0)
        ShowBounds();
    CheckWatchButtons();
}

void ContainerControlMeterInfoAin::CheckWatchButtons()
{
    // The check works on the text as shown, in the chosen units, and not on the raw bounds; that
    // is why rangeMax has to match levelUnits. Each field is marked by its own result, while Set
    // needs the overall one.
    const Rules::LevelWatchCheck check = Rules::CheckLevelWatch(
        levelGreaterThan->Text(), levelLessThan->Text(), rangeMax, levelMinTrueSec->Text(), levelMinFalseSec->Text(),
        levelHigh->Text(), levelLow->Text(), levelCycles->Text(), levelDoutPin->ListIndex());
    MarkValid(levelGreaterThan, check.GreaterThan);
    MarkValid(levelLessThan, check.LessThan);
    MarkValid(levelMinTrueSec, check.MinTrue);
    MarkValid(levelMinFalseSec, check.MinFalse);
    MarkValid(levelHigh, check.High);
    MarkValid(levelLow, check.Low);
    MarkValid(levelCycles, check.Cycles);
    SetLevelWatchBtn->setEnabled(check.Set);
}

void ContainerControlMeterInfoAin::LoadAinLevelWatch(qint64 input, const WatchPtr& watch)
{
    // A missing watch or an input without a row changes nothing, so the row keeps the tag and mark
    // it had.
    if (input < 0 || input >= pinsList->RowCount() || !watch)
        return;
    // The tag sits on the name column, where StoredWatch looks for it; the two column numbers have
    // to stay the same.
    pinsList->SetCellTag(int(input), 1, QVariant::fromValue(watch));
    pinsList->SetCell(int(input), 6, Rules::WatchMark(*watch));
    // A full read passes through all the inputs, and just the selected one may refill the editor.
    // Without this test the editor would end up showing input 7 whatever row is selected.
    if (input == pinsList->ListIndex())
        LoadAinLevelWatch(watch);
}

void ContainerControlMeterInfoAin::LoadAinLevelWatch(const WatchPtr& watch)
{
    // Without a watch the old settings are removed from the list and the editor fields are left as
    // they are.
    levelCurrentSettings->DeleteAllRows();
    if (!watch)
        return;
    for (const auto& [parameter, value] : Rules::LevelWatchRows(*watch))
        levelCurrentSettings->controls::Listbox::AddRow({parameter, value});
    // The device also answers for an input that has no watch. That reply is stored and shown like
    // the others, but there is nothing to clear.
    ClearLevelWatchBtn->setEnabled(watch->responseCode() != ztower::ZTower::NoWatchFound);
    levelMinTrueSec->SetValue(watch->Value("MinTrueSec"));
    levelMinFalseSec->SetValue(watch->Value("MinFalseSec"));
    // The raw bounds are taken from the watch before ShowBounds, which displays these two members
    // and not the watch.
    levelGreaterThanRaw = static_cast<quint16>(watch->Value("GreaterThan"));
    levelLessThanRaw = static_cast<quint16>(watch->Value("LessThan"));
    ShowBounds();
    ShowWatchAction({levelDoutPin, levelHigh, levelLow, levelCycles, levelInitialLevel, levelInterimLevel,
                     levelFinalLevel}, *watch);
    ShowRestart(levelRestart, *watch);
    CheckWatchButtons();
}

// ---------------------------------------------------------------- commands

void ContainerControlMeterInfoAin::GetCurrentValues(bool showProcessing)
{
    // A full read walks all eight watches, whatever a failed read-back left behind.
    onceOnly = false;
    StartTimer(TimerReadCurrentValues, showProcessing);
}

void ContainerControlMeterInfoAin::GetCurrentLevelWatch(bool showProcessing)
{
    // Reads the watch of nextPin, so the caller sets that first. The full read passes false
    // because its processing state is already showing.
    StartTimer(TimerReadCurrentLevelWatch, showProcessing);
}

void ContainerControlMeterInfoAin::SetWatch(qint64 input)
{
    // The input is fixed at the press and not when the timer runs. It must stay in nextPin until
    // the write is answered, because the read-back that follows asks for the same input.
    nextPin = input;
    StartTimer(TimerSetWatch, true);
}

void ContainerControlMeterInfoAin::ClearWatch(qint64 input)
{
    nextPin = input;
    StartTimer(TimerClearWatch, true);
}

void ContainerControlMeterInfoAin::TimerReadCurrentValues_Action()
{
    if (!MeterIdle(TimerReadCurrentValues))
        return;
    SocketReadCurrentValues->SetMeter(MyMeter());
    SocketReadCurrentValues->SendCommandAinGetValues();
}

void ContainerControlMeterInfoAin::TimerReadCurrentLevelWatch_Action()
{
    if (!MeterIdle(TimerReadCurrentLevelWatch))
        return;
    SocketReadCurrentValues->SetMeter(MyMeter());
    SocketReadCurrentValues->SendCommandAinGetLevelWatch(nextPin);
}

void ContainerControlMeterInfoAin::TimerSetWatch_Action()
{
    if (!MeterIdle(TimerSetWatch))
        return;
    // Row 0, "None", and -1 both send 255, meaning no pin; the other rows send one less than their
    // index, so row 3 sends pin 2. The restart menu has no such shift: its row index is itself the
    // value sent.
    const int doutRow = levelDoutPin->ListIndex();
    auto whole = [](NumberField* numberField) { return numberField->Value().toULongLong(); };
    SocketWriteValues->SetMeter(MyMeter());
    SocketWriteValues->SendCommandSetAinLevelWatch(
        nextPin, levelGreaterThanRaw, levelLessThanRaw, static_cast<quint32>(whole(levelMinTrueSec)),
        static_cast<quint32>(whole(levelMinFalseSec)), static_cast<quint8>(levelRestart->ListIndex()),
        static_cast<quint8>(doutRow <= 0 ? 255 : doutRow - 1), static_cast<quint32>(whole(levelHigh)),
        static_cast<quint32>(whole(levelLow)), static_cast<quint16>(whole(levelCycles)),
        levelInitialLevel->Value() ? 1 : 0, levelInterimLevel->Value() ? 1 : 0, levelFinalLevel->Value() ? 1 : 0);
}

void ContainerControlMeterInfoAin::TimerClearWatch_Action()
{
    if (!MeterIdle(TimerClearWatch))
        return;
    // A range no value lies in: the device drops the watch.
    SocketWriteValues->SetMeter(MyMeter());
    // The lower bound is 4095 and the upper is 0. As this is the same command that Set uses, its
    // reply takes the same path in HandleSocketEvent, and the read-back then updates the watch
    // mark and the Clear button.
    SocketWriteValues->SendCommandSetAinLevelWatch(nextPin, 4095, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// ---------------------------------------------------------------- results

void ContainerControlMeterInfoAin::FinishCycle()
{
    // Reached after the last watch of a full read and also after the single read-back of a Set or
    // Clear.
    ReadCurrentValuesBtn->setEnabled(true);
    EndProcessing();
}

void ContainerControlMeterInfoAin::HandleSocketEvent(const SocketEvent& event)
{
    if (!TakeResult(event))
        return;
    const CommandSource& source = event.Source;
    if (source.Is("SocketReadCurrentValues")) {
        // A reply that is absent or of another type becomes a null pointer and the opcode None,
        // which matches neither branch and falls through to the end of the method.
        const auto reply = std::dynamic_pointer_cast<const ztower::PinCommand>(SocketReadCurrentValues->LatestData());
        const int opcode = reply ? reply->GetOpcode() : ztower::ZTower::None;
        if (opcode == ztower::ZTower::AIGetValues) {
            // The rows must exist before the first watch arrives, or LoadAinLevelWatch would
            // discard it. The walk then starts at input 0.
            LoadAinValues(reply.get());
            nextPin = 0;
            GetCurrentLevelWatch(false);
            return;
        }
        if (opcode == ztower::ZTower::AIGetLevelWatch) {
            LoadAinLevelWatch(nextPin, reply);
            // After a write one watch is enough, and the flag is cleared so that the next read
            // isn't cut short. In a full read nextPin goes from 0 to 7; after input 7 the
            // increment gives 8 and the cycle ends.
            if (onceOnly) {
                onceOnly = false;
                FinishCycle();
            } else if (++nextPin <= 7) {
                GetCurrentLevelWatch(false);
            } else {
                FinishCycle();
            }
            return;
        }
    } else if (source.Is("SocketWriteValues")) {
        const auto reply = SocketWriteValues->LatestData();
        if (reply && reply->GetOpcode() == ztower::ZTower::AISetLevelWatch) {
            // The device is asked for the watch it now holds instead of the sent values being
            // shown as accepted. nextPin still names the input just written.
            onceOnly = true;
            GetCurrentLevelWatch(false);
            return;
        }
    }
    // A reply that starts no further command still has to end the processing state.
    EndProcessing();
}

void ContainerControlMeterInfoAin::LoadAinValues(const ztower::PinCommand* reply)
{
    // The rows are made once, by the first values reply, and later reads fill the same ones, so
    // the selection isn't lost to rebuilding. The first column shows 1 to 8 for inputs 0 to 7.
    if (pinsList->RowCount() == 0) {
        const QString dots = QStringLiteral("...");
        for (int row = 1; row <= 8; ++row)
            pinsList->controls::Listbox::AddRow({QString::number(row), dots, dots, dots, dots, dots, dots});
    }
    if (!reply)
        return;
    for (int input = 0; input < 8; ++input) {
        const quint16 raw = reply->AIValuesRaw(input);
        const double ratio = reply->AIValuesVdd(input);
        const QString key = KeyForPin(input);
        QString scaled;
        // Three outcomes: "n/a" for a key marked to show raw, a scaled value with its units, or an
        // empty cell when there are no substitutions or the scaled value would add nothing.
        if (subs && subs->ShowRawForKey(key)) {
            scaled = QStringLiteral("n/a");
        } else if (subs) {
            const double value = subs->ScaleForKey(key, ratio, raw);
            const QString units = subs->UnitsForKey(key);
            const bool plainVdd = units.isEmpty() || units.compare(QStringLiteral("Vdd"), Qt::CaseInsensitive) == 0 ||
                                  units.compare(QStringLiteral("x Vdd"), Qt::CaseInsensitive) == 0;
            // The scaled text is left out when it would repeat the Vdd column. A ratio of 0.5 that
            // scales to 0.5 with no units stays empty; scaled to 1.0, or still 0.5 but with units
            // other than Vdd, it is shown.
            if (!(std::abs(value - ratio) < 0.0001 && plainVdd))
                scaled = subs->FormattedForKey(key, ratio, raw, -999, core::NumberPattern::SeparatorMode::Locale) + QLatin1Char(' ') + units;
        }
        const QString cells[] = {NameForPin(input), QString::number(raw), Rules::RatioText(ratio),
                                 Rules::RatioText(reply->AIValues3p3V(input)), scaled};
        // The array starts at the name, so column 1 takes cells[0] and column 5 takes cells[4].
        // Cells whose text hasn't changed aren't written again.
        for (int column = 1; column <= 5; ++column)
            if (pinsList->Cell(input, column) != cells[column - 1])
                pinsList->SetCell(input, column, cells[column - 1]);
        // The mark is reset until this input's watch has been read again, which LoadAinLevelWatch
        // shows by replacing the dots.
        pinsList->SetCell(input, 6, QStringLiteral("..."));
    }
}

}  // namespace lumo::ui::meterinfo
