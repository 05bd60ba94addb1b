/*
 * Collects the pulses of a meter during a daily active period and judges from their spacing
 * whether there is a leak. Accumulate turns rising counter readings, fed oldest first, into timed
 * pulses; LeakDetected then weighs them, at the end of the period or, for immediate fast leaks,
 * during it. The settings travel as one text with semicolons, and changing one restarts the
 * detector for the next period without pulses. FromText keeps the detector of a stored trigger in
 * a guarded cache, so loading the trigger again does not lose the pulses collected so far.
 * Progress and verdicts are posted as notifications unless the caller asks for quiet.
 */
#include "events/actions/LeakDetector.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/Clock.h"
#include "core/util/StringUtils.h"
#include "meters/Meter.h"
#include "readings/MeterData.h"

#include <QHash>
#include <QLocale>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <cmath>

namespace lumo::events {

namespace Names = core::NotificationNames;

namespace {

// Period start and end are hours of the day, with minutes as a fraction; the next three values are
// minutes.
constexpr double kDefaultPeriodStart = 19;
constexpr double kDefaultPeriodEnd = 6;
constexpr double kDefaultMinimumSlow = 120;
constexpr double kDefaultMaximumFast = 15;
constexpr double kDefaultUsage = 5;
constexpr qint64 kDefaultPulseSource = 1;
constexpr qint64 kDaySeconds = 86400;
const QChar kHardSpace(3);

// Shared by all detectors and not owned; null means the system clock. A clock set here must
// outlive its use.
std::atomic<const core::Clock*> gClock{nullptr};

// Stored texts: decimals always with a point. Texts written by earlier releases may carry the
// user's own decimal separator, which is accepted when the point form does not read.
double ReadDecimal(const QString& field)
{
    bool ok = false;
    const QString trimmed = field.trimmed();
    // The point form goes first: a locale that groups thousands with a point would read "1.500" as
    // 1500.
    double value = QLocale::c().toDouble(trimmed, &ok);
    if (ok)
        return value;
    value = QLocale().toDouble(trimmed, &ok);
    if (ok)
        return value;
    // A leading number followed by other text still counts; no number gives 0.
    QString digits;
    // For example "7,5 h" gives 7.5: the first comma counts as the point, and the blank ends the
    // number.
    for (const QChar c : trimmed) {
        if (c.isDigit() || c == QLatin1Char('.') || (digits.isEmpty() && (c == QLatin1Char('-') || c == QLatin1Char('+'))))
            digits += c;
        else if (c == QLatin1Char(',') && !digits.contains(QLatin1Char('.')))
            digits += QLatin1Char('.');
        else
            break;
    }
    return QLocale::c().toDouble(digits, &ok);
}

qint64 ReadWhole(const QString& field) { return qint64(std::trunc(ReadDecimal(field))); }

QString Fixed(double value, int decimals) { return QLocale::c().toString(value, 'f', decimals); }

double Minutes(const QDateTime& time) { return double(time.toSecsSinceEpoch()) / 60.0; }

// Hour and minute of a setting: the whole part is the hour, the fraction times 60 the minute,
// rounded; a minute of 60 becomes 0 without carrying.
QTime TimeOfSetting(double hours, bool roundMinutes)
{
    const int hour = int(std::floor(hours));
    const double fraction = (hours - std::floor(hours)) * 60.0;
    // With roundMinutes a setting of 6.33333, whose fraction gives 19.9998 minutes, becomes 6:20;
    // without it the same setting becomes 6:19.
    int minute = roundMinutes ? int(std::lround(fraction)) : int(std::floor(fraction));
    if (minute >= 60)
        minute = 0;
    // Keeps the hour valid for QTime: 24 becomes 0 and -1 becomes 23.
    return QTime(((hour % 24) + 24) % 24, minute, 0);
}

// The detectors of the stored triggers of one database, by trigger row Id and text. The engine's
// lane and the editor on the main thread both load triggers, so the cache is guarded; each
// detector is then used by one thread at a time.
struct DetectorCache {
    QString database;
    QHash<QPair<qint64, QString>, std::shared_ptr<LeakDetector>> detectors;
};
std::mutex gCacheMutex;
DetectorCache& Cache()
{
    static DetectorCache cache;
    return cache;
}

}  // namespace

LeakDetector::LeakDetector() = default;

// Copies the settings alone. Pulses, verdict and killLeakDetectionUntil stay behind, and the copy
// waits for its own next active period.
LeakDetector::LeakDetector(const LeakDetector& other)
    : mPeriodStart(other.mPeriodStart), mPeriodEnd(other.mPeriodEnd), mLeakType(other.mLeakType),
      mMinimumPeriodForSlowLeak(other.mMinimumPeriodForSlowLeak),
      mMaximumPeriodForFastLeak(other.mMaximumPeriodForFastLeak), mUsagePeriod(other.mUsagePeriod),
      mTriggerIf(other.mTriggerIf), mPulseSource(other.mPulseSource),
      mTriggerFastLeakImmediately(other.mTriggerFastLeakImmediately)
{
    Initialise(QStringLiteral("LeakDetector.Constructor"), false);
}

std::shared_ptr<LeakDetector> LeakDetector::Parse(const QString& text)
{
    auto detector = std::make_shared<LeakDetector>();
    detector->FromTextForm(text);
    return detector;
}

// The same trigger and text give the same object back, pulses included. Without a positive trigger
// Id there is nothing to key on, so each call gets a detector of its own.
std::shared_ptr<LeakDetector> LeakDetector::FromText(const QString& text, qint64 triggerId, const QString& database)
{
    if (triggerId <= 0)
        return Parse(text);
    std::lock_guard lock(gCacheMutex);
    // Row Ids can repeat in another database, so a detector kept from the last one could be handed
    // to the wrong trigger.
    if (Cache().database != database) {
        Cache().detectors.clear();
        Cache().database = database;
    }
    auto& cache = Cache().detectors;
    const QPair<qint64, QString> key(triggerId, text);
    auto found = cache.find(key);
    if (found != cache.end())
        return found.value();
    // A changed setting gives a new text: the trigger's earlier detector is no longer reachable.
    for (auto it = cache.begin(); it != cache.end();) {
        if (it.key().first == triggerId)
            it = cache.erase(it);
        else
            ++it;
    }
    auto detector = Parse(text);
    cache.insert(key, detector);
    return detector;
}

// The field order is the index order of FromTextForm, so both must change together. The defaults
// give V2.2;19.00000;6.00000;0;120.00;15.00;5.00;0;1;0.
QString LeakDetector::ToText() const
{
    return QStringList{QStringLiteral("V2.2"),
                       Fixed(mPeriodStart, 5),
                       Fixed(mPeriodEnd, 5),
                       Fixed(double(mLeakType), 0),
                       Fixed(mMinimumPeriodForSlowLeak, 2),
                       Fixed(mMaximumPeriodForFastLeak, 2),
                       Fixed(mUsagePeriod, 2),
                       QString::number(mTriggerIf),
                       QString::number(mPulseSource),
                       mTriggerFastLeakImmediately ? QStringLiteral("1") : QStringLiteral("0")}
        .join(QLatin1Char(';'));
}

// Reads the fields that ToText writes. A text with an unknown tag changes no setting, though the
// detector is still restarted.
void LeakDetector::FromTextForm(const QString& text)
{
    QStringList fields = text.split(QLatin1Char(';'));
    const QString tag = fields.value(0).toUpper();
    if (text.isEmpty() || tag == QStringLiteral("V2.1") || tag == QStringLiteral("V2.2")) {
        // Short texts are padded because fields.at() needs an existing index; the added fields
        // then take their defaults.
        while (fields.size() < 10)
            fields << QString();
        // An empty field means the default, while a filled field without a number reads as 0: an
        // empty start is 19:00, a start of "x" is midnight.
        auto empty = [&](int i) { return fields.at(i).trimmed().isEmpty(); };
        mPeriodStart = empty(1) ? kDefaultPeriodStart : ReadDecimal(fields.at(1));
        mPeriodEnd = empty(2) ? kDefaultPeriodEnd : ReadDecimal(fields.at(2));
        mLeakType = empty(3) ? 0 : ReadWhole(fields.at(3));
        mMinimumPeriodForSlowLeak = empty(4) ? kDefaultMinimumSlow : ReadDecimal(fields.at(4));
        mMaximumPeriodForFastLeak = empty(5) ? kDefaultMaximumFast : ReadDecimal(fields.at(5));
        mUsagePeriod = empty(6) ? kDefaultUsage : ReadDecimal(fields.at(6));
        mTriggerIf = empty(7) ? 0 : ReadWhole(fields.at(7));
        mPulseSource = empty(8) ? kDefaultPulseSource : ReadWhole(fields.at(8));
        mTriggerFastLeakImmediately = empty(9) ? false : fields.at(9) == QStringLiteral("1");
    }
    Initialise(QStringLiteral("LeakDetector.Operator_Convert"), false);
}

// Each setter restarts the detector for a real change only, so setting the same value again keeps
// the pulses collected.
#define LUMO_LEAK_SETTER(Name, Type)                                \
    void LeakDetector::Set##Name(Type value)                        \
    {                                                               \
        if (value < m##Name || value > m##Name) {                   \
            m##Name = value;                                        \
            Initialise(QStringLiteral("LeakDetector." #Name), false); \
        }                                                           \
    }
LUMO_LEAK_SETTER(PeriodStart, double)
LUMO_LEAK_SETTER(PeriodEnd, double)
LUMO_LEAK_SETTER(LeakType, qint64)
LUMO_LEAK_SETTER(MinimumPeriodForSlowLeak, double)
LUMO_LEAK_SETTER(MaximumPeriodForFastLeak, double)
LUMO_LEAK_SETTER(UsagePeriod, double)
LUMO_LEAK_SETTER(TriggerIf, qint64)
LUMO_LEAK_SETTER(PulseSource, qint64)
#undef LUMO_LEAK_SETTER

void LeakDetector::SetTriggerFastLeakImmediately(bool value)
{
    if (value != mTriggerFastLeakImmediately) {
        mTriggerFastLeakImmediately = value;
        Initialise(QStringLiteral("LeakDetector.TriggerFastLeakImmediately"), false);
    }
}

QString LeakDetector::PulseSourceString() const
{
    static const QStringList names = {
        QStringLiteral("Pulse 1 Count"),     QStringLiteral("Pulse 2 Count"),     QStringLiteral("Pulse 3 Count"),
        QStringLiteral("Pulse 1 Value"),     QStringLiteral("Pulse 2 Value"),     QStringLiteral("Pulse 3 Value"),
        QStringLiteral("Pulse 1 Converted"), QStringLiteral("Pulse 2 Converted"), QStringLiteral("Pulse 3 Converted")};
    return mPulseSource >= 1 && mPulseSource <= 9 ? names.at(int(mPulseSource - 1)) : QStringLiteral("???");
}

QString LeakDetector::HumanString() const
{
    const QLocale locale;
    auto minutes = [](double value) { return core::StringUtils::DoubleToString(value, -1, false); };
    QStringList parts;
    parts << QStringLiteral("Active period: ") + locale.toString(TimeOfSetting(mPeriodStart, false), QLocale::ShortFormat) +
                 QStringLiteral(" to ") + locale.toString(TimeOfSetting(mPeriodEnd, false), QLocale::ShortFormat);
    parts << QStringLiteral("Leak Type: ") + (mLeakType == 0 ? QStringLiteral("Slow") : QStringLiteral("Fast"));
    if (mLeakType == 0) {
        parts << QStringLiteral("Minimum period between pulses: ") + minutes(mMinimumPeriodForSlowLeak) +
                     QStringLiteral(" mins");
        parts << QStringLiteral("Usage indicated period: ") + minutes(mUsagePeriod) + QStringLiteral(" mins");
    } else {
        parts << QStringLiteral("Maximum period between pulses: ") + minutes(mMaximumPeriodForFastLeak) +
                     QStringLiteral(" mins");
    }
    parts << QStringLiteral("Value: ") + PulseSourceString();
    switch (mTriggerIf) {
    case 0:
        parts << QStringLiteral("Trigger at end of active period only if leak detected");
        break;
    case 1:
        parts << QStringLiteral("Trigger at end of active period only if no leak detected");
        break;
    case 2:
        parts << QStringLiteral("Trigger at end of active period");
        break;
    default:
        break;
    }
    return parts.join(QStringLiteral("; "));
}

// TriggerIf 0 fires on a leak, 1 on no leak, 2 on both. VerdictNone does not fire under any
// setting.
bool LeakDetector::VerdictFires(qint64 verdict) const
{
    return (verdict == Leak && (mTriggerIf == 0 || mTriggerIf == 2)) ||
           (verdict == NoLeak && (mTriggerIf == 1 || mTriggerIf == 2));
}

void LeakDetector::SetClock(const core::Clock* clock) { gClock = clock; }

QDateTime LeakDetector::Now() const
{
    const core::Clock* clock = gClock.load();
    return (clock ? *clock : core::Clock::System()).Now().toLocalTime();
}

// With 19 to 6 and a Monday at 20:00, today's start has passed, so the period is Tuesday 19:00 to
// Wednesday 06:00; previous gives Monday 19:00 to Tuesday 06:00. A detector restarted inside a
// period thus waits for the next one.
QPair<QDateTime, QDateTime> LeakDetector::NextActivePeriod(bool previous) const
{
    const QDateTime now = Now();
    QDateTime start(now.date(), TimeOfSetting(mPeriodStart, true), now.timeZone());
    if (start < now)
        start = start.addSecs(kDaySeconds);
    QDateTime end = start;
    if (mPeriodEnd < mPeriodStart)
        end = end.addSecs(kDaySeconds);
    end = QDateTime(end.date(), TimeOfSetting(mPeriodEnd, true), end.timeZone());
    if (previous) {
        start = start.addSecs(-kDaySeconds);
        end = end.addSecs(-kDaySeconds);
    }
    return {start, end};
}

// killLeakDetectionUntil is left alone, so after an immediate fast leak a restart brings no second
// verdict before the end of the period that leaked.
void LeakDetector::Initialise(const QDateTime& start, const QDateTime& end)
{
    dStart = start;
    dEnd = end;
    pulses.clear();
    // A placeholder: Accumulate overwrites it with the first reading before it compares.
    lastValue = -999;
    lastLeakDetected = -1;
    accumulationUnderway = false;
}

void LeakDetector::Initialise(const QString& reason, bool previous)
{
    Q_UNUSED(reason);
    const auto period = NextActivePeriod(previous);
    Initialise(period.first, period.second);
}

// Takes the latest period that began before now, which may still be running.
void LeakDetector::SetupForTest() { Initialise(QStringLiteral("LeakDetector.SetupForTest"), true); }

double LeakDetector::GetValue(const readings::MeterData& reading) const
{
    if (mPulseSource < 1 || mPulseSource > 4)
        return 0;
    const auto meter = reading.Meter();
    const bool zTower = meter && meter->IsZTower();
    if (!zTower && mPulseSource == 4)
        return 0;
    // Accumulate works on the rises of this count. Source 2 reads "Din[2] Lifetime count" on a
    // ZTower meter and "Pulse 2 Count" on others.
    const QString key = zTower ? QStringLiteral("Din[%1] Lifetime count").arg(mPulseSource)
                               : QStringLiteral("Pulse %1 Count").arg(mPulseSource);
    return reading.Value(key).toDouble();
}

template <class Notice>
void LeakDetector::Post(qint64 meterNumber, bool quiet) const
{
    if (quiet)
        return;
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<Notice>(QVariantList{QVariant::fromValue(meterNumber)}));
}

void LeakDetector::Accumulate(const readings::MeterData& reading, bool quiet)
{
    Accumulate(reading.MeterDate, GetValue(reading), reading.MeterNumber, quiet);
}

// Needs readings in time order. Values 100, 100, 101, 103 give two pulses, with rises 1 and 2: the
// first reading just sets the level to compare with.
void LeakDetector::Accumulate(const QDateTime& time, double value, qint64 meterNumber, bool quiet)
{
    if (killLeakDetectionUntil && time < *killLeakDetectionUntil)
        return;
    // Has to come before the range test, which would drop a later reading and leave the
    // accumulation open. The pulses stay for LeakDetected; a rise in this closing reading is not
    // counted.
    if (accumulationUnderway && time.isValid() && time >= dEnd) {
        accumulationUnderway = false;
        lastValue = -999;
        killLeakDetectionUntil.reset();
        Post<core::Notifications::leak_accumulation_ended>(meterNumber, quiet);
        return;
    }
    if (!time.isValid() || time < dStart || time > dEnd)
        return;
    if (!accumulationUnderway) {
        accumulationUnderway = true;
        lastValue = value;
        Post<core::Notifications::leak_accumulation_started>(meterNumber, quiet);
    }
    // A count that falls or stands still adds no pulse and leaves lastValue as it is.
    if (value > lastValue) {
        Post<core::Notifications::leak_pulse_detected>(meterNumber, quiet);
        pulses.append({time, value - lastValue});
        lastValue = value;
    }
}

// Stores a final verdict and announces it, silently for a meter number of 0 or less. The
// VerdictNone exits of LeakDetected bypass it, so the last verdict stays.
template <class Notice>
qint64 LeakDetector::Judge(qint64 verdict, qint64 meterNumber, bool quiet)
{
    lastLeakDetected = verdict;
    Post<Notice>(meterNumber, quiet || meterNumber <= 0);
    return verdict;
}

qint64 LeakDetector::LeakDetected(qint64 meterNumber, bool quiet)
{
    const QDateTime now = Now();
    if (killLeakDetectionUntil) {
        if (now <= *killLeakDetectionUntil)
            return VerdictNone;
        killLeakDetectionUntil.reset();
    }
    // Finds where the final unbroken run of pulses begins. With times 0, 40, 50, 55 and a maximum
    // of 15, the gap of 40 breaks the run, so it returns 1.
    auto finalRunStart = [](const QList<double>& times, double maximum) {
        for (qsizetype i = times.size() - 1; i >= 1; --i) {
            if (times.at(i) - times.at(i - 1) > maximum)
                return i;
        }
        return qsizetype(0);
    };
    QList<double> times;
    QList<double> rises;
    for (const auto& [time, rise] : pulses) {
        times << Minutes(time);
        rises << rise;
    }
    // This mode judges while readings still come in and returns Leak or VerdictNone, so NoLeak
    // never comes from it.
    if (mLeakType == 1 && mTriggerFastLeakImmediately) {
        if (pulses.isEmpty() || !accumulationUnderway)
            return VerdictNone;
        const qsizetype n = times.size() - 1;
        // More than four gaps are asked for, that is at least six pulses in the final run.
        if (n - finalRunStart(times, mMaximumPeriodForFastLeak) <= 4)
            return VerdictNone;
        Judge<core::Notifications::leak_fast_leak>(Leak, meterNumber, quiet);
        // Silences Accumulate and LeakDetected until the period ends, so one leak is reported
        // once.
        killLeakDetectionUntil = dEnd;
        accumulationUnderway = false;
        lastValue = -999;
        return Leak;
    }
    if (now < dEnd)
        return VerdictNone;
    if (pulses.isEmpty())
        return Judge<core::Notifications::leak_no_pulses>(NoLeak, meterNumber, quiet);
    if (mLeakType == 0) {
        // A pulse followed by another within the usage period is dropped, leaving the last of a
        // burst with its own rise. Gaps are measured to the next pulse still kept: with a usage
        // period of 5, times 0, 3, 6 leave 0 and 6. Going backwards keeps the indexes still to
        // visit valid.
        for (qsizetype i = times.size() - 2; i >= 0; --i) {
            if (mUsagePeriod > times.at(i + 1) - times.at(i)) {
                times.removeAt(i);
                rises.removeAt(i);
            }
        }
        int drips = 0;
        for (qsizetype k = 1; k < times.size(); ++k) {
            // A drip is a single count after a long pause. With a minimum of 120, pulses of 1 at
            // 0, 130, 260, 390 and 520 make four drips, which is enough for a leak; the first
            // pulse has no pause before it and does not count.
            if (times.at(k) - times.at(k - 1) > mMinimumPeriodForSlowLeak && rises.at(k) == 1)
                ++drips;
        }
        return drips > 3 ? Judge<core::Notifications::leak_slow_leak>(Leak, meterNumber, quiet)
                         : Judge<core::Notifications::leak_no_slow_leak>(NoLeak, meterNumber, quiet);
    }
    if (mLeakType == 1) {
        const qsizetype n = times.size() - 1;
        const qsizetype s = finalRunStart(times, mMaximumPeriodForFastLeak);
        // The run must also reach the end of the period: with a maximum of 15 the last pulse may
        // lie at most 16.5 minutes before dEnd. A flow that stopped earlier is not a leak.
        if (n - s > 4 && Minutes(dEnd) - times.at(n) <= 1.1 * mMaximumPeriodForFastLeak)
            return Judge<core::Notifications::leak_fast_leak>(Leak, meterNumber, quiet);
        return Judge<core::Notifications::leak_no_fast_leak>(NoLeak, meterNumber, quiet);
    }
    return VerdictNone;
}

QString LeakDetector::LeakData() const
{
    if (pulses.isEmpty())
        return QStringLiteral("None");
    QList<QPair<QString, QString>> lines{{QStringLiteral("Date/Time"), QStringLiteral("Pulses")}};
    qsizetype width = lines.first().first.size();
    for (const auto& [time, rise] : pulses) {
        const QString when = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        width = std::max(width, when.size());
        lines.append({when, core::StringUtils::DoubleToString(rise, -2, false)});
    }
    QStringList text;
    // The first column is padded to its widest entry, so the 9 characters of the heading get 10
    // more to match the 19 of a time, and two more part the columns. The padding is kHardSpace,
    // not an ordinary blank.
    for (const auto& [first, second] : lines)
        text << first + QString(width - first.size(), kHardSpace) + QString(2, kHardSpace) + second;
    return text.join(QLatin1Char('\n'));
}

}  // namespace lumo::events
