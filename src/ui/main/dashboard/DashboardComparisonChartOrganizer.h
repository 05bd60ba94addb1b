#pragma once

#include "storage/LumoDatabase.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace lumo::meters {
class Meter;
}
namespace lumo::readings {
class ReadingPages;
}

namespace lumo::ui::main {

// Fetches one period's totals of one reading key of a meter for the comparison chart: per month
// of a year, per day of a month, per hour of a day or per day of a run of days.
//
// Lookups are batched: between Lock and the Unlock that brings the count back to 0 only the
// newest lookup waits; it runs at that Unlock. A new organiser is locked once; its owner
// releases it when it opens. The answer comes through the signals: LookupStarted when the
// organiser starts working, LookupComplete when it stops, then SummariesAvailable with the
// period's prefix and first day. Only the newest started lookup answers; each answer carries the
// prefix and first day of its own lookup. Main thread only.
class DashboardComparisonChartOrganizer final : public QObject {
    Q_OBJECT
public:
    // Period key to total; absent after a failed lookup.
    using Summaries = std::optional<QHash<QString, double>>;

    // A lookup's period: its two-letter report kind ("mo", "dy", "hr", "nd"), its first and last
    // instant (local wall clock, both included), and the grouping and key prefix of its answer.
    struct Period {
        QString Kind;
        QDateTime Begin;
        QDateTime End;
        storage::LumoDatabase::GroupingType Grouping = storage::LumoDatabase::GroupingType::Daily;
        QString Prefix;
        QString FirstDate;
    };
    static Period MonthsOf(int year);
    static Period DaysOf(int year, int month);
    static Period HoursOf(int year, int month, int day);
    static Period RunOfDays(int year, int month, int day, int days);

    explicit DashboardComparisonChartOrganizer(storage::LumoDatabase& database, QObject* parent = nullptr);
    ~DashboardComparisonChartOrganizer() override;

    // `caller` names the calling step.
    void Lock(const QString& caller);
    void Unlock(const QString& caller);
    bool IsLocked() const { return mLockCount > 0; }
    bool IsWorking() const { return mWorking; }

    void Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key, int year);
    void Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key, int year, int month);
    void Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key, int year, int month, int day);
    void Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key, int year, int month, int day,
                int days);

    // Drops the answer of the running lookup and stops working. The lock and a waiting lookup
    // stay.
    void Cancel();
    // While locked, makes the final Unlock run the waiting lookup again.
    void ForceUpdate();

signals:
    void LookupComplete();
    void LookupStarted();
    void SummariesAvailable(const QString& prefix, const QString& firstDate,
                            const lumo::ui::main::DashboardComparisonChartOrganizer::Summaries& summaries);

private:
    void Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key, const Period& period);
    void Start(const std::shared_ptr<meters::Meter>& meter, const QString& key, const Period& period);
    void SetWorking(bool working);
    void Deliver(bool cloud, quint64 requestId, const Summaries& summaries);

    qint64 mLockCount = 1;
    bool mLookupOnUnlock = false;
    std::weak_ptr<meters::Meter> mPendingMeter;
    QString mPendingKey;
    Period mPendingPeriod;
    bool mWorking = false;
    std::unique_ptr<readings::ReadingPages> mPages;
    quint64 mRequest = 0;  // the request whose answer is awaited, 0 for none
    bool mRequestIsCloud = false;
    quint64 mCloudRequests = 0;
    Period mRequestPeriod;
};

}  // namespace lumo::ui::main
