#pragma once

#include "core/util/Clock.h"
#include "core/util/Date.h"
#include "ui/controls/OpensOnce.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class QPushButton;

namespace lumo::ui::controls {

class CalendarPopup;
class DateDigitPicker_Container;

// The date field that windows place (150 × 24): the stepping date field and a "Cal" button that
// opens the calendar pop-up beside the window; a day picked there goes into the field. Every
// arrow step and every pick is raised as DateSelection; writing SelectedDate raises nothing.
// Main thread.
class CalendarPopup_Container final : public OpensOnce<QWidget> {
    Q_OBJECT
public:
    explicit CalendarPopup_Container(QWidget* parent = nullptr, const core::Clock& clock = core::Clock::System());

    const std::optional<QDateTime>& SelectedDate() const;
    void SetSelectedDate(std::optional<QDateTime> value);

    DateDigitPicker_Container* calDatePicker() const { return mField; }
    QPushButton* btnShowCalPopup() const { return mButton; }

    // Opens the pop-up and waits until it closes.
    void btnShowCalPopup_Pressed();
    void HandleCalendarSelection(CalendarPopup* popup, const core::Date& date);

    // Where the pop-up's top-left corner goes for a window at `window`: its vertical middle, 20
    // pixels left of its horizontal middle.
    static QPoint PopupPosition(const QRect& window);
    // The field's local date and time as a calendar day value.
    static core::Date DateValue(const QDateTime& dateTime);

signals:
    void Opening();
    void DateSelection(const lumo::core::Date& date);

protected:
    void OnFirstShow() override { emit Opening(); }

private:
    const core::Clock& mClock;
    DateDigitPicker_Container* mField;
    QPushButton* mButton;
};

}  // namespace lumo::ui::controls
