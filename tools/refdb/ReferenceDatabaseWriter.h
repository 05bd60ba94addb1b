#pragma once

#include <QDateTime>
#include <QString>

namespace lumo::refdb {

// Writes the reference databases. Each call replaces the target file. On failure the message
// is in `error` and false is returned.
class ReferenceDatabaseWriter {
public:
    // Tables country(country_code, country_name), zone(zone_id, zone_name, country_code) and
    // current_zones(zone_id, gmt_offset: seconds at `now`) from iso3166.tab, zone1970.tab and
    // zone.tab in `zoneinfoFolder`.
    static bool WriteTimezones(const QString& target, const QString& zoneinfoFolder, const QDateTime& now,
                               QString& error);
    // Table carriers(carrier_name, domain, major) from a CSV of "name,domain,major" lines
    // ("#" starts a comment line; names may be quoted when they hold a comma).
    static bool WriteCarriers(const QString& target, const QString& csvFile, QString& error);
};

}  // namespace lumo::refdb
