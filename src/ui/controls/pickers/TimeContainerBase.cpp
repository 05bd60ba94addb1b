/*
 * Keeps the container itself from taking focus and turns the model's selected-time hook into a
 * signal carrying the current texts.
 */
#include "ui/controls/pickers/TimeContainerBase.h"

namespace lumo::ui::controls {

TimeContainerBase::TimeContainerBase(QWidget* parent) : OpensOnce(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TimeContainerBase::RaiseEventSelectedTime()
{
    emit SelectedTime(mTime.Time_Hour, mTime.Time_Minute, mTime.Time_AMPM);
}

}  // namespace lumo::ui::controls
