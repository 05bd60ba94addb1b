#pragma once

#include "storage/LumoDatabase.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace lumo::core {
class Clock;
class WebConnection;
} // namespace lumo::core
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
//
// A cloud meter's totals come from the cloud summary service (an HTTPS GET over the organiser's
// own connection, on the HTTP client's worker thread): one request at a time; a lookup made while
// one is in flight waits, and goes when the reply or transfer error has been handled or when the
// request is RequestTimeLimitSeconds old. A reply answers only the request it belongs to, and only
// while no newer lookup was made and no Cancel came: a stale reply ends the request and is
// dropped. Every request and its outcome are posted to the cloud data monitor, the API key masked.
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
        int Days = 0; // the length of an "nd" run; 0 for the other kinds
    };
    static Period MonthsOf(int year);
    static Period DaysOf(int year, int month);
    static Period HoursOf(int year, int month, int day);
    static Period RunOfDays(int year, int month, int day, int days);

    explicit DashboardComparisonChartOrganizer(storage::LumoDatabase& database, QObject* parent = nullptr);
    ~DashboardComparisonChartOrganizer() override;

    // The summed fields the cloud service is asked for, always all eight.
    static constexpr const char* CloudFields =
        "kWh_Tot_Diff,Rev_kWh_Tot_Diff,Pulse_Cnt_1_Diff,Pulse_Cnt_2_Diff,Pulse_Cnt_3_Diff,"
        "Pulse_Ratio_1_Average,Pulse_Ratio_2_Average,Pulse_Ratio_3_Average";
    // A cloud request that has no reply or transfer error after this long has ended.
    static constexpr int RequestTimeLimitSeconds = 5;

    // The cloud summary service's host (host[:port]): the native setting "CloudSummaryHost".
    static QString CloudSummaryHost();
    // The request URL of a cloud meter's period: "https://<host>/summary?" and the query fields
    // in their fixed order (key, field list, report kind and zone percent-encoded).
    static QString CloudSummaryUrl(const QString& host, qint64 meterNumber, const QString& apiKey,
                                   const QString& zone, const Period& period);
    // YYYYMMDDhhmm of the date's wall clock in its own zone; seconds dropped.
    static QString PrepareURLDateTime(const QDateTime& date);
    // The first "Www Mmm dd yyyy hh:mm:ss GMT+hhmm" in the text as a date at that offset from
    // UTC; none when the text holds no such form, names no known month or no real date.
    static std::optional<QDateTime> ParseNimboAPIDateTime(const QString& text);

    // The clock that times cloud requests (the system's unless set). It must outlive the
    // organiser.
    void SetClock(const core::Clock& clock) { mClock = &clock; }
    // A cloud request has been sent and has not ended yet.
    bool RequestInProgress() const { return mInFlight.has_value(); }
    // The complete URL of the cloud lookup waiting to be sent, empty when none waits.
    QString PendingQuery() const { return mPendingQuery; }

    // `caller` names the calling step.
    void Lock(const QString& caller);
    void Unlock(const QString& caller);
    bool IsLocked() const { return mLockCount > 0; }
    bool IsWorking() const { return mWorking; }

    void Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key, int year);
    void Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key, int year, int month);
    void Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key, int year, int month,
                int day);
    void Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key, int year, int month, int day,
                int days);

    // Drops the answer of the running lookup and stops working. The lock and a waiting lookup
    // stay.
    void Cancel();
    // While locked, makes the final Unlock run the waiting lookup again.
    void ForceUpdate();
    // Forgets the lookup waiting for the final Unlock (its meter is no longer the one shown).
    void DropWaiting();

signals:
    void LookupComplete();
    void LookupStarted();
    void SummariesAvailable(const QString& prefix, const QString& firstDate,
                            const lumo::ui::main::DashboardComparisonChartOrganizer::Summaries& summaries);

private:
    // The cloud request in flight: what it asked for, so that its reply is read for that.
    struct CloudRequest {
        quint64 Id = 0;
        QString Url;
        qint64 MeterNumber = 0;
        QString Key;
        QString ApiKey; // masked wherever the request is shown
        Period RequestPeriod;
        qint64 SentAt = 0; // monotonic microseconds
    };

    void Lookup(const std::shared_ptr<meters::Meter>& meter, const QString& key, const Period& period);
    void RunPending();
    void Start(const std::shared_ptr<meters::Meter>& meter, const QString& key, const Period& period,
               const QString& monitorPrefix, const QString& url);
    void SetWorking(bool working);
    void Deliver(bool cloud, quint64 requestId, const Summaries& summaries);
    // Ends the request in flight; true when its answer was still awaited (the working state then
    // ends too).
    bool EndCloudRequest();
    void HandleRequestTimer();
    void NimboSocket_PageReceived(const QString& url, qint64 httpStatus, const QByteArray& content);
    void NimboSocket_Error(qint64 code);
    void MonitorCloud(const QString& text, double elapsed);
    double Elapsed() const;

    qint64 mLockCount = 1;
    bool mLookupOnUnlock = false;
    std::weak_ptr<meters::Meter> mPendingMeter;
    QString mPendingKey;
    Period mPendingPeriod;
    bool mWorking = false;
    std::unique_ptr<readings::ReadingPages> mPages;
    quint64 mRequest = 0; // the request whose answer is awaited, 0 for none
    bool mRequestIsCloud = false;
    bool mAnswerWanted = false; // false once a newer lookup waits
    quint64 mCloudRequests = 0;
    Period mRequestPeriod;

    QString mPendingQuery;
    std::unique_ptr<core::WebConnection> mNimboSocket;
    QTimer mRequestTimer;
    const core::Clock* mClock = nullptr;
    std::optional<CloudRequest> mInFlight;
    std::weak_ptr<meters::Meter> mSocketMeter;
    QString mSocketApiKey;
    qint64 mTransaction = 0;
};

} // namespace lumo::ui::main
