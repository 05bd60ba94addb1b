/*
 * Keeps a time of day as editable text and applies key presses, clicks and arrow steps to it.
 * Hour, minute and marker are strings, which TimeTextToInteger turns back into numbers whenever a
 * rule has to count. A click or Tab sets the selection flags, and the typing and stepping code
 * reads those flags to pick the string it rewrites. mTimeMode says which rules apply, while
 * mHourForm says how the hour string is written, and Time() needs both to read it. Changes reach
 * the holder through mHooks, as repaint requests and selected-time notices.
 */
#include "ui/controls/pickers/TimePickerModel.h"

#include "core/util/RuntimeException.h"

#include <algorithm>

namespace lumo::ui::controls {

namespace {

// The marker is stored and compared as one of these exact texts. With anything else in Time_AMPM,
// a 12-hour Time() takes the hour as morning and flipAMPM changes nothing.
const QString kAM = QStringLiteral("AM");
const QString kPM = QStringLiteral("PM");

QString TwoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Reads an optional sign and the digits after it, then stops, so "09 AM" gives 9. Text without
// leading digits, a lone sign or a number too large for 64 bits makes toLongLong return 0, which
// callers cannot tell from a real zero.
qint64 TimeTextToInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    int end = 0;
    if (end < trimmed.size() && (trimmed[end] == QLatin1Char('-') || trimmed[end] == QLatin1Char('+')))
        ++end;
    while (end < trimmed.size() && trimmed[end].isDigit())
        ++end;
    return trimmed.left(end).toLongLong();
}

// ---- value and mode ---------------------------------------------------------------------------

QDateTime TimePickerModel::Time() const
{
    qint64 hour = TimeTextToInteger(Time_Hour);
    // While the hour text is in 12-hour form the marker decides the half of the day: "12" AM
    // becomes 0, "12" PM stays 12 and "9" PM becomes 21. A typed 0 counts as 12.
    if (mTimeMode != 24 && mHourForm == 12) {
        const bool afternoon = Time_AMPM == kPM;
        if (hour == 12 || hour == 0)
            hour = afternoon ? 12 : 0;
        else
            hour = afternoon ? hour + 12 : hour;
    }
    const qint64 minute = TimeTextToInteger(Time_Minute);
    // Clamping keeps QTime valid whatever the public text members hold.
    return QDateTime(QDate(1970, 1, 1), QTime(int(std::clamp<qint64>(hour, 0, 23)), int(std::clamp<qint64>(minute, 0, 59))),
                     Qt::LocalTime);
}

void TimePickerModel::SetTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        throw core::NilObjectException(QStringLiteral("no date and time"));
    const int hour = dateTime.time().hour();
    // The hour is written in the counting of mHourForm, not of mTimeMode. The 12-hour conversion
    // also sets Time_AMPM: 21:05 becomes "9", "5" and PM, and the padding to "09:05" waits for
    // createTimeDigitsString.
    if (mHourForm == 12) {
        Time_Hour = convertHour_24to12TimeFormat(hour);
    } else {
        Time_Hour = QString::number(hour);
        Time_AMPM = hour < 12 ? kAM : kPM;
    }
    Time_Minute = QString::number(dateTime.time().minute());
    mHooks.Invalidate(true);
}

void TimePickerModel::SetTimeMode(qint64 mode)
{
    if (mode == mTimeMode)
        return;
    mTimeMode = mode;
    // mHourForm prevents a second conversion. Going from 24 through mode 0 to 12, an hour text of
    // "21" stays as it is at mode 0 and becomes "9" PM at the last step.
    if (mode == 12 && mHourForm == 24) {
        oneTimeConversion24to12();
        mHourForm = 12;
    } else if (mode == 24) {
        if (mHourForm == 12)
            oneTimeConversion12to24();
        mHourForm = 24;
        TimeModeFirstRunBool = false;
    }
}

QString TimePickerModel::createTimeDigitsString() const
{
    return TwoDigits(TimeTextToInteger(Time_Hour)) + colonVar + TwoDigits(TimeTextToInteger(Time_Minute));
}

// ---- selection --------------------------------------------------------------------------------

TimePickerModel::Group TimePickerModel::Selected() const
{
    if (Draw_Hour_Selected)
        return Group::Hour;
    if (Draw_Minute_Selected)
        return Group::Minute;
    if (Draw_AMPM_Selected)
        return Group::AMPM;
    return Group::None;
}

void TimePickerModel::Select(Group group)
{
    // Writing all three flags from one value leaves at most one set, which Selected() and the
    // typing code rely on.
    Draw_Hour_Selected = group == Group::Hour;
    Draw_Minute_Selected = group == Group::Minute;
    Draw_AMPM_Selected = group == Group::AMPM;
    mHooks.Invalidate(false);
}

void TimePickerModel::UpdateSelectedGraphics(bool clear)
{
    mClearSelectedGraphics = clear;
    if (clear) {
        Draw_Hour_Selected = false;
        Draw_Minute_Selected = false;
        Draw_AMPM_Selected = false;
    }
    mHooks.Invalidate(false);
}

bool TimePickerModel::HandleMouseDown(qint64 x)
{
    // Emptying the buffer makes the next digit start a new number in the group clicked.
    KeyBuffer.clear();
    // The ranges follow the painted text from left to right, both ends included. With Indent 9,
    // digit groups 16 pixels wide and a Colon_Width of 3, the hour covers 9 to 27, the minute 30
    // to 48, and the marker starts at 52.
    const qint64 hourEnd = Indent + Time_Hour_Len + 2;
    if (Indent <= x && x <= hourEnd)
        Select(Group::Hour);
    const qint64 minuteStart = hourEnd + Colon_Width;
    const qint64 minuteEnd = minuteStart + Time_Minute_Len + 2;
    if (minuteStart <= x && x <= minuteEnd)
        Select(Group::Minute);
    if (mTimeMode == 12) {
        const qint64 markerStart = minuteEnd + kSpaceBetweenMinAndAMPM;
        if (markerStart <= x && x <= markerStart + Time_AMPM_Len)
            Select(Group::AMPM);
    }
    return true;
}

// ---- keys -------------------------------------------------------------------------------------

void TimePickerModel::MoveTab()
{
    // The groups in Tab order; past the last one the field lets the focus move on.
    switch (Selected()) {
    case Group::None:
        Select(Group::Hour);
        break;
    case Group::Hour:
        Select(Group::Minute);
        break;
    case Group::Minute:
        Select(mTimeMode == 12 ? Group::AMPM : Group::None);
        break;
    case Group::AMPM:
        // SetTimeMode leaves the selection alone, so the marker can still be selected in 24-hour
        // mode; Tab then goes to the hour.
        Select(mTimeMode == 12 ? Group::None : Group::Hour);
        break;
    }
}

void TimePickerModel::MoveSideways(bool right)
{
    const Group now = Selected();
    if (now == Group::None)
        return;
    if (mTimeMode == 12) {
        // Both tables are indexed by the numeric value of Group, so they must keep its order None,
        // Hour, Minute, AMPM. Right from the marker wraps to the hour, and left from the hour
        // wraps to the marker.
        static constexpr Group kRight[] = {Group::None, Group::Minute, Group::AMPM, Group::Hour};
        static constexpr Group kLeft[] = {Group::None, Group::AMPM, Group::Hour, Group::Minute};
        Select((right ? kRight : kLeft)[int(now)]);
        return;
    }
    if (now == Group::Hour)
        Select(Group::Minute);
    else if (now == Group::Minute)
        Select(Group::Hour);
}

// Sorts the key by its code. Keys that reach the end raise the selected-time notice even when no
// text changed, while printable keys that are not digits are swallowed without one.
bool TimePickerModel::KeyDown(QChar key)
{
    const char16_t code = key.unicode();
    if (code == CodeBackspace)
        return false;
    const bool twelve = mTimeMode == 12;
    const bool twentyFour = mTimeMode == 24;
    if (!twelve && !twentyFour) {
        if (code == CodeTab)
            return false;
        mHooks.RaiseEventSelectedTime();
        return true;
    }
    if (code == CodeTab) {
        KeyBuffer.clear();
        MoveTab();
        // No group is selected once Tab has passed the last one, so the key is handed back and no
        // notice is raised.
        if (Selected() == Group::None)
            return false;
    } else if (code >= 32 && code <= 47) {
        return true;
    } else if (code >= '0' && code <= '9') {
        if (Draw_AMPM_Selected)
            return true;
        // The buffer holds two digits at most. A third one empties it and is itself dropped:
        // typing 1, 2, 3, 4 into the hour gives 12, ignores the 3 and starts afresh with 4.
        KeyBuffer += key;
        if (KeyBuffer.size() > 2) {
            KeyBuffer.clear();
            return true;
        }
        // The order matters: ManualEntry stores an accepted value, then FormatDigits pads it or
        // rewrites zeros. For the minute, 7 is stored and padded to "07"; a following 5 makes 75,
        // which neither accepts, so "07" stays.
        ManualEntry(KeyBuffer, twentyFour);
        FormatDigits(KeyBuffer, twentyFour);
    } else if (code >= 58 && code <= 127) {
        return true;
    } else if (code == CodeUp || code == CodeDown) {
        const bool up = code == CodeUp;
        switch (Selected()) {
        case Group::AMPM:
            moveAMPM();
            break;
        case Group::Hour:
            if (twelve)
                up ? move12HourUp() : move12HourDown();
            else
                up ? move24HourUp() : move24HourDown();
            break;
        case Group::Minute:
            if (twelve)
                up ? move12MinUp() : move12MinDown();
            else
                up ? move24MinUp() : move24MinDown();
            break;
        case Group::None:
            break;
        }
    } else if (code == CodeLeft || code == CodeRight) {
        KeyBuffer.clear();
        MoveSideways(code == CodeRight);
    }
    mHooks.RaiseEventSelectedTime();
    return true;
}

// A value outside the range of the selected group returns early and keeps the previous text. A
// single 0 is refused here too; FormatDigits is what writes it, as the possible start of "05".
void TimePickerModel::ManualEntry(const QString& text, bool twentyFour)
{
    const qint64 number = TimeTextToInteger(text);
    const bool doubleZero = text == QLatin1String("00");
    if (Draw_Hour_Selected) {
        if (number >= 1 && number <= 12)
            Time_Hour = text;
        else if (twentyFour && number >= 13 && number <= 23)
            Time_Hour = text;
        else if (twentyFour && number == 24)
            Time_Hour = QStringLiteral("00");
        else if (doubleZero)
            Time_Hour = QStringLiteral("00");
        else
            return;
    } else if (Draw_Minute_Selected) {
        if (number >= 1 && number <= 59)
            Time_Minute = text;
        else if (doubleZero)
            Time_Minute = QStringLiteral("00");
        else
            return;
    }
    mHooks.Invalidate(false);
}

// Looks at the typed characters rather than their value. A 12-hour "00" ends as "12", replacing
// the "00" ManualEntry has just stored, while entries such as "10" or "45" match no case and stay
// as stored.
void TimePickerModel::FormatDigits(const QString& text, bool twentyFour)
{
    QString* target = Draw_Hour_Selected ? &Time_Hour : (Draw_Minute_Selected ? &Time_Minute : nullptr);
    if (!target)
        return;
    const bool oneDigit = text.size() == 1 && text[0] >= QLatin1Char('1') && text[0] <= QLatin1Char('9');
    const bool padded = text.size() == 2 && text[0] == QLatin1Char('0') && text[1] >= QLatin1Char('1') &&
                        text[1] <= QLatin1Char('9');
    if (padded)
        *target = text;
    else if (oneDigit)
        *target = QLatin1Char('0') + text;
    else if (text == QLatin1String("0"))
        *target = text;
    else if (text == QLatin1String("00"))
        *target = (Draw_Hour_Selected && !twentyFour) ? QStringLiteral("12") : QStringLiteral("00");
}

// ---- steps ------------------------------------------------------------------------------------

void TimePickerModel::flipAMPM()
{
    if (Time_AMPM == kAM)
        Time_AMPM = kPM;
    else if (Time_AMPM == kPM)
        Time_AMPM = kAM;
    mHooks.Invalidate(false);
}

void TimePickerModel::moveAMPM()
{
    flipAMPM();
}

void TimePickerModel::HourStepped()
{
    // The hook receives 0, not the new hour; the steps write Time_Hour before coming here, so a
    // holder can read it there.
    mHooks.AdjustClockHour(0);
    mHooks.Invalidate(false);
}

// The half of the day changes between 11 and 12, not between 12 and 1: 11 AM goes to 12 PM, and 12
// PM goes to 1 PM with the marker kept.
qint64 TimePickerModel::autoAdvanceHourHand_Forward(qint64 hour)
{
    if (hour == 12)
        return 1;
    if (hour == 11) {
        flipAMPM();
        return 12;
    }
    return hour + 1;
}

// Mirrors the forward step by flipping on leaving 12: 12 PM goes back to 11 AM, while 1 PM goes
// back to 12 PM unchanged.
qint64 TimePickerModel::autoAdvanceHourHand_Backwards(qint64 hour)
{
    if (hour == 12)
        flipAMPM();
    if (hour == 1)
        return 12;
    return hour - 1;
}

void TimePickerModel::move12HourUp()
{
    // A lone typed 0 stands for 12, as a typed 00 does.
    qint64 hour = TimeTextToInteger(Time_Hour);
    Time_Hour = QString::number(autoAdvanceHourHand_Forward(hour == 0 ? 12 : hour));
    HourStepped();
}

void TimePickerModel::move12HourDown()
{
    qint64 hour = TimeTextToInteger(Time_Hour);
    Time_Hour = QString::number(autoAdvanceHourHand_Backwards(hour == 0 ? 12 : hour));
    HourStepped();
}

void TimePickerModel::move24HourUp()
{
    const qint64 hour = TimeTextToInteger(Time_Hour);
    if (hour >= 23) {
        flipAMPM();
        Time_Hour = TwoDigits(0);
    } else {
        Time_Hour = TwoDigits(hour + 1);
    }
    HourStepped();
}

void TimePickerModel::move24HourDown()
{
    const qint64 hour = TimeTextToInteger(Time_Hour);
    if (hour <= 0) {
        flipAMPM();
        Time_Hour = TwoDigits(23);
    } else {
        Time_Hour = TwoDigits(hour - 1);
    }
    HourStepped();
}

void TimePickerModel::MinuteWritten(qint64 minute, double angle)
{
    Time_Minute = TwoDigits(minute);
    mHooks.AdjustClockMinute(angle);
    mHooks.Invalidate(false);
}

void TimePickerModel::move12MinUp()
{
    const qint64 minute = TimeTextToInteger(Time_Minute);
    // The carry comes before the minute is written, so the hour hooks run while Time_Minute still
    // reads 59. From 11:59 AM the result is 12:00 PM. The 0.1046 radians are about a sixtieth of a
    // full turn.
    if (minute >= 59)
        move12HourUp();
    MinuteWritten(minute >= 59 ? 0 : minute + 1, 0.1046);
}

void TimePickerModel::move12MinDown()
{
    const qint64 minute = TimeTextToInteger(Time_Minute);
    // Borrows from the hour in the same order: 12:00 PM becomes 11:59 AM.
    if (minute <= 0)
        move12HourDown();
    MinuteWritten(minute <= 0 ? 59 : minute - 1, -0.1046);
}

void TimePickerModel::move24MinUp()
{
    const qint64 minute = TimeTextToInteger(Time_Minute);
    if (minute >= 59)
        move24HourUp();
    MinuteWritten(minute >= 59 ? 0 : minute + 1, 0.1046);
}

void TimePickerModel::move24MinDown()
{
    const qint64 minute = TimeTextToInteger(Time_Minute);
    if (minute <= 0)
        move24HourDown();
    MinuteWritten(minute <= 0 ? 59 : minute - 1, -0.1046);
}

// Unlike the Up and Down keys, which step nothing without a selection, this picks the hour first.
// In a mode other than 12 or 24 the hour and minute stay put, yet the notice is still raised.
void TimePickerModel::ArrowStep(bool up)
{
    if (Selected() == Group::None)
        Select(Group::Hour);
    if (Draw_Hour_Selected) {
        if (mTimeMode == 12)
            up ? move12HourUp() : move12HourDown();
        else if (mTimeMode == 24)
            up ? move24HourUp() : move24HourDown();
    }
    if (Draw_Minute_Selected) {
        if (mTimeMode == 12)
            up ? move12MinUp() : move12MinDown();
        else if (mTimeMode == 24)
            up ? move24MinUp() : move24MinDown();
    }
    if (Draw_AMPM_Selected)
        moveAMPM();
    mHooks.RaiseEventSelectedTime();
    mHooks.Invalidate(false);
}

// ---- conversions ------------------------------------------------------------------------------

QString TimePickerModel::convertHour_12to24TimeFormat(qint64 hour, const QString& marker)
{
    const bool morning = marker == kAM;
    // An unknown marker or an hour outside 0 to 12 gives a null string, which TimeTextToInteger
    // later reads as 0.
    if ((!morning && marker != kPM) || hour < 0 || hour > 12)
        return {};
    if (hour == 12 || hour == 0)  // a lone typed 0 stands for 12
        return morning ? QStringLiteral("00") : QStringLiteral("12");
    return QString::number(morning ? hour : hour + 12);
}

QString TimePickerModel::convertHour_24to12TimeFormat(qint64 hour)
{
    if (hour < 0 || hour > 23)
        return {};
    // Set after the range check, so an hour outside 0 to 23 leaves the marker alone. Hour 0 gives
    // "12" AM and 13 gives "1" PM.
    Time_AMPM = hour < 12 ? kAM : kPM;
    if (hour == 0 || hour == 12)
        return QStringLiteral("12");
    return QString::number(hour > 12 ? hour - 12 : hour);
}

// Expects the hour text in 12-hour form and leaves mHourForm to the caller. Run twice on 9 PM, it
// would first write "21" and then blank it as out of range. Indent changes too, because the hit
// test measures from it.
void TimePickerModel::oneTimeConversion12to24()
{
    Time_Hour = convertHour_12to24TimeFormat(TimeTextToInteger(Time_Hour), Time_AMPM);
    Indent = mIndent24;
    mHooks.Invalidate(false);
}

void TimePickerModel::oneTimeConversion24to12()
{
    Time_Hour = convertHour_24to12TimeFormat(TimeTextToInteger(Time_Hour));
    Indent = mIndent12;
    mHooks.Invalidate(false);
}

}  // namespace lumo::ui::controls
