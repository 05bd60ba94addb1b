#pragma once

#include <QDateTime>
#include <QString>

namespace lumo::ui::controls {

// What the time rules tell the field that holds them. Empty bodies: a holder overrides what it
// needs. Main thread.
class TimePickerHooks {
public:
    virtual ~TimePickerHooks() = default;
    // The field should repaint (at once when `immediately`).
    virtual void Invalidate(bool immediately) { (void)immediately; }
    // Clock-hand hooks after an hour step and a minute step (radians per minute for the latter).
    virtual void AdjustClockHour(qint64 hour) { (void)hour; }
    virtual void AdjustClockMinute(double angle) { (void)angle; }
    // The field should tell its owner of the time now shown.
    virtual void RaiseEventSelectedTime() {}
};

// The time field's value and rules: the hour, minute and marker texts as shown, the 12/24-hour
// mode, the selected digit group, the digits typed so far, and the typing, stepping, hit-test and
// conversion rules. The painted canvas and its container stay thin around it. Main thread.
class TimePickerModel {
public:
    // Key codes as the field sees them (one character each).
    enum Key : char16_t {
        CodeBackspace = 8,
        CodeTab = 9,
        CodeReturn = 13,
        CodeEscape = 27,
        CodeLeft = 28,
        CodeRight = 29,
        CodeUp = 30,
        CodeDown = 31,
    };

    explicit TimePickerModel(TimePickerHooks& hooks) : mHooks(hooks) {}

    // The shown texts and mode (the container's stored values).
    QString Time_Hour = QStringLiteral("12");
    QString Time_Minute = QStringLiteral("00");
    QString Time_AMPM = QStringLiteral("AM");
    qint64 GetTimeMode() const { return mTimeMode; }
    bool TimeModeFirstRunBool = true;
    bool HideAMPM = false;
    // Widths in pixels of the texts as last painted (read by the hit test).
    qint64 Time_Hour_Len = 0;
    qint64 Time_Minute_Len = 0;
    qint64 Time_AMPM_Len = 0;

    // The canvas's state.
    QString colonVar = QStringLiteral(":");
    qint64 Colon_Width = 3;
    bool Draw_Hour_Selected = false;
    bool Draw_Minute_Selected = false;
    bool Draw_AMPM_Selected = false;
    qint64 Indent = 9;
    QString KeyBuffer;
    qint64 kSpaceBetweenMinAndAMPM = 4;
    bool mClearSelectedGraphics = false;
    qint64 mIndent12 = 9;
    qint64 mIndent24 = 19;

    // The time of day shown, on 1 January 1970 in the computer's zone, second 0. The hour is the
    // hour of the day in either mode (in 12-hour mode the marker counts).
    QDateTime Time() const;
    // Shows the hour and minute of `dateTime` in the current mode (12-hour: hour 1..12 and the
    // marker). Throws NilObjectException for an invalid date-time. Raises nothing.
    void SetTime(const QDateTime& dateTime);
    // 12 or 24 converts the shown hour once (to 12 only after a first switch to 24); the mode in
    // force already, or any other value (stored, nothing converted), converts nothing.
    void SetTimeMode(qint64 mode);

    // "09:05": hour and minute at least two digits, joined by colonVar.
    QString createTimeDigitsString() const;

    // Selection.
    enum class Group { None, Hour, Minute, AMPM };
    Group Selected() const;
    void Select(Group group);
    // Deselects every group and paints their backgrounds white once.
    void UpdateSelectedGraphics(bool clear);
    // A press at x: empties the typed digits and selects the group under x (later groups win
    // where ranges meet); a press elsewhere keeps the selection. Always true.
    bool HandleMouseDown(qint64 x);

    // A key: true when the field consumed it. Tab from the last group leaves the field (false) so
    // the keyboard can move on.
    bool KeyDown(QChar key);

    // One-step moves of the hour, the minute (with carry into the hour) and the marker.
    void move12HourUp();
    void move12HourDown();
    void move24HourUp();
    void move24HourDown();
    void move12MinUp();
    void move12MinDown();
    void move24MinUp();
    void move24MinDown();
    void moveAMPM();
    void flipAMPM();
    qint64 autoAdvanceHourHand_Forward(qint64 hour);
    qint64 autoAdvanceHourHand_Backwards(qint64 hour);

    // Conversions of the shown hour.
    static QString convertHour_12to24TimeFormat(qint64 hour, const QString& marker);
    QString convertHour_24to12TimeFormat(qint64 hour);
    void oneTimeConversion12to24();
    void oneTimeConversion24to12();

    // Typed entry and leading zeros (the selected group decides where the text goes).
    void manual12HourTimeEntry(const QString& text) { ManualEntry(text, false); }
    void manual24HourTimeEntry(const QString& text) { ManualEntry(text, true); }
    void formatSingleDigits(const QString& text) { FormatDigits(text, false); }
    void format24hrSingleDigits(const QString& text) { FormatDigits(text, true); }

    // The arrow buttons beside the field: select the hour when nothing is selected, step the
    // selected group by the mode, raise SelectedTime.
    void ArrowStep(bool up);

private:
    void ManualEntry(const QString& text, bool twentyFour);
    void FormatDigits(const QString& text, bool twentyFour);
    void HourStepped();
    void MinuteWritten(qint64 minute, double angle);
    void MoveTab();
    void MoveSideways(bool right);

    TimePickerHooks& mHooks;
    qint64 mTimeMode = 12;
    // The counting the hour text is written in (12 until the first switch to 24 hours).
    qint64 mHourForm = 12;
};

// A text read as a number and truncated to an integer: leading digits count, anything else is 0.
qint64 TimeTextToInteger(const QString& text);

}  // namespace lumo::ui::controls
