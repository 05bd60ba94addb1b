#pragma once

#include "ui/controls/calendar/CalendarContainerBase.h"

namespace lumo::ui::controls {

class RecurringCanvas;

// The full-size month calendar (230 × 245, cells 24 × 30, no column lines unless asked) with the
// recurrence chooser, which it keeps hidden and disabled until a host shows it; a choice there
// is raised as Recurring_Selection. No window places it yet. Main thread.
class Calendar_Container final : public CalendarContainerBase {
    Q_OBJECT
public:
    explicit Calendar_Container(QWidget* parent = nullptr, const core::Clock& clock = core::Clock::System());

    RecurringCanvas* RecurringCanvas1() const { return mRecurring; }
    void RaiseRecurringEvent(const QString& text) { emit Recurring_Selection(text); }

signals:
    void Recurring_Selection(const QString& text);

protected:
    void Opened() override;

private:
    RecurringCanvas* mRecurring;
};

}  // namespace lumo::ui::controls
