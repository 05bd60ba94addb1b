/*
 * Builds a placeholder from the chosen value and period and writes it into a text control that the
 * host supplies. On first show ValueMenu_Open fills the value menu; changes to the value, the
 * period or the day count run AdjustUI, which decides what is visible, how tall the box is and
 * whether Insert is enabled. Pressing Insert goes through InsertButton_Action to InsertShorthand,
 * where Shorthand forms the inner text and InsertInto splices it into the body. Rows of the
 * period, month and day menus double as codes, so reordering them changes what is written.
 */
#include "ui/eventmanager/ActionInsertWidget.h"

#include "meters/Meter.h"
#include "readings/PinSubstitutions.h"
#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolButton>

namespace lumo::ui::eventmanager {

using namespace controls::CrossPlatformControls;

namespace {

// The size with the period row and both bound rows showing. PlaceControls measures its sideways
// shift from the width, and AdjustUI subtracts hidden rows from the height.
constexpr int kDesignWidth = 314;
constexpr int kDesignHeight = 204;

// Keys that may carry a period suffix. A key that is not listed here keeps the period menu hidden
// in AdjustUI.
const QStringList kPeriodKeys{QStringLiteral("tkWh"),          QStringLiteral("fkWh"),
                              QStringLiteral("rkWh"),          QStringLiteral("nkWh"),
                              QStringLiteral("p1count"),       QStringLiteral("p1amount"),
                              QStringLiteral("p1converted"),   QStringLiteral("p1resetcount"),
                              QStringLiteral("p1resetamount"), QStringLiteral("p1resetconverted"),
                              QStringLiteral("p2count"),       QStringLiteral("p2amount"),
                              QStringLiteral("p2converted"),   QStringLiteral("p2resetcount"),
                              QStringLiteral("p2resetamount"), QStringLiteral("p2resetconverted"),
                              QStringLiteral("p3count"),       QStringLiteral("p3amount"),
                              QStringLiteral("p3converted"),   QStringLiteral("p3resetcount"),
                              QStringLiteral("p3resetamount"), QStringLiteral("p3resetconverted")};

// Period rows: text and the suffix of periods 1 to 8.
const QStringList kPeriodRows{
    QStringLiteral("Current"),      QStringLiteral("Today"),      QStringLiteral("Yesterday"),
    QStringLiteral("This Month"),   QStringLiteral("Last Month"), QStringLiteral("This Quarter"),
    QStringLiteral("Last Quarter"), QStringLiteral("This Year"),  QStringLiteral("Last Year"),
    QStringLiteral("Last..."),      QStringLiteral("Period...")};
// Indexed directly by the PeriodMenu row, so the empty first entry holds the place of row 0;
// without it "Today" (row 1) would get the suffix of "Yesterday". Rows 9 and 10 have no entry
// because Shorthand builds their suffixes from numbers.
const QStringList kPeriodSuffixes{QString(),
                                  QStringLiteral(":today"),
                                  QStringLiteral(":yesterday"),
                                  QStringLiteral(":thismonth"),
                                  QStringLiteral(":lastmonth"),
                                  QStringLiteral(":thisquarter"),
                                  QStringLiteral(":lastquarter"),
                                  QStringLiteral(":thisyear"),
                                  QStringLiteral(":lastyear")};

// The row number is the month code that InsertShorthand reads: 0 this month, 1 last month, then 2
// for January up to 13 for December. A row added or moved here shifts those codes.
CrossPlatformPopupMenu* MonthMenu(QWidget* parent, const QString& name)
{
    auto* menu = new CrossPlatformPopupMenu(parent);
    menu->AddRow(QStringLiteral("This month"));
    menu->AddRow(QStringLiteral("Last month"));
    for (const char* month : {"January", "February", "March", "April", "May", "June", "July", "August",
                              "September", "October", "November", "December"})
        menu->AddRow(QLatin1String(month));
    menu->SetListIndex(0);
    menu->setAccessibleName(name);
    return menu;
}

// The row number is the day code: 0 stands for the last day, and rows 1 to 31 match the day
// itself, which is why "Last Day" has to come first.
CrossPlatformPopupMenu* DayMenu(QWidget* parent, const QString& name)
{
    auto* menu = new CrossPlatformPopupMenu(parent);
    menu->AddRow(QStringLiteral("Last Day"));
    for (int day = 1; day <= 31; ++day)
        menu->AddRow(QString::number(day));
    menu->SetListIndex(0);
    menu->setAccessibleName(name);
    return menu;
}

CrossPlatformLabel* RightLabel(QWidget* parent, const QString& text)
{
    auto* label = new CrossPlatformLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

ActionInsertWidget::ActionInsertWidget(QWidget* parent)
    : OpensOnce<QWidget>(parent), InsertGroup(new controls::LumoGroupBox(this)),
      ValueLabel(RightLabel(this, QStringLiteral("Value:"))), ValueMenu(new CrossPlatformPopupMenu(this)),
      info_insert_value(
          app::help::HelpButton(this, QStringLiteral("info_insert_value"), QRect(274, 36, 20, 20))),
      PeriodLabel(RightLabel(this, QStringLiteral("Period:"))), PeriodMenu(new CrossPlatformPopupMenu(this)),
      lastdays(new controls::NumberField(this)), lastdayslabel(new QLabel(QStringLiteral("days"), this)),
      PeriodFromLabel(RightLabel(this, QStringLiteral("From:"))),
      PeriodFromMonth(MonthMenu(this, QStringLiteral("From month"))),
      PeriodFromDay(DayMenu(this, QStringLiteral("From day"))),
      PeriodToLabel(RightLabel(this, QStringLiteral("To:"))),
      PeriodToMonth(MonthMenu(this, QStringLiteral("To month"))),
      PeriodToDay(DayMenu(this, QStringLiteral("To day"))),
      InsertButton(new CrossPlatformPushButton(QStringLiteral("Insert"), this))
{
    resize(kDesignWidth, kDesignHeight);
    InsertGroup->Caption = QStringLiteral("Insert Value");
    // The group box is a sibling of the controls, not their parent, so it must lie beneath them in
    // the stacking order.
    InsertGroup->lower();
    ValueMenu->setAccessibleName(QStringLiteral("Value"));
    for (const QString& row : kPeriodRows)
        PeriodMenu->AddRow(row);
    PeriodMenu->SetListIndex(0);
    PeriodMenu->setAccessibleName(QStringLiteral("Period"));
    lastdays->AllowDecimals = false;
    lastdays->SetText(QStringLiteral("30"));
    lastdays->setAccessibleName(QStringLiteral("Number of days"));
    lastdays->setVisible(false);
    lastdayslabel->setVisible(false);
    InsertButton->setEnabled(false);
    InsertButton->setAccessibleName(QStringLiteral("Insert value"));
    // Qt holds back the resize event of a widget that is not yet shown, so the first layout is
    // done by hand.
    PlaceControls();

    // Connected after the starting rows and texts are set, so that this setup does not run
    // AdjustUI.
    connect(ValueMenu, &CrossPlatformPopupMenu::Change, this, &ActionInsertWidget::AdjustUI);
    connect(PeriodMenu, &CrossPlatformPopupMenu::Change, this, &ActionInsertWidget::AdjustUI);
    connect(lastdays, &CrossPlatformTextField::TextChange, this, &ActionInsertWidget::AdjustUI);
    connect(InsertButton, &CrossPlatformPushButton::Action, this, &ActionInsertWidget::InsertButton_Action);
}

void ActionInsertWidget::PlaceControls()
{
    const int w = width();
    const int h = height();
    // At a width of 420 this is 106: the value menu becomes 284 wide and ends at 368, and the help
    // button moves to 380. The other rows keep their places, apart from the Insert button, which
    // follows the right and bottom edges.
    const int right = w - kDesignWidth; // how far controls kept at the right edge move
    InsertGroup->setGeometry(0, 0, w, h);
    ValueLabel->setGeometry(20, 37, 52, 20);
    ValueMenu->setGeometry(84, 37, 178 + right, 20);
    info_insert_value->setGeometry(274 + right, 36, 20, 20);
    PeriodLabel->setGeometry(20, 67, 52, 20);
    PeriodMenu->setGeometry(84, 67, 108, 20);
    lastdays->setGeometry(198, 67, 43, 22);
    lastdayslabel->setGeometry(248, 67, 34, 20);
    PeriodFromLabel->setGeometry(20, 99, 52, 20);
    PeriodFromMonth->setGeometry(84, 99, 108, 20);
    PeriodFromDay->setGeometry(198, 99, 96, 20);
    PeriodToLabel->setGeometry(20, 131, 52, 20);
    PeriodToMonth->setGeometry(84, 131, 108, 20);
    PeriodToDay->setGeometry(198, 131, 96, 20);
    InsertButton->setGeometry(w - 100, h - 40, 80, 20);
}

void ActionInsertWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceControls();
}

// The menu is filled here and not in the constructor because the host can set GetMeter and
// IsReport only once the object exists. AdjustUI comes second, since it works from the value row
// that ValueMenu_Open leaves behind.
void ActionInsertWidget::OnFirstShow()
{
    ValueMenu_Open();
    AdjustUI();
}

void ActionInsertWidget::ValueMenu_Open()
{
    // Held in a local for the whole method, so the meter stays alive while Shorthands works with
    // the raw pointer.
    const std::shared_ptr<meters::Meter> meter = GetMeter();
    ValueMenu->RemoveAllRows();
    if (!IsReport())
        ValueMenu->AddRow(QStringLiteral("Trigger Cause"), QStringLiteral("triggercause"));
    if (meter) {
        // A zTower device shows its values by the names the user gave its pins.
        const auto pins = readings::SubstitutionsFor(*meter);
        // The row shows the name but carries the key as its tag; the tag is what ends up in the
        // placeholder, so renamed pins do not alter the written text.
        for (const auto& [key, name] : meters::Meter::Shorthands(meter.get()))
            ValueMenu->AddRow(pins ? pins->TitleForKey(name) : name, key);
    }
    // No value is chosen at first, which keeps Insert disabled until the user picks one.
    ValueMenu->SetListIndex(-1);
}

bool ActionInsertWidget::IsPeriodKey(const QString& key)
{
    return kPeriodKeys.contains(key, Qt::CaseInsensitive);
}

void ActionInsertWidget::ShowPeriodMenu(bool show)
{
    PeriodMenu->setVisible(show);
    PeriodLabel->setVisible(show);
}

void ActionInsertWidget::ShowLastDays(bool show)
{
    lastdays->setVisible(show);
    lastdayslabel->setVisible(show);
}

void ActionInsertWidget::ShowPeriodStuff(bool show)
{
    for (QWidget* control : std::initializer_list<QWidget*>{PeriodFromLabel, PeriodFromMonth, PeriodFromDay,
                                                            PeriodToLabel, PeriodToMonth, PeriodToDay})
        control->setVisible(show);
}

// Brings visibility, height and the Insert button in line with the current choices. Visibility is
// settled first because both the height and the button are derived from it.
void ActionInsertWidget::AdjustUI()
{
    // This method is the slot for PeriodMenu's Change and also sets PeriodMenu's row, so the flag
    // turns a nested call into a no-op. It is cleared on the last line; a return added in between
    // would block later updates.
    if (changing)
        return;
    changing = true;
    // Visibility is read as the widget's own choice (isHidden), so that it holds before the host
    // window is on screen.
    if (ValueMenu->ListIndex() <= 0) {
        ShowPeriodMenu(false);
        ShowLastDays(false);
        ShowPeriodStuff(false);
    } else {
        const QString key = ValueMenu->RowTag(ValueMenu->ListIndex()).toString();
        if (IsPeriodKey(key)) {
            ShowPeriodMenu(true);
            if (PeriodMenu->ListIndex() < 0)
                PeriodMenu->SetListIndex(0);
            // Rows 9 and 10 are "Last..." and "Period...", the two choices that need further
            // input; Shorthand tests for the same numbers.
            ShowLastDays(PeriodMenu->ListIndex() == 9);
            ShowPeriodStuff(PeriodMenu->ListIndex() == 10);
        } else {
            PeriodMenu->SetListIndex(0);
            ShowPeriodMenu(false);
            ShowLastDays(false);
            ShowPeriodStuff(false);
        }
    }

    // The period row takes 32 pixels and the two bound rows 64 together: 204 with everything
    // shown, 140 with only the period row, 108 with neither. HeightChanged is sent only when the
    // height really differs.
    int wanted = kDesignHeight;
    if (PeriodMenu->isHidden())
        wanted -= 32;
    if (PeriodFromMonth->isHidden())
        wanted -= 64;
    if (height() != wanted) {
        resize(width(), wanted);
        emit HeightChanged();
    }

    QPalette palette = lastdays->palette();
    // Text that is empty or not a whole number converts to 0, so it is marked red and blocks
    // Insert just like a typed 0. A hidden day count is not checked.
    if (!lastdays->isHidden() && lastdays->text().toLongLong() <= 0) {
        palette.setColor(QPalette::Text, QColor(255, 0, 0));
        InsertButton->setEnabled(false);
    } else {
        palette.setColor(QPalette::Text, QColor(0, 0, 0));
        InsertButton->setEnabled(ValueMenu->ListIndex() >= 0 &&
                                 (PeriodMenu->ListIndex() >= 0 || PeriodMenu->isHidden()));
    }
    lastdays->setPalette(palette);
    changing = false;
}

// With the key tkWh, period 2 gives "tkWh:yesterday", period 9 with 30 days gives
// "tkWh:lastdays:30", and period 10 with codes 215 and 100 gives "tkWh:period:215:100". Any other
// period returns the bare key. The days and codes are ignored where the period does not use them.
QString ActionInsertWidget::Shorthand(const QString& key, int period, qint64 days, int fromCode, int toCode)
{
    if (period >= 1 && period <= 8)
        return key + kPeriodSuffixes.at(period);
    if (period == 9)
        return key + QStringLiteral(":lastdays:") + QString::number(days);
    if (period == 10)
        return key + QStringLiteral(":period:") + QString::number(fromCode) + QLatin1Char(':') +
               QString::number(toCode);
    return key;
}

// Inserting tkWh at 5 in "Used today" gives "Used %tkWh%today" with the caret at 11. Between the
// two signs of "%%", at position 1, no signs are added, and the result is "%tkWh%" with the caret
// at 5.
QString ActionInsertWidget::InsertInto(const QString& text, int start, int length, QString insertion,
                                       int& caret)
{
    // The start is clamped first because the room left for the length depends on it; out-of-range
    // values shrink to fit the text.
    start = std::clamp(start, 0, int(text.size()));
    length = std::clamp(length, 0, int(text.size()) - start);
    const QString before = text.left(start);
    const QString after = text.mid(start + length);
    if (!before.endsWith(QLatin1Char('%')))
        insertion.prepend(QLatin1Char('%'));
    if (!after.startsWith(QLatin1Char('%')))
        insertion.append(QLatin1Char('%'));
    caret = start + int(insertion.size());
    return before + insertion + after;
}

void ActionInsertWidget::InsertButton_Action()
{
    const QString key = ValueMenu->RowTag(ValueMenu->ListIndex()).toString();
    const int period = PeriodMenu->ListIndex();
    // Row -1, meaning nothing chosen, becomes period 0, the current value.
    InsertShorthand(key, period >= 1 && period <= 10 ? period : 0);
}

// The key and period come from the caller, but the day count and the bounds are read from the
// controls. A body that is null or of another type is left alone.
void ActionInsertWidget::InsertShorthand(const QString& key, int period)
{
    // Day rows stop at 31, so multiplying by 100 keeps month and day apart: January 15 is row 2
    // and row 15, giving 215, and the last day of last month is 100.
    const int fromCode = PeriodFromMonth->ListIndex() * 100 + PeriodFromDay->ListIndex();
    const int toCode = PeriodToMonth->ListIndex() * 100 + PeriodToDay->ListIndex();
    const QString insertion = Shorthand(key, period, lastdays->text().toLongLong(), fromCode, toCode);
    QWidget* body = BodyText();
    int caret = 0;
    if (auto* field = qobject_cast<QLineEdit*>(body)) {
        // QLineEdit reports a selection start of -1 when nothing is selected, so the caret
        // position is used then.
        const int start = field->hasSelectedText() ? field->selectionStart() : field->cursorPosition();
        const int length = field->hasSelectedText() ? int(field->selectedText().size()) : 0;
        const QString text = InsertInto(field->text(), start, length, insertion, caret);
        if (auto* wrapped = qobject_cast<CrossPlatformTextField*>(field))
            wrapped->SetText(text);
        else
            field->setText(text);
        field->setFocus();
        // Replacing the text moves the caret, so it is put back behind the insertion last.
        field->setCursorPosition(caret);
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(body)) {
        const QTextCursor cursor = area->textCursor();
        // Without a selection both ends of a QTextCursor equal its position, so no separate case
        // is needed here.
        const int start = cursor.selectionStart();
        const int length = cursor.selectionEnd() - cursor.selectionStart();
        const QString text = InsertInto(area->toPlainText(), start, length, insertion, caret);
        if (auto* wrapped = qobject_cast<CrossPlatformTextArea*>(area))
            wrapped->SetText(text);
        else
            area->setPlainText(text);
        area->setFocus();
        // textCursor returns a copy, so the moved cursor has to be handed back to the editor to
        // take effect.
        QTextCursor placed = area->textCursor();
        placed.setPosition(caret);
        area->setTextCursor(placed);
    }
}

} // namespace lumo::ui::eventmanager
