#pragma once

#include "storage/migrations/MigrationEnvironment.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <span>

namespace lumo::storage {

class LumoDatabase;

// The upgrade steps of the application database, each named after the version whose layout it
// produces, and the work that ends every upgrade. A step runs inside the upgrade's one
// transaction on the thread that holds the database; it answers true when the database has the
// step's layout and false when a statement failed (the failure is logged and left in the
// database's error state). Exceptions pass to the caller.
//
// Every step is safe to meet a database that already has what the step adds: a column, table or
// index that exists is passed over, so a database reaches the current layout whichever release
// created it and whichever steps it went through. Only "already there" is ever taken as
// success; a missing table is a failure.
class MigrationSteps final {
public:
    using Step = bool (MigrationSteps::*)();
    struct Entry {
        const char* version;
        Step step;
    };
    // The step that gives the readings their instants, rewriting every reading once.
    static constexpr const char* kReadingsRewrittenAt = "2.3.1";
    // The 59 steps in ascending version order.
    static std::span<const Entry> Table();

    MigrationSteps(LumoDatabase& database, MigrationEnvironment environment);

    // After the last pass: boolean columns hold 1/0 and the indexes of a new database exist.
    // `fromVersion` is the version the upgrade started at: the readings are looked at for words
    // only when it is older than the step that rewrites them (2.3.1) and that step did not run;
    // every later file holds numbers there, and reading millions of rows to find none is what
    // this avoids.
    bool Finish(const QString& fromVersion);
    // Lines for the user about what an upgrade repaired or could not carry over; empty when
    // nothing needs their attention.
    const QStringList& Notes() const { return mNotes; }

    bool UpdateDatabaseForVersion0_0_0_275();
    bool UpdateDatabaseForVersion0_0_0_277();
    bool UpdateDatabaseForVersion0_0_0_281();
    bool UpdateDatabaseForVersion0_0_0_284();
    bool UpdateDatabaseForVersion0_0_0_301();
    bool UpdateDatabaseForVersion0_0_0_309();
    bool UpdateDatabaseForVersion0_0_0_328();
    bool UpdateDatabaseForVersion0_0_0_334();
    bool UpdateDatabaseForVersion0_0_0_336();
    bool UpdateDatabaseForVersion0_0_0_337();
    bool UpdateDatabaseForVersion0_0_0_345();
    bool UpdateDatabaseForVersion0_0_0_349();
    bool UpdateDatabaseForVersion0_0_0_378();
    bool UpdateDatabaseForVersion0_0_0_379();
    bool UpdateDatabaseForVersion0_0_0_446();
    bool UpdateDatabaseForVersion0_0_0_447();
    bool UpdateDatabaseForVersion0_0_0_506();
    bool UpdateDatabaseForVersion1_0_1_6();
    bool UpdateDatabaseForVersion1_0_1_12();
    bool UpdateDatabaseForVersion1_1_1_2();
    bool UpdateDatabaseForVersion1_1_1_5();
    bool UpdateDatabaseForVersion1_3_0_0();
    bool UpdateDatabaseForVersion1_3_0_1();
    bool UpdateDatabaseForVersion1_3_0_3();
    bool UpdateDatabaseForVersion1_4_0_0();
    bool UpdateDatabaseForVersion1_4_0_3();
    bool UpdateDatabaseForVersion1_4_0_4();
    bool UpdateDatabaseForVersion1_4_0_9();
    bool UpdateDatabaseForVersion1_4_0_10();
    bool UpdateDatabaseForVersion1_4_2();
    bool UpdateDatabaseForVersion1_4_3();
    bool UpdateDatabaseForVersion1_4_3_2();
    bool UpdateDatabaseForVersion1_4_4_1();
    bool CreateVariablesTable();
    bool UpdateDatabaseForVersion1_6_1();
    bool UpdateDatabaseForVersion1_6_3();
    bool UpdateDatabaseForVersion1_7_1();
    bool UpdateDatabaseForVersion1_7_1_3();
    bool VerifyComparisonChartColumns();
    bool UpdateDatabaseForVersion1_8_0();
    bool UpdateDatabaseForVersion1_8_3_7();
    bool UpdateDatabaseForVersion1_8_4_0();
    bool UpdateDatabaseForVersion1_9_0_4();
    bool UpdateDatabaseForVersion1_9_0_5();
    bool UpdateDatabaseForVersion1_9_0_7();
    bool UpdateDatabaseForVersion1_9_0_8();
    bool UpdateDatabaseForVersion1_9_0_15();
    bool UpdateDatabaseForVersion2_0_2_1();
    bool UpdateDatabaseForVersion2_0_2_2();
    bool VerifyPulseCountComparisonChartColumns();
    bool UpdateDatabaseForVersion2_0_2_13();
    bool UpdateDatabaseForVersion2_0_2_14();
    bool UpdateDatabaseForVersion2_0_2_15();
    bool UpdateDatabaseForVersion2_0_2_21();
    bool UpdateDatabaseForVersion2_0_2_27();
    bool UpdateDatabaseForVersion2_0_2_30();
    bool UpdateDatabaseForVersion2_1_0_2();
    bool UpdateDatabaseForVersion2_1_0_3();
    // Each reading's two times as instants beside their stored texts (see
    // LumoDatabase::InstantColumns).
    bool AddReadingInstants();

    // The cloud gateway host that step 1.6.1 gives the meters of the earlier cloud kind.
    static QString LegacyCloudServer() { return QStringLiteral("api.nimbo.vantrel.com"); }

    // A column that a step adds, with the statement that adds it.
    struct Column {
        QString table;
        QString name;
        QString statement;
    };

private:

    // Runs one statement; on failure logs it and answers false.
    bool Run(const QString& sql);
    bool Run(const QString& sql, const QVariantList& values);
    // Adds each column that the table lacks, in order; false at the first failure.
    bool AddColumns(std::initializer_list<Column> columns);
    bool AddColumn(const Column& column);
    bool CreateIndex(const QString& name, const QString& statement);
    bool TableExists(const QString& table);
    bool ColumnExists(const QString& table, const QString& column);
    // Drops every index of MeterData, runs the statements and makes the indexes again.
    bool WithoutMeterDataIndexes(const QStringList& statements);
    bool VerifyDifferenceColumns(const QStringList& values, const QString& flag, const QString& index,
                                 const QString& valueType);
    bool MakeMeterNumbersUnique();
    bool ConvertReportsToMeterNumbers();
    bool ConvertTriggerMetersToMeterNumbers();
    // The assignments that turn the words "true"/"false" stored in the table's boolean columns
    // into 1/0 (other values kept), and the condition of the rows holding any text there; none
    // when the table has no boolean column. False when the table's columns could not be read.
    bool BooleanWords(const QString& table, QStringList& assignments, QStringList& texts);
    bool NormaliseBooleans(const QString& table);
    bool NormaliseBooleans(bool readings);
    bool CreateCurrentIndexes();
    QString ContactAddress() const;

    LumoDatabase& mDatabase;
    MigrationEnvironment mEnvironment;
    QStringList mNotes;
    // Set when step 2.3.1 rewrote every reading and its booleans with it.
    bool mReadingBooleansDone = false;
};

}  // namespace lumo::storage
