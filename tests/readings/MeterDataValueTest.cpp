#include "ReadingFixtures.h"

#include "meters/LocalMeter.h"
#include "readings/KeyNotFoundException.h"
#include "readings/MeterData.h"
#include "readings/ReadingKeys.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using lumo::readings::MeterData;

namespace {

MeterData Tower()
{
    MeterData r = lumo::test::FilledZTowerReading();
    r.MeterNumber = 778;
    r.DayOfWeek = 5;
    return r;
}

}  // namespace

TEST(MeterDataValue, ZTowerKeysReadTheirElementsUnscaled)
{
    const MeterData r = Tower();
    const struct {
        const char* Key;
        QVariant Expected;
    } cases[] = {
        {"Address", QVariant(qint64(778))},
        {"Analog Input 1", QVariant(0.5)},
        {"analog input 8", QVariant(8.125)},
        {"Digital Input 3", QVariant(uint(255))},
        {"Digital Output 4", QVariant(uint(254))},
        {"din[2] LIFETIME COUNT", QVariant(qulonglong(quint64(1) << 63))},
        {"Din[4] Resettable count", QVariant(qulonglong((quint64(1) << 63) + 1))},
        {"Din[3] Total High", QVariant(qulonglong(9007199254740993ULL))},
        {"Din[1] Previous Low", QVariant(qulonglong(11))},
        {"Lifetime", QVariant(qulonglong(18000000000000000123ULL))},
        {"Meter Day of Week", QVariant(qint64(5))},
        {"Model", QVariant(QStringLiteral("Model=nil"))},
        {"Not A Key", QVariant(0.0)},
        {"Meter Name", QVariant(0.0)},  // no meter loaded
    };
    for (const auto& c : cases) {
        const QVariant value = r.Value(QString::fromLatin1(c.Key));
        EXPECT_EQ(value.typeId(), c.Expected.typeId()) << c.Key;
        EXPECT_EQ(value, c.Expected) << c.Key;
    }

    MeterData shortTower = Tower();
    shortTower.Ain.resize(4);
    EXPECT_EQ(shortTower.Value(QStringLiteral("Analog Input 8")), QVariant(0.0));
}

TEST(MeterDataValue, ZTowerDatesAreCopiesAndLocalDateUsesTheComputersOffset)
{
    lumo::test::ScopedTimeZone zone("Europe/Berlin");
    const MeterData r = Tower();
    QDateTime meterDate = r.Value(QStringLiteral("Meter Date")).toDateTime();
    EXPECT_EQ(meterDate, r.MeterDate);
    EXPECT_EQ(meterDate.offsetFromUtc(), r.MeterDate.offsetFromUtc());
    meterDate = meterDate.addDays(3);
    EXPECT_NE(meterDate, r.MeterDate);

    // "Local Date": the computer's clock at the reading's moment (March 5: winter time in Berlin,
    // summer time for a July reading, whatever the season now).
    const QDateTime local = r.Value(QStringLiteral("Local Date")).toDateTime();
    EXPECT_EQ(local.toMSecsSinceEpoch(), r.MeterDate.toMSecsSinceEpoch());
    EXPECT_EQ(local.offsetFromUtc(), 3600);
    MeterData summer = Tower();
    summer.MeterDate = QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(summer.Value(QStringLiteral("Local Date")).toDateTime().offsetFromUtc(), 7200);
    // Without a meter the localized keys keep the moment of their plain keys.
    EXPECT_EQ(r.Value(QStringLiteral("Computer Date (Localized)")), r.Value(QStringLiteral("Computer Date")));
    EXPECT_EQ(r.Value(QStringLiteral("Meter Date (Localized)")).toDateTime().offsetFromUtc(),
              r.MeterDate.offsetFromUtc());
}

TEST(MeterDataValue, MeterKeysWithoutALoadedMeter)
{
    MeterData v4 = lumo::test::FilledMeterReading(MeterData::ModelV4, 1);
    v4.CurrentDirectionL2Forward = false;
    v4.Power1 = 1000;
    v4.Power2 = 300;
    v4.Power3 = 200;
    v4.Current2 = 4.2;
    EXPECT_EQ(v4.Value(QStringLiteral("Power 2 (Watts 2)")), QVariant(qint64(-300)));
    EXPECT_EQ(v4.Value(QStringLiteral("Total Net Watts")), QVariant(qint64(900)));
    EXPECT_EQ(v4.Value(QStringLiteral("Current 2 (Amps 2)")), QVariant(-4.2));
    EXPECT_EQ(v4.Value(QStringLiteral("pulse 1 count")), QVariant(v4.Pulse1Count));
    // Past the pulse registers a reading whose meter is not loaded has no value.
    EXPECT_FALSE(v4.Value(QStringLiteral("Address")).isValid());
    EXPECT_FALSE(v4.Value(QStringLiteral("Checksum")).isValid());
    EXPECT_FALSE(v4.Value(QStringLiteral("No Such Key")).isValid());

    MeterData v3 = lumo::test::FilledMeterReading(MeterData::ModelV3, 2);
    v3.Cos2Sign = QStringLiteral("L");
    v3.Cos2 = 1.0;
    v3.KilowattHour = 100;
    v3.ReverseKilowattHour = 30;
    EXPECT_EQ(v3.Value(QStringLiteral("Address")), QVariant(qint64(v3.MeterNumber)));
    EXPECT_EQ(v3.Value(QString::fromUtf8("Cos\xce\xb8 2 (Power Factor 2)")), QVariant(QStringLiteral("L1.00")));
    EXPECT_EQ(v3.Value(QStringLiteral("TOTAL KILOWATT HOUR")), QVariant(100.0));
    EXPECT_EQ(v3.Value(QStringLiteral("Forward Kilowatt Hour")), QVariant(70.0));
    EXPECT_EQ(v3.Value(QStringLiteral("Net Kilowatt Hour")), QVariant(40.0));
    EXPECT_EQ(v3.Value(QStringLiteral("Power 1 (Watts 1)")), QVariant(qint64(v3.Power1)));
    EXPECT_EQ(v3.Value(QStringLiteral("Meter Name")), QVariant(0.0));
    EXPECT_EQ(v3.Value(QStringLiteral("Meter Date (Localized)")), QVariant(0.0));
    EXPECT_EQ(v3.Value(QStringLiteral("Computer Date (Localized)")), v3.Value(QStringLiteral("Computer Date")));
    try {
        v3.Value(QStringLiteral("Pulse 1 Count"));
        ADD_FAILURE() << "no error for a v.3 pulse key";
    } catch (const lumo::readings::KeyNotFoundException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("MeterData.Value key not found: Pulse 1 Count. IsV3=True, IsV4=False, "
                                              "IsV5=False, IsZTower=False."));
    }
}

// A summary reads the numbers and the computer date of a meter reading straight from its fields:
// for every key, every kind of reading, its meter loaded or not and with a value assigned or not,
// NumberValue and ComputerDateValue answer what Value gives (the same type and number, the same
// date and offset) or nothing, and they answer every stored number of a meter reading that Value
// gives without the meter's settings.
TEST(MeterDataValue, NumbersAndTheComputerDateReadStraightFromTheFields)
{
    using lumo::readings::ReadingKeys::KeyId;
    const auto IsNumberKey = [](qint64 type) {
        return lumo::readings::ValueType::IsWholeNumber(type) || type == lumo::readings::ValueType::Double;
    };
    const auto date = MeterData::Resolve(QStringLiteral("computer date"));
    for (const int model : {1, 9, MeterData::ModelV3, MeterData::ModelV4, MeterData::ModelV5, MeterData::ModelZTower})
        for (const bool loaded : {true, false})
            for (const bool assigned : {false, true}) {
                SCOPED_TRACE(testing::Message() << "model " << model << (loaded ? ", loaded" : ", not loaded")
                                                << (assigned ? ", assigned" : ""));
                MeterData r = model == MeterData::ModelZTower ? Tower() : lumo::test::FilledMeterReading(model, 3);
                r.CurrentDirectionL2Forward = false;
                if (assigned)
                    r.SetValue(QStringLiteral("Count"), QVariant(qint64(1)));
                const auto meter = lumo::meters::LocalMeterV3::Create(QStringLiteral("Barn"), r.MeterNumber, model,
                                                                      QStringLiteral("/dev/null"), -1);
                const MeterData::MeterScope scope(r, loaded ? meter : nullptr);
                const bool straight = !assigned && model != MeterData::ModelZTower && (loaded || r.IsV3());
                int answered = 0;
                for (const auto& info : lumo::readings::ReadingKeys::All()) {
                    const auto key = MeterData::Resolve(QString::fromUtf8(info.Text));
                    const auto number = r.NumberValue(key);
                    QVariant value;
                    try {
                        value = r.Value(key);
                    } catch (const lumo::readings::KeyNotFoundException&) {
                        EXPECT_FALSE(number) << info.Text;
                        continue;
                    }
                    const bool isNumber =
                        value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
                    if (number) {
                        ++answered;
                        EXPECT_EQ(number->ToVariant().typeId(), value.typeId()) << info.Text;
                        EXPECT_EQ(number->ToVariant(), value)
                            << info.Text << ": " << number->ToVariant().toString().toStdString() << " for "
                            << value.toString().toStdString();
                    } else if (straight && isNumber && IsNumberKey(info.Type) && info.Id != KeyId::MeterNumber &&
                               !lumo::readings::ReadingKeys::IsPulseAmount(info.Id)) {
                        ADD_FAILURE() << info.Text << " is not read straight from its field";
                    }
                }
                if (straight) {
                    EXPECT_GT(answered, 0);
                }
                if (assigned || model == MeterData::ModelZTower) {
                    EXPECT_EQ(answered, 0);
                }
                const QDateTime* computerDate = r.ComputerDateValue(date);
                const QVariant dateValue = r.Value(date);
                EXPECT_EQ(computerDate != nullptr, !assigned && (loaded || r.IsV3() || r.IsZTower()));
                if (computerDate) {
                    EXPECT_EQ(*computerDate, dateValue.toDateTime());
                    EXPECT_EQ(computerDate->offsetFromUtc(), dateValue.toDateTime().offsetFromUtc());
                }
                EXPECT_EQ(r.ComputerDateValue(MeterData::Resolve(QStringLiteral("Meter Date"))), nullptr);
            }
}

TEST(MeterDataValue, AssignedValuesWinAndStayInTheObject)
{
    MeterData r = lumo::test::FilledMeterReading(MeterData::ModelV3, 3);
    const double stored = r.KilowattHour;
    r.SetValue(QStringLiteral("Total Kilowatt Hour"), 12.5);
    r.SetValue(QStringLiteral("count"), qint64(4));
    EXPECT_EQ(r.Value(QStringLiteral("total kilowatt hour")), QVariant(12.5));
    EXPECT_EQ(r.KilowattHour, stored);
    EXPECT_EQ(r.Value(QStringLiteral("count")), QVariant(qint64(4)));

    const QDateTime assigned(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    r.SetValue(QStringLiteral("Meter Date"), assigned);
    EXPECT_EQ(r.Value(QStringLiteral("Meter Date (Localized)")), QVariant(assigned));
    r.SetValue(QStringLiteral("Meter Date"), QStringLiteral("text"));
    EXPECT_EQ(r.Value(QStringLiteral("Meter Date (Localized)")), QVariant(0.0));

    MeterData tower = Tower();
    tower.SetValue(QStringLiteral("Lifetime"), QStringLiteral("assigned"));
    EXPECT_EQ(tower.Value(QStringLiteral("Lifetime")), QVariant(QStringLiteral("assigned")));
}

TEST(MeterDataValue, KeyFormsAndSettingTexts)
{
    EXPECT_EQ(MeterData::GeneralizeKey(QStringLiteral("local date (localized)")), QStringLiteral("Local Date"));
    EXPECT_EQ(MeterData::LocalizeKey(QStringLiteral("Computer Date")), QStringLiteral("Computer Date (Localized)"));
    EXPECT_EQ(MeterData::GeneralizeKey(QStringLiteral("Meter Date")), QStringLiteral("Meter Date"));
    EXPECT_EQ(MeterData::LocalizeKey(QStringLiteral("Voltage 1")), QStringLiteral("Voltage 1"));

    MeterData r;
    const struct {
        int Model;
        qint64 Decimals;
        const char* Pattern;
        double Factor;
    } scales[] = {{12, 0, "-0", 1}, {12, 1, "-0.0", 0.1}, {13, 2, "-0.00", 0.01}, {12, 3, "-9999999999", 0},
                  {11, 2, "-0.0", 0.1},  {3, 0, "-0.00", 0.01}, {14, 1, "-0.00", 0.01}};
    for (const auto& s : scales) {
        r.MeterModel = s.Model;
        r.DecimalPlaces = s.Decimals;
        EXPECT_EQ(r.ReturnKilowattFormatting(), QString::fromLatin1(s.Pattern)) << s.Model << " " << s.Decimals;
        EXPECT_EQ(r.ReturnKillowattDecimalPlaceShiftConstant(), s.Factor) << s.Model << " " << s.Decimals;
    }
    r.MaxDemandPeriod = 3;
    EXPECT_EQ(r.MaxDemandPeriodToString(), QStringLiteral("Unknown"));
    r.MaxDemandPeriod = 4;
    EXPECT_EQ(r.MaxDemandPeriodToString(), QStringLiteral("60 Minutes"));
    r.AutoResetMaxDemand = 2;
    EXPECT_EQ(r.AutoResetMaxDemandToString(), QStringLiteral("Weekly"));
    r.AutoResetMaxDemand = 9;
    EXPECT_EQ(r.AutoResetMaxDemandToString(), QStringLiteral("Unknown"));
    r.CTRatio = 1500;
    EXPECT_EQ(r.ReturnPulsesPerkWhString(), QStringLiteral("Settable Pulse Output Ratio (Pulses Per 3 kWh)"));
    r.CTRatio = 200;
    EXPECT_EQ(r.ReturnPulsesPerkWhString(), QStringLiteral("Settable Pulse Output Ratio (Pulses Per kWh)"));

    QString title = QStringLiteral("x");
    EXPECT_TRUE(MeterData::TitleLineBeforeKey(QStringLiteral("Analog Input 1"), title));
    EXPECT_EQ(title, QStringLiteral("Analog IN"));
    EXPECT_TRUE(MeterData::TitleLineBeforeKey(QStringLiteral("Din[1] Lifetime count"), title));
    EXPECT_EQ(title, QString());
    EXPECT_FALSE(MeterData::TitleLineBeforeKey(QStringLiteral("Din[2] Lifetime count"), title));

    for (const auto& [value, text] : std::vector<std::pair<double, const char*>>{
             {1234, "1,234"}, {1234.5, "1,234.5"}, {-3, "-3"}, {0, "0"}, {0.126, "0.13"}, {2.0, "2"}})
        EXPECT_EQ(MeterData::FormatNumber(value), QString::fromLatin1(text)) << value;
}
