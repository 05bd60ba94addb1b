/*
 * Runs the reading searches over date ranges, counts and several meters, both as direct calls and
 * with a callback. The fixture gives two meters five readings each, with values that tell meter
 * and day apart, so one list of KilowattHour values shows which readings were found and in what
 * order. Values drains the iterator of a search into such a list, and Utc builds the limits of the
 * ranges. The limits and the stored dates are compared as instants, whatever offset either is
 * written in.
 */
#include "StorageFixture.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimeZone>

using namespace lumo::storage;

namespace {
class LumoDatabaseSearchesTest : public lumo::test::StorageFixture {
protected:
    // No result and a result without rows both come out as an empty list, so a test that must tell
    // them apart looks at the optional itself.
    QList<double> Values(std::optional<PersistentObjectIterator> records)
    {
        QList<double> values;
        if (!records)
            return values;
        while (!records->AtEOF()) {
            values << records->CurrentItem()->DoubleValue(QStringLiteral("KilowattHour"));
            records->MoveNext();
        }
        return values;
    }
    void SetUp() override
    {
        StorageFixture::SetUp();
        a = AddMeter(1);
        b = AddMeter(2);
        // Meter a: one reading a day at noon UTC on March 1 to 5 (values 1 to 5); meter b at 18:00
        // (values 11 to 15); computer dates one hour later.
        for (int day = 1; day <= 5; ++day) {
            const QString noon = QStringLiteral("2024-03-0%1 12:00:00 +00:00").arg(day);
            // 13:00 at -05:00 is 18:00 UTC, so on each day the reading of a comes six hours before
            // that of b; the merged orders below rest on this.
            const QString evening = QStringLiteral("2024-03-0%1 13:00:00 -05:00").arg(day);
            AddReading({.meterId = a, .meterNumber = 1, .date = noon, .kilowattHour = double(day)});
            AddReading({.meterId = b, .meterNumber = 2, .date = evening, .kilowattHour = 10.0 + day});
        }
    }
    qint64 a = 0;
    qint64 b = 0;
};

QDateTime Utc(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute), Qt::UTC);
}
}  // namespace

TEST_F(LumoDatabaseSearchesTest, RangesFindBothStoredFormsByInstantInEveryZone)
{
    // Meter c: 06:30 UTC written back as UTC text, 06:00 UTC as New York text, 07:00 UTC as
    // Kolkata text; computer dates the same.
    const qint64 c = AddMeter(3);
    AddReading({.meterId = c, .meterNumber = 3, .date = "2024-03-01 06:30:00", .kilowattHour = 30});
    AddReading({.meterId = c, .meterNumber = 3, .date = "2024-03-01 01:00:00 -05:00", .kilowattHour = 31});
    AddReading({.meterId = c, .meterNumber = 3, .date = "2024-03-01 12:30:00 +05:30", .kilowattHour = 32});
    // The rows stay as stored while the zone of the process changes. A date without an offset,
    // such as 06:30:00, must count as UTC in each of the three zones.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        lumo::test::ScopedTimeZone scoped(zone);
        for (bool computerDate : {false, true}) {
            // Twenty minutes around 06:30 UTC leave out the readings at 06:00 and 07:00 UTC.
            EXPECT_EQ(Values(db->ReturnReadingsForMeter(c, Utc(1, 6, 20), Utc(1, 6, 40), true, computerDate)),
                      (QList<double>{30}));
            // Both limits belong to the range: 31 lies exactly on its start and 30 exactly on its
            // end. They come in order of time, though 30 was stored first.
            EXPECT_EQ(Values(db->ReturnReadingsForMeter(c, Utc(1, 6, 0), Utc(1, 6, 30), true, computerDate)),
                      (QList<double>{31, 30}));
            EXPECT_EQ(Values(db->ReturnReadingsForMeter(c, Utc(1, 6, 31), std::nullopt, true, computerDate)),
                      (QList<double>{32}));
            // The range ends one minute before the earliest reading, 06:00 UTC.
            EXPECT_EQ(Values(db->ReturnReadingsForMeter(c, std::nullopt, Utc(1, 5, 59), true, computerDate)),
                      (QList<double>{}));
        }
        RecordSetPtr first;
        RecordSetPtr last;
        db->ReturnFirstAndLastReading(c, Utc(1, 6, 0), Utc(1, 7, 0), first, last, true, false);
        ASSERT_TRUE(first && last);
        EXPECT_EQ(first->DoubleValue(QStringLiteral("KilowattHour")), 31);
        EXPECT_EQ(last->DoubleValue(QStringLiteral("KilowattHour")), 32);
    }
}

TEST_F(LumoDatabaseSearchesTest, RangeSearchesOfOneMeter)
{
    // Whole days in the dates' own offset; the caller's dates keep their times.
    const QDateTime start = Utc(2, 15);
    // With times kept, March 2 15:00 to March 3 01:00 would hold no noon reading. With whole days
    // it reaches from the start of March 2 to the end of March 3 and finds 2 and 3.
    const QDateTime end = Utc(3, 1);
    EXPECT_EQ(Values(db->ReturnReadingsForMeter(a, start, end, false, false)), (QList<double>{2, 3}));
    EXPECT_EQ(start.time(), QTime(15, 0));
    // Times kept; an end equal to a reading's time includes it.
    EXPECT_EQ(Values(db->ReturnReadingsForMeter(a, Utc(2, 12), Utc(4, 12), true, false)), (QList<double>{2, 3, 4}));
    EXPECT_EQ(Values(db->ReturnReadingsForMeter(a, Utc(4, 0), std::nullopt, true, false)), (QList<double>{4, 5}));
    EXPECT_EQ(Values(db->ReturnReadingsForMeter(a, std::nullopt, Utc(1, 12), true, false)), (QList<double>{1}));
    EXPECT_EQ(Values(db->ReturnReadingsForMeter(a, std::nullopt, std::nullopt, true, false)).size(), 5);
    // Meter b's readings are at 18:00 UTC: a range in New York's offset finds them by instant.
    const QDateTime newYorkStart(QDate(2024, 3, 2), QTime(13, 0), QTimeZone("America/New_York"));
    // New York is at -5 on March 2, so 13:00 there is 18:00 UTC. Start and end are the same
    // instant, and the one reading at that instant is found.
    EXPECT_EQ(Values(db->ReturnReadingsForMeter(b, newYorkStart, newYorkStart, true, false)), (QList<double>{12}));
    // A list without meters gives no iterator at all, rather than one at its end.
    EXPECT_FALSE(db->ReturnReadingsForMeters({}, Utc(1, 0), Utc(2, 0), true, false));
}

TEST_F(LumoDatabaseSearchesTest, SearchesOverSeveralMetersMergeInOneOrder)
{
    // The readings are merged by time and not grouped by meter: noon of a, 18:00 of b, then the
    // next day.
    EXPECT_EQ(Values(db->ReturnReadingsForMeters({a, b}, Utc(2, 0), Utc(3, 23), true, false)),
              (QList<double>{2, 12, 3, 13}));
    // A meter that is listed twice contributes its readings twice.
    EXPECT_EQ(Values(db->ReturnReadingsForMeters({a, a}, Utc(5, 0), std::nullopt, true, false)), (QList<double>{5, 5}));
    // A count instead of a range, newest first: March 5 18:00, March 5 noon, March 4 18:00.
    EXPECT_EQ(Values(db->ReturnReadingsForMeters({a, b}, 3, false)), (QList<double>{15, 5, 14}));
    // Oldest first. Meter b is listed first, yet the reading of a leads because it is earlier.
    EXPECT_EQ(Values(db->ReturnReadingsForMeters({b, a}, 2, true)), (QList<double>{1, 11}));
    // SQLite lists temporary tables in sqlite_temp_master, so a count of 0 shows that the searches
    // above cleaned up after themselves.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'table'")), 0)
        << "temporary tables were left behind";
    EXPECT_FALSE(db->InTransaction());
}

TEST_F(LumoDatabaseSearchesTest, FirstAndLastReadingOfARange)
{
    RecordSetPtr first;
    RecordSetPtr last;
    // March 3 holds a single reading, and one reading is not enough for a first and a last: both
    // stay null.
    db->ReturnFirstAndLastReading(a, Utc(3, 0), Utc(3, 23), first, last, true, false);
    EXPECT_FALSE(first);
    EXPECT_FALSE(last);
    // Whole days again: the end at March 5 00:00 takes in the noon of that day, so the last value
    // is 5 and not 4.
    db->ReturnFirstAndLastReading(a, Utc(2, 0), Utc(5, 0), first, last, false, false);
    ASSERT_TRUE(first && last);
    EXPECT_EQ(first->DoubleValue(QStringLiteral("KilowattHour")), 2.0);
    EXPECT_EQ(last->DoubleValue(QStringLiteral("KilowattHour")), 5.0);
}

TEST_F(LumoDatabaseSearchesTest, AsynchronousSearchesReportOnceOnTheMainThread)
{
    int calls = 0;
    QList<double> values;
    bool onMain = false;
    // The callback writes to locals of this test by reference, so the test has to wait for it
    // before it goes on.
    db->ReturnReadingsForMeters({a, b}, Utc(1, 0), Utc(1, 23), true, false,
                                [&](std::optional<PersistentObjectIterator> records, bool error, const QString&) {
                                    ++calls;
                                    EXPECT_FALSE(error);
                                    onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                                    values = Values(std::move(records));
                                });
    // The report must not come from within the call itself, even if the search is quick.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return calls > 0; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(values, (QList<double>{1, 11}));

    calls = 0;
    // Both flags start as the opposite of what is expected, so a callback that left them alone
    // would fail the test.
    bool hadRecords = true;
    bool error = true;
    db->ReturnReadingsForMeters({}, 10, false, [&](std::optional<PersistentObjectIterator> records, bool failed,
                                                   const QString&) {
        ++calls;
        hadRecords = records.has_value();
        error = failed;
    });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return calls > 0; }));
    // One more round of events gives a second report the chance to arrive before the calls are
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(hadRecords);
    EXPECT_FALSE(error);
}
