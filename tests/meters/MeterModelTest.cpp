#include "meters/MeterModel.h"
#include "meters/MeterModule.h"
#include "meters/MeterPulseSettings.h"
#include "meters/SerialExtensions.h"
#include "meters/TimeOfUseData.h"

#include "core/util/RuntimeException.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumo::meters;

TEST(MeterModelTable, RowsAndGaps)
{
    const auto unknown = MeterModel::ReturnModel(0);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->Name(), "Unknown");
    EXPECT_EQ(unknown->Version(), 0);
    EXPECT_TRUE(unknown->NumberTemplates().isEmpty());
    for (qint64 missing : {7, 8, 14, 15, -1})
        EXPECT_FALSE(MeterModel::ReturnModel(missing)) << missing;
    EXPECT_EQ(MeterModel::ReturnModel(10)->Name(), "Vantrel-M8 v.2");
    EXPECT_EQ(MeterModel::ReturnModel(13)->Version(), 3);
    EXPECT_EQ(MeterModel::ReturnAllModels().size(), 12u);
    EXPECT_EQ(MeterModel::ReturnModel(11)->NumberTemplates(),
              QStringList({"00001*******", "0000000*****"}));
    for (const auto& row : MeterModel::ReturnAllModels())
        EXPECT_FALSE(row->IsZTower());
    EXPECT_EQ(MeterModel::ModelFromName("vantrel-travex v.3"), 11);
    EXPECT_EQ(MeterModel::ModelFromName(""), 0);
    MeterModel row("x", 0, 0);
    row.AddNumberTemplates({"A", "B", "A"});
    EXPECT_EQ(row.NumberTemplates(), QStringList({"A", "B"}));
}

TEST(MeterModelTable, NumbersAgainstTemplates)
{
    struct Case {
        qint64 Number;
        qint64 Model;  // -1: no row accepts it
    };
    const Case cases[] = {
        {999, -1},       {1000, 11},      {99999, 11},     {100000, -1},    {9999999, -1},
        {10000000, 11},  {19999999, 11},  {300000000, 12}, {399999999, 12}, {299999999, -1},
        {559999999, 13}, {560000000, -1}, {550000000, 13},
    };
    for (const Case& c : cases) {
        const auto row = MeterModel::ModelFromNumber(c.Number);
        EXPECT_EQ(row ? row->Model() : -1, c.Model) << c.Number;
    }
    EXPECT_FALSE(MeterModel::ReturnModel(1)->ValidateMeterNumber(12345));
    EXPECT_FALSE(MeterModel::ReturnModel(11)->ValidateMeterNumber(999));
}

TEST(MeterModuleText, CheckCharactersAndClockText)
{
    EXPECT_EQ(MeterModule::CheckSumCRC16(""), QByteArray());
    EXPECT_EQ(MeterModule::CheckSumCRC16("abc"), QByteArray("4957"));
    EXPECT_EQ(MeterModule::CheckSumCRC16("ab"), QByteArray("2949"));
    EXPECT_EQ(MeterModule::CheckSumCRC16("R1"), QByteArray("7D04"));
    EXPECT_EQ(MeterModule::LeftTwo("4957"), 'I');
    EXPECT_EQ(MeterModule::RightTwo("4957"), 'W');
    for (const char* frame : {"\x01R1\x02""0000001234\x03", "\xff\xfe\xfd", "Z"}) {
        const QByteArray check = MeterModule::CheckSumCRC16(frame);
        EXPECT_LT(quint8(MeterModule::LeftTwo(check)), 128);
        EXPECT_LT(quint8(MeterModule::RightTwo(check)), 128);
    }
    EXPECT_EQ(MeterModule::DateToVantrelString(QDateTime(QDate(2025, 1, 5), QTime(7, 8, 9))),
              "25010501070809");
    EXPECT_EQ(MeterModule::DateToVantrelString(QDateTime(QDate(2033, 12, 31), QTime(23, 59, 59))),
              "33123107235959");
    EXPECT_THROW(MeterModule::DateToVantrelString(QDateTime()), lumo::core::NilObjectException);
    EXPECT_EQ(MeterModule::ReadAll(nullptr), QByteArray());
}

TEST(SerialLineFigures, RatesAndCharacterTimes)
{
    EXPECT_EQ(SerialExtensions::BitRate(2), 1200);
    EXPECT_EQ(SerialExtensions::BitRate(15), 230400);
    EXPECT_EQ(SerialExtensions::BitRate(500), 500);
    EXPECT_DOUBLE_EQ(SerialExtensions::StopBitsPerCharacter(1), 1.5);
    EXPECT_DOUBLE_EQ(SerialExtensions::SecondsPerCharacter(2, 2, 0, 2), 10.0 / 1200);
    EXPECT_DOUBLE_EQ(SerialExtensions::SecondsPerCharacter(8, 2, 0, 2), 10.0 / 9600);
    EXPECT_DOUBLE_EQ(SerialExtensions::SecondsPerCharacter(8, 3, 0, 0), 10.0 / 9600);
}

TEST(PulseSettings, TextFormRoundTripAndFailures)
{
    const MeterPulseSettings defaults = MeterPulseSettings::CreateDefault("Pulse 2");
    EXPECT_EQ(defaults.PulseName, "Pulse 2");
    EXPECT_FALSE(defaults.HasConversion());
    EXPECT_EQ(defaults.ToString(), "{\"ConversionFactor\":1.0,\"InputUnit\":\"US Gallon\",\"OutputUnit\":"
                                   "\"US Gallon\",\"PulseName\":\"Pulse 2\",\"PulseValue\":1.0,"
                                   "\"TemplateName\":\"Custom\"}");

    MeterPulseSettings settings("Pulse 1");
    settings.PulseValue = 0.5;
    settings.OutputUnit = "Liter";
    settings.ConversionFactor = 4;
    const MeterPulseSettings back = MeterPulseSettings::FromString(settings.ToString());
    EXPECT_EQ(back.PulseName, "Pulse 1");
    EXPECT_EQ(back.PulseValue, 0.5);
    EXPECT_EQ(back.InputUnit, "US Gallon");
    EXPECT_EQ(back.OutputUnit, "Liter");
    EXPECT_EQ(back.ConversionFactor, 4);
    EXPECT_TRUE(back.HasConversion());

    const MeterPulseSettings empty = MeterPulseSettings::FromString("");
    EXPECT_EQ(empty.PulseValue, 0);
    EXPECT_EQ(empty.ConversionFactor, 0);
    EXPECT_TRUE(empty.PulseName.isEmpty() && empty.InputUnit.isEmpty() && empty.TemplateName.isEmpty());
    EXPECT_EQ(empty.OutputAmount(3, 1000), 0);

    EXPECT_THROW(MeterPulseSettings::FromString("not json"), lumo::core::UnsupportedFormatException);
    EXPECT_THROW(MeterPulseSettings::FromString("{\"ConversionFactor\":2,\"InputUnit\":\"Liter\"}"),
                 lumo::core::UnsupportedFormatException);

    MeterPulseSettings amounts;
    amounts.PulseValue = 0.5;
    EXPECT_EQ(amounts.InputAmount(3, 1000), 1500);
    amounts.PulseValue = 1;
    amounts.ConversionFactor = 3.785411784;
    EXPECT_NEAR(amounts.OutputAmount(3, 1000), 11356.235352, 1e-6);
    amounts.InputUnit = "us gallon";
    EXPECT_FALSE(amounts.HasConversion());
}

TEST(VolumeUnits, ConversionsAndLabels)
{
    using namespace VolumeConversion;
    EXPECT_EQ(Convert(1, USGallons, Liters), 3.7854117840000003);
    EXPECT_NEAR(Convert(100, CubicFeet, CCF), 1, 1e-12);
    EXPECT_NEAR(Convert(1, USGallons, USQuarts), 4, 1e-12);
    EXPECT_NEAR(Convert(2.5, Liters, Milliliters), 2500, 1e-9);
    EXPECT_EQ(Convert(7, Liters, Liters), 7);
    EXPECT_EQ(Convert(7, 9, 2), 0);
    EXPECT_EQ(UnitString(1, USGallons), "1 US Gallon");
    EXPECT_EQ(UnitString(2, USGallons), "2 US Gallons");
    EXPECT_EQ(UnitString(1.0004, USGallons), "1 US Gallons");
    EXPECT_EQ(UnitString(0, CCF), "0 CCF");
    EXPECT_EQ(UnitString(1234.5678, Liters), "1234.568 Liters");
    EXPECT_EQ(AbbreviatedString(12.5, CubicFeet), QString::fromUtf8("12.5ft\u00B3"));
    EXPECT_EQ(AbbreviatedString(3, USGallons), "3 gal");
    EXPECT_EQ(AbbreviatedString(3, Liters), "3l");
    EXPECT_EQ(UnitString(5, 9), "5 ");
    EXPECT_EQ(AbbreviatedString(5, 9), "5");
}

TEST(TimeOfUseRecord, EmptyRecordHasOwnObjects)
{
    const TimeOfUseData first(5);
    const TimeOfUseData second(5, "{\"anything\":1}");
    EXPECT_EQ(first.MeterNumber, 5);
    EXPECT_EQ(first.HolidayScheduleId, 0);
    EXPECT_EQ(first.WeekendScheduleId, 0);
    for (size_t i = 0; i < first.Schedules.size(); ++i) {
        ASSERT_TRUE(first.Schedules[i]);
        EXPECT_TRUE(first.Schedules[i]->TimeOfUse.empty());
        EXPECT_NE(first.Schedules[i], second.Schedules[i]);
    }
    for (const auto& holiday : first.Holidays)
        EXPECT_TRUE(holiday && holiday->Day == 0 && holiday->Month == 0);
    for (const auto& season : first.Seasons)
        EXPECT_TRUE(season && season->Date.isValid() && season->ScheduleId == 0);
    const TimeOfUse period(QTime(6, 30), 2);
    EXPECT_EQ(period.StartTime.hour(), 6);
    EXPECT_EQ(period.Rate, 2);
}
