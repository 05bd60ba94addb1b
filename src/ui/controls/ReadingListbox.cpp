#include "ui/controls/ReadingListbox.h"

#include "ui/controls/ListboxExtensions.h"
#include "ui/controls/MeterListbox.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "core/trace/LogTracers.h"
#include "core/util/Date.h"
#include "core/util/DateExtensions.h"
#include "core/util/IntegerExtensions.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/TimezoneInfo.h"

#include <QTimeZone>

#include <algorithm>

namespace lumo::ui::controls {

namespace Names = core::NotificationNames;

namespace {

QString ComputerZone()
{
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

// The instant at the offset the computer's zone (`zone`) had then (daylight saving included).
QDateTime AtComputerOffset(const QDateTime& computerDate, const QString& zone = ComputerZone())
{
    const storage::TimezoneInfo tzi = storage::TimezoneInfo::CreateTZI(computerDate, zone);
    return computerDate.toOffsetFromUtc(int(std::lround(tzi.gmtOffset * 3600)));
}

QDateTime LocalDate(const QDateTime& computerDate, const char* scope, const QString& zone = ComputerZone())
{
    const QDateTime local = AtComputerOffset(computerDate, zone);
    core::LogTracers::DashBrdMtrRdsGrpTrc().Debug(QString::fromLatin1(scope), QStringLiteral("mtrData: {0}, local: {1}"),
                                                  computerDate, local);
    return local;
}

}  // namespace

ReadingListbox::ReadingListbox(QWidget* parent) : InfiniteListbox(parent) {}

ReadingListbox::~ReadingListbox() = default;

void ReadingListbox::ApplyMainWindowDesign()
{
    SetColumnCount(2);
    SetColumnWidths(QStringLiteral("0%, 100%"));
    SetHeadingText(QStringLiteral(" \tReadings"));
    SetHasHeading(true);
    BatchCount = 250;
    SetDefaultRowHeight(20);
}

QString ReadingListbox::DateText(const QDateTime& computerDate)
{
    return core::DateExtensions::HumanDateTime(core::Date::FromDateTime(computerDate), false);
}

QString ReadingListbox::DateText(const QDateTime& computerDate, const QString& today)
{
    return core::DateExtensions::HumanDateTime(core::Date::FromDateTime(computerDate), false, today);
}

QStringList ReadingListbox::RowTexts(const readings::MeterData& reading) const
{
    return {core::IntegerExtensions::IntegerToString(reading.PersistentObjectInterface_Id()), QString()};
}

void ReadingListbox::OpenEvent()
{
    core::NotificationCenterSingleton::NotificationManager()
        .AddReceiver<core::Notifications::Meter_SuccessReadRegularData>(this);
    emit Open();
}

void ReadingListbox::AddRowRegular(const readings::MeterData& reading)
{
    AddRowRegular(reading, ComputerZone(), core::Date::Now().SQLDate());
}

void ReadingListbox::AddRowsRegular(const std::vector<std::shared_ptr<readings::MeterData>>& readings)
{
    // Each lookup of the computer's zone and of today asks the system again (a look at the
    // zone's file each time): once for the page instead of twice a row.
    const QString zone = ComputerZone();
    const QString today = core::Date::Now().SQLDate();
    for (const auto& reading : readings)
        if (reading)
            AddRowRegular(*reading, zone, today);
}

void ReadingListbox::AddRowRegular(const readings::MeterData& reading, const QString& zone, const QString& today)
{
    ShowZoneInHeading(zone);
    const QDateTime local = LocalDate(reading.ComputerDate, "ReadingListbox.AddRowRegular", zone);
    QStringList texts = RowTexts(reading);
    texts[1] = DateText(local, today);
    AddRow(texts);
    SetCellTags(LastIndex(), reading);
}

void ReadingListbox::ShowZoneInHeading(const QString& zone)
{
    if (RowCount() != 0 || HeadingText().contains(QLatin1String("UTC")))
        return;
    const storage::TimezoneInfo tzi = storage::TimezoneInfo::CreateTZI(QDateTime::currentDateTimeUtc(), zone);
    SetHeadingText(HeadingText() + QStringLiteral("   ") + tzi.zoneUTCoffsetTxt);
}

void ReadingListbox::AddRowKeepScrollPosition(const QList<std::shared_ptr<readings::MeterData>>& readings)
{
    if (std::any_of(readings.cbegin(), readings.cend(), [](const auto& reading) { return reading != nullptr; }))
        ShowZoneInHeading(ComputerZone());
    const bool firstSelected = ListIndex() == 0;
    const bool atTop = firstSelected && ScrollPosition() == 0;
    const int oldScroll = ScrollPosition();
    int added = 0;
    for (const auto& reading : readings) {
        if (!reading)
            continue;
        const QDateTime local = LocalDate(reading->ComputerDate, "ReadingListbox.AddRowKeepScrollPosition");
        QStringList texts = RowTexts(*reading);
        texts[1] = DateText(local);
        ListboxExtensions::InsertRow(*this, 0, texts);
        SetCellTags(0, *reading);
        ++added;
    }
    if (firstSelected)
        SetListIndex(0);
    if (!atTop)
        SetScrollPosition(oldScroll + added);
}

void ReadingListbox::AddRowKeepScrollPositionForInfiniteListbox(const readings::MeterData& reading)
{
    // The same date as the first page and the new readings: the computer's, in the current zone.
    ShowZoneInHeading(ComputerZone());
    QStringList texts = RowTexts(reading);
    texts[1] = DateText(AtComputerOffset(reading.ComputerDate));
    AddRow(texts);
    SetCellTags(LastIndex(), reading);
}

void ReadingListbox::SetCellTags(int row, const readings::MeterData& reading)
{
    // The reading's row Id stays with its row: the selection and the pages go by it.
    SetRowTag(row, reading.PersistentObjectInterface_Id());
    // The computer date's instant: the order of the pages and the key of the column's sort.
    SetCellTag(row, 1, double(reading.ComputerDate.toSecsSinceEpoch()));
}

qint64 ReadingListbox::SelectedMeterId() const
{
    return mMeterList ? mMeterList->ReturnSelectedMeterId() : -1;
}

void ReadingListbox::OnLoadMore(qint64 lastRow, qint64 count)
{
    InfiniteListbox::OnLoadMore(lastRow, count);
    if (mLoading || mEndReached)
        return;
    // With no meter chosen there is nothing to list, and nothing to ask: the statement's preparing
    // would wait on the window's thread for a long work that holds the database (a clean-up).
    if (SelectedMeterId() < 0)
        return;
    storage::LumoDatabase* database = mDatabase ? mDatabase : storage::LumoDatabase::GetInstance(true);
    if (!database)
        return;
    mLoading = true;
    const qint64 generation = mGeneration;
    // The next page follows the oldest reading listed: readings stored meanwhile come to the top
    // through the read notifications and never shift the pages.
    database->ReturnReadingsForMeterAfter(
        SelectedMeterId(), OldestListedReadingId(), count,
        [this, generation, count](storage::RecordSetPtr records, bool error, const QString& message) {
            if (generation != mGeneration)
                return;  // the list was emptied for another meter meanwhile
            const qint64 before = RowCount();
            ReadingsReturned(records, error, message);
            if (!error && RowCount() - before < count)
                mEndReached = true;
        },
        this);
}

qint64 ReadingListbox::OldestListedReadingId() const
{
    // The oldest by instant, then by id, whatever order the rows are sorted in: the order of the
    // pages.
    qint64 oldest = 0;
    double oldestDate = 0;
    for (int row = 0; row < RowCount(); ++row) {
        const QVariant instant = CellTag(row, 1);
        if (!instant.isValid())
            continue;
        const double date = instant.toDouble();
        const qint64 id = RowTag(row).toLongLong();
        if (oldest == 0 || date < oldestDate || (date == oldestDate && id < oldest)) {
            oldest = id;
            oldestDate = date;
        }
    }
    return oldest;
}

void ReadingListbox::ReadingsReturned(const storage::RecordSetPtr& records, bool error, const QString&)
{
    if (error) {
        mLoading = false;
        return;
    }
    if (records) {
        for (const auto& reading : readings::MeterData::ReadingsFromRecordSet(*records))
            AddRowKeepScrollPositionForInfiniteListbox(*reading);
    }
    mLoading = false;
    ForceLoadCheck();
}

void ReadingListbox::DeleteAllRows()
{
    ++mGeneration;
    mLoading = false;
    mEndReached = false;
    Listbox::DeleteAllRows();
    ForceLoadCheck();
}

void ReadingListbox::HoldPaging(bool hold)
{
    mLoading = hold;
    if (!hold)
        ForceLoadCheck();
}

void ReadingListbox::Notify(const core::Notification& notification)
{
    // The list is told of the reads alone, each with the readings just stored.
    const auto* read = notification.As<core::Notifications::Meter_SuccessReadRegularData>();
    if (!read)
        return;
    const auto manager = mMeterManager.lock();
    if (manager) {
        const auto meter = manager->ReturnMeterByMeterNumber(read->Data(0).toLongLong());
        const auto selected = manager->ReturnMeterById(SelectedMeterId());
        if (meter && selected && meter->PersistentObjectInterface_Id() == selected->PersistentObjectInterface_Id())
            AddRowKeepScrollPosition(read->MeterData<readings::MeterData>());
    }
    if (RowCount() == 1)
        SetListIndex(0);
}

qint64 ReadingListbox::ReturnSelectedMeterDataId() const
{
    const int row = ListIndex();
    return row < 0 ? -1 : RowTag(row).toLongLong();
}

bool ReadingListbox::CompareRows(int row1, int row2, int column, qint64& result)
{
    if (column != 1)
        return false;
    const double a = CellTag(row1, 1).toDouble();
    const double b = CellTag(row2, 1).toDouble();
    result = a < b ? -1 : (a > b ? 1 : 0);
    return true;
}

}  // namespace lumo::ui::controls
