/*
 * Builds the two menus, the calendar and the navigation strip, and keeps them showing one state.
 * That state lives in mMenus and in the calendar's model, to which mMenus refers; the popups are
 * copies of it. Requests that move the date or load rows go to mMenus, and Sync then copies rows
 * and indexes into the popups and repaints. User choices arrive through the signals connected in
 * the constructor and take the same path. Cell-based geometry waits for Open, which sets the cell
 * size.
 */
#include "ui/controls/calendar/CalendarContainerBase.h"

#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/TabOrder.h"
#include "ui/controls/calendar/Calendar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace lumo::ui::controls {

QIcon BlackDotPicture()
{
    // Built on the first call, because a QPixmap needs a running QGuiApplication. The 6-pixel
    // circle starts at 2, leaving 2 pixels free on either side of the 10.
    static const QIcon dot = [] {
        QPixmap picture(10, 10);
        picture.fill(Qt::transparent);
        QPainter g(&picture);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(Qt::NoPen);
        g.setBrush(Qt::black);
        g.drawEllipse(QRectF(2, 2, 6, 6));
        return QIcon(picture);
    }();
    return dot;
}

// mCalendar has to be declared before mMenus in the class, since mMenus binds to its model and
// members are initialised in declaration order.
CalendarContainerBase::CalendarContainerBase(const Design& design, const core::Clock& clock, QWidget* parent)
    : OpensOnce(parent),
      mDesign(design),
      mCalendar(new Calendar(this, clock)),
      mMenus(mCalendar->Model()),
      mYearPopup(new CrossPlatformPopupMenu(this)),
      mMonthPopup(new CrossPlatformPopupMenu(this)),
      mSeparator(new QFrame(mCalendar)),
      mNavigation(new QWidget(this))
{
    resize(design.size);
    setFocusPolicy(Qt::NoFocus);
    mYearPopup->setGeometry(design.yearPopup);
    mYearPopup->setAccessibleName(QStringLiteral("Year"));
    mMonthPopup->setGeometry(design.monthPopup);
    mMonthPopup->setAccessibleName(QStringLiteral("Month"));
    mCalendar->move(design.calendar);
    mSeparator->setFrameShape(QFrame::HLine);
    mSeparator->setGeometry(4, 23, 178, 1);
    mNavigation->setGeometry(design.navigation);
    mNavigation->setToolTip(QStringLiteral("Go forward or backward in month or year, or to today."));
    auto* segments = new QHBoxLayout(mNavigation);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // The position in these arrays is the number passed to NavigationPressed, so their order has
    // to follow the cases in CalendarMenus. Position 2 gets an icon instead of text.
    const char* titles[] = {"<<", "<", "", ">", ">>"};
    const char* names[] = {"Previous year", "Previous month", "Today", "Next month", "Next year"};
    for (int i = 0; i < 5; ++i) {
        auto* segment = new QToolButton(mNavigation);
        segment->setText(QString::fromLatin1(titles[i]));
        segment->setAccessibleName(QString::fromLatin1(names[i]));
        segment->setToolTip(QString::fromLatin1(names[i]));
        segment->setFixedSize(30, design.navigation.height());
        segment->setFocusPolicy(Qt::TabFocus);
        if (i == 2)
            segment->setIcon(BlackDotPicture());
        segments->addWidget(segment);
        mSegments.append(segment);
        connect(segment, &QToolButton::clicked, this, [this, i] { NavigationPressed(i); });
    }
    ChainTabOrder({mMonthPopup, mYearPopup, mCalendar, mSegments.first()});
    connect(mMonthPopup, &CrossPlatformPopupMenu::ChangedByUser, this, [this] { MenuChosen(mMonthPopup); });
    connect(mYearPopup, &CrossPlatformPopupMenu::ChangedByUser, this, [this] { MenuChosen(mYearPopup); });
    // An empty selection is dropped here, because HandleCalendarDateSelection would still pass it
    // on to the host.
    connect(mCalendar, &Calendar::DateSelection, this, [this](const QList<core::Date>& dates) {
        if (!dates.isEmpty())
            HandleCalendarDateSelection(dates);
    });
}

void CalendarContainerBase::Open()
{
    if (mOpened)
        return;
    // Set before the signals below, so a host slot that calls Open again returns at once.
    mOpened = true;
    // The children open first: the calendar takes its cell size, each menu asks the host to fill
    // the menus, and the year menu then shows the current year.
    mCalendar->InitializeCalendar(mDesign.cellHeight, mDesign.cellWidth);
    emit InitializeCalendar();
    emit InitializeCalendar();
    // Needs the rows the host has just loaded. It also overrides a year the host chose: after
    // LoadYearList(1990, 2060, 2010) the selection leaves 2010 for the current year, if listed.
    mMenus.SelectCurrentYear();
    const qint64 cellHeight = mCalendar->Model().ButtonHeight();
    const qint64 border = mCalendar->Model().BorderX();
    // With borders of 4 and a cell height of 19 the line lies at y 23 and is 8 pixels narrower
    // than the calendar.
    mSeparator->setGeometry(int(border), int(cellHeight + mCalendar->Model().BorderY()), mCalendar->width() - int(2 * border),
                            1);
    // Runs before Sync, so that rows or dates changed by the derived class reach the popups too.
    Opened();
    Sync();
}

void CalendarContainerBase::Sync()
{
    // MenuChosen returns while this is set, so a signal raised by refilling a popup is not taken
    // for a user's choice.
    mSyncing = true;
    const auto mirror = [](CrossPlatformPopupMenu* menu, const QStringList& rows, int index) {
        bool same = menu->RowCount() == rows.size();
        for (int row = 0; same && row < rows.size(); ++row)
            same = menu->List(row) == rows[row];
        if (!same) {
            menu->RemoveAllRows();
            for (const QString& row : rows)
                menu->AddRow(row);
        }
        menu->SetListIndex(index);
    };
    mirror(mMonthPopup, mMenus.MonthRows, mMenus.MonthIndex);
    mirror(mYearPopup, mMenus.YearRows, mMenus.YearIndex);
    mSyncing = false;
    mCalendar->update();
}

// The popup's row number is valid for mMenus because Sync keeps the rows of both in the same
// order.
void CalendarContainerBase::MenuChosen(CrossPlatformPopupMenu* menu)
{
    if (mSyncing)
        return;
    if (menu == mMonthPopup)
        mMenus.SelectMonthRow(menu->ListIndex());
    else
        mMenus.SelectYearRow(menu->ListIndex());
    Sync();
}

void CalendarContainerBase::SetStartYear(qint64 year)
{
    mMenus.SetStartYear(year);
    Sync();
}

void CalendarContainerBase::SetEndYear(qint64 year)
{
    mMenus.SetEndYear(year);
    Sync();
}

void CalendarContainerBase::SetDrawColSeperatorLines(bool value)
{
    mDrawColumnLines = value;
    mCalendar->Model().drawColumnLines = value;
    mCalendar->update();
}

QString CalendarContainerBase::GetSelectedMonthStr() const
{
    return mCalendar->Model().GetSelectedMonthStr();
}

void CalendarContainerBase::SetSelectedDate(const core::Date& date, bool highlight)
{
    mMenus.SetSelectedDate(date, highlight);
    Sync();
}

void CalendarContainerBase::TakeMeToTodaysDate()
{
    mMenus.TakeMeToTodaysDate();
    Sync();
}

void CalendarContainerBase::LoadMonthList()
{
    mMenus.LoadMonthList();
    Sync();
}

void CalendarContainerBase::LoadYearList(qint64 firstYear, qint64 lastYear, qint64 yearToSelect)
{
    mMenus.LoadYearList(firstYear, lastYear, yearToSelect);
    Sync();
}

// The menus move before the signal goes out, so a host slot that reads them finds the month and
// year of the pick.
void CalendarContainerBase::HandleCalendarDateSelection(const QList<core::Date>& dates)
{
    mMenus.HandleCalendarDateSelection(std::vector<core::Date>(dates.begin(), dates.end()));
    Sync();
    emit DateSelection(dates);
}

void CalendarContainerBase::TakeUsToMonth(const QString& direction)
{
    mMenus.TakeUsToMonth(direction);
    Sync();
}

void CalendarContainerBase::NavigationPressed(int segment)
{
    mMenus.NavigationPressed(segment);
    Sync();
}

// Accepting the press makes this widget receive the matching release; an ignored press would go on
// to the parent.
void CalendarContainerBase::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void CalendarContainerBase::mouseReleaseEvent(QMouseEvent*)
{
    mCalendar->DeselectAll(false);
    mCalendar->update();
}

}  // namespace lumo::ui::controls
