#pragma once

#include "core/util/Clock.h"
#include "core/util/Date.h"

#include <QDialog>

namespace lumo::ui::controls {

class Calendar_ContMini;

// The borderless pop-up in which the user picks one day: a compact calendar with English names,
// the years 2005 to 2045 (wider when today lies outside them) and today selected. A picked day is
// raised as DateSelection while the pop-up is still open; then it closes. Escape or a click
// outside closes it without a pick. Shown modally with exec(). Main thread.
class CalendarPopup final : public QDialog {
    Q_OBJECT
public:
    explicit CalendarPopup(bool closeOnDateSelect, const core::Clock& clock = core::Clock::System(),
                           QWidget* parent = nullptr);

    Calendar_ContMini* Calendar_ContMini1() const { return mContainer; }
    void HandleDateSelection(const core::Date& date) { emit DateSelection(this, date); }

signals:
    void Opening();
    void DateSelection(lumo::ui::controls::CalendarPopup* popup, const lumo::core::Date& date);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Calendar_ContMini1_InitializeCalendar();
    void Calendar_ContMini1_DateSelection(const QList<core::Date>& dates);

    const core::Clock& mClock;
    Calendar_ContMini* mContainer;
    bool mOpened = false;
};

}  // namespace lumo::ui::controls
