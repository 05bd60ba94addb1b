/*
 * Checks the stored text form of dates in both directions: a QDateTime is written with its offset
 * or in GMT, and texts are read back to the same instant and offset. The first two tests hold
 * literal texts and numbers. The third has no expected values of its own: it takes
 * ParseSQLDateTime as the measure for ParseStoredDateTime, so it leans on the literal checks, and
 * an error shared by both readers would go unseen there.
 */
#include "core/util/DateExtensions.h"

#include <gtest/gtest.h>

using namespace lumo::core::DateExtensions;

TEST(StoredDateText, OffsetTextRoundTripsWithItsOffset)
{
    // Offsets are in seconds east of UTC. The -00:30 row (-1800) has a zero hour, so its sign
    // can't be had from the hour; -03:30 is -(10800 + 1800) = -12600, where the minutes must take
    // the hour's sign.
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
        // Has to end the test: the lines below read through the optional.
        ASSERT_TRUE(back.has_value()) << c.Text;
        EXPECT_EQ(back->offsetFromUtc(), c.OffsetSeconds) << c.Text;
        // The wall time alone would not show a lost offset: 14:07:09 -05:00 is the instant
        // 19:07:09 UTC.
        EXPECT_EQ(back->toMSecsSinceEpoch(), date.toMSecsSinceEpoch()) << c.Text;
        EXPECT_EQ(back->time(), QTime(14, 7, 9));
    }
}

TEST(StoredDateText, GmtAndBareTextsReadAsUtcAndBadTextsGiveNoDate)
{
    // 09:07:09 at five hours west is 14:07:09 UTC, so the GMT text comes out right only if the
    // time is converted, not if the offset is just left off.
    const QDateTime date(QDate(2024, 3, 5), QTime(9, 7, 9), Qt::OffsetFromUTC, -5 * 3600);
    EXPECT_EQ(SQLDateTimeInGMT(date), QStringLiteral("2024-03-05 14:07:09"));
    EXPECT_EQ(ParseSQLDateTime(QStringLiteral("2024-03-05 14:07:09"))->toMSecsSinceEpoch(),
              date.toMSecsSinceEpoch());
    EXPECT_EQ(*ParseSQLDateTime(QStringLiteral("2024-03-05")),
              QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(ParseSQLDateTime(QStringLiteral("2024-03-05 14:07:09 +05"))->offsetFromUtc(), 5 * 3600);
    // The offset may be decimal hours: -5.5 is 5 * 3600 + 1800 = 19800 seconds west. One-digit
    // months, days and hours are read too, and missing seconds count as zero.
    EXPECT_EQ(ParseSQLDateTime(QStringLiteral("2024-3-5 4:07 -5.5"))->offsetFromUtc(), -(5 * 3600 + 1800));
    EXPECT_EQ(ParseSQLDateTime(QStringLiteral("2024-3-5 4:07 -5.5"))->time(), QTime(4, 7));
    for (const char* bad : {"", "   ", "2024-02-30 10:00:00", "noon", "2024-03-05 25:00:00", "0000-00-00 00:00:00",
                            "2024-03-05 10:00:00 +19:00", "2024-03-05 10:00:00 +05:3x", "2024-03-05T10:00:00"})
        EXPECT_FALSE(ParseSQLDateTime(QString::fromLatin1(bad)).has_value()) << bad;
}

// A stored text read without making its date, from the text or from its UTF-8 bytes, is the date
// ParseSQLDateTime makes of it: the same instant and offset, the same date at any other offset as
// that date moved there (Qt::UTC at offset 0), and none for the same texts.
TEST(StoredDateText, TheInstantOfAStoredTextIsTheDateParseSQLDateTimeMakes)
{
    // The two 2024-11-03 rows share a wall time but are an hour apart, 05:30 and 06:30 UTC. The
    // 1970 row lies before the epoch, at -19800 seconds. The rows with ± and with full-width
    // digits take more than one byte a character in UTF-8, where reading bytes and reading
    // characters could part ways.
    const char* const texts[] = {
        "2024-03-05 14:07:09 +00:00", "2024-03-05 14:07:09 -05:00", "2024-11-03 01:30:00 -04:00",
        "2024-11-03 01:30:00 -05:00", "1970-01-01 00:00:00 +05:30",  "0001-01-01 00:00:00 +00:00",
        "9999-12-31 23:59:59 -18:00", "2024-02-29 23:59:59",         "2024-03-05",
        "2024-3-5 4:07 -5.5",         " 2024-03-05 14:07:09 +05 ",   "2024-03-05 14:07:09 +05:45",
        "",                           "2024-02-30 10:00:00",         "2023-02-29 10:00:00 +01:00",
        "2024-03-05 24:00:00",        "2024-03-05 10:00:00 +18:01",  "2024-03-05T10:00:00",
        "2024-03-05 14:07:0x",        "2024-03-05 14:07:09 +05:3x",  "2024-03-05 14:07:09 ±05:00",
        "2024-03-05 14:07:09 +05:00 ", "２０２４-03-05 14:07:09",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QString asText = QString::fromUtf8(text);
        const auto date = ParseSQLDateTime(asText);
        const auto fromText = ParseStoredDateTime(asText);
        const QByteArray bytes = asText.toUtf8();
        // The view doesn't own its bytes, so they are kept in a named array that outlives the
        // call.
        const auto fromBytes = ParseStoredDateTime(QByteArrayView(bytes));
        ASSERT_EQ(fromText.has_value(), date.has_value());
        ASSERT_EQ(fromBytes.has_value(), date.has_value());
        if (!date)
            continue;
        // Whole seconds lose nothing here, as none of the texts has a fraction of a second.
        EXPECT_EQ(fromText->SecondsSinceEpoch, date->toSecsSinceEpoch());
        EXPECT_EQ(fromText->OffsetSeconds, date->offsetFromUtc());
        EXPECT_EQ(fromBytes->SecondsSinceEpoch, fromText->SecondsSinceEpoch);
        EXPECT_EQ(fromBytes->OffsetSeconds, fromText->OffsetSeconds);
        // The date's own offset comes last, so a move that changes nothing is covered as well.
        // Equal instants would hide a wrong offset, hence the checks of spec, offset and text
        // beside them.
        for (const int offset : {0, -5 * 3600, -4 * 3600, 5 * 3600 + 1800, date->offsetFromUtc()}) {
            const QDateTime moved = date->toOffsetFromUtc(offset);
            const QDateTime made = fromBytes->AtOffset(offset);
            EXPECT_EQ(made.timeSpec(), moved.timeSpec()) << offset;
            EXPECT_EQ(made.offsetFromUtc(), moved.offsetFromUtc()) << offset;
            EXPECT_EQ(made.toMSecsSinceEpoch(), moved.toMSecsSinceEpoch()) << offset;
            EXPECT_EQ(made.toString(Qt::ISODate), moved.toString(Qt::ISODate)) << offset;
        }
        EXPECT_EQ(fromText->AtOwnOffset().toString(Qt::ISODate), date->toString(Qt::ISODate));
        EXPECT_EQ(fromText->AtOwnOffset().timeSpec(), date->timeSpec());
    }
}
