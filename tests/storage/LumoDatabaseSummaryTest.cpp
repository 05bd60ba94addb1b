/*
 * Checks the totals that LookupSummaries builds per hour, day or month in the offset of a meter,
 * as a hash from the text of the period to its sum. The tests store readings, overwrite their
 * DiffKilowattHour by SQL and call Summarise, which starts the task and waits for its callback.
 * The differences are powers of two, so a sum tells exactly which readings went into it.
 */
#include "StorageFixture.h"

#include "storage/LumoDatabaseSummaryTask.h"

#include "support/TestEnvironment.h"

#include <tuple>

using namespace lumo::storage;

namespace {
class SummaryTest : public lumo::test::StorageFixture {
protected:
    // Turns the asynchronous lookup into a plain call. The callback fills locals of this function,
    // so the wait stands before the return. The check just before the wait demands that the
    // callback does not run inside LookupSummaries.
    std::optional<QHash<QString, double>> Summarise(qint64 meter, double offset, const QString& key,
                                                    LumoDatabase::GroupingType grouping, QDateTime first, QDateTime last)
    {
        bool called = false;
        std::optional<QHash<QString, double>> result;
        auto task = db->LookupSummaries(meter, offset, key, grouping, first, last,
                                        [&](std::optional<QHash<QString, double>> totals) {
                                            called = true;
                                            result = std::move(totals);
                                        });
        EXPECT_TRUE(task);
        EXPECT_FALSE(called);
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return called; }));
        return result;
    }
    // Carries just a date and a clock time; the lookups take these as the clock of the meter's
    // offset, not as that of the machine running the tests.
    static QDateTime Local(int month, int day, int hour, int minute = 0, int second = 0)
    {
        return QDateTime(QDate(2024, month, day), QTime(hour, minute, second));
    }
};
}  // namespace

TEST_F(SummaryTest, WindowAndColumnsOfKeys)
{
    // The stored dates are searched a day wider on each side than the range in the meter's zone.
    EXPECT_EQ(LumoDatabase::SummaryWindow(Local(3, 1, 0), Local(3, 31, 23, 59, 59), -5),
              (QVariantList{QStringLiteral("2024-02-28 23:00:00"), QStringLiteral("2024-04-02 10:59:59")}));
    // The number inside the key picks the pulse column, in the plain form and in the bracketed
    // one, and the case of the letters does not matter.
    EXPECT_EQ(LumoDatabase::SummaryColumnForKey(QStringLiteral("pulse 2 CONVERTED")), QStringLiteral("DiffPulse2Count"));
    EXPECT_EQ(LumoDatabase::SummaryColumnForKey(QStringLiteral("Din[4] Lifetime count")), QStringLiteral("DiffPulse4Count"));
    // Here the column is the key without its spaces, after Diff.
    EXPECT_EQ(LumoDatabase::SummaryColumnForKey(QStringLiteral("Forward Kilowatt Hour")),
              QStringLiteral("DiffForwardKilowattHour"));
    // A key that fits no column gives an empty name, not the nearest match.
    EXPECT_EQ(LumoDatabase::SummaryColumnForKey(QStringLiteral("Pulse 4 Count")), QString());
}

TEST_F(SummaryTest, HalfHourOffsetsMoveReadingsAcrossMidnight)
{
    const qint64 meter = AddMeter(2);
    auto add = [&](const char* date, double diff) {
        const qint64 id = AddReading({.meterId = meter, .meterNumber = 2, .date = QString::fromLatin1(date)});
        // The difference is set by hand after the insert, so the totals do not depend on what the
        // insert itself put there.
        db->SQLExecute(QStringLiteral("UPDATE MeterData SET DiffKilowattHour = ? WHERE Id = ?"), {diff, id});
    };
    add("2024-03-01 18:15:00 +00:00", 1);  // 23:45 at +5:30
    add("2024-03-01 18:45:00 +00:00", 2);  // 00:15 the next day at +5:30
    add("2024-03-01 23:15:00 +00:00", 4);  // 04:45 the next day at +5:30
    // At +5:30 the day changes at 18:30 UTC, so 1 stays on March 1 and 2 + 4 = 6 move to March 2.
    // At 0 and at -3:30 the three readings share March 1, which makes 7.
    for (const auto& [offset, first, second] :
         std::initializer_list<std::tuple<double, double, double>>{{5.5, 1, 6}, {0, 7, 0}, {-3.5, 7, 0}}) {
        SCOPED_TRACE(offset);
        const auto daily = Summarise(meter, offset, QStringLiteral("Total Kilowatt Hour"),
                                     LumoDatabase::GroupingType::Daily, Local(2, 28, 0), Local(3, 5, 0));
        ASSERT_TRUE(daily);
        EXPECT_EQ(daily->value(QStringLiteral("2024-03-01")), first);
        // A day without readings has no entry, and value() then gives 0, which is what the last
        // two offsets expect.
        EXPECT_EQ(daily->value(QStringLiteral("2024-03-02")), second);
    }
}

TEST_F(SummaryTest, TotalsPerPeriodInTheMetersPresentOffset)
{
    const qint64 meter = AddMeter(1);
    auto add = [&](const char* date, double diff) {
        const qint64 id = AddReading({.meterId = meter, .meterNumber = 1, .date = QString::fromLatin1(date)});
        db->SQLExecute(QStringLiteral("UPDATE MeterData SET DiffKilowattHour = ? WHERE Id = ?"), {diff, id});
    };
    add("2024-03-01 03:30:00 +00:00", 1);  // Feb 29, 22:30 at -5 hours
    add("2024-03-01 12:00:00 +00:00", 2);
    add("2024-03-01 14:00:00 +02:00", 4);  // 12:00 UTC, 07:00 at -5
    add("2024-03-02 05:00:00 +00:00", 8);  // exactly the last moment of the range at -5

    // The range ends at March 2 00:00 at -5, which is 05:00 UTC. The reading of 8 lies on that
    // very moment and still counts.
    auto daily = Summarise(meter, -5, QStringLiteral("Total Kilowatt Hour"), LumoDatabase::GroupingType::Daily,
                           Local(2, 1, 0), Local(3, 2, 0));
    ASSERT_TRUE(daily);
    EXPECT_EQ(daily->value(QStringLiteral("2024-02-29")), 1.0);
    // 2 + 4: both are 12:00 UTC, though one is stored with an offset of +02:00.
    EXPECT_EQ(daily->value(QStringLiteral("2024-03-01")), 6.0);
    EXPECT_EQ(daily->value(QStringLiteral("2024-03-02")), 8.0);
    // The range starts on February 1, but days without readings get no entry of zero.
    EXPECT_EQ(daily->size(), 3);

    auto hourly = Summarise(meter, -5, QStringLiteral("Total Kilowatt Hour"), LumoDatabase::GroupingType::Hourly,
                            Local(2, 29, 0), Local(2, 29, 23, 59, 59));
    ASSERT_TRUE(hourly);
    // 03:30 UTC is 22:30 on February 29 at -5, and the key keeps the hour alone. The other
    // readings fall on later days.
    EXPECT_EQ(hourly->keys(), QList<QString>{QStringLiteral("2024-02-29 22")});

    auto monthly = Summarise(meter, 5.5, QStringLiteral("Total Kilowatt Hour"), LumoDatabase::GroupingType::Monthly,
                             Local(1, 1, 0), Local(12, 31, 0));
    ASSERT_TRUE(monthly);
    // 1 + 2 + 4 + 8. At +5:30 the earliest reading is at 09:00 on March 1, so none slips into
    // February as it does at -5.
    EXPECT_EQ(monthly->value(QStringLiteral("2024-03")), 15.0);

    auto empty = Summarise(meter, 0, QStringLiteral("Net Kilowatt Hour"), LumoDatabase::GroupingType::Daily,
                           Local(6, 1, 0), Local(6, 30, 0));
    ASSERT_TRUE(empty) << "a range without readings gives an empty dictionary, not none";
    EXPECT_TRUE(empty->isEmpty());
}

TEST_F(SummaryTest, NothingStartsWithoutAMeterAndACancelledTaskStaysSilent)
{
    bool called = false;
    // Meter id 0 gives no task, and the check of called at the end covers this callback too.
    EXPECT_FALSE(db->LookupSummaries(0, 0, QStringLiteral("Total Kilowatt Hour"), LumoDatabase::GroupingType::Daily,
                                     Local(1, 1, 0), Local(1, 2, 0), [&](auto) { called = true; }));
    const qint64 meter = AddMeter(1);
    auto task = db->LookupSummaries(meter, 0, QStringLiteral("Total Kilowatt Hour"), LumoDatabase::GroupingType::Daily,
                                    Local(1, 1, 0), Local(1, 2, 0), [&](auto) { called = true; });
    ASSERT_TRUE(task);
    // Cancelled before the events are processed again, so the report cannot have been delivered
    // yet.
    task->Cancel();
    // Waits for the end of the task, so that a late report would be seen by the check below.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return task->IsFinished(); }));
    EXPECT_FALSE(called);
}
