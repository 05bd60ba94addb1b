// The calendar widgets: the menus and navigation of the containers, clicks on the painted
// calendar, the pop-up (every way of closing it) and the date field that opens it, the
// recurrence menu.
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/calendar/Calendar.h"
#include "ui/controls/calendar/CalendarPopup.h"
#include "ui/controls/calendar/CalendarPopup_Container.h"
#include "ui/controls/calendar/Calendar_ContMini.h"
#include "ui/controls/calendar/Calendar_Container.h"
#include "ui/controls/calendar/RecurrenceMenu.h"
#include "ui/controls/calendar/RecurringCanvas.h"
#include "ui/controls/pickers/DateDigitPicker_Container.h"
#include "ui/controls/pickers/DatePicker.h"
#include "ui/controls/pickers/UpDownArrows.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumo::ui::controls {
namespace {

// Midnight of the day in the computer's zone. The tests on zones that skip midnight build their
// dates from noon instead, since there this moment may not exist.
core::Date LocalDay(int year, int month, int day)
{
    return core::Date::FromDateTime(QDateTime(QDate(year, month, day), QTime(0, 0), Qt::LocalTime));
}

QPoint CentreOfDay(Calendar& calendar, int month, int day)
{
    // Slots 0 to 6 are the heading row, and the 42 after it are six weeks of days. Month and day
    // are both compared because the grid also shows days of the neighbouring months. The point
    // holds for the month on display, so it has to be worked out again after the calendar has
    // moved.
    for (std::size_t slot = 7; slot < 49; ++slot) {
        const auto& cell = calendar.Model().CalendarButtonClassArray[slot];
        if (cell.MyDate && cell.MyDate->Month() == month && cell.Day == day)
            return {int(cell.LeftX() + cell.Width / 2), int(cell.TopY() + cell.Height / 2)};
    }
    // The failure is recorded without stopping the test, and the caller goes on with the point (0,
    // 0).
    ADD_FAILURE() << "no cell for " << month << "/" << day;
    return {};
}

// A compact calendar filled as the meter panel fills it: English names, years 2005 to 2045.
class CompactCalendar : public testing::Test {
protected:
    // The handler must be connected before show(), since opening the container is what raises
    // InitializeCalendar. It runs twice, so filling the menus has to replace their entries rather
    // than add to them.
    void SetUp() override
    {
        QObject::connect(&container, &Calendar_ContMini::InitializeCalendar, &container, [this] {
            ++initialisations;
            container.Calendar1()->Model().buildLocalizedMonthList(0);
            container.Calendar1()->Model().buildLocalizedDayOfWeekList(0);
            container.LoadMonthList();
            container.LoadYearList(2005, 2045, 0);
        });
        container.show();
    }
    // Shown reads the calendar's own state and Menus reads the two menus. The tests compare both
    // with the same text to catch one moving without the other.
    QString Shown() { return container.GetSelectedMonthStr() + " " + container.Calendar1()->Model().SelectedYear(); }
    QString Menus() { return container.MonthPopup()->currentText() + " " + container.YearPopup()->currentText(); }

    // The clock comes before the container because members are built in this order and destroyed
    // in reverse, and the container goes on reading the clock: a later SetNow changes what it
    // takes for today.
    core::ManualClock clock{QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC)};
    Calendar_ContMini container{nullptr, clock};
    int initialisations = 0;
};

TEST_F(CompactCalendar, OpensLaidOutWithTheCurrentYear)
{
    EXPECT_EQ(initialisations, 2);
    EXPECT_EQ(container.Calendar1()->geometry(), QRect(10, 28, 183, 148));
    // The geometry is relative to the calendar, so 10 + 4 and 28 + 24 give its place in the
    // container.
    EXPECT_EQ(container.Separator1()->geometry(), QRect(4, 24, 175, 1));  // inside the calendar: 14, 52
    EXPECT_EQ(container.calControlSegmentedControl()->geometry(), QRect(26, 180, 150, 24));
    EXPECT_TRUE(container.drawColSeperatorLines());
    // 2005 to 2045 inclusive is 41 years. Had the second run of the handler added to the list,
    // there would be 82.
    EXPECT_EQ(container.YearPopup()->RowCount(), 41);
    EXPECT_EQ(container.YearPopup()->currentText(), QStringLiteral("2024"));
    // Opening chooses the current year but no month; the month menu stays empty until a date is
    // set or a month is chosen.
    EXPECT_EQ(container.MonthPopup()->ListIndex(), -1);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(container.NavigationSegment(i)->accessibleName().isEmpty());
}

TEST_F(CompactCalendar, NavigationStepsThroughMonthsAndYears)
{
    struct Case {
        QDate from;
        int segment;
        const char* shown;
    };
    // Segments 0 to 4 are year back, month back, today, month on and year on. A month step carries
    // into the year, as from December 2024 to January 2025. A step that would leave the listed
    // years does nothing, so January 2005 and December 2045 stay. The row for today must remain
    // last, because the check after the loop reads the selection it leaves.
    const std::vector<Case> cases{
        {{2024, 3, 15}, 3, "April 2024"},    {{2024, 3, 15}, 4, "March 2025"},   {{2024, 3, 15}, 0, "March 2023"},
        {{2024, 3, 15}, 1, "February 2024"}, {{2024, 12, 1}, 3, "January 2025"},  {{2005, 1, 9}, 1, "January 2005"},
        {{2005, 1, 9}, 0, "January 2005"},   {{2045, 12, 9}, 3, "December 2045"}, {{2045, 12, 9}, 4, "December 2045"},
        {{2024, 3, 15}, 2, "March 2024"},
    };
    for (const Case& c : cases) {
        container.SetSelectedDate(LocalDay(c.from.year(), c.from.month(), c.from.day()), false);
        container.NavigationSegment(c.segment)->click();
        EXPECT_EQ(Shown(), QString::fromLatin1(c.shown)) << c.from.toString(Qt::ISODate).toStdString() << " " << c.segment;
        EXPECT_EQ(Menus(), QString::fromLatin1(c.shown));
    }
    // Today's segment selects today alone.
    EXPECT_EQ(container.GetSelectedDate()->Day(), 10);
    // A direction that isn't known leaves the month alone; "Next" then moves on from the same
    // March.
    container.TakeUsToMonth(QStringLiteral("Up"));
    EXPECT_EQ(Shown(), QStringLiteral("March 2024"));
    container.TakeUsToMonth(QStringLiteral("Next"));
    EXPECT_EQ(Shown(), QStringLiteral("April 2024"));
}

TEST_F(CompactCalendar, ADateOutsideTheListedYearsWidensTheList)
{
    container.SetSelectedDate(LocalDay(2000, 6, 15), true);  // a meter clock reset to 2000
    EXPECT_EQ(Shown(), QStringLiteral("June 2000"));
    EXPECT_EQ(Menus(), QStringLiteral("June 2000"));
    EXPECT_EQ(container.YearPopup()->List(0), QStringLiteral("2000"));
    // The list is filled without a gap, from 2000 to 2045: 46 entries, not the 41 from before plus
    // one.
    EXPECT_EQ(container.YearPopup()->RowCount(), 46);
    EXPECT_EQ(container.GetSelectedDate()->Year(), 2000);
    container.SetSelectedDate(LocalDay(2050, 3, 3), false);
    EXPECT_EQ(Shown(), QStringLiteral("March 2050"));
    EXPECT_EQ(container.YearPopup()->List(container.YearPopup()->RowCount() - 1), QStringLiteral("2050"));
}

TEST_F(CompactCalendar, MenuChoicesClicksAndTheSurface)
{
    container.SetSelectedDate(LocalDay(2024, 3, 15), true);
    // Menu indices start at 0, so 5 is June. Changing the month drops the selected day.
    container.MonthPopup()->setCurrentIndex(5);  // as the user chooses June
    EXPECT_EQ(Shown(), QStringLiteral("June 2024"));
    EXPECT_FALSE(container.GetSelectedDate());

    QSignalSpy picked(&container, &Calendar_ContMini::DateSelection);
    Calendar& calendar = *container.Calendar1();
    // The grid for June 2024 ends with the first days of July. Picking one of them raises
    // DateSelection once and takes the calendar and its menus on to July.
    QTest::mouseClick(&calendar, Qt::LeftButton, {}, CentreOfDay(calendar, 7, 2));  // a day of July
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(Menus(), QStringLiteral("July 2024"));
    EXPECT_EQ(container.GetSelectedDate()->Day(), 2);
    // A click on the heading picks nothing and keeps the selection, as does the click with Shift
    // held below. A click on the container beside the calendar does clear the selection, yet
    // leaves the month on display.
    QTest::mouseClick(&calendar, Qt::LeftButton, {}, QPoint(40, 10));  // the heading row
    EXPECT_EQ(picked.size(), 1);
    EXPECT_EQ(container.GetSelectedDate()->Day(), 2);
    QTest::mouseClick(&calendar, Qt::LeftButton, Qt::ShiftModifier, CentreOfDay(calendar, 7, 9));
    EXPECT_EQ(picked.size(), 1);
    // The calendar covers x from 10 up to 193, so x = 200 is outside it.
    QTest::mouseClick(&container, Qt::LeftButton, {}, QPoint(200, 100));  // the container's own surface
    EXPECT_FALSE(container.GetSelectedDate());
    EXPECT_EQ(Menus(), QStringLiteral("July 2024"));
}

// A screen reader reads the selected day as the calendar's value (and its text), and the month on
// display as its description.
TEST_F(CompactCalendar, TheSelectedDayIsTheCalendarsValue)
{
    Calendar& calendar = *container.Calendar1();
    // Qt keeps ownership of the interface, so it isn't deleted here. The same pointer is read
    // again after the selection changes and must give the new day.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&calendar);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Calendar"));
    container.SetSelectedDate(LocalDay(2024, 3, 15), true);
    EXPECT_EQ(access->text(QAccessible::Value), QStringLiteral("2024-03-15"));
    EXPECT_EQ(access->text(QAccessible::Description), QStringLiteral("March 2024"));

    // The first arrow outlines the selected day, the next moves on; Return picks the 16th.
    calendar.setFocus();
    QTest::keyClick(&calendar, Qt::Key_Right);
    QTest::keyClick(&calendar, Qt::Key_Right);
    QTest::keyClick(&calendar, Qt::Key_Return);
    ASSERT_TRUE(container.GetSelectedDate());
    EXPECT_EQ(container.GetSelectedDate()->Day(), 16);
    EXPECT_EQ(access->text(QAccessible::Value), QStringLiteral("2024-03-16"));
    ASSERT_TRUE(access->textInterface());
    EXPECT_EQ(access->textInterface()->text(0, access->textInterface()->characterCount()),
              QStringLiteral("2024-03-16"));
}

// The menus show a day whose midnight the computer's zone skips (Beirut moves from 00:00 to
// 01:00 on 31 March 2024) as that day, whether it is set, chosen as today or stepped onto; a day
// whose midnight comes twice begins at the first.
TEST_F(CompactCalendar, ADayWhoseMidnightIsSkippedOrRepeatedIsSelectedFromItsStart)
{
    // The same container is used for all the zones, so each pass sets its dates afresh after its
    // zone has taken effect.
    for (const char* zoneName : {"Asia/Beirut", "UTC", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zoneName);
        test::ScopedTimeZone zone(zoneName);
        // Noon exists on this day in all four zones, so the date can be named without asking for
        // the skipped midnight. The container reduces it to the start of the day.
        container.SetSelectedDate(core::Date::FromLocalDayAndTime(QDate(2024, 3, 31), QTime(12, 0)), true);
        EXPECT_EQ(Menus(), QStringLiteral("March 2024"));
        ASSERT_TRUE(container.GetSelectedDate());
        EXPECT_EQ(container.GetSelectedDate()->SQLDate(), QStringLiteral("2024-03-31"));

        // 09:00 UTC falls on 31 March in all four zones: 05:00 in New York, 12:00 in Beirut and
        // 14:30 in Kolkata.
        clock.SetNow(QDateTime(QDate(2024, 3, 31), QTime(9, 0), Qt::UTC));
        // Going to January 2023 first gives the today segment something to change; otherwise March
        // 2024 would still be showing from the step above.
        container.SetSelectedDate(core::Date::FromLocalDayAndTime(QDate(2023, 1, 5), QTime(12, 0)), true);
        container.NavigationSegment(2)->click(); // today
        EXPECT_EQ(Menus(), QStringLiteral("March 2024"));
        ASSERT_TRUE(container.GetSelectedDate());
        EXPECT_EQ(container.GetSelectedDate()->SQLDate(), QStringLiteral("2024-03-31"));
    }
    // Havana's clocks go back from 01:00 to 00:00 on 3 November 2024: the day begins at the first
    // of its two midnights (04:00 UTC), not an hour into it.
    test::ScopedTimeZone havana("America/Havana");
    // The first midnight is at UTC-4, which is 04:00 UTC, and the repeated one at UTC-5, which is
    // 05:00 UTC. The noon passed in must leave no trace in the result.
    container.SetSelectedDate(core::Date::FromLocalDayAndTime(QDate(2024, 11, 3), QTime(12, 0)), true);
    ASSERT_TRUE(container.GetSelectedDate());
    EXPECT_EQ(container.GetSelectedDate()->UnixMilliseconds(),
              QDateTime(QDate(2024, 11, 3), QTime(4, 0), Qt::UTC).toMSecsSinceEpoch());
}

TEST(FullCalendar, OpensWithItsOwnLayoutAndHiddenRecurrence)
{
    core::ManualClock clock{QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC)};
    Calendar_Container container(nullptr, clock);
    int asked = 0;
    // Connected before show() for the same reason as in the compact calendar, and here too the
    // request comes twice.
    QObject::connect(&container, &Calendar_Container::InitializeCalendar, &container, [&] {
        ++asked;
        container.Calendar1()->Model().buildLocalizedMonthList(0);
        container.Calendar1()->Model().buildLocalizedDayOfWeekList(0);
        container.LoadMonthList();
        container.LoadYearList(0, 2030, 0);
    });
    container.show();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(container.Calendar1()->geometry(), QRect(9, 40, 218, 176));
    EXPECT_EQ(container.MonthPopup()->width(), 137);
    EXPECT_EQ(container.YearPopup()->x(), 156);
    EXPECT_EQ(container.calControlSegmentedControl()->pos(), QPoint(40, 226));
    // A first year of 0 isn't taken literally: 156 entries ending in 2030 begin at 1875.
    EXPECT_EQ(container.YearPopup()->RowCount(), 156);
    EXPECT_FALSE(container.drawColSeperatorLines());
    // The chooser starts both hidden and disabled, so a host has to undo both before using it, as
    // is done below.
    EXPECT_FALSE(container.RecurringCanvas1()->isVisible());
    EXPECT_FALSE(container.RecurringCanvas1()->isEnabled());

    // A host that shows the chooser gets the chosen entry's text; the entry is ticked next time.
    container.SetSelectedDate(LocalDay(2024, 6, 22), true);
    container.RecurringCanvas1()->setEnabled(true);
    container.RecurringCanvas1()->show();
    QSignalSpy chosen(&container, &Calendar_Container::Recurring_Selection);
    // ShowMenu doesn't return while the menu is open. The keys are therefore queued first, in a
    // zero timer that fires from the menu's own event loop.
    QTimer::singleShot(0, &container, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // Opened this way, the menu has nothing highlighted. The first Down reaches the first
        // entry, and three more pass the separator and reach the last: entries 0, 2, 3 and 4.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    container.RecurringCanvas1()->ShowMenu(container.mapToGlobal(QPoint(201, 30)));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("June 22nd"));
    // The chosen position is remembered, and it is what decides the tick the next time the menu is
    // built.
    EXPECT_EQ(container.RecurringCanvas1()->RecurringMode, 4);

    // Opened by Space the menu starts on its first entry: three steps down reach the same entry.
    QString highlighted;
    QTimer::singleShot(0, &container, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // The text is copied out because the menu is gone by the time it is compared; "(none)"
        // makes a missing highlight readable in the failure message.
        highlighted = menu->activeAction() ? menu->activeAction()->text() : QStringLiteral("(none)");
        for (int step = 0; step < 3; ++step)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        // If Return hasn't closed the menu, it is closed here. Otherwise the key click below would
        // never return, and the test would hang instead of failing.
        if (menu->isVisible())
            menu->close();
    });
    QTest::keyClick(container.RecurringCanvas1(), Qt::Key_Space);
    EXPECT_EQ(highlighted, RecurrenceMenu::Entries(container.Calendar1()->Model(), 4).front().Text);
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[1][0].toString(), QStringLiteral("June 22nd"));
}

TEST(RecurrenceMenu, EntriesOrdinalsAndTicks)
{
    core::ManualClock clock{QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC)};
    CalendarModel calendar(clock);
    calendar.InitializeCalendar(24, 30);
    // This has to come before the first SetSelectedDate, while there is still no day to build
    // entries from.
    EXPECT_TRUE(RecurrenceMenu::Entries(calendar, 0).empty());  // nothing selected: no menu
    calendar.buildLocalizedMonthList(0);
    calendar.buildLocalizedDayOfWeekList(0);
    calendar.SetSelectedDate(true, LocalDay(2021, 6, 15));
    auto entries = RecurrenceMenu::Entries(calendar, 0);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].Text, QString());
    // The tag -1 marks the separator, which takes up a position of its own; the entries after it
    // are therefore at 2, 3 and 4.
    EXPECT_EQ(entries[1].Tag, -1);
    EXPECT_EQ(entries[2].Text, QStringLiteral("Tuesday"));
    EXPECT_EQ(entries[3].Text, QStringLiteral("15June"));
    EXPECT_EQ(entries[4].Text, QStringLiteral("June 15th"));
    EXPECT_TRUE(entries[0].Ticked);
    // 11, 12 and 13 take "th" although they end in 1, 2 and 3, while 21, 22 and 23 follow their
    // last digit.
    for (const auto& [day, ordinal] : std::vector<std::pair<int, const char*>>{
             {1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {12, "12th"}, {13, "13th"},
             {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {30, "30th"}}) {
        calendar.SetSelectedDate(true, LocalDay(2024, 6, day));
        EXPECT_EQ(RecurrenceMenu::Entries(calendar, 0)[4].Text, QStringLiteral("June ") + QString::fromLatin1(ordinal));
    }
    // June has no 31st, so this ordinal is checked in May.
    calendar.SetSelectedDate(true, LocalDay(2024, 5, 31));
    EXPECT_EQ(RecurrenceMenu::Entries(calendar, 0)[4].Text, QStringLiteral("May 31st"));
    // Modes 0 and 1 both tick the first entry. Mode -1 equals the separator's tag but must tick
    // nothing; its position of -1 matches no index in the loop.
    for (const auto& [mode, position] : std::vector<std::pair<qint64, int>>{{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 4}, {-1, -1}}) {
        entries = RecurrenceMenu::Entries(calendar, mode);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(entries[std::size_t(i)].Ticked, i == position) << mode << " " << i;
    }
    // Weekdays count from 1 for Sunday. The numbers just outside 1 to 7 give an empty text.
    EXPECT_EQ(RecurrenceMenu::convertDayOfWeek_Int_to_Str(calendar, 1), QStringLiteral("Sunday"));
    EXPECT_EQ(RecurrenceMenu::convertDayOfWeek_Int_to_Str(calendar, 0), QString());
    EXPECT_EQ(RecurrenceMenu::convertDayOfWeek_Int_to_Str(calendar, 8), QString());
}

// Runs `inside` on the pop-up once it is showing.
void WithPopup(QObject* context, std::function<void(CalendarPopup&)> inside)
{
    // The click that opens the pop-up returns only after it has closed, so the work is queued
    // beforehand and runs inside the pop-up's event loop. The function is captured by value
    // because it runs after WithPopup has returned.
    QTimer::singleShot(0, context, [inside] {
        auto* popup = qobject_cast<CalendarPopup*>(QApplication::activePopupWidget());
        // A failed ASSERT here leaves this lambda, not the test, so the caller goes on.
        ASSERT_NE(popup, nullptr);
        inside(*popup);
    });
}

class DateFieldWithPopup : public testing::Test {
protected:
    void SetUp() override
    {
        window.setGeometry(200, 100, 600, 401);
        field->move(20, 20);
        // The field's 20 January differs from the clock's 10 March, so a test can tell whether the
        // pop-up opened on the field's date or on today.
        field->SetSelectedDate(QDateTime(QDate(2024, 1, 20), QTime(8, 15), Qt::LocalTime));
        window.show();
    }
    // The clock is declared before the window, so it outlives the field, which the window deletes
    // as its parent. The field comes last because its constructor needs both.
    core::ManualClock clock{QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC)};
    QWidget window;
    CalendarPopup_Container* field = new CalendarPopup_Container(&window, clock);
};

TEST_F(DateFieldWithPopup, ADayPickedInThePopupGoesIntoTheField)
{
    QSignalSpy selected(field, &CalendarPopup_Container::DateSelection);
    // Shows that the lambda ran to its end. Without the flag, a pop-up that never appeared would
    // leave the checks inside unmade.
    bool checked = false;
    WithPopup(field, [&](CalendarPopup& popup) {
        EXPECT_EQ(popup.pos(), QPoint(480, 300));
        EXPECT_EQ(popup.size(), QSize(200, 206));
        Calendar_ContMini& container = *popup.Calendar_ContMini1();
        EXPECT_EQ(container.YearPopup()->List(0), QStringLiteral("2005"));
        // The pop-up opens on the clock's March 2024, not on the January held by the field.
        EXPECT_EQ(container.YearPopup()->currentText(), QStringLiteral("2024"));
        EXPECT_EQ(container.MonthPopup()->currentText(), QStringLiteral("March"));
        EXPECT_EQ(container.GetSelectedDate()->Day(), 10);  // today
        QTest::mouseClick(container.Calendar1(), Qt::LeftButton, {}, CentreOfDay(*container.Calendar1(), 3, 5));
        // Checking the signal here fixes the order: the owner hears of the pick before the pop-up
        // has closed and before click() returns.
        EXPECT_EQ(selected.size(), 1);  // raised while the pop-up is still open
        checked = true;
    });
    field->btnShowCalPopup()->click();
    EXPECT_TRUE(checked);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].value<core::Date>().SQLDate(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(field->calDatePicker()->DatePicker1()->Model().createDateDigitsString(), QStringLiteral("03/05/2024"));
    EXPECT_EQ(field->SelectedDate()->date(), QDate(2024, 3, 5));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// A day whose midnight the computer's zone skips, picked in the pop-up and stepped into with the
// field's arrows: the owner hears that day and the field holds a real moment of it.
TEST_F(DateFieldWithPopup, ADayWhoseMidnightIsSkippedReachesTheOwnerAsThatDay)
{
    for (const char* zoneName : {"Asia/Beirut", "UTC", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zoneName);
        test::ScopedTimeZone zone(zoneName);
        // A new spy for each zone starts its count at zero, so the sizes 1 and 2 below hold in
        // each pass.
        QSignalSpy selected(field, &CalendarPopup_Container::DateSelection);
        WithPopup(field, [](CalendarPopup& popup) {
            Calendar& calendar = *popup.Calendar_ContMini1()->Calendar1();
            QTest::mouseClick(&calendar, Qt::LeftButton, {}, CentreOfDay(calendar, 3, 31));
        });
        field->btnShowCalPopup()->click();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0][0].value<core::Date>().SQLDate(), QStringLiteral("2024-03-31"));
        ASSERT_TRUE(field->SelectedDate());
        EXPECT_TRUE(field->SelectedDate()->isValid());
        EXPECT_EQ(field->SelectedDate()->date(), QDate(2024, 3, 31));
        EXPECT_EQ(field->calDatePicker()->DatePicker1()->Model().createDateDigitsString(), QStringLiteral("03/31/2024"));

        // Stepping the day from the 30th onto the 31st.
        field->SetSelectedDate(QDateTime(QDate(2024, 3, 30), QTime(0, 0), Qt::LocalTime));
        // Part 1 of the date, written as month/day/year, is the day. It is set after the date so
        // that the arrow steps the day and not the month.
        field->calDatePicker()->DatePicker1()->Model().Masks().SelectedMaskIdx = 1;
        field->calDatePicker()->Date_Nav()->UpButton()->click();
        // Setting the date on the field raises no signal, so the second one comes from the arrow
        // alone.
        ASSERT_EQ(selected.size(), 2);
        EXPECT_EQ(selected[1][0].value<core::Date>().SQLDate(), QStringLiteral("2024-03-31"));
        EXPECT_TRUE(field->SelectedDate()->isValid());
    }
}

TEST_F(DateFieldWithPopup, ThePopupClosesWithoutAPick)
{
    // One spy covers all the ways of closing, so the final count of zero speaks for each of them.
    QSignalSpy selected(field, &CalendarPopup_Container::DateSelection);
    // Escape, a click above and to the left of the pop-up (negative coordinates lie outside it),
    // and clicks on the calendar that pick nothing. Whatever a way does, it must end with the
    // pop-up closed, or the click() in the loop wouldn't return.
    const std::vector<std::function<void(CalendarPopup&)>> ways{
        [](CalendarPopup& popup) { QTest::keyClick(&popup, Qt::Key_Escape); },
        [](CalendarPopup& popup) { QTest::mouseClick(&popup, Qt::LeftButton, {}, QPoint(-40, -40)); },
        [](CalendarPopup& popup) {
            // A release that picks no day keeps the calendar and the pop-up; then Escape.
            Calendar& calendar = *popup.Calendar_ContMini1()->Calendar1();
            // This point is in the heading row. The next click lands on a real day, the 7th, but
            // with Shift held; neither may count as a pick.
            QTest::mouseClick(&calendar, Qt::LeftButton, {}, QPoint(40, 10));
            QTest::mouseClick(&calendar, Qt::LeftButton, Qt::ShiftModifier, CentreOfDay(calendar, 3, 7));
            EXPECT_TRUE(calendar.isVisible());
            EXPECT_TRUE(popup.isVisible());
            QTest::keyClick(&popup, Qt::Key_Escape);
        },
    };
    for (const auto& way : ways) {
        WithPopup(field, way);
        field->btnShowCalPopup()->click();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    EXPECT_EQ(selected.size(), 0);
    // Closing without a pick leaves the field's own date, even though the pop-up had today
    // selected.
    EXPECT_EQ(field->SelectedDate()->date(), QDate(2024, 1, 20));
}

TEST_F(DateFieldWithPopup, TheKeyboardPicksADay)
{
    WithPopup(field, [](CalendarPopup& popup) {
        Calendar& calendar = *popup.Calendar_ContMini1()->Calendar1();
        // The calendar has the focus as soon as the pop-up opens, so arrow keys work without a
        // click first.
        EXPECT_TRUE(calendar.hasFocus());
        QTest::keyClick(&calendar, Qt::Key_Left);  // from today, the 10th
        // The first arrow merely outlines the selected 10th. This one moves to the 9th, and Up
        // then goes back a week to the 2nd, which Return picks.
        QTest::keyClick(&calendar, Qt::Key_Left);
        QTest::keyClick(&calendar, Qt::Key_Up);
        QTest::keyClick(&calendar, Qt::Key_Return);
    });
    field->btnShowCalPopup()->click();
    EXPECT_EQ(field->SelectedDate()->date(), QDate(2024, 3, 2));
}

TEST_F(DateFieldWithPopup, ArrowStepsAreReportedAndWritesAreNot)
{
    QSignalSpy selected(field, &CalendarPopup_Container::DateSelection);
    field->SetSelectedDate(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(selected.size(), 0);
    // No part of the date has been chosen by the test yet. The step leaves the date at 1 May but
    // is still reported.
    field->calDatePicker()->Date_Nav()->DownButton()->click();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].value<core::Date>().SQLDate(), QStringLiteral("2024-05-01"));
    field->calDatePicker()->DatePicker1()->Model().Masks().SelectedMaskIdx = 1;
    // With the day chosen, a step down from 1 May carries into the month before and gives 30
    // April.
    field->calDatePicker()->Date_Nav()->DownButton()->click();
    EXPECT_EQ(selected[1][0].value<core::Date>().SQLDate(), QStringLiteral("2024-04-30"));
}

TEST(CalendarPopup_Container, PopupPositionTable)
{
    struct Case {
        QRect window;
        QPoint popup;
    };
    // Left is the window's middle less 20, and top is its middle, with halves dropped: 200 + 600 /
    // 2 - 20 = 480 and 100 + 401 / 2 = 300. The widths 800 and 801 give the same left because 801
    // / 2 is 400.
    for (const Case& c : std::vector<Case>{{{200, 100, 600, 401}, {480, 300}},
                                          {{100, 50, 800, 600}, {480, 350}},
                                          {{100, 50, 801, 600}, {480, 350}}})
        EXPECT_EQ(CalendarPopup_Container::PopupPosition(c.window), c.popup);
}

}  // namespace
}  // namespace lumo::ui::controls
