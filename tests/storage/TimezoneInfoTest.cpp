/*
 * Checks the offset texts, zone records and country lookups of TimezoneInfo. The first test needs
 * no database and works from named zones and fixed UTC instants. The others run on a fixture that
 * opens the application database and attaches the reference database as "timezones". The static
 * lookups take no database argument, so what they answer depends on that attachment, as the last
 * test shows by removing it.
 */
#include "StorageFixture.h"

#include "storage/TimezoneInfo.h"

#include "support/TestEnvironment.h"

using namespace lumo::storage;

namespace {
class TimezoneInfoTest : public lumo::test::StorageFixture {
protected:
    void SetUp() override
    {
        // The base class has to open `db` before anything can be attached to it. The assertion is
        // fatal, so the body of a test is skipped when the reference file cannot be attached.
        StorageFixture::SetUp();
        ASSERT_TRUE(db->AttachDatabase(QStringLiteral(LUMO_TIMEZONE_DB), QStringLiteral("timezones")));
    }
};

QStringList Codes(const QList<TimezoneInfo>& infos)
{
    QStringList codes;
    for (const auto& info : infos)
        codes << info.countryCode;
    return codes;
}
}  // namespace

TEST(TimezoneInfo, OffsetTextsAndZoneRecords)
{
    struct Case {
        double offset;
        const char* text;
    };
    // The part after the point becomes minutes: 5.75 leaves 0.75 of an hour, which is 45. Whole
    // hours carry no minutes, and zero takes a plus sign.
    for (const Case& c : {Case{-5, "(UTC-5)"}, Case{10, "(UTC+10)"}, Case{0, "(UTC+0)"}, Case{5.5, "(UTC+5:30)"},
                          Case{-3.5, "(UTC-3:30)"}, Case{5.75, "(UTC+5:45)"}, Case{-0.5, "(UTC+0:30)"}})
        EXPECT_EQ(TimezoneInfo::OffsetText(c.offset), QString::fromLatin1(c.text)) << c.offset;

    const QDateTime winter(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC);
    const QDateTime summer(QDate(2024, 7, 15), QTime(12, 0), Qt::UTC);
    TimezoneInfo newYork = TimezoneInfo::CreateTZI(winter, QStringLiteral("America/New_York"));
    EXPECT_EQ(newYork.gmtOffset, -5);
    EXPECT_EQ(newYork.zoneUTCoffsetTxt, QStringLiteral("(UTC-5)"));
    EXPECT_EQ(newYork.zoneName, QStringLiteral("EST"));
    EXPECT_EQ(TimezoneInfo::CreateTZI(summer, QStringLiteral("America/New_York")).zoneUTCoffsetTxt, QStringLiteral("(UTC-4)"));
    EXPECT_EQ(TimezoneInfo::CreateTZI(winter, QStringLiteral("Asia/Kolkata")).zoneUTCoffsetTxt, QStringLiteral("(UTC+5:30)"));
    EXPECT_EQ(TimezoneInfo::CreateTZI(winter, QStringLiteral("America/St_Johns")).zoneUTCoffsetTxt,
              QStringLiteral("(UTC-3:30)"));
    EXPECT_EQ(TimezoneInfo::CreateTZI(winter, QStringLiteral("Asia/Kathmandu")).zoneUTCoffsetTxt,
              QStringLiteral("(UTC+5:45)"));

    // An unknown zone still yields a record. Its offset 0 and name "GMT" also fit a real zone, so
    // only the text "Error" tells the two apart.
    TimezoneInfo unknown = TimezoneInfo::CreateTZI(winter, QStringLiteral("Mars/Olympus"));
    EXPECT_EQ(unknown.gmtOffset, 0);
    EXPECT_EQ(unknown.zoneName, QStringLiteral("GMT"));
    EXPECT_EQ(unknown.zoneUTCoffsetTxt, QStringLiteral("Error"));
}

TEST_F(TimezoneInfoTest, CountriesAndZonesFromTheReferenceDatabase)
{
    const auto all = TimezoneInfo::countries({}, false);
    EXPECT_GT(all.size(), 240);
    EXPECT_EQ(all.first().countryName, QStringLiteral("Afghanistan"));
    const QStringList three{QStringLiteral("US"), QStringLiteral("CA"), QStringLiteral("AU")};
    // Asked for as US, CA, AU, the countries come back in an order of their own. With `true` the
    // same list names the countries to leave out.
    EXPECT_EQ(Codes(TimezoneInfo::countries(three, false)), (QStringList{"AU", "CA", "US"}));
    const auto others = TimezoneInfo::countries(three, true);
    EXPECT_EQ(others.size(), all.size() - 3);
    EXPECT_FALSE(Codes(others).contains(QStringLiteral("US")));

    const auto zones = TimezoneInfo::zoneNamesForCountryCode(QStringLiteral("us"));
    ASSERT_GT(zones.size(), 10);
    // The search ignores case, but the record carries the code as the caller wrote it.
    EXPECT_EQ(zones.first().countryCode, QStringLiteral("us"));
    QStringList names;
    for (const auto& zone : zones)
        names << zone.zoneName;
    EXPECT_TRUE(names.contains(QStringLiteral("America/New_York")));

    EXPECT_EQ(TimezoneInfo::lookupZoneName(QStringLiteral("america/new_york")), QStringLiteral("America/New_York"));
    EXPECT_EQ(TimezoneInfo::lookupZoneName(QStringLiteral("nowhere/at_all")), QString());
    EXPECT_EQ(TimezoneInfo::countryCodeForZoneName(QStringLiteral("EUROPE/AMSTERDAM")), QStringLiteral("NL"));
    EXPECT_EQ(TimezoneInfo::countryCodeForZoneName(QStringLiteral("nowhere/at_all")), QStringLiteral("GL"));
}

TEST_F(TimezoneInfoTest, CurrentZoneOfACountryMatchesTheComputersOffset)
{
    {
        lumo::test::ScopedTimeZone india("Asia/Kolkata");
        // 5.5 hours of 3600 seconds. No zone of the US has that offset, hence the empty name
        // below.
        EXPECT_EQ(TimezoneInfo::ComputerOffsetSeconds(), 19800);
        EXPECT_EQ(db->CurrentTimeZone(QStringLiteral("IN")), QStringLiteral("Asia/Kolkata"));
        EXPECT_EQ(db->CurrentTimeZone(QStringLiteral("US")), QString());
    }
    lumo::test::ScopedTimeZone utc("UTC");
    EXPECT_EQ(TimezoneInfo::ComputerOffsetSeconds(), 0);
    // Iceland keeps UTC all year: one of its zones, the first by name.
    const QString iceland = db->CurrentTimeZone(QStringLiteral("is"));
    const auto zones = TimezoneInfo::zoneNamesForCountryCode(QStringLiteral("IS"));
    ASSERT_FALSE(zones.isEmpty());
    EXPECT_EQ(iceland, zones.first().zoneName);
    // Without the reference database the lookups fall back instead of failing: no current zone,
    // and the same "GL" that an unknown zone gets.
    db->DetachDatabase(QStringLiteral("timezones"));
    EXPECT_FALSE(TimezoneInfo::currentTimeZone(QStringLiteral("IN")));
    EXPECT_EQ(TimezoneInfo::countryCodeForZoneName(QStringLiteral("Asia/Kolkata")), QStringLiteral("GL"));
}
