// The readings of a summarising report run as its summary takes them: the statement a run opens
// with gives exactly the rows of the range's own statement, in its order, whichever of the two
// the run picks.
#include "../export/ExportTestSupport.h"

#include "events/reports/MeterReport.h"
#include "events/reports/ReportReadings.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/RowBatchCursor.h"
#include "storage/StatementRow.h"
#include "support/TestApplication.h"

#include <QDir>

#include <map>

#include <gtest/gtest.h>

using lumo::events::MeterReport;
using lumo::events::ReportReadings;
using lumo::readings::MeterData;
using lumo::storage::LumoDatabase;
using lumo::storage::RowBatchCursor;

namespace {

constexpr qint64 kTies = 7001;
constexpr qint64 kApart = 7002;
constexpr qint64 kUnknownTwice = 7003;
constexpr qint64 kAlong = 7004;
constexpr qint64 kAmong = 7005;

// Two meters of a real application database. The first's readings share computer dates, meter
// dates and both (their row Ids decide), run their clocks against each other (a computer date
// earlier than the one before while the meter date goes on) and have an instant of each date
// unknown; the second's readings share neither date, with the same crossed clocks; the third's are
// the second's with two computer dates of an unknown instant, the only ones that share one. The
// last two meters' readings are stored in the order of their dates, the fourth's with one of the
// fifth's among them, the fifth's far apart.
class ReportReadingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        file = QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db");
        db = LumoDatabase::GetInstance(true);
        ASSERT_TRUE(db->Initialize(file));
        const QDateTime start(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
        // Hours from the start of each reading's meter date and computer date.
        const std::vector<std::pair<int, int>> tied{{0, 0}, {1, 0}, {1, 1}, {1, 1}, {3, 2}, {2, 5},
                                                    {4, -1}, {5, 5}, {5, 5}, {6, 3}, {7, 7}, {7, 6}};
        const std::vector<std::pair<int, int>> apart{{0, 1}, {1, 0}, {2, 4}, {3, 2}, {4, 3}, {5, 6}, {6, 5}};
        tiesId = AddMeter(kTies, tied, start);
        apartId = AddMeter(kApart, apart, start);
        unknownTwiceId = AddMeter(kUnknownTwice, apart, start);
        alongId = AddMeter(kAlong, {}, start);
        amongId = AddMeter(kAmong, {}, start);
        for (int hour = 0; hour < 6; ++hour) {
            Save(kAlong, alongId, start.addSecs(hour * 3600), start.addSecs(hour * 3600));
            if (hour == 1)
                Save(kAmong, amongId, start, start);
        }
        for (int hour = 1; hour < 3; ++hour)
            Save(kAmong, amongId, start.addSecs(hour * 3600), start.addSecs(hour * 3600));
        db->SQLExecute(QStringLiteral("UPDATE MeterData SET ComputerDateInstant = NULL WHERE Id IN (2, 11)"));
        db->SQLExecute(QStringLiteral("UPDATE MeterData SET DateInstant = NULL WHERE Id IN (6, 12)"));
        db->SQLExecute(QStringLiteral("UPDATE MeterData SET ComputerDateInstant = NULL WHERE Id IN (21, 24)"));
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        lumo::readings::InstallMeterLookup(meters);
    }
    void TearDown() override
    {
        lumo::readings::InstallMeterLookup(nullptr);
        db->Close();
    }

    qint64 AddMeter(qint64 number, const std::vector<std::pair<int, int>>& hours, const QDateTime& start)
    {
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('M', %1, 12)").arg(number));
        const qint64 id = db->LastRowID();
        meters->Add(id, QStringLiteral("M%1").arg(number), number, QStringLiteral("Europe/Berlin"))
            ->SetPersistentObjectInterface_Id(id);
        for (const auto& [meterHour, computerHour] : hours)
            Save(number, id, start.addSecs(meterHour * 3600), start.addSecs(computerHour * 3600));
        return id;
    }

    void Save(qint64 number, qint64 id, const QDateTime& meterDate, const QDateTime& computerDate)
    {
        MeterData reading;
        reading.MeterNumber = number;
        reading.MeterModel = MeterData::ModelV4;
        reading.SetMeterId(id);
        reading.MeterDate = meterDate;
        reading.ComputerDate = computerDate;
        reading.DecimalPlaces = 2;
        reading.KilowattHour = 10 + 1.25 * double(++saved);
        db->SavePersistentObject(&reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }

    static std::unique_ptr<MeterReport> Report(qint64 number, const char* key, qint64 newest)
    {
        auto report = std::make_unique<MeterReport>();
        report->MeterNumber = number;
        report->RecordRange = 0;
        report->MaximumRecordCount = newest;
        report->ColumnNames = {QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour")};
        report->ColumnSummaryTypes = {1, 1};
        report->SummaryKey = QString::fromLatin1(key);
        report->SummaryBreak = QStringLiteral("Day");
        report->SummaryRangeFrom = 1;
        return report;
    }

    // The row Ids a statement gives, in its order.
    std::vector<qint64> Rows(const QString& sql, const QVariantList& values) const
    {
        std::vector<qint64> ids;
        RowBatchCursor cursor(file, sql, values);
        EXPECT_TRUE(cursor.IsOpen()) << cursor.ErrorMessage().toStdString();
        while (cursor.NextRows(1000, [&](const lumo::storage::StatementRow& row) {
            ids.push_back(row.Integer(row.ColumnIndex(QStringLiteral("Id"))));
        })) {
        }
        EXPECT_TRUE(cursor.ErrorMessage().isEmpty()) << cursor.ErrorMessage().toStdString();
        return ids;
    }

    QStringList Plan(const QString& sql, const QVariantList& values) const
    {
        QStringList steps;
        RowBatchCursor cursor(file, QStringLiteral("EXPLAIN QUERY PLAN ") + sql, values);
        while (cursor.NextRows(100, [&](const lumo::storage::StatementRow& row) {
            steps << row.Text(row.ColumnIndex(QStringLiteral("detail")));
        })) {
        }
        return steps;
    }

    lumo::test::TestApplication application;
    LumoDatabase* db = nullptr;
    std::shared_ptr<lumo::test::ExportMeters> meters = std::make_shared<lumo::test::ExportMeters>();
    QString file;
    int saved = 0;
    qint64 tiesId = 0;
    qint64 apartId = 0;
    qint64 unknownTwiceId = 0;
    qint64 alongId = 0;
    qint64 amongId = 0;
};

}  // namespace

// Every reading of the meter (as many as the range takes, more, or all of them with a negative
// count) is read in the order of the date's index, with the engine ordering only the readings of
// one instant, or along the table's row Ids where they rise with the dates and the meter's
// readings are most of the rows between its first and last; fewer, or none, keep the range's own
// statement. Either way the run gives the rows
// of the range's own statement in its order, also those of an unknown instant; a reading stored
// after the run opened stays out of it.
TEST_F(ReportReadingsTest, TheRunsStatementGivesTheRangesRowsInTheRangesOrder)
{
    const QDateTime now(QDate(2024, 3, 2), QTime(0, 0), Qt::UTC);
    struct Case {
        qint64 meter;
        const char* key;
        qint64 newest;
        bool wholeMeter;
        bool alongIds;
    };
    const Case cases[] = {
        {kTies, "Computer Date", 5, false, false},   {kTies, "Computer Date", 12, true, false},
        {kTies, "Computer Date", 40, true, false},   {kTies, "Computer Date", -1, true, false},
        {kTies, "Computer Date", 0, false, false},   {kTies, "Meter Date", 12, true, false},
        {kTies, "Meter Date", 11, false, false},     {kTies, "Local Date (Localized)", 100, true, false},
        {kApart, "Computer Date", 7, true, false},   {kApart, "Computer Date", 4, false, false},
        {kApart, "Meter Date", 100, true, true},     {kApart, "Computer Date (Localized)", -1, true, false},
        {kUnknownTwice, "Computer Date", -1, true, false}, {kUnknownTwice, "Meter Date", 7, true, true},
        {kAlong, "Computer Date", -1, true, true},   {kAlong, "Meter Date", 6, true, true},
        {kAlong, "Computer Date", 5, false, false},  {kAmong, "Computer Date", 3, true, false},
    };
    const std::map<qint64, std::pair<qint64, std::size_t>> meterRows = {
        {kTies, {tiesId, 12}},          {kApart, {apartId, 7}}, {kUnknownTwice, {unknownTwiceId, 7}},
        {kAlong, {alongId, 6}},         {kAmong, {amongId, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.meter << " " << c.key << " newest " << c.newest);
        const auto report = Report(c.meter, c.key, c.newest);
        const auto [meterId, stored] = meterRows.at(c.meter);
        QVariantList values;
        const QString rangeSql = ReportReadings::SQL(*report, meterId, now, values);
        const std::vector<qint64> expected = Rows(rangeSql, values);
        ASSERT_EQ(expected.size(), c.newest < 0 ? stored : std::min(stored, std::size_t(c.newest)));

        ReportReadings run(*report, file, meterId, c.meter, now, nullptr);
        ASSERT_TRUE(run.Open()) << run.Failure().toStdString();
        EXPECT_EQ(run.Statement() != rangeSql, c.wholeMeter) << run.Statement().toStdString();
        // The engine is asked for no cell that no reading is read from: the instants only order.
        for (const QString& sql : {rangeSql, run.Statement()}) {
            const RowBatchCursor statement(file, sql, {});
            ASSERT_TRUE(statement.IsOpen()) << statement.ErrorMessage().toStdString();
            EXPECT_FALSE(statement.Columns().join(QLatin1Char(',')).contains(QStringLiteral("Instant")))
                << statement.Columns().join(QLatin1Char(',')).toStdString();
        }
        // The range's own statement reads from its first step; the meter's every reading are those
        // the run counted.
        const QDateTime later(QDate(2024, 3, 1), QTime(20, 0), Qt::UTC);
        if (c.wholeMeter)
            Save(c.meter, meterId, later, later);
        // Each reading carries whatever of its own the report's values and its summary key take.
        const auto full = MeterData::ReadingsFromQuery(
            *db, QStringLiteral("SELECT * FROM MeterData WHERE MeterID = ?"), {meterId}, QStringLiteral("Europe/Berlin"));
        ASSERT_TRUE(full);
        std::map<qint64, std::shared_ptr<MeterData>> byId;
        for (const auto& reading : *full)
            byId[reading->Id()] = reading;
        std::vector<qint64> ids;
        for (auto batch = run.NextBatch(); !batch.empty(); batch = run.NextBatch())
            for (const auto& reading : batch) {
                ids.push_back(reading->Id());
                ASSERT_TRUE(byId.count(reading->Id()));
                for (const QString& key : report->ColumnNames + QStringList{report->SummaryKey})
                    EXPECT_EQ(reading->Value(key).toString(), byId[reading->Id()]->Value(key).toString())
                        << "reading " << reading->Id() << ": " << key.toStdString();
            }
        EXPECT_TRUE(run.Failure().isEmpty()) << run.Failure().toStdString();
        EXPECT_EQ(run.Skipped(), 0u);
        EXPECT_EQ(ids, expected);
        if (c.wholeMeter)
            db->SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE Id = ?"), {db->LastRowID()});

        // The engine sorts no range: only readings of one instant, and those only where some share it.
        if (c.wholeMeter) {
            const QString plan = Plan(run.Statement(), {meterId, 1000}).join(QLatin1Char('\n'));
            EXPECT_FALSE(plan.contains(QStringLiteral("TEMP B-TREE FOR ORDER BY"))) << plan.toStdString();
            const bool shared =
                c.meter == kTies || (c.meter == kUnknownTwice && QLatin1String(c.key) == QLatin1String("Computer Date"));
            EXPECT_EQ(plan.contains(QStringLiteral("TEMP B-TREE")), shared) << plan.toStdString();
            EXPECT_EQ(plan.contains(QStringLiteral("INTEGER PRIMARY KEY")), c.alongIds) << plan.toStdString();
        }
    }
}
