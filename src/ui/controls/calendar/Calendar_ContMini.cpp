#include "ui/controls/calendar/Calendar_ContMini.h"

#include "ui/controls/calendar/Calendar.h"

namespace lumo::ui::controls {

Calendar_ContMini::Calendar_ContMini(QWidget* parent, const core::Clock& clock)
    : CalendarContainerBase({QSize(206, 210), QRect(9, 4, 110, 20), QRect(130, 4, 65, 20), QPoint(10, 28), 20, 25,
                             QRect(28, 181, 150, 24)},
                            clock, parent)
{
}

void Calendar_ContMini::SetCloseOnDateSelect(bool value)
{
    Calendar1()->Model().CloseOnDateSelect = value;
}

void Calendar_ContMini::Opened()
{
    SetDrawColSeperatorLines(true);
    Calendar* calendar = Calendar1();
    QWidget* navigation = calControlSegmentedControl();
    const int top = calendar->y() + calendar->height() + 4;
    const int left = calendar->x() + int(double(calendar->width()) / 2 - double(navigation->width()) / 2);
    navigation->move(left, top);
    emit Opening();
}

}  // namespace lumo::ui::controls
