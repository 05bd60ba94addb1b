#pragma once

#include "ui/controls/OpensOnce.h"
#include "ui/controls/calendar/CalendarModel.h"

#include <QList>
#include <QWidget>

namespace lumo::ui::controls {

// The painted month calendar: weekday headings, the day numbers of the month and its neighbours,
// the selected days on blue, the day under the pointer outlined. A click picks a day (a
// neighbouring month's day moves the calendar there; a second click on the picked day clears
// it) and reports DateSelection with the picked days. From the keyboard the arrows move the
// outline and Return or Space picks the outlined day. The rules live in CalendarModel. Main thread.
class Calendar final : public OpensOnce<QWidget> {
    Q_OBJECT
public:
    explicit Calendar(QWidget* parent = nullptr, const core::Clock& clock = core::Clock::System());

    CalendarModel& Model() { return mModel; }
    const CalendarModel& Model() const { return mModel; }

    // Sizes the control for that cell size and shows the current month, nothing selected.
    void InitializeCalendar(qint64 buttonHeight, qint64 buttonWidth);
    void SetSelectedDate(bool highlight, const std::optional<core::Date>& date);
    void DeselectAll(bool refreshNow);
    // The first selected day as "YYYY-MM-DD", what a screen reader reads as the calendar's value;
    // empty while none is selected.
    QString SelectedDayText() const;
    // The month and year on display, the calendar's description.
    QString ShownMonthText() const;

signals:
    void Opening();
    void DateSelection(const QList<lumo::core::Date>& dates);

protected:
    void OnFirstShow() override { emit Opening(); }
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Finish(const CalendarModel::Release& release);
    void Described();

    CalendarModel mModel;
    QString mAnnounced; // the value assistive technology was last told
};

}  // namespace lumo::ui::controls
