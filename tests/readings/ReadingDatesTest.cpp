#include "readings/ReadingDates.h"

#include <gtest/gtest.h>

using namespace lumo::readings;

TEST(ReadingDates, OffsetTextRoundTripsWithItsOffset)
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
        EXPECT_EQ(ReadingDates::OffsetText(date), QString::fromLatin1(c.Text));
        const auto back = ReadingDates::Parse(QString::fromLatin1(c.Text));
        ASSERT_TRUE(back.has_value()) << c.Text;
        EXPECT_EQ(back->offsetFromUtc(), c.OffsetSeconds) << c.Text;
        EXPECT_EQ(back->toMSecsSinceEpoch(), date.toMSecsSinceEpoch()) << c.Text;
        EXPECT_EQ(back->time(), QTime(14, 7, 9));
    }
}

TEST(ReadingDates, GmtAndBareTextsReadAsUtcAndBadTextsGiveNoDate)
{
    const QDateTime date(QDate(2024, 3, 5), QTime(9, 7, 9), Qt::OffsetFromUTC, -5 * 3600);
    EXPECT_EQ(ReadingDates::GmtText(date), QStringLiteral("2024-03-05 14:07:09"));
    EXPECT_EQ(ReadingDates::Parse(QStringLiteral("2024-03-05 14:07:09"))->toMSecsSinceEpoch(),
              date.toMSecsSinceEpoch());
    EXPECT_EQ(*ReadingDates::Parse(QStringLiteral("2024-03-05")),
              QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(ReadingDates::Parse(QStringLiteral("2024-03-05 14:07:09 +05"))->offsetFromUtc(), 5 * 3600);
    for (const char* bad : {"", "   ", "2024-02-30 10:00:00", "noon", "2024-03-05 25:00:00"})
        EXPECT_FALSE(ReadingDates::Parse(QString::fromLatin1(bad)).has_value()) << bad;
}
