/*
 * Stacks four hour-and-minute fields and addresses them by index. Calls from outside go through
 * Picker, which checks the index before a field is touched. In the other direction, a field's
 * SelectedTime signal arrives as text, is turned into numbers and leaves as TimeValueChanged with
 * the index of its field.
 */
#include "ui/meterinfo/TouSchedStartTimeContainer.h"

#include "core/util/RuntimeException.h"
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/controls/pickers/TimePicker.h"

namespace lumo::ui::meterinfo {

using controls::TimeDigitPicker_Container;
using controls::TimeHMS;

TouSchedStartTimeContainer::TouSchedStartTimeContainer(QWidget* parent) : QWidget(parent)
{
    resize(100, 150);
    // One top for each entry of the TimeDigitPicker array; the loop below must fill all four,
    // since Picker hands out the pointers without a null check.
    const int tops[4] = {0, 40, 80, 119};
    for (int index = 0; index < 4; ++index) {
        auto* picker = new TimeDigitPicker_Container(this);
        picker->setObjectName(QStringLiteral("TimeDigitPicker%1").arg(index));
        const QString name = QStringLiteral("Period %1 start time").arg(index + 1);
        picker->setAccessibleName(name);
        picker->Picker()->setAccessibleName(name);
        picker->setGeometry(0, tops[index] + 3, 90, 23);
        picker->SetTimeMode(24);  // the designed 12:00 AM becomes 00:00
        picker->SetTime(TimeHMS(0, 0, 0, TimeHMS::HourMode::Hr24).ToDateTime());
        TimeDigitPicker[index] = picker;
        // Connected after the initial SetTime, so building the widget reports no change. The index
        // is captured by value because the loop variable is gone when the signal comes.
        connect(picker, &TimeDigitPicker_Container::SelectedTime, this,
                [this, index](const QString& hour, const QString& minute, const QString&) {
                    RaiseTimeValueChanged(index, hour.toLongLong(), minute.toLongLong());
                });
    }
}

TimeDigitPicker_Container* TouSchedStartTimeContainer::Picker(int index) const
{
    // The upper bound follows the array's size, and a negative index is refused before it can
    // reach the array.
    if (index < 0 || index >= int(TimeDigitPicker.size()))
        throw core::OutOfBoundsException(QStringLiteral("There is no start time %1.").arg(index));
    return TimeDigitPicker[index];
}

TimeHMS TouSchedStartTimeContainer::GetTime(int index) const
{
    return TimeHMS(Picker(index)->Time(), TimeHMS::HourMode::Hr24);
}

void TouSchedStartTimeContainer::SetTime(int index, const TimeHMS& time)
{
    // An index out of range throws here, before anything has changed.
    TimeDigitPicker_Container* picker = Picker(index);
    picker->SetTime(time.ToDateTime());
    picker->ClearSelectedGraphics();
}

bool TouSchedStartTimeContainer::GetEnable(int index) const
{
    return Picker(index)->Enable();
}

void TouSchedStartTimeContainer::SetEnable(int index, bool enabled)
{
    Picker(index)->SetEnable(enabled);
}

void TouSchedStartTimeContainer::ClearTimeSelectGraphics(int index)
{
    Picker(index)->ClearSelectedGraphics();
}

void TouSchedStartTimeContainer::ClearAllTimeSelectGraphics()
{
    // Goes through the checked single-field call, with indexes that are in range by the loop's own
    // bound.
    for (int index = 0; index < int(TimeDigitPicker.size()); ++index)
        ClearTimeSelectGraphics(index);
}

void TouSchedStartTimeContainer::RaiseTimeValueChanged(int index, qint64 hour, qint64 minute)
{
    // The fields count 24 hours, so the hour is always in range here.
    emit TimeValueChanged(index, TimeHMS(hour, minute, 0, TimeHMS::HourMode::Hr24));
}

}  // namespace lumo::ui::meterinfo
