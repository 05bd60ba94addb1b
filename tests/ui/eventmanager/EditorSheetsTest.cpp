/*
 * Drives the schedule, e-mail and text option sheets and the value insertion box through their
 * controls, then checks what reaches the trigger, report, action or preferences behind them. A
 * sheet test registers a handler with ExpectSheet and then calls Present; the handler works the
 * open sheet and ends it with OK or Cancel, and the data is read once Present has returned.
 * Several tests open sheets one after another on the same object, so later expectations build on
 * what the earlier sheet stored or left alone. Parsing, shorthand and recipient rules are checked
 * directly from tables, with no sheet.
 */
#include "ui/eventmanager/ActionEmailOptions.h"
#include "ui/eventmanager/ActionInsertWidget.h"
#include "ui/eventmanager/ActionTextOptions.h"
#include "ui/eventmanager/ReportScheduleEditor.h"
#include "ui/eventmanager/SchedulePattern.h"

#include "events/DataTrigger.h"
#include "events/actions/DataTriggerAction.h"
#include "events/reports/MeterReport.h"
#include "meters/Meter.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "storage/LumoDatabase.h"
#include "support/MainThreadPlans.h"
#include "support/ScriptedDialogService.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/OKCancelControl.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>

#include <sqlcipher/sqlite3.h>

#include <gtest/gtest.h>

using namespace lumo;
using ui::eventmanager::ActionEmailOptions;
using ui::eventmanager::ActionInsertWidget;
using ui::eventmanager::ActionTextOptions;
using ui::eventmanager::EventListBox;
using ui::eventmanager::ReportScheduleEditor;
using ui::eventmanager::SchedulePattern;

namespace {

// Supplies a non-null meter to the insertion box and the e-mail sheet. Its constructor arguments
// are fixed, so each instance starts out alike.
class TestMeter final : public meters::Meter {
public:
    TestMeter() : Meter(QStringLiteral("Barn"), 300012345, 1, 60) {}
};

// ---------------------------------------------------------------- schedule pattern

TEST(SchedulePatternTest, ReadsAndWritesTheFieldsItCanShowAndKeepsTheRest)
{
    // Both texts are cron-style lines of minute, hour, day of month, month and weekday. The second
    // is what Build gives straight after Parse, with no edit between.
    struct Case {
        const char* stored;
        const char* written;
    };
    // Plain number lists are normalised: "30,05" becomes "5,30", and a list naming all seven
    // weekdays becomes "*". A field that is not such a list, or has a number out of range such as
    // day of month 0, returns as the text it was. Short lines are filled up with "*", and a sixth
    // field is dropped.
    const Case cases[] = {
        {"* * * * *", "* * * * *"},
        {"0 * * * *", "0 * * * *"},
        {"30,05 * * * *", "5,30 * * * *"},      // order and leading zeros
        {"0 * * * 0,1,2,3,4,5,6", "0 * * * *"}, // every weekday named
        {"15 0 1,15 * *", "15 0 1,15 * *"},
        {"0 8-17 * * 1-5", "0 8-17 * * 1-5"},         // ranges kept
        {"*/15 * L * MON-FRI", "*/15 * L * MON-FRI"}, // steps, marks and names kept
        {"0 * * 1,7 *", "0 * * 1,7 *"},               // the month field kept
        {"0 * 0 JAN 7", "0 * 0 JAN 7"},               // out of range: kept
        {"0 12", "0 12 * * *"},                       // missing fields
        {"0 * * * * 2026", "0 * * * *"},              // read by its first five
    };
    for (const Case& c : cases)
        EXPECT_EQ(SchedulePattern::Parse(QString::fromLatin1(c.stored)).Build(),
                  QString::fromLatin1(c.written))
            << c.stored;

    // A range is held in two forms at once: Kept marks that the original text is to be written
    // back, while values carries the expanded hours, 8, 9 and 10, for display.
    const SchedulePattern range = SchedulePattern::Parse(QStringLiteral("0 8-10 * * *"));
    EXPECT_EQ(range.lists[SchedulePattern::Hours].kind, SchedulePattern::ListField::Kept);
    EXPECT_EQ(range.lists[SchedulePattern::Hours].values, (QList<int>{8, 9, 10}))
        << "shown as the hours it matches";
}

// ---------------------------------------------------------------- schedule editor

QStringList Captions(const ReportScheduleEditor& editor)
{
    QStringList captions;
    // The order of btnToggle is day of month, weekday, hours, minutes, and the tests index the
    // captions by it.
    for (auto* button : editor.btnToggle)
        captions << button->text();
    return captions;
}

// Ticks or unticks a row as the user does: selects it and presses Space.
void ToggleRow(EventListBox* list, int row)
{
    // This flips the row rather than setting it, so the caller has to know the state it starts
    // from. The key goes to the list, not to a row, which is why the row is selected first.
    list->SetListIndex(row);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);
}

// For use inside a sheet handler. A failed ASSERT returns from this helper only, not from the
// handler that called it, so any step after the call would still run.
void PressOK(QObject* dialog)
{
    auto* editor = qobject_cast<ReportScheduleEditor*>(dialog);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->OKCancelControl1->ActionButtonEnabled());
    editor->OKCancelControl1->ActionButton->click();
}

class ScheduleEditorTest : public testing::Test {
protected:
    // Parent for the sheets. The test framework builds a new fixture for each test, so no window
    // is shared; tests that pass nullptr to Present cover a sheet without a parent.
    QWidget window;
};

TEST_F(ScheduleEditorTest, OpensWithTheStoredTicksAndWritesThemBackOnOK)
{
    window.show();
    events::MeterReport report; // "0 * * * *"
    // Filled by the handler while the sheet is open and compared after Present, when the dialog
    // pointer is no longer at hand.
    QStringList seen;
    test::Dialogs().ExpectSheet(QStringLiteral("Set Schedule"), [&](QObject* dialog) {
        auto* editor = qobject_cast<ReportScheduleEditor*>(dialog);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->parentWidget(), &window);
        EXPECT_EQ(editor->size(), QSize(756, 433));
        seen = Captions(*editor);
        // Column 0 holds the tick and column 1 the label. Rows count from zero, so hour 12 is row
        // 12 but the 23rd is row 22.
        EXPECT_TRUE(editor->MinutesList->CellCheck(0, 0));
        EXPECT_FALSE(editor->MinutesList->CellCheck(1, 0));
        EXPECT_EQ(editor->HoursList->Cell(12, 1), QStringLiteral("12 PM (Noon)"));
        EXPECT_EQ(editor->DayOfMonthList->Cell(22, 1), QStringLiteral("23rd"));
        // The 11th is checked because a suffix chosen by the last digit alone would make it
        // "11st".
        EXPECT_EQ(editor->DayOfMonthList->Cell(10, 1), QStringLiteral("11th"));
        PressOK(dialog);
    });
    ReportScheduleEditor::Present(&window, report);
    // A button offers "Uncheck All" only when its whole list is ticked. "0 * * * *" fills days,
    // weekdays and hours, but ticks one minute out of sixty, so the last caption differs.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Uncheck All"), QStringLiteral("Uncheck All"),
                                 QStringLiteral("Uncheck All"), QStringLiteral("Check All")}));
    EXPECT_EQ(report.Schedule, QStringLiteral("0 * * * *"));

    // Here the minute and hour fields are "*", the days are the 1st and 15th, the months 1 and 7,
    // and the weekday is Sunday. The sheet's four lists do not include the month, so that field
    // has to survive the round trip by itself.
    events::DataTrigger trigger;
    trigger.Schedule = QStringLiteral("* * 1,15 1,7 0");
    test::Dialogs().ExpectSheet(QStringLiteral("Set Schedule"), [&](QObject* dialog) {
        auto* editor = qobject_cast<ReportScheduleEditor*>(dialog);
        EXPECT_EQ(Captions(*editor).at(0), QStringLiteral("Check All"));
        EXPECT_TRUE(editor->DayOfMonthList->CellCheck(14, 0));
        ToggleRow(editor->DayOfWeekList, 6); // Saturday as well as Sunday
        ToggleRow(editor->HoursList, 12);    // all hours but noon
        // One missing hour is enough to turn the caption back from "Uncheck All".
        EXPECT_EQ(Captions(*editor).at(2), QStringLiteral("Check All"));
        PressOK(dialog);
    });
    ReportScheduleEditor::Present(&window, trigger);
    // Without noon the hour field can no longer be "*", so the other 23 hours are written out.
    // Minutes stay fully ticked and remain "*", and weekday 0 joined by row 6 gives "0,6".
    EXPECT_EQ(trigger.Schedule,
              QStringLiteral("* 0,1,2,3,4,5,6,7,8,9,10,11,13,14,15,16,17,18,19,20,21,22,23 1,15 1,7 0,6"))
        << "the month list is kept";
}

TEST_F(ScheduleEditorTest, OKFollowsTheTicksAndCancelWritesNothing)
{
    events::DataTrigger trigger;
    trigger.Schedule = QStringLiteral("0 8-17 * * MON-FRI");
    test::Dialogs().ExpectSheet(QStringLiteral("Set Schedule"), [&](QObject* dialog) {
        auto* editor = qobject_cast<ReportScheduleEditor*>(dialog);
        // The stored minute is 0, so the list is partly ticked: the first click ticks all of it
        // and the second, now meaning "Uncheck All", empties it. An empty minute list disables OK
        // until row 45 is ticked.
        editor->btnToggle[3]->click(); // minutes: "Check All"
        EXPECT_EQ(editor->btnToggle[3]->text(), QStringLiteral("Uncheck All"));
        editor->btnToggle[3]->click();
        EXPECT_FALSE(editor->OKCancelControl1->ActionButtonEnabled()) << "no minute left";
        ToggleRow(editor->MinutesList, 45);
        EXPECT_TRUE(editor->OKCancelControl1->ActionButtonEnabled());
        PressOK(dialog);
    });
    ReportScheduleEditor::Present(nullptr, trigger);
    EXPECT_EQ(trigger.Schedule, QStringLiteral("45 8-17 * * MON-FRI"))
        << "the lists left alone keep their forms";

    // Two lists are changed, one through its button and one through a row, so that Cancel has real
    // edits to discard. The schedule must still be the one the previous sheet wrote.
    test::Dialogs().ExpectSheet(QStringLiteral("Set Schedule"), [&](QObject* dialog) {
        auto* editor = qobject_cast<ReportScheduleEditor*>(dialog);
        editor->btnToggle[0]->click();
        ToggleRow(editor->HoursList, 3);
        editor->OKCancelControl1->CancelButton->click();
    });
    ReportScheduleEditor::Present(nullptr, trigger);
    EXPECT_EQ(trigger.Schedule, QStringLiteral("45 8-17 * * MON-FRI"));
}

// A list showing a form it cannot hold as ticks (a range, a step, names): a tick or an untick by
// the user there replaces the form with the list's ticks, and that reaches OK; the other lists
// keep their forms.
TEST_F(ScheduleEditorTest, ATickInAListHoldingAFormItCannotShowReachesOK)
{
    struct Case {
        const char* stored;
        int list; // toggle index: 0 day of month, 1 day of week, 2 hours, 3 minutes
        int row;
        const char* written;
    };
    for (const Case& c :
         {Case{"0 8-17 * * MON-FRI", 2, 20, "0 8,9,10,11,12,13,14,15,16,17,20 * * MON-FRI"},
          Case{"0 8-17 * * 1-5", 1, 1, "0 8-17 * * 2,3,4,5"},
          Case{"*/15 * * * *", 3, 5, "0,5,15,30,45 * * * *"},
          Case{"30 6 1-10/3 * *", 0, 0, "30 6 4,7,10 * *"}}) {
        events::DataTrigger trigger;
        trigger.Schedule = QString::fromLatin1(c.stored);
        test::Dialogs().ExpectSheet(QStringLiteral("Set Schedule"), [&](QObject* dialog) {
            auto* editor = qobject_cast<ReportScheduleEditor*>(dialog);
            ASSERT_TRUE(editor);
            // This order must match the numbering of Case::list.
            EventListBox* lists[] = {editor->DayOfMonthList, editor->DayOfWeekList, editor->HoursList,
                                     editor->MinutesList};
            ToggleRow(lists[c.list], c.row);
            PressOK(dialog);
        });
        ReportScheduleEditor::Present(nullptr, trigger);
        EXPECT_EQ(trigger.Schedule, QString::fromLatin1(c.written)) << c.stored;
    }
}

// ---------------------------------------------------------------- value insertion

// A host with a text area as the body.
struct InsertHost {
    // Declared first because body and widget take its address as their parent. As Qt children they
    // are deleted along with it, so the raw pointers need no cleanup.
    QWidget window;
    QPlainTextEdit* body = new QPlainTextEdit(&window);
    ActionInsertWidget* widget = new ActionInsertWidget(&window);
    int heightChanges = 0;
    explicit InsertHost(bool report = false)
    {
        // The callbacks capture this, so a host must stay where it was built and not be copied or
        // moved. They are in place before the window is shown.
        widget->BodyText.Set([this]() -> QWidget* { return body; });
        // A trigger host leaves IsReport unset instead of answering false, so the tests also cover
        // the box without that callback.
        if (report)
            widget->IsReport.Set([] { return true; });
        widget->GetMeter.Set([] { return std::make_shared<TestMeter>(); });
        // Connected before show(), so that a height change announced while the box opens is
        // counted.
        QObject::connect(widget, &ActionInsertWidget::HeightChanged, [this] { ++heightChanges; });
        window.show();
    }
    int RowOf(const QString& key) const
    {
        // Rows are found by their tag, the value's key, and not by the visible caption. An unknown
        // key gives -1.
        for (int row = 0; row < widget->ValueMenu->RowCount(); ++row)
            if (widget->ValueMenu->RowTag(row).toString() == key)
                return row;
        return -1;
    }
};

TEST(ActionInsertWidgetTest, OpensSmallAndInsertsTheTriggerCauseBetweenPercentSigns)
{
    InsertHost host;
    // Exactly one announcement is expected by the time the host is built; a second would show up
    // here as 2.
    EXPECT_EQ(host.heightChanges, 1);
    EXPECT_EQ(host.widget->height(), 108);
    EXPECT_FALSE(host.widget->InsertButton->isEnabled());
    EXPECT_EQ(host.widget->ValueMenu->RowTag(0).toString(), QStringLiteral("triggercause"));
    // Greater than 0 rules out two cases at once: -1 for a key that is absent, and row 0, which
    // belongs to the trigger cause.
    EXPECT_GT(host.RowOf(QStringLiteral("tkWh")), 0) << "the meter's own values follow";

    host.widget->ValueMenu->setCurrentIndex(0);
    // The trigger cause takes no period, so the box does not grow a period row for it.
    EXPECT_TRUE(host.widget->PeriodMenu->isHidden());
    ASSERT_TRUE(host.widget->InsertButton->isEnabled());
    host.widget->InsertButton->click();
    EXPECT_EQ(host.body->toPlainText(), QStringLiteral("%triggercause%"));
    // The caret lands behind the closing sign: 12 letters and two percent signs make 14.
    EXPECT_EQ(host.body->textCursor().position(), 14);

    // A "%" typed before the caret and one after a selection are not doubled.
    host.body->setPlainText(QStringLiteral("a % b XY% c"));
    // Positions 6 to 8 select "XY", and the "%" at 8 directly after it serves as the closing sign.
    // The "%" at 2 is not next to the selection, so an opening sign is still written and the
    // result holds three signs in all.
    QTextCursor cursor = host.body->textCursor();
    cursor.setPosition(6);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    host.body->setTextCursor(cursor);
    host.widget->InsertButton->click();
    EXPECT_EQ(host.body->toPlainText(), QStringLiteral("a % b %triggercause% c"));

    // The same row is checked on a report host, where the menu must not begin with the trigger
    // cause.
    InsertHost report(true);
    EXPECT_NE(report.widget->ValueMenu->RowTag(0).toString(), QStringLiteral("triggercause"));
}

TEST(ActionInsertWidgetTest, PeriodRowsGrowTheBoxAndBuildTheirSuffixes)
{
    InsertHost host;
    ActionInsertWidget* w = host.widget;
    w->ValueMenu->setCurrentIndex(host.RowOf(QStringLiteral("tkWh")));
    EXPECT_FALSE(w->PeriodMenu->isHidden());
    EXPECT_EQ(w->PeriodMenu->ListIndex(), 0);
    // The period row adds 32 to the smallest height of 108. Entry 10 adds another 64 for its two
    // ends, giving 204, and the Insert button moves down with them.
    EXPECT_EQ(w->height(), 140);
    w->PeriodMenu->setCurrentIndex(10);
    EXPECT_EQ(w->height(), 204);
    EXPECT_EQ(w->InsertButton->y(), 164);
    w->PeriodToMonth->setCurrentIndex(13);
    w->PeriodToDay->setCurrentIndex(31);
    w->InsertButton->click();
    // An end of the period is written as month index times 100 plus day index: 13 * 100 + 31 =
    // 1331. The other end was left alone and gives 0.
    EXPECT_EQ(host.body->toPlainText(), QStringLiteral("%tkWh:period:0:1331%"));

    // Going back to entry 9 must shrink the box again, as the day count needs no extra row below
    // the period menu.
    w->PeriodMenu->setCurrentIndex(9);
    EXPECT_EQ(w->height(), 140);
    EXPECT_FALSE(w->lastdays->isHidden());
    EXPECT_EQ(w->lastdays->Text(), QStringLiteral("30"));
    // An empty count both disables Insert and turns the text red; a valid number has to enable the
    // button again without another selection.
    w->lastdays->setText(QString());
    EXPECT_FALSE(w->InsertButton->isEnabled()) << "an empty day count";
    EXPECT_EQ(w->lastdays->palette().color(QPalette::Text), QColor(255, 0, 0));
    w->lastdays->setText(QStringLiteral("1"));
    EXPECT_TRUE(w->InsertButton->isEnabled());

    struct Case {
        int period;
        const char* shorthand;
    };
    // Every row passes the same 7, 201 and 100, which shows that the day count is used only by
    // entry 9 and the two ends only by entry 10. Entry 0 adds no suffix at all.
    for (const Case& c : {Case{0, "tkWh"}, Case{1, "tkWh:today"}, Case{8, "tkWh:lastyear"},
                          Case{9, "tkWh:lastdays:7"}, Case{10, "tkWh:period:201:100"}})
        EXPECT_EQ(ActionInsertWidget::Shorthand(QStringLiteral("tkWh"), c.period, 7, 201, 100),
                  QLatin1String(c.shorthand));
    EXPECT_TRUE(ActionInsertWidget::IsPeriodKey(QStringLiteral("p3resetconverted")));
    EXPECT_FALSE(ActionInsertWidget::IsPeriodKey(QStringLiteral("triggercause")));
}

// ---------------------------------------------------------------- e-mail options

TEST(ActionEmailOptionsTest, RecipientsMustPassTheMailServiceCheck)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // The text is judged as a comma-separated list. Blanks around an entry and an empty entry
    // after a trailing comma are accepted, but at least one address must remain, so " , " fails.
    // One bad entry rejects the whole list, and "a@b" shows that a dot in the domain is not
    // required.
    for (const Case& c :
         {Case{"", false}, Case{"a@b", true}, Case{"a.b", false}, Case{"me@example.com", true},
          Case{" me@example.com , you@example.org ", true}, Case{"me@example.com, you", false},
          Case{"a b@example.com", false}, Case{"me@example.com,", true}, Case{" , ", false}})
        EXPECT_EQ(ActionEmailOptions::RecipientsValid(QString::fromLatin1(c.text)), c.valid) << c.text;
}

TEST(ActionEmailOptionsTest, TriggerActionIsWrittenOnlyOnOK)
{
    QWidget window;
    window.show();
    events::DataTriggerAction action;
    // Starts as a Relay action so that the switch to Email, which must happen only on OK, can be
    // seen.
    action.Type = events::DataTriggerAction::Relay;
    action.SetTriggerType(1);
    action.SetToAddress(QStringLiteral("old@example.com"));
    const auto meter = std::make_shared<TestMeter>();

    test::Dialogs().ExpectSheet(QStringLiteral("Email Options"), [&](QObject* dialog) {
        auto* sheet = qobject_cast<ActionEmailOptions*>(dialog);
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->FullReportCheckbox->isHidden());
        EXPECT_TRUE(sheet->IncludeTimestampCheckbox->isHidden());
        EXPECT_TRUE(sheet->info_attach_csv->isHidden()) << "its help goes with the box";
        EXPECT_FALSE(sheet->insertWidget->isEnabled()) << "leak-detection trigger";
        // The first address is valid and the second is not, so the button must follow the whole
        // list. The corrected list is left in place, which means that Cancel below discards an
        // entry OK would have accepted.
        sheet->AddressField->setText(QStringLiteral("new@example.com, other"));
        EXPECT_FALSE(sheet->ActionButton->isEnabled());
        sheet->AddressField->setText(QStringLiteral("new@example.com, other@example.org"));
        EXPECT_TRUE(sheet->ActionButton->isEnabled());
        sheet->BodyTextArea->setPlainText(QStringLiteral("Leak!"));
        sheet->CancelButton->click();
    });
    EXPECT_FALSE(ActionEmailOptions::Present(&window, action, meter));
    EXPECT_EQ(action.Type, events::DataTriggerAction::Relay);
    EXPECT_EQ(action.ToAddress(), QStringLiteral("old@example.com"));

    // The sheet is opened anew on the unchanged action, so both fields have to be entered again
    // before OK.
    test::Dialogs().ExpectSheet(QStringLiteral("Email Options"), [&](QObject* dialog) {
        auto* sheet = qobject_cast<ActionEmailOptions*>(dialog);
        sheet->AddressField->setText(QStringLiteral("new@example.com, other@example.org"));
        sheet->BodyTextArea->setPlainText(QStringLiteral("Leak!"));
        sheet->ActionButton->click();
    });
    EXPECT_TRUE(ActionEmailOptions::Present(&window, action, meter));
    EXPECT_EQ(action.Type, events::DataTriggerAction::Email);
    EXPECT_EQ(action.ToAddress(), QStringLiteral("new@example.com, other@example.org"));
    EXPECT_EQ(action.MessageBody(), QStringLiteral("Leak!"));
}

TEST(ActionEmailOptionsTest, ReportVariantKeepsTheAttachmentBoxesInStep)
{
    QWidget window;
    window.show();
    events::MeterReport report;
    report.SetDestinationAddress(QStringLiteral("reports@example.com"));
    const auto meter = std::make_shared<TestMeter>();
    // Neither call has an ExpectSheet before it: with the meter or the report missing, Present
    // must return false without opening anything.
    EXPECT_FALSE(ActionEmailOptions::Present(&window, &report, nullptr)) << "no meter: no sheet";
    EXPECT_FALSE(ActionEmailOptions::Present(&window, nullptr, meter));

    test::Dialogs().ExpectSheet(QStringLiteral("Email Options"), [&](QObject* dialog) {
        auto* sheet = qobject_cast<ActionEmailOptions*>(dialog);
        EXPECT_TRUE(sheet->FullReportCheckbox->Value());
        EXPECT_TRUE(sheet->IncludeTimestampCheckbox->isEnabled());
        EXPECT_FALSE(sheet->IncludeTimestampCheckbox->Value());
        EXPECT_FALSE(sheet->info_attach_csv->isHidden());
        EXPECT_EQ(sheet->insertWidget->height(), 108);
        EXPECT_EQ(sheet->FullReportCheckbox->y(), 253);
        EXPECT_EQ(sheet->IncludeTimestampCheckbox->y(), 285);
        // The timestamp box is usable only while the full report is ticked. Two clicks bring the
        // report box back to ticked, and the timestamp box is then ticked so that both flags are
        // true on OK.
        sheet->FullReportCheckbox->click();
        EXPECT_FALSE(sheet->IncludeTimestampCheckbox->isEnabled());
        sheet->FullReportCheckbox->click();
        EXPECT_TRUE(sheet->IncludeTimestampCheckbox->isEnabled());
        sheet->IncludeTimestampCheckbox->click();
        // The sheet is widened by 176. The body takes up all of it, the insertion box shifts right
        // by the same amount, and the timestamp box stays where it was.
        sheet->resize(900, 452);
        EXPECT_EQ(sheet->BodyTextArea->width(), 356 + 176);
        EXPECT_EQ(sheet->insertWidget->x(), 388 + 176);
        EXPECT_EQ(sheet->IncludeTimestampCheckbox->x(), 403);
        sheet->ActionButton->click();
    });
    EXPECT_TRUE(ActionEmailOptions::Present(&window, &report, meter));
    EXPECT_TRUE(report.EmailIncludeFullReport());
    EXPECT_TRUE(report.EmailIncludeDateInFilename());
    // The address was never edited in the sheet, so OK must write back the one it opened with.
    EXPECT_EQ(report.DestinationAddress(), QStringLiteral("reports@example.com"));
}

// ---------------------------------------------------------------- text options

// The application database with a carriers table of our own attached.
class TextOptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Fetched before the first assertion because TearDown runs even if SetUp fails, and it
        // uses this pointer.
        mDatabase = storage::LumoDatabase::GetInstance(true);
        {
            // The block limits this object to the Initialize call; it is gone before the carriers
            // file is built.
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(mDatabase->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        }
        const QString carriers = QDir::homePath() + QStringLiteral("/carriers.sqlite");
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(carriers.toUtf8().constData(), &handle), SQLITE_OK);
        // CREATE TABLE returns an error if the file already holds the table, so SetUp needs a home
        // directory without an earlier carriers.sqlite. The rows are inserted out of menu order:
        // the test finds AT&T first and Broken, with major 0, last.
        ASSERT_EQ(sqlite3_exec(handle,
                               "CREATE TABLE carriers (carrier_name TEXT, domain TEXT, major INTEGER);"
                               "INSERT INTO carriers VALUES ('Zeta Mobile', 'sms.zeta.example', 1);"
                               "INSERT INTO carriers VALUES ('AT&T', 'txt.att.example', 1);"
                               "INSERT INTO carriers VALUES ('Broken', '', 0);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Our own handle is closed before the same file is attached to the application database.
        sqlite3_close(handle);
        ASSERT_TRUE(mDatabase->AttachDatabase(carriers, QStringLiteral("carriers")));
        window.show();
    }
    void TearDown() override { mDatabase->Close(); }

    storage::LumoDatabase* mDatabase = nullptr;
    QWidget window;
};

TEST_F(TextOptionsTest, BuildsTheGatewayAddressAndRemembersTheChoice)
{
    events::DataTriggerAction action;
    action.SetTriggerType(0);
    test::Dialogs().ExpectSheet(QStringLiteral("Text Options"), [&](QObject* dialog) {
        auto* sheet = qobject_cast<ActionTextOptions*>(dialog);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->CarrierMenu->List(0), QStringLiteral("AT&T"));
        EXPECT_EQ(sheet->CarrierMenu->ListIndex(), -1) << "nothing remembered yet";
        EXPECT_FALSE(sheet->ActionButton->isEnabled());
        EXPECT_EQ(sheet->BodyField->Text(), QStringLiteral("'%triggername%' has been triggered"));
        EXPECT_EQ(sheet->height(), 483) << "the insertion box at its smallest";
        // The phone number is valid here, so the empty domain alone must keep OK disabled.
        // Choosing AT&T afterwards enables it without retyping the number.
        sheet->CarrierMenu->setCurrentIndex(2); // a carrier without a gateway domain
        sheet->PhoneField->setText(QStringLiteral("+1 (555) 010-2030"));
        EXPECT_FALSE(sheet->ActionButton->isEnabled()) << "no address the mail service would take";
        sheet->CarrierMenu->setCurrentIndex(0);
        EXPECT_TRUE(sheet->ActionButton->isEnabled());
        sheet->ActionButton->click();
    });
    EXPECT_TRUE(ActionTextOptions::Present(&window, action));
    EXPECT_EQ(action.Type, events::DataTriggerAction::Text);
    // Only the digits of "+1 (555) 010-2030" are kept, giving 15550102030, and the carrier's
    // domain follows the "@". The preference holds the same bare digits, and the carrier is
    // remembered by name.
    EXPECT_EQ(action.TextAddress(), QStringLiteral("15550102030@txt.att.example"));
    EXPECT_EQ(preferences::NativePreferenceKeys::LastCarrier.Get(preferences::NativeStore()), QStringLiteral("AT&T"));
    EXPECT_EQ(preferences::NativePreferenceKeys::LastPhone.Get(preferences::NativeStore()),
              QStringLiteral("15550102030"));

    // Editing: the carrier is found by its domain in any letter case; Cancel writes nothing.
    action.SetTextAddress(QStringLiteral("123@SMS.Zeta.Example"));
    test::Dialogs().ExpectSheet(QStringLiteral("Text Options"), [&](QObject* dialog) {
        auto* sheet = qobject_cast<ActionTextOptions*>(dialog);
        EXPECT_EQ(sheet->CarrierMenu->List(sheet->CarrierMenu->ListIndex()), QStringLiteral("Zeta Mobile"));
        EXPECT_EQ(sheet->PhoneField->Text(), QStringLiteral("123"));
        sheet->PhoneField->setText(QStringLiteral("999"));
        sheet->CancelButton->click();
    });
    EXPECT_FALSE(ActionTextOptions::Present(&window, action));
    EXPECT_EQ(action.TextAddress(), QStringLiteral("123@SMS.Zeta.Example"));
    // The cancelled 999 must reach neither the action nor the remembered phone.
    EXPECT_EQ(preferences::NativePreferenceKeys::LastPhone.Get(preferences::NativeStore()),
              QStringLiteral("15550102030"));

    // Another form of address: the remembered carrier and phone are offered.
    action.SetTextAddress(QStringLiteral("+44@x"));
    action.SetTriggerType(1);
    // Present returns false on Cancel, so that result alone would not prove that the handler ran.
    bool reached = false;
    test::Dialogs().ExpectSheet(QStringLiteral("Text Options"), [&](QObject* dialog) {
        reached = true;
        auto* sheet = qobject_cast<ActionTextOptions*>(dialog);
        // Row 0 is AT&T, remembered from the first OK; the cancelled sheet showing Zeta Mobile has
        // not replaced it.
        EXPECT_EQ(sheet->CarrierMenu->ListIndex(), 0);
        EXPECT_EQ(sheet->PhoneField->Text(), QStringLiteral("15550102030"));
        EXPECT_FALSE(sheet->insertWidget->isEnabled());
        // OK must be enabled at this point, so that the refusal below can only come from emptying
        // the body.
        ASSERT_TRUE(sheet->ActionButton->isEnabled());
        // The user empties the body: OK is refused, by click and by the Return key.
        sheet->BodyField->setFocus();
        sheet->BodyField->selectAll();
        QTest::keyClick(sheet->BodyField, Qt::Key_Delete);
        EXPECT_EQ(sheet->BodyField->Text(), QString());
        EXPECT_FALSE(sheet->ActionButton->isEnabled()) << "an empty body is refused";
        QTest::mouseClick(sheet->ActionButton, Qt::LeftButton);
        QTest::keyClick(sheet->BodyField, Qt::Key_Return);
        EXPECT_TRUE(sheet->isVisible()) << "the sheet stays open";
        QTest::keyClicks(sheet->BodyField, QStringLiteral("Leak"));
        EXPECT_TRUE(sheet->ActionButton->isEnabled());
        // Only a truly empty body is refused; the text is not trimmed before the check.
        sheet->BodyField->setText(QStringLiteral("   "));
        EXPECT_TRUE(sheet->ActionButton->isEnabled()) << "a body of blanks counts";
        sheet->CancelButton->click();
    });
    EXPECT_FALSE(ActionTextOptions::Present(&window, action));
    EXPECT_TRUE(reached) << "the sheet was shown";
}

} // namespace
