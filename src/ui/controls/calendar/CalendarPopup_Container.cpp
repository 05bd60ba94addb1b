#include "ui/controls/calendar/CalendarPopup_Container.h"

#include "platform/gui/WidgetDialogService.h"
#include "ui/controls/calendar/CalendarPopup.h"
#include "ui/controls/pickers/DateDigitPicker_Container.h"

#include <QPushButton>

#include <cmath>

namespace lumo::ui::controls {

CalendarPopup_Container::CalendarPopup_Container(QWidget* parent, const core::Clock& clock)
    : OpensOnce(parent), mClock(clock), mField(new DateDigitPicker_Container(this)), mButton(new QPushButton(this))
{
    setFixedSize(150, 24);
    setFocusPolicy(Qt::NoFocus);
    mField->setGeometry(0, 1, 115, 22);
    mButton->setText(QStringLiteral("Cal"));
    mButton->setAutoDefault(false);
    QFont caption(QStringLiteral("Consolas"));
    caption.setStyleHint(QFont::Monospace);
    mButton->setFont(caption);
    mButton->setGeometry(115, 1, 35, 23);
    mButton->setAccessibleName(QStringLiteral("Show calendar"));
    mButton->setToolTip(QStringLiteral("Pick the date in a calendar"));
    setTabOrder(mField, mButton);
    connect(mButton, &QPushButton::clicked, this, [this] { btnShowCalPopup_Pressed(); });
    connect(mField, &DateDigitPicker_Container::SelectedDate, this,
            [this](const QDateTime& value) { emit DateSelection(DateValue(value)); });
}

const std::optional<QDateTime>& CalendarPopup_Container::SelectedDate() const
{
    return mField->DateOnDisplay();
}

void CalendarPopup_Container::SetSelectedDate(std::optional<QDateTime> value)
{
    mField->SetDateOnDisplay(std::move(value));
}

QPoint CalendarPopup_Container::PopupPosition(const QRect& window)
{
    return {int(std::trunc(window.x() + window.width() / 2.0 - 20)), int(std::trunc(window.y() + window.height() * 0.5))};
}

core::Date CalendarPopup_Container::DateValue(const QDateTime& dateTime)
{
    return core::Date::FromDateTime(dateTime);
}

void CalendarPopup_Container::btnShowCalPopup_Pressed()
{
    CalendarPopup popup(true, mClock);
    connect(&popup, &CalendarPopup::DateSelection, this,
            [this](CalendarPopup* from, const core::Date& date) { HandleCalendarSelection(from, date); });
    popup.move(PopupPosition(window()->geometry()));
    platform::RunModalLoop(popup, window());
    mButton->setFocus(Qt::PopupFocusReason);
}

void CalendarPopup_Container::HandleCalendarSelection(CalendarPopup* popup, const core::Date& date)
{
    SetSelectedDate(core::Date::LocalDateTime(date));
    if (popup)
        disconnect(popup, &CalendarPopup::DateSelection, this, nullptr);
    if (const auto& shown = SelectedDate())
        emit DateSelection(DateValue(*shown));
}

}  // namespace lumo::ui::controls
