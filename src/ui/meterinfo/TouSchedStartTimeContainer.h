#pragma once

#include "ui/controls/pickers/TimeHMS.h"

#include <QWidget>

#include <array>

namespace lumo::ui::controls {
class TimeDigitPicker_Container;
}

namespace lumo::ui::meterinfo {

// The start times of the four periods of one time-of-use schedule: four time fields in 24-hour
// counting, period 1 at the top. Times go in and out as TimeHMS (24-hour, second 0); the fields
// hold hours and minutes only. TimeValueChanged tells of each edit the user makes in a field
// (never of SetTime). An index outside 0..3 throws core::OutOfBoundsException. Main thread.
class TouSchedStartTimeContainer final : public QWidget {
    Q_OBJECT
public:
    explicit TouSchedStartTimeContainer(QWidget* parent = nullptr);

    controls::TimeHMS GetTime(int index) const;
    // Shows the time's hour and minute and clears the field's highlighted digit group.
    void SetTime(int index, const controls::TimeHMS& time);
    bool GetEnable(int index) const;
    void SetEnable(int index, bool enabled);
    void ClearTimeSelectGraphics(int index);
    void ClearAllTimeSelectGraphics();

    std::array<controls::TimeDigitPicker_Container*, 4> TimeDigitPicker{};

signals:
    void TimeValueChanged(int index, lumo::ui::controls::TimeHMS time);

private:
    controls::TimeDigitPicker_Container* Picker(int index) const;
    void RaiseTimeValueChanged(int index, qint64 hour, qint64 minute);
};

}  // namespace lumo::ui::meterinfo
