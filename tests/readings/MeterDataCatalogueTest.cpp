#include "ReadingFixtures.h"

#include "meters/LocalMeter.h"
#include "meters/NimboMeter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "readings/ReadingKeys.h"
#include "support/MetersByNumber.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using lumo::readings::MeterData;

namespace {

struct KeyAndType {
    const char* Key;
    qint64 Type;
};

// The lists as the catalogue fixes them, written out here so that a moved or retyped key fails.
const KeyAndType kTravex[] = {
    {"Meter Name", 8},
    {"Meter Number", 8},
    {"Meter Date", 7},
    {"Meter Day of Week", 2},
    {"Computer Date", 7},
    {"Model", 8},
    {"Address", 8},
    {"Firmware", 8},
    {"Total Kilowatt Hour", 5},
    {"Forward Kilowatt Hour", 5},
    {"Reverse Kilowatt Hour", 5},
    {"Net Kilowatt Hour", 5},
    {"Total Kilowatt Hour T1 (TOU1)", 5},
    {"Total Kilowatt Hour T2 (TOU2)", 5},
    {"Total Kilowatt Hour T3 (TOU3)", 5},
    {"Total Kilowatt Hour T4 (TOU4)", 5},
    {"Reverse Kilowatt Hour T1", 5},
    {"Reverse Kilowatt Hour T2", 5},
    {"Reverse Kilowatt Hour T3", 5},
    {"Reverse Kilowatt Hour T4", 5},
    {"Voltage 1", 5},
    {"Voltage 2", 5},
    {"Voltage 3", 5},
    {"Current 1 (Amps 1)", 5},
    {"Current 2 (Amps 2)", 5},
    {"Current 3 (Amps 3)", 5},
    {"Power 1 (Watts 1)", 2},
    {"Power 2 (Watts 2)", 2},
    {"Power 3 (Watts 3)", 2},
    {"Total Power (Watts)", 2},
    {"Total Net Watts", 2},
    {"Cos\xce\xb8 1 (Power Factor 1)", 5},
    {"Cos\xce\xb8 2 (Power Factor 2)", 5},
    {"Cos\xce\xb8 3 (Power Factor 3)", 5},
    {"Max Demand", 5},
    {"Max Demand Period", 2},
    {"CT Ratio", 2},
    {"Pulse 1 Count", 5},
    {"Pulse 1 Value", 5},
    {"Pulse 1 Converted", 5},
    {"Pulse 1 Resettable Count", 2},
    {"Pulse 1 Resettable Amount", 5},
    {"Pulse 1 Resettable Converted", 5},
    {"Pulse 1 Ratio", 2},
    {"Pulse 2 Count", 5},
    {"Pulse 2 Value", 5},
    {"Pulse 2 Converted", 5},
    {"Pulse 2 Resettable Count", 2},
    {"Pulse 2 Resettable Amount", 5},
    {"Pulse 2 Resettable Converted", 5},
    {"Pulse 2 Ratio", 2},
    {"Pulse 3 Count", 5},
    {"Pulse 3 Value", 5},
    {"Pulse 3 Converted", 5},
    {"Pulse 3 Resettable Count", 2},
    {"Pulse 3 Resettable Amount", 5},
    {"Pulse 3 Resettable Converted", 5},
    {"Pulse 3 Ratio", 2},
    {"Reactive Kilowatt Hour (kVARh)", 5},
    {"Total Kilowatt Hour L1", 5},
    {"Total Kilowatt Hour L2", 5},
    {"Total Kilowatt Hour L3", 5},
    {"Reverse Kilowatt Hour L1", 5},
    {"Reverse Kilowatt Hour L2", 5},
    {"Reverse Kilowatt Hour L3", 5},
    {"Resettable Total Kilowatt Hour", 5},
    {"Resettable Reverse Kilowatt Hour", 5},
    {"Reactive Power L1 (VARs)", 5},
    {"Reactive Power L2", 5},
    {"Reactive Power L3", 5},
    {"Total Reactive Power", 5},
    {"Frequency (Hz)", 5},
    {"Pulse Input State 1", 11},
    {"Pulse Input State 2", 11},
    {"Pulse Input State 3", 11},
    {"Current Direction L1", 11},
    {"Current Direction L2", 11},
    {"Current Direction L3", 11},
    {"Output 1", 11},
    {"Output 2", 11},
    {"Decimal Places", 2},
    {"Auto Reset Max Demand", 2},
    {"Settable Pulse Output Ratio", 2},
    {"Checksum", 8},
    {"Checksum Calculated", 8},
};

const KeyAndType kZTower[] = {
    {"Meter Name", 8},
    {"Meter Number", 8},
    {"Meter Date", 7},
    {"Meter Day of Week", 2},
    {"Computer Date", 7},
    {"Model", 8},
    {"Address", 8},
    {"Analog Input 1", 5},
    {"Analog Input 2", 5},
    {"Analog Input 3", 5},
    {"Analog Input 4", 5},
    {"Analog Input 5", 5},
    {"Analog Input 6", 5},
    {"Analog Input 7", 5},
    {"Analog Input 8", 5},
    {"Digital Input 1", 2},
    {"Digital Input 2", 2},
    {"Digital Input 3", 2},
    {"Digital Input 4", 2},
    {"Din[1] Resettable count", 3},
    {"Din[2] Resettable count", 3},
    {"Din[3] Resettable count", 3},
    {"Din[4] Resettable count", 3},
    {"Din[1] Lifetime count", 3},
    {"Din[2] Lifetime count", 3},
    {"Din[3] Lifetime count", 3},
    {"Din[4] Lifetime count", 3},
    {"Din[1] at current level", 3},
    {"Din[2] at current level", 3},
    {"Din[3] at current level", 3},
    {"Din[4] at current level", 3},
    {"Din[1] Previous High", 3},
    {"Din[2] Previous High", 3},
    {"Din[3] Previous High", 3},
    {"Din[4] Previous High", 3},
    {"Din[1] Previous Low", 3},
    {"Din[2] Previous Low", 3},
    {"Din[3] Previous Low", 3},
    {"Din[4] Previous Low", 3},
    {"Din[1] Total High", 3},
    {"Din[2] Total High", 3},
    {"Din[3] Total High", 3},
    {"Din[4] Total High", 3},
    {"Din[1] Total Low", 3},
    {"Din[2] Total Low", 3},
    {"Din[3] Total Low", 3},
    {"Din[4] Total Low", 3},
    {"Digital Output 1", 2},
    {"Digital Output 2", 2},
    {"Digital Output 3", 2},
    {"Digital Output 4", 2},
};

template <std::size_t N>
void ExpectList(const QStringList& keys, const QList<qint64>& types, const KeyAndType (&expected)[N])
{
    ASSERT_EQ(keys.size(), qsizetype(N));
    ASSERT_EQ(types.size(), qsizetype(N));
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(keys[qsizetype(i)], QString::fromUtf8(expected[i].Key)) << "position " << i + 1;
        EXPECT_EQ(types[qsizetype(i)], expected[i].Type) << expected[i].Key;
    }
}

class MeterDataCatalogue : public testing::Test {
protected:
    void SetUp() override { lumo::readings::InstallMeterLookup(lookup); }
    void TearDown() override { lumo::readings::InstallMeterLookup(nullptr); }

    std::shared_ptr<lumo::meters::Meter> AddLocal(qint64 number, qint64 model)
    {
        auto meter = lumo::meters::LocalMeterV3::Create(QStringLiteral("Local"), number, model,
                                                        QStringLiteral("/dev/null"), -1);
        lookup->Meters.push_back(meter);
        return meter;
    }
    std::shared_ptr<lumo::meters::Meter> AddCloud(qint64 number)
    {
        auto meter = lumo::meters::NimboMeterV2::Create(QStringLiteral("Cloud"), number, MeterData::ModelV4,
                                                        QString(), 60, 60, QStringLiteral("localhost"));
        lookup->Meters.push_back(meter);
        return meter;
    }

    std::shared_ptr<lumo::test::MetersByNumber> lookup = std::make_shared<lumo::test::MetersByNumber>();
};

} // namespace

TEST_F(MeterDataCatalogue, ListsHoldTheirKeysAndTypesInOrder)
{
    // Both and Unique first: building them must leave the source lists whole.
    const QStringList unique = MeterData::AllKeysUnique();
    const QStringList both = MeterData::AllKeysBoth();
    ExpectList(MeterData::AllKeysTravex(), MeterData::AllTypesTravex(), kTravex);
    ExpectList(MeterData::AllKeysZTower(), MeterData::AllTypesZTower(), kZTower);

    const QStringList nimbo = MeterData::AllKeysNimboMeter();
    const QList<qint64> nimboTypes = MeterData::AllTypesNimboMeter();
    ASSERT_EQ(nimbo.size(), 83);
    ASSERT_EQ(nimboTypes.size(), 83);
    EXPECT_EQ(nimbo[2], QStringLiteral("Computer Date"));
    EXPECT_EQ(nimbo.last(), QStringLiteral("Checksum Calculated"));
    EXPECT_FALSE(nimbo.contains(QStringLiteral("Meter Date")));
    EXPECT_FALSE(nimbo.contains(QStringLiteral("Meter Day of Week")));
    for (qsizetype i = 0; i < nimbo.size(); ++i)
        EXPECT_EQ(nimboTypes[i], MeterData::TypeForKey(nimbo[i])) << nimbo[i].toStdString();

    ASSERT_EQ(both.size(), 136);
    ASSERT_EQ(MeterData::AllTypesBoth().size(), 136);
    EXPECT_EQ(both[0], QStringLiteral("Meter Name"));
    EXPECT_EQ(both[85], QStringLiteral("Meter Name"));
    EXPECT_EQ(both.count(QStringLiteral("Firmware")), 1);
    EXPECT_EQ(both[85 + 19], QStringLiteral("Din[1] Resettable count"));
    EXPECT_EQ(MeterData::AllTypesBoth()[85 + 19], 3);

    ASSERT_EQ(unique.size(), 129);
    EXPECT_EQ(unique.count(QStringLiteral("Meter Name")), 1);
    EXPECT_EQ(unique[85], QStringLiteral("Analog Input 1"));
    EXPECT_EQ(unique.last(), QStringLiteral("Digital Output 4"));
    EXPECT_EQ(QSet<QString>(unique.begin(), unique.end()).size(), 129);

    // Theta is U+03B8: 23 characters, 24 bytes; a Latin-1 byte or a zero in its place is no key.
    const QString cos2 = MeterData::AllKeysTravex()[32];
    EXPECT_EQ(cos2.size(), 23);
    EXPECT_EQ(cos2.toUtf8().size(), 24);
    EXPECT_EQ(MeterData::TypeForKey(QString::fromLatin1("Cos\xe8 2 (Power Factor 2)")), -1);
    EXPECT_EQ(MeterData::TypeForKey(QStringLiteral("Cos0 2 (Power Factor 2)")), -1);
}

TEST_F(MeterDataCatalogue, ListsAreTheCallersOwnCopies)
{
    QStringList keys = MeterData::AllKeysTravex();
    keys << QStringLiteral("Extra");
    keys.sort();
    QList<qint64> types = MeterData::AllTypesBoth();
    types.append(99);
    EXPECT_EQ(MeterData::AllKeysTravex().size(), 85);
    EXPECT_EQ(MeterData::AllKeysTravex().first(), QStringLiteral("Meter Name"));
    EXPECT_EQ(MeterData::AllTypesBoth().size(), 136);

    QStringList computed = MeterData::ComputedKeys(0);
    computed << QStringLiteral("Extra");
    EXPECT_EQ(MeterData::ComputedKeys(0).size(), 7);
}

TEST_F(MeterDataCatalogue, ListChosenByKindOfMeterAndReading)
{
    const auto v2 = AddLocal(11, 3);
    const auto v5 = AddLocal(12, MeterData::ModelV5);
    const auto tower = AddLocal(13, MeterData::ModelZTower);
    const auto cloud = AddCloud(14);

    EXPECT_EQ(MeterData::AllKeys(*v2), MeterData::AllKeys(*v5));
    EXPECT_EQ(MeterData::AllKeys(*v2).size(), 85);
    EXPECT_EQ(MeterData::AllKeys(*tower), MeterData::AllKeysZTower());
    const QStringList cloudKeys = MeterData::AllKeys(*cloud);
    const QList<qint64> cloudTypes = MeterData::AllTypes(*cloud);
    ASSERT_EQ(cloudKeys.size(), 83);
    ASSERT_EQ(cloudTypes.size(), 83);
    EXPECT_EQ(cloudKeys[3], QStringLiteral("Model"));
    EXPECT_EQ(cloudTypes[3], 8);
    EXPECT_EQ(cloudKeys[4], QStringLiteral("Address"));
    EXPECT_EQ(cloudTypes[4], 8);

    MeterData reading = lumo::test::FilledMeterReading(MeterData::ModelV4, 1);
    reading.MeterNumber = 14;
    EXPECT_EQ(reading.AllKeys().size(), 83);
    EXPECT_EQ(MeterData::AllTypes(reading).size(), 83);
    reading.MeterNumber = 99; // the cloud meter was deleted
    EXPECT_EQ(reading.AllKeys().size(), 85);
    MeterData towerReading = lumo::test::FilledZTowerReading();
    towerReading.MeterNumber = 99; // no meter needed to know a zTower reading
    EXPECT_EQ(towerReading.AllKeys(), MeterData::AllKeysZTower());
    EXPECT_EQ(MeterData::AllTypes(towerReading), MeterData::AllTypesZTower());
}

TEST_F(MeterDataCatalogue, AcceptableValuesAndChartClasses)
{
    using Values = MeterData::AcceptableValueList;
    const struct {
        const char* Key;
        std::optional<Values> Expected;
    } cases[] = {
        {"Max Demand Period", Values{{"15 Minutes", 1}, {"30 Minutes", 2}, {"60 Minutes", 4}}},
        {"pulse input state 2", Values{{"Open", 1}, {"Closed", 0}}},
        {"Current Direction L3", Values{{"Forward", 1}, {"Reverse", 0}}},
        {"Output 2", Values{{"On", 1}, {"Off", 0}}},
        {"Meter Day of Week", Values{{"Sunday", 1},
                                     {"Monday", 2},
                                     {"Tuesday", 3},
                                     {"Wednesday", 4},
                                     {"Thursday", 5},
                                     {"Friday", 6},
                                     {"Saturday", 7}}},
        {"Auto Reset Max Demand", std::nullopt},
        {"Total Kilowatt Hour", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeterData::AcceptableValues(QString::fromLatin1(c.Key)), c.Expected) << c.Key;

    using C = MeterData::Classifications;
    const std::pair<const char*, C> classes[] = {
        {"Total Net Watts", C::Power},      {"Power 2 (Watts 2)", C::Power},
        {"Total Power (Watts)", C::Power},  {"Voltage 3", C::Voltage},
        {"Current 1 (Amps 1)", C::Current}, {"Cos\xce\xb8 3 (Power Factor 3)", C::PowerFactor},
        {"Analog Input 1", C::Other},       {"Max Demand", C::Other},
        {"No Such Key", C::Other},
    };
    for (const auto& [key, expected] : classes)
        EXPECT_EQ(MeterData::Classification(QString::fromUtf8(key)), expected) << key;
}

TEST_F(MeterDataCatalogue, ComputedKeysByGenerationOfTheMeterHeldNow)
{
    const QStringList pulses{QStringLiteral("Pulse 1 Value"), QStringLiteral("Pulse 1 Converted"),
                             QStringLiteral("Pulse 2 Value"), QStringLiteral("Pulse 2 Converted"),
                             QStringLiteral("Pulse 3 Value"), QStringLiteral("Pulse 3 Converted")};
    const QStringList all = pulses + QStringList{QStringLiteral("Total Net Watts")};
    const auto v3 = AddLocal(21, MeterData::ModelV3);
    AddLocal(22, MeterData::ModelV4);
    AddLocal(23, 3);
    AddLocal(24, MeterData::ModelZTower);

    EXPECT_TRUE(MeterData::ComputedKeys(21).isEmpty());
    EXPECT_EQ(MeterData::ComputedKeys(22), all);
    EXPECT_EQ(MeterData::ComputedKeys(22), all);
    EXPECT_EQ(MeterData::ComputedKeys(23), pulses);
    EXPECT_EQ(MeterData::ComputedKeys(24), pulses);
    EXPECT_EQ(MeterData::ComputedKeys(0), all);
    EXPECT_EQ(MeterData::ComputedKeys(999), all);

    // The meter is looked up at every call: another meter under the same number (deleted and
    // added again as a v.3) is answered at once.
    const auto v4 = AddLocal(25, MeterData::ModelV4);
    EXPECT_EQ(MeterData::ComputedKeys(25), all);
    lookup->Meters.back() = lumo::meters::LocalMeterV3::Create(
        QStringLiteral("Local"), 25, MeterData::ModelV3, QStringLiteral("/dev/null"), -1);
    EXPECT_TRUE(MeterData::ComputedKeys(25).isEmpty());
    EXPECT_EQ(MeterData::ComputedKeys(22), all);
    EXPECT_TRUE(MeterData::ComputedKeys(25).isEmpty());
}

TEST_F(MeterDataCatalogue, TypesSummariesAndTimeKeys)
{
    const std::pair<const char*, qint64> types[] = {
        {"Computer Date", 7},   {"Voltage 1", 5},
        {"Meter Name", 8},      {"voltage 1", 5},
        {"Output 1", 11},       {"Din[3] Previous Low", 3},
        {"Digital Input 2", 2}, {"Lifetime", -1},
        {"Pulse 4 Count", -1},  {"Meter Date (Localized)", -1},
        {"Not A Key", -1},      {"", -1},
    };
    for (const auto& [key, code] : types)
        EXPECT_EQ(MeterData::TypeForKey(QString::fromLatin1(key)), code) << key;

    const QStringList numbers{"Mean", "Minimum", "Maximum", "Sum", "Range"};
    EXPECT_EQ(MeterData::SummaryMenuChoices(5), numbers);
    EXPECT_EQ(MeterData::SummaryMenuChoices(5)[3], QStringLiteral("Sum"));
    EXPECT_EQ(MeterData::SummaryMenuChoices(2), numbers);
    EXPECT_EQ(MeterData::SummaryMenuChoices(3), numbers); // the zTower counters are whole numbers too
    EXPECT_EQ(MeterData::SummaryMenuChoices(7), (QStringList{"Minimum", "Maximum", "Range"}));
    EXPECT_EQ(MeterData::SummaryMenuChoices(8), (QStringList{"Value", "Minimum", "Maximum", "Range"}));
    EXPECT_EQ(MeterData::SummaryMenuChoices(11), QStringList{"Value"});
    EXPECT_EQ(MeterData::SummaryMenuChoices(-1), QStringList{"Value"});
    EXPECT_EQ(MeterData::SummaryBreakTypes(5), QStringList{"Steps"});
    EXPECT_EQ(MeterData::SummaryBreakTypes(2), (QStringList{"Value", "Steps"}));
    EXPECT_EQ(MeterData::SummaryBreakTypes(3), (QStringList{"Value", "Steps"}));
    EXPECT_EQ(MeterData::SummaryBreakTypes(7),
              (QStringList{"Minute", "Hour", "Day", "Week", "Month", "Year", "All Readings"}));
    EXPECT_EQ(MeterData::SummaryBreakTypes(8), QStringList{"Value"});
    EXPECT_EQ(MeterData::SummaryBreakTypes(-1), QStringList{"Value"});

    EXPECT_EQ(&MeterData::TimeKeys(), &MeterData::TimeKeys());
    EXPECT_EQ(MeterData::TimeKeys(), QStringList{"Computer Date"});
    EXPECT_EQ(MeterData::TimeTypes(), QList<qint64>{7});
}

TEST_F(MeterDataCatalogue, SeparatingLinesBeforeTheZTowerGroups)
{
    const std::pair<const char*, const char*> titled[] = {
        {"Analog Input 1", "Analog IN"},     {"Digital Input 1", "Digital IN"},
        {"Digital Output 1", "Digital OUT"}, {"Din[1] at current level", ""},
        {"Din[1] Previous High", ""},        {"Din[1] Previous Low", ""},
        {"Din[1] Total High", ""},           {"Din[1] Total Low", ""},
        {"Din[1] Resettable count", ""},     {"Din[1] Lifetime count", ""},
    };
    for (const auto& [key, expected] : titled) {
        QString title = QStringLiteral("unchanged");
        EXPECT_TRUE(MeterData::TitleLineBeforeKey(QString::fromLatin1(key), title)) << key;
        EXPECT_EQ(title, QString::fromLatin1(expected)) << key;
    }
    int withLine = 0;
    for (const QString& key : MeterData::AllKeysBoth()) {
        QString title = QStringLiteral("unchanged");
        if (MeterData::TitleLineBeforeKey(key, title))
            ++withLine;
        else
            EXPECT_EQ(title, QStringLiteral("unchanged"));
    }
    EXPECT_EQ(withLine, 10);
}
