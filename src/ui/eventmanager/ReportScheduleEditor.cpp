/*
 * Shows a schedule text as four lists of check boxes and writes a new text when the sheet ends
 * with OK. Present runs the whole cycle: UpdateUI parses the text into ticks, the user's clicks
 * change them, and BuildPattern reads them back. One index, 0 to 3, ties together a list, its
 * toggle button, its pattern field and its entry in mFields. That entry records how the field was
 * stored, so a field of kind Kept goes back unchanged until the user touches its list.
 */
#include "ui/eventmanager/ReportScheduleEditor.h"

#include "events/DataTrigger.h"
#include "events/reports/MeterReport.h"
#include "platform/DialogService.h"
#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/ListboxExtensions.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/TabOrder.h"

#include <QLabel>
#include <QToolButton>

namespace lumo::ui::eventmanager {

using controls::CrossPlatformControls::CrossPlatformPushButton;
using controls::ListboxExtensions::CheckAll;
using controls::ListboxExtensions::IsAllChecked;
using controls::ListboxExtensions::IsAnyChecked;
using controls::ListboxExtensions::UncheckAll;

namespace {

// These captions carry state as well: ToggleButtonAndListbox compares a button's text with
// kCheckAll to decide what a click does.
const QString kCheckAll = QStringLiteral("Check All");
const QString kUncheckAll = QStringLiteral("Uncheck All");

QStringList MinuteRows()
{
    QStringList rows;
    // Row order matters in all four lists: UpdateUI and BuildPattern convert between row and value
    // by position and the field's First value, never by the text.
    for (int minute = 0; minute < 60; ++minute)
        rows << QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0'));
    return rows;
}

QStringList HourRows()
{
    // Midnight is row 0 and noon row 12, so each row number is the hour on a 24-hour clock: "3 PM"
    // is row 15.
    QStringList rows{QStringLiteral("12 AM (Midnight)")};
    for (int hour = 1; hour < 12; ++hour)
        rows << QStringLiteral("%1 AM").arg(hour);
    rows << QStringLiteral("12 PM (Noon)");
    for (int hour = 1; hour < 12; ++hour)
        rows << QStringLiteral("%1 PM").arg(hour);
    return rows;
}

QStringList DayRows()
{
    QStringList rows;
    for (int day = 1; day <= 31; ++day) {
        // The exceptions below keep "th" for 11, 12 and 13, while 21, 22 and 23 become "21st",
        // "22nd" and "23rd".
        QString suffix = QStringLiteral("th");
        if (day % 10 == 1 && day != 11)
            suffix = QStringLiteral("st");
        else if (day % 10 == 2 && day != 12)
            suffix = QStringLiteral("nd");
        else if (day % 10 == 3 && day != 13)
            suffix = QStringLiteral("rd");
        rows << QString::number(day) + suffix;
    }
    return rows;
}

// Sunday comes first and so takes the field's lowest value, Saturday the one 6 above it.
const QStringList kWeekdays{QStringLiteral("Sunday"),   QStringLiteral("Monday"),
                            QStringLiteral("Tuesday"),  QStringLiteral("Wednesday"),
                            QStringLiteral("Thursday"), QStringLiteral("Friday"),
                            QStringLiteral("Saturday")};

} // namespace

// MakeList runs here while members are still being initialised. That works because it uses only
// the QDialog base, already constructed by then, and its own arguments; it must not come to rely
// on other members.
ReportScheduleEditor::ReportScheduleEditor(QWidget* parent)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Label1(new QLabel(QStringLiteral("Set Schedule"), this)),
      DayOfMonthList(MakeList(QStringLiteral("Day"), DayRows(), QRect(20, 46, 170, 295))),
      DayOfWeekList(MakeList(QStringLiteral("Day Of Week"), kWeekdays, QRect(202, 46, 170, 295))),
      HoursList(MakeList(QStringLiteral("Hour"), HourRows(), QRect(384, 46, 170, 295))),
      MinutesList(MakeList(QStringLiteral("Minute"), MinuteRows(), QRect(566, 46, 170, 295))), btnToggle{},
      OKCancelControl1(nullptr), info_report_schedule_info(nullptr)
{
    setWindowTitle(QStringLiteral("Set Schedule"));
    setFixedSize(756, 433);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setGeometry(20, 14, 674, 20);

    // In the order of ListOf. The four buttons share their captions, so this description tells
    // assistive tools which list a button belongs to.
    static const char* const kToggleNames[] = {"days of the month", "days of the week", "hours", "minutes"};
    for (int index = 0; index < 4; ++index) {
        auto* button = new CrossPlatformPushButton(kUncheckAll, this);
        button->setObjectName(QStringLiteral("btnToggle%1").arg(index));
        button->setAccessibleDescription(QStringLiteral("All %1").arg(QLatin1String(kToggleNames[index])));
        // Centred under its list: the first list spans 20 to 190 with its middle at 105, as does a
        // button 110 wide at 50. Lists and buttons both repeat every 182 pixels.
        button->setGeometry(50 + 182 * index, 353, 110, 20);
        connect(button, &CrossPlatformPushButton::Action, this, [this, index] { btnToggle_Action(index); });
        btnToggle[index] = button;
    }
    OKCancelControl1 = new controls::OKCancelControl(this);
    OKCancelControl1->setGeometry(544, 379, 212, 54);
    OKCancelControl1->SetActionButtonText(QStringLiteral("OK"));
    OKCancelControl1->SetCancelButtonText(QStringLiteral("Cancel"));
    info_report_schedule_info =
        app::help::HelpButton(this, QStringLiteral("info_report_schedule_info"), QRect(717, 14, 20, 20));

    // The lists' opening state: every day and hour, minute 00 only ("0 * * * *").
    for (EventListBox* list : {DayOfMonthList, DayOfWeekList, HoursList})
        CheckAll(*list, 0);
    MinutesList->SetCellCheck(0, 0, true);
    for (int index = 0; index < 4; ++index) {
        // Attached after the opening ticks are set, so those cannot arrive as a user's change.
        ListOf(index)->OnCellAction = [this, index](int, int column) { List_CellAction(index, column); };
        mFields[index].kind = SchedulePattern::ListField::Values;
    }

    controls::ChainTabOrder({DayOfMonthList, DayOfWeekList, HoursList, MinutesList, btnToggle[0],
                             btnToggle[1], btnToggle[2], btnToggle[3], OKCancelControl1->CancelButton,
                             OKCancelControl1->ActionButton, info_report_schedule_info});

    // The flag is set before accept ends the sheet, because Present reads it as soon as RunSheet
    // returns.
    connect(OKCancelControl1, &controls::OKCancelControl::OKAction, this, [this] {
        mCancelled = false;
        accept();
    });
    connect(OKCancelControl1, &controls::OKCancelControl::CancelAction, this, [this] {
        mCancelled = true;
        reject();
    });
}

EventListBox* ReportScheduleEditor::MakeList(const QString& heading, const QStringList& rows,
                                             const QRect& place)
{
    auto* list = new EventListBox(this);
    list->AlternateHighlight = true;
    list->SetColumnCount(2);
    list->SetColumnWidths(QStringLiteral("22,*"));
    list->SetHeadingText(QStringLiteral(" \t") + heading);
    list->SetDefaultRowHeight(22);
    list->SetColumnCheckBox(0, true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setAccessibleName(heading);
    list->setGeometry(place);
    // The first cell has no text, as its column holds the check box.
    for (const QString& row : rows)
        list->Listbox::AddRow(QStringList{QString(), row});
    return list;
}

EventListBox* ReportScheduleEditor::ListOf(int index) const
{
    switch (index) {
    case 0:
        return DayOfMonthList;
    case 1:
        return DayOfWeekList;
    case 2:
        return HoursList;
    case 3:
        return MinutesList;
    default:
        return nullptr;
    }
}

SchedulePattern::Field ReportScheduleEditor::FieldOf(int index)
{
    static const SchedulePattern::Field kFields[] = {SchedulePattern::DayOfMonth, SchedulePattern::DayOfWeek,
                                                     SchedulePattern::Hours, SchedulePattern::Minutes};
    return kFields[index];
}

void ReportScheduleEditor::UpdateUI(const QString& pattern)
{
    const SchedulePattern parsed = SchedulePattern::Parse(pattern);
    // The month has no list in this sheet; it is put aside for BuildPattern to write back as it
    // was.
    mMonth = parsed.month;
    for (int index = 0; index < 4; ++index) {
        const SchedulePattern::Field field = FieldOf(index);
        const SchedulePattern::ListField& stored = parsed.lists[field];
        EventListBox* list = ListOf(index);
        // mFields goes by list index but parsed.lists by Field, so FieldOf has to translate
        // between them.
        mFields[index] = stored;
        if (stored.kind == SchedulePattern::ListField::All) {
            CheckAll(*list, 0);
            btnToggle[index]->setText(kUncheckAll);
            continue;
        }
        UncheckAll(*list, 0);
        btnToggle[index]->setText(kCheckAll);
        // The old ticks are cleared above, so just the stored values end up ticked. In a field
        // whose First is 1, value 15 ticks row 14.
        for (int value : stored.values)
            list->SetCellCheck(value - SchedulePattern::First(field), 0, true);
    }
}

QString ReportScheduleEditor::BuildPattern() const
{
    SchedulePattern pattern;
    pattern.month = mMonth;
    for (int index = 0; index < 4; ++index) {
        const SchedulePattern::Field field = FieldOf(index);
        if (mFields[index].kind == SchedulePattern::ListField::Kept) {
            // Copied whole as parsed, without looking at the ticks, which may not express all that
            // the field holds.
            pattern.lists[field] = mFields[index];
            continue;
        }
        const EventListBox* list = ListOf(index);
        SchedulePattern::ListField& written = pattern.lists[field];
        // With every box ticked the field stays as a new SchedulePattern has it, and its values
        // are not listed one by one.
        if (IsAllChecked(*list, 0))
            continue;
        written.kind = SchedulePattern::ListField::Values;
        for (int row = 0; row < list->RowCount(); ++row)
            if (list->CellCheck(row, 0))
                written.values << row + SchedulePattern::First(field);
    }
    return pattern.Build();
}

bool ReportScheduleEditor::IsValid() const
{
    // Each field needs a tick of its own: a single empty list makes the whole schedule invalid and
    // disables OK.
    for (int index = 0; index < 4; ++index) {
        // A kept field is valid as stored, whatever it ticks.
        if (mFields[index].kind != SchedulePattern::ListField::Kept && !IsAnyChecked(*ListOf(index), 0))
            return false;
    }
    return true;
}

void ReportScheduleEditor::UpdateOKButton()
{
    OKCancelControl1->SetActionButtonEnabled(IsValid());
}

void ReportScheduleEditor::ToggleButtonAndListbox(CrossPlatformPushButton* button, EventListBox* list)
{
    if (button->text() == kCheckAll) {
        CheckAll(*list, 0);
        button->setText(kUncheckAll);
    } else {
        UncheckAll(*list, 0);
        button->setText(kCheckAll);
    }
    UpdateOKButton();
}

void ReportScheduleEditor::btnToggle_Action(int index)
{
    EventListBox* list = ListOf(index);
    if (!list)
        return;
    // The user has changed this list: it is written from its ticks from now on.
    mFields[index] = {SchedulePattern::ListField::Values, {}, {}};
    // Has to follow the change of kind above: this call ends in IsValid, which passes over a Kept
    // field and would leave OK enabled above a list just emptied.
    ToggleButtonAndListbox(btnToggle[index], list);
}

void ReportScheduleEditor::List_CellAction(int index, int column)
{
    // Only the check box column changes the schedule; an action in the text column must not turn a
    // kept field into one written from its ticks.
    if (column != 0)
        return;
    mFields[index] = {SchedulePattern::ListField::Values, {}, {}};
    // The button offers to uncheck only when the list is full: with 6 of 7 weekdays ticked it
    // reads "Check All", and a click then completes the week.
    btnToggle[index]->setText(IsAllChecked(*ListOf(index), 0) ? kUncheckAll : kCheckAll);
    UpdateOKButton();
}

void ReportScheduleEditor::Present(QWidget* parent, QString& schedule)
{
    // The sheet belongs to the top-level window, not to the widget inside it that asked; without a
    // parent it stands alone.
    auto* editor = new ReportScheduleEditor(parent ? parent->window() : nullptr);
    editor->UpdateUI(schedule);
    // Escape and the window system's close count as Cancel.
    editor->mCancelled = true;
    // The outcome is read right below, so this relies on RunSheet returning only once the sheet
    // has ended.
    platform::Dialogs().RunSheet(editor);
    // `schedule` refers to the caller's own string, which for a trigger or report is its Schedule
    // member. It is written on OK alone, so Cancel leaves it untouched.
    if (!editor->mCancelled)
        schedule = editor->BuildPattern();
    editor->close();
    // Deletion waits for the event loop, so the editor outlives the handlers still running when
    // the sheet ends.
    editor->deleteLater();
}

void ReportScheduleEditor::Present(QWidget* parent, events::DataTrigger& trigger)
{
    Present(parent, trigger.Schedule);
}

void ReportScheduleEditor::Present(QWidget* parent, events::MeterReport& report)
{
    Present(parent, report.Schedule);
}

} // namespace lumo::ui::eventmanager
