#include "ui/main/dashboard/DashboardComparisonChartOrganizer.h"

#include "meters/Meter.h"
#include "meters/NimboMeter.h"
#include "readings/ReadingPages.h"

#include <QTimer>

namespace lumo::ui::main {

namespace {

using Grouping = storage::LumoDatabase::GroupingType;

DashboardComparisonChartOrganizer::Period MakePeriod(const QString& kind, const QDate& first, const QDate& last,
                                                     Grouping grouping, qsizetype prefixLength)
{
    DashboardComparisonChartOrganizer::Period period;
    period.Kind = kind;
    period.Begin = QDateTime(first, QTime(0, 0, 0));
    period.End = QDateTime(last, QTime(23, 59, 59));
    period.Grouping = grouping;
    const QString begin = first.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    period.Prefix = prefixLength > 0 ? begin.left(prefixLength) : QStringLiteral("*");
    period.FirstDate = first.toString(QStringLiteral("yyyy-MM-dd"));
    return period;
}

// Out-of-range months and days carry into the next or previous month or year, as a calendar
// date built from its fields does.
QDate NormalDate(int year, int month, int day)
{
    const QDate firstOfMonth = QDate(year, 1, 1).addMonths(month - 1);
    return firstOfMonth.addDays(day - 1);
}

}  // namespace

DashboardComparisonChartOrganizer::Period DashboardComparisonChartOrganizer::MonthsOf(int year)
{
    return MakePeriod(QStringLiteral("mo"), QDate(year, 1, 1), QDate(year, 12, 31), Grouping::Monthly, 5);
}

DashboardComparisonChartOrganizer::Period DashboardComparisonChartOrganizer::DaysOf(int year, int month)
{
    const QDate first = NormalDate(year, month, 1);
    return MakePeriod(QStringLiteral("dy"), first, first.addDays(first.daysInMonth() - 1), Grouping::Daily, 8);
}

DashboardComparisonChartOrganizer::Period DashboardComparisonChartOrganizer::HoursOf(int year, int month, int day)
{
    const QDate date = NormalDate(year, month, day);
    return MakePeriod(QStringLiteral("hr"), date, date, Grouping::Hourly, 11);
}

DashboardComparisonChartOrganizer::Period DashboardComparisonChartOrganizer::RunOfDays(int year, int month, int day,
                                                                                     int days)
{
    // The last day is counted on the calendar, so a run across a daylight-saving change still
    // ends at the last day's 23:59:59.
    const QDate first = NormalDate(year, month, day);
    return MakePeriod(QStringLiteral("nd"), first, first.addDays(days - 1), Grouping::Daily, 0);
}

DashboardComparisonChartOrganizer::DashboardComparisonChartOrganizer(storage::LumoDatabase& database, QObject* parent)
    : QObject(parent), mPages(std::make_unique<readings::ReadingPages>(database))
{
    connect(mPages.get(), &readings::ReadingPages::SummaryReady, this,
            [this](quint64 id, qint64, const QHash<QString, double>& totals) { Deliver(false, id, totals); });
    connect(mPages.get(), &readings::ReadingPages::SummaryFailed, this,
            [this](quint64 id, qint64) { Deliver(false, id, std::nullopt); });
}

DashboardComparisonChartOrganizer::~DashboardComparisonChartOrganizer() = default;

void DashboardComparisonChartOrganizer::Lock(const QString&)
{
    ++mLockCount;
}

void DashboardComparisonChartOrganizer::Unlock(const QString&)
{
    mLockCount = std::max<qint64>(0, mLockCount - 1);
    if (mLockCount > 0 || !mLookupOnUnlock)
        return;
    mLookupOnUnlock = false;
    const auto meter = mPendingMeter.lock();
    mPendingMeter.reset();
    const QString key = mPendingKey;
    const Period period = mPendingPeriod;
    mPendingKey.clear();
    mPendingPeriod = Period();
    if (meter)
        Start(meter, key, period);
}

void DashboardComparisonChartOrganizer::Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key,
                                               int year)
{
    Lookup(meter, key, MonthsOf(year));
}

void DashboardComparisonChartOrganizer::Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key,
                                               int year, int month)
{
    Lookup(meter, key, DaysOf(year, month));
}

void DashboardComparisonChartOrganizer::Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key,
                                               int year, int month, int day)
{
    Lookup(meter, key, HoursOf(year, month, day));
}

void DashboardComparisonChartOrganizer::Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key,
                                               int year, int month, int day, int days)
{
    Lookup(meter, key, RunOfDays(year, month, day, days));
}

void DashboardComparisonChartOrganizer::Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key,
                                               const Period& period)
{
    if (IsLocked()) {
        // Only the newest lookup waits.
        mPendingMeter = meter;
        mPendingKey = key;
        mPendingPeriod = period;
        mLookupOnUnlock = true;
        return;
    }
    if (meter)
        Start(meter, key, period);
}

void DashboardComparisonChartOrganizer::Start(const std::shared_ptr<meters::Meter>& meter, const QString& key,
                                              const Period& period)
{
    SetWorking(true);
    mRequestPeriod = period;
    if (dynamic_cast<const meters::NimboMeter*>(meter.get())) {
        // A cloud meter's totals come from the cloud summary service, which this organiser does
        // not ask yet: the lookup fails (its bars stay empty) after this call has returned.
        mPages->CancelAll();
        mRequestIsCloud = true;
        const quint64 id = mRequest = ++mCloudRequests;
        QTimer::singleShot(0, this, [this, id] { Deliver(true, id, std::nullopt); });
        return;
    }
    // A lookup started while an earlier one runs replaces it: the earlier answer is dropped.
    mRequestIsCloud = false;
    mRequest = mPages->RequestSummary(*meter, key, period.Grouping, period.Begin, period.End);
}

void DashboardComparisonChartOrganizer::Cancel()
{
    mPages->CancelAll();
    mRequest = 0;
    SetWorking(false);
}

void DashboardComparisonChartOrganizer::ForceUpdate()
{
    if (IsLocked())
        mLookupOnUnlock = true;
}

void DashboardComparisonChartOrganizer::SetWorking(bool working)
{
    if (working == mWorking)
        return;
    mWorking = working;
    if (working)
        emit LookupStarted();
    else
        emit LookupComplete();
}

void DashboardComparisonChartOrganizer::Deliver(bool cloud, quint64 requestId, const Summaries& summaries)
{
    if (requestId == 0 || requestId != mRequest || cloud != mRequestIsCloud)
        return;
    mRequest = 0;
    const Period period = mRequestPeriod;
    SetWorking(false);
    emit SummariesAvailable(period.Prefix, period.FirstDate, summaries);
}

}  // namespace lumo::ui::main
