#pragma once

#include "ui/controls/OpensOnce.h"
#include "ui/controls/calendar/CalendarMenus.h"

#include <QList>
#include <QWidget>

class QFrame;
class QToolButton;

namespace lumo::ui::controls {

class Calendar;
namespace CrossPlatformControls {
class CrossPlatformPopupMenu;
}
using CrossPlatformControls::CrossPlatformPopupMenu;

// What the compact and the full calendar containers share: a month menu and a year menu over the
// calendar, a separator under its weekday headings, and the five navigation buttons "<<", "<",
// today, ">", ">>" under it. The host fills the menus when asked (InitializeCalendar, raised once
// for each menu as the container opens) and learns of picked days through DateSelection. A
// release on the container's own surface clears the calendar's selection. The rules are
// CalendarMenus'. Main thread.
class CalendarContainerBase : public OpensOnce<QWidget> {
    Q_OBJECT
public:
    struct Design {
        QSize size;
        QRect monthPopup;
        QRect yearPopup;
        QPoint calendar;
        qint64 cellHeight;
        qint64 cellWidth;
        QRect navigation;
    };

    CalendarContainerBase(const Design& design, const core::Clock& clock, QWidget* parent);

    Calendar* Calendar1() const { return mCalendar; }
    CrossPlatformPopupMenu* MonthPopup() const { return mMonthPopup; }
    CrossPlatformPopupMenu* YearPopup() const { return mYearPopup; }
    QFrame* Separator1() const { return mSeparator; }
    QWidget* calControlSegmentedControl() const { return mNavigation; }
    QToolButton* NavigationSegment(int index) const { return mSegments.value(index); }
    CalendarMenus& Menus() { return mMenus; }

    // Opens the container once (the first show does it): the calendar takes its cell size, the
    // host fills the menus, the children take their places.
    void Open();

    qint64 StartYear() const { return mMenus.StartYear(); }
    void SetStartYear(qint64 year);
    qint64 EndYear() const { return mMenus.EndYear(); }
    void SetEndYear(qint64 year);
    bool drawColSeperatorLines() const { return mDrawColumnLines; }
    void SetDrawColSeperatorLines(bool value);

    std::optional<core::Date> GetSelectedDate() const { return mMenus.GetSelectedDate(); }
    QString GetSelectedMonthStr() const;
    void SetSelectedDate(const core::Date& date, bool highlight);
    void TakeMeToTodaysDate();
    void LoadMonthList();
    void LoadYearList(qint64 firstYear, qint64 lastYear, qint64 yearToSelect);
    void HandleCalendarDateSelection(const QList<core::Date>& dates);
    void TakeUsToMonth(const QString& direction);
    void NavigationPressed(int segment);

signals:
    void DateSelection(const QList<lumo::core::Date>& dates);
    void InitializeCalendar();

protected:
    void OnFirstShow() override { Open(); }
    // The container's own opening steps, after its children have opened.
    virtual void Opened() = 0;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The menus and the calendar show what the rules hold now.
    void Sync();

    bool mDrawColumnLines = false;

private:
    void MenuChosen(CrossPlatformPopupMenu* menu);

    Design mDesign;
    Calendar* mCalendar;
    CalendarMenus mMenus;
    CrossPlatformPopupMenu* mYearPopup;
    CrossPlatformPopupMenu* mMonthPopup;
    QFrame* mSeparator;
    QWidget* mNavigation;
    QList<QToolButton*> mSegments;
    bool mOpened = false;
    bool mSyncing = false;
};

// The black dot of the "today" navigation button.
QIcon BlackDotPicture();

}  // namespace lumo::ui::controls
