#include "ui/controls/calendar/Calendar_Container.h"

#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/calendar/Calendar.h"
#include "ui/controls/calendar/RecurringCanvas.h"

namespace lumo::ui::controls {

Calendar_Container::Calendar_Container(QWidget* parent, const core::Clock& clock)
    : CalendarContainerBase({QSize(230, 245), QRect(9, 10, 107, 20), QRect(128, 10, 65, 20), QPoint(9, 40), 24, 30,
                             QRect(40, 216, 150, 24)},
                            clock, parent),
      mRecurring(new RecurringCanvas(*this))
{
    mRecurring->setGeometry(201, 10, 20, 20);
}

void Calendar_Container::Opened()
{
    mRecurring->setEnabled(false);
    mRecurring->hide();
    MonthPopup()->resize(MonthPopup()->width() + 30, MonthPopup()->height());
    YearPopup()->move(YearPopup()->x() + 28, YearPopup()->y());
    Calendar* calendar = Calendar1();
    calControlSegmentedControl()->move(calControlSegmentedControl()->x(), calendar->y() + calendar->height() + 10);
}

}  // namespace lumo::ui::controls
