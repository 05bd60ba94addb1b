#include "meters/Meter.h"

#include "core/trace/LogMessageItem.h"
#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"
#include "meters/ResetMaxDemandTimer.h"
#include "platform/DialogService.h"
#include "storage/TimezoneInfo.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

// The meter's clock: the zone it keeps, its offsets, the daily clock set, the clock warning and
// the daily maximum-demand reset hour.

namespace lumo::meters {

namespace {

std::function<void(const std::shared_ptr<Meter>&)> gFixClockHandler;  // main thread

bool IsGmt(const QString& zone)
{
    return zone.compare(QLatin1String("GMT"), Qt::CaseInsensitive) == 0;
}

// The zone's offset in hours at the moment with its text; nullopt for a zone the platform does
// not know.
std::optional<storage::TimezoneInfo> ZoneInfo(const QString& zone, const QDateTime& moment)
{
    storage::TimezoneInfo info = storage::TimezoneInfo::CreateTZI(moment, zone);
    if (info.zoneUTCoffsetTxt == QLatin1String("Error"))
        return std::nullopt;
    return info;
}

QDateTime AtOffset(const QDateTime& moment, double hours)
{
    return moment.toOffsetFromUtc(int(std::lround(hours * 3600.0)));
}

// The moment as the meter's clock shows it: weekday, short date and long time, read in the meter's
// zone at that instant, so that the zone's abbreviation in the long time belongs to the same
// instant as the offset text that follows it (not to the computer's zone, nor to today).
QString HumanDateTime(const QDateTime& moment, const QString& zoneName)
{
    const QLocale locale;
    const QTimeZone zone(zoneName.toUtf8());
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    if (!zone.isValid())
        timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+")));  // no zone to name
    const QDateTime shown = zone.isValid() ? moment.toTimeZone(zone) : moment;
    return locale.toString(shown.date(), QStringLiteral("ddd")) + QLatin1Char(' ') +
           locale.toString(shown.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(shown, timeFormat).remove(QStringLiteral(" UTC"));
}

}  // namespace

// ---------------------------------------------------------------- clock and time zones

void Meter::SetMtrClkTimezone(const QString& name)
{
    QString zone;
    if (IsGmt(name)) {
        zone = QStringLiteral("GMT");
    } else if (!name.isEmpty()) {
        try {
            zone = storage::TimezoneInfo::lookupZoneName(name);
        } catch (const core::RuntimeException&) {
            zone.clear();
        }
        // Without the attached zone database, the platform's zone list (the same tz database).
        if (zone.isEmpty()) {
            for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
                if (QString::fromUtf8(id).compare(name, Qt::CaseInsensitive) == 0) {
                    zone = QString::fromUtf8(id);
                    break;
                }
            }
        }
    }
    if (zone.isEmpty())
        return;
    std::lock_guard lock(mTimezoneMutex);
    mTimezone = zone;
}

QString Meter::Timezone() const
{
    std::lock_guard lock(mTimezoneMutex);
    return mTimezone;
}

QString Meter::MtrClkTimezone() const
{
    return Timezone();
}

double Meter::GMTOffset() const
{
    return GMTOffsetAtDate(ClockSource().Now());
}

double Meter::GMTOffsetAtDate(const QDateTime& moment) const
{
    return storage::TimezoneInfo::OffsetHoursAt(moment, Timezone());
}

QString Meter::TimezoneUTCoffsetTxt() const
{
    // Worked out on every call (no cached text shared between threads).
    return GetTimeZoneUTCoffsetTxtAtDate(ClockSource().Now());
}

QString Meter::GetTimeZoneUTCoffsetTxtAtDate(const QDateTime& moment) const
{
    const auto info = ZoneInfo(Timezone(), moment);
    return info ? info->zoneUTCoffsetTxt : QStringLiteral("Error");
}

QDateTime Meter::MeterTimeNow() const
{
    return AtOffset(ClockSource().Now(), GMTOffset());
}

bool Meter::NeedsClockSync() const
{
    if (!NeedsDailyClockSet)
        return false;
    const QDate today = MeterTimeNow().date();
    if (mClockSetAttemptDay && *mClockSetAttemptDay >= today)
        return false;
    if (!LastClockSet || !LastClockSet->isValid())
        return true;
    return LastClockSet->date() < today;
}

void Meter::SetFixClockHandler(std::function<void(const std::shared_ptr<Meter>&)> handler)
{
    gFixClockHandler = std::move(handler);
}

void Meter::NotifyUserIncorrectMeterClock(const QDateTime& meterClock, const QDateTime& expected)
{
    platform::MessageRequest request;
    request.message = QStringLiteral("The clock for meter '") + mName +
                      QStringLiteral("' appears to be set wrong. It is recommended you change the clock now.");
    request.explanation = QStringLiteral("The meter's clock is currently set to ") + HumanDateTime(meterClock, Timezone()) +
                          QLatin1Char(' ') + GetTimeZoneUTCoffsetTxtAtDate(meterClock) +
                          QStringLiteral(".\n\nThe expected meter clock's time, using this system's clock and "
                                         "adjusting for the meter's timezone, would be ") +
                          HumanDateTime(expected, Timezone()) + QLatin1Char(' ') + GetTimeZoneUTCoffsetTxtAtDate(expected);
    request.actionButton = QStringLiteral("Fix Now");
    request.cancelButton = QStringLiteral("Ignore");
    request.icon = platform::DialogIcon::Caution;
    // Through the message queue, so that it neither covers nor is covered by another message
    // (a keychain failure at the same first read): shown at once when none is open, else after it.
    core::LogMessageItem::Ask(request, [meter = weak_from_this()](platform::DialogResult answer) {
        if (answer != platform::DialogResult::Action || !gFixClockHandler)
            return;
        if (const auto shown = meter.lock())
            gFixClockHandler(shown);
    });
}

void Meter::HandleClockWarnings()
{
    connect(this, &Meter::WarnClockIncorrect, this,
            [this](const QDateTime& meterClock, const QDateTime& expected) {
                NotifyUserIncorrectMeterClock(meterClock, expected);
            });
}

// ---------------------------------------------------------------- maximum-demand reset

void Meter::SetResetMaxDemandOnThisHour(qint64 hour)
{
    mResetMaxDemandOnThisHour = hour;
    if (!mResetMaxDemandOnThisHourTimer)
        mResetMaxDemandOnThisHourTimer = std::make_unique<ResetMaxDemandTimer>(*this);
    mResetMaxDemandOnThisHourTimer->Plan(hour);
}

QDateTime Meter::AtMeterOffset(const QDateTime& moment) const
{
    return AtOffset(moment, GMTOffsetAtDate(moment));
}

}  // namespace lumo::meters
