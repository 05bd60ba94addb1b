/*
 * Checks that the manual clock keeps wall time and a steady microsecond count apart, that the
 * system clock agrees with Qt's, and that a thrown exception carries its details.
 */
#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"

#include <gtest/gtest.h>

namespace lumo::core {
namespace {

TEST(ClockTest, ManualClockMovesOnlyWhenTold)
{
    ManualClock clock(QDateTime(QDate(2026, 3, 8), QTime(6, 59, 59), Qt::UTC));
    const QDateTime start = clock.Now();
    EXPECT_EQ(clock.Now(), start);
    clock.AdvanceSeconds(1.5);
    EXPECT_EQ(clock.Now(), start.addMSecs(1500));
    // The steady count starts at 0 and grows only by what was advanced: 1.5 s is 1,500,000.
    EXPECT_EQ(clock.MonotonicMicroseconds(), 1'500'000);

    clock.SetNow(start.addDays(-1));  // wall time may jump back, the steady count may not
    EXPECT_EQ(clock.Now(), start.addDays(-1));
    EXPECT_EQ(clock.MonotonicMicroseconds(), 1'500'000);
}

TEST(ClockTest, SystemClockIsSteady)
{
    const qint64 first = Clock::System().MonotonicMicroseconds();
    EXPECT_GE(Clock::System().MonotonicMicroseconds(), first);
    // Reading Qt's time before and after brackets the clock's answer, so no tolerance is needed.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime now = Clock::System().Now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentDateTimeUtc());
}

TEST(RuntimeExceptionTest, RecordsKindMessageAndPlace)
{
    try {
        // Only message and number are passed; the type name and the source place are recorded
        // without the caller's help.
        throw OutOfBoundsException(QStringLiteral("index 7 of 3"), 7);
    } catch (const RuntimeException& failure) {
        EXPECT_EQ(failure.TypeName(), QStringLiteral("OutOfBoundsException"));
        EXPECT_EQ(failure.Message(), QStringLiteral("index 7 of 3"));
        EXPECT_EQ(failure.ErrorNumber(), 7);
        EXPECT_TRUE(failure.WhereText().contains(QStringLiteral("ClockTest.cpp:")));
    }
}

}  // namespace
}  // namespace lumo::core
