/*
 * Fetches the totals for one period of the chart, from the local database or over HTTP from the
 * cloud service, depending on the meter's type. Lookup turns its date fields into a Period and
 * either hands it to Start or parks it while a lock is held or a cloud request blocks it; one
 * lookup is parked, the newest. Unlock or the request timer sends it later through RunPending.
 * Database answers return through Deliver, cloud answers through NimboSocket_PageReceived, and
 * both end in SummariesAvailable. mRequest with mRequestIsCloud names the request whose answer
 * counts; mInFlight describes the open transfer.
 */
#include "ui/main/dashboard/DashboardComparisonChartOrganizer.h"

#include "core/http/CURLConnection.h"
#include "core/trace/LogTracers.h"
#include "core/util/Clock.h"
#include "core/util/NumberPattern.h"
#include "meters/Meter.h"
#include "meters/NimboMeter.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "protocol/CloudMonitor.h"
#include "protocol/CommunicationProtocol.h"
#include "readings/MeterLookup.h"
#include "readings/ReadingPages.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cmath>

namespace lumo::ui::main {

namespace {

using Grouping = storage::LumoDatabase::GroupingType;

// Sets the bounds to whole local days and derives the prefix that is cut from a key to find its
// bar. For 1 February 2024 the lengths 5, 8 and 11 give "2024-", "2024-02-" and "2024-02-01 ",
// which puts the month, day or hour at the front of what remains; length 0 gives "*", the mark of
// a run of days.
DashboardComparisonChartOrganizer::Period MakePeriod(const QString& kind, const QDate& first,
                                                     const QDate& last, Grouping grouping,
                                                     qsizetype prefixLength)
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

QString Encoded(const QString& piece)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(piece));
}

// What traces and the cloud data monitor show of a text: the API key masked, as a URL's query
// field and wherever else it stands as entered or percent-encoded.
QString Shown(const QString& text, const QString& apiKey)
{
    QString shown = text;
    // An empty search text would match between all characters and fill the text with asterisks.
    if (!apiKey.isEmpty()) {
        shown.replace(Encoded(apiKey), QStringLiteral("****"));
        shown.replace(apiKey, QStringLiteral("****"));
    }
    return protocol::CommunicationProtocol::MaskedUrl(shown);
}

const QString kLookupScope = QStringLiteral("DashboardComparisonChartOrganizer.Lookup");
const QString kReplyScope = QStringLiteral("DashboardComparisonChartOrganizer.NimboSocket_PageReceived");

// A reply row's member as a number: a JSON number, or a text that holds one.
std::optional<double> Number(const nlohmann::json& row, const char* name)
{
    // An absent member, a null and a text without a number all give none instead of 0, so ReadRow
    // can tell them from a real zero.
    const auto found = row.find(name);
    if (found == row.end())
        return std::nullopt;
    if (found->is_number())
        return found->get<double>();
    if (found->is_string()) {
        bool ok = false;
        const double value = QString::fromStdString(found->get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

// One reply row as the service sends it.
struct SummaryRow {
    QDateTime Start;
    double KilowattHours = 0;
    double ReverseKilowattHours = 0;
    double PulseCounts[3] = {0, 0, 0};
    double PulseRatios[3] = {0, 0, 0};
};

// The row, or none when it is no object, its start has not the service's date form or a member
// is missing.
std::optional<SummaryRow> ReadRow(const nlohmann::json& element)
{
    if (!element.is_object())
        return std::nullopt;
    const auto start = element.find("Start_Date");
    if (start == element.end() || !start->is_string())
        return std::nullopt;
    SummaryRow row;
    const auto date = DashboardComparisonChartOrganizer::ParseNimboAPIDateTime(
        QString::fromStdString(start->get<std::string>()));
    if (!date)
        return std::nullopt;
    row.Start = *date;
    struct Member {
        const char* Name;
        double* Target;
    };
    // All of these members are required: one that is absent or unreadable drops the row, so no bar
    // is drawn from values left at 0.
    const Member members[] = {
        {"kWh_Tot_Diff", &row.KilowattHours},           {"Rev_kWh_Tot_Diff", &row.ReverseKilowattHours},
        {"Pulse_Cnt_1_Diff", &row.PulseCounts[0]},      {"Pulse_Cnt_2_Diff", &row.PulseCounts[1]},
        {"Pulse_Cnt_3_Diff", &row.PulseCounts[2]},      {"Pulse_Ratio_1_Average", &row.PulseRatios[0]},
        {"Pulse_Ratio_2_Average", &row.PulseRatios[1]}, {"Pulse_Ratio_3_Average", &row.PulseRatios[2]},
    };
    for (const Member& member : members) {
        const auto value = Number(element, member.Name);
        if (!value)
            return std::nullopt;
        *member.Target = *value;
    }
    return row;
}

bool SameKey(const QString& key, const QString& name)
{
    return key.compare(name, Qt::CaseInsensitive) == 0;
}

// The row's value for the reading key; keys outside the table give 0.
double RowValue(const SummaryRow& row, const QString& key, const meters::Meter& meter)
{
    if (SameKey(key, QStringLiteral("Total Kilowatt Hour")))
        return row.KilowattHours;
    if (SameKey(key, QStringLiteral("Reverse Kilowatt Hour")))
        return row.ReverseKilowattHours;
    // The total counts both directions: with a total of 100 and 30 in reverse, forward is 70 and
    // net, forward less reverse, is 40.
    if (SameKey(key, QStringLiteral("Forward Kilowatt Hour")))
        return row.KilowattHours - row.ReverseKilowattHours;
    if (SameKey(key, QStringLiteral("Net Kilowatt Hour")))
        return row.KilowattHours - 2 * row.ReverseKilowattHours;
    const meters::MeterPulseSettings* settings[3] = {&meter.Pulse1Settings, &meter.Pulse2Settings,
                                                     &meter.Pulse3Settings};
    for (int input = 0; input < 3; ++input) {
        const QString name = QStringLiteral("Pulse %1 ").arg(input + 1);
        // The ratio is a whole factor: the average is cut toward zero.
        const auto ratio = qint64(std::trunc(row.PulseRatios[input]));
        if (SameKey(key, name + QStringLiteral("Value")))
            return settings[input]->InputAmount(row.PulseCounts[input], ratio);
        if (SameKey(key, name + QStringLiteral("Converted")))
            return settings[input]->OutputAmount(row.PulseCounts[input], ratio);
    }
    return 0;
}

// The row's bar: its month, day of the month or hour as "Start_Date" writes them, or for a run of
// days the day's place in the run counted from 1.
qint64 RowBucket(const SummaryRow& row, const DashboardComparisonChartOrganizer::Period& period)
{
    if (period.Kind == QLatin1String("mo"))
        return row.Start.date().month();
    if (period.Kind == QLatin1String("hr"))
        return row.Start.time().hour();
    if (period.Kind == QLatin1String("nd")) {
        // The two times can lie on different offsets when the clocks change in between. Rounding
        // absorbs that: after a 23-hour day 82800 / 86400 is 0.96, which rounds to 1, and the
        // second day gets place 2.
        const double seconds = double(period.Begin.secsTo(row.Start));
        return qint64(std::round(seconds / 86400.0)) + 1;
    }
    return row.Start.date().day();
}

// Out-of-range months and days carry into the next or previous month or year, as a calendar
// date built from its fields does.
QDate NormalDate(int year, int month, int day)
{
    // Day 0 of January 2024 is 31 December 2023, and month 14 of 2023 is February 2024.
    const QDate firstOfMonth = QDate(year, 1, 1).addMonths(month - 1);
    return firstOfMonth.addDays(day - 1);
}

} // namespace

DashboardComparisonChartOrganizer::Period DashboardComparisonChartOrganizer::MonthsOf(int year)
{
    return MakePeriod(QStringLiteral("mo"), QDate(year, 1, 1), QDate(year, 12, 31), Grouping::Monthly, 5);
}

DashboardComparisonChartOrganizer::Period DashboardComparisonChartOrganizer::DaysOf(int year, int month)
{
    const QDate first = NormalDate(year, month, 1);
    return MakePeriod(QStringLiteral("dy"), first, first.addDays(first.daysInMonth() - 1), Grouping::Daily,
                      8);
}

DashboardComparisonChartOrganizer::Period DashboardComparisonChartOrganizer::HoursOf(int year, int month,
                                                                                     int day)
{
    const QDate date = NormalDate(year, month, day);
    return MakePeriod(QStringLiteral("hr"), date, date, Grouping::Hourly, 11);
}

DashboardComparisonChartOrganizer::Period DashboardComparisonChartOrganizer::RunOfDays(int year, int month,
                                                                                       int day, int days)
{
    // The last day is counted on the calendar, so a run across a daylight-saving change still
    // ends at the last day's 23:59:59.
    const QDate first = NormalDate(year, month, day);
    Period period = MakePeriod(QStringLiteral("nd"), first, first.addDays(days - 1), Grouping::Daily, 0);
    period.Days = days;
    return period;
}

QString DashboardComparisonChartOrganizer::CloudSummaryHost()
{
    const QString host =
        preferences::NativePreferenceKeys::CloudSummaryHost.Get(preferences::NativeStore()).trimmed();
    return host.isEmpty() ? *preferences::NativePreferenceKeys::CloudSummaryHost.readerDefault : host;
}

// The finished URL also identifies the request: NimboSocket_PageReceived compares it with the URL
// of the reply, so it must stay unchanged from here to Get. A run of days is asked for as a daily
// report, with its first day in an extra field.
QString DashboardComparisonChartOrganizer::CloudSummaryUrl(const QString& host, qint64 meterNumber,
                                                           const QString& apiKey, const QString& zone,
                                                           const Period& period)
{
    const bool run = period.Kind == QLatin1String("nd");
    QStringList fields;
    fields << QStringLiteral("meters=") + QString::number(meterNumber)
           << QStringLiteral("key=") + Encoded(apiKey) << QStringLiteral("format=json")
           << QStringLiteral("fields=") + Encoded(QString::fromLatin1(CloudFields))
           << QStringLiteral("report=") + Encoded(run ? QStringLiteral("dy") : period.Kind)
           << QStringLiteral("start_date=") + PrepareURLDateTime(period.Begin)
           << QStringLiteral("end_date=") + PrepareURLDateTime(period.End)
           << QStringLiteral("timezone=") + Encoded(zone);
    if (run)
        fields << QStringLiteral("reportndays=") + period.Begin.date().toString(QStringLiteral("yyyy-MM-dd"));
    // The fixed limits are each two above the largest number of bars, 31 days, 12 months and 24
    // hours; a run asks for exactly its own number of days.
    QString limit = QStringLiteral("33");
    if (period.Kind == QLatin1String("mo"))
        limit = QStringLiteral("14");
    else if (period.Kind == QLatin1String("hr"))
        limit = QStringLiteral("26");
    else if (run)
        limit = QString::number(period.Days);
    fields << QStringLiteral("limit=") + limit << QStringLiteral("client=Lumo");
    // The host stays a host: anything but a name and a port is encoded.
    return QStringLiteral("https://") + QString::fromLatin1(QUrl::toPercentEncoding(host, ":")) +
           QStringLiteral("/summary?") + fields.join(QLatin1Char('&'));
}

QString DashboardComparisonChartOrganizer::PrepareURLDateTime(const QDateTime& date)
{
    // Cut to 16 characters, the text loses its seconds: an end of 2024-02-29 23:59:59 becomes
    // 202402292359.
    QString text = date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).left(16);
    text.remove(QLatin1Char('-'));
    text.remove(QLatin1Char(':'));
    text.remove(QLatin1Char(' '));
    return Encoded(text);
}

std::optional<QDateTime> DashboardComparisonChartOrganizer::ParseNimboAPIDateTime(const QString& text)
{
    // The form is not anchored, so text after the offset is ignored. "Thu Feb 01 2024 13:00:00
    // GMT-0500" fills groups 1 to 6 with month, day, year and the parts of the time, and group 7
    // with "-0500".
    static const QRegularExpression form(
        QStringLiteral("[A-Za-z]{3} ([A-Za-z]{3}) (\\d\\d) (\\d\\d\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d) "
                       "GMT((\\+|\\-)(\\d\\d\\d\\d))"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    static const QStringList months = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                       QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                       QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                       QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    const int month = int(months.indexOf(match.captured(1))) + 1;
    if (month == 0)
        return std::nullopt; // not a month: no date rather than a guessed one
    const QString offsetText = match.captured(7);
    // For "-0500" this gives 5 * 60 + 0 = 300 minutes; the sign is applied to the sum, so it
    // covers the minutes of an offset such as -0330 as well.
    const int offsetMinutes = offsetText.mid(1, 2).toInt() * 60 + offsetText.mid(3, 2).toInt();
    const int offsetSeconds = (offsetText.startsWith(QLatin1Char('-')) ? -offsetMinutes : offsetMinutes) * 60;
    const QDate date(match.captured(3).toInt(), month, match.captured(2).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The offset stays in the result, so date() and time() give the values as written and
    // RowBucket needs no conversion, while secsTo still compares true instants.
    return QDateTime(date, time, QTimeZone(offsetSeconds));
}

DashboardComparisonChartOrganizer::DashboardComparisonChartOrganizer(storage::LumoDatabase& database,
                                                                     QObject* parent)
    : QObject(parent), mPages(std::make_unique<readings::ReadingPages>(database)),
      mNimboSocket(std::make_unique<core::WebConnection>()), mClock(&core::Clock::System())
{
    mNimboSocket->SetReplyLimit(core::ReplyLimits::kCloudAnswer);
    // Both outcomes go to Deliver with the request's id; a failure carries no totals instead of an
    // empty set, so the receiver can tell the two apart.
    connect(mPages.get(), &readings::ReadingPages::SummaryReady, this,
            [this](quint64 id, qint64, const QHash<QString, double>& totals) { Deliver(false, id, totals); });
    connect(mPages.get(), &readings::ReadingPages::SummaryFailed, this,
            [this](quint64 id, qint64) { Deliver(false, id, std::nullopt); });
    connect(mNimboSocket.get(), &core::CURLConnection::PageReceived, this,
            &DashboardComparisonChartOrganizer::NimboSocket_PageReceived);
    connect(mNimboSocket.get(), &core::CURLConnection::Error, this,
            &DashboardComparisonChartOrganizer::NimboSocket_Error);
    // The timer runs from the sending of a cloud request until the first tick after its end;
    // database lookups do not start it.
    mRequestTimer.setInterval(50);
    connect(&mRequestTimer, &QTimer::timeout, this, &DashboardComparisonChartOrganizer::HandleRequestTimer);
}

DashboardComparisonChartOrganizer::~DashboardComparisonChartOrganizer()
{
    mRequestTimer.stop();
    // A transfer still running is told to stop; its outcome dies with the connection.
    mNimboSocket->disconnect(this);
    mNimboSocket->Disconnect();
}

// Locks nest: lookups made before the last matching Unlock are held back and the newest of them is
// sent then, so a caller can change several things for one request.
void DashboardComparisonChartOrganizer::Lock(const QString& caller)
{
    ++mLockCount;
    core::LogTracers::DashBrdCompChartOrgGrpTrc().Debug(
        QStringLiteral("DashboardComparisonChartOrganizer.Lock"),
        QStringLiteral("Lock from {0}, LockCount = {1}"), caller, mLockCount);
}

void DashboardComparisonChartOrganizer::Unlock(const QString& caller)
{
    core::LogTracers::DashBrdCompChartOrgGrpTrc().Debug(
        QStringLiteral("DashboardComparisonChartOrganizer.Unlock"),
        QStringLiteral("Unlock from {0}, Self.LockCount = {1}"), caller, mLockCount);
    // Held at 0, so a surplus Unlock cannot make a later Lock ineffective.
    mLockCount = std::max<qint64>(0, mLockCount - 1);
    if (mLockCount > 0 || !mLookupOnUnlock)
        return;
    // A cloud lookup waits for the request in flight: the request timer sends it once that has
    // ended or timed out.
    if (dynamic_cast<const meters::NimboMeter*>(mPendingMeter.lock().get()) && RequestInProgress())
        return;
    RunPending();
}

// Sends the parked lookup. The meter is held weakly while it waits, so if it has been destroyed in
// the meantime the lookup is dropped without a signal.
void DashboardComparisonChartOrganizer::RunPending()
{
    core::LogTracers::DashBrdCompChartOrgGrpTrc().Debug(
        QStringLiteral("DashboardComparisonChartOrganizer.Unlock"), QStringLiteral("   Unlocking + Lookup"));
    mLookupOnUnlock = false;
    const auto meter = mPendingMeter.lock();
    mPendingMeter.reset();
    // Everything is copied out and cleared before Start, because Start can raise LookupStarted and
    // a slot may park a new lookup, which clearing afterwards would wipe.
    const QString key = mPendingKey;
    const Period period = mPendingPeriod;
    const QString url = mPendingQuery;
    mPendingKey.clear();
    mPendingPeriod = Period();
    mPendingQuery.clear();
    if (!meter)
        return;
    if (const auto* cloudMeter = dynamic_cast<const meters::NimboMeter*>(meter.get()))
        core::LogTracers::DashBrdCompChartOrgGrpTrc().Debug(
            QStringLiteral("DashboardComparisonChartOrganizer.Unlock"), QStringLiteral("   GET NEW: {0}"),
            Shown(url, cloudMeter->ApiKey()));
    Start(meter, key, period, QStringLiteral("Unlock: "), url);
}

// The number of arguments picks the bars: a year gives its months, a month added gives days, a day
// added gives hours, and a day count on top gives a run of days.
void DashboardComparisonChartOrganizer::Lookup(const std::shared_ptr<meters::Meter>& meter,
                                               const QString& key, int year)
{
    Lookup(meter, key, MonthsOf(year));
}

void DashboardComparisonChartOrganizer::Lookup(const std::shared_ptr<meters::Meter>& meter,
                                               const QString& key, int year, int month)
{
    Lookup(meter, key, DaysOf(year, month));
}

void DashboardComparisonChartOrganizer::Lookup(const std::shared_ptr<meters::Meter>& meter,
                                               const QString& key, int year, int month, int day)
{
    Lookup(meter, key, HoursOf(year, month, day));
}

void DashboardComparisonChartOrganizer::Lookup(const std::shared_ptr<meters::Meter>& meter,
                                               const QString& key, int year, int month, int day, int days)
{
    Lookup(meter, key, RunOfDays(year, month, day, days));
}

// The URL is built now, even for a lookup that must wait, so it carries the host, key and time
// zone as they were at the call. A database lookup does not wait for a cloud request; it takes
// over as the current one.
void DashboardComparisonChartOrganizer::Lookup(const std::shared_ptr<meters::Meter>& meter,
                                               const QString& key, const Period& period)
{
    const auto* cloudMeter = dynamic_cast<const meters::NimboMeter*>(meter.get());
    QString url;
    if (cloudMeter)
        url = CloudSummaryUrl(CloudSummaryHost(), meter->Number(), cloudMeter->ApiKey(),
                              meter->MtrClkTimezone(), period);
    if (IsLocked() || (cloudMeter && RequestInProgress())) {
        // Only the newest lookup waits; what runs now answers for an older one and is dropped.
        if (cloudMeter)
            core::LogTracers::DashBrdCompChartOrgGrpTrc().Debug(kLookupScope, QStringLiteral("Pending: {0}"),
                                                                Shown(url, cloudMeter->ApiKey()).left(50));
        // A null meter is parked like any other and so displaces an older waiting lookup;
        // RunPending then finds nothing to send.
        mPendingMeter = meter;
        mPendingKey = key;
        mPendingPeriod = period;
        mPendingQuery = url;
        mLookupOnUnlock = true;
        // The running request still ends normally and the working state with it, but its totals
        // are withheld.
        mAnswerWanted = false;
        return;
    }
    if (meter)
        Start(meter, key, period, QStringLiteral("Chart Data: "), url);
}

// Makes this lookup the current one. For a cloud meter the caller must have made sure that no
// cloud request is in flight, since mInFlight has room for one.
void DashboardComparisonChartOrganizer::Start(const std::shared_ptr<meters::Meter>& meter, const QString& key,
                                              const Period& period, const QString& monitorPrefix,
                                              const QString& url)
{
    SetWorking(true);
    mRequestPeriod = period;
    mAnswerWanted = true;
    if (!dynamic_cast<const meters::NimboMeter*>(meter.get())) {
        // A lookup started while an earlier one runs replaces it: the earlier answer is dropped.
        mRequestIsCloud = false;
        mRequest = mPages->RequestSummary(*meter, key, period.Grouping, period.Begin, period.End);
        return;
    }
    const auto* cloudMeter = static_cast<const meters::NimboMeter*>(meter.get());
    mPages->CancelAll();
    mRequestIsCloud = true;
    // Cloud ids are counted here and database ids come from mPages, so the same number can occur
    // in both; mRequestIsCloud keeps them apart.
    mRequest = ++mCloudRequests;
    CloudRequest request;
    request.Id = mRequest;
    request.Url = url;
    request.MeterNumber = meter->Number();
    request.Key = key;
    request.ApiKey = cloudMeter->ApiKey();
    request.RequestPeriod = period;
    // Taken from the monotonic clock, so setting the system time cannot stretch or shorten the
    // time limit.
    request.SentAt = mClock->MonotonicMicroseconds();
    mInFlight = request;
    // Kept beside mInFlight because MonitorCloud also runs after EndCloudRequest has cleared it,
    // and the key must still be masked then.
    mSocketMeter = meter;
    mSocketApiKey = request.ApiKey;
    mTransaction = 0;
    MonitorCloud(monitorPrefix + url, 0);
    core::LogTracers::DashBrdCompChartOrgGrpTrc().Debug(kLookupScope, QStringLiteral("Lookup NEW: {0}"),
                                                        Shown(url, request.ApiKey));
    try {
        mNimboSocket->SetRequestContent({}, QStringLiteral("application/json"));
        mNimboSocket->Get(url);
    } catch (const std::exception& e) {
        // Nothing was sent: the request ends here, so nothing stays working.
        core::LogTracers::DashBrdCompChartOrgGrpTrc().Debug(kLookupScope, QStringLiteral("GET failed: {0}"),
                                                            QString::fromLocal8Bit(e.what()));
        mNimboSocket->Disconnect();
        EndCloudRequest();
        return;
    }
    mRequestTimer.start();
}

// Ends the current lookup without passing on totals. A parked lookup survives and is sent by a
// later tick or Unlock; DropWaiting removes it, so stopping everything takes both calls.
void DashboardComparisonChartOrganizer::Cancel()
{
    mPages->CancelAll();
    // While this is 0, Deliver turns away any database answer that is still on its way.
    mRequest = 0;
    if (mInFlight) {
        // Its late outcome is no answer any more; a waiting lookup may go at the next tick.
        mNimboSocket->Disconnect();
        mInFlight.reset();
    }
    SetWorking(false);
}

void DashboardComparisonChartOrganizer::DropWaiting()
{
    mLookupOnUnlock = false;
    mPendingMeter.reset();
    mPendingKey.clear();
    mPendingPeriod = Period();
    mPendingQuery.clear();
}

void DashboardComparisonChartOrganizer::ForceUpdate()
{
    if (IsLocked())
        mLookupOnUnlock = true;
}

// The signals are raised on a change only, so a lookup that replaces a running one raises no
// second LookupStarted, and the two signals alternate.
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

// Takes an outcome of the database pages. A wanted one goes out as SummariesAvailable after
// LookupComplete, also when the lookup failed, but then without totals.
void DashboardComparisonChartOrganizer::Deliver(bool cloud, quint64 requestId, const Summaries& summaries)
{
    if (requestId == 0 || requestId != mRequest || cloud != mRequestIsCloud)
        return; // a lookup started since replaced this one
    mRequest = 0;
    // Copied first: a slot on LookupComplete may start another lookup, and Start overwrites
    // mRequestPeriod.
    const Period period = mRequestPeriod;
    SetWorking(false);
    if (mAnswerWanted)
        emit SummariesAvailable(period.Prefix, period.FirstDate, summaries);
}

// Closes the request in flight, whatever its outcome, and tells whether its answer should still be
// passed on. It should not when a newer lookup is waiting or a database lookup has taken over; in
// the second case the working state is left to that lookup.
bool DashboardComparisonChartOrganizer::EndCloudRequest()
{
    if (!mInFlight)
        return false;
    const quint64 id = mInFlight->Id;
    // Cleared before SetWorking, so a slot on LookupComplete finds this request already closed.
    mInFlight.reset();
    if (!mRequestIsCloud || id != mRequest)
        return false; // a database lookup started since: its end ends the working state
    mRequest = 0;
    SetWorking(false);
    return mAnswerWanted;
}

// In microseconds, and 0 once the request has ended, which is why the callers that report it read
// it before EndCloudRequest.
double DashboardComparisonChartOrganizer::Elapsed() const
{
    return mInFlight ? double(mClock->MonotonicMicroseconds() - mInFlight->SentAt) : 0.0;
}

void DashboardComparisonChartOrganizer::MonitorCloud(const QString& text, double elapsed)
{
    protocol::CloudMonitor::Monitor(mTransaction, mSocketMeter.lock(), Shown(text, mSocketApiKey), elapsed);
}

void DashboardComparisonChartOrganizer::HandleRequestTimer()
{
    if (mInFlight) {
        // The limit is in seconds and the clock in microseconds; until the limit is reached the
        // timer keeps ticking.
        if (Elapsed() < RequestTimeLimitSeconds * 1e6)
            return;
        // No reply in time: the request ends and its transfer is stopped, so a late reply is
        // never taken for the answer of a later request.
        core::LogTracers::DashBrdCompChartOrgGrpTrc().Debug(
            QStringLiteral("DashboardComparisonChartOrganizer.HandleRequestTimer"),
            QStringLiteral("No reply within {0} seconds: {1}"), RequestTimeLimitSeconds,
            Shown(mInFlight->Url, mInFlight->ApiKey));
        mNimboSocket->Disconnect();
        EndCloudRequest();
    }
    // Stopped before RunPending, because Start may start the timer again for the next request, and
    // a later stop would leave that one without a time limit.
    mRequestTimer.stop();
    // A lookup that waited for the request goes now, unless a caller holds the lock: then its
    // final Unlock sends it.
    if (mLookupOnUnlock && !IsLocked())
        RunPending();
}

// A failed transfer gives no SummariesAvailable, unlike a failed database lookup, which reports
// one without totals. A waiting lookup follows at the next tick.
void DashboardComparisonChartOrganizer::NimboSocket_Error(qint64 code)
{
    if (!mInFlight)
        return; // the transfer of a request that has already ended (timed out or cancelled)
    const double elapsed = Elapsed();
    EndCloudRequest();
    MonitorCloud(QStringLiteral("Error: ") + QString::number(code), elapsed);
}

// Handles a finished transfer. The request is closed before the content is looked at, so none of
// the early returns after that can leave it open, and LookupComplete comes before the totals. A
// failed or unreadable reply raises no SummariesAvailable.
void DashboardComparisonChartOrganizer::NimboSocket_PageReceived(const QString& url, qint64 httpStatus,
                                                                 const QByteArray& content)
{
    if (!mInFlight || mInFlight->Url != url)
        return; // the reply of a request that has already ended
    // Copied because EndCloudRequest clears mInFlight, while the period, key and meter number are
    // needed further down.
    const CloudRequest request = *mInFlight;
    const double elapsed = Elapsed();
    const bool wanted = EndCloudRequest();
    const bool ok = httpStatus == 200;
    auto& trace = core::LogTracers::CommsNimboReadGrpTrc();
    // A bad status does not return at once: the body may still hold an error_code and a message,
    // which are reported below.
    if (!ok) {
        MonitorCloud(QStringLiteral("HTTPStatus: ") + QString::number(httpStatus), elapsed);
        trace.Debug(kReplyScope, QStringLiteral("Nimbo API returned {0}: {1}"), httpStatus,
                    Shown(url, request.ApiKey));
    }
    MonitorCloud(QStringLiteral("Received: ") +
                     core::NumberPattern::Format(double(content.size()), QStringLiteral(",0"),
                                                 core::NumberPattern::SeparatorMode::Locale) +
                     QStringLiteral(" bytes"),
                 elapsed);
    const nlohmann::json reply =
        nlohmann::json::parse(content.constData(), content.constData() + content.size(), nullptr, false);
    if (reply.is_discarded())
        return;
    // The code may come as a number or as text. Text that holds no whole number reads as 0 and so
    // counts as no error.
    qint64 errorCode = 0;
    if (reply.is_object()) {
        const auto found = reply.find("error_code");
        if (found != reply.end() && found->is_number())
            errorCode = found->is_number_float() ? qint64(found->get<double>()) : found->get<qint64>();
        else if (found != reply.end() && found->is_string())
            errorCode = QString::fromStdString(found->get<std::string>()).trimmed().toLongLong();
    }
    if (errorCode != 0) {
        const auto message = reply.find("error_message");
        if (message != reply.end() && !message->is_null()) {
            const QString text = message->is_string() ? QString::fromStdString(message->get<std::string>())
                                                      : QString::fromStdString(message->dump());
            MonitorCloud(QStringLiteral("Error: ") + text, elapsed);
            trace.Debug(kReplyScope, QStringLiteral("Nimbo API returned: [{0}] {1}"), errorCode,
                        Shown(text, request.ApiKey));
        } else {
            MonitorCloud(QStringLiteral("Error#: ") + QString::number(errorCode), elapsed);
            trace.Debug(kReplyScope, QStringLiteral("Nimbo API returned error_code {0}"), errorCode);
        }
        return;
    }
    // Any status but 200 is a failure, whatever its body holds.
    if (!ok || !wanted)
        return;
    // Looked up again by number, so the pulse settings that RowValue uses are those the installed
    // meter has now.
    const auto meters = readings::InstalledMeterLookup();
    const auto meter = meters ? meters->ReturnMeterByMeterNumber(request.MeterNumber) : nullptr;
    if (!meter)
        return; // the meter has gone since the request was sent
    QHash<QString, double> summaries;
    if (reply.is_array()) {
        for (const auto& element : reply) {
            const auto row = ReadRow(element);
            if (!row)
                continue;
            const qint64 bucket = RowBucket(*row, request.RequestPeriod);
            // The bar number is written with at least two digits, so hour 7 becomes "07"; a second
            // row for the same bar replaces the first.
            summaries.insert(core::NumberPattern::Format(double(bucket), QStringLiteral("00"),
                                                         core::NumberPattern::SeparatorMode::Fixed),
                             RowValue(*row, request.Key, *meter));
        }
    }
    // The prefix is empty because the keys are already bare bar numbers, also for a run of days,
    // whose places RowBucket has counted. A reply that is no array and reports no error gives an
    // empty set.
    emit SummariesAvailable(QString(), request.RequestPeriod.FirstDate, summaries);
}

} // namespace lumo::ui::main
