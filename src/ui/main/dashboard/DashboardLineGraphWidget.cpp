/*
 * Plots up to four series of the bound meter's readings over time, one per menu, with the two
 * value axes each given a value class by the menu rules. A slot index from 0 to 3 ties together a
 * menu, a colour, a dataset on the chart and the number of the request the slot waits for.
 * Choosing a key rebuilds the menus, then a storage worker loads the stored readings and turns
 * them into points, and the main thread puts them on the chart if the request is still the slot's
 * latest. Live readings arrive as notifications between Prepare and Cleanup and are appended to
 * the datasets, whose labels tell which key to read. The axis callbacks depend on the classes that
 * SetupMenus sets, so the menus have to be set up before limits are calculated.
 */
#include "ui/main/dashboard/DashboardLineGraphWidget.h"

#include "ui/controls/LumoGroupBox.h"
#include "ui/main/dashboard/ChartColorSelector.h"

#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/DashboardLineGraph.h"
#include "ui/controls/TabOrder.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "meters/Meter.h"
#include "preferences/XmlPreferenceKeys.h"
#include "readings/KeyNotFoundException.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/PersistentDatabase.h"
#include "storage/StorageWorkers.h"
#include "storage/TimezoneInfo.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"

#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

namespace lumo::ui::main {

using controls::DashboardAxis;
using controls::DashboardCartesianDataset;
using controls::DashboardLineGraph;
using controls::CrossPlatformControls::CrossPlatformLabel;
using controls::CrossPlatformControls::CrossPlatformPopupMenu;
using controls::CrossPlatformControls::CrossPlatformTextField;
namespace Rules = RealTimeChartRules;

namespace {
// Stands for "no series". It is compared with row keys when a choice is read and with row titles
// in Cleanup, so that row needs the same text for both.
const QString kOff = QStringLiteral("Off");
// The class number of power factor keys. They differ from the other classes in three places here:
// their values are parsed from text, their axis has a fixed range, and their labels serve directly
// as keys.
constexpr qint64 kPowerFactor = 4;

// Null means that keys are their own titles and values stay unscaled. That is the result for a
// meter that is no zTower, and also for a zTower that is not a LocalMeterZTower.
std::shared_ptr<const ztower::NameAndScaleSubstitution> SubstitutionsOf(const meters::Meter& meter)
{
    if (!meter.IsZTower())
        return nullptr;
    const auto* device = dynamic_cast<const ztower::LocalMeterZTower*>(&meter);
    return device ? device->GetSubstitutions() : nullptr;
}

// The reading key of a series' dataset, from its label: the title of the key's row when the
// dataset was made.
QString KeyOfLabel(const QString& label, const ztower::NameAndScaleSubstitution* substitutions)
{
    // Without substitutions SetupMenus uses the key itself as the title, so the label can be
    // returned unchanged.
    return substitutions && Rules::Classification(label) != kPowerFactor ? substitutions->KeyForTitle(label)
                                                                         : label;
}

// Accepts null, because the constructor sets up the menus before a meter is bound. The zTower test
// comes ahead of the version tests and wins if both would hold.
Rules::MeterKind KindOf(const meters::Meter* meter)
{
    if (!meter)
        return Rules::MeterKind::None;
    if (meter->IsZTower())
        return Rules::MeterKind::ZTower;
    if (meter->IsV4() || meter->IsV5())
        return Rules::MeterKind::V4OrV5;
    return Rules::MeterKind::Other;
}
} // namespace

// The chart, label and reads field are created without a parent and handed to their page below;
// from then on Qt's parent-child ownership deletes them.
DashboardLineGraphWidget::DashboardLineGraphWidget(QWidget* parent)
    : DashboardWidget(parent), mPanel(new QStackedWidget(this)), mChart(new DashboardLineGraph),
      mReadsLabel(new QLabel(QStringLiteral("Number of Reads:"))),
      mReadsCountField(new CrossPlatformTextField)
{
    resize(598, 332);
    mPanel->setGeometry(0, 0, 598, 332);
    auto* view = new QWidget;
    auto* edit = new QWidget;
    // The order of the two addWidget calls fixes the page indices: 0 is the view and 1 the
    // settings, as ShowView and ShowEdit expect.
    mPanel->addWidget(view);
    // The settings scroll when the frame is lower than the "Chart Colors" group.
    mPanel->addWidget(ScrollingPage(edit, QSize(380, 305)));

    mChart->setParent(view);
    // The top 52 pixels are left to the menus: 52 + 280 fills the initial height of 332.
    // resizeEvent repeats the same offset.
    mChart->setGeometry(0, 52, 598, 280);
    mChart->SetBorder(false);
    mChart->SetTicksX(5);
    mChart->ScrollSpeed = 20;
    mChart->SetViewportMin(0);
    mChart->SetViewportMax(0);
    mChart->SetViewportLowerLimit(0);
    mChart->SetViewportUpperLimit(0);
    mChart->setAccessibleName(QStringLiteral("Real time chart"));
    // Both callbacks read mLeftClass and mRightClass at the time of the call, so labels and ranges
    // follow the latest SetupMenus without being registered again.
    mChart->GenerateLabel.Set([this](double value, DashboardAxis& axis, bool legend, QString& label) {
        GenerateLabel(value, axis, legend, label);
    });
    mChart->CustomAxisRange.Set(
        [this](DashboardAxis* axis, double& low, double& high) { CustomAxisRange(axis, low, high); });

    for (int i = 0; i < 4; ++i) {
        auto* menu = new CrossPlatformPopupMenu(view);
        menu->setGeometry(20 + 92 * i, 20, 80, 20);
        menu->setAccessibleName(QStringLiteral("Series %1").arg(i + 1));
        connect(menu, &CrossPlatformPopupMenu::Change, this, [this, i] { DataSelectorChange(i); });
        mSelectors[size_t(i)] = menu;
    }
    controls::ChainTabOrder({mSelectors[0], mSelectors[1], mSelectors[2], mSelectors[3]});

    mReadsLabel->setParent(edit);
    mReadsLabel->setGeometry(20, 102, 116, 20);
    mReadsCountField->setParent(edit);
    mReadsCountField->setGeometry(148, 101, 80, 22);
    // The same default that Prepare falls back to and Cleanup restores.
    mReadsCountField->setText(QStringLiteral("100"));
    mReadsCountField->setAccessibleName(QStringLiteral("Number of Reads"));
    mReadsLabel->setBuddy(mReadsCountField);
    BuildColorGroup(edit);

    connect(this, &DashboardWidget::PrepareMeter, this,
            [this](const std::shared_ptr<meters::Meter>& meter, const QJsonObject& settings) {
                Prepare(meter, settings);
            });
    connect(this, &DashboardWidget::CleanupMeter, this,
            [this](const std::shared_ptr<meters::Meter>&) { Cleanup(); });

    // Opening.
    PositionMenus();
    // Comes before CalculateNewLimits, which reads each menu's key and the two axis classes to
    // decide whether a power factor axis is needed.
    SetupMenus();
    CalculateNewLimits();
}

DashboardLineGraphWidget::~DashboardLineGraphWidget()
{
    // A widget destroyed while a meter is still bound has not been through Cleanup; the centre
    // would otherwise keep a pointer to a dead receiver.
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

storage::LumoDatabase* DashboardLineGraphWidget::Database() const
{
    // A database set on the widget takes precedence over the shared instance. Callers still have
    // to check the result for null.
    return mDatabase ? mDatabase : storage::LumoDatabase::GetInstance(true);
}

void DashboardLineGraphWidget::BuildColorGroup(QWidget* page)
{
    // Positions below are the page's; the rows sit in the group box at (20, 135).
    const QPoint origin(20, 135);
    auto* group = new controls::LumoGroupBox(page);
    group->Caption = QStringLiteral("Chart Colors");
    group->setGeometry(QRect(origin, QSize(347, 160)));
    group->setAccessibleName(QStringLiteral("Chart Colors"));
    // Turns page coordinates into coordinates of the group box: the first label at (22, 175) ends
    // up at (2, 40) inside the group.
    const auto place = [&](QWidget* control, int left, int top, int width, int height) {
        control->setGeometry(QRect(QPoint(left, top) - origin, QSize(width, height)));
    };
    ChartColorSelector::AddHeadings(group, QPoint(82, 157) - origin);
    const int labelTops[] = {175, 203, 232, 261};
    const int rowTops[] = {175, 204, 233, 262};
    ChartColorSelector* previous = nullptr;
    // Rows count from 1, as the preference keys do, while the arrays and SeriesColor count from 0;
    // hence the n - 1 throughout.
    for (int n = 1; n <= 4; ++n) {
        const QString name = QStringLiteral("Color %1").arg(n);
        auto* label = new CrossPlatformLabel(name + QLatin1Char(':'), group);
        place(label, 22, labelTops[n - 1], 57, 20);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* selector = new ChartColorSelector(group);
        place(selector, 82, rowTops[n - 1], 268, 24);
        selector->SetRowName(name);
        const QColor fallback = preferences::XmlPreferenceKeys::LineChartColor(n).fallback;
        selector->DefaultColor.Set([fallback] { return fallback; });
        // The colour is fetched each time the selector opens, so a change of the stored preference
        // shows up. Row 4 alone gets a reset button, which serves the whole group.
        connect(selector, &ChartColorSelector::Open, this, [this, selector, n] {
            selector->SetColour(SeriesColor(n - 1));
            if (n == 4)
                selector->SetHasResetButton(true);
        });
        connect(selector, &ChartColorSelector::ColorChanged, this,
                [this, n](const QColor& colour, const QColor&) { ColorChanged(n, colour); });
        if (previous)
            setTabOrder(previous->ResetButton(), selector->SelectButton());
        previous = selector;
        mColorSelectors[size_t(n - 1)] = selector;
    }
    setTabOrder(mReadsCountField, mColorSelectors[0]->SelectButton());
    // Row 4 is the one that sends this signal, so the loop stops at 3 and does not reset it a
    // second time.
    connect(mColorSelectors[3], &ChartColorSelector::WasReset, this, [this] {
        for (int n = 1; n <= 3; ++n)
            mColorSelectors[size_t(n - 1)]->Reset();
    });
}

void DashboardLineGraphWidget::ColorChanged(int number, const QColor& colour)
{
    // The colour goes to the preferences at once and is not part of what Settings returns. With no
    // preferences set, the change reaches just the series on the chart.
    if (mPreferences)
        preferences::XmlPreferenceKeys::LineChartColor(number).Set(*mPreferences, colour);
    // The series of this row, found by its slot: two series of one colour are told apart.
    if (DashboardCartesianDataset* dataset = mSlots.at(size_t(number - 1)))
        dataset->SetForeColor(colour);
    mChart->Invalidate(false);
}

// The index counts from 0 and the preference from 1: index 0 reads LineChartColor(1). Without
// preferences the built-in fallback colour is used.
QColor DashboardLineGraphWidget::SeriesColor(int index) const
{
    const auto setting = preferences::XmlPreferenceKeys::LineChartColor(index + 1);
    return mPreferences ? setting.Get(*mPreferences) : setting.fallback;
}

void DashboardLineGraphWidget::resizeEvent(QResizeEvent* event)
{
    DashboardWidget::resizeEvent(event);
    mPanel->setGeometry(rect());
    // A height below 52 would give the chart a negative size, so it is held at 0; a height of 332
    // gives 280.
    if (mChart->parentWidget())
        mChart->setGeometry(0, 52, width(), std::max(0, height() - 52));
    PositionMenus();
}

void DashboardLineGraphWidget::ShowEdit()
{
    mPanel->setCurrentIndex(1);
}

void DashboardLineGraphWidget::ShowView()
{
    mPanel->setCurrentIndex(0);
}

void DashboardLineGraphWidget::CancelChanges()
{
    // Typing changes the field alone; NumberOfReads keeps the value last taken by Prepare or
    // Settings until the settings are collected, so it can serve as the value to return to.
    mReadsCountField->SetText(QString::number(NumberOfReads));
}

// Data menus

QString DashboardLineGraphWidget::GetKeyFromMenu(int index)
{
    // Reading the key can change the menu: when rows exist but none is selected, row 0 becomes the
    // selection and its key is returned. An empty string means that the menu has no rows or that
    // the row's tag is not a string.
    CrossPlatformPopupMenu* menu = mSelectors.at(size_t(index));
    if (menu->RowCount() == 0)
        return QString();
    if (menu->ListIndex() < 0)
        menu->SetListIndex(0);
    const QVariant tag = menu->RowTag(menu->ListIndex());
    return tag.typeId() == QMetaType::QString ? tag.toString() : QString();
}

qint64 DashboardLineGraphWidget::ClassificationForMenu(int index)
{
    return Rules::Classification(GetKeyFromMenu(index));
}

void DashboardLineGraphWidget::SetupMenus()
{
    // Filling the menus can raise their Change signals. While this flag is set DataSelectorChange
    // ignores them, which keeps it from calling back into this method.
    mBuildingMenus = true;
    std::array<QString, 4> chosen;
    // The current keys must be read before the rows are removed further down, since they are the
    // input from which the rules work out the new selections.
    for (int i = 0; i < 4; ++i)
        chosen[size_t(i)] = GetKeyFromMenu(i);
    const auto meter = mCurrentMeter.lock();
    const auto substitutions = meter ? SubstitutionsOf(*meter) : nullptr;
    const auto rows = Rules::MenuRows(KindOf(meter.get()), [&](const QString& key) {
        return substitutions ? substitutions->TitleForKey(key) : key;
    });
    const auto menus = Rules::SetupMenus(rows, chosen);
    mLeftClass = menus.LeftClass;
    mRightClass = menus.RightClass;
    // The classes may have moved to other axes, so series already on the chart are assigned again.
    // Otherwise they would be drawn against an axis meant for another class until their history is
    // loaded anew.
    for (int j = 0; j < mChart->DatasetCount(); ++j) {
        DashboardCartesianDataset* dataset = mChart->Dataset(j);
        dataset->UseLeftAxis = Rules::Classification(dataset->Label) == mLeftClass;
    }
    for (int i = 0; i < 4; ++i) {
        CrossPlatformPopupMenu* menu = mSelectors[size_t(i)];
        menu->RemoveAllRows();
        for (const auto& row : menus.Offered[size_t(i)])
            menu->AddRow(row.Title, row.Key);
        menu->SetListIndex(menus.Selected[size_t(i)]);
    }
    mBuildingMenus = false;
}

void DashboardLineGraphWidget::PositionMenus()
{
    const auto places = Rules::PositionMenus(width());
    for (int i = 0; i < 4; ++i)
        mSelectors[size_t(i)]->setGeometry(places[size_t(i)].Left, 20, places[size_t(i)].Width, 20);
}

void DashboardLineGraphWidget::DataSelectorChange(int index)
{
    if (mBuildingMenus)
        return;
    // The menus come first: the choice may alter the axis classes and what the other menus offer,
    // and the history request reads its key from the rebuilt menu.
    SetupMenus();
    UpdateHistoryForMenu(index);
    Save();
}

// Lifecycle and settings

void DashboardLineGraphWidget::Prepare(const std::shared_ptr<meters::Meter>& meter,
                                       const QJsonObject& settings)
{
    // Set ahead of SetupMenus, which takes the meter's kind and its key titles from here.
    mCurrentMeter = meter;
    SetupMenus();
    NumberOfReads = settings.contains(QStringLiteral("NumberOfReads"))
                        ? Rules::StoredReadsCount(settings.value(QStringLiteral("NumberOfReads")))
                        : 100;
    mReadsCountField->SetText(QString::number(NumberOfReads));
    // Used when the settings hold no Choice1. The other three slots default to "Off", so a new
    // chart starts with one series.
    const QString first =
        meter->IsZTower() ? QStringLiteral("Analog Input 1") : QStringLiteral("Total Power (Watts)");
    for (int i = 0; i < 4; ++i) {
        const QString key =
            settings.value(QStringLiteral("Choice%1").arg(i + 1)).toString(i == 0 ? first : kOff);
        CrossPlatformPopupMenu* menu = mSelectors[size_t(i)];
        // Rows are matched by key rather than by title, because a zTower's titles come from its
        // substitutions. A key that is not offered leaves -1, and the next GetKeyFromMenu then
        // selects the first row.
        int row = -1;
        for (int r = 0; r < menu->RowCount() && row < 0; ++r)
            if (menu->RowTag(r).toString() == key)
                row = r;
        menu->SetListIndex(row);
    }
    // From here until Cleanup or destruction, successful regular reads reach Notify.
    core::NotificationCenterSingleton::NotificationManager()
        .AddReceiver<core::Notifications::Meter_SuccessReadRegularData>(this);
}

void DashboardLineGraphWidget::Cleanup()
{
    // Unregistered first, so no live reading is handled once the series are being taken down.
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
    mChart->RemoveAllDatasets();
    // The slots hold plain pointers to datasets on the chart, so they are cleared together with
    // them.
    mSlots.fill(nullptr);
    // Zero marks a slot that waits for nothing. Answers still on their way for the old meter no
    // longer match and are dropped in RecordsReceived.
    mPending.fill(0);
    NumberOfReads = 100;
    for (int i = 0; i < 4; ++i) {
        CrossPlatformPopupMenu* menu = mSelectors[size_t(i)];
        int row = -1;
        for (int r = 0; r < menu->RowCount() && row < 0; ++r)
            if (menu->List(r) == kOff)
                row = r;
        menu->SetListIndex(row);
    }
}

QJsonObject DashboardLineGraphWidget::Settings()
{
    // Collecting the settings also applies them. The count has to be taken before the loop,
    // because UpdateHistoryForMenu uses it to decide how many readings to request for each slot.
    NumberOfReads = Rules::ReadsCount(mReadsCountField->Text());
    for (int i = 0; i < 4; ++i) {
        UpdateHistoryForMenu(i);
        SetupPowerFactorAxis(ClassificationForMenu(i));
    }
    QJsonObject settings;
    settings.insert(QStringLiteral("chartType"), ChartType());
    for (int i = 0; i < 4; ++i)
        settings.insert(QStringLiteral("Choice%1").arg(i + 1), GetKeyFromMenu(i));
    settings.insert(QStringLiteral("NumberOfReads"), NumberOfReads);
    return settings;
}

// Axes and labels

void DashboardLineGraphWidget::GenerateLabel(double value, DashboardAxis& axis, bool legend, QString& label)
{
    // Axes are told apart by identity. Whatever is neither the left nor the right one is treated
    // as the time axis.
    const bool isLeft = &axis == mChart->LeftAxis().get();
    const bool isRight = &axis == mChart->RightAxis().get();
    if (!isLeft && !isRight) {
        label = Rules::TimeLabel(value);
        return;
    }
    label = Rules::ValueLabel(isLeft ? mLeftClass : mRightClass, value, legend, label);
}

void DashboardLineGraphWidget::CustomAxisRange(DashboardAxis* axis, double& low, double& high)
{
    const bool isLeft = axis && axis == mChart->LeftAxis().get();
    const bool isRight = axis && axis == mChart->RightAxis().get();
    const auto range = Rules::CustomRange(isLeft, isRight, mLeftClass, mRightClass, low, high);
    low = range.Min;
    high = range.Max;
    // The left axis dictates the tick count for both sides, so the two scales are divided alike. A
    // count of 0 leaves the ticks as they are.
    if (isLeft && range.Ticks > 0) {
        axis->SetTicks(range.Ticks);
        if (const auto right = mChart->RightAxis())
            right->SetTicks(range.Ticks);
    }
    // A power or current axis takes its direction with its limits (larger values lower when its
    // range crosses zero); a voltage axis always runs upwards.
    const qint64 cls = isLeft ? mLeftClass : (isRight ? mRightClass : 0);
    // Reverse set to true makes values run upwards. A range of -500 to 1500 crosses zero and gives
    // false; 0 to 1500 gives true. A null or unknown axis has class 0 and reaches neither branch,
    // so the pointer is not used then.
    if (cls == 1 || cls == 3)
        axis->Reverse = !(low < 0 && high > 0);
    else if (cls == 2)
        axis->Reverse = true;
}

void DashboardLineGraphWidget::CalculateNewLimits()
{
    // The chart works out its limits from the data first; the fixed power factor range is laid
    // over them afterwards and would be lost in the other order.
    mChart->CalculateNewLimits(false);
    for (int i = 0; i < 4; ++i)
        SetupPowerFactorAxis(ClassificationForMenu(i));
}

void DashboardLineGraphWidget::SetupPowerFactorAxis(qint64 classification)
{
    // Does nothing unless the class is power factor and one of the axes currently carries it, so
    // callers may pass the class of any menu.
    if (classification != kPowerFactor || (classification != mLeftClass && classification != mRightClass))
        return;
    const bool left = mLeftClass == kPowerFactor;
    auto axis = left ? mChart->LeftAxis() : mChart->RightAxis();
    // The chart may not have an axis on this side yet; one is made so that the fixed range has
    // somewhere to go.
    if (!axis)
        axis = std::make_shared<DashboardAxis>(true);
    axis->Min = 0;
    axis->Max = 2;
    axis->Reverse = true;
    axis->SetTicks(5);
    if (left)
        mChart->SetLeftAxis(axis);
    else
        mChart->SetRightAxis(axis);
}

// History and live readings

DashboardCartesianDataset* DashboardLineGraphWidget::SlotDataset(int index) const
{
    // The stored pointer is merely compared with the chart's datasets, not followed, until a match
    // is found. A pointer whose dataset has left the chart therefore yields null.
    DashboardCartesianDataset* dataset = mSlots.at(size_t(index));
    for (qint64 j = 0; dataset && j < mChart->DatasetCount(); ++j)
        if (mChart->Dataset(j) == dataset)
            return dataset;
    return nullptr;
}

void DashboardLineGraphWidget::RemoveSlotDataset(int index)
{
    DashboardCartesianDataset* dataset = SlotDataset(index);
    for (qint64 j = 0; dataset && j < mChart->DatasetCount(); ++j) {
        if (mChart->Dataset(j) == dataset) {
            mChart->RemoveDataset(j);
            // The loop must end here: the dataset is gone, and the indices behind it have moved.
            break;
        }
    }
    // Cleared even when no dataset was found, which also discards a stale pointer.
    mSlots[size_t(index)] = nullptr;
}

void DashboardLineGraphWidget::SetSlotDataset(int index, const DashboardCartesianDataset& dataset)
{
    DashboardCartesianDataset* current = SlotDataset(index);
    for (qint64 j = 0; current && j < mChart->DatasetCount(); ++j) {
        if (mChart->Dataset(j) == current) {
            mChart->SetDataset(j, dataset);
            // The slot must point to the chart's own dataset, not to the caller's object, so the
            // pointer is read back after the replacement. Replacing in place also keeps the
            // series' position on the chart.
            mSlots[size_t(index)] = mChart->Dataset(j);
            return;
        }
    }
    mChart->AddDataset(dataset);
    mSlots[size_t(index)] = mChart->Dataset(mChart->DatasetCount() - 1);
}

// A history answer: the readings, and the chart points that the worker made of them for the
// slot's key and meter as they were when asked. Made on a storage worker, then read-only.
struct DashboardLineGraphWidget::HistoryBatch {
    std::vector<std::shared_ptr<readings::MeterData>> Rows;
    bool Converted = false;  // Xs and Ys hold a point per reading for Key and Meter
    QString Key;
    QList<double> Xs;
    QList<double> Ys;
    // The meter the points were made for; held here so that it is let go on the main thread.
    std::shared_ptr<meters::Meter> Meter;
};

namespace {

// The chart's x of a reading: its instant on the wall clock of the meter's zone at that instant,
// so readings on either side of a daylight-saving change keep their own offsets. Any thread.
double ChartTime(const readings::MeterData& reading, const QString& zoneName)
{
    const storage::TimezoneInfo zone = storage::TimezoneInfo::CreateTZI(reading.ComputerDate, zoneName);
    return Rules::ChartSeconds(reading.ComputerDate.toMSecsSinceEpoch(), zone.gmtOffset);
}

// The chart's y of a reading for a key, with a zTower's pin scaling. Any thread: the reading's
// meter is given by a MeterScope of the caller.
double ChartValue(const readings::MeterData& reading, const QString& key,
                  const ztower::NameAndScaleSubstitution* substitutions)
{
    // Power factor readings are text with their own notation, which a plain conversion to a number
    // would not understand.
    if (Rules::Classification(key) == kPowerFactor)
        return Rules::ParsePowerFactorValue(reading.Value(key).toString());
    const double raw = reading.Value(key).toDouble();
    // The scaling receives the reading both as a fraction of 4095 and as a whole number: 2048
    // gives about 0.5001 and 2048. A negative reading is passed as 0 in the whole number, since
    // converting a negative double to an unsigned type is undefined.
    if (substitutions)
        return substitutions->ScaleForKey(key, raw / 4095.0, quint32(std::max(0.0, std::trunc(raw))));
    return raw;
}

}  // namespace

void DashboardLineGraphWidget::UpdateHistoryForMenu(int index)
{
    const auto meter = Meter();
    const QString key = GetKeyFromMenu(index);
    if (!meter || key == kOff || key.isEmpty()) {
        // Also cancels a request still running for the key chosen before; its answer would
        // otherwise bring the removed series back.
        mPending[size_t(index)] = 0;
        RemoveSlotDataset(index);
        CalculateNewLimits();
        return;
    }
    storage::LumoDatabase* database = Database();
    if (!database)
        return;
    // Numbers are shared by the four slots and keep rising. If a slot asks with 7 and then with 8,
    // the answer to 7 is dropped even when it arrives last.
    const quint64 request = ++mNextRequest;
    mPending[size_t(index)] = request;
    // A stored count below 2 reads as 2 (a negative one would ask for every reading).
    const qint64 count = std::max<qint64>(2, NumberOfReads);
    // What the worker needs, taken now: the readings are turned into points off the window's
    // thread. The meter's own facts (pulse settings) are read by the readings there, as they are
    // for exports; the meter is handed back to be let go here.
    const QString zone = meter->MtrClkTimezone();
    const qint64 meterId = meter->PersistentObjectInterface_Id();
    const qint64 model = meter->Model();
    // Held weakly so that a queued request does not keep a closed meter alive; the worker locks it
    // just for the conversion.
    const std::weak_ptr<meters::Meter> weakMeter = meter;
    const std::shared_ptr<const ztower::NameAndScaleSubstitution> substitutions = SubstitutionsOf(*meter);
    // The widget may be destroyed while the worker runs, so the lambda captures this guard instead
    // of the widget itself.
    const QPointer<DashboardLineGraphWidget> guard(this);
    storage::StorageWorkers::Run([database, meterId, count, zone, key, model, weakMeter, substitutions, guard,
                                  index, request] {
        auto batch = std::make_shared<HistoryBatch>();
        {
            std::optional<storage::PersistentObjectIterator> records;
            {
                // The transaction covers the query alone. Parsing the rows and making the points
                // happen after the commit and do not hold it open.
                storage::TransactionScope transaction(*database);
                records = database->ReturnReadingsForMeters({meterId}, count, false);
                transaction.Commit();
            }
            if (records && records->HasRecordSet() && records->CurrentItem())
                batch->Rows = readings::MeterData::ReadingsFromRecordSet(*records->CurrentItem(), zone);
        }
        // Readings of another model leave the points to the window, which changes its menus.
        if (!batch->Rows.empty() && batch->Rows.front() && batch->Rows.front()->MeterModel == model) {
            if (auto meterNow = weakMeter.lock()) {
                try {
                    // Filled apart from the batch and moved in after the last reading. A failure
                    // halfway leaves Converted false and the batch without partial points.
                    QList<double> xs;
                    QList<double> ys;
                    xs.reserve(qsizetype(batch->Rows.size()));
                    ys.reserve(qsizetype(batch->Rows.size()));
                    for (const auto& reading : batch->Rows) {
                        if (!reading)
                            continue;
                        // Lends the reading its meter for this pass, which reading its values
                        // needs.
                        const readings::MeterData::MeterScope scope(*reading, meterNow);
                        xs.append(ChartTime(*reading, zone));
                        ys.append(ChartValue(*reading, key, substitutions.get()));
                    }
                    batch->Xs = std::move(xs);
                    batch->Ys = std::move(ys);
                    batch->Key = key;
                    batch->Converted = true;
                } catch (...) {
                    // The window makes the points itself and meets the failure as before.
                }
                // Also reached after a failed conversion, so the reference taken by the worker is
                // handed on in that case too.
                batch->Meter = std::move(meterNow);
            }
        }
        // Always posted, so the batch (and the meter it holds) ends on the main thread.
        storage::StorageWorkers::PostToMain([guard, index, request, batch] {
            // Tested here on the main thread, where widgets are destroyed, so it cannot become
            // null between the test and the call.
            if (guard)
                guard->RecordsReceived(index, request, *batch);
        });
    });
}

// Shares ChartTime with the worker, so live points and stored ones lie on the same time scale.
double DashboardLineGraphWidget::PointTime(const readings::MeterData& reading, const meters::Meter& meter)
{
    return ChartTime(reading, meter.MtrClkTimezone());
}

double DashboardLineGraphWidget::PointValue(const readings::MeterData& reading, const QString& key,
                                            const meters::Meter& meter)
{
    const auto substitutions = SubstitutionsOf(meter);
    return ChartValue(reading, key, substitutions.get());
}

void DashboardLineGraphWidget::RecordsReceived(int index, quint64 request, const HistoryBatch& batch)
{
    // An answer other than the slot's latest request (a later one, or one for the meter bound
    // before) is dropped.
    if (mPending[size_t(index)] != request)
        return;
    // The request is now answered; a second delivery with the same number would be ignored.
    mPending[size_t(index)] = 0;
    const auto& rows = batch.Rows;
    // Read again rather than taken from the batch, because the menus may have been rebuilt since
    // the request was made.
    QString key = GetKeyFromMenu(index);
    auto meter = mCurrentMeter.lock();
    if (key == kOff || key.isEmpty() || rows.empty() || !meter || !rows.front())
        return;
    QList<double> xs;
    QList<double> ys;
    // The worker's points count just for the meter and key they were made for. In any other case
    // they are made again here from the raw rows.
    if (batch.Converted && batch.Meter == meter && batch.Key == key) {
        xs = batch.Xs;
        ys = batch.Ys;
    } else {
        // The newest reading names another model: its meter (by number) takes over the menus.
        if (rows.front()->MeterModel != meter->Model()) {
            const auto other = rows.front()->Meter();
            if (!other)
                return;
            mCurrentMeter = other;
            SetupMenus();
            // The rebuilt menus may offer other keys, so this slot's selection can have changed
            // with the meter.
            key = GetKeyFromMenu(index);
            if (key == kOff)
                return;
            meter = other;
        }
        for (const auto& reading : rows) {
            if (!reading)
                continue;
            const readings::MeterData::MeterScope scope(*reading, meter);
            // A reading stored under another model may hold no value for the key (a zTower's
            // input in a reading of a Travex meter): it has no point.
            double y = 0;
            // The value is fetched before either list grows, so a reading without the key is
            // skipped whole and xs and ys stay the same length. Other exceptions pass through.
            try {
                y = PointValue(*reading, key, *meter);
            } catch (const readings::KeyNotFoundException&) {
                continue;
            }
            xs.append(PointTime(*reading, *meter));
            ys.append(y);
        }
    }
    // Live points that arrived while the answer was under way stay, when they are values of this
    // key: a series whose key changed meanwhile took them for its old key.
    const auto substitutions = SubstitutionsOf(*meter);
    // Must run before SetSlotDataset below, which replaces the dataset these points are copied
    // from.
    if (const DashboardCartesianDataset* current = SlotDataset(index);
        current && KeyOfLabel(current->Label, substitutions.get()) == key) {
        // With the newest stored reading at 1000, a live point at 995 is taken as already included
        // and one at 1005 is added. With no stored points the bound is 0.
        const double newest = xs.isEmpty() ? 0 : *std::max_element(xs.begin(), xs.end());
        for (qint64 j = 0; j < current->ValueCount(); ++j) {
            if (current->XValue(j) > newest) {
                xs.append(current->XValue(j));
                ys.append(current->YValue(j));
            }
        }
    }
    DashboardCartesianDataset dataset(xs, ys);
    dataset.SetForeColor(SeriesColor(index));
    // The label is more than a caption: Notify derives the series' key from it, so it has to be
    // the title of the selected row.
    dataset.Label = mSelectors[size_t(index)]->currentText();
    dataset.UseLeftAxis = ClassificationForMenu(index) == mLeftClass;
    SetSlotDataset(index, dataset);
    CalculateNewLimits();
    // Opens the view to the full range, which is known once the limits have been calculated just
    // above.
    mChart->SetViewportMax(mChart->ViewportUpperLimit());
    mChart->SetViewportMin(mChart->ViewportLowerLimit());
}

void DashboardLineGraphWidget::Notify(const core::Notification& notification)
{
    const auto meter = Meter();
    const auto* read = notification.As<core::Notifications::Meter_SuccessReadRegularData>();
    // Notifications arrive for other meters as well; the meter number picks out those for the
    // bound one.
    if (!meter || !read || read->MeterNumber() != meter->Number())
        return;
    const QList<std::shared_ptr<readings::MeterData>> readings = read->MeterData<readings::MeterData>();
    const auto substitutions = SubstitutionsOf(*meter);
    for (const auto& reading : readings) {
        if (!reading)
            continue;
        const readings::MeterData::MeterScope scope(*reading, meter);
        const double x = PointTime(*reading, *meter);
        const qint64 n = mChart->DatasetCount();
        for (qint64 j = 0; j < n; ++j) {
            DashboardCartesianDataset* dataset = mChart->Dataset(j);
            // The key comes from the dataset's label, not from the menu, so a series whose new
            // history is still loading goes on receiving values of the key it shows.
            const QString key = KeyOfLabel(dataset->Label, substitutions.get());
            // The last argument tells the dataset that it is full: with NumberOfReads at 100 it is
            // false while 99 points are held and true from 100 on.
            dataset->AppendPoint(x, PointValue(*reading, key, *meter),
                                 dataset->ValueCount() >= NumberOfReads);
        }
    }
    // Done once after the whole group of readings rather than for each point.
    mChart->CalculateNewLimits(true);
}

} // namespace lumo::ui::main
