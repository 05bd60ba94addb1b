/*
 * Saves readings into a real database file and loads them back by three roads: a record set, a
 * query's statement, and a StatementReader that fetches chosen columns. A reading first gets the
 * Id of a meter row from AddMeter. Its first save inserts a row and puts the row's Id into the
 * reading, and later saves use that Id to update the row. The page readers drop a row they cannot
 * read and add an error text to a list, so the tests compare the errors of the roads as well as
 * their readings.
 */
#include "MeterDataTableFixture.h"
#include "ReadingFixtures.h"

#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/StatementRow.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

using lumo::readings::MeterData;
using lumo::storage::LumoDatabase;

namespace {

// The application database on a new file in the test's own HOME, with one meter row per number.
class MeterDataStorage : public testing::Test {
protected:
    void SetUp() override
    {
        db = LumoDatabase::GetInstance(true);
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use the
        // database without checking that it opened.
        ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
    }
    // The pointer comes from GetInstance and is not owned here, so the database is closed and not
    // deleted. The next test opens it again.
    void TearDown() override { db->Close(); }

    // Returns the Id of the row just inserted, so no other insert may come between the statement
    // and LastRowID. The model is 12 whatever the reading's own model is. Failures use EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    qint64 AddMeter(qint64 number)
    {
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Meter', ?, 12)"), {number});
        EXPECT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        return db->LastRowID();
    }

    MeterData Load(qint64 id)
    {
        auto rows = db->ReturnMeterData(id);
        EXPECT_TRUE(rows && rows->RecordCount() == 1);
        MeterData read;
        // FromRecordSet reads the current row, so the set is placed on its only row first.
        rows->MoveFirst();
        read.FromRecordSet(*rows);
        return read;
    }

    LumoDatabase* db = nullptr;
};

}  // namespace

TEST_F(MeterDataStorage, NewDatabaseHasTheFullReadingTable)
{
    // Compares the whole text of the statement, so a column that is added, renamed, moved or given
    // another default in just one of the two places fails here.
    EXPECT_EQ(LumoDatabase::MeterDataCreationSQL(), lumo::test::MeterDataCreationText());
}

TEST_F(MeterDataStorage, SavedReadingsOfEveryKindLoadBackEqual)
{
    std::vector<MeterData> readings = {lumo::test::FilledMeterReading(2, 1), lumo::test::FilledMeterReading(11, 2),
                                       lumo::test::FilledMeterReading(13, 3), lumo::test::FilledZTowerReading()};
    // Taken by reference because the save writes the Id into the reading, and the second save
    // below relies on it to find the row.
    for (auto& reading : readings) {
        SCOPED_TRACE(reading.MeterModel);
        // The meter row comes first, because the reading stores its Id and the reads are counted
        // by that Id further down.
        reading.SetMeterId(AddMeter(reading.MeterNumber));
        db->SavePersistentObject(&reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        ASSERT_GT(reading.Id(), 0);
        lumo::test::ExpectSameStoredFields(reading, Load(reading.Id()));

        reading.Checksum = QStringLiteral("FFFF");
        reading.ComputerDate = reading.ComputerDate.addSecs(5);
        db->SavePersistentObject(&reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        // Still one read for this meter after two saves: the second one changed the row and did
        // not add another.
        EXPECT_EQ(db->NumberOfReadsForMeter(reading.MeterId()), 1u);
        lumo::test::ExpectSameStoredFields(reading, Load(reading.Id()));
    }
}

// A reading's row keeps one form of its dates whichever save wrote it: its first save inserts
// the row, a later one (a try that saved it already, an edit) updates it, and both write the date
// at the reading's own offset with that offset.
TEST_F(MeterDataStorage, AnUpdateWritesTheDatesAsTheInsertDoes)
{
    const struct {
        const char* what;
        int offsetSeconds;
        const char* offsetText;
    } cases[] = {
        {"UTC", 0, "+00:00"},
        {"west of UTC", -5 * 3600, "-05:00"},
        {"half an hour east", 5 * 3600 + 1800, "+05:30"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        MeterData reading = lumo::test::FilledMeterReading(2, 1);
        // Gives each case its own meter number: -18000, 0 and 19800 seconds divided by 1800 make
        // 90, 100 and 111.
        reading.MeterNumber = 100 + each.offsetSeconds / 1800;
        reading.SetMeterId(AddMeter(reading.MeterNumber));
        reading.MeterDate = QDateTime(QDate(2027, 1, 1), QTime(16, 21), Qt::OffsetFromUTC, each.offsetSeconds);
        reading.ComputerDate = reading.MeterDate.addSecs(2);
        // Reads the cells directly, not through MeterData, because a loaded reading would compare
        // equal even if the text form of its dates had changed. Joining them into one string lets
        // the state after the insert be compared with the state after the update in a single
        // check.
        const auto stored = [&] {
            auto row = db->SQLSelect(QStringLiteral("SELECT Date, ComputerDate, DateInstant FROM MeterData WHERE Id = ?"),
                                     {reading.Id()});
            EXPECT_TRUE(row && row->RecordCount() == 1);
            row->MoveFirst();
            return QStringList{row->StringValue(QStringLiteral("Date")), row->StringValue(QStringLiteral("ComputerDate")),
                               QString::number(row->IntegerValue(QStringLiteral("DateInstant")))}
                .join(QLatin1Char('|'))
                .toStdString();
        };
        db->SavePersistentObject(&reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        const std::string inserted = stored();
        // The wall time in the text is the same in the three cases, while DateInstant holds the
        // seconds since 1970 in UTC and so differs. At +05:30, for example, 16:21:00 is 10:51:00
        // UTC.
        EXPECT_EQ(inserted, "2027-01-01 16:21:00 " + std::string(each.offsetText) + "|2027-01-01 16:21:02 " +
                                each.offsetText + "|" + std::to_string(reading.MeterDate.toSecsSinceEpoch()));

        db->SavePersistentObject(&reading);  // the same reading again: its row is updated
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        EXPECT_EQ(db->NumberOfReadsForMeter(reading.MeterId()), 1u);
        EXPECT_EQ(stored(), inserted);
    }
}

// One page of readings of every kind, a Z-Tower's between the others: the page's rows ask for
// different columns, and each reading gets its own row's cells.
TEST_F(MeterDataStorage, APageOfReadingsOfEveryKindLoadsEachRowsOwnFields)
{
    std::vector<MeterData> readings = {lumo::test::FilledMeterReading(2, 1), lumo::test::FilledZTowerReading(),
                                       lumo::test::FilledMeterReading(11, 2), lumo::test::FilledZTowerReading(),
                                       lumo::test::FilledMeterReading(13, 3)};
    // Both towers come from the same call. A different number and a first Ain value raised by 1.5
    // make sure that swapped or reused tower cells would be noticed.
    readings[3].MeterNumber += 1;
    readings[3].Ain[0] += 1.5;
    for (auto& reading : readings) {
        reading.SetMeterId(AddMeter(reading.MeterNumber));
        db->SavePersistentObject(&reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }
    // The Ids rise in the order of the saves, so sorting by them lines up the page with the list
    // of readings, and the loop can compare by position.
    auto rows = db->SQLSelect(QStringLiteral("SELECT * FROM MeterData ORDER BY Id"));
    ASSERT_TRUE(rows);
    QStringList errors;
    const auto page = MeterData::ReadingsFromRecordSet(*rows, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // The loop below indexes the page with positions from the other list, so a page of another
    // size has to end the test here.
    ASSERT_EQ(page.size(), readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(i);
        lumo::test::ExpectSameStoredFields(readings[i], *page[i]);
    }
}

TEST_F(MeterDataStorage, OneBadRowLeavesTheRestOfThePage)
{
    const qint64 meterId = AddMeter(501);
    for (int i = 0; i < 3; ++i) {
        MeterData reading = lumo::test::FilledMeterReading(12, i);
        reading.MeterNumber = 501;
        reading.SetMeterId(meterId);
        reading.MeterDate = reading.MeterDate.addSecs(60 * i);
        db->SavePersistentObject(&reading);
    }
    // In a new database the three saves get the Ids 1, 2 and 3, so this damages the middle row. A
    // good row after it shows that the reader goes on after an error.
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET Date = 'garbage' WHERE Id = 2"));
    auto rows = db->SQLSelect(QStringLiteral("SELECT * FROM MeterData ORDER BY Id"));
    ASSERT_TRUE(rows);
    QStringList errors;
    const auto page = MeterData::ReadingsFromRecordSet(*rows, &errors);
    // The bad row leaves neither a gap nor an empty entry: the page closes up, and the reading
    // with Id 3 is at position 1. Positions in the page therefore need not match positions in the
    // record set.
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0]->Id(), 1);
    EXPECT_EQ(page[1]->Id(), 3);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Invalid date \"garbage\", MeterData:2.")});
}

// A page read straight from the statement gets the same readings as a page read through a record
// set, for the cells that a typed read of the engine could take otherwise: NULLs, texts beyond
// ASCII, integers at the ends of 64 bits, reals in integer columns, texts and blobs in numeric
// ones. Each change stays for the rows after, so the last rows hold all of them.
TEST_F(MeterDataStorage, APageFromTheStatementReadsOddCellsAsTheRecordSetDoes)
{
    MeterData meter = lumo::test::FilledMeterReading(12, 1);
    MeterData tower = lumo::test::FilledZTowerReading();
    // Pointers, so that the meter Id and the new row Id land in the two variables themselves. The
    // cases below refer to them by address and use their Ids.
    for (MeterData* reading : {&meter, &tower}) {
        reading->SetMeterId(AddMeter(reading->MeterNumber));
        db->SavePersistentObject(reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }
    // Some values sit at a limit: 9007199254740993 is one more than a double can count to exactly,
    // and Power1 and Power2 get the largest and the smallest signed 64-bit integers. No case
    // states an expected result, since the record set's answer is the measure for the statement's.
    const struct {
        MeterData* Row;
        const char* Assignment;
    } cases[] = {
        {&meter, "Firmware = 'Zähler ½ – 電表 ✓'"},
        {&meter, "Checksum = ''"},
        {&meter, "Cos1Sign = NULL"},
        {&meter, "ChecksumCalculated = X'C3A46F'"},
        {&meter, "KilowattHour = NULL"},
        {&meter, "KilowattHourT1 = 9007199254740993"},
        {&meter, "Power1 = 9223372036854775807"},
        {&meter, "Power2 = -9223372036854775808"},
        {&meter, "Power3 = 2.9"},
        {&meter, "Power4 = -2.9"},
        {&meter, "Pulse1Ratio = NULL"},
        {&meter, "Output1On = 0.5"},
        {&meter, "Output2On = 'true'"},
        {&meter, "CurrentDirectionL2Forward = -1"},
        {&meter, "PulseInput1Hi = NULL"},
        {&meter, "Sequence = -1"},
        {&meter, "MaxDemandPeriod = '  7 '"},
        {&tower, "Sequence = NULL"},
        {&tower, "Power1 = 300"},
        {&tower, "Pulse1Count = X'FFFFFFFFFFFFFFFE'"},
        {&tower, "Pulse1Ratio = 9223372036854775807"},
        {&tower, "Pulse2Count = 1.75"},
        {&tower, "DinTotalLoSec1 = NULL"},
        {&tower, "Cos1 = NULL"},
    };
    const QString sql = QStringLiteral("SELECT * FROM MeterData ORDER BY Id");
    const QString zone = QStringLiteral("America/New_York");
    // Changes one row but reads both again, so the row that was not touched is compared as well.
    // An ASSERT in here only leaves the lambda, and the next case still runs.
    const auto change = [&](const MeterData& row, const char* assignment) {
        SCOPED_TRACE(assignment);
        db->SQLExecute(QStringLiteral("UPDATE MeterData SET %1 WHERE Id = ?").arg(QString::fromUtf8(assignment)),
                       {row.Id()});
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        auto rows = db->SQLSelect(sql);
        ASSERT_TRUE(rows);
        QStringList setErrors, statementErrors;
        // Both roads get the same zone, so a difference between their dates can only come from how
        // the cells are read.
        const auto fromSet = MeterData::ReadingsFromRecordSet(*rows, zone, &setErrors);
        const auto fromStatement = MeterData::ReadingsFromQuery(*db, sql, {}, zone, &statementErrors);
        ASSERT_TRUE(fromStatement);
        // Errors are compared before the readings: a row that only one road rejects would
        // otherwise show up just as a difference in size, without its reason.
        EXPECT_EQ(statementErrors, setErrors);
        ASSERT_EQ(fromStatement->size(), fromSet.size());
        for (std::size_t i = 0; i < fromSet.size(); ++i) {
            EXPECT_EQ((*fromStatement)[i]->Id(), fromSet[i]->Id());
            lumo::test::ExpectSameStoredFields(*fromSet[i], *(*fromStatement)[i]);
        }
    };
    for (const auto& c : cases)
        change(*c.Row, c.Assignment);

    // The texts themselves, not only alike on both roads.
    const auto page = MeterData::ReadingsFromQuery(*db, sql, {}, zone);
    ASSERT_TRUE(page && page->size() == 2u);
    EXPECT_EQ(page->front()->Firmware, QStringLiteral("Zähler ½ – 電表 ✓"));
    // The column was given a blob, the bytes C3 A4 6F. They are read as UTF-8 text, not as
    // hexadecimal digits and not as an empty string.
    EXPECT_EQ(page->front()->ChecksumCalculated, QStringLiteral("äo"));

    // Cells that fail the row: the same error on both roads.
    change(meter, "KilowattHourT2 = X'00'");
    change(tower, "Power2 = 'two'");
}

namespace {

// The rows of `sql` as a statement reader takes them.
std::vector<std::shared_ptr<MeterData>> ReadByStatement(LumoDatabase& db, MeterData::StatementReader& reader,
                                                        const QString& sql, QStringList& errors)
{
    // Tells whether the statement gave rows at all, which the returned list cannot: it is also
    // empty when the rows came but failed to read. The check below therefore holds for tests that
    // expect no readings.
    bool any = false;
    // The reader brings the callback that takes a row, and this function only runs the statement
    // with it. The SQL must therefore fetch the columns that the reader was built to expect.
    auto readings = reader.Read(
        [&](const std::function<void(const lumo::storage::StatementRow&)>& each) {
            return db.SQLSelectEach(sql, {}, each);
        },
        any, &errors);
    EXPECT_TRUE(any) << sql.toStdString();
    return readings;
}

}  // namespace

// A statement of the columns a report's keys need reads as the whole row with every other column
// NULL (the statement a run once used), on both roads of a full row, for readings of every kind
// and the dates at their offsets; and the keys' own fields are the stored ones.
TEST_F(MeterDataStorage, AStatementOfSomeColumnsReadsAsTheFullRowWithTheOthersNull)
{
    std::vector<MeterData> saved = {lumo::test::FilledMeterReading(12, 1), lumo::test::FilledMeterReading(11, 2),
                                    lumo::test::FilledZTowerReading(), lumo::test::FilledMeterReading(13, 3)};
    // Dates on both sides of New York's change to summer time, stored at other offsets.
    saved[1].MeterDate = QDateTime(QDate(2024, 3, 10), QTime(6, 59, 59), Qt::UTC);
    // 12:30 at +05:30 is 07:00 UTC, the moment New York's clocks change, and the reading before it
    // is one second earlier. In that zone the two must get the offsets -04:00 and -05:00.
    saved[3].MeterDate = QDateTime(QDate(2024, 3, 10), QTime(12, 30), Qt::OffsetFromUTC, 5 * 3600 + 1800);
    saved[3].ComputerDate = QDateTime(QDate(2024, 3, 10), QTime(7, 0), Qt::UTC);
    for (auto& reading : saved) {
        reading.SetMeterId(AddMeter(reading.MeterNumber));
        db->SavePersistentObject(&reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }
    const QString zone = QStringLiteral("America/New_York");
    // Keys are names of report values, such as Value answers to, and one key can need several
    // columns. Extra holds plain column names to be fetched in addition, whether a key needs them
    // or not.
    const struct {
        QStringList Keys;
        QStringList Extra;
    } cases[] = {
        {{QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour"), QStringLiteral("Voltage 1")},
         {QStringLiteral("DateInstant"), QStringLiteral("ComputerDateInstant")}},
        {{QStringLiteral("Meter Date"), QStringLiteral("Firmware"), QStringLiteral("Total Power (Watts)"),
          QStringLiteral("Checksum")},
         {}},
        {{QStringLiteral("Meter Number")}, {QStringLiteral("Frequency")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Keys.join(QStringLiteral(", ")).toStdString());
        const MeterData::ResultColumns columns = MeterData::ResultColumnsFor(c.Keys, c.Extra);
        // Guards the comparison. With * as the terms, or with nothing left out, the narrow
        // statement would be the full one and the test would prove nothing.
        ASSERT_NE(columns.Terms, QStringLiteral("*"));
        ASSERT_FALSE(columns.LeftOut.isEmpty());
        QStringList nulls;
        for (const QString& column : columns.LeftOut) {
            // A column may not be both fetched and left out, or the full statement below would
            // name it twice. The word boundaries keep a left-out Cos1 from being found inside a
            // fetched Cos1Sign.
            EXPECT_FALSE(columns.Terms.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(column))))
                << column.toStdString();
            nulls << QStringLiteral("NULL AS ") + column;
        }
        const QString narrow = QStringLiteral("SELECT %1 FROM MeterData ORDER BY Id").arg(columns.Terms);
        // Same rows and order as the narrow statement, with the left-out columns added as NULL.
        // The roads for full rows need this, because a missing column is an error to them while a
        // NULL is read as a default.
        const QString full =
            QStringLiteral("SELECT %1, %2 FROM MeterData ORDER BY Id").arg(columns.Terms, nulls.join(QStringLiteral(", ")));
        // The reader is told which columns are absent, so it gives their fields the defaults
        // instead of reporting an error. It must be the same list that the statement was built
        // from.
        MeterData::StatementReader reader(columns.LeftOut, zone);
        QStringList errors, setErrors, statementErrors;
        const auto read = ReadByStatement(*db, reader, narrow, errors);
        auto rows = db->SQLSelect(full);
        ASSERT_TRUE(rows);
        const auto fromSet = MeterData::ReadingsFromRecordSet(*rows, zone, &setErrors);
        const auto fromStatement = MeterData::ReadingsFromQuery(*db, full, {}, zone, &statementErrors);
        ASSERT_TRUE(fromStatement);
        // The three lists are joined so that one check covers them and its message shows the
        // errors of all the roads.
        const QStringList allErrors = errors + setErrors + statementErrors;
        EXPECT_TRUE(allErrors.isEmpty()) << allErrors.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(read.size(), saved.size());
        ASSERT_EQ(fromSet.size(), saved.size());
        ASSERT_EQ(fromStatement->size(), saved.size());
        for (std::size_t i = 0; i < saved.size(); ++i) {
            SCOPED_TRACE(i);
            for (const MeterData* whole : {fromSet[i].get(), (*fromStatement)[i].get()}) {
                EXPECT_EQ(read[i]->Id(), whole->Id());
                lumo::test::ExpectSameStoredFields(*whole, *read[i]);
                // Offset and time spec are compared on their own, because two QDateTime values are
                // equal when they mean the same instant, whatever their offsets.
                EXPECT_EQ(read[i]->MeterDate.offsetFromUtc(), whole->MeterDate.offsetFromUtc());
                EXPECT_EQ(read[i]->MeterDate.timeSpec(), whole->MeterDate.timeSpec());
                EXPECT_EQ(read[i]->ComputerDate.offsetFromUtc(), whole->ComputerDate.offsetFromUtc());
                EXPECT_EQ(read[i]->ComputerDate.timeSpec(), whole->ComputerDate.timeSpec());
            }
            // The keys' own fields are what was stored, not defaults.
            EXPECT_EQ(read[i]->ComputerDate, saved[i].ComputerDate);
            EXPECT_EQ(read[i]->ComputerDate.offsetFromUtc(), saved[i].ComputerDate.offsetFromUtc());
            // Only the instant is compared with the saved date, because the meter's date is read
            // in the New York zone and loses its stored offset. The computer's date above keeps
            // its own.
            EXPECT_EQ(read[i]->MeterDate, saved[i].MeterDate);
            // The dates and the decimal places are expected in each case, even in the last one,
            // whose key and extra column name none of them. The terms must therefore include what
            // these fields need whatever the keys are.
            EXPECT_EQ(read[i]->DecimalPlaces, saved[i].DecimalPlaces);
            // A Z-Tower's row has no value in the KilowattHour column, so its readings are left
            // out of this comparison.
            if (c.Keys.contains(QStringLiteral("Total Kilowatt Hour")) && !saved[i].IsZTower()) {
                EXPECT_EQ(read[i]->KilowattHour, saved[i].KilowattHour);
                EXPECT_EQ(read[i]->Voltage1, saved[i].Voltage1);
            }
            if (c.Keys.contains(QStringLiteral("Firmware"))) {
                EXPECT_EQ(read[i]->Firmware, saved[i].Firmware);
                EXPECT_EQ(read[i]->Checksum, saved[i].Checksum);
            }
        }
    }
}

// A column that a reading is read from and the statement lacks, unless the statement leaves it out
// on purpose, fails every row on every road: a report's reader, a record set, a query's rows.
TEST_F(MeterDataStorage, AColumnMissingFromTheStatementFailsEveryRowUnlessLeftOutOnPurpose)
{
    // Two rows, so that the lists of errors can show one entry per row and not one per statement.
    for (qint64 seed : {1, 2}) {
        MeterData reading = lumo::test::FilledMeterReading(12, seed);
        reading.SetMeterId(AddMeter(reading.MeterNumber));
        db->SavePersistentObject(&reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }
    const MeterData::ResultColumns columns =
        MeterData::ResultColumnsFor({QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour")});
    // If the column were left out on purpose, its absence would be no error and the rest of this
    // test would check nothing.
    ASSERT_FALSE(columns.LeftOut.contains(QStringLiteral("KilowattHour")));
    QString terms = columns.Terms;
    // Takes the comma before the name along, so the list of terms stays valid SQL. The word
    // boundary spares longer names that begin the same way, such as KilowattHourT1.
    terms.replace(QRegularExpression(QStringLiteral(", KilowattHour\\b")), QString());
    // Makes sure that something was removed. The pattern finds nothing if the column is the first
    // term or the separator is written differently.
    ASSERT_NE(terms, columns.Terms);
    const QString lacking = QStringLiteral("SELECT %1 FROM MeterData ORDER BY Id").arg(terms);
    // The list constructor repeats the text twice, once for each of the two rows.
    const QStringList expected(2, QStringLiteral("Missing column KilowattHour in MeterData row."));

    MeterData::StatementReader reader(columns.LeftOut);
    QStringList errors;
    EXPECT_TRUE(ReadByStatement(*db, reader, lacking, errors).empty());
    EXPECT_EQ(errors, expected);

    // The full rows' roads, which leave nothing out: the first column they read is missing.
    const QString identityOnly = QStringLiteral("SELECT Id, MeterId, MeterNumber, MeterModel, Sequence, Date, "
                                               "DayOfWeek, ComputerDate FROM MeterData ORDER BY Id");
    const QStringList firstMissing(2, QStringLiteral("Missing column Cos1 in MeterData row."));
    auto rows = db->SQLSelect(identityOnly);
    ASSERT_TRUE(rows);
    QStringList setErrors, statementErrors, readerErrors;
    EXPECT_TRUE(MeterData::ReadingsFromRecordSet(*rows, &setErrors).empty());
    EXPECT_EQ(setErrors, firstMissing);
    // The statement itself runs, so there is a result, and it is empty only because its rows
    // failed. A caller has to look at the errors to tell this from a table without readings.
    const auto fromStatement = MeterData::ReadingsFromQuery(*db, identityOnly, {}, QStringLiteral("UTC"), &statementErrors);
    ASSERT_TRUE(fromStatement);
    EXPECT_TRUE(fromStatement->empty());
    EXPECT_EQ(statementErrors, firstMissing);
    // Built without a list of left-out columns, the reader expects the whole row, just as the
    // other two roads do, and stops at the same first column.
    MeterData::StatementReader whole;
    EXPECT_TRUE(ReadByStatement(*db, whole, identityOnly, readerErrors).empty());
    EXPECT_EQ(readerErrors, firstMissing);
}
