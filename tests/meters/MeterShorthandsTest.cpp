// The value vocabulary of meters: shorthand keys, values over calendar periods and template
// filling, over a real database and a stepped clock, in the computer's own calendar.
#include "meters/LocalMeter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/TestApplication.h"

#include "core/util/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

using lumo::meters::Meter;
using lumo::readings::MeterData;

namespace {

class MeterShorthandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        db = lumo::storage::LumoDatabase::GetInstance(true);
        ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
    }
    void TearDown() override
    {
        lumo::storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();
        db->Close();
    }
    std::shared_ptr<Meter> AddMeter(qint64 number, qint64 model = MeterData::ModelV4,
                                    const QString& name = QStringLiteral("Meter"))
    {
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES (?, ?, ?)"), {name, number, model});
        auto meter = lumo::meters::LocalMeterV3::Create(name, number, model, QStringLiteral("/dev/null"), -1);
        meter->SetPersistentObjectInterface_Id(db->LastRowID());
        meter->SetClock(&clock);
        return meter;
    }
    // A reading taken at that local time, its date stored with the local offset.
    std::shared_ptr<MeterData> AddReading(const Meter& meter, const QDateTime& local,
                                          const std::function<void(MeterData&)>& fill)
    {
        auto reading = std::make_shared<MeterData>(meter.PersistentObjectInterface_Id(), clock);
        reading->MeterNumber = meter.Number();
        reading->MeterModel = meter.Model();
        reading->DecimalPlaces = 2;
        reading->ComputerDate = local.toUTC();
        reading->MeterDate = local.toOffsetFromUtc(local.offsetFromUtc());
        fill(*reading);
        db->SavePersistentObject(reading.get());
        EXPECT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        return reading;
    }
    void SetToday(const QDate& date) { clock.SetNow(QDateTime(date, QTime(12, 0), Qt::LocalTime).toUTC()); }

    lumo::test::TestApplication app;
    lumo::core::ManualClock clock;
    lumo::storage::LumoDatabase* db = nullptr;
};

QDate D(const char* text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

}  // namespace

TEST(MeterVocabularyTest, EveryMeterKindHasItsFixedVocabulary)
{
    const auto plain = Meter::Shorthands(nullptr);
    ASSERT_EQ(plain.size(), 77);
    EXPECT_EQ(plain.first(), qMakePair(QStringLiteral("mNumber"), QStringLiteral("Meter Number")));
    EXPECT_EQ(plain[4].first, QStringLiteral("tkWh"));
    EXPECT_EQ(plain.last(), qMakePair(QStringLiteral("pulseratio"), QStringLiteral("Settable Pulse Output Ratio")));
    // The display names are the meters' reading keys less the eight without a shorthand.
    QSet<QString> names, keys;
    for (const auto& [key, name] : plain) {
        names.insert(name);
        keys.insert(key.toLower());
        EXPECT_FALSE(key.contains(QLatin1Char(' ')) || key.contains(QLatin1Char('%')) || key.contains(QLatin1Char(':')));
    }
    EXPECT_EQ(keys.size(), 77);
    const QStringList travex = MeterData::AllKeysTravex();
    QSet<QString> expected(travex.begin(), travex.end());
    for (const char* none : {"Meter Day of Week", "Model", "Address", "Firmware", "Max Demand Period",
                             "Auto Reset Max Demand", "Checksum", "Checksum Calculated"})
        expected.remove(QString::fromLatin1(none));
    EXPECT_EQ(names, expected);

    const auto tower = lumo::meters::LocalMeterV3::Create(QStringLiteral("Tower"), 9, MeterData::ModelZTower,
                                                          QStringLiteral("/dev/null"), -1);
    const auto zTower = Meter::Shorthands(tower.get());
    ASSERT_EQ(zTower.size(), 48);
    EXPECT_EQ(zTower[4].first, QStringLiteral("Ain1"));
    EXPECT_EQ(zTower.last(), qMakePair(QStringLiteral("Dout4"), QStringLiteral("Digital Output 4")));
    QStringList towerNames;
    for (const auto& entry : zTower.mid(4))
        towerNames << entry.second;
    EXPECT_EQ(towerNames, MeterData::AllKeysZTower().mid(7));
}

TEST_F(MeterShorthandsTest, PeriodsCoverTheirCalendarDays)
{
    const struct {
        const char* today;
        qint64 period, first, second;
        const char* start;
        const char* end;
    } cases[] = {
        {"2026-05-15", Meter::Today, 0, 0, "2026-05-15", "2026-05-15"},
        {"2026-05-15", Meter::Yesterday, 0, 0, "2026-05-14", "2026-05-14"},
        {"2026-05-15", Meter::ThisMonth, 0, 0, "2026-05-01", "2026-05-15"},
        {"2026-05-15", Meter::LastMonth, 0, 0, "2026-04-01", "2026-04-30"},
        {"2026-05-15", Meter::ThisQuarter, 0, 0, "2026-04-01", "2026-05-15"},
        {"2026-05-15", Meter::LastQuarter, 0, 0, "2026-01-01", "2026-03-31"},
        {"2026-05-15", Meter::ThisYear, 0, 0, "2026-01-01", "2026-05-15"},
        {"2026-05-15", Meter::LastYear, 0, 0, "2025-01-01", "2025-12-31"},
        {"2026-01-10", Meter::LastMonth, 0, 0, "2025-12-01", "2025-12-31"},
        {"2026-01-10", Meter::LastQuarter, 0, 0, "2025-10-01", "2025-12-31"},
        {"2028-03-01", Meter::Yesterday, 0, 0, "2028-02-29", "2028-02-29"},
        {"2026-05-15", Meter::LastDays, 1, 0, "2026-05-15", "2026-05-15"},
        {"2026-05-15", Meter::LastDays, 7, 0, "2026-05-09", "2026-05-15"},
        {"2026-05-15", Meter::Period, 200, 1300, "2026-01-31", "2026-12-31"},
        {"2026-05-15", Meter::Period, 1301, 200, "2025-12-01", "2026-01-31"},
        {"2026-05-15", Meter::Period, 0, 0, "2026-05-31", "2026-05-31"},
        {"2026-03-31", Meter::Period, 101, 300, "2026-02-01", "2026-02-28"},
        {"2026-05-15", 42, 0, 0, "2026-05-15", "2026-05-15"},
    };
    qint64 number = 100;
    for (const auto& c : cases) {
        SetToday(D(c.today));
        const auto meter = AddMeter(++number);
        const QDateTime start(D(c.start), QTime(0, 0), Qt::LocalTime);
        const QDateTime end(D(c.end), QTime(23, 59, 59), Qt::LocalTime);
        AddReading(*meter, start.addSecs(-1), [](MeterData& r) { r.Pulse1Count = 1000; });
        AddReading(*meter, start, [](MeterData& r) { r.Pulse1Count = 10; });
        AddReading(*meter, end, [](MeterData& r) { r.Pulse1Count = 17; });
        AddReading(*meter, end.addSecs(1), [](MeterData& r) { r.Pulse1Count = 5000; });
        EXPECT_EQ(meter->GetValue(QStringLiteral("pulse 1 count"), c.period, c.first, c.second), QStringLiteral("7"))
            << c.today << " period " << c.period << " " << c.first << "/" << c.second;
    }
}

TEST_F(MeterShorthandsTest, PeriodValuesAreFormattedByTheirQuantity)
{
    SetToday(D("2026-05-15"));
    const auto meter = AddMeter(7);
    const QDateTime morning(D("2026-05-15"), QTime(8, 0), Qt::LocalTime);
    EXPECT_EQ(meter->GetValue(QStringLiteral("Total Kilowatt Hour"), Meter::Today, 0, 0), QStringLiteral("No data!"));
    AddReading(*meter, morning, [](MeterData& r) {
        r.KilowattHour = 1000.5;
        r.Pulse1Count = 1500;
        r.Pulse2Count = 1;
    });
    EXPECT_EQ(meter->GetValue(QStringLiteral("Total Kilowatt Hour"), Meter::Today, 0, 0), QStringLiteral("No data!"));
    AddReading(*meter, morning.addSecs(3600), [](MeterData& r) {
        r.KilowattHour = 1012.75;
        r.Pulse1Count = 4000;
        r.Pulse2Count = 4.14159;
    });
    EXPECT_EQ(meter->GetValue(QStringLiteral("Total Kilowatt Hour"), Meter::Today, 0, 0), QStringLiteral("12.25"));
    EXPECT_EQ(meter->GetValue(QStringLiteral("Pulse 1 Count"), Meter::Today, 0, 0), QStringLiteral("2,500"));
    EXPECT_EQ(meter->GetValue(QStringLiteral("Pulse 2 Count"), Meter::Today, 0, 0), QStringLiteral("3.14"));
    EXPECT_EQ(meter->GetValue(QStringLiteral("Voltage 1"), Meter::Today, 0, 0), QStringLiteral("0"));
    EXPECT_EQ(meter->GetValue(QStringLiteral("Total Kilowatt Hour"), Meter::LastDays, 0, 0), QStringLiteral("No data!"));
    EXPECT_EQ(meter->GetValue(QStringLiteral("Total Kilowatt Hour"), Meter::LastDays, -3, 0), QStringLiteral("No data!"));
    EXPECT_EQ(meter->GetValue(QStringLiteral("Total Kilowatt Hour"), Meter::Current, 0, 0), QString());
}

TEST_F(MeterShorthandsTest, TemplatesAreFilledFromTheMetersValues)
{
    SetToday(D("2026-05-15"));
    const auto barn = AddMeter(12345, MeterData::ModelV4, QStringLiteral("Barn"));
    EXPECT_EQ(barn->ReplaceShorthandsWithValues(QStringLiteral("%name%: %tkWh:today%")),
              QStringLiteral("Barn: %tkWh:today%"));
    const QDateTime morning(D("2026-05-15"), QTime(8, 0), Qt::LocalTime);
    AddReading(*barn, morning.addDays(-3), [](MeterData& r) { r.KilowattHour = 900; });
    AddReading(*barn, morning, [](MeterData& r) { r.KilowattHour = 1000.5; });
    AddReading(*barn, morning.addSecs(3600), [](MeterData& r) { r.KilowattHour = 1012.75; });
    EXPECT_FALSE(barn->LatestMeterData);
    const QString latest = barn->ReplaceShorthandsWithValues(QStringLiteral("%tkWh%"));
    ASSERT_TRUE(barn->LatestMeterData);
    EXPECT_EQ(barn->LatestMeterData->KilowattHour, 1012.75);
    const QString current = barn->LatestMeterData->HumanValue(QStringLiteral("Total Kilowatt Hour"));
    EXPECT_EQ(latest, current);

    const struct {
        const char* text;
        QString filled;
    } cases[] = {
        {"Meter %name% (%meternumber%) reads %tkWh% kWh", QStringLiteral("Meter Barn (12345) reads ") + current + " kWh"},
        {"%TkWh% and %NAME%", current + " and Barn"},
        {"%tkWh:today% and %TKWH:TODAY%", QStringLiteral("12.25 and 12.25")},
        {"%tkWh:lastdays:1% %tkWh:lastdays:7%", QStringLiteral("12.25 112.75")},
        {"%tkWh:lastdays:% %tkWh:lastdays:abc%", QStringLiteral("No data! No data!")},
        {"%tkWh:lastdays% %tkWh:period%", current + " " + current},
        {"%tkWh:period:0:0%", QStringLiteral("No data!")},
        {"%volt1:today% %foo% 100% %%", QStringLiteral("%volt1:today% %foo% 100% %%")},
        {"50% of %tkWh%", QStringLiteral("50% of ") + current},
        {"%tkWh:lastdays:7 days, 5% up", QStringLiteral("112.75 up")},
        {"%tkWh:lastdays:7", QStringLiteral("%tkWh:lastdays:7")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(barn->ReplaceShorthandsWithValues(QString::fromLatin1(c.text)), c.filled) << c.text;

    const auto tower = AddMeter(777, MeterData::ModelZTower, QStringLiteral("Tower"));
    AddReading(*tower, morning, [](MeterData& r) { r.Ain = {1, 2, 3, 4, 5, 6, 7, 8}; });
    const QString filled = tower->ReplaceShorthandsWithValues(QStringLiteral("%Ain1%|%tkWh%"));
    EXPECT_TRUE(filled.endsWith(QStringLiteral("|%tkWh%"))) << filled.toStdString();
    EXPECT_FALSE(filled.startsWith(QStringLiteral("%Ain1%")));
}
