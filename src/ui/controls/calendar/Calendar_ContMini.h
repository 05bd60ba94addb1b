#pragma once

#include "ui/controls/calendar/CalendarContainerBase.h"

namespace lumo::ui::controls {

// The compact month calendar (206 × 210, cells 20 × 25 with column lines): the navigation buttons
// centred 4 pixels under the calendar. Raises Opening once it has opened. Main thread.
class Calendar_ContMini final : public CalendarContainerBase {
    Q_OBJECT
public:
    explicit Calendar_ContMini(QWidget* parent = nullptr, const core::Clock& clock = core::Clock::System());

    // True: the calendar hides itself once the user has picked a day.
    void SetCloseOnDateSelect(bool value);

signals:
    void Opening();

protected:
    void Opened() override;
};

}  // namespace lumo::ui::controls
