/*
 * Answers two kinds of time-zone question. Names and countries come from SQL queries on the
 * timezones tables, run on the given database or, without one, on the shared instance. Offsets and
 * abbreviations come from QTimeZone, through two per-thread memories: ZoneNamed keeps the last
 * zone made, and OffsetSecondsAt keeps the last span of constant offset, going to ZoneNamed only
 * when a moment or zone falls outside it. Being thread-local, these memories need no lock.
 */
#include "storage/TimezoneInfo.h"

#include "core/util/Clock.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageHooks.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace lumo::storage {

namespace {
LumoDatabase& Database(LumoDatabase* db)
{
    return db ? *db : *LumoDatabase::GetInstance(true);
}

// The zone of a name, made once per thread and name: an export asks for the zone of the same
// meter at every reading, and making a zone from its name reads the zone data each time.
const QTimeZone& ZoneNamed(const QString& zoneName)
{
    // One zone is remembered, so alternating between two names makes a zone at every call. The
    // returned reference shows another zone once this thread asks for a different name; use it
    // before then.
    thread_local QString lastName;
    thread_local QTimeZone lastZone;
    thread_local bool known = false;
    if (!known || zoneName != lastName) {
        lastZone = QTimeZone(zoneName.toUtf8());
        lastName = zoneName;
        // An invalid zone is remembered like a valid one, so a wrong name is not looked up again
        // at each reading. Callers must test isValid themselves.
        known = true;
    }
    return lastZone;
}

// The offset a zone keeps between two transitions, remembered per thread: readings of one meter
// mostly fall between the same two transitions, so most look-ups need no zone data at all.
struct OffsetSpan {
    // The span is half-open: from belongs to it and until does not, so a moment exactly on a
    // transition takes the new offset.
    QString zoneName;
    qint64 from = 0;   // first second of the span (UTC seconds)
    qint64 until = 0;  // first second after it
    int offsetSeconds = 0;
    bool valid = false;
};

constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();
}  // namespace

// The codes are compared as given, unlike the other look-ups here, which ignore letter case. With
// no codes, exclude has no effect. A failed query gives an empty list, the same as no match.
QList<TimezoneInfo> TimezoneInfo::countries(const QStringList& codes, bool exclude, LumoDatabase* db)
{
    const QString head = QStringLiteral("SELECT DISTINCT timezones.country.country_name, timezones.country.country_code "
                                        "FROM timezones.country ");
    const QString tail = QStringLiteral("ORDER BY timezones.country.country_name;");
    RecordSetPtr rows;
    if (codes.isEmpty()) {
        rows = Database(db).SQLSelect(head + tail);
    } else {
        // One placeholder goes in for each code, and the values are bound in the same order: two
        // codes with exclude give "NOT IN (?,?)". The codes themselves stay out of the SQL text.
        QStringList marks;
        QVariantList values;
        for (const QString& code : codes) {
            marks << QStringLiteral("?");
            values << code;
        }
        rows = Database(db).SQLSelect(head + QStringLiteral("WHERE timezones.country.country_code ") +
                                          (exclude ? QStringLiteral("NOT ") : QString()) + QStringLiteral("IN (") +
                                          marks.join(QStringLiteral(",")) + QStringLiteral(") ") + tail,
                                      values);
    }
    QList<TimezoneInfo> result;
    if (!rows)
        return result;
    for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext()) {
        TimezoneInfo info;
        info.countryName = rows->StringValue(QStringLiteral("country_name"));
        info.countryCode = rows->StringValue(QStringLiteral("country_code"));
        result << info;
    }
    return result;
}

QList<TimezoneInfo> TimezoneInfo::zoneNamesForCountryCode(const QString& code, LumoDatabase* db)
{
    auto statement = Database(db).Prepare(QStringLiteral(
        "SELECT DISTINCT timezones.zone.zone_name FROM timezones.country, timezones.zone WHERE "
        "timezones.zone.country_code = timezones.country.country_code AND LOWER(timezones.country.country_code) = ? "
        "ORDER BY timezones.zone.zone_name;"));
    // The parameter is bound as text and lower-cased to match LOWER() in the query; both sides
    // must be folded or mixed-case names would not match.
    statement->BindType(0, PersistentDatabase::BindText);
    RecordSetPtr rows = statement->SQLSelect({code.toLower()});
    QList<TimezoneInfo> result;
    if (!rows)
        return result;
    for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext()) {
        TimezoneInfo info;
        // The code is returned as the caller spelled it, not as the table stores it.
        info.countryCode = code;
        info.zoneName = rows->StringValue(QStringLiteral("zone_name"));
        result << info;
    }
    return result;
}

QString TimezoneInfo::lookupZoneName(const QString& name, LumoDatabase* db)
{
    auto statement = Database(db).Prepare(
        QStringLiteral("SELECT timezones.zone.zone_name FROM timezones.zone WHERE LOWER(timezones.zone.zone_name) = ?;"));
    statement->BindType(0, PersistentDatabase::BindText);
    RecordSetPtr rows = statement->SQLSelect({name.toLower()});
    // A failed query and an unknown name both give an empty string, so a caller cannot tell them
    // apart.
    if (!rows || rows->RecordCount() == 0)
        return {};
    return rows->StringValue(QStringLiteral("zone_name"));
}

QString TimezoneInfo::countryCodeForZoneName(const QString& name, LumoDatabase* db)
{
    auto statement = Database(db).Prepare(QStringLiteral(
        "SELECT DISTINCT timezones.country.country_code FROM timezones.zone, timezones.country WHERE "
        "timezones.zone.country_code = timezones.country.country_code AND LOWER(timezones.zone.zone_name) = ? LIMIT 1;"));
    statement->BindType(0, PersistentDatabase::BindText);
    RecordSetPtr rows = statement->SQLSelect({name.toLower()});
    // LIMIT 1 leaves no more than one row, so this catches a zone without a country as well as a
    // failed query.
    if (!rows || rows->RecordCount() != 1)
        return QStringLiteral("GL");
    return rows->StringValue(QStringLiteral("country_code"));
}

qint64 TimezoneInfo::ComputerOffsetSeconds()
{
    const QDateTime now = core::Clock::System().Now().toLocalTime();
    return qint64(std::llround(double(now.offsetFromUtc()) / 3600.0 * 3600.0));
}

// The stored gmt_offset is compared for equality with the computer's offset in seconds: five hours
// behind UTC binds -18000. The result depends on when it is asked, since daylight saving moves
// that offset.
std::optional<TimezoneInfo> TimezoneInfo::currentTimeZone(const QString& code, LumoDatabase* db)
{
    auto statement = Database(db).Prepare(QStringLiteral(
        "SELECT DISTINCT timezones.zone.zone_name FROM timezones.country, timezones.zone, timezones.current_zones WHERE "
        "timezones.zone.country_code = timezones.country.country_code AND timezones.zone.zone_id = "
        "timezones.current_zones.zone_id AND LOWER(timezones.country.country_code) = ? AND "
        "timezones.current_zones.gmt_offset = ? ORDER BY timezones.zone.zone_name LIMIT 1;"));
    statement->BindType({PersistentDatabase::BindText, PersistentDatabase::BindInteger});
    RecordSetPtr rows = statement->SQLSelect({code.toLower(), ComputerOffsetSeconds()});
    if (!rows)
        return std::nullopt;
    TimezoneInfo info;
    info.countryCode = code;
    // No matching row still gives a record, with the country code and an empty zoneName; only a
    // failed query gives nullopt.
    if (rows->RecordCount() > 0)
        info.zoneName = rows->StringValue(QStringLiteral("zone_name"));
    return info;
}

QString TimezoneInfo::OffsetText(double gmtOffset)
{
    // Truncating toward zero lets hours and minutes be written separately under one sign: -3.5
    // gives -3 and a fraction of 0.5, hence "(UTC-3:30)", where rounding down would start from -4.
    const auto hours = static_cast<qint8>(std::trunc(gmtOffset));
    QString text = QStringLiteral("(UTC");
    text += hours != 0 ? (hours > 0 ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(std::abs(int(hours)))
                       : QStringLiteral("+0");
    const double fraction = std::abs(gmtOffset) - std::abs(double(hours));
    if (fraction > 0)
        text += QStringLiteral(":") + QStringLiteral("%1").arg(qRound(60 * fraction), 2, 10, QLatin1Char('0'));
    return text + QStringLiteral(")");
}

std::optional<int> TimezoneInfo::OffsetSecondsAt(qint64 secondsSinceEpoch, const QString& zoneName)
{
    thread_local OffsetSpan span;
    // The cheap number tests come before the name comparison. The name must match too, as the span
    // belongs to one zone.
    if (span.valid && secondsSinceEpoch >= span.from && secondsSinceEpoch < span.until && zoneName == span.zoneName)
        return span.offsetSeconds;
    const QTimeZone& zone = ZoneNamed(zoneName);
    // Returns before the span is touched, so the one remembered for another zone stays usable.
    if (!zone.isValid())
        return std::nullopt;
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC);
    span.zoneName = zoneName;
    span.offsetSeconds = zone.offsetFromUtc(moment);
    // Without a transition on a side, that side stays open; a zone of fixed offset is thus
    // answered from memory for practically every later moment.
    span.from = std::numeric_limits<qint64>::min();
    span.until = kNoLimit;
    if (zone.hasTransitions()) {
        // The transition at or before the moment starts the span; the next one ends it.
        const QTimeZone::OffsetData before = zone.previousTransition(moment.addSecs(1));
        // previousTransition looks strictly before its argument, hence the added second: for a
        // moment at second 1000 with a transition there, asking at 1001 finds 1000, so the span
        // starts at the moment itself.
        if (before.atUtc.isValid())
            span.from = before.atUtc.toSecsSinceEpoch();
        const QTimeZone::OffsetData after = zone.nextTransition(moment);
        if (after.atUtc.isValid())
            span.until = after.atUtc.toSecsSinceEpoch();
        // Keep the span only when the zone data agree with it; else ask again next time.
        if (span.from > secondsSinceEpoch || span.until <= secondsSinceEpoch) {
            // Equal ends make an empty span that no moment can fall in. The offset just read is
            // still returned, but the next call asks the zone again.
            span.from = span.until = secondsSinceEpoch;
        }
    }
    span.valid = true;
    return span.offsetSeconds;
}

double TimezoneInfo::OffsetHoursAt(const QDateTime& date, const QString& zoneName)
{
    // Only the instant of the date counts, whatever zone the QDateTime is expressed in. An offset
    // of 19800 seconds comes back as 5.5.
    const std::optional<int> seconds = OffsetSecondsAt(date.toSecsSinceEpoch(), zoneName);
    return seconds ? double(*seconds) / 3600.0 : 0.0;
}

TimezoneInfo TimezoneInfo::CreateTZI(const QDateTime& date, const QString& zoneName)
{
    TimezoneInfo info;
    const QTimeZone& zone = ZoneNamed(zoneName);
    // A name that is no zone yields a complete record rather than a failure; callers can recognise
    // it by the "Error" text, since offset 0 is also a real answer.
    if (!zone.isValid()) {
        info.zoneName = QStringLiteral("GMT");
        info.gmtOffset = 0;
        info.zoneUTCoffsetTxt = QStringLiteral("Error");
        return info;
    }
    const qint64 seconds = date.toSecsSinceEpoch();
    // The zone's answers depend on the instant alone: asked at a UTC date, which is cheap to make.
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    // zoneName receives the abbreviation in force at that moment, not the name passed in, so it
    // cannot be relied on to look the zone up again.
    info.zoneName = zone.abbreviation(moment);
    info.gmtOffset = double(zone.offsetFromUtc(moment)) / 3600.0;
    // The test avoids converting and formatting the date for a line that would go nowhere.
    if (StorageHooks::TraceEnabled())
        StorageHooks::Trace(QStringLiteral("MeterData"), QStringLiteral("TimezoneInfo.CreateTZI"),
                            QStringLiteral("secs [%1, %2], date %3, gmt ofst %4, tz %5")
                                .arg(seconds)
                                .arg(seconds)
                                .arg(QDateTime::fromSecsSinceEpoch(seconds, zone)
                                         .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                .arg(info.gmtOffset)
                                .arg(info.zoneName));
    // Built from gmtOffset, so it must follow the line that sets it.
    info.zoneUTCoffsetTxt = OffsetText(info.gmtOffset);
    return info;
}

}  // namespace lumo::storage
