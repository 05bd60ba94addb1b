/*
 * Checks what the database's read queries return, by adding meters and readings through the
 * fixture and comparing the record sets, counts and look-ups that come back. An empty result shows
 * up as a null record set, a zero, an empty string or an iterator already at its end, depending on
 * the call. The later cases turn to asynchronous requests, whose callbacks arrive through the
 * event loop, so a test has to keep processing events until its answers are in. The last one also
 * shares atomics with a second thread that holds the connection, and the order in which these are
 * set decides what it proves.
 */
#include "StorageFixture.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace lumo::storage;

namespace {
class LumoDatabaseQueriesTest : public lumo::test::StorageFixture {};

// Builds a reading's date text in March 2024 with day and hour zero-padded to two digits: Date(2,
// 5, "-05:00") gives "2024-03-02 05:00:00 -05:00". Neither value is range-checked, and the hour is
// local to the offset, not UTC.
QString Date(int day, int hour, const char* offset = "+00:00")
{
    return QStringLiteral("2024-03-%1 %2:00:00 %3").arg(day, 2, 10, QLatin1Char('0')).arg(hour, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(offset));
}
}  // namespace

TEST_F(LumoDatabaseQueriesTest, AMeterWithoutReadings)
{
    const qint64 meter = AddMeter(10);
    EXPECT_FALSE(db->ReturnLatestMeterData(meter));
    EXPECT_FALSE(db->ReturnLatestMeterDatas(meter, 5));
    EXPECT_EQ(db->NumberOfReadsForMeter(meter), 0u);
    EXPECT_FALSE(db->HasReadsForMeter(meter));
    // Zero stands for "no year", both for a meter that has no readings and for the id 0.
    EXPECT_EQ(db->FirstYear(meter), 0);
    EXPECT_EQ(db->FirstYear(0), 0);
    EXPECT_TRUE(db->ReturnAllReadingsForMeter(meter).AtEOF());
    EXPECT_FALSE(db->ReturnMeterData(-1));
}

TEST_F(LumoDatabaseQueriesTest, TheLatestReadingIsTheLatestInstantWhateverTheOffset)
{
    const qint64 meter = AddMeter(10);
    // By text "2024-03-02 10:00:00 +09:00" sorts last, but it is 01:00 UTC; the reading at
    // 05:00 -05:00 (10:00 UTC) is the latest.
    AddReading({.meterId = meter, .meterNumber = 10, .date = Date(1, 12), .kilowattHour = 1});
    // Added second of three, so neither the order of insertion nor the order of the text would
    // pick this row.
    const qint64 latest = AddReading({.meterId = meter, .meterNumber = 10, .date = Date(2, 5, "-05:00"), .kilowattHour = 3});
    AddReading({.meterId = meter, .meterNumber = 10, .date = Date(2, 10, "+09:00"), .kilowattHour = 2});
    RecordSetPtr row = db->ReturnLatestMeterData(meter);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->IntegerValue(QStringLiteral("Id")), latest);
    EXPECT_EQ(row->DoubleValue(QStringLiteral("KilowattHour")), 3.0);
}

TEST_F(LumoDatabaseQueriesTest, PagesCountsAndYears)
{
    const qint64 meter = AddMeter(12);
    const qint64 other = AddMeter(13);
    // The energy value equals the day, so a value read back tells which reading it is.
    for (int day = 1; day <= 9; ++day)
        AddReading({.meterId = meter, .meterNumber = 12, .date = Date(day, 0), .kilowattHour = double(day)});
    AddReading({.meterId = other, .meterNumber = 13, .date = "2019-05-05 00:00:00 +00:00"});

    // Skips 2 rows and takes 3, newest first: of the values 9 down to 1 it passes over 9 and 8 and
    // returns 7, 6 and 5, so the first is 7.
    PersistentObjectIterator page = db->ReturnXReadingsForMeter(meter, 2, 3, true);
    ASSERT_EQ(page.RecordCount(), 3);
    EXPECT_EQ(page.CurrentItem()->DoubleValue(QStringLiteral("KilowattHour")), 7.0);

    RecordSetPtr newest = db->ReturnLatestMeterDatas(meter, 5);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->RecordCount(), 5);
    EXPECT_EQ(newest->DoubleValue(QStringLiteral("KilowattHour")), 9.0);

    EXPECT_EQ(db->NumberOfReadsForMeter(meter), 9u);
    EXPECT_EQ(db->NumberOfReadsForMeterNumber(13), 1u);
    EXPECT_TRUE(db->HasReadsForMeter(meter));
    EXPECT_TRUE(db->HasReadsForMeter(other));
    EXPECT_FALSE(db->HasReadsForMeter(AddMeter(14)));
    EXPECT_EQ(db->FirstYear(meter), 2024);
    EXPECT_EQ(db->FirstYear(other), 2019);
    EXPECT_EQ(db->LookupMeterIDForNumber(13), other);
    EXPECT_EQ(db->LookupMeterNumberForID(other), 13);
    EXPECT_EQ(db->LookupMeterIDForNumber(99), 0);

    RecordSetPtr records;
    bool called = false;
    bool onMain = false;
    db->ReturnXReadingsForMeter(meter, 0, 1001, true, [&](RecordSetPtr rows, bool error, const QString&) {
        // Set only on success: a failed read leaves it false and the wait below runs out instead
        // of going on with no rows.
        called = !error;
        records = rows;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return called; }));
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->RecordCount(), 9);
}

TEST_F(LumoDatabaseQueriesTest, CarrierLookUpsReadTheAttachedReferenceDatabase)
{
    EXPECT_TRUE(db->AllCarriers().isEmpty()) << "no carriers before the reference database is attached";
    ASSERT_TRUE(db->AttachDatabase(QStringLiteral(LUMO_CARRIERS_DB), QStringLiteral("carriers")));
    const QStringList carriers = db->AllCarriers();
    ASSERT_GT(carriers.size(), 10);
    EXPECT_EQ(carriers.first(), QStringLiteral("AT&T"));
    // The list is not alphabetical: Verizon has to come before Alltel.
    EXPECT_LT(carriers.indexOf(QStringLiteral("Verizon")), carriers.indexOf(QStringLiteral("Alltel")));
    // Surrounding blanks and letter case do not matter to the look-up.
    EXPECT_EQ(db->LookupCarrierForDomain(QStringLiteral("  VText.COM ")), QStringLiteral("Verizon"));
    EXPECT_EQ(db->LookupDomainForCarrier(QStringLiteral("t-mobile")), QStringLiteral("tmomail.net"));
    EXPECT_EQ(db->LookupCarrierForDomain(QStringLiteral("example.org")), QString());
    // The quotes must be matched as part of the domain. Read as SQL, the OR condition would hold
    // for any row and could bring back a carrier.
    EXPECT_EQ(db->LookupCarrierForDomain(QStringLiteral("x' OR '1'='1")), QString());
}

TEST_F(LumoDatabaseQueriesTest, LegacyMailTables)
{
    const qint64 meter = AddMeter(20);
    EXPECT_FALSE(db->ReturnSMTPSettings());
    EXPECT_FALSE(db->ReturnSMTPReport(meter));
    EXPECT_FALSE(db->ReturnAllSMTPLog(meter));
    db->SQLExecute(QStringLiteral("INSERT INTO SMTPLog (MeterId, Message, DateAdded) VALUES (?, 'old', '2024-01-01'), "
                                  "(?, 'new', '2024-02-01')"),
                   {meter, meter});
    RecordSetPtr latest = db->ReturnLatestSMTPLog(meter);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->StringValue(QStringLiteral("Message")), QStringLiteral("new"));
    EXPECT_EQ(db->ReturnAllSMTPLog(meter)->RecordCount(), 2);
}

// The asynchronous reads and statements are made on the worker, not on the caller's thread: while
// another thread holds the connection for long (the quit's clean-up, a copy), asking for a page
// returns at once and the answers come once it lets go. With the window's reader and without it (a
// keyed file, or one not in WAL mode, has none): without it, a statement prepared on the caller's
// thread would wait there for the held connection.
TEST_F(LumoDatabaseQueriesTest, AsynchronousRequestsReturnAtOnceWhileAnotherThreadHoldsTheConnection)
{
    const qint64 meter = AddMeter(10);
    AddReadings(meter, 10, 5);
    const qint64 newest = Count(QStringLiteral("SELECT MAX(Id) FROM MeterData"));
    for (const bool windowReader : {true, false}) {
        SCOPED_TRACE(windowReader ? "with the window's reader" : "without the window's reader");
        db->SetWindowReader(windowReader);
        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        std::thread holder([&] {
            // Holds the connection until the lambda returns, so it is released after the last
            // statement of the body.
            const ExclusiveAccess access(*db, QStringLiteral("test"));
            holding = true;
            // If a request did block the main thread, release would never be set; the deadline
            // then frees the connection, so the test fails instead of hanging.
            const QDeadlineTimer giveUp(lumo::test::kHangGuardMs);
            while (!release && !giveUp.hasExpired())
                QThread::msleep(1);
            // In this order, a request that had to wait for the connection can only return once
            // holding is false, which returnedWhileHeld then shows.
            holding = false; // before the connection is let go
        });
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return holding.load(); }));
        std::vector<qint64> rows;
        const auto answered = [&rows](RecordSetPtr records, bool error, const QString& message) {
            EXPECT_FALSE(error) << message.toStdString();
            // A statement that returns no record set is noted as -1, which keeps it apart from a
            // query with no rows.
            rows.push_back(records ? records->RecordCount() : -1);
        };
        db->ReturnReadingsForMeterAfter(meter, 0, 3, answered, nullptr);
        // "After" runs from newer to older: past the newest of five readings there are 4 left,
        // fewer than the limit of 10. The 0 in the call above starts at the newest, and its limit
        // gives 3.
        db->ReturnReadingsForMeterAfter(meter, newest, 10, answered, nullptr);
        db->ReturnXReadingsForMeter(meter, 0, 2, true, answered, nullptr);
        db->AsyncSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData"), answered);
        db->AsyncExecute(QStringLiteral("UPDATE Meter SET Name = 'Renamed'"), answered);
        // Read before release is set, while the holder still has the connection unless its
        // deadline has passed.
        const bool returnedWhileHeld = holding.load();
        // Delivers callbacks already queued; without this an early answer would go unnoticed by
        // the check below.
        QCoreApplication::processEvents();
        EXPECT_TRUE(rows.empty()) << "an answer came while the connection was held";
        release = true;
        // Joined before the next ASSERT, whose early return would otherwise destroy a running
        // thread object and end the process.
        holder.join();
        EXPECT_TRUE(returnedWhileHeld) << "a request waited for the connection on the caller's thread";
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return rows.size() == 5; }));
        // Sorted so that the order of arrival does not matter: -1 is the update, 1 the single
        // COUNT row, 2 the page, 3 and 4 the two "after" requests.
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<qint64>{-1, 1, 2, 3, 4}));
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Name = 'Renamed'")), 1);
    }
    db->SetWindowReader(true);
}
