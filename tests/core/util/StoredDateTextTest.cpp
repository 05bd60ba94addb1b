#include "core/util/DateExtensions.h"

#include <gtest/gtest.h>

using namespace lumo::core::DateExtensions;

TEST(StoredDateText, OffsetTextRoundTripsWithItsOffset)
{
    const struct {
        int OffsetSeconds;
        const char* Text;
    } cases[] = {
        {0, "2024-03-05 14:07:09 +00:00"},
        {-5 * 3600, "2024-03-05 14:07:09 -05:00"},
        {5 * 3600 + 45 * 60, "2024-03-05 14:07:09 +05:45"},
        {-30 * 60, "2024-03-05 14:07:09 -00:30"},
        {-(3 * 3600 + 30 * 60), "2024-03-05 14:07:09 -03:30"},
    };
    for (const auto& c : cases) {
        const QDateTime date(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::OffsetFromUTC, c.OffsetSeconds);
        EXPECT_EQ(SQLDateTimeWithOffset(date), QString::fromLatin1(c.Text));
        const auto back = ParseSQLDateTime(QString::fromLatin1(c.Text));
        ASSERT_TRUE(back.has_value()) << c.Text;
        EXPECT_EQ(back->offsetFromUtc(), c.OffsetSeconds) << c.Text;
        EXPECT_EQ(back->toMSecsSinceEpoch(), date.toMSecsSinceEpoch()) << c.Text;
        EXPECT_EQ(back->time(), QTime(14, 7, 9));
    }
}

TEST(StoredDateText, GmtAndBareTextsReadAsUtcAndBadTextsGiveNoDate)
{
    const QDateTime date(QDate(2024, 3, 5), QTime(9, 7, 9), Qt::OffsetFromUTC, -5 * 3600);
    EXPECT_EQ(SQLDateTimeInGMT(date), QStringLiteral("2024-03-05 14:07:09"));
    EXPECT_EQ(ParseSQLDateTime(QStringLiteral("2024-03-05 14:07:09"))->toMSecsSinceEpoch(),
              date.toMSecsSinceEpoch());
    EXPECT_EQ(*ParseSQLDateTime(QStringLiteral("2024-03-05")),
              QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(ParseSQLDateTime(QStringLiteral("2024-03-05 14:07:09 +05"))->offsetFromUtc(), 5 * 3600);
    EXPECT_EQ(ParseSQLDateTime(QStringLiteral("2024-3-5 4:07 -5.5"))->offsetFromUtc(), -(5 * 3600 + 1800));
    EXPECT_EQ(ParseSQLDateTime(QStringLiteral("2024-3-5 4:07 -5.5"))->time(), QTime(4, 7));
    for (const char* bad : {"", "   ", "2024-02-30 10:00:00", "noon", "2024-03-05 25:00:00", "0000-00-00 00:00:00",
                            "2024-03-05 10:00:00 +19:00", "2024-03-05 10:00:00 +05:3x", "2024-03-05T10:00:00"})
        EXPECT_FALSE(ParseSQLDateTime(QString::fromLatin1(bad)).has_value()) << bad;
}
