/*
 * Compares two periods of one meter reading as paired bars, with one page for the chart and one
 * for its options. Binding a meter runs Prepare, which either fills the menus from the settings
 * or, while the meter's differences are not ready, starts a repeated background check that binds
 * the meter again once they are. Each period has its own organizer and dataset: a menu change asks
 * the organizer for data, its signal brings the answer to ProcessData, and UpdateAxes then fits
 * the shared axes and repaints. Code that refills the menus brackets the work with Lock and Unlock
 * on both organizers, using the same label for each pair.
 */
#include "ui/main/dashboard/DashboardComparisonChartWidget.h"

#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/DashboardAxis.h"
#include "ui/controls/DashboardCartesianDataset.h"
#include "ui/controls/DashboardLineGraph.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/RizoroControl.h"
#include "ui/controls/TabOrder.h"
#include "ui/main/dashboard/ChartColorSelector.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/trace/LogTracers.h"
#include "core/util/ControlHelpers.h"
#include "core/util/StringUtils.h"
#include "meters/Meter.h"
#include "meters/NimboMeter.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"

#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace lumo::ui::main {

using controls::DashboardAxis;
using controls::DashboardCartesianDataset;
using controls::CrossPlatformControls::CrossPlatformLabel;
using controls::CrossPlatformControls::CrossPlatformPushButton;
using controls::CrossPlatformControls::CrossPlatformTextField;
namespace Rules = ComparisonChartRules;

namespace {

// These serve as the datasets' first colours, as the defaults behind the colour reset and as the
// fallback when the settings hold no number for a colour.
const QColor kColour1(0x97, 0xA2, 0x42);
const QColor kColour2(0xED, 0x95, 0x34);
// GetYLabel pairs these by index with its unit words, so a change of order here needs the same
// change there. The strings also go into the settings as the stored key.
const QStringList kEnergyKeys = {QStringLiteral("Total Kilowatt Hour"), QStringLiteral("Forward Kilowatt Hour"),
                                 QStringLiteral("Reverse Kilowatt Hour"), QStringLiteral("Net Kilowatt Hour")};
// The order carries meaning in GetYLabel: the index modulo 3 gives the pulse input, and an index
// below 3 selects the input unit rather than the output unit.
const QStringList kPulseKeys = {QStringLiteral("Pulse 1 Value"),     QStringLiteral("Pulse 2 Value"),
                                QStringLiteral("Pulse 3 Value"),     QStringLiteral("Pulse 1 Converted"),
                                QStringLiteral("Pulse 2 Converted"), QStringLiteral("Pulse 3 Converted")};
// GetYLabel recognises these by their "Din[" prefix, not by their place in the list.
const QStringList kDinKeys = {QStringLiteral("Din[1] Lifetime count"), QStringLiteral("Din[2] Lifetime count"),
                              QStringLiteral("Din[3] Lifetime count"), QStringLiteral("Din[4] Lifetime count")};
const QString kVeilText = QStringLiteral("Meter Data Is Still Processing");
constexpr int kGateCheckMs = 2000;

// A small canvas painted by its owner.
class PaintedArea final : public QWidget {
public:
    PaintedArea(QWidget* parent, std::function<void(QPainter&, const QRect&)> paint)
        : QWidget(parent), mPaint(std::move(paint))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The painter lives for this call alone, so the callback must finish its drawing before it
        // returns. The area it receives is in the canvas's own coordinates and starts at 0, 0.
        QPainter painter(this);
        mPaint(painter, rect());
    }

private:
    std::function<void(QPainter&, const QRect&)> mPaint;
};

// The progress wheel: twelve spokes, one darker, turning while shown.
class BusyWheel final : public QWidget {
public:
    explicit BusyWheel(QWidget* parent) : QWidget(parent)
    {
        setAccessibleName(QStringLiteral("Working"));
        mTurn.setInterval(80);
        // The step runs from 0 to 11 and wraps, so one full turn takes twelve ticks of 80 ms, just
        // under a second.
        QObject::connect(&mTurn, &QTimer::timeout, this, [this] {
            mStep = (mStep + 1) % 12;
            update();
        });
    }

protected:
    // The timer runs between show and hide alone, so a hidden wheel causes no repaints.
    void showEvent(QShowEvent*) override { mTurn.start(); }
    void hideEvent(QHideEvent*) override { mTurn.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With the origin in the centre, each spoke is drawn as the same upright line, and the
        // rotation by 30 degrees after it sets up the next; twelve turns make the full circle.
        painter.translate(width() / 2.0, height() / 2.0);
        const double radius = std::min(width(), height()) / 2.0;
        for (int i = 0; i < 12; ++i) {
            // The age is how many steps ago the spoke was the dark one, and adding 12 keeps the
            // remainder from going negative. At step 2, spoke 5 has age (2 - 5 + 12) % 12 = 9 and
            // alpha 255 - 162 = 93; the oldest, age 11, still has alpha 57.
            const int age = (mStep - i + 12) % 12;
            painter.setPen(QPen(QColor(0x40, 0x40, 0x40, 255 - age * 18), 2.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
            painter.rotate(30);
        }
    }

private:
    QTimer mTurn;
    int mStep = 0;
};

// Returns the control it was given, so creation, placement and assignment fit in one expression.
// Ownership stays with the Qt parent passed to the control's constructor.
template <class Control>
Control* Place(Control* control, int left, int top, int width, int height, const QString& name)
{
    control->setGeometry(left, top, width, height);
    control->setAccessibleName(name);
    return control;
}

// Cuts toward zero instead of rounding down: 2.9 gives 2 and -2.9 gives -2. The painting code uses
// it to turn measured text sizes into whole pixels.
int Whole(double value)
{
    return int(std::trunc(value));
}

}  // namespace

DashboardComparisonChartWidget::DashboardComparisonChartWidget(QWidget* parent)
    : DashboardWidget(parent), mFirstDataset(std::make_unique<DashboardCartesianDataset>()),
      mSecondDataset(std::make_unique<DashboardCartesianDataset>()),
      mVerticalAxis(std::make_unique<DashboardAxis>(true)), mHorizontalAxis(std::make_unique<DashboardAxis>(false)),
      mPanel(new QStackedWidget(this))
{
    mFirstDataset->SetForeColor(kColour1);
    mSecondDataset->SetForeColor(kColour2);
    mVerticalAxis->SetTicks(11);
    // A starting range until UpdateAxes sets the real one. Seven ticks over 1 to 31 fall five
    // apart: 1, 6, 11 and so on to 31.
    mHorizontalAxis->Min = 1;
    mHorizontalAxis->Max = 31;
    mHorizontalAxis->SetTicks(7);

    storage::LumoDatabase& database = *storage::LumoDatabase::GetInstance(true);
    for (int period = 1; period <= 2; ++period) {
        auto organizer = std::make_unique<DashboardComparisonChartOrganizer>(database);
        // The organizer's signals do not say which period they belong to, so each lambda adds its
        // own number. It is captured by value because the loop variable is gone when the signals
        // arrive.
        connect(organizer.get(), &DashboardComparisonChartOrganizer::SummariesAvailable, this,
                [this, period](const QString& prefix, const QString& firstDate,
                               const DashboardComparisonChartOrganizer::Summaries& summaries) {
                    ProcessData(period, prefix, firstDate, summaries);
                });
        connect(organizer.get(), &DashboardComparisonChartOrganizer::LookupStarted, this,
                [this, period] { OrganizerWorking(period, true); });
        connect(organizer.get(), &DashboardComparisonChartOrganizer::LookupComplete, this,
                [this, period] { OrganizerWorking(period, false); });
        mOrganizers[size_t(period - 1)] = std::move(organizer);
    }
    // Starting a running timer restarts it, so signals from both organizers within 10 ms of each
    // other lead to one ProgressTimerAction, which then sees the settled state.
    mProgressTimer.setSingleShot(true);
    mProgressTimer.setInterval(10);
    connect(&mProgressTimer, &QTimer::timeout, this, &DashboardComparisonChartWidget::ProgressTimerAction);
    mGateTimer.setInterval(kGateCheckMs);
    connect(&mGateTimer, &QTimer::timeout, this, &DashboardComparisonChartWidget::CheckGate);

    // Qt delivers the resize event for a hidden widget just before it is first shown. By then the
    // pages built below exist, which resizeEvent relies on.
    resize(792, 404);
    setFocusPolicy(Qt::NoFocus);
    auto* view = new QWidget;
    auto* edit = new QWidget;
    // The order fixes the page numbers: ShowView selects index 0 and ShowEdit index 1.
    mPanel->addWidget(view);
    mPanel->addWidget(ScrollingPage(edit, QSize(380, 305)));
    BuildViewPage(view);
    BuildEditPage(edit);

    connect(this, &DashboardWidget::PrepareMeter, this,
            [this](const std::shared_ptr<meters::Meter>& meter, const QJsonObject& settings) {
                Prepare(meter, settings);
            });
    connect(this, &DashboardWidget::CleanupMeter, this, [this](const std::shared_ptr<meters::Meter>&) { Cleanup(); });
}

DashboardComparisonChartWidget::~DashboardComparisonChartWidget()
{
    // Pairs with the registration made in Open; without it the notification centre could still
    // call Notify on a destroyed widget.
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

// The rows added here are starting values. PrepareMenus refills the years and MonthChange the
// days. Change signals are connected after the first selections, so building the page starts no
// lookup and saves nothing.
void DashboardComparisonChartWidget::BuildViewPage(QWidget* page)
{
    mUnitSelector = Place(new Menu(page), 20, 14, 110, 20, QStringLiteral("Unit"));
    // LoadUnitSelector assumes these three rows stand first and checks only what follows from row
    // 3, so both lists must stay the same in content and order.
    for (const char* unit : {"Months", "Days", "Hours"})
        mUnitSelector->AddRow(QString::fromLatin1(unit));
    mUnitSelector->SetListIndex(0);

    mChart = Place(new controls::RizoroKit::RizoroControl(page), 0, 66, 792, 338, QStringLiteral("Comparison chart"));
    mChart->ScrollSpeed = 20;
    mChart->setFocusPolicy(Qt::NoFocus);
    // Without tracking, Qt sends move events only while a button is held, and the hover tag would
    // not appear. The event filter then passes the pointer's position to SetMousePoint.
    mChart->setMouseTracking(true);
    mChart->installEventFilter(this);
    connect(mChart, &controls::RizoroKit::RizoroControl::Paint, this,
            [this](QPainter& painter, const QList<QRect>&, double, bool) { Paint(painter); });
    // As a child of the chart the wheel is placed in the chart's coordinates. The explicit hide
    // keeps it from appearing together with its parent.
    mProgress = new BusyWheel(mChart);
    mProgress->setGeometry(0, 0, 32, 32);
    mProgress->hide();

    // The row number is the month less one: March is row 2. The settings store that row, and
    // UpdateDataForPeriod adds one to get the month.
    const QStringList months = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    const int lefts[2] = {174, 450};
    for (int i = 0; i < 2; ++i) {
        const int period = i + 1;
        const QString name = period == 1 ? QStringLiteral("Period one") : QStringLiteral("Period two");
        mYear[size_t(i)] = Place(new Menu(page), lefts[i], 14, 70, 20, name + QStringLiteral(" year"));
        mYear[size_t(i)]->AddRow(QStringLiteral("2015"));
        mYear[size_t(i)]->SetListIndex(0);
        mMonth[size_t(i)] = Place(new Menu(page), lefts[i] + 72, 14, 65, 20, name + QStringLiteral(" month"));
        for (const QString& month : months)
            mMonth[size_t(i)]->AddRow(month);
        mMonth[size_t(i)]->SetListIndex(0);
        mDay[size_t(i)] = Place(new Menu(page), lefts[i] + 139, 14, 56, 20, name + QStringLiteral(" day"));
        for (int day = 1; day <= 6; ++day)
            mDay[size_t(i)]->AddRow(QString::number(day));
        mDay[size_t(i)]->SetListIndex(0);
        // Year and day go straight to PeriodChange, while the month has its own handler because it
        // must first refill the day menu.
        connect(mYear[size_t(i)], &Menu::Change, this, [this, period] { PeriodChange(period); });
        connect(mDay[size_t(i)], &Menu::Change, this, [this, period] { PeriodChange(period); });
        connect(mMonth[size_t(i)], &Menu::Change, this, [this, period] { MonthChange(period); });
    }
    mRefresh = Place(new CrossPlatformPushButton(QStringLiteral("Refresh"), page), 692, 15, 80, 20,
                     QStringLiteral("Refresh"));
    // Stays disabled until ProgressTimerAction finds neither organizer working.
    mRefresh->setEnabled(false);
    connect(mRefresh, &CrossPlatformPushButton::Action, this, [this] { UpdateData(true); });
    const int keyLefts[2] = {149, 426};
    for (int i = 0; i < 2; ++i) {
        // The colour is read when the area paints, not when it is built, so a new value in
        // mLastColour1 or mLastColour2 needs an update() to show. SetDatasetColour makes that
        // call.
        mColourKey[size_t(i)] = Place(new PaintedArea(page,
                                                      [this, i](QPainter& painter, const QRect& area) {
                                                          painter.fillRect(area, i == 0 ? mLastColour1 : mLastColour2);
                                                          painter.setPen(QColor(0x7F, 0x7F, 0x7F));
                                                          // A one-pixel outline reaches one pixel past the
                                                          // rectangle's width and height, so both are reduced
                                                          // by one to keep the right and bottom edges inside
                                                          // the area.
                                                          painter.drawRect(area.adjusted(0, 0, -1, -1));
                                                      }),
                                      keyLefts[i], 14, 19, 19,
                                      i == 0 ? QStringLiteral("Period one colour") : QStringLiteral("Period two colour"));
    }
    const int dowLefts[2] = {371, 648};
    for (int i = 0; i < 2; ++i) {
        mDow[size_t(i)] = Place(new PaintedArea(page,
                                                [this, i](QPainter& painter, const QRect&) {
                                                    // The strip has no background of its own.
                                                    painter.setPen(QColor(0x7F, 0x7F, 0x7F));
                                                    painter.setFont(font());
                                                    // Drawing at a point places the text's baseline, so
                                                    // the ascent is added to bring the top of the
                                                    // letters two pixels below the strip's edge.
                                                    painter.drawText(QPointF(0, painter.fontMetrics().ascent() + 2),
                                                                     mDowText[size_t(i)]);
                                                }),
                                dowLefts[i], 14, 32, 20,
                                i == 0 ? QStringLiteral("Period one weekday") : QStringLiteral("Period two weekday"));
    }
    mChartVariable = Place(new CrossPlatformLabel(QStringLiteral("Chart Variable"), page), 20, 46, 752, 20,
                           QStringLiteral("Chart variable"));
    QFont bold = mChartVariable->font();
    bold.setBold(true);
    mChartVariable->setFont(bold);
    mChartVariable->setAlignment(Qt::AlignCenter);

    controls::ChainTabOrder(
        {mUnitSelector, mYear[0], mMonth[0], mDay[0], mYear[1], mMonth[1], mDay[1], mRefresh});
    // Connected last, once the period menus exist, because the handler reads and refills them.
    connect(mUnitSelector, &Menu::Change, this, &DashboardComparisonChartWidget::UnitSelectorChange);
}

void DashboardComparisonChartWidget::BuildEditPage(QWidget* page)
{
    auto* label = Place(new CrossPlatformLabel(QStringLiteral("Reading Type:"), page), 20, 47, 88, 20,
                        QStringLiteral("Reading Type:"));
    mKeySelector = Place(new controls::PopupMenuBase(page), 120, 48, 201, 20, QStringLiteral("Reading Type"));
    label->setBuddy(mKeySelector);
    // Text and tag are the same here, but a substituted title may later replace the text. Lookups
    // and settings therefore work with the tag.
    for (const QString& key : kEnergyKeys)
        mKeySelector->AddValueWithRowTag(key, key);
    // The title follows the selection at once, even while editing. SelectedKey changes later, in
    // ShowView, so CancelChanges can still go back to the key in use.
    connect(mKeySelector, &Menu::Change, this, [this] { mChartVariable->setText(mKeySelector->currentText()); });

    // Group contents are placed in the widget's coordinates, less the group's origin.
    const auto inGroup = [](QWidget* control, const QPoint& origin, int left, int top, int width, int height) {
        // For example, with the origin at 20, 80, the first colour label at 24, 124 lands at 4, 44
        // inside its group.
        control->setGeometry(QRect(QPoint(left, top) - origin, QSize(width, height)));
    };
    auto* colours = new controls::LumoGroupBox(page);
    colours->Caption = QStringLiteral("Chart Colors");
    colours->setGeometry(20, 80, 350, 106);
    colours->setAccessibleName(QStringLiteral("Chart Colors"));
    ChartColorSelector::AddHeadings(colours, QPoint(90, 103) - QPoint(20, 80));
    const int rowTops[2] = {123, 152};
    const QColor defaults[2] = {kColour1, kColour2};
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("Color %1").arg(i + 1);
        auto* rowLabel = new CrossPlatformLabel(name + QLatin1Char(':'), colours);
        inGroup(rowLabel, QPoint(20, 80), 24, rowTops[i] + 1 - (i == 1 ? 1 : 0), 59, 20);
        rowLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* selector = new ChartColorSelector(colours);
        inGroup(selector, QPoint(20, 80), 90, rowTops[i], 268 + i, 24);
        selector->SetRowName(name);
        const QColor fallback = defaults[i];
        // The callback keeps its own copy of the colour, because the array of defaults ends with
        // this function while the selector may ask for its default at any later time.
        selector->DefaultColor.Set([fallback] { return fallback; });
        mColorSelectors[size_t(i)] = selector;
    }
    // One reset button serves both colours: it belongs to the second selector, and its reset is
    // passed on to the first.
    connect(mColorSelectors[1], &ChartColorSelector::Open, this, [this] { mColorSelectors[1]->SetHasResetButton(true); });
    connect(mColorSelectors[1], &ChartColorSelector::WasReset, this, [this] { mColorSelectors[0]->Reset(); });

    auto* multiDay = new controls::LumoGroupBox(page);
    multiDay->Caption = QStringLiteral("Multi-day Period Menu Items");
    multiDay->setGeometry(20, 195, 350, 100);
    multiDay->setAccessibleName(QStringLiteral("Multi-day Period Menu Items"));
    const int tops[2] = {224, 253};
    const int nameLefts[2] = {66, 65};
    for (int i = 0; i < 2; ++i) {
        auto* item = new CrossPlatformLabel(QStringLiteral("Item:"), multiDay);
        inGroup(item, QPoint(20, 195), 23, tops[i] + 1, 38, 20);
        item->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* nameField = new CrossPlatformTextField(multiDay);
        inGroup(nameField, QPoint(20, 195), nameLefts[i], tops[i], 150, 22);
        nameField->setAccessibleName(QStringLiteral("Item %1 name").arg(i + 1));
        item->setBuddy(nameField);
        auto* periodLabel = new CrossPlatformLabel(QStringLiteral("Period:"), multiDay);
        inGroup(periodLabel, QPoint(20, 195), 227, tops[i] + 1, 46, 20);
        auto* lengthField = new controls::NumberField(multiDay);
        inGroup(lengthField, QPoint(20, 195), 276, tops[i], 43, 22);
        lengthField->setAccessibleName(QStringLiteral("Item %1 days").arg(i + 1));
        lengthField->AllowDecimals = false;
        periodLabel->setBuddy(lengthField);
        auto* days = new CrossPlatformLabel(QStringLiteral("days"), multiDay);
        inGroup(days, QPoint(20, 195), 325, tops[i] + 1, 34, 20);
        // The colour is a hint and blocks nothing. Whether an item enters the unit menu is decided
        // in LoadUnitSelector.
        const auto colourText = [](QWidget* field, bool wrong) {
            QPalette palette = field->palette();
            palette.setColor(QPalette::Text, wrong ? QColor(0xFF, 0, 0) : QColor(0, 0, 0));
            field->setPalette(palette);
        };
        // textChanged is also raised when code sets a different text, so values written by Prepare
        // or CancelChanges are coloured by the same rule as typed ones.
        connect(nameField, &QLineEdit::textChanged, this, [nameField, colourText](const QString& text) {
            colourText(nameField, Rules::NameFieldIsWrong(text));
        });
        connect(lengthField, &QLineEdit::textChanged, this, [lengthField, colourText](const QString& text) {
            colourText(lengthField, Rules::DaysFieldIsWrong(text));
        });
        mMultiDayName[size_t(i)] = nameField;
        mMultiDayLength[size_t(i)] = lengthField;
    }
    controls::ChainTabOrder({mKeySelector, mColorSelectors[0]->SelectButton(),
                             mColorSelectors[1]->SelectButton(), mColorSelectors[1]->ResetButton(),
                             mMultiDayName[0], mMultiDayLength[0], mMultiDayName[1], mMultiDayLength[1]});
}

// --- lifecycle ---

void DashboardComparisonChartWidget::showEvent(QShowEvent* event)
{
    DashboardWidget::showEvent(event);
    // Show events come each time the widget is shown again, which is why Open keeps its own guard.
    Open();
}

// Runs its body once per widget, so that repeated shows neither unlock the organizers a second
// time nor register for Meter_Edited again.
void DashboardComparisonChartWidget::Open()
{
    if (mOpened)
        return;
    mOpened = true;
    mOrganizers[0]->Unlock(QStringLiteral("DashboardComparisonChartWidget.Open-1"));
    mOrganizers[1]->Unlock(QStringLiteral("DashboardComparisonChartWidget.Open-2"));
    core::NotificationCenterSingleton::NotificationManager().AddReceiver<core::Notifications::Meter_Edited>(
        this);
}

void DashboardComparisonChartWidget::resizeEvent(QResizeEvent* event)
{
    DashboardWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    mPanel->setGeometry(0, 0, w, h);
    // The top 66 pixels hold the menus and the title. The limit at zero keeps a very low frame
    // from giving the chart a negative height.
    mChart->setGeometry(0, 66, w, std::max(0, h - 66));
    // The order matters: PlaceRefresh measures the right edges of the second period's controls,
    // which PlacePeriodTwo has just moved.
    PlacePeriodTwo();
    PlaceRefresh();
    // The wheel sits in the middle of the chart.
    mProgress->move(mChart->width() / 2 - mProgress->width() / 2, mChart->height() / 2 - mProgress->height() / 2);
}

// Lays out the row with the wide gap first, measures where it ends and, if that is too far right,
// lays it out again with a smaller gap. It must run again whenever the unit changes which menus
// are shown.
void DashboardComparisonChartWidget::PlacePeriodTwo()
{
    // The second period follows the first, 18 pixels on; in a narrow frame the gap narrows (to 6)
    // so that the second weekday, the row's last text, stays inside the chart.
    const bool months = mMonth[0]->isHidden();
    // isHidden reports the menu's own hidden state. isVisible would also be false while the window
    // itself is not shown, and the layout would then be wrong.
    const bool days = !months && mDay[0]->isHidden();
    const int right = months ? mYear[0]->x() + mYear[0]->width()
                             : (days ? mMonth[0]->x() + mMonth[0]->width() : mDow[0]->x() + mDow[0]->width());
    // Seven dates in a row cover each weekday once. Measuring the widest name, not the current
    // one, keeps the row from shifting when another day is chosen.
    int widestWeekday = 0;
    const QFontMetrics metrics(font());
    for (int day = 0; day < 7; ++day)
        widestWeekday = std::max(
            widestWeekday, metrics.horizontalAdvance(Rules::WeekdayAbbreviation(QDate(2026, 1, 4).addDays(day))));
    // Each control takes its position from the one moved just before it, so these moves must stay
    // in left-to-right order. The result is the right edge of what the unit shows.
    const auto place = [&](int gap) {
        mColourKey[1]->move(right + gap, mColourKey[1]->y());
        mYear[1]->move(mColourKey[1]->x() + mColourKey[1]->width() + 6, mYear[1]->y());
        mMonth[1]->move(mYear[1]->x() + mYear[1]->width() + 6, mMonth[1]->y());
        mDay[1]->move(mMonth[1]->x() + mMonth[1]->width() + 6, mDay[1]->y());
        mDow[1]->move(mDay[1]->x() + mDay[1]->width() + 6, mDow[1]->y());
        if (months)
            return mYear[1]->x() + mYear[1]->width();
        return days ? mMonth[1]->x() + mMonth[1]->width() : mDow[1]->x() + widestWeekday;
    };
    // The row moves as one piece, so each pixel taken from the gap moves the end by one. In a
    // frame 792 wide, an end at 800 is 9 too far and gives a gap of 9; an end at 806 would give 3,
    // which is raised to 6.
    const int overflow = place(18) - (width() - 1);
    if (overflow > 0)
        place(std::max(6, 18 - overflow));
}

void DashboardComparisonChartWidget::PlaceRefresh()
{
    // Refresh keeps to the right of the period row. In a frame too narrow for both, it moves down
    // beside the chart's title, so that it never covers the second period's menus.
    int reach = 0;
    // Hidden menus keep their old geometry, so they are skipped; otherwise they would push Refresh
    // down for no visible reason.
    for (const QWidget* control : {static_cast<QWidget*>(mYear[1]), static_cast<QWidget*>(mMonth[1]),
                                   static_cast<QWidget*>(mDay[1]), mDow[1]})
        if (!control->isHidden())
            reach = std::max(reach, control->x() + control->width());
    // Keeps the button's left edge 100 pixels from the right side. At width 792 that is 692, and a
    // full row with the 18 pixel gap ends at 687, so with the 4 pixels of clearance both fit.
    const int x = width() - (792 - 692);
    const bool fits = x >= reach + 4;
    mRefresh->move(x, fits ? 15 : mChartVariable->y());
    // The title begins at 20 and normally leaves 20 free on the right. When Refresh shares its
    // line, it gives up 100 more: at width 600 it ends at 480, and the button begins at 500.
    mChartVariable->resize(std::max(0, width() - 40 - (fits ? 0 : 100)), mChartVariable->height());
}

// Gives the reading type menu its plain rows even when Prepare stops at the gate, so the edit page
// is usable meanwhile. Substituted titles and pulse rows come later in Prepare.
void DashboardComparisonChartWidget::SetupMeterDependentUI(const meters::Meter& meter)
{
    mKeySelector->RemoveAllRows();
    for (const QString& key : meter.IsZTower() ? kDinKeys : kEnergyKeys)
        mKeySelector->AddValueWithRowTag(key, key);
}

// Can run twice for one binding: the first time it may stop at the gate, and GateAnswered then
// binds the meter again, which passes.
void DashboardComparisonChartWidget::Prepare(const std::shared_ptr<meters::Meter>& meter, const QJsonObject& settings)
{
    SetupMeterDependentUI(*meter);
    // A NimboMeter needs no check of the local differences and passes the gate at once.
    const bool cloud = dynamic_cast<const meters::NimboMeter*>(meter.get()) != nullptr;
    // The id left by GateAnswered is good for one pass. It is cleared right after this test, so a
    // later binding of the same meter is checked anew.
    mEnabled = cloud || mReadyMeterId == meter->PersistentObjectInterface_Id();
    mReadyMeterId = -1;
    if (!mEnabled) {
        // The check runs beside the window; its answer binds the meter again once the
        // differences are done, and the timer asks again while they are not.
        mVeiled = false;
        mChart->Invalidate(true);
        // Asked at once, so that a meter that is ready does not wait for the first timer tick two
        // seconds later.
        AskGate(*meter);
        mGateTimer.start();
        return;
    }
    mGateTimer.stop();
    // Selecting rows below can raise Change signals, each of which may ask for data from menus
    // that are half restored. The locks stay on until both periods have been asked for with their
    // final values.
    mOrganizers[0]->Lock(QStringLiteral("DashboardComparisonChartWidget.PrepareMeter-1"));
    mOrganizers[1]->Lock(QStringLiteral("DashboardComparisonChartWidget.PrepareMeter-2"));

    mKeySelector->RemoveAllRows();
    // Cleared first, so the titles of a previously bound meter cannot remain when this one has
    // none.
    mSubs.reset();
    if (meter->IsZTower()) {
        // The cast can fail even where IsZTower holds. mSubs then stays null, and the keys
        // themselves serve as titles.
        if (const auto* device = dynamic_cast<const ztower::LocalMeterZTower*>(meter.get()))
            mSubs = device->GetSubstitutions();
        for (const QString& key : kDinKeys)
            mKeySelector->AddValueWithRowTag(mSubs ? mSubs->TitleForKey(key) : key, key);
    } else {
        QStringList keys = kEnergyKeys;
        if (meter->hasPulseCounts())
            keys << kPulseKeys;
        for (const QString& key : keys)
            mKeySelector->AddValueWithRowTag(key, key);
    }

    // Goes through a 64-bit integer because a direct conversion of a negative double to an
    // unsigned type is undefined. Only the low 24 bits count: 9937474 is 0x97A242, and -1 becomes
    // white.
    const auto colour = [&settings](const char* name, const QColor& fallback) {
        const QJsonValue value = settings.value(QLatin1String(name));
        if (!value.isDouble())
            return fallback;
        const quint32 rgb = quint32(qint64(value.toDouble()));
        return QColor::fromRgb(rgb & 0xFFFFFF);
    };
    // Set before SetDatasetColour is called, because the colour keys paint from these fields.
    mLastColour1 = colour("CompChartColor1", kColour1);
    mLastColour2 = colour("CompChartColor2", kColour2);
    mColorSelectors[0]->SetColour(mLastColour1);
    mColorSelectors[1]->SetColour(mLastColour2);
    SetDatasetColour(1, mLastColour1);
    SetDatasetColour(2, mLastColour2);

    const QString names[2] = {QStringLiteral("Weeks"), QStringLiteral("14 Days")};
    const qint64 lengths[2] = {7, 14};
    for (int i = 0; i < 2; ++i) {
        const QString nameKey = QStringLiteral("multiDayMenuItem%1").arg(i);
        const QString lengthKey = QStringLiteral("multiDayPeriod%1").arg(i);
        // The test is for presence, not content: a stored empty name stays empty, and only a
        // missing entry brings the default.
        mMultiDayName[size_t(i)]->setText(settings.contains(nameKey) ? settings.value(nameKey).toString() : names[i]);
        mMultiDayLength[size_t(i)]->SetValue(
            settings.contains(lengthKey) ? qint64(settings.value(lengthKey).toDouble()) : lengths[i]);
        mMultiDayLength[size_t(i)]->AllowDecimals = false;
    }
    // Must follow the two fields above, which it reads, and come before the unit is selected,
    // since the stored unit may be one of these multi-day names.
    LoadUnitSelector();

    // Without stored dates, period one falls back to yesterday and period two to today, which
    // under the default unit compares the hours of both days.
    const QDate today = QDate::currentDate();
    const QDate yesterday = today.addDays(-1);
    SelectedKey = settings.contains(QLatin1String("Key")) ? settings.value(QLatin1String("Key")).toString()
                                                           : QStringLiteral("Total Kilowatt Hour");
    SelectedUnit = settings.value(QLatin1String("Unit")).toString(QStringLiteral("Hours"));
    core::PopupMenuExtensions::SelectByTag(static_cast<QComboBox*>(mKeySelector), QVariant(SelectedKey));
    mChartVariable->setText(mKeySelector->currentText());
    // Selecting the row can raise Change, and UnitSelectorChange then overwrites SelectedUnit. The
    // copy keeps the wanted name through the call.
    const QString unit = SelectedUnit;
    core::PopupMenuExtensions::SelectByValue(static_cast<QComboBox*>(mUnitSelector), unit);

    // Year, month and day must be restored in this order: the month's change refills the day menu,
    // using the year for its length, and a day set earlier would be lost. For 5 March the fallback
    // rows are 2 and 4.
    const auto restorePeriod = [&](int i, const char* prefix, const QDate& fallback) {
        const QString p = QLatin1String(prefix);
        const QString year = settings.value(p + QStringLiteral("Year")).toString(QString::number(fallback.year()));
        core::PopupMenuExtensions::SelectByValue(static_cast<QComboBox*>(mYear[size_t(i)]), year);
        mMonth[size_t(i)]->SetListIndex(
            int(settings.value(p + QStringLiteral("Month")).toInteger(fallback.month() - 1)));
        mDay[size_t(i)]->SetListIndex(int(settings.value(p + QStringLiteral("Day")).toInteger(fallback.day() - 1)));
    };
    restorePeriod(0, "PeriodOne", yesterday);
    restorePeriod(1, "PeriodTwo", today);
    // Both periods are asked for this meter whether or not a menu moved: a menu that keeps its
    // row raises no change, and what waits from an earlier binding is replaced, never shown.
    UpdateDataForPeriod(1, false);
    UpdateDataForPeriod(2, false);

    // Released with the labels used above, after both requests have been made.
    mOrganizers[0]->Unlock(QStringLiteral("DashboardComparisonChartWidget.PrepareMeter-1"));
    mOrganizers[1]->Unlock(QStringLiteral("DashboardComparisonChartWidget.PrepareMeter-2"));
    mChart->Invalidate(true);
}

// Runs on each tick of the gate timer and ends the polling itself once the widget has no meter or
// the gate is open.
void DashboardComparisonChartWidget::CheckGate()
{
    const auto meter = Meter();
    if (!meter || mEnabled) {
        mGateTimer.stop();
        return;
    }
    // One check may take longer than the interval, so no second one starts while an answer is
    // still due.
    if (!mGateAsked)
        AskGate(*meter);
}

void DashboardComparisonChartWidget::AskGate(const meters::Meter& meter)
{
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(false);
    // Once the database has closed (the quit closes it before the windows go), the check would
    // open the file again beside its close.
    if (!database || !database->IsConnected())
        return;
    // Set only once the check will really run. After the early return above it stays false, so the
    // next tick tries again.
    mGateAsked = true;
    // The number identifies this check. Cleanup and later checks raise the counter, which turns an
    // answer still on its way into one to be ignored.
    const quint64 request = ++mGateRequest;
    // The id and the file name are read here, so the worker uses neither the meter nor the shared
    // database object.
    const qint64 meterId = meter.PersistentObjectInterface_Id();
    const QString file = database->DatabaseFile();
    // The widget may be destroyed while the worker runs, which empties this pointer. It is tested
    // after the return to the main thread, where widgets live, and not in the worker.
    const QPointer<DashboardComparisonChartWidget> self(this);
    storage::StorageWorkers::Run([self, request, meterId, file] {
        QString error;
        // There are three results: true or false when the check worked, and no value when it
        // failed, with the reason in error.
        const std::optional<bool> ready = storage::LumoDatabase::DeltasReadyForMeter(file, meterId, &error);
        storage::StorageWorkers::PostToMain([self, request, meterId, ready, error] {
            if (self)
                self->GateAnswered(request, meterId, ready, error);
        });
    });
}

void DashboardComparisonChartWidget::GateAnswered(quint64 request, qint64 meterId, std::optional<bool> ready,
                                                  const QString& error)
{
    if (request != mGateRequest)
        return;  // asked for another binding
    // Cleared after the number has matched, so that an outdated answer cannot release the flag of
    // a newer check.
    mGateAsked = false;
    const auto meter = Meter();
    // The flag must be free before this test: when the answer no longer applies, the next check
    // can still start.
    if (!meter || mEnabled || meter->PersistentObjectInterface_Id() != meterId)
        return;
    // A check that fails keeps the veil and is traced once for each new reason.
    if (!ready && error != mGateError)
        core::LogTracers::DashBrdCompChartOrgGrpTrc().Error(
            QStringLiteral("DashboardComparisonChartWidget.GateAnswered"),
            QStringLiteral("the differences of meter {0} could not be checked: {1}"), meter->Number(), error);
    // An answer that worked clears the reason, so the same failure is traced again if it returns
    // later.
    mGateError = ready ? QString() : error;
    if (ready.value_or(false)) {
        mGateTimer.stop();
        // Must be set before SetMeter, since Prepare compares it with the meter's id to let the
        // new binding through.
        mReadyMeterId = meterId;
        SetMeter(meter);  // binds again: the settings are restored and both periods fetched
        return;
    }
    // The veil goes up with the first answer that is not a yes, so a meter that turns out to be
    // ready never shows it. Later answers of the same kind cause no repaint.
    if (!mVeiled) {
        mVeiled = true;
        mChart->Invalidate(true);
    }
}

// Leaves nothing of the old meter to arrive late: the polling stops, running lookups are cancelled
// and waiting ones dropped, and both datasets are emptied.
void DashboardComparisonChartWidget::Cleanup()
{
    mGateTimer.stop();
    // Makes the answer to a check still running outdated. The flag is cleared as well, because
    // that answer will no longer do it.
    ++mGateRequest;
    mGateAsked = false;
    for (const auto& organizer : mOrganizers) {
        organizer->Cancel();
        organizer->DropWaiting();  // a lookup of the meter that goes never runs for the next one
    }
    mFirstDataset->Reset();
    mSecondDataset->Reset();
    UpdateAxes();
}

// Does more than collect values: it also takes over the picked colours, recolours the bars and
// keys, and brings the edited multi-day items into the unit menu.
QJsonObject DashboardComparisonChartWidget::Settings()
{
    QJsonObject settings;
    settings.insert(QStringLiteral("chartType"), ChartType());
    const QVariant key = mKeySelector->ReturnSelectedRowTagValue();
    // With no row selected, the key is stored as a JSON null and not as an empty text.
    settings.insert(QStringLiteral("Key"), key.isValid() ? QJsonValue(key.toString()) : QJsonValue());
    settings.insert(QStringLiteral("Unit"), mUnitSelector->currentText());
    const char* prefixes[2] = {"PeriodOne", "PeriodTwo"};
    for (int i = 0; i < 2; ++i) {
        const QString p = QLatin1String(prefixes[i]);
        settings.insert(p + QStringLiteral("Year"), mYear[size_t(i)]->currentText());
        // Month and day are stored as row numbers starting at zero, the year as its text;
        // restorePeriod in Prepare reads them the same way. 5 March is stored as 2 and 4.
        settings.insert(p + QStringLiteral("Month"), mMonth[size_t(i)]->ListIndex());
        settings.insert(p + QStringLiteral("Day"), mDay[size_t(i)]->ListIndex());
    }
    // From here on the picked colours are the ones CancelChanges returns to.
    mLastColour1 = mColorSelectors[0]->Colour();
    mLastColour2 = mColorSelectors[1]->Colour();
    settings.insert(QStringLiteral("CompChartColor1"), qint64(mLastColour1.rgb() & 0xFFFFFF));
    settings.insert(QStringLiteral("CompChartColor2"), qint64(mLastColour2.rgb() & 0xFFFFFF));
    SetDatasetColour(1, mLastColour1);
    SetDatasetColour(2, mLastColour2);
    for (int i = 0; i < 2; ++i) {
        settings.insert(QStringLiteral("multiDayMenuItem%1").arg(i), mMultiDayName[size_t(i)]->text());
        // The length passes through an unsigned 32-bit value, so -1 would be stored as 4294967295.
        // LoadUnitSelector narrows it to a signed one again, and the item fails its range test.
        settings.insert(QStringLiteral("multiDayPeriod%1").arg(i),
                        qint64(quint32(mMultiDayLength[size_t(i)]->Value().toLongLong())));
    }
    // Edited items reach the unit menu here or in Prepare, not while they are being typed.
    LoadUnitSelector();
    return settings;
}

void DashboardComparisonChartWidget::CancelChanges()
{
    mColorSelectors[0]->SetColour(mLastColour1);
    mColorSelectors[1]->SetColour(mLastColour2);
    // The chart goes on with the reading type it shows, not the one picked and cancelled.
    core::PopupMenuExtensions::SelectByTag(static_cast<QComboBox*>(mKeySelector), QVariant(SelectedKey));
    mChartVariable->setText(mKeySelector->currentText());
    // The texts are valid only between ShowEdit and ShowView, hence the flag in the loop's
    // condition. Restoring text rather than a number brings back even an entry that was marked
    // wrong.
    for (size_t i = 0; mEditStarted && i < 2; ++i) {
        mMultiDayName[i]->setText(mEditStartName[i]);
        mMultiDayLength[i]->setText(mEditStartLength[i]);
    }
}

void DashboardComparisonChartWidget::ShowEdit()
{
    // Taken before the page appears, so that the user's typing cannot be part of what a cancel
    // restores.
    for (size_t i = 0; i < 2; ++i) {
        mEditStartName[i] = mMultiDayName[i]->text();
        mEditStartLength[i] = mMultiDayLength[i]->text();
    }
    mEditStarted = true;
    mPanel->setCurrentIndex(1);
}

void DashboardComparisonChartWidget::ShowView()
{
    mEditStarted = false;
    // This is where a reading type picked on the edit page takes effect. The datasets are then
    // requested again, without saving, because their values belong to the old key.
    SelectedKey = mKeySelector->ReturnSelectedRowTagValue().toString();
    UpdateData(false);
    mPanel->setCurrentIndex(0);
}

bool DashboardComparisonChartWidget::IsWorking() const
{
    return mOrganizers[0]->IsWorking() || mOrganizers[1]->IsWorking();
}

const DashboardCartesianDataset& DashboardComparisonChartWidget::Dataset(int period) const
{
    // Period 1 is the first dataset; any other number gives the second.
    return period == 1 ? *mFirstDataset : *mSecondDataset;
}

// Callers set mLastColour1 or mLastColour2 first: the dataset takes the colour passed in, but the
// key beside the menus repaints from those fields.
void DashboardComparisonChartWidget::SetDatasetColour(int period, const QColor& colour)
{
    (period == 1 ? mFirstDataset : mSecondDataset)->SetForeColor(colour);
    mColourKey[size_t(period - 1)]->update();
}

// --- key, unit and periods ---

void DashboardComparisonChartWidget::UnitSelectorChange()
{
    SelectedUnit = mUnitSelector->ListIndex() >= 0 ? mUnitSelector->currentText() : QString();
    // The menus come first: their changes ask for the data of the new unit, while UpdateAxes
    // already fits the categories to it before the answers arrive.
    PrepareMenus();
    UpdateAxes();
}

// Rebuilds the period menus for the current unit and keeps the chosen dates. The steps depend on
// each other: remember, clear, show or hide, lay out, then restore year, month and day.
void DashboardComparisonChartWidget::PrepareMenus()
{
    mOrganizers[0]->Lock(QStringLiteral("DashboardComparisonChartWidget.PrepareMenus-1"));
    mOrganizers[1]->Lock(QStringLiteral("DashboardComparisonChartWidget.PrepareMenus-2"));
    const int thisYear = QDate::currentDate().year();
    // Read before anything is cleared. Setting the month to -1 makes MonthChange empty the day
    // menu, so the row it remembers by itself is lost by the time the days are filled again.
    int years[2];
    int months[2];
    int dayRows[2]; // -1 where the day menu is hidden and empty
    for (int i = 0; i < 2; ++i) {
        years[i] = mYear[size_t(i)]->currentText().toInt();
        months[i] = mMonth[size_t(i)]->ListIndex();
        dayRows[i] = mDay[size_t(i)]->ListIndex();
    }
    // With no year selected, UpdateDataForPeriod returns before it saves, so the cleared months
    // that follow cannot be stored as the user's choice.
    for (int i = 0; i < 2; ++i)
        mYear[size_t(i)]->RemoveAllRows();
    // A menu that keeps its row raises no change. Going to -1 first makes the later selection a
    // real one, which runs MonthChange and fills the days.
    for (int i = 0; i < 2; ++i)
        mMonth[size_t(i)]->SetListIndex(-1);
    // Newest year first, down to and including 2014; in 2024 that makes eleven rows.
    for (int year = thisYear; year >= 2014; --year)
        for (int i = 0; i < 2; ++i)
            mYear[size_t(i)]->AddRow(QString::number(year));

    // A multi-day unit matches neither name, so it shows the month, the day and the weekday just
    // as Hours does.
    const bool months_ = SelectedUnit.compare(QLatin1String("Months"), Qt::CaseInsensitive) == 0;
    const bool days = SelectedUnit.compare(QLatin1String("Days"), Qt::CaseInsensitive) == 0;
    for (int i = 0; i < 2; ++i) {
        // Must happen before the months are restored, because MonthChange fills the day menu only
        // if it is not hidden.
        mMonth[size_t(i)]->setVisible(!months_);
        mDay[size_t(i)]->setVisible(!months_ && !days);
        mDow[size_t(i)]->setVisible(!months_ && !days);
    }
    // Both calls read which menus are hidden, so they follow the change of visibility.
    PlacePeriodTwo();
    PlaceRefresh();

    // The year goes before the month: the length of February depends on it.
    for (int i = 0; i < 2; ++i)
        core::PopupMenuExtensions::SelectByValue(static_cast<QComboBox*>(mYear[size_t(i)]), QString::number(years[i]));
    for (int i = 0; i < 2; ++i)
        mMonth[size_t(i)]->SetListIndex(months[i]);
    // A day chosen under one unit with days (hours, a run of days) stays the period's day under
    // the other: the two periods are the user's, also when both lie in one month.
    for (int i = 0; i < 2; ++i)
        if (dayRows[i] > 0 && !mDay[size_t(i)]->isHidden() && mDay[size_t(i)]->RowCount() > 0)
            mDay[size_t(i)]->SetListIndex(std::min(dayRows[i], mDay[size_t(i)]->RowCount() - 1));
    mOrganizers[0]->Unlock(QStringLiteral("DashboardComparisonChartWidget.PrepareMenus-1"));
    mOrganizers[1]->Unlock(QStringLiteral("DashboardComparisonChartWidget.PrepareMenus-2"));
    update();
}

// Refills the day menu for the new month, keeping the day where the month allows. The organizer's
// lock is released with the same label on both ways out.
void DashboardComparisonChartWidget::MonthChange(int period)
{
    const size_t i = size_t(period - 1);
    const QString label = period == 1 ? QStringLiteral("DashboardComparisonChartWidget.PeriodOneMonthMenu.Change-1")
                                      : QStringLiteral("DashboardComparisonChartWidget.PeriodTwoMonthMenu.Change-2");
    mOrganizers[i]->Lock(label);
    const int remembered = mDay[i]->ListIndex();
    mDay[i]->RemoveAllRows();
    // Without day rows no day change will follow, so this path asks for the data itself. It also
    // serves PrepareMenus, which sets the month to -1 for a moment.
    if (mDay[i]->isHidden() || mMonth[i]->ListIndex() < 0) {
        UpdateDataForPeriod(period, true);
        UpdateDOW();
        mOrganizers[i]->Unlock(label);
        return;
    }
    const int n = Rules::DaysInMonth(mYear[i]->currentText().toInt(), mMonth[i]->ListIndex() + 1);
    for (int day = 1; day <= n; ++day)
        mDay[i]->AddRow(QString::number(day));
    // Going from 31 January, row 30, to a February of 28 days gives min(30, 27) = 27, the 28th; an
    // earlier row of -1 becomes 0. The selection reaches the lookup through the day menu's own
    // Change signal.
    mDay[i]->SetListIndex(std::max(std::min(remembered, n - 1), 0));
    mOrganizers[i]->Unlock(label);
    UpdateDOW();
}

void DashboardComparisonChartWidget::PeriodChange(int period)
{
    UpdateDataForPeriod(period, true);
    UpdateDOW();
}

// Gathers the acceptable multi-day items and rebuilds the unit menu only if they differ from its
// rows. An unneeded rebuild would clear the selection and set off the whole chain of menu changes
// and lookups.
void DashboardComparisonChartWidget::LoadUnitSelector()
{
    const QString current = mUnitSelector->currentText();
    mUnits = {};
    for (int i = 0; i < 2; ++i) {
        const QString name = mMultiDayName[size_t(i)]->text();
        const qint64 days = qint64(qint32(mMultiDayLength[size_t(i)]->Value().toLongLong()));
        // Lengths from 2 to 300 days are accepted; an item that fails is left out without a
        // message. Name and length are added together, which keeps the two lists aligned by index.
        if (Rules::NameIsAccepted(name) && days >= 2 && days <= 300) {
            mUnits.Names << name;
            mUnits.Days << days;
        }
    }
    // Two accepted items make five rows. If the number agrees, the names from row 3 on are
    // compared without regard to case.
    bool rebuild = mUnitSelector->RowCount() != 3 + mUnits.Names.size();
    for (qsizetype i = 0; !rebuild && i < mUnits.Names.size(); ++i)
        rebuild = mUnitSelector->List(int(3 + i)).compare(mUnits.Names.at(i), Qt::CaseInsensitive) != 0;
    if (!rebuild)
        return;
    mUnitSelector->RemoveAllRows();
    for (const QString& unit : QStringList{QStringLiteral("Months"), QStringLiteral("Days"), QStringLiteral("Hours")} +
                                   mUnits.Names)
        mUnitSelector->AddRow(unit);
    // If the unit selected before is gone or renamed, the choice falls back to the first row,
    // Months.
    int row = 0;
    for (int r = 0; r < mUnitSelector->RowCount(); ++r)
        if (mUnitSelector->List(r).compare(current, Qt::CaseInsensitive) == 0) {
            row = r;
            break;
        }
    mUnitSelector->SetListIndex(row);
}

// --- data ---

void DashboardComparisonChartWidget::UpdateData(bool save)
{
    // Both years must be selected, since a menu without a selection is still being filled and its
    // values are not worth storing.
    if (save && mYear[0]->ListIndex() >= 0 && mYear[1]->ListIndex() >= 0)
        Save();
    // Until the gate opens no data is requested; Prepare makes both requests when it binds the
    // meter again.
    if (!mEnabled)
        return;
    UpdateDataForPeriod(1, false);
    UpdateDataForPeriod(2, false);
}

// Turns the menus of one period into a lookup. The answer comes back through ProcessData, so on
// return the dataset is empty but already carries its new label.
void DashboardComparisonChartWidget::UpdateDataForPeriod(int period, bool save)
{
    const size_t i = size_t(period - 1);
    // No selected year means the menus are being rebuilt, so nothing is saved or asked for.
    if (mYear[i]->ListIndex() < 0)
        return;
    if (save)
        Save();
    DashboardCartesianDataset& dataset = period == 1 ? *mFirstDataset : *mSecondDataset;
    // The old bars go at once; otherwise they would stand under the new label until the answer
    // arrives.
    dataset.Reset();
    mChart->Invalidate(true);
    const auto meter = Meter();
    const int year = mYear[i]->currentText().toInt();
    // Rows start at zero, months and days at one. A menu without a selection gives 0, which
    // matters only for units that do not use that part.
    const int month = mMonth[i]->ListIndex() + 1;
    const int day = mDay[i]->ListIndex() + 1;
    DashboardComparisonChartOrganizer& organizer = *mOrganizers[i];
    if (SelectedUnit.compare(QLatin1String("Months"), Qt::CaseInsensitive) == 0) {
        // How many date parts are passed sets the span: a year for Months, year and month for
        // Days, a full date for Hours, and a date with a length for multi-day units.
        organizer.Lookup(meter, SelectedKey, year);
        dataset.Label = Rules::DatasetName(SelectedUnit, year, 0, 0, mUnits);
    } else if (SelectedUnit.compare(QLatin1String("Days"), Qt::CaseInsensitive) == 0) {
        organizer.Lookup(meter, SelectedKey, year, month);
        dataset.Label = Rules::DatasetName(SelectedUnit, year, month, 0, mUnits);
    } else if (SelectedUnit.compare(QLatin1String("Hours"), Qt::CaseInsensitive) == 0) {
        organizer.Lookup(meter, SelectedKey, year, month, day);
        dataset.Label = Rules::DatasetName(SelectedUnit, year, month, day, mUnits);
    } else if (const auto days = mUnits.LengthOf(SelectedUnit)) {
        organizer.Lookup(meter, SelectedKey, year, month, day, int(*days));
        dataset.Label = Rules::DatasetName(SelectedUnit, year, month, day, mUnits);
    }
}

void DashboardComparisonChartWidget::ProcessData(int period, const QString& prefix, const QString& firstDate,
                                                 const DashboardComparisonChartOrganizer::Summaries& summaries)
{
    // An answer that arrives while the gate is closed is dropped.
    if (!mEnabled)
        return;
    DashboardCartesianDataset& dataset = period == 1 ? *mFirstDataset : *mSecondDataset;
    // Emptied again here, because a second answer for the same request would otherwise add its
    // points to those of the first.
    dataset.Reset();
    // A failed lookup leaves the period without bars; the axes still follow.
    if (summaries)
        for (auto it = summaries->cbegin(); it != summaries->cend(); ++it)
            dataset.AppendPoint(Rules::PlaceOfKey(prefix, firstDate, it.key()), it.value(), false);
    UpdateAxes();
}

void DashboardComparisonChartWidget::OrganizerWorking(int period, bool working)
{
    // The flag is set now, but the wheel and the button change later, in ProgressTimerAction, so a
    // very short lookup does not make them flicker.
    mProgressVisible[size_t(period - 1)] = working;
    mProgressTimer.start();
    if (working)
        emit ComputationStarted();
    else
        emit ComputationEnded();
}

void DashboardComparisonChartWidget::ProgressTimerAction()
{
    // Asks the organizers afresh, since the state may have changed again after the signal that
    // started the timer.
    const bool working = IsWorking();
    mRefresh->setEnabled(!working);
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::OrganiserIsWorking>(QVariantList{working}));
    // The wheel needs both flags. While a single period is being fetched it stays hidden, although
    // Refresh is already disabled.
    mProgress->setVisible(mProgressVisible[0] && mProgressVisible[1]);
}

void DashboardComparisonChartWidget::Notify(const core::Notification& notification)
{
    const auto* edit = notification.As<core::Notifications::Meter_Edited>();
    const auto values = notification.Data();
    if (!edit || !values || values->size() < 2)
        return;
    // Only the edit of the meter shown here renames its rows: the meter the settings window
    // edited, which the edit replaces in the same row.
    const auto edited = edit->Edited<meters::Meter>();
    const auto bound = Meter();
    // The same object matches directly; otherwise the ids must agree and be positive. Without that
    // limit, two meters with an id of zero or less could be taken for one another.
    if (!edited || !bound ||
        (edited != bound &&
         (edited->PersistentObjectInterface_Id() <= 0 ||
          edited->PersistentObjectInterface_Id() != bound->PersistentObjectInterface_Id())))
        return;
    const auto meter = edit->Replacement<meters::Meter>();
    if (!meter || !meter->IsZTower())
        return;
    const auto* device = dynamic_cast<const ztower::LocalMeterZTower*>(meter.get());
    mSubs = device ? device->GetSubstitutions() : nullptr;
    if (mSubs) {
        // The same keys return in the same order with new titles, so the row number still points
        // to the same key. The tags are read before the rows are removed, as they are lost with
        // them.
        const int selected = mKeySelector->ListIndex();
        QStringList keys;
        for (int r = 0; r < mKeySelector->RowCount(); ++r)
            keys << mKeySelector->RowTag(r).toString();
        mKeySelector->RemoveAllRows();
        for (const QString& key : keys)
            mKeySelector->AddValueWithRowTag(mSubs->TitleForKey(key), key);
        mKeySelector->SetListIndex(selected);
        mChartVariable->setText(mKeySelector->currentText());
    }
    UpdateData(false);
}

// --- axes and labels ---

void DashboardComparisonChartWidget::UpdateAxes()
{
    // Both datasets share one value axis, so the lowest and highest values of each go in together
    // and the bars can be compared by height.
    const Rules::Axis values =
        Rules::ValueAxis(mFirstDataset->YMin(), mFirstDataset->YMax(), mSecondDataset->YMin(), mSecondDataset->YMax(),
                         mKeySelector->ReturnSelectedRowTagValue().toString());
    mVerticalAxis->Min = values.Min;
    mVerticalAxis->Max = values.Max;
    mVerticalAxis->SetTicks(values.Ticks);
    mVerticalAxis->Reverse = values.Reverse;
    // A unit without categories of its own leaves the horizontal axis as it was.
    if (const auto categories = Rules::CategoryAxis(SelectedUnit, mUnits)) {
        mHorizontalAxis->Min = categories->Min;
        mHorizontalAxis->Max = categories->Max;
        mHorizontalAxis->SetTicks(categories->Ticks);
    }
    mChart->Invalidate(true);
}

int DashboardComparisonChartWidget::PeriodYear(int period) const
{
    // An empty menu gives the year 0, because the conversion of an empty text fails.
    return mYear[size_t(period - 1)]->currentText().toInt();
}

QDate DashboardComparisonChartWidget::PeriodStart(int period) const
{
    const size_t i = size_t(period - 1);
    return Rules::StartDate(PeriodYear(period), mMonth[i]->ListIndex(), mDay[i]->ListIndex());
}

QString DashboardComparisonChartWidget::GetXLabel(double value, bool longForm, bool periodOne) const
{
    // The long form, used by the hover tag, describes one period's own date. The short form, used
    // under the axis, is given the starts of both periods.
    if (longForm) {
        const int period = periodOne ? 1 : 2;
        const size_t i = size_t(period - 1);
        return Rules::LongPlaceLabel(SelectedUnit, PeriodYear(period), mMonth[i]->ListIndex(), mDay[i]->ListIndex(),
                                     value);
    }
    return Rules::ShortPlaceLabel(SelectedUnit, PeriodStart(1), PeriodStart(2), value, periodOne);
}

// With the unit, the result depends on the key: counters get a plain number, energy keys their
// words, and pulse keys the unit configured in the meter. An unknown key gives an empty text.
QString DashboardComparisonChartWidget::GetYLabel(double value, bool withUnit) const
{
    const QString text = DoubleToString(value, SelectedKey);
    if (!withUnit)
        return text;
    if (SelectedKey.startsWith(QLatin1String("Din["), Qt::CaseInsensitive))
        return core::StringUtils::DoubleToString(value, -3, false);
    const QString words[4] = {QStringLiteral(" Total kWh"), QStringLiteral(" Forward kWh"),
                              QStringLiteral(" Reverse kWh"), QStringLiteral(" Net kWh")};
    for (int k = 0; k < 4; ++k)
        if (SelectedKey == kEnergyKeys.at(k))
            return text + words[k];
    const qsizetype pulse = kPulseKeys.indexOf(SelectedKey);
    if (pulse < 0)
        return QString();
    const auto meter = Meter();
    if (!meter)
        return text;
    // The pointers lead into the meter, which the shared pointer above keeps alive until the text
    // has been built.
    const meters::MeterPulseSettings* settings[3] = {&meter->Pulse1Settings, &meter->Pulse2Settings,
                                                     &meter->Pulse3Settings};
    // "Pulse 2 Converted" has index 4: 4 % 3 = 1 selects the second input, and since 4 is not
    // below 3, its output unit is used.
    const meters::MeterPulseSettings& input = *settings[pulse % 3];
    return text + QLatin1Char(' ') + (pulse < 3 ? input.InputUnit : input.OutputUnit);
}

void DashboardComparisonChartWidget::UpdateDOW()
{
    for (int period = 1; period <= 2; ++period) {
        const QString abbreviation = Rules::WeekdayAbbreviation(PeriodStart(period));
        // Repaints a strip only when its weekday really changes; both periods are checked after
        // each change of either.
        if (mDowText[size_t(period - 1)] != abbreviation) {
            mDowText[size_t(period - 1)] = abbreviation;
            mDow[size_t(period - 1)]->update();
        }
    }
}

// --- painting ---

bool DashboardComparisonChartWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mChart) {
        if (event->type() == QEvent::MouseMove)
            SetMousePoint(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (event->type() == QEvent::Leave)
            SetMousePoint(std::nullopt);
    }
    // The event is only observed here. Passing it to the base class leaves it to the chart as
    // usual.
    return DashboardWidget::eventFilter(watched, event);
}

void DashboardComparisonChartWidget::SetMousePoint(const std::optional<QPoint>& point)
{
    mMousePoint = point;
    // No bar is looked up here: the rectangles exist only while Paint runs, so each move repaints
    // the chart and the hit test happens there.
    mChart->Invalidate(true);
}

// Layers are drawn from back to front: background, legend, grid with labels, bars, axis lines, and
// last either the hover tag or the veil. The legend must be measured first because its width
// limits the plot.
void DashboardComparisonChartWidget::Paint(QPainter& painter)
{
    const int W = painter.device()->width();
    const int H = painter.device()->height();
    painter.fillRect(0, 0, W, H, Qt::white);
    painter.setFont(controls::DashboardLineGraph::ChartFont());
    const QFontMetricsF metrics(painter.font());
    const auto textWidth = [&metrics](const QString& text) { return metrics.horizontalAdvance(text); };
    // Leaves its pen colour and an empty brush behind, so callers set the pen again before they
    // draw text.
    const auto outline = [&painter](const QRect& r, const QColor& colour) {
        painter.setPen(colour);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    };

    // Legend.
    const std::array<const DashboardCartesianDataset*, 2> datasets = {mFirstDataset.get(), mSecondDataset.get()};
    // Both the name and the total of each period must fit, so the box takes the widest of the four
    // texts, rounded up to whole pixels.
    double widest = 0;
    for (const DashboardCartesianDataset* dataset : datasets)
        widest = std::max({widest, std::ceil(textWidth(dataset->Label)),
                           std::ceil(textWidth(GetYLabel(dataset->YSum(), true)))});
    const Rules::Legend legend = Rules::LegendLayout(W, Whole(metrics.height()), widest);
    outline(legend.Box, QColor(0xD2, 0xD2, 0xD2));
    for (size_t period = 0; period < datasets.size(); ++period) {
        const DashboardCartesianDataset* dataset = datasets[period];
        painter.fillRect(legend.Squares[period], dataset->ForeColor());
        outline(legend.Squares[period], QColor(0, 0, 0, 255 - 0xBF));
        painter.setPen(Qt::black);
        painter.drawText(QPointF(legend.Names[period]), dataset->Label);
        painter.drawText(QPointF(legend.Totals[period]), GetYLabel(dataset->YSum(), true));
    }

    // Plot and category areas.
    const Rules::ChartAreas areas = Rules::Areas(W, H, legend.Box.width(), mHorizontalAxis->Range());
    const QRect& plot = areas.Plot;
    const QRect& inner = areas.Categories;
    // ValueToPixel is taken relative to the area, so its top or left edge is added to get chart
    // coordinates.
    const auto vpx = [&](double v) { return plot.top() + int(mVerticalAxis->ValueToPixel(v, plot, true)); };
    const auto hpx = [&](double x) { return inner.left() + int(mHorizontalAxis->ValueToPixel(x, inner, false)); };
    const int plotRight = plot.left() + plot.width();
    const int plotBottom = plot.top() + plot.height();
    const double ascent = metrics.ascent();

    for (qint64 k = 1; k <= mVerticalAxis->Ticks(); ++k) {
        // Ticks are spread evenly from 0 to 1: with 11 ticks, the first is at 0, the sixth at 0.5
        // and the last at 1. The division needs at least two ticks.
        const double v = mVerticalAxis->ValueAtPosition(double(k - 1) / double(mVerticalAxis->Ticks() - 1));
        const int ly = vpx(v);
        painter.setPen(QColor(0xD2, 0xD2, 0xD2));
        painter.drawLine(plot.left() - 5, ly, plotRight, ly);
        const QString label = GetYLabel(v, false);
        painter.setPen(Qt::black);
        // Labels are right-aligned: each ends 7 pixels left of the plot, just clear of the 5 pixel
        // tick mark. Half the ascent puts the text roughly level with its line.
        painter.drawText(QPointF(plot.left() - (7 + std::ceil(textWidth(label))), ly + 0.5 * ascent - 1), label);
    }
    for (qint64 j = 1; j <= mHorizontalAxis->Ticks(); ++j) {
        const double v = mHorizontalAxis->ValueAtPosition(double(j - 1) / double(mHorizontalAxis->Ticks() - 1));
        const int lx = hpx(v);
        painter.setPen(QColor(0xD2, 0xD2, 0xD2));
        painter.drawLine(lx, plot.top(), lx, plotBottom + 5);
        const QString label = GetXLabel(v, false, true);
        painter.setPen(Qt::black);
        // Half the text's width is taken off to centre the label under its line, and the ascent
        // turns the top edge into the baseline.
        painter.drawText(QPointF(lx - 0.5 * textWidth(label), plotBottom + 7 + ascent), label);
    }

    // Bars, period one left of each category's centre and period two right of it.
    QList<double> placesOne, placesTwo;
    for (qint64 i = 0; i < mFirstDataset->ValueCount(); ++i)
        placesOne << mFirstDataset->XValue(i);
    for (qint64 i = 0; i < mSecondDataset->ValueCount(); ++i)
        placesTwo << mSecondDataset->XValue(i);
    const QList<double> categories = Rules::BarPlaces(placesOne, placesTwo);
    const int zeroY = vpx(0);
    // One negative value in either period switches the shading on for the whole chart: bars from
    // zero up become darker and those below zero lighter.
    const bool negative = std::any_of(categories.cbegin(), categories.cend(), [this](double x) {
        return mFirstDataset->YValueForXValue(x) < 0 || mSecondDataset->YValueForXValue(x) < 0;
    });
    std::array<QList<QRect>, 2> bars;
    for (double x : categories) {
        for (int period = 0; period < 2; ++period) {
            const DashboardCartesianDataset& dataset = period == 0 ? *mFirstDataset : *mSecondDataset;
            const double t = dataset.YValueForXValue(x);
            // The positions of the neighbouring categories show how much room the bar has, and
            // zeroY is the line it starts from.
            const QRect bar = Rules::BarRect(period, hpx(x - 1), hpx(x), hpx(x + 1), vpx(t), zeroY);
            // Each category adds one rectangle per period, so an index into either list is also an
            // index into categories. The hover code depends on this.
            bars[period] << bar;
            QColor colour = dataset.ForeColor();
            if (negative)
                colour = t >= 0 ? core::Colors::DarkerColor(colour, 5, 0) : core::Colors::LighterColor(colour, 20, 0);
            painter.fillRect(bar, colour);
        }
    }
    // Drawn after the bars, so that no bar covers the axis lines.
    painter.setPen(Qt::black);
    painter.drawLine(plot.left(), plot.top(), plot.left(), plotBottom + 5);
    painter.drawLine(plot.left() - 5, plotBottom, plotRight, plotBottom);

    // Hover: the first bar under the pointer, period one before period two.
    if (const auto hit = mMousePoint ? Rules::BarAt(bars, *mMousePoint) : std::nullopt) {
        const QRect& bar = bars[hit->Period].at(hit->Index);
        const double x = categories.at(hit->Index);
        const DashboardCartesianDataset& dataset = hit->Period == 0 ? *mFirstDataset : *mSecondDataset;
        const QString text =
            GetXLabel(x, true, hit->Period == 0) + QStringLiteral(": ") + GetYLabel(dataset.YValueForXValue(x), true);
        // The outline helper takes one pixel off, so the extra pixel puts the lower edge on the
        // row just below the filled bar.
        outline(QRect(bar.left(), bar.top(), bar.width(), bar.height() + 1), Qt::black);
        DrawTag(painter, text, QPoint(Whole(bar.left() + bar.width() / 2.0), bar.top()));
        // With a bar under the pointer the tag is the last thing drawn, and the veil is skipped
        // for this repaint.
        return;
    }

    if (Veiled()) {
        // An alpha of 221 out of 255 leaves the chart faintly visible through the white.
        painter.fillRect(0, 0, W, H, QColor(255, 255, 255, 255 - 0x22));
        QFont veil = font();
        veil.setPointSize(24);
        veil.setBold(true);
        painter.setFont(veil);
        const QFontMetricsF veilMetrics(veil);
        const int w = Whole(std::ceil(veilMetrics.horizontalAdvance(kVeilText)));
        const int x = Whole((W - w) / 2.0);
        // The height of the capitals is taken from the painter, so the veil's font must already be
        // set. With capitals 18 high in a chart of 338, the baseline is at 9 + 169 - 20 = 158.
        const int vy = Whole(controls::RizoroKit::CapHeight(painter) / 2.0 + H / 2.0 - 20);
        // A white copy one pixel lower goes first and the dark text over it, which leaves a light
        // edge under the letters.
        painter.setPen(Qt::white);
        painter.drawText(QPointF(x, vy + 1), kVeilText);
        painter.setPen(QColor(0x3F, 0x3F, 0x3F));
        painter.drawText(QPointF(x, vy), kVeilText);
    }
}

// Draws a black label above the tip point, centred on it. The font is the caller's, and the text
// is a single line.
void DashboardComparisonChartWidget::DrawTag(QPainter& painter, const QString& text, const QPoint& tip) const
{
    const QFontMetricsF metrics(painter.font());
    const int th = Whole(metrics.boundingRect(QRectF(0, 0, 1000, 10000), Qt::TextWordWrap, text).height());
    const int tw = Whole(std::ceil(metrics.horizontalAdvance(text)));
    const int left = Whole(tip.x() - tw / 2.0);
    const int X = tip.x();
    const int Y = tip.y();
    // The pen, brush and smoothing are put back by restore, so the caller's painter keeps its
    // state except for the white pen set afterwards.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // A small wedge from the tip up to two pixels above it, where the box ends. It is drawn before
    // smoothing is turned on and so keeps hard edges.
    painter.drawPolygon(QPolygon({QPoint(X, Y), QPoint(X - 4, Y - 2), QPoint(X + 5, Y - 2), QPoint(X + 1, Y)}));
    painter.setRenderHint(QPainter::Antialiasing);
    // With the tip at 100 and text 14 high, the box runs from 80 to 98 and meets the wedge. The
    // text has 4 pixels of room on each side, and its baseline at 94 lies 4 above the bottom.
    painter.drawRoundedRect(QRectF(left - 4, Y - 6 - th, tw + 8, th + 4), 2, 2);
    painter.restore();
    painter.setPen(Qt::white);
    painter.drawText(QPointF(left, Y - 6), text);
}

}  // namespace lumo::ui::main
