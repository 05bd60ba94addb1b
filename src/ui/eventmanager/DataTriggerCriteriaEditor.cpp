/*
 * Keeps one rule in mCriteria and ties it to the row's controls. Create copies the rule and
 * schedules the key menu; the first show runs Open, which fills the operator menu and the value
 * field and starts listening for meter changes. From then on each control's change handler writes
 * its part into mCriteria and emits Modified, and GetCriteria hands out a copy. mLoading is set
 * while the key menu is refilled, so that rebuilding the list is not taken for the user's choice.
 * Keys and pastes for the value field pass through eventFilter, which lets in only what leaves a
 * number.
 */
#include "ui/eventmanager/DataTriggerCriteriaEditor.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "events/DataTriggerCriteria.h"
#include "meters/Meter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "readings/PinSubstitutions.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/DecimalKeys.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabOrder.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>

#include <cmath>

namespace lumo::ui::eventmanager {

using namespace controls::CrossPlatformControls;
using events::DataTriggerCriteria;

namespace {

// Reading keys are matched without regard to case, so a rule stored as "outside temp" still finds
// the row "Outside Temp".
bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

DataTriggerCriteriaEditor::DataTriggerCriteriaEditor()
    : KeyMenu(new controls::PopupMenuBase(this)),
      OperatorMenu(new CrossPlatformPopupMenu(this)),
      ValueField(new CrossPlatformTextField(this)),
      RemoveButton(new CrossPlatformPushButton(QStringLiteral("Remove"), this)),
      ValueMenu(new CrossPlatformPopupMenu(this))
{
    resize(kDesignedWidth, kHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setFocusPolicy(Qt::NoFocus);
    KeyMenu->setGeometry(6, 6, 237, 20);
    OperatorMenu->setGeometry(255, 6, 207, 20);
    ValueField->setGeometry(474, 6, 80, 22);
    RemoveButton->setGeometry(566, 7, 80, 20);
    // Starts at y 52, below the 34-pixel row and so out of sight; DisplayAsEnum and
    // DisplayAsFreeform swap it with the operator menu and value field.
    ValueMenu->setGeometry(255, 52, 207, 20);
    ValueMenu->hide();
    KeyMenu->setAccessibleName(QStringLiteral("Reading"));
    OperatorMenu->setAccessibleName(QStringLiteral("Comparison"));
    ValueField->setAccessibleName(QStringLiteral("Value"));
    ValueMenu->setAccessibleName(QStringLiteral("Value"));
    controls::ChainTabOrder({KeyMenu, OperatorMenu, ValueField, RemoveButton, ValueMenu});
    ValueField->installEventFilter(this);
    SetupTimer.setSingleShot(true);
    SetupTimer.setInterval(1);
    // mDelayed is read when the timer fires, not when it is started, so the last meter number
    // asked for wins.
    connect(&SetupTimer, &QTimer::timeout, this, [this] {
        if (mDelayed > 0)
            SetupKeysForMeter(mDelayed);
        mDelayed = 0;
    });
    connect(KeyMenu, &CrossPlatformPopupMenu::Change, this, &DataTriggerCriteriaEditor::KeyMenu_Change);
    connect(OperatorMenu, &CrossPlatformPopupMenu::Change, this, &DataTriggerCriteriaEditor::OperatorMenu_Change);
    connect(ValueField, &CrossPlatformTextField::TextChange, this, &DataTriggerCriteriaEditor::ValueField_TextChange);
    connect(ValueMenu, &CrossPlatformPopupMenu::Change, this, &DataTriggerCriteriaEditor::ValueMenu_Change);
    connect(RemoveButton, &CrossPlatformPushButton::Action, this, &DataTriggerCriteriaEditor::RemovePressed);
}

DataTriggerCriteriaEditor::~DataTriggerCriteriaEditor()
{
    // The receiver is registered in Open, so a row that was never shown has nothing to remove.
    if (mOpened)
        core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

DataTriggerCriteriaEditor* DataTriggerCriteriaEditor::Create(const std::shared_ptr<meters::Meter>& meter,
                                                             const DataTriggerCriteria& criterion)
{
    auto* row = new DataTriggerCriteriaEditor();
    row->mCriteria = std::make_shared<DataTriggerCriteria>(criterion, true);
    // Without a meter the number is 0, which leaves the timer unstarted and the key menu empty.
    row->SetupKeysForMeterDelayed(meter ? meter->Number() : 0);
    return row;
}

// The caller gets an object of its own: later edits in the row do not reach it, and changing it
// does not alter the row.
std::shared_ptr<DataTriggerCriteria> DataTriggerCriteriaEditor::GetCriteria() const
{
    return mCriteria ? std::make_shared<DataTriggerCriteria>(*mCriteria, true) : nullptr;
}

void DataTriggerCriteriaEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the row or its window is hidden and shown; the flag keeps a
    // second one from registering twice or resetting the controls.
    if (!mOpened) {
        mOpened = true;
        Open();
    }
}

void DataTriggerCriteriaEditor::Open()
{
    core::NotificationCenterSingleton::NotificationManager()
        .AddReceiver<core::Notifications::TriggerMeterChange>(this);
    BuildOperatorMenu(DataTriggerCriteria::OperatorsForKey(mCriteria->Key), mCriteria->Operator);
    ValueField->SetText(ValueText(mCriteria->Value));
}

// A whole value prints without decimals, any other with two: 70 gives "70" and 2.5 gives "2.50".
QString DataTriggerCriteriaEditor::ValueText(double value)
{
    if (value != std::floor(value))
        return QString::number(value, 'f', 2);
    return QString::number(value, 'f', 0);
}

QString DataTriggerCriteriaEditor::OperatorLabel(qint64 op)
{
    // The position in this list is the operator number stored in the rule, so the order must not
    // change: 0 is "Equals", 2 is "Greater Than". A number outside 0 to 6 gets an empty label.
    static const QStringList labels = {QStringLiteral("Equals"),
                                       QStringLiteral("Less Than"),
                                       QStringLiteral("Greater Than"),
                                       QStringLiteral("Less Than or Equal To"),
                                       QStringLiteral("Greater Than or Equal To"),
                                       QStringLiteral("Increases by More Than"),
                                       QStringLiteral("Increases by Less Than")};
    return op >= 0 && op < labels.size() ? labels[int(op)] : QString();
}

// A call before the timer fires restarts it with the new number. Passing 0 starts nothing and also
// voids a pending setup, because the timeout skips a zero mDelayed.
void DataTriggerCriteriaEditor::SetupKeysForMeterDelayed(qint64 meterNumber)
{
    mDelayed = meterNumber;
    if (meterNumber != 0)
        SetupTimer.start();
}

// Rebuilds the key menu and selects the row of the rule's key. A number below 1 leaves the menu as
// it is, while a number whose meter is not found empties it. In both cases mCriteria keeps its
// key.
void DataTriggerCriteriaEditor::SetupKeysForMeter(qint64 meterNumber)
{
    if (meterNumber < 1)
        return;
    const auto lookup = readings::InstalledMeterLookup();
    const auto meter = lookup ? lookup->ReturnMeterByMeterNumber(meterNumber) : nullptr;
    // Clearing the menu and setting its index may raise Change; with this flag up KeyMenu_Change
    // returns at once, so the rule is not rewritten and no Modified goes out.
    mLoading = true;
    KeyMenu->RemoveAllRows();
    if (meter) {
        static const QStringList excluded = {QStringLiteral("Meter Name"), QStringLiteral("Meter Date"),
                                             QStringLiteral("Computer Date")};
        const QStringList keys = readings::MeterData::AllKeys(*meter);
        if (!meter->IsZTower()) {
            const QStringList computed = readings::MeterData::ComputedKeys(meterNumber);
            const auto& columns = readings::MeterData::DatabaseColumns();
            for (const QString& key : keys) {
                // For a meter that is not a Z tower, a key is offered only when it is a database
                // column or one of the meter's computed keys.
                if (excluded.contains(key) || (!columns.contains(key) && !computed.contains(key)))
                    continue;
                KeyMenu->AddValueWithRowTag(key);
                if (SameText(key, mCriteria->Key))
                    KeyMenu->SetListIndex(KeyMenu->LastIndex());
            }
        } else {
            const auto pins = readings::SubstitutionsFor(*meter);
            for (const QString& key : keys) {
                if (excluded.contains(key))
                    continue;
                // The row shows the substituted title but carries the key as its tag.
                // KeyMenu_Change stores the tag, so the rule does not depend on how a pin is
                // titled.
                KeyMenu->AddValueWithRowTag(pins ? pins->TitleForKey(key) : key, key);
                if (SameText(key, mCriteria->Key))
                    KeyMenu->SetListIndex(KeyMenu->LastIndex());
            }
        }
    }
    mLoading = false;
}

// Each row's tag is the operator number, which OperatorMenu_Change reads back. When `selected` is
// not among `ops`, no row is selected.
void DataTriggerCriteriaEditor::BuildOperatorMenu(const QList<qint64>& ops, qint64 selected)
{
    OperatorMenu->RemoveAllRows();
    // Without a row the menu shows no selection, also when the last one built was selected.
    OperatorMenu->SetListIndex(-1);
    for (qint64 op : ops) {
        OperatorMenu->AddRow(OperatorLabel(op), op);
        if (op == selected)
            OperatorMenu->SetListIndex(OperatorMenu->LastIndex());
    }
}

// Shows the named values in place of operator and number. The hidden controls move down to y 52,
// outside the row's 34 pixels, and the value menu takes their line at y 6.
void DataTriggerCriteriaEditor::DisplayAsEnum()
{
    ValueMenu->move(ValueMenu->x(), 6);
    OperatorMenu->move(OperatorMenu->x(), 52);
    ValueField->move(ValueField->x(), 52);
    ValueField->hide();
    OperatorMenu->hide();
    ValueMenu->show();
}

void DataTriggerCriteriaEditor::DisplayAsFreeform()
{
    ValueMenu->move(ValueMenu->x(), 52);
    OperatorMenu->move(OperatorMenu->x(), 6);
    ValueField->move(ValueField->x(), 6);
    ValueField->show();
    OperatorMenu->show();
    ValueMenu->hide();
}

// Stores the chosen key and then fits the rest of the row to it: first the operator, then either
// the number field or the menu of named values.
void DataTriggerCriteriaEditor::KeyMenu_Change()
{
    if (mLoading || KeyMenu->ListIndex() < 0)
        return;
    mCriteria->Key = KeyMenu->ReturnSelectedRowTagValue().toString();
    const QList<qint64> ops = DataTriggerCriteria::OperatorsForKey(mCriteria->Key);
    // An operator the new key also allows is kept; otherwise the first allowed one is taken. With
    // ops {0, 2} a stored 5 becomes 0, and a stored 2 stays. An empty list gives 0.
    if (!ops.contains(mCriteria->Operator))
        mCriteria->Operator = ops.value(0, 0);
    BuildOperatorMenu(ops, mCriteria->Operator);
    const auto values = readings::MeterData::AcceptableValues(mCriteria->Key);
    if (!values) {
        DisplayAsFreeform();
    } else {
        ValueMenu->RemoveAllRows();
        ValueMenu->SetListIndex(-1);
        for (const auto& [label, value] : *values) {
            ValueMenu->AddRow(QStringLiteral("is ") + label, value);
            // Selects the row that stands for the rule's present value; if none matches, the menu
            // is left without a selection.
            if (double(value) == mCriteria->Value)
                ValueMenu->SetListIndex(ValueMenu->LastIndex());
        }
        DisplayAsEnum();
    }
    emit Modified();
}

void DataTriggerCriteriaEditor::OperatorMenu_Change()
{
    // BuildOperatorMenu sets the index to -1 while it refills the menu; that state must not be
    // read as a choice.
    if (OperatorMenu->ListIndex() < 0)
        return;
    mCriteria->Operator = OperatorMenu->RowTag(OperatorMenu->ListIndex()).toLongLong();
    emit Modified();
}

void DataTriggerCriteriaEditor::ValueField_TextChange()
{
    if (mLoading)
        return;
    mCriteria->Value = ValueField->Text().trimmed().toDouble();
    emit Modified();
}

void DataTriggerCriteriaEditor::ValueMenu_Change()
{
    // The menu is first filled while still hidden, before DisplayAsEnum shows it; a Change raised
    // then is not the user's and is ignored.
    if (mLoading || ValueMenu->ListIndex() < 0 || ValueMenu->isHidden())
        return;
    mCriteria->Value = ValueMenu->RowTag(ValueMenu->ListIndex()).toDouble();
    emit Modified();
}

// Judges the whole text as it would read after the key, not the character alone: "." typed at
// cursor 1 of "12" is tested as "1.2". Backspace, the left and right arrows and Tab pass untested,
// since they add no text.
bool DataTriggerCriteriaEditor::ValueKeyAccepted(const QString& text, int cursor, const QString& typed, int key) const
{
    if (key == Qt::Key_Backspace || key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Tab)
        return true;
    const QString candidate = text.left(cursor) + typed + text.mid(cursor);
    return controls::NumberField::IsNumeric(candidate);
}

bool DataTriggerCriteriaEditor::ValueFieldTakes(const QString& inserted, int key) const
{
    // What is typed or pasted replaces the selection, so the number is judged without it.
    QString text = ValueField->Text();
    int cursor = ValueField->cursorPosition();
    // With ".5" selected in "1.5", the text becomes "1" with the cursor at 1, so a typed "." is
    // tested as "1." and not as a second point.
    if (ValueField->hasSelectedText()) {
        cursor = ValueField->selectionStart();
        text.remove(cursor, ValueField->selectedText().size());
    }
    return ValueKeyAccepted(text, cursor, inserted, key);
}

bool DataTriggerCriteriaEditor::ValuePasteRefused() const
{
    // An empty clipboard pastes nothing; the field then only loses its selection, as by Delete.
    const QString clip = QApplication::clipboard()->text();
    // Key 0 matches none of the keys that pass untested, so the clipboard text is always tested as
    // a number.
    return !clip.isEmpty() && !ValueFieldTakes(clip, 0);
}

bool DataTriggerCriteriaEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ValueField && event->type() == QEvent::ContextMenu) {
        // The field's own context menu is replaced by one that is given the paste check, so a
        // paste by mouse meets the same rule as one by keyboard.
        controls::NumberField::ShowContextMenu(*ValueField,
                                               static_cast<QContextMenuEvent*>(event)->globalPos(),
                                               [this] { return ValuePasteRefused(); });
        return true;
    }
    if (watched == ValueField && event->type() == QEvent::KeyPress) {
        auto* press = static_cast<QKeyEvent*>(event);
        // Paste comes before the other editing shortcuts because it must be judged by the
        // clipboard's text. Returning true swallows the event; the base filter lets it go on to
        // the field.
        if (press->matches(QKeySequence::Paste))
            return ValuePasteRefused() || QWidget::eventFilter(watched, event);
        if (controls::NumberField::IsEditingShortcut(*press))
            return QWidget::eventFilter(watched, event);
        // "." and the locale's decimal separator are both the decimal point, held as ".".
        const QString typed =
            controls::DecimalKeys::IsDecimalPoint(press->text()) ? QStringLiteral(".") : press->text();
        if (!ValueFieldTakes(typed, press->key())) {
            // Only a single printable character earns a message; other refused keys are swallowed
            // silently.
            if (typed.size() == 1 && typed[0].isPrint())
                controls::DecimalKeys::TellRefused(
                    *ValueField, controls::DecimalKeys::RefusalText(press->text(), true,
                                                                    QStringLiteral("Only a number can be typed here.")));
            return true;
        }
        // The two differ only when a decimal separator such as "," was turned into ".". The "." is
        // inserted here and the event consumed, or the field would add the original character as
        // well.
        if (typed != press->text()) {
            ValueField->insert(typed);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The notification's first datum is the new meter's number. The keys are refilled at once, without
// the timer.
void DataTriggerCriteriaEditor::Notify(const core::Notification& notification)
{
    if (notification.Is<core::Notifications::TriggerMeterChange>())
        SetupKeysForMeter(notification.Data(0).toLongLong());
}

}  // namespace lumo::ui::eventmanager
