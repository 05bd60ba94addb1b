#include "ui/controls/calendar/CalendarPopup.h"

#include "ui/controls/calendar/Calendar.h"
#include "ui/controls/calendar/Calendar_ContMini.h"

namespace lumo::ui::controls {

CalendarPopup::CalendarPopup(bool closeOnDateSelect, const core::Clock& clock, QWidget* parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint), mClock(clock), mContainer(new Calendar_ContMini(this, clock))
{
    setAccessibleName(QStringLiteral("Pick a date"));
    setWindowTitle(QStringLiteral("Pick a date"));
    setStyleSheet(QStringLiteral("lumo--ui--controls--CalendarPopup { background: white; }"));
    mContainer->move(0, 0);
    mContainer->SetCloseOnDateSelect(closeOnDateSelect);
    connect(mContainer, &Calendar_ContMini::InitializeCalendar, this, [this] { Calendar_ContMini1_InitializeCalendar(); });
    connect(mContainer, &Calendar_ContMini::DateSelection, this,
            [this](const QList<core::Date>& dates) { Calendar_ContMini1_DateSelection(dates); });
    setFixedSize(mContainer->width() - 6, mContainer->height() - 4);
}

void CalendarPopup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (mOpened)
        return;
    mOpened = true;
    emit Opening();
    mContainer->Open();
    mContainer->Calendar1()->setFocus(Qt::PopupFocusReason);
}

void CalendarPopup::Calendar_ContMini1_InitializeCalendar()
{
    // Runs once for each of the container's menus; each run leaves the same state.
    Calendar* calendar = mContainer->Calendar1();
    calendar->InitializeCalendar(20, 25);
    mContainer->SetDrawColSeperatorLines(true);
    calendar->Model().buildLocalizedMonthList(0);
    calendar->Model().buildLocalizedDayOfWeekList(0);
    mContainer->LoadMonthList();
    const core::Date today = core::Date::Now(mClock, true);
    mContainer->LoadYearList(std::min<qint64>(2005, today.Year()), std::max<qint64>(2045, today.Year()), 0);
    mContainer->SetSelectedDate(today, true);
}

void CalendarPopup::Calendar_ContMini1_DateSelection(const QList<core::Date>& dates)
{
    if (!dates.isEmpty())
        HandleDateSelection(dates.first());
    hide();
    accept();
}

}  // namespace lumo::ui::controls
