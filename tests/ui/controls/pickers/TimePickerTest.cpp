// The time field: typed digits, steps with carries, 12/24-hour conversions, the field's value in
// either mode, its geometry, arrows and keyboard.
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/controls/pickers/TimePicker.h"
#include "ui/controls/pickers/TimePickerModel.h"
#include "ui/controls/pickers/UpDownArrows.h"

#include "core/util/RuntimeException.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

using Group = TimePickerModel::Group;

// Counts the calls that the model makes to its surroundings, so tests can check what is reported
// without a widget. The argument of Invalidate is not recorded.
struct Recorder final : TimePickerHooks {
    void RaiseEventSelectedTime() override { ++raised; }
    void Invalidate(bool) override { ++invalidated; }
    int raised = 0;
    int invalidated = 0;
};

struct TimeModel : testing::Test {
    // A model showing hour:minute marker in the given mode.
    void Show(qint64 mode, const QString& hour, const QString& minute, const QString& marker = QStringLiteral("AM"))
    {
        if (mode == 24)
            model.SetTimeMode(24);
        model.Time_Hour = hour;
        model.Time_Minute = minute;
        model.Time_AMPM = marker;
    }
    // The marker joins the text only in 12-hour mode. The 24-hour field still stores one but does
    // not show it.
    QString Shown() const
    {
        return model.createTimeDigitsString() + (model.GetTimeMode() == 12 ? QLatin1Char(' ') + model.Time_AMPM : QString());
    }
    // Declared before the model, which takes it in its initialiser: it is built first and
    // destroyed last.
    Recorder hooks;
    TimePickerModel model{hooks};
};

TEST_F(TimeModel, StepsWrapCarryAndFlipTheMarker)
{
    struct Case {
        qint64 mode;
        const char *hour, *minute, *marker;
        // A pointer to the member function lets each row name the step it tests.
        void (TimePickerModel::*step)();
        const char* shown;
    };
    // In 12-hour mode the marker flips between 11 and 12, not between 12 and 1: 11 AM steps to 12
    // PM, but 12 PM steps to 1 PM. A minute step past the hour carries into it, so 11:59 AM
    // becomes 12:00 PM, and 5:00 down a minute borrows to give 04:59.
    const std::vector<Case> cases{
        {12, "11", "00", "AM", &TimePickerModel::move12HourUp, "12:00 PM"},
        {12, "12", "00", "PM", &TimePickerModel::move12HourUp, "01:00 PM"},
        {12, "12", "00", "AM", &TimePickerModel::move12HourDown, "11:00 PM"},
        {12, "1", "00", "AM", &TimePickerModel::move12HourDown, "12:00 AM"},
        {12, "11", "59", "AM", &TimePickerModel::move12MinUp, "12:00 PM"},
        {12, "12", "00", "AM", &TimePickerModel::move12MinDown, "11:59 PM"},
        {12, "0", "00", "AM", &TimePickerModel::move12HourDown, "11:00 PM"},  // a typed 0 stands for 12
        {12, "0", "00", "AM", &TimePickerModel::move12HourUp, "01:00 AM"},
        {24, "23", "59", "AM", &TimePickerModel::move24MinUp, "00:00"},
        {24, "00", "10", "AM", &TimePickerModel::move24HourDown, "23:10"},
        {24, "11", "10", "AM", &TimePickerModel::move24HourUp, "12:10"},
        {24, "5", "00", "AM", &TimePickerModel::move24MinDown, "04:59"},
        {12, "3", "00", "PM", &TimePickerModel::moveAMPM, "03:00 AM"},
    };
    for (const Case& c : cases) {
        // Each row gets its own model, so no mode, marker or typed digit is left over from the row
        // before.
        Recorder recorder;
        TimePickerModel field(recorder);
        if (c.mode == 24)
            field.SetTimeMode(24);
        field.Time_Hour = QString::fromLatin1(c.hour);
        field.Time_Minute = QString::fromLatin1(c.minute);
        field.Time_AMPM = QString::fromLatin1(c.marker);
        (field.*c.step)();
        const QString shown =
            field.createTimeDigitsString() + (c.mode == 12 ? QLatin1Char(' ') + field.Time_AMPM : QString());
        EXPECT_EQ(shown, QString::fromLatin1(c.shown)) << c.hour << ":" << c.minute << " " << c.marker;
        EXPECT_EQ(recorder.raised, 0);  // steps report nothing themselves
    }
    // The hidden marker of the 24-hour field turns at midnight only.
    Show(24, "23", "59");
    model.move24MinUp();
    // The marker went from AM to PM at 00:00, so in 24-hour mode it does not tell which half of
    // the day is shown; the hour text does.
    EXPECT_EQ(model.Time_AMPM, QStringLiteral("PM"));
    model.move24HourUp();
    EXPECT_EQ(model.Time_AMPM, QStringLiteral("PM"));
}

TEST_F(TimeModel, TypedDigitSequences)
{
    struct Case {
        qint64 mode;
        Group group;
        const char* keys;
        std::vector<const char*> texts;  // the group's text after each key
    };
    // A digit shows at once with a leading zero, and the next one completes it: "1" gives "01",
    // then "2" gives "12". A pair beyond the range is refused, so "13" stays at "01" and minute
    // "60" at "06". A first 0 shows bare, and "00" means 12 in 12-hour mode but "00" in 24-hour
    // mode. "24" becomes "00".
    const std::vector<Case> cases{
        {12, Group::Hour, "5", {"05"}},
        {12, Group::Hour, "12", {"01", "12"}},
        {12, Group::Hour, "13", {"01", "01"}},
        {12, Group::Hour, "07", {"0", "07"}},
        {12, Group::Hour, "00", {"0", "12"}},
        {12, Group::Hour, "1234", {"01", "12", "12", "04"}},  // a third digit is dropped, a fourth starts anew
        {24, Group::Hour, "24", {"02", "00"}},
        {24, Group::Hour, "00", {"0", "00"}},
        {24, Group::Hour, "18", {"01", "18"}},
        {12, Group::Minute, "45", {"04", "45"}},
        {12, Group::Minute, "60", {"06", "06"}},
        {24, Group::Minute, "00", {"0", "00"}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        TimePickerModel field(recorder);
        field.SetTimeMode(c.mode);
        field.Select(c.group);
        const QString keys = QString::fromLatin1(c.keys);
        for (int i = 0; i < keys.size(); ++i) {
            // True means that the key was handled, not that it changed anything; a refused digit
            // returns true as well.
            EXPECT_TRUE(field.KeyDown(keys[i]));
            const QString& text = c.group == Group::Hour ? field.Time_Hour : field.Time_Minute;
            EXPECT_EQ(text, QString::fromLatin1(c.texts[std::size_t(i)])) << c.keys << " key " << i;
        }
    }
    // A digit on the marker changes nothing, keeps the buffer and reports nothing.
    model.Select(Group::AMPM);
    // The buffer is filled by hand so that a key which cleared or extended it would show.
    model.KeyBuffer = QStringLiteral("1");
    EXPECT_TRUE(model.KeyDown(QLatin1Char('4')));
    EXPECT_EQ(model.KeyBuffer, QStringLiteral("1"));
    EXPECT_EQ(hooks.raised, 0);
}

TEST_F(TimeModel, KeysThatReportAndKeysThatDoNot)
{
    model.Select(Group::Hour);
    // False leaves Backspace to the surroundings. The letters and the space are taken but do
    // nothing, even with the hour selected, and none of these keys reports.
    EXPECT_FALSE(model.KeyDown(QChar(TimePickerModel::CodeBackspace)));
    EXPECT_TRUE(model.KeyDown(QLatin1Char('a')));
    EXPECT_TRUE(model.KeyDown(QLatin1Char('P')));
    EXPECT_TRUE(model.KeyDown(QLatin1Char(' ')));
    EXPECT_EQ(hooks.raised, 0);
    EXPECT_TRUE(model.KeyDown(QChar(TimePickerModel::CodeReturn)));
    EXPECT_TRUE(model.KeyDown(QChar(TimePickerModel::CodeEscape)));
    // Return and Escape report once each, and Escape does not undo or change the hour.
    EXPECT_EQ(hooks.raised, 2);
    EXPECT_EQ(model.Time_Hour, QStringLiteral("12"));

    // Tab walks hour, minute, marker and then lets the focus go; the sideways arrows cycle.
    const std::vector<std::pair<QChar, Group>> walk{
        {QChar(TimePickerModel::CodeTab), Group::Minute}, {QChar(TimePickerModel::CodeTab), Group::AMPM},
        {QChar(TimePickerModel::CodeRight), Group::Hour}, {QChar(TimePickerModel::CodeLeft), Group::AMPM},
        {QChar(TimePickerModel::CodeLeft), Group::Minute}};
    for (const auto& [key, after] : walk) {
        EXPECT_TRUE(model.KeyDown(key));
        EXPECT_EQ(model.Selected(), after);
    }
    model.Select(Group::AMPM);
    // On the last group Tab returns false and clears the selection, which is how the focus can
    // move on to the next widget.
    EXPECT_FALSE(model.KeyDown(QChar(TimePickerModel::CodeTab)));
    EXPECT_EQ(model.Selected(), Group::None);
    // The 24-hour field has no marker group, so the minute is the last stop. With nothing
    // selected, the next Tab is handled again and enters at the hour.
    model.SetTimeMode(24);
    model.Select(Group::Minute);
    EXPECT_FALSE(model.KeyDown(QChar(TimePickerModel::CodeTab)));
    EXPECT_TRUE(model.KeyDown(QChar(TimePickerModel::CodeTab)));
    EXPECT_EQ(model.Selected(), Group::Hour);
}

TEST_F(TimeModel, ConversionTables)
{
    for (qint64 hour = 1; hour <= 11; ++hour) {
        // Hours come back without a leading zero, so 5 AM is "5". Only midnight is written with
        // two digits from a smaller number, as "00".
        EXPECT_EQ(TimePickerModel::convertHour_12to24TimeFormat(hour, "AM"), QString::number(hour));
        EXPECT_EQ(TimePickerModel::convertHour_12to24TimeFormat(hour, "PM"), QString::number(hour + 12));
    }
    EXPECT_EQ(TimePickerModel::convertHour_12to24TimeFormat(12, "AM"), QStringLiteral("00"));
    EXPECT_EQ(TimePickerModel::convertHour_12to24TimeFormat(12, "PM"), QStringLiteral("12"));
    // An hour above 12 or an unknown marker gives an empty text instead of a guess.
    EXPECT_EQ(TimePickerModel::convertHour_12to24TimeFormat(13, "PM"), QString());
    EXPECT_EQ(TimePickerModel::convertHour_12to24TimeFormat(5, "XX"), QString());
    for (qint64 hour = 0; hour <= 23; ++hour) {
        // Called on an object because it also sets Time_AMPM. Hours 0 and 12 both give "12" and
        // differ only in that marker; 15 gives "3" with PM.
        const QString text = model.convertHour_24to12TimeFormat(hour);
        EXPECT_EQ(text, QString::number(hour % 12 == 0 ? 12 : hour % 12)) << hour;
        EXPECT_EQ(model.Time_AMPM, hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM")) << hour;
    }
    model.Time_AMPM = QStringLiteral("PM");
    // An hour that cannot be converted must leave the marker alone, so it is set to PM first and
    // read again afterwards.
    EXPECT_EQ(model.convertHour_24to12TimeFormat(24), QString());
    EXPECT_EQ(model.Time_AMPM, QStringLiteral("PM"));

    struct Case {
        const char *hour, *marker, *hour24;
    };
    for (const Case& c : std::vector<Case>{{"12", "PM", "12"}, {"12", "AM", "00"}, {"6", "PM", "18"}}) {
        Recorder recorder;
        TimePickerModel field(recorder);
        field.Time_Hour = QString::fromLatin1(c.hour);
        field.Time_AMPM = QString::fromLatin1(c.marker);
        field.SetTimeMode(24);
        // The switch folds the marker into the hour: 6 PM becomes "18", and 12 AM becomes "00".
        // Switching back restores both hour and marker, so a round trip loses nothing.
        EXPECT_EQ(field.Time_Hour, QString::fromLatin1(c.hour24));
        // The indent depends on the mode, so hit positions computed before a switch no longer
        // apply after it.
        EXPECT_EQ(field.Indent, 19);
        field.SetTimeMode(12);
        EXPECT_EQ(field.Time_Hour, QString::number(TimeTextToInteger(QString::fromLatin1(c.hour))));
        EXPECT_EQ(field.Time_AMPM, QString::fromLatin1(c.marker));
        EXPECT_EQ(field.Indent, 9);
    }
}

// The field's value carries the hour of the day in both modes, so a time set before the switch to
// 24 hours keeps its afternoon (the meter panel sets the clock first, then the mode).
TEST_F(TimeModel, TimeIsTheHourOfTheDayInEitherMode)
{
    // The 59 seconds are there to be dropped: the field keeps hours and minutes, so 15:07:59 reads
    // back as 15:07:00.
    const auto at = [](int hour, int minute) { return QDateTime(QDate(2025, 8, 9), QTime(hour, minute, 59), Qt::LocalTime); };
    model.SetTime(at(15, 7));
    EXPECT_EQ(Shown(), QStringLiteral("03:07 PM"));
    EXPECT_EQ(model.Time().time(), QTime(15, 7));
    model.SetTimeMode(24);
    EXPECT_EQ(Shown(), QStringLiteral("15:07"));
    EXPECT_EQ(model.Time().time(), QTime(15, 7));
    model.SetTime(at(7, 5));
    // SetTime stores plain numbers without padding; the leading zeros appear only when the shown
    // text is built.
    EXPECT_EQ(model.Time_Hour, QStringLiteral("7"));
    EXPECT_EQ(model.Time_Minute, QStringLiteral("5"));
    // If the conversion ran again here it could rewrite the stored hour, so the unpadded "7" must
    // survive.
    model.SetTimeMode(24);  // the mode in force converts nothing
    EXPECT_EQ(model.Time_Hour, QStringLiteral("7"));
    // Midnight and noon are the two hours where a plain step of 12 fails: 0:30 shows as 12:30 AM
    // and 12:00 as 12:00 PM, and both must read back as the same hour of the day.
    model.SetTime(at(0, 30));
    model.SetTimeMode(12);
    EXPECT_EQ(Shown(), QStringLiteral("12:30 AM"));
    EXPECT_EQ(model.Time().time(), QTime(0, 30));
    model.SetTime(at(12, 0));
    EXPECT_EQ(Shown(), QStringLiteral("12:00 PM"));
    EXPECT_EQ(model.Time().time(), QTime(12, 0));
    EXPECT_THROW(model.SetTime(QDateTime()), core::NilObjectException);
}

TEST_F(TimeModel, HitRangesBeforeTheFirstPaint)
{
    model.KeyBuffer = QStringLiteral("1");
    // The indent is 9 in 12-hour mode. Before any text has been measured, 2 pixels past it already
    // hits the hour and 5 pixels past it the minute. Selecting by mouse also empties the
    // typed-digit buffer.
    EXPECT_TRUE(model.HandleMouseDown(9 + 2));
    EXPECT_EQ(model.Selected(), Group::Hour);
    EXPECT_TRUE(model.KeyBuffer.isEmpty());
    model.HandleMouseDown(9 + 5);
    EXPECT_EQ(model.Selected(), Group::Minute);
    model.HandleMouseDown(200);  // right of every group: the selection stays
    EXPECT_EQ(model.Selected(), Group::Minute);
}

// Puts the field between two line edits so that Tab has somewhere to come from and to go to. The
// window is shown and made active because focus tests need it.
class TimeField : public testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&owner);
        layout->addWidget(&before);
        layout->addWidget(field);
        layout->addWidget(&after);
        field->resize(90, 24);
        owner.show();
        QApplication::setActiveWindow(&owner);
    }
    QWidget owner;
    QLineEdit before{&owner};
    // Owned by the parent widget, which deletes it, so the pointer needs no delete. It is created
    // between the two line edits since Qt's default tab order follows the order of creation.
    TimeDigitPicker_Container* field = new TimeDigitPicker_Container(&owner);
    QLineEdit after{&owner};
};

TEST_F(TimeField, OpensAtItsOwnSizeAndReadsAsTheFirstDayOf1970)
{
    // The fixture asked for 90 × 24 but the field settles on its own 87 × 23: 75 for the digits
    // plus 12 for the arrows.
    EXPECT_EQ(field->size(), QSize(87, 23));
    EXPECT_EQ(field->Picker()->geometry(), QRect(0, 1, 75, 23));
    EXPECT_EQ(field->Arrows()->geometry(), QRect(75, -1, 12, 26));
    EXPECT_EQ(field->Model().createTimeDigitsString(), QStringLiteral("12:00"));
    field->SetTimeMode(24);
    // A new field stands at 12:00 AM, so switching to 24 hours turns the hour into "00".
    EXPECT_EQ(field->Model().Time_Hour, QStringLiteral("00"));
    const QDateTime midnight = field->Time();
    EXPECT_EQ(midnight.date(), QDate(1970, 1, 1));
    EXPECT_EQ(midnight.time(), QTime(0, 0));
    EXPECT_EQ(midnight.timeSpec(), Qt::LocalTime);
    field->SetTime(QDateTime(QDate(2030, 3, 31), QTime(7, 5, 59), Qt::LocalTime));
    // Neither the date nor the seconds of the value survive: 31 March 2030 at 07:05:59 reads back
    // as 07:05:00 on 1 January 1970.
    EXPECT_EQ(field->Time(), QDateTime(QDate(1970, 1, 1), QTime(7, 5), Qt::LocalTime));

    field->SetPickerHeight(30);
    // The property remembers 30, but the widget's real height does not follow it.
    EXPECT_EQ(field->PickerHeight(), 30);
    EXPECT_EQ(field->height(), 23);
    field->SetTimeColonVar(QStringLiteral("."));
    EXPECT_EQ(field->Model().createTimeDigitsString(), QStringLiteral("07.05"));
    field->SetEnable(false);
    EXPECT_FALSE(field->Enable());
}

// A screen reader meets a spin box named "Time" whose value and text are the time it shows, the
// marker included in 12-hour mode.
TEST_F(TimeField, AScreenReaderReadsTheShownTimeAsTheValue)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field->Picker());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::SpinBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Time"));
    field->SetTimeMode(12);
    // 21:05 is read as 09:05 PM, with the hour padded as on screen. After the switch to 24 hours
    // the same interface gives 21:05, so the value is built afresh when asked for.
    field->SetTime(QDateTime(QDate(2025, 1, 1), QTime(21, 5), Qt::LocalTime));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("09:05 PM"));
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("09:05 PM"));
    field->SetTimeMode(24);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("21:05"));
}

TEST_F(TimeField, ArrowsSelectTheHourAndReportEachPress)
{
    field->SetTimeMode(24);
    field->SetTime(QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::LocalTime));
    QSignalSpy selected(field, &TimeDigitPicker_Container::SelectedTime);
    // No group was chosen, so the arrow selects the hour itself and then steps it from 9 to 10.
    field->Arrows()->UpButton()->click();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].toString(), QStringLiteral("10"));
    // The signal carries the stored texts, not the painted ones, so a zero minute arrives as "0"
    // and not "00".
    EXPECT_EQ(selected[0][1].toString(), QStringLiteral("0"));
    field->Model().Select(Group::Minute);
    field->Arrows()->DownButton()->click();
    ASSERT_EQ(selected.size(), 2);
    // The minute step borrows from the hour: 10:00 goes down to 9:59.
    EXPECT_EQ(field->Time().time(), QTime(9, 59));
    field->ClearSelectedGraphics();
    EXPECT_EQ(field->Model().Selected(), Group::None);
    field->SetTime(QDateTime(QDate(2025, 1, 1), QTime(22, 0), Qt::LocalTime));
    EXPECT_EQ(selected.size(), 2);  // written by code: nothing reported
}

TEST_F(TimeField, TheKeyboardEntersTypesAndLeaves)
{
    QSignalSpy selected(field, &TimeDigitPicker_Container::SelectedTime);
    // The focus arrives through a real Tab key from the widget in front, which selects the hour as
    // the first group.
    before.setFocus();
    QTest::keyClick(&before, Qt::Key_Tab);
    ASSERT_TRUE(field->Picker()->hasFocus());
    EXPECT_EQ(field->Model().Selected(), Group::Hour);
    // A single "3" is enough to set the hour to 03; Tab then leaves the group without waiting for
    // a second digit.
    QTest::keyClicks(field->Picker(), QStringLiteral("3"));
    QTest::keyClick(field->Picker(), Qt::Key_Tab);
    QTest::keyClicks(field->Picker(), QStringLiteral("45"));
    QTest::keyClick(field->Picker(), Qt::Key_Tab);
    QTest::keyClick(field->Picker(), Qt::Key_Up);  // the marker
    // The Up key on the marker turned 03:45 AM into PM.
    EXPECT_EQ(field->Time().time(), QTime(15, 45));
    // One for "3", one for each of the two Tabs, two for "45" and one for Up make six.
    EXPECT_EQ(selected.size(), 6);  // each digit, each Tab inside the field and the arrow
    QTest::keyClick(field->Picker(), Qt::Key_Tab);  // past the marker the focus moves on
    EXPECT_TRUE(after.hasFocus());
}

TEST_F(TimeField, AClickStartsTheGroupAfreshAsTheKeyboardDoes)
{
    field->SetTimeMode(24);
    field->SetTime(QDateTime(QDate(2025, 1, 1), QTime(9, 30), Qt::LocalTime));
    // Hit ranges come from text widths that are set while painting, so the field has to paint
    // before the points below are computed from them.
    field->Picker()->repaint();  // measures the texts
    const auto& time = field->Model();
    const QPoint hour(int(time.Indent + 1), 10);
    const QPoint minute(int(time.Indent + time.Time_Hour_Len + time.Colon_Width + 3), 10);
    struct Case {
        QPoint before;      // the group digits are typed into first
        const char* first;  // those digits
        QPoint click;       // the group clicked next
        QTime expected;     // after "08" is typed there
    };
    // Clicking must empty the digit buffer even on the group already selected. After "12" a
    // further digit would be dropped, so without a fresh start "08" could not give 8:30. In the
    // third row "4" leaves minute 04, which stays while the hour is typed.
    const Case cases[] = {
        {hour, "1", hour, QTime(8, 30)},
        {hour, "12", hour, QTime(8, 30)},
        {minute, "4", hour, QTime(8, 4)},
        {hour, "2", minute, QTime(2, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // Puts the time back to 9:30 so that no row depends on what the previous one typed.
        field->SetTime(QDateTime(QDate(2025, 1, 1), QTime(9, 30), Qt::LocalTime));
        QTest::mouseClick(field->Picker(), Qt::LeftButton, {}, c.before);
        QTest::keyClicks(field->Picker(), QLatin1String(c.first));
        QTest::mouseClick(field->Picker(), Qt::LeftButton, {}, c.click);
        QTest::keyClicks(field->Picker(), QStringLiteral("08"));
        EXPECT_EQ(field->Time().time(), c.expected);
    }
}

TEST_F(TimeField, AClickSelectsTheGroupUnderThePointer)
{
    field->Picker()->repaint();  // measures the texts
    const auto& time = field->Model();
    // Adds the indent, the hour text and the colon, then goes 3 pixels into the minutes.
    const int minuteX = int(time.Indent + time.Time_Hour_Len + time.Colon_Width + 3);
    QTest::mouseClick(field->Picker(), Qt::LeftButton, {}, QPoint(minuteX, 10));
    EXPECT_EQ(time.Selected(), Group::Minute);
    // The click must also bring the keyboard focus, or digits typed next would go to another
    // widget.
    EXPECT_TRUE(field->Picker()->hasFocus());
    QTest::mouseClick(field->Picker(), Qt::LeftButton, {}, QPoint(int(time.Indent + 1), 10));
    EXPECT_EQ(time.Selected(), Group::Hour);
}

}  // namespace
}  // namespace lumo::ui::controls
