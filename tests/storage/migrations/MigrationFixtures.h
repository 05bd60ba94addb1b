#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <set>

struct sqlite3;

namespace lumo::test {

// A database file written straight through the engine, as an older release left it. The
// layouts are those the upgrade steps describe for their versions; nothing here uses the code
// under test.
class RawDatabase {
public:
    explicit RawDatabase(const QString& path);
    ~RawDatabase();
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    // Runs statements; a failure fails the test.
    void Exec(const QString& sql);
    // One column (the first by default) of every row of a query, as text ("NULL" for a null).
    QStringList Column(const QString& sql, int index = 0);
    QString Value(const QString& sql);

private:
    sqlite3* mDb = nullptr;
};

// Every table's rows and every schema entry of a file, as text: equal dumps mean equal content.
QString Dump(const QString& path);

// Table name (lower case) to its column names (lower case), and the index and trigger names
// (lower case).
struct SchemaShape {
    std::map<QString, std::set<QString>> columns;
    std::set<QString> indexes;
    std::set<QString> triggers;
};
SchemaShape ShapeOf(const QString& path);

// Writers of historical layouts; each leaves the file at the version it names.
// The earliest layout: a readings table of 45 columns, local reading times, two meters, a
// legacy e-mail report for a meter that no longer exists.
void WriteLayout0_0_0_270(const QString& path);
// As release 0.0.0.330 created it: the readings in the new column order, the e-mail report
// table in its later form, a mail log with a row.
void WriteLayout0_0_0_330(const QString& path);
// As release 1.3.0.2 created it: reports over lists of meter Ids, triggers with their own
// e-mail settings and meter links by Id, chart settings in MeterCharts, two meters sharing a
// number, booleans stored as the words TRUE and FALSE.
void WriteLayout1_3_0_2(const QString& path);
// As release 1.7.1.2 left it: readings with GroupMonth and without DayOfWeek and the pulse
// differences, two local meters.
void WriteLayout1_7_1_2(const QString& path);

}  // namespace lumo::test
