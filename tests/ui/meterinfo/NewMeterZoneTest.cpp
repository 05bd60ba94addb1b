// The zone a new meter starts with: the computer's own, whatever zone the computer is set to, and
// "GMT" on a computer set to universal time (never the first country of that offset), whose zone
// list has no universal zone.
#include "MeterInfoFixture.h"

#include "support/QtPrinters.h"

#include "ui/controls/PopupMenuBase.h"
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"
#include "ui/meterinfo/SetupRules.h"

#include <QTimeZone>

namespace lumo::ui::meterinfo::test {
namespace {

TEST(NewMeterZoneRules, TheComputersZoneStandsForAnUnlistedName)
{
    const struct {
        const char* Remembered;
        bool RememberedListed;
        const char* Computer;
        bool ComputerListed;
        QStringList Abbreviations; // the computer zone's, winter and summer
        const char* Shown;
    } cases[] = {
        {"UTC", false, "UTC", false, {"UTC"}, "GMT"},
        {"UTC", false, "Etc/UTC", false, {"UTC"}, "GMT"},
        {"GMT", false, "Etc/GMT", false, {"GMT"}, "GMT"},
        {"gmt", false, "America/New_York", true, {"EST", "EDT"}, "gmt"},
        {"etc/utc", false, "America/New_York", true, {"EST", "EDT"}, "GMT"},
        {"EST", false, "America/New_York", true, {"EST", "EDT"}, "America/New_York"},
        {"EDT", false, "America/New_York", true, {"EST", "EDT"}, "America/New_York"},
        {"IST", false, "Asia/Kolkata", true, {"IST"}, "Asia/Kolkata"},
        // "GMT" as the abbreviation of a listed zone: that zone, not the "GMT" row.
        {"GMT", false, "Europe/London", true, {"GMT", "BST"}, "Europe/London"},
        {"gmt", false, "Atlantic/Reykjavik", true, {"GMT"}, "Atlantic/Reykjavik"},
        {"EET", false, "Zulu", false, {"UTC"}, "GMT"},
        {"XYZ", false, "Mars/Olympus", false, {}, "XYZ"},
        {"America/Chicago", true, "Asia/Kolkata", true, {"IST"}, "America/Chicago"},
        {"America/Nuuk", true, "UTC", false, {"UTC"}, "America/Nuuk"},
        {"", false, "UTC", false, {"UTC"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SetupRules::ZoneToShow(QString::fromLatin1(c.Remembered), c.RememberedListed,
                                         QString::fromLatin1(c.Computer), c.ComputerListed, c.Abbreviations),
                  QString::fromLatin1(c.Shown))
            << c.Remembered << " on " << c.Computer;
}

class NewMeterZone : public MeterInfoFixture {};

// The first default of the remembered zone is the computer's zone abbreviation: a new meter's
// setup shows the computer's zone for it, in every zone the tests run in.
TEST_F(NewMeterZone, ANewMeterStartsInTheComputersZone)
{
    const QTimeZone computer = QTimeZone::systemTimeZone();
    const QString abbreviation = computer.abbreviation(QDateTime::currentDateTime());
    preferences::NativePreferenceKeys::LastTimezone.Set(preferences::NativeStore(), abbreviation);
    const QString id = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    const bool universal = SetupRules::IsUniversalZoneName(id);
    const QString country = id == QLatin1String("America/New_York")   ? QStringLiteral("United States")
                            : id == QLatin1String("Asia/Kolkata")     ? QStringLiteral("India")
                            : id == QLatin1String("Asia/Beirut")      ? QStringLiteral("Lebanon")
                            : id == QLatin1String("America/Santiago") ? QStringLiteral("Chile")
                                                                      : QStringLiteral("GMT");
    ASSERT_TRUE(universal || country != QLatin1String("GMT")) << "a zone this test does not know: " << id.toStdString();

    WindowMeterInfo* window = WindowMeterInfo::Present();
    ASSERT_TRUE(window);
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    ASSERT_GE(setup.CountryMenu->ListIndex(), 0) << abbreviation.toStdString();
    EXPECT_EQ(setup.CountryMenu->List(setup.CountryMenu->ListIndex()), country) << abbreviation.toStdString();
    ASSERT_GE(setup.TimezoneMenu->ListIndex(), 0);
    EXPECT_EQ(setup.TimezoneMenu->List(setup.TimezoneMenu->ListIndex()),
              universal ? QStringLiteral("America/Danmarkshavn") : id);

    // The meter built from the panel runs its clock in that zone.
    setup.PopupMenuMeterModel->SelectValue(QStringLiteral("Vantrel-Travex v.3"));
    setup.ComboBoxMeterNumber->lineEdit()->insert(QStringLiteral("10000123"));
    setup.TextFieldMeterName->SetText(QStringLiteral("Garage"));
    const auto meter = setup.ReturnMeter();
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->MtrClkTimezone(), universal ? QStringLiteral("GMT") : id);

    // A remembered zone of the list stays as it is.
    preferences::NativePreferenceKeys::LastTimezone.Set(preferences::NativeStore(), QStringLiteral("America/Chicago"));
    CloseWindows();
    window = WindowMeterInfo::Present();
    ASSERT_TRUE(window);
    ContainerControlMeterInfoSetup& again = *window->ContainerControlMeterInfoSetup1;
    EXPECT_EQ(again.CountryMenu->List(again.CountryMenu->ListIndex()), QStringLiteral("United States"));
    EXPECT_EQ(again.TimezoneMenu->List(again.TimezoneMenu->ListIndex()), QStringLiteral("America/Chicago"));
}

// On a computer whose zone is abbreviated "GMT" (Reykjavik, all year) the first default "GMT" is
// that zone: its country and zone are shown, and the meter built runs its clock in it.
TEST_F(NewMeterZone, AComputerZoneAbbreviatedGMTIsShownAsItself)
{
    const lumo::test::ScopedTimeZone zone("Atlantic/Reykjavik");
    preferences::NativePreferenceKeys::LastTimezone.Set(preferences::NativeStore(), QStringLiteral("GMT"));
    WindowMeterInfo* window = WindowMeterInfo::Present();
    ASSERT_TRUE(window);
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    ASSERT_GE(setup.CountryMenu->ListIndex(), 0);
    EXPECT_EQ(setup.CountryMenu->List(setup.CountryMenu->ListIndex()), QStringLiteral("Iceland"));
    ASSERT_GE(setup.TimezoneMenu->ListIndex(), 0);
    EXPECT_EQ(setup.TimezoneMenu->List(setup.TimezoneMenu->ListIndex()),
              QStringLiteral("Atlantic/Reykjavik"));
    setup.PopupMenuMeterModel->SelectValue(QStringLiteral("Vantrel-Travex v.3"));
    setup.ComboBoxMeterNumber->lineEdit()->insert(QStringLiteral("10000124"));
    setup.TextFieldMeterName->SetText(QStringLiteral("Shed"));
    const auto meter = setup.ReturnMeter();
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->MtrClkTimezone(), QStringLiteral("Atlantic/Reykjavik"));
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
