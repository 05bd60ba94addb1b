#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumo::storage {

class LumoDatabase;

// A country and zone record with the time-zone look-ups of the program. Countries and zones
// come from the "timezones" schema attached to the application database; offsets and
// abbreviations of CreateTZI from the system's time-zone database. Plain values; the look-ups
// run on the calling thread.
class TimezoneInfo final {
public:
    QString countryCode;
    QString countryName;
    double gmtOffset = 0;  // hours
    QString zoneName;
    QString zoneUTCoffsetTxt;

    // Countries ordered by name: all (no codes), only the codes, or all but the codes.
    static QList<TimezoneInfo> countries(const QStringList& codes, bool exclude, LumoDatabase* db = nullptr);
    static QList<TimezoneInfo> zoneNamesForCountryCode(const QString& code, LumoDatabase* db = nullptr);
    // The stored form of a zone name in any letter case; empty when unknown.
    static QString lookupZoneName(const QString& name, LumoDatabase* db = nullptr);
    // The country of a zone; "GL" when unknown.
    static QString countryCodeForZoneName(const QString& name, LumoDatabase* db = nullptr);
    // The alphabetically first zone of the country whose present offset equals the computer's
    // (zoneName empty when none); none when the query fails.
    static std::optional<TimezoneInfo> currentTimeZone(const QString& code, LumoDatabase* db = nullptr);
    // Abbreviation, offset and offset text of a zone at a moment; offset 0 and "Error" for a name
    // that is no zone.
    static TimezoneInfo CreateTZI(const QDateTime& date, const QString& zoneName);
    // The zone's offset from UTC at a moment, daylight saving included: as CreateTZI's gmtOffset
    // (0 for a name that is no zone) but without the abbreviation and text, and remembered between
    // the zone's transitions, so asking it of every reading of a meter costs next to nothing.
    static double OffsetHoursAt(const QDateTime& date, const QString& zoneName);
    // The same in seconds; none for a name that is no zone. Any thread.
    static std::optional<int> OffsetSecondsAt(qint64 secondsSinceEpoch, const QString& zoneName);
    // "(UTC-5)", "(UTC+5:30)", "(UTC+0)" for an offset in hours.
    static QString OffsetText(double gmtOffset);
    // The computer's present offset from GMT in whole seconds (daylight saving included).
    static qint64 ComputerOffsetSeconds();

private:
    TimezoneInfo() = default;
};

}  // namespace lumo::storage
