// The date digit field: hit areas, the painted field's groups and steps, the field with arrows.
#include "ui/controls/pickers/DateDigitPicker_Container.h"
#include "ui/controls/pickers/DatePicker.h"
#include "ui/controls/pickers/DatePickerModel.h"
#include "ui/controls/pickers/DigitSelectPaintMask.h"
#include "ui/controls/pickers/UpDownArrows.h"

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

// The range is half open, so a point where two groups touch belongs to just one of them. A range
// whose ends are equal contains nothing, not even its own start.
TEST(DigitSelectPaintMask, RangesIncludeTheLeftEdgeAndNotTheRight)
{
    const DigitSelectPaintMask mask(9, 23);
    for (const auto& [x, inside] : std::vector<std::pair<qint64, bool>>{{8, false}, {9, true}, {22, true}, {23, false}})
        EXPECT_EQ(mask.ContainsXPt(x), inside) << x;
    EXPECT_FALSE(DigitSelectPaintMask(30, 30).ContainsXPt(30));
}

TEST(DigitSelectPaintMask, ListTogglesMovesAndKeepsTheSelection)
{
    // Groups 0 and 1 touch at 30, and groups 1 and 2 overlap from 45 to 50, so both kinds of
    // shared point can be tested.
    PickerDigitSelectPaintMask masks({{0, 30}, {30, 50}, {45, 60}});
    EXPECT_EQ(masks.LookupMaskByXpt(30), 1);  // touching ranges: the right one
    EXPECT_EQ(masks.LookupMaskByXpt(47), 1);  // overlapping ranges: the first in the list
    EXPECT_EQ(masks.LookupMaskByXpt(99), -1);
    EXPECT_EQ(PickerDigitSelectPaintMask().LookupMaskByXpt(0), -1);
    // An index outside the list gives a null pointer, and this includes −1, the value for no
    // selection, so check before following the result.
    EXPECT_EQ(masks.GetMask(-1), nullptr);
    EXPECT_EQ(masks.GetMask(3), nullptr);

    masks.ToggleSelectedMask(35);
    EXPECT_EQ(masks.SelectedMaskIdx, 1);
    masks.ToggleSelectedMask(99);  // a gap keeps the selection
    EXPECT_EQ(masks.SelectedMaskIdx, 1);
    masks.ToggleSelectedMask(55);  // moves, does not clear
    EXPECT_EQ(masks.SelectedMaskIdx, 2);
    masks.ToggleSelectedMask(55);
    EXPECT_EQ(masks.SelectedMaskIdx, -1);
    masks.ToggleSelectedMask(99);
    EXPECT_EQ(masks.SelectedMaskIdx, -1);

    // MoveNext has to succeed before Value is read, because the iteration starts in front of the
    // first group.
    std::vector<qint64> seen;
    for (auto& it = masks.Iterator(); it.MoveNext();)
        seen.push_back(it.Value().MinX());
    EXPECT_EQ(seen, (std::vector<qint64>{0, 30, 45}));
    // Past its end the iteration starts over from the first group.
    std::vector<qint64> again;
    // Iterator() is not called again here: the MoveNext that returned false ended the first loop
    // and also rewound the position.
    while (masks.MoveNext())
        again.push_back(masks.Value().MinX());
    EXPECT_EQ(again, seen);
}

TEST(DatePickerModel, GroupsFollowTheMeasuredDigitWidths)
{
    DatePickerModel model;
    // Open must set the indent itself, so a wrong value is planted first to show that it gets
    // overwritten.
    model.Indent = 0;
    // The function replaces real font measuring: two-character texts are 16 wide and others 32,
    // which keeps the expected ranges independent of installed fonts.
    model.Open([](const QString& text) { return text.size() == 2 ? 16.0 : 32.0; });
    EXPECT_EQ(model.Indent, 10);
    // Group starts lie 24 apart: 9, 33 and 57. Month and day are 14 wide and the year 28, a little
    // less than the measured 16 and 32, and the gaps, such as 23 to 33, belong to no group.
    const std::vector<std::pair<qint64, qint64>> expected{{9, 23}, {33, 47}, {57, 85}};
    for (qint64 i = 0; i < 3; ++i) {
        EXPECT_EQ(model.Masks().GetMask(i)->MinX(), expected[std::size_t(i)].first);
        EXPECT_EQ(model.Masks().GetMask(i)->MaxX(), expected[std::size_t(i)].second);
    }
}

TEST(DatePickerModel, StepsMoveWholeMonthsDaysAndYearsWithCalendarCarries)
{
    struct Case {
        QDate from;
        int group;  // 0 month, 1 day, 2 year
        bool up;
        QDate to;
    };
    // Day steps carry through month and year ends, and month steps carry into the year. A year
    // step from 29 February 2024 has no such day to land on in 2025 and takes the 28th instead of
    // running over into March.
    const std::vector<Case> cases{
        {{2023, 12, 31}, 1, true, {2024, 1, 1}},  {{2023, 12, 15}, 0, true, {2024, 1, 15}},
        {{2024, 1, 15}, 0, false, {2023, 12, 15}}, {{2023, 6, 15}, 2, false, {2022, 6, 15}},
        {{2024, 3, 1}, 1, false, {2024, 2, 29}},   {{2024, 2, 29}, 2, true, {2025, 2, 28}},
    };
    for (const Case& c : cases) {
        DatePickerModel model;
        model.Open([](const QString& text) { return 8.0 * double(text.size()); });
        const QDateTime start(c.from, QTime(14, 5), Qt::LocalTime);
        model.SetDateOnDisplay(start);
        model.Masks().SelectedMaskIdx = c.group;
        EXPECT_TRUE(c.up ? model.IncDisplay() : model.DecDisplay());
        EXPECT_EQ(model.DateOnDisplay()->date(), c.to) << c.from.toString(Qt::ISODate).toStdString();
        // A step changes the date alone; the time of day, 14:05 here, has to come through
        // unchanged.
        EXPECT_EQ(model.DateOnDisplay()->time(), QTime(14, 5));
    }
}

// A step by day, month or year onto a day whose midnight the computer's zone skips (Beirut on
// 31 March 2024, Santiago on 6 September 2026) or shows twice (Havana goes back from 01:00 to
// 00:00 on 3 November 2024), from either side: the field holds the day's first real moment, the
// one conversion's of its midnight (01:00 where midnight is skipped, the first of two midnights),
// never an invalid one.
TEST(DatePickerModel, AStepOntoADayWithoutItsMidnightHoldsAMomentOfThatDay)
{
    struct Case {
        const char* zone;
        QDate from;
        int group; // 0 month, 1 day, 2 year
        bool up;
        QDate to;
        const char* moment; // UTC
    };
    // UTC tells apart moments that look alike on the local clock. Havana's first midnight on 3
    // November is at UTC−4, so 04:00Z; the repeated one is at UTC−5 and would read 05:00Z.
    // Beirut's 01:00 at UTC+3 falls on the previous UTC date, hence 30 March in the text.
    const Case cases[] = {
        {"Asia/Beirut", {2024, 3, 30}, 1, true, {2024, 3, 31}, "2024-03-30T22:00:00Z"},
        {"Asia/Beirut", {2023, 3, 31}, 2, true, {2024, 3, 31}, "2024-03-30T22:00:00Z"},
        {"America/Santiago", {2026, 8, 6}, 0, true, {2026, 9, 6}, "2026-09-06T04:00:00Z"},
        {"America/Santiago", {2026, 9, 7}, 1, false, {2026, 9, 6}, "2026-09-06T04:00:00Z"},
        {"America/Havana", {2024, 11, 2}, 1, true, {2024, 11, 3}, "2024-11-03T04:00:00Z"},
        {"America/Havana", {2024, 11, 4}, 1, false, {2024, 11, 3}, "2024-11-03T04:00:00Z"},
        {"America/Havana", {2024, 12, 3}, 0, false, {2024, 11, 3}, "2024-11-03T04:00:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.from.toString(Qt::ISODate).toStdString()
                                        << " to " << c.to.toString(Qt::ISODate).toStdString());
        // The zone must be in place before the start value is built and stepped, since local times
        // are interpreted in the zone in force. The scope covers one row only, so the next row
        // starts clean.
        const test::ScopedTimeZone zone(c.zone);
        DatePickerModel model;
        model.Open([](const QString& text) { return 8.0 * double(text.size()); });
        model.SetDateOnDisplay(QDateTime(c.from, QTime(0, 0), Qt::LocalTime));
        model.Masks().SelectedMaskIdx = c.group;
        ASSERT_TRUE(c.up ? model.IncDisplay() : model.DecDisplay());
        // Checked before the date is read, because an invalid value would make the comparisons
        // below meaningless.
        ASSERT_TRUE(model.DateOnDisplay()->isValid());
        EXPECT_EQ(model.DateOnDisplay()->date(), c.to);
        EXPECT_EQ(model.DateOnDisplay()->toUTC().toString(Qt::ISODate).toStdString(), c.moment);
        EXPECT_EQ(model.createDateDigitsString(), c.to.toString(QStringLiteral("MM/dd/yyyy")));
    }
}

TEST(DatePickerModel, TextAndTheCasesThatStepNothing)
{
    DatePickerModel model;
    model.Open([](const QString& text) { return 8.0 * double(text.size()); });
    EXPECT_EQ(model.createDateDigitsString(), QString());
    model.Masks().SelectedMaskIdx = 1;
    EXPECT_FALSE(model.IncDisplay());  // no date: blank and unchanged
    EXPECT_FALSE(model.DateOnDisplay());
    // A null QTime together with a valid date makes QDateTime use midnight.
    model.SetDateOnDisplay(QDateTime(QDate(2024, 2, 29), QTime(), Qt::LocalTime));
    EXPECT_EQ(model.createDateDigitsString(), QStringLiteral("02/29/2024"));
    model.SetDateOnDisplay(QDateTime(QDate(999, 7, 4), QTime(), Qt::LocalTime));
    // The year is padded to four digits, so the text keeps its ten characters even for the year
    // 999.
    EXPECT_EQ(model.createDateDigitsString(), QStringLiteral("07/04/0999"));
    // With a date but no chosen group there is nothing to step, so the call returns false and
    // leaves the date alone.
    model.Masks().SelectedMaskIdx = -1;
    EXPECT_FALSE(model.DecDisplay());
    EXPECT_EQ(model.DateOnDisplay()->date(), QDate(999, 7, 4));
}

// Shows a real field holding 31 December 2023, a date on which one step up of the day crosses
// month and year together. The window is made active because keyboard focus depends on it.
class DateField : public testing::Test {
protected:
    void SetUp() override
    {
        field.show();
        QApplication::setActiveWindow(&field);
        field.SetDateOnDisplay(QDateTime(QDate(2023, 12, 31), QTime(9, 0), Qt::LocalTime));
    }
    // Takes the middle of the group's hit range, so clicks follow whatever widths the font gives:
    // a range of 9 to 23 yields x 16. The group must be 0, 1 or 2, as the mask pointer is used
    // without a check.
    QPoint GroupCentre(int group)
    {
        const auto* mask = field.DatePicker1()->Model().Masks().GetMask(group);
        return {int(mask->MinX() + mask->MaxX()) / 2, 10};
    }

    DateDigitPicker_Container field;
};

TEST_F(DateField, ArrowsStepTheClickedGroupAndReportEveryPress)
{
    EXPECT_EQ(field.Date_Nav()->geometry(), QRect(100, 0, 15, 23));
    QSignalSpy selected(&field, &DateDigitPicker_Container::SelectedDate);
    field.Date_Nav()->UpButton()->click();  // nothing selected: unchanged, still reported
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].toDateTime().date(), QDate(2023, 12, 31));

    QTest::mouseClick(field.DatePicker1(), Qt::LeftButton, {}, GroupCentre(1));
    EXPECT_EQ(field.DatePicker1()->Model().Masks().SelectedMaskIdx, 1);
    // A copy taken before the step, used below to show that stepping does not alter a value
    // already handed out.
    const QDateTime before = *field.DateOnDisplay();
    field.Date_Nav()->UpButton()->click();
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[1][0].toDateTime().date(), QDate(2024, 1, 1));
    EXPECT_EQ(before.date(), QDate(2023, 12, 31));  // a reported value keeps its date

    QTest::mouseClick(field.DatePicker1(), Qt::LeftButton, {}, GroupCentre(1));  // the same group again
    EXPECT_EQ(field.DatePicker1()->Model().Masks().SelectedMaskIdx, -1);
    // Without a date the press has nothing to report, so the count stays at 2. This differs from
    // the first press, where a date was shown but no group was chosen.
    field.SetDateOnDisplay(std::nullopt);
    field.Date_Nav()->DownButton()->click();
    EXPECT_EQ(selected.size(), 2);  // no date shown: nothing reported
}

// A screen reader meets a spin box named "Date" whose value and text are the date it shows, and
// hears of each step.
TEST_F(DateField, AScreenReaderReadsTheShownDateAsTheValue)
{
    // The interface belongs to Qt's accessibility cache and must not be deleted here. It is
    // fetched once and asked again after each change, so it has to read the current date and not a
    // stored text.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field.DatePicker1());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::SpinBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Date"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("12/31/2023"));
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("12/31/2023"));
    // Group 2 is the year, so one step up turns 12/31/2023 into 12/31/2024.
    QTest::mouseClick(field.DatePicker1(), Qt::LeftButton, {}, GroupCentre(2));
    field.Date_Nav()->UpButton()->click();
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("12/31/2024"));
    field.SetDateOnDisplay(std::nullopt);
    EXPECT_EQ(accessible->text(QAccessible::Value), QString());
}

TEST_F(DateField, KeyboardChoosesGroupsAndSteps)
{
    QSignalSpy selected(&field, &DateDigitPicker_Container::SelectedDate);
    // Setting focus on a widget that already has it sends no focus event, so the focus is dropped
    // first. The Tab reason makes this an entry from the keyboard.
    field.DatePicker1()->clearFocus();
    field.DatePicker1()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(field.DatePicker1()->Model().Masks().SelectedMaskIdx, 0);  // entered on the month
    QTest::keyClick(field.DatePicker1(), Qt::Key_Right);
    QTest::keyClick(field.DatePicker1(), Qt::Key_Right);
    QTest::keyClick(field.DatePicker1(), Qt::Key_Down);
    // Three keys were pressed but one report is expected: the two Right keys only move the choice
    // from month to day to year, and Down steps the year.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(field.DateOnDisplay()->date(), QDate(2022, 12, 31));
    QTest::keyClick(field.DatePicker1(), Qt::Key_Right);  // wraps round to the month
    QTest::keyClick(field.DatePicker1(), Qt::Key_Up);
    // The month goes from December 2022 to January and carries into 2023, while the day stays at
    // 31.
    EXPECT_EQ(field.DateOnDisplay()->date(), QDate(2023, 1, 31));
}

}  // namespace
}  // namespace lumo::ui::controls
