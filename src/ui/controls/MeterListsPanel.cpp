#include "ui/controls/MeterListsPanel.h"

#include "ui/controls/ActivityListbox.h"
#include "ui/controls/MeterListbox.h"
#include "ui/controls/ReadingListbox.h"
#include "ui/controls/Splitter.h"

#include "meters/Meter.h"
#include "meters/MeterGroup.h"
#include "meters/MeterManager.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"

#include <QTimer>

#include <algorithm>

namespace lumo::ui::controls {

namespace {
constexpr int SplitterThickness = 15;
constexpr qint64 FirstPageRows = 1001;
}  // namespace

MeterListsPanel::MeterListsPanel(std::weak_ptr<meters::MeterManager> meterManager, QWidget* parent)
    : QWidget(parent),
      ListboxMeter(new MeterListbox(this)),
      ListboxReadings(new ReadingListbox(this)),
      ListboxActivity(new ActivityListbox(meterManager, this)),
      mManager(std::move(meterManager)),
      mSplitterReadings(new Splitter(this)),
      mSplitterActivity(new Splitter(this)),
      mRefresh(new QTimer(this)),
      mSelectionSettle(new QTimer(this))
{
    ListboxMeter->setObjectName(QStringLiteral("ListboxMeter"));
    ListboxMeter->setAccessibleName(QStringLiteral("Meters"));
    ListboxMeter->ApplyMainWindowDesign();
    ListboxMeter->SetMeterManager(mManager);
    ListboxReadings->setObjectName(QStringLiteral("ListboxReadings"));
    ListboxReadings->setAccessibleName(QStringLiteral("Readings"));
    ListboxReadings->ApplyMainWindowDesign();
    ListboxReadings->SetMeterList(ListboxMeter);
    ListboxReadings->SetMeterManager(mManager);
    ListboxActivity->setObjectName(QStringLiteral("ListboxActivity"));
    ListboxActivity->setAccessibleName(QStringLiteral("Activity"));
    ListboxActivity->ApplyMainWindowDesign();

    auto& events = ListboxMeter->DataMapEvents();
    events.GetObjects.Set([this](const DataObjectPtr& folder) -> std::optional<DataObjectList> {
        const auto held = mManager.lock();
        if (!held)
            return std::nullopt;
        DataObjectList list;
        const auto* group = dynamic_cast<const meters::MeterGroup*>(folder.get());
        for (const auto& meter : held->MetersForGroup(group))
            list.append(meter);
        return list;
    });
    events.GetFolders.Set([this](const DataObjectPtr& folder) -> std::optional<DataObjectList> {
        const auto held = mManager.lock();
        if (!held)
            return std::nullopt;
        DataObjectList list;
        if (!folder)
            for (const auto& group : held->Groups())
                list.append(group);
        return list;
    });
    events.InitialSelection.Set([this] { ListboxMeter->SetListIndex(0); });

    mRefresh->setInterval(250);
    connect(mRefresh, &QTimer::timeout, this, [this] {
        if (ListboxMeter->isVisible())
            ListboxMeter->UpdateFromData();
    });
    mRefresh->start();

    mSelectionSettle->setSingleShot(true);
    mSelectionSettle->setInterval(100);
    connect(mSelectionSettle, &QTimer::timeout, this, &MeterListsPanel::LoadReadings);
    connect(ListboxMeter, &Listbox::SelectionChanged, mSelectionSettle, qOverload<>(&QTimer::start));

    mSplitterReadings->Move.Set([this](qint64& left, qint64& top) {
        left = std::clamp<qint64>(left, 150, std::max(150, width() - 150));
        top = 0;
        mLeftWidth = int(left);
        Arrange();
    });
    mSplitterActivity->Move.Set([this](qint64& left, qint64& top) {
        top = std::clamp<qint64>(top, 100, std::max(100, height() - 60));
        left = 0;
        mActivityTop = int(top);
        Arrange();
    });
}

MeterListsPanel::~MeterListsPanel() = default;

void MeterListsPanel::LoadReadings()
{
    ListboxReadings->DeleteAllRows();
    const qint64 meterId = ListboxMeter->ReturnSelectedMeterId();
    auto* database = storage::LumoDatabase::GetInstance(false);
    if (!database || !database->IsConnected() || meterId <= 0)
        return;
    const qint64 request = ++mRequest;
    ListboxReadings->HoldPaging(true);
    database->ReturnXReadingsForMeter(
        meterId, 0, FirstPageRows, true,
        [this, request](storage::RecordSetPtr records, bool error, const QString&) {
            if (request != mRequest)
                return;
            ListboxReadings->HoldPaging(false);
            if (error || !records)
                return;
            for (const auto& reading : readings::MeterData::ReadingsFromRecordSet(*records))
                ListboxReadings->AddRowRegular(*reading);
            ListboxReadings->SetScrollPosition(0);
            if (ListboxReadings->ListIndex() < 0 && ListboxReadings->RowCount() > 0)
                ListboxReadings->SetListIndex(0);
        },
        this);
}

void MeterListsPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Arrange();
}

void MeterListsPanel::Arrange()
{
    const int w = width(), h = height();
    mLeftWidth = std::clamp(mLeftWidth, 150, std::max(150, w - 150));
    mActivityTop = std::clamp(mActivityTop, 100, std::max(100, h - 60));
    ListboxMeter->setGeometry(0, 0, mLeftWidth, mActivityTop);
    mSplitterActivity->setGeometry(0, mActivityTop, mLeftWidth, SplitterThickness);
    ListboxActivity->setGeometry(0, mActivityTop + SplitterThickness, mLeftWidth,
                                 std::max(0, h - mActivityTop - SplitterThickness));
    mSplitterReadings->setGeometry(mLeftWidth, 0, SplitterThickness, h);
    ListboxReadings->setGeometry(mLeftWidth + SplitterThickness, 0, std::max(0, w - mLeftWidth - SplitterThickness), h);
}

}  // namespace lumo::ui::controls
