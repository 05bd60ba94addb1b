#pragma once

#include "ui/controls/pickers/TimeContainerBase.h"

#include <QDateTime>

namespace lumo::ui::controls {

class TimePicker;
class UpDownArrows;

// The time-of-day field that panels and pages place (87 × 23): the painted time with up/down
// arrows. The user clicks or tabs to a digit group and types or steps it; every arrow press and
// every key the field takes is reported as SelectedTime (hour, minute and marker texts). Time
// reads and writes the time of day in 24-hour counting whatever the display mode; TimeMode
// switches the display between 12 hours with AM/PM and 24 hours. Writing Time or TimeMode raises
// nothing. Main thread.
class TimeDigitPicker_Container final : public TimeContainerBase {
    Q_OBJECT
public:
    explicit TimeDigitPicker_Container(QWidget* parent = nullptr);

    // 1 January 1970 at the shown hour and minute, second 0, in the computer's zone.
    QDateTime Time() const { return mTime.Time(); }
    // Shows the hour and minute of `value`; throws NilObjectException for an invalid value.
    void SetTime(const QDateTime& value);
    qint64 TimeMode() const { return mTime.GetTimeMode(); }
    void SetTimeMode(qint64 mode) { mTime.SetTimeMode(mode); }
    bool Enable() const;
    // Enables or disables the field with its arrows.
    void SetEnable(bool enabled);
    int PickerHeight() const;
    void SetPickerHeight(int height);
    QString TimeColonVar() const { return mTime.colonVar; }
    void SetTimeColonVar(const QString& separator) { mTime.colonVar = separator; }

    void ClearSelectedGraphics();
    bool HandleMouseDown(qint64 x, qint64 y);
    void HandleArrowsUpPressed() { mTime.ArrowStep(true); }
    void HandleArrowsDownPressed() { mTime.ArrowStep(false); }

    void Invalidate(bool immediately) override;

    TimePicker* Picker() const { return mPicker; }
    UpDownArrows* Arrows() const { return mArrows; }

signals:
    void Opening();

protected:
    void OnFirstShow() override { emit Opening(); }

private:
    TimePicker* mPicker;
    UpDownArrows* mArrows;
};

}  // namespace lumo::ui::controls
