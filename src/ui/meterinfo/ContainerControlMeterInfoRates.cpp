/*
 * Fills four pages of time-of-use settings from one data set, takes the user's edits and sends
 * each page to the meter as a command of its own. Schedule edits go straight into mShown, the
 * displayed copy, while seasons, holidays and overrides stay in their menus until they are sent. A
 * Set button starts a timer, whose action goes on when the meter is idle, notes the outgoing
 * values in mSent and sends them. Results of reads and writes, local or cloud, meet in
 * HandleSocketEvent, which on an accepted write merges mSent into the meter's own set.
 */
#include "ui/meterinfo/ContainerControlMeterInfoRates.h"

#include "meters/Meter.h"
#include "meters/MeterModel.h"
#include "meters/MeterProtocol.h"
#include "meters/NimboMeter.h"
#include "meters/TimeOfUseData.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabOrder.h"
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/controls/pickers/TimeHMS.h"
#include "ui/controls/pickers/TimePicker.h"
#include "ui/meterinfo/MeterInfoServices.h"
#include "ui/meterinfo/RatesPanelRules.h"
#include "ui/meterinfo/TouSchedStartTimeContainer.h"
#include "ui/meterinfo/WindowMeterInfo.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace lumo::ui::meterinfo {

using controls::AlternatingListBox;
using controls::PopupMenuBase;
using controls::TimeHMS;
using controls::CrossPlatformControls::CrossPlatformPushButton;
using meters::HolidayDate;
using meters::Schedule;
using meters::Season;
using meters::TimeOfUseData;
namespace Rules = RatesPanelRules;

namespace {

// These source names mark the result of a read. HandleSocketEvent needs to tell them apart because
// a local read delivers a finished data set and a cloud read delivers text.
const QString kRead = QStringLiteral("SocketReadRates");
const QString kCloudRead = QStringLiteral("V3SocketReadRates");

// The season menus use these rows as they are, so row 0 is January and the month is row + 1. The
// holiday menus put Off in front, so there the row equals the month.
const QStringList kMonths = {QStringLiteral("January"),   QStringLiteral("February"), QStringLiteral("March"),
                             QStringLiteral("April"),     QStringLiteral("May"),      QStringLiteral("June"),
                             QStringLiteral("July"),      QStringLiteral("August"),   QStringLiteral("September"),
                             QStringLiteral("October"),   QStringLiteral("November"), QStringLiteral("December")};

// "Off" or `none`, then "Schedule 1" .. "Schedule 6".
QStringList ScheduleRows(const QString& none)
{
    // Because the first row means no schedule, a row index equals the schedule number: row 3 is
    // Schedule 3. Display and sending pass ids and rows across without conversion and depend on
    // this order.
    QStringList rows{none};
    for (int n = 1; n <= 6; ++n)
        rows << QStringLiteral("Schedule %1").arg(n);
    return rows;
}

// A row index for a value that may have no row (-1 then).
int RowFor(qint64 value, const PopupMenuBase* popup)
{
    // With seven rows, 6 gives row 6, while 7 and -2 give -1. The range is checked before the cast
    // to int, so a large stored value cannot be cut down to a number that looks like a valid row.
    return value >= 0 && value < popup->RowCount() ? int(value) : -1;
}

}  // namespace

ContainerControlMeterInfoRates::ContainerControlMeterInfoRates(QWidget* parent) : MeterCommandPanel(parent)
{
    resize(600, 365);

    ViewSwitcher = new QTabBar(this);
    ViewSwitcher->setObjectName(QStringLiteral("ViewSwitcher"));
    ViewSwitcher->setAccessibleName(QStringLiteral("View"));
    ViewSwitcher->setExpanding(false);
    ViewSwitcher->setDrawBase(false);
    ViewSwitcher->setUsesScrollButtons(false);
    ViewSwitcher->setFocusPolicy(Qt::StrongFocus);
    for (const QString& title : {CaptionSchedules(), CaptionSeasons(), CaptionHolidays(), CaptionOverrides()})
        ViewSwitcher->addTab(title);
    ViewSwitcher->setStyleSheet(QStringLiteral("QTabBar::tab { width: 88px; }"));
    ViewSwitcher->setGeometry(108, 20, 384, 24);

    PagePanel1 = new QStackedWidget(this);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    PagePanel1->setGeometry(60, 56, 481, 285);
    // The order of these calls fixes the page numbers 0 to 3 that ViewSwitcher_Action and
    // PagePanel1_Change use.
    PagePanel1->addWidget(BuildSchedulesPage());
    PagePanel1->addWidget(BuildSeasonsPage());
    PagePanel1->addWidget(BuildHolidaysPage());
    PagePanel1->addWidget(BuildOverridesPage());
    PagePanel1->setCurrentIndex(0);

    TimerReadRates = MakeTimer(QStringLiteral("TimerReadRates"), &ContainerControlMeterInfoRates::TimerReadRates_Action);
    TimerChangeSchedule =
        MakeTimer(QStringLiteral("TimerChangeSchedule"), &ContainerControlMeterInfoRates::TimerChangeSchedule_Action);
    TimerChangeSeasons =
        MakeTimer(QStringLiteral("TimerChangeSeasons"), &ContainerControlMeterInfoRates::TimerChangeSeasons_Action);
    TimerChangeHolidays =
        MakeTimer(QStringLiteral("TimerChangeHolidays"), &ContainerControlMeterInfoRates::TimerChangeHolidays_Action);
    TimerChangeSchedules =
        MakeTimer(QStringLiteral("TimerChangeSchedules"), &ContainerControlMeterInfoRates::TimerChangeSchedules_Action);

    // Handlers are connected after the pages and timers exist, because UpdateSetButtons reads
    // menus and buttons from all four pages. Connected earlier, the first rows chosen while the
    // overrides page is built could reach it before its button was made.
    ConnectHandlers();
    UpdateSetButtons();
}

ContainerControlMeterInfoRates::~ContainerControlMeterInfoRates()
{
    // The list holds the addresses of the five protocol slots, so ReleaseProtocol gets the members
    // themselves and not copies of their shared pointers.
    for (auto* slot : {&mSocketReadRates, &mSocketChangeSchedule, &mSocketChangeSeasons, &mSocketChangeHolidays,
                       &mSocketChangeSchedules})
        ReleaseProtocol(*slot);
}

// The four captions are the tab texts and also the keys by which the view handlers match a tab
// with its page, so both sides must take them from these functions. The argument is ignored.
QString ContainerControlMeterInfoRates::CaptionSchedules(const QString&) { return QStringLiteral("Schedules"); }
QString ContainerControlMeterInfoRates::CaptionSeasons(const QString&) { return QStringLiteral("Seasons"); }
QString ContainerControlMeterInfoRates::CaptionHolidays(const QString&) { return QStringLiteral("Holidays"); }
QString ContainerControlMeterInfoRates::CaptionOverrides(const QString&) { return QStringLiteral("Overrides"); }

// ---------------------------------------------------------------- form

namespace {

// The page is the parent, so Qt deletes the menu together with it. Rows added here reach no
// handler of the panel, since ConnectHandlers runs after the pages are built.
PopupMenuBase* Popup(QWidget* page, const QString& name, const QString& accessible, const QRect& place,
                     const QStringList& rows)
{
    auto* popup = new PopupMenuBase(page);
    popup->setObjectName(name);
    popup->setAccessibleName(accessible);
    popup->setGeometry(place);
    for (const QString& row : rows)
        popup->AddRow(row);
    return popup;
}

// Moves a control made on the panel onto a page, shown with it.
template <typename Widget>
Widget* OnPage(Widget* widget, QWidget* page)
{
    // Qt hides a widget when its parent changes, even if it was visible before, so show has to
    // come after setParent.
    widget->setParent(page);
    widget->show();
    return widget;
}

CrossPlatformPushButton* SetButton(QWidget* page, const QString& name, const QString& accessible, const QRect& place)
{
    auto* button = new CrossPlatformPushButton(QStringLiteral("Set"), page);
    button->setObjectName(name);
    button->setAccessibleName(accessible);
    // With auto-default on, Enter pressed in another field of a dialog could trigger this button
    // and start a write to the meter.
    button->setAutoDefault(false);
    button->setGeometry(place);
    return button;
}

}  // namespace

// Controls are placed in the page's own coordinates (the page lies at 60, 56 on the panel).
QWidget* ContainerControlMeterInfoRates::BuildSchedulesPage()
{
    // Made without a parent; PagePanel1 takes ownership when the constructor adds the page.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageSchedules"));
    auto label = [this, page](const QString& name, const QString& text, const QRect& place) {
        OnPage(Caption(name, text, place, Qt::AlignLeft | Qt::AlignVCenter), page);
    };
    label(QStringLiteral("Label11"), QStringLiteral("Schedule"), {30, 14, 140, 20});
    label(QStringLiteral("Label1"), QStringLiteral("Tariff"), {190, 14, 110, 20});
    label(QStringLiteral("Label2"), QStringLiteral("Start Time"), {320, 14, 100, 20});

    ListboxSchedule = new AlternatingListBox(page);
    ListboxSchedule->setObjectName(QStringLiteral("ListboxSchedule"));
    ListboxSchedule->setAccessibleName(QStringLiteral("Schedules"));
    ListboxSchedule->SetColumnCount(1);
    ListboxSchedule->SetHasHeading(false);
    ListboxSchedule->SetDefaultRowHeight(25);
    ListboxSchedule->setGeometry(30, 38, 140, 156);

    // The row index is the stored tariff number, with 0 for Off: PopupMenuTimeOfUseRate_Change
    // writes the row into the period's Rate unchanged. Reordering these rows would change what is
    // sent.
    QStringList tariffs{QStringLiteral("Off")};
    for (int n = 1; n <= 4; ++n)
        tariffs << QStringLiteral("Tariff %1").arg(n);
    TouSchedStartTimeContainer1 = new TouSchedStartTimeContainer(page);
    TouSchedStartTimeContainer1->setObjectName(QStringLiteral("TouSchedStartTimeContainer1"));
    TouSchedStartTimeContainer1->move(320, 38);
    // Vertical offsets of the four periods, counted from the same top, 38, at which the start time
    // container is placed. The third menu lands at 38 + 80 + 3 = 121.
    const int tops[4] = {0, 40, 80, 119};
    for (int index = 0; index < 4; ++index)
        PopupMenuTimeOfUseRate[index] =
            Popup(page, QStringLiteral("PopupMenuTimeOfUseRate%1").arg(index),
                  QStringLiteral("Period %1 tariff").arg(index + 1), {190, 38 + tops[index] + 3, 110, 23}, tariffs);
    // Tab order: list, then each period's tariff and start time (the time field itself: its
    // container takes no focus, and ordering the container moved all four fields together).
    QList<QWidget*> order = {ListboxSchedule};
    for (int index = 0; index < 4; ++index)
        order << PopupMenuTimeOfUseRate[index]
              << TouSchedStartTimeContainer1->TimeDigitPicker[index]->Picker();
    controls::ChainTabOrder(order);
    ButtonSetSchedule = SetButton(page, QStringLiteral("ButtonSetSchedule"), QStringLiteral("Set schedule"),
                                  {190, 210, 220, 22});
    OnPage(app::help::HelpButton(this, QStringLiteral("info_schedules"), {451, 10, 20, 20}), page);
    return page;
}

QWidget* ContainerControlMeterInfoRates::BuildSeasonsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageSeasons"));
    // Places are given in panel coordinates, and the lambda takes off the page's own position: the
    // Season heading at 97, 111 lands at 37, 55 on the page.
    auto label = [this, page](const QString& name, const QString& text, const QRect& onPanel, Qt::Alignment alignment) {
        OnPage(Caption(name, text, onPanel.translated(-60, -56), alignment), page);
    };
    label(QStringLiteral("Label12"), QStringLiteral("Season"), {97, 111, 123, 20}, Qt::AlignCenter);
    label(QStringLiteral("Label7"), QStringLiteral("Schedule"), {197, 111, 135, 20}, Qt::AlignCenter);
    label(QStringLiteral("Label8"), QStringLiteral("Start Date"), {321, 111, 166, 20}, Qt::AlignCenter);
    const char* rowLabels[4] = {"Label3", "Label4", "Label6", "Label5"};
    for (int index = 0; index < 4; ++index) {
        // The row's top on the page, 83 for Season 1 and 179 for Season 4. The label call adds 56
        // back because its lambda subtracts it again.
        const int top = 139 + 32 * index - 56;
        const QString season = QStringLiteral("Season %1").arg(index + 1);
        label(QLatin1String(rowLabels[index]), season + QLatin1Char(':'), {97, top + 56, 88, 20},
              Qt::AlignLeft | Qt::AlignVCenter);
        PopupMenuSeasonsSchedule[index] = Popup(page, QStringLiteral("PopupMenuSeasonsSchedule%1").arg(index),
                                                season + QStringLiteral(" schedule"), {137, top, 112, 22},
                                                ScheduleRows(QStringLiteral("Off")));
        PopupMenuSeasonsMonth[index] = Popup(page, QStringLiteral("PopupMenuSeasonsMonth%1").arg(index),
                                             season + QStringLiteral(" start month"), {256, top, 105, 22}, kMonths);
        // Month and day stay closed until PopupMenuSeasonsSchedule_Change sees a schedule row
        // other than Off. The day menu starts without rows, as their number depends on the month.
        PopupMenuSeasonsMonth[index]->setEnabled(false);
        PopupMenuSeasonsDay[index] = Popup(page, QStringLiteral("PopupMenuSeasonsDay%1").arg(index),
                                           season + QStringLiteral(" start day"), {364, top, 63, 22}, {});
        PopupMenuSeasonsDay[index]->setEnabled(false);
    }
    ButtonSetSeasons = SetButton(page, QStringLiteral("ButtonSetSeasons"), QStringLiteral("Set seasons"),
                                 {137, 208, 290, 22});
    OnPage(app::help::HelpButton(this, QStringLiteral("info_seasons"), {451, 10, 20, 20}), page);
    return page;
}

QWidget* ContainerControlMeterInfoRates::BuildHolidaysPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageHolidays"));
    QStringList months{QStringLiteral("Off")};
    months << kMonths;
    const char* labels[20] = {"Label13", "Label14", "Label15", "Label16", "Label17", "Label18", "Label19",
                              "Label20", "Label28", "Label27", "Label26", "Label25", "Label24", "Label23",
                              "Label22", "Label21", "Label36", "Label35", "Label34", "Label33"};
    for (int index = 0; index < 20; ++index) {
        // Two columns of ten. Index 13 is column 1, row 3: its top is 62 + 75 - 56 = 81 and its
        // month menu starts at 321 - 60 = 261.
        const int column = index / 10, k = index % 10;
        const int top = 62 + 25 * k - 56;
        const int labelX = (column == 0 ? 80 : 299) - 60, monthX = (column == 0 ? 102 : 321) - 60,
                  dayX = (column == 0 ? 212 : 430) - 60;
        const QString holiday = QStringLiteral("Holiday %1").arg(index + 1);
        OnPage(Caption(QLatin1String(labels[index]), QStringLiteral("%1:").arg(index + 1), {labelX - 4, top, 24, 20}),
               page);
        PopupMenuHolidayMonth[index] = Popup(page, QStringLiteral("PopupMenuHolidayMonth%1").arg(index),
                                             holiday + QStringLiteral(" month"), {monthX, top, 105, 22}, months);
        PopupMenuHolidayDay[index] = Popup(page, QStringLiteral("PopupMenuHolidayDay%1").arg(index),
                                           holiday + QStringLiteral(" day"), {dayX, top, 75, 22}, {});
        // Only the day starts disabled. The month menu has its own Off row and is where a holiday
        // is switched on.
        PopupMenuHolidayDay[index]->setEnabled(false);
    }
    ButtonSetHolidays = SetButton(page, QStringLiteral("ButtonSetHolidays"), QStringLiteral("Set holidays"),
                                  {42, 257, 403, 22});
    OnPage(app::help::HelpButton(this, QStringLiteral("info_holidays"), {457, 6, 20, 20}), page);
    return page;
}

QWidget* ContainerControlMeterInfoRates::BuildOverridesPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageOverrides"));
    OnPage(Caption(QStringLiteral("Label9"), QStringLiteral("Weekend Schedule:"), {95, 99, 139, 20}), page);
    OnPage(Caption(QStringLiteral("LabelHolidaySchedule"), QStringLiteral("Holiday Schedule:"), {95, 131, 139, 20}),
           page);
    PopupMenuWeekendsSchedule = Popup(page, QStringLiteral("PopupMenuWeekendsSchedule"),
                                      QStringLiteral("Weekend schedule"), {246, 98, 125, 22},
                                      ScheduleRows(QStringLiteral("No Schedule")));
    // Both override menus start on No Schedule. DisplayAllData sets them for version 3 models
    // alone, so for other models they keep this row.
    PopupMenuWeekendsSchedule->SetListIndex(0);
    PopupMenuHolidaysSchedule = Popup(page, QStringLiteral("PopupMenuHolidaysSchedule"),
                                      QStringLiteral("Holiday schedule"), {246, 130, 125, 22},
                                      ScheduleRows(QStringLiteral("No Schedule")));
    PopupMenuHolidaysSchedule->SetListIndex(0);
    ButtonSetSchedules = SetButton(page, QStringLiteral("ButtonSetSchedules"),
                                   QStringLiteral("Set weekend and holiday schedules"), {95, 163, 276, 22});
    OnPage(app::help::HelpButton(this, QStringLiteral("info_overrides"), {441, 20, 20, 20}), page);
    return page;
}

void ContainerControlMeterInfoRates::ConnectHandlers()
{
    connect(ViewSwitcher, &QTabBar::currentChanged, this, &ContainerControlMeterInfoRates::ViewSwitcher_Action);
    connect(PagePanel1, &QStackedWidget::currentChanged, this, &ContainerControlMeterInfoRates::PagePanel1_Change);
    connect(ListboxSchedule, &AlternatingListBox::SelectionChanged, this,
            &ContainerControlMeterInfoRates::ListboxSchedule_Change);
    // The index is captured by value, since the loop variable is long gone when a menu changes.
    for (int index = 0; index < 4; ++index) {
        connect(PopupMenuTimeOfUseRate[index], &PopupMenuBase::Change, this,
                [this, index] { PopupMenuTimeOfUseRate_Change(index); });
        connect(PopupMenuSeasonsSchedule[index], &PopupMenuBase::Change, this,
                [this, index] { PopupMenuSeasonsSchedule_Change(index); });
        connect(PopupMenuSeasonsMonth[index], &PopupMenuBase::Change, this,
                [this, index] { PopupMenuSeasonsMonth_Change(index); });
        connect(PopupMenuSeasonsDay[index], &PopupMenuBase::Change, this, [this] { UpdateSetButtons(); });
    }
    connect(TouSchedStartTimeContainer1, &TouSchedStartTimeContainer::TimeValueChanged, this,
            [this](int index, const TimeHMS& time) {
                TouSchedStartTimeContainer1_TimeValueChanged(index, time.Hour(), time.Minute);
            });
    for (int index = 0; index < 20; ++index) {
        connect(PopupMenuHolidayMonth[index], &PopupMenuBase::Change, this,
                [this, index] { PopupMenuHolidayMonth_Change(index); });
        connect(PopupMenuHolidayDay[index], &PopupMenuBase::Change, this, [this] { UpdateSetButtons(); });
    }
    for (PopupMenuBase* popup : {PopupMenuWeekendsSchedule, PopupMenuHolidaysSchedule})
        connect(popup, &PopupMenuBase::Change, this, [this] { UpdateSetButtons(); });
    connect(ButtonSetSchedule, &CrossPlatformPushButton::Action, this,
            &ContainerControlMeterInfoRates::ButtonSetSchedule_Action);
    connect(ButtonSetSeasons, &CrossPlatformPushButton::Action, this,
            &ContainerControlMeterInfoRates::ButtonSetSeasons_Action);
    connect(ButtonSetHolidays, &CrossPlatformPushButton::Action, this,
            &ContainerControlMeterInfoRates::ButtonSetHolidays_Action);
    connect(ButtonSetSchedules, &CrossPlatformPushButton::Action, this,
            &ContainerControlMeterInfoRates::ButtonSetSchedules_Action);
}

void ContainerControlMeterInfoRates::resizeEvent(QResizeEvent* event)
{
    MeterCommandPanel::resizeEvent(event);
    // Only the horizontal place follows the width. At a width of 700 the tabs, 384 wide, move to
    // (700 - 384) / 2 = 158; on a panel narrower than the control, the lower bound of 0 keeps its
    // left edge visible.
    ViewSwitcher->move(std::max(0, (width() - ViewSwitcher->width()) / 2), ViewSwitcher->y());
    PagePanel1->move(std::max(0, (width() - PagePanel1->width()) / 2), PagePanel1->y());
}

// ---------------------------------------------------------------- views

void ContainerControlMeterInfoRates::ViewSwitcher_Action(int index)
{
    if (mChangingView || index < 0)
        return;
    // Changing the page raises currentChanged on the stack, which would call PagePanel1_Change and
    // set the tab in turn. The flag stops that echo here and in the opposite direction, so it must
    // be lowered again on the way out.
    mChangingView = true;
    // The page is found by the tab's title and not by its index, because OfferViewsByModel may
    // have removed tabs.
    const QString title = ViewSwitcher->tabText(index);
    if (title == CaptionSchedules()) {
        PagePanel1->setCurrentIndex(0);
        TouSchedStartTimeContainer1->ClearAllTimeSelectGraphics();
    } else if (title == CaptionSeasons()) {
        PagePanel1->setCurrentIndex(1);
    } else if (title == CaptionHolidays()) {
        PagePanel1->setCurrentIndex(2);
    } else if (title == CaptionOverrides()) {
        PagePanel1->setCurrentIndex(3);
    }
    mChangingView = false;
}

void ContainerControlMeterInfoRates::PagePanel1_Change()
{
    if (mChangingView)
        return;
    mChangingView = true;
    const QString titles[4] = {CaptionSchedules(), CaptionSeasons(), CaptionHolidays(), CaptionOverrides()};
    // Walks the tabs that are present, so a page whose tab was removed finds no match and the
    // chosen tab stays as it is.
    for (int segment = 0; segment < ViewSwitcher->count(); ++segment) {
        const QString title = ViewSwitcher->tabText(segment);
        for (int page = 0; page < 4; ++page)
            if (title == titles[page] && PagePanel1->currentIndex() == page)
                ViewSwitcher->setCurrentIndex(segment);
        if (title == CaptionSchedules())
            TouSchedStartTimeContainer1->ClearAllTimeSelectGraphics();
    }
    mChangingView = false;
}

bool ContainerControlMeterInfoRates::IsVersion3() const
{
    // No meter, or a model that ReturnModel does not know, counts as not version 3. The panel then
    // offers and fills just the schedules and seasons.
    const MeterPtr meter = MyMeter();
    const auto model = meter ? meters::MeterModel::ReturnModel(meter->Model()) : nullptr;
    return model && model->Version() == 3;
}

bool ContainerControlMeterInfoRates::IsCloud() const
{
    const MeterPtr meter = MyMeter();
    return meter && meter->Type() == meters::Meter::TypeNimboMeterV3;
}

// Takes the Holidays and Overrides tabs away unless the model is known to be version 3. Calling it
// again is harmless, as the titles are no longer found.
void ContainerControlMeterInfoRates::OfferViewsByModel(const meters::Meter& meter)
{
    const auto model = meters::MeterModel::ReturnModel(meter.Model());
    if (model && model->Version() == 3)
        return;
    mChangingView = true;  // removing a segment changes neither the page nor the chosen view
    // Counts down because removeTab moves the later tabs to the left. Counting up, removing
    // Holidays at 2 would put Overrides at 2 while the loop went on to 3, and Overrides would
    // remain.
    for (int segment = ViewSwitcher->count() - 1; segment >= 0; --segment) {
        const QString title = ViewSwitcher->tabText(segment);
        if (title == CaptionHolidays() || title == CaptionOverrides())
            ViewSwitcher->removeTab(segment);
    }
    mChangingView = false;
}

// Collects the state of the pages into a plain form and leaves the decision to EnabledSetButtons.
// Any handler that changes a value held in this form has to call it, or a Set button keeps an
// outdated state.
void ContainerControlMeterInfoRates::UpdateSetButtons()
{
    Rules::RatesForm form;
    form.Read = bool(mShown);
    form.Cloud = IsCloud();
    form.Version3 = IsVersion3();
    const std::shared_ptr<Schedule> schedule = ReturnSelectedSchedule();
    // -1 means that no schedule is selected, which the rules can tell from a schedule with 0
    // periods.
    form.SelectedSchedulePeriods = schedule ? int(schedule->TimeOfUse.size()) : -1;
    for (int index = 0; index < 4; ++index)
        form.Seasons[index] = SeasonRows(index);
    for (int index = 0; index < 20; ++index)
        form.Holidays[index] = {PopupMenuHolidayMonth[index]->ListIndex(), PopupMenuHolidayDay[index]->ListIndex()};
    form.WeekendSchedule = PopupMenuWeekendsSchedule->ListIndex();
    form.HolidaySchedule = PopupMenuHolidaysSchedule->ListIndex();
    const Rules::SetButtons enabled = Rules::EnabledSetButtons(form);
    ButtonSetSchedule->setEnabled(enabled.Schedule);
    ButtonSetSeasons->setEnabled(enabled.Seasons);
    ButtonSetHolidays->setEnabled(enabled.Holidays);
    ButtonSetSchedules->setEnabled(enabled.Schedules);
}

// ---------------------------------------------------------------- display and collection

void ContainerControlMeterInfoRates::DisplayAllData(const std::shared_ptr<TimeOfUseData>& set)
{
    if (!set)
        return;
    // The views work on this copy; an accepted write reaches the meter's own set separately,
    // through KeepAccepted. Displaying a set again replaces the copy and drops schedule edits that
    // were not sent.
    mShown = Rules::CopyOf(*set);
    mFilling = true;
    {
        // Deleting and adding rows could raise SelectionChanged and run ListboxSchedule_Change on
        // a half-built list. The blocker ends with this inner block, before row 0 is selected
        // below.
        const QSignalBlocker quiet(ListboxSchedule);
        ListboxSchedule->DeleteAllRows();
        for (int n = 0; n < 6; ++n) {
            ListboxSchedule->AddRow(QStringLiteral("Schedule %1").arg(n + 1));
            // The tag is the schedule's place in mShown->Schedules, counted from 0, and
            // ReturnSchedule looks the schedule up by it.
            ListboxSchedule->SetRowTag(ListboxSchedule->LastIndex(), n);
        }
    }
    for (int index = 0; index < 4; ++index)
        if (mShown->Seasons[index])
            DisplaySeason(index, *mShown->Seasons[index]);
    ListboxSchedule->SetListIndex(0);
    ListboxSchedule_Change();  // shown even when row 0 was selected already
    // Other models have no tabs for these pages. A stored schedule id outside rows 0 to 6 becomes
    // -1 and shows no choice instead of a wrong schedule.
    if (IsVersion3()) {
        PopupMenuWeekendsSchedule->SetListIndex(RowFor(mShown->WeekendScheduleId, PopupMenuWeekendsSchedule));
        PopupMenuHolidaysSchedule->SetListIndex(RowFor(mShown->HolidayScheduleId, PopupMenuHolidaysSchedule));
        for (int index = 0; index < 20; ++index)
            if (mShown->Holidays[index])
                DisplayHolidayDate(index, *mShown->Holidays[index]);
    }
    mFilling = false;
    UpdateSetButtons();
}

void ContainerControlMeterInfoRates::DisplaySeason(int index, const Season& season)
{
    // The order is schedule, month, day. A changed schedule row puts the month back to January or
    // clears it, and a changed month rebuilds the days, so setting them in another order would
    // lose the stored date.
    PopupMenuSeasonsSchedule[index]->SetListIndex(RowFor(season.ScheduleId, PopupMenuSeasonsSchedule[index]));
    const QDate& date = season.Date;
    // The month menu counts from 0, so 15 April becomes month row 3 and, below, day row 14. An
    // invalid date shows the first month and the first day.
    PopupMenuSeasonsMonth[index]->SetListIndex(date.isValid() ? date.month() - 1 : 0);
    if (PopupMenuSeasonsDay[index]->RowCount() == 0)
        PopupMenuSeasonsMonth_Change(index);  // the month was shown already, its days not yet
    // A day the list lacks (29 February) shows the month's last day.
    PopupMenuSeasonsDay[index]->SetListIndex(
        date.isValid() ? std::min(date.day() - 1, PopupMenuSeasonsDay[index]->LastIndex()) : 0);
}

void ContainerControlMeterInfoRates::DisplayHolidayDate(int index, const HolidayDate& holiday)
{
    // The month comes first, as its change rebuilds the day list and moves it to day 1. Both lists
    // begin with Off, so 25 December is simply month row 12 and day row 25.
    PopupMenuHolidayMonth[index]->SetListIndex(RowFor(holiday.Month, PopupMenuHolidayMonth[index]));
    // A month without a row shows Off; a day past the month's end has no row chosen.
    if (PopupMenuHolidayMonth[index]->ListIndex() < 0)
        PopupMenuHolidayMonth[index]->SetListIndex(0);
    PopupMenuHolidayDay[index]->SetListIndex(RowFor(holiday.Day, PopupMenuHolidayDay[index]));
}

// The schedule returned is the one inside mShown, so a change made through the pointer edits the
// displayed data. Null comes back when nothing is shown, the row is out of range, the tag is not a
// number from 0 to 5, or that place holds no schedule; callers have to test for it.
std::shared_ptr<Schedule> ContainerControlMeterInfoRates::ReturnSchedule(int row) const
{
    if (!mShown || row < 0 || row >= ListboxSchedule->RowCount())
        return nullptr;
    bool ok = false;
    const int number = ListboxSchedule->RowTag(row).toInt(&ok);
    return ok && number >= 0 && number < 6 ? mShown->Schedules[number] : nullptr;
}

std::shared_ptr<Schedule> ContainerControlMeterInfoRates::ReturnSelectedSchedule() const
{
    return ReturnSchedule(ListboxSchedule->ListIndex());
}

// Passes the raw rows on, -1 for no choice. UpdateSetButtons and ReturnSeason both take them from
// here, so the button is judged by the same values that would be sent.
RatesPanelRules::SeasonRows ContainerControlMeterInfoRates::SeasonRows(int index) const
{
    return {PopupMenuSeasonsSchedule[index]->ListIndex(), PopupMenuSeasonsMonth[index]->ListIndex(),
            PopupMenuSeasonsDay[index]->ListIndex()};
}

std::shared_ptr<Season> ContainerControlMeterInfoRates::ReturnSeason(int index) const
{
    return Rules::SeasonOf(SeasonRows(index));
}

// Returns one entry for each of the four rows, in order, whatever SeasonOf makes of it. The
// position in the list is what ties an entry to its season, so none may be left out.
std::vector<std::shared_ptr<Season>> ContainerControlMeterInfoRates::ReturnSeasons() const
{
    std::vector<std::shared_ptr<Season>> seasons;
    for (int index = 0; index < 4; ++index)
        seasons.push_back(ReturnSeason(index));
    return seasons;
}

// As with the seasons, the position carries the meaning: entry 0 is Holiday 1 and entry 19 is
// Holiday 20.
std::vector<std::shared_ptr<HolidayDate>> ContainerControlMeterInfoRates::ReturnHolidays() const
{
    std::vector<std::shared_ptr<HolidayDate>> holidays;
    for (int index = 0; index < 20; ++index)
        holidays.push_back(
            Rules::HolidayOf({PopupMenuHolidayMonth[index]->ListIndex(), PopupMenuHolidayDay[index]->ListIndex()}));
    return holidays;
}

// ---------------------------------------------------------------- edits

void ContainerControlMeterInfoRates::ListboxSchedule_Change()
{
    const std::shared_ptr<Schedule> schedule = ReturnSelectedSchedule();
    if (schedule) {
        // The page has four period rows, so a longer schedule shows its first four periods. A
        // period that is null is skipped.
        for (std::size_t i = 0; i < schedule->TimeOfUse.size() && i < 4; ++i) {
            const auto& period = schedule->TimeOfUse[i];
            if (!period)
                continue;
            const QTime& start = period->StartTime;
            // The time is set before the tariff, because for tariff Off the handler called below
            // resets the field to 00:00 and disables it. Set afterwards, the stored time would
            // appear beside Off.
            TouSchedStartTimeContainer1->SetTime(int(i), TimeHMS(start.hour(), start.minute(), 0, TimeHMS::HourMode::Hr24));
            PopupMenuTimeOfUseRate[i]->SetListIndex(RowFor(period->Rate, PopupMenuTimeOfUseRate[i]));
            PopupMenuTimeOfUseRate_Change(int(i));  // the picker follows the tariff even when unchanged
        }
    }
    UpdateSetButtons();
}

void ContainerControlMeterInfoRates::PopupMenuTimeOfUseRate_Change(int index)
{
    const int rate = PopupMenuTimeOfUseRate[index]->ListIndex();
    const std::shared_ptr<Schedule> schedule = ReturnSelectedSchedule();
    const bool hasPeriod = schedule && index < int(schedule->TimeOfUse.size()) && schedule->TimeOfUse[index];
    // Stores the tariff in mShown at once, including 0 for Off. A row of -1 is not stored, so
    // displaying a tariff that has no row does not overwrite it.
    if (hasPeriod && rate >= 0)
        schedule->TimeOfUse[index]->Rate = rate;
    // Off, no chosen row and a row without a period behind it all close the time field.
    if (rate <= 0 || !hasPeriod) {
        // The period keeps its stored start time; the field shows 00:00.
        TouSchedStartTimeContainer1->SetTime(index, TimeHMS());
        TouSchedStartTimeContainer1->SetEnable(index, false);
    } else {
        TouSchedStartTimeContainer1->SetEnable(index, true);
    }
}

void ContainerControlMeterInfoRates::TouSchedStartTimeContainer1_TimeValueChanged(int index, qint64 hour, qint64 minute)
{
    // Writes the time into the selected schedule's period in mShown; 7:30 is stored with zero
    // seconds. The buttons need no update here, since their form holds no start times.
    const std::shared_ptr<Schedule> schedule = ReturnSelectedSchedule();
    if (schedule && index >= 0 && index < int(schedule->TimeOfUse.size()) && schedule->TimeOfUse[index])
        schedule->TimeOfUse[index]->StartTime = QTime(int(hour), int(minute));
}

void ContainerControlMeterInfoRates::PopupMenuSeasonsSchedule_Change(int index)
{
    PopupMenuBase* month = PopupMenuSeasonsMonth[index];
    // Off clears the date: a month row of -1 makes PopupMenuSeasonsMonth_Change empty the day
    // list. Any other row opens both menus and puts the month on January, which is why
    // DisplaySeason sets the stored month afterwards.
    if (PopupMenuSeasonsSchedule[index]->ListIndex() == 0) {
        month->setEnabled(false);
        month->SetListIndex(-1);
        PopupMenuSeasonsDay[index]->setEnabled(false);
    } else {
        month->setEnabled(true);
        month->SetListIndex(0);
        PopupMenuSeasonsDay[index]->setEnabled(true);
    }
    UpdateSetButtons();
}

void ContainerControlMeterInfoRates::PopupMenuSeasonsMonth_Change(int index)
{
    PopupMenuBase* day = PopupMenuSeasonsDay[index];
    // Noted before the rows go, so the day can be kept where the new month has it. With 30 days,
    // row 30 (the 31st) becomes row 29, and -1 after an empty list becomes row 0.
    const int before = day->ListIndex();
    day->RemoveAllRows();
    const int month = PopupMenuSeasonsMonth[index]->ListIndex();
    if (month < 0) {
        day->SetListIndex(-1);
        UpdateSetButtons();
        return;
    }
    const int days = Rules::SeasonDaysInMonth(month + 1);
    for (int d = 1; d <= days; ++d)
        day->AddRow(QString::number(d));
    day->SetListIndex(std::max(std::min(before, days - 1), 0));
    UpdateSetButtons();
}

void ContainerControlMeterInfoRates::PopupMenuHolidayMonth_Change(int index)
{
    PopupMenuBase* day = PopupMenuHolidayDay[index];
    const int month = PopupMenuHolidayMonth[index]->ListIndex();
    day->RemoveAllRows();
    day->AddRow(QStringLiteral("Off"));
    // The month row is passed without adding 1, unlike for the seasons, because row 0 is Off here.
    // For the same reason day 1 is row 1 and not row 0.
    const int days = Rules::HolidayDaysInMonth(month);
    for (int d = 1; d <= days; ++d)
        day->AddRow(QString::number(d));
    // A new month starts on its first day, whatever day was chosen before.
    day->setEnabled(month > 0);
    day->SetListIndex(month > 0 ? 1 : 0);
    UpdateSetButtons();
}

// ---------------------------------------------------------------- commands

void ContainerControlMeterInfoRates::ButtonSetSchedule_Action()
{
    // Testing the button's state keeps the rules of UpdateSetButtons in force however this action
    // is reached.
    if (!ButtonSetSchedule->isEnabled())
        return;
    std::array<int, 4> tariffs{};
    std::array<TimeHMS, 4> starts{};
    for (int i = 0; i < 4; ++i) {
        tariffs[i] = PopupMenuTimeOfUseRate[i]->ListIndex();
        // A period set to Off has a closed time field, so it goes into the check with a default
        // time and its tariff row of 0.
        if (tariffs[i] > 0)
            starts[i] = TouSchedStartTimeContainer1->GetTime(i);
    }
    // Checked before the password prompt, so nobody is asked for a password for a schedule that
    // will not be sent.
    const QString error = Rules::ScheduleError(tariffs, starts);
    if (!error.isEmpty()) {
        ShowMessage(error);
        return;
    }
    if (!ConfirmPassword())
        return;
    // Nothing is sent yet. TimerChangeSchedule_Action reads the selected row again when it runs.
    StartTimer(TimerChangeSchedule, true);
}

void ContainerControlMeterInfoRates::ButtonSetSeasons_Action()
{
    // The order of the test matters: a disabled button ends it before the password prompt appears.
    // The holiday and override buttons work alike.
    if (ButtonSetSeasons->isEnabled() && ConfirmPassword())
        StartTimer(TimerChangeSeasons, true);
}

void ContainerControlMeterInfoRates::ButtonSetHolidays_Action()
{
    if (ButtonSetHolidays->isEnabled() && ConfirmPassword())
        StartTimer(TimerChangeHolidays, true);
}

void ContainerControlMeterInfoRates::ButtonSetSchedules_Action()
{
    if (ButtonSetSchedules->isEnabled() && ConfirmPassword())
        StartTimer(TimerChangeSchedules, true);
}

void ContainerControlMeterInfoRates::SendWrite(std::shared_ptr<meters::MeterProtocol>& slot,
                                               const meters::MeterChange& change, RatesPanelRules::Write write)
{
    // The source name ties the result to its write: SourceOf makes it here and WriteOfSource turns
    // it back into the kind of write in HandleSocketEvent. Each kind also has its own protocol
    // slot.
    SendMeterChange(slot, change, Rules::SourceOf(write),
                    [this](const SocketEvent& result) { HandleSocketEvent(result); });
}

void ContainerControlMeterInfoRates::TimerChangeSchedule_Action()
{
    // When MeterIdle answers no, this call ends before mSent is touched, so the values noted for
    // an earlier write stay intact.
    if (!MeterIdle(TimerChangeSchedule))
        return;
    const int row = ListboxSchedule->ListIndex();
    const std::shared_ptr<Schedule> schedule = ReturnSchedule(row);
    if (!schedule || IsCloud()) {
        EndProcessing();  // nothing to send: the window does not wait for a result
        return;
    }
    mSent.ScheduleRow = row;
    // The copy separates what was sent from what is on screen. Edits made while the write is under
    // way then do not slip into the set that KeepAccepted updates.
    mSent.Schedule = Rules::CopyOf(schedule);
    meters::MeterChange change;
    change.What = meters::MeterChange::TimeOfUseSchedule;
    // The meter command counts schedules from 1, so row 2 is sent as 3, while mSent keeps the row
    // itself.
    change.Value = row + 1;
    change.NewSchedule = mSent.Schedule;
    SendWrite(mSocketChangeSchedule, change, Rules::Write::Schedule);
}

void ContainerControlMeterInfoRates::TimerChangeSeasons_Action()
{
    if (!MeterIdle(TimerChangeSeasons))
        return;
    // Built from the menus as they stand when the meter is idle, not when Set was pressed. The
    // command and mSent get the same list, so what is merged on success is what was sent.
    mSent.Seasons = ReturnSeasons();
    meters::MeterChange change;
    change.What = meters::MeterChange::TimeOfUseSeasons;
    change.Seasons = mSent.Seasons;
    SendWrite(mSocketChangeSeasons, change, Rules::Write::Seasons);
}

void ContainerControlMeterInfoRates::TimerChangeHolidays_Action()
{
    if (!MeterIdle(TimerChangeHolidays))
        return;
    mSent.Holidays = ReturnHolidays();
    meters::MeterChange change;
    change.What = meters::MeterChange::TimeOfUseHolidays;
    change.Holidays = mSent.Holidays;
    SendWrite(mSocketChangeHolidays, change, Rules::Write::Holidays);
}

void ContainerControlMeterInfoRates::TimerChangeSchedules_Action()
{
    if (!MeterIdle(TimerChangeSchedules))
        return;
    // The rows already are schedule numbers, with 0 for none. Weekend on Schedule 2 and holiday on
    // No Schedule send Value 2 and SecondValue 0; swapping the two fields would exchange the
    // overrides.
    mSent.WeekendSchedule = PopupMenuWeekendsSchedule->ListIndex();
    mSent.HolidaySchedule = PopupMenuHolidaysSchedule->ListIndex();
    meters::MeterChange change;
    change.What = meters::MeterChange::TimeOfUseSchedules;
    change.Value = mSent.WeekendSchedule;
    change.SecondValue = mSent.HolidaySchedule;
    SendWrite(mSocketChangeSchedules, change, Rules::Write::Schedules);
}

// ---------------------------------------------------------------- reading

void ContainerControlMeterInfoRates::Event_DisplayMeterInformation(const MeterPtr& meter)
{
    // A set the meter object already holds is shown without a new read. Otherwise the timer starts
    // one, and DisplayAllData follows when its result arrives.
    if (meter->LatestTimeOfUse) {
        DisplayAllData(meter->LatestTimeOfUse);
    } else if (!mReading && !TimerReadRates->isActive()) {
        // One read at a time: a display while one waits or runs starts no second one.
        StartTimer(TimerReadRates, true);
    }
    // Runs in both cases, so the tabs fit the model even while the first read is still waiting.
    OfferViewsByModel(*meter);
    UpdateSetButtons();
}

void ContainerControlMeterInfoRates::TimerReadRates_Action()
{
    if (!MeterIdle(TimerReadRates))
        return;
    const MeterPtr meter = MyMeter();
    // Raised before any command goes out, because the cloud branch below can report an error
    // within this same call and HandleSocketEvent lowers the flag. Set later, it would stay up and
    // block further reads.
    mReading = true;
    if (IsCloud()) {
        NimboGatewayCommand* cloud = CloudClient();
        auto* nimbo = dynamic_cast<meters::NimboMeter*>(meter.get());
        // Without a gateway command or a cloud meter object the read is reported as an error
        // result, so the message, the flag and EndProcessing take the usual path.
        if (!cloud || !nimbo) {
            HandleSocketEvent(SocketEvent::Error(kCloudRead, -1));
            return;
        }
        cloud->RequestMeterSettings(meter->Number(), nimbo->ApiKey());
        return;
    }
    // The factory is told whether the model is version 3. The result arrives under kRead, while
    // the cloud read above answers under kCloudRead.
    meters::MeterProtocolFactory* factory = meters::MeterProtocolFactory::Installed();
    RunProtocol(
        mSocketReadRates, factory ? factory->ReadTimeOfUse(meter, IsVersion3()) : nullptr, kRead, QString(),
        [](meters::MeterProtocol& protocol) { protocol.SendCommand(); },
        [this](const SocketEvent& result) { HandleSocketEvent(result); });
}

NimboGatewayCommand* ContainerControlMeterInfoRates::CloudClient()
{
    // Made at the first cloud read and then kept, so the signals are connected once. Connecting
    // them at each read would deliver one answer several times. A failed creation is tried again
    // at the next call.
    if (!mV3ReadRates) {
        mV3ReadRates = MeterInfoServices::MakeGatewayCommand(this);
        if (!mV3ReadRates)
            return nullptr;
        NimboGatewayCommand* cloud = mV3ReadRates.get();
        // The lambdas turn the gateway's signals into the same kind of event the local protocols
        // deliver, so HandleSocketEvent handles both. The source is set to kCloudRead here and the
        // signal's first argument is dropped.
        connect(cloud, &NimboGatewayCommand::Success, this, [this](const QString&, const QString& reply) {
            HandleSocketEvent(SocketEvent::Success(kCloudRead, reply));
        });
        connect(cloud, &NimboGatewayCommand::Error, this, [this](qint64 code, const QString&) {
            HandleSocketEvent(SocketEvent::Error(kCloudRead, code));
        });
        connect(cloud, &NimboGatewayCommand::Timeout, this,
                [this](const QString&) { HandleSocketEvent(SocketEvent::Timeout(kCloudRead)); });
    }
    return mV3ReadRates.get();
}

void ContainerControlMeterInfoRates::Event_Closing()
{
    // The cloud command exists only after a first cloud read, hence the test. The protocol slots
    // are released in the destructor instead.
    if (mV3ReadRates)
        mV3ReadRates->Disconnect();
}

// ---------------------------------------------------------------- results

void ContainerControlMeterInfoRates::HandleSocketEvent(const SocketEvent& event)
{
    const CommandSource& source = event.Source;
    // The flag is lowered before BeginResult, since that may give no meter and end the method.
    // Left up, it would keep Event_DisplayMeterInformation from starting another read.
    if (Owner() && (source.Is(kRead, CommandSource::LetterCase::Counts) || source.Is(kCloudRead, CommandSource::LetterCase::Counts)))
        mReading = false;
    const MeterPtr meter = BeginResult();
    if (!meter)
        return;
    const bool read = source.Is(kRead, CommandSource::LetterCase::Counts) || source.Is(kCloudRead, CommandSource::LetterCase::Counts);
    // Empty for a source that belongs to no write. A result that is neither read nor write passes
    // all branches and just ends the processing.
    const std::optional<Rules::WriteResult> change = Rules::WriteOfSource(source);

    if (event.Result == SocketEvent::Outcome::Success && read) {
        // A local payload already holds the set, and a cloud payload is text from which one is
        // built. A payload of another type yields a null pointer, and then both the stored set and
        // the display stay as they are.
        std::shared_ptr<TimeOfUseData> set;
        if (source.Is(kRead, CommandSource::LetterCase::Counts))
            set = event.Payload.value<std::shared_ptr<TimeOfUseData>>();
        else
            set = std::make_shared<TimeOfUseData>(meter->Number(), event.Payload.toString());
        if (set) {
            meter->LatestTimeOfUse = set;
            DisplayAllData(set);
        }
    } else if (event.Result == SocketEvent::Outcome::Error && (read || change)) {
        // The same code can be judged differently for a cloud read and for a local command, so the
        // rule is told which one answered.
        if (Rules::PasswordRefused(source.Is(kCloudRead, CommandSource::LetterCase::Counts), event.Code)) {
            ShowMessage(Rules::InvalidPasswordMessage());
            meter->SetPassword(-1);
        } else {
            // The write's text is used only when this is no read, and the condition of this branch
            // then guarantees that change has a value.
            ShowMessage(read ? Rules::ReadFailureMessage() : change->Failure);
        }
        // After a failed read the last known set is displayed again. After a failed write the
        // views are left alone, so the user's edits remain for another try.
        if (read && meter->LatestTimeOfUse)
            DisplayAllData(meter->LatestTimeOfUse);
    } else if (event.Result == SocketEvent::Outcome::Success && change) {
        // The meter's set takes what the meter accepted; the views already show it.
        if (meter->LatestTimeOfUse)
            Rules::KeepAccepted(*meter->LatestTimeOfUse, change->Kind, mSent);
        ShowMessage(change->Success);
        // Only the schedules page has start time fields, so the other writes have no graphics to
        // clear.
        if (change->Kind == Rules::Write::Schedule)
            TouSchedStartTimeContainer1->ClearAllTimeSelectGraphics();
    }
    // Each outcome with a meter present ends here; a timeout comes straight to this line. Leaving
    // earlier would keep the window waiting for a result.
    EndProcessing();
}

}  // namespace lumo::ui::meterinfo
