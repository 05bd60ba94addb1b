/*
 * Checks what a reading takes from its meter: the zone in which its dates are shown and the pulse
 * settings behind its amounts. The fixture installs a lookup over a plain list of meters before a
 * test and removes it afterwards. A reading asks that lookup by its MeterNumber whenever it needs
 * the meter and keeps no result, so the tests can change, add or unload meters between two checks
 * of the same reading. Settings are changed through the pointer that AddMeter returns, which is
 * the same object the lookup hands out.
 */
#include "ReadingFixtures.h"

#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"
#include "meters/LocalMeter.h"
#include "readings/KeyNotFoundException.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"

#include "MeterDataTableFixture.h"

#include <gtest/gtest.h>

using lumo::readings::MeterData;

namespace {

// The loaded meters of a test, standing in for the meter manager.
class TestMeters final : public lumo::readings::MeterLookup {
public:
    // Compares the row Id, a different number from the one on the meter. Gives null when nothing
    // matches, and the first match if two meters share an Id.
    std::shared_ptr<lumo::meters::Meter> ReturnMeterById(qint64 rowId) const override
    {
        for (const auto& meter : Meters)
            if (meter->PersistentObjectInterface_Id() == rowId)
                return meter;
        return nullptr;
    }
    // The lookup that readings depend on. Its null for an unknown number comes out of MeterData's
    // Meter() as null too.
    std::shared_ptr<lumo::meters::Meter> ReturnMeterByMeterNumber(qint64 number) const override
    {
        for (const auto& meter : Meters)
            if (meter->Number() == number)
                return meter;
        return nullptr;
    }
    std::vector<std::shared_ptr<lumo::meters::Meter>> Meters;
};

class MeterDataWithMeters : public testing::Test {
protected:
    void SetUp() override { lumo::readings::InstallMeterLookup(meters); }
    // The installed lookup is shared beyond this fixture, so it is taken out again. Otherwise
    // later tests in the same process would still find this test's meters.
    void TearDown() override { lumo::readings::InstallMeterLookup(nullptr); }

    // Puts the meter straight into the lookup's list without storing it in a database, so the row
    // Id has to be set by hand. The caller chooses number and row Id separately, which lets a test
    // tell the two lookups apart.
    std::shared_ptr<lumo::meters::Meter> AddMeter(qint64 number, qint64 rowId, qint64 model = MeterData::ModelV4)
    {
        auto meter = lumo::meters::LocalMeterV3::Create(QStringLiteral("Meter %1").arg(number), number, model,
                                                        QStringLiteral("/dev/null"), -1);
        meter->SetPersistentObjectInterface_Id(rowId);
        meters->Meters.push_back(meter);
        return meter;
    }

    // GoogleTest makes a new fixture object for each test, so the list starts out empty.
    std::shared_ptr<TestMeters> meters = std::make_shared<TestMeters>();
};

}  // namespace

TEST_F(MeterDataWithMeters, ReadingFindsItsMeterByNumberOnly)
{
    const auto meter = AddMeter(4711, 3);
    // The first reading is built with 3, the meter's row Id, and the second with 99, which matches
    // nothing. Both find the meter, so that value plays no part in the search.
    MeterData a(3);
    a.MeterNumber = 4711;
    MeterData b(99);
    b.MeterNumber = 4711;
    EXPECT_EQ(a.Meter(), meter);
    EXPECT_EQ(b.Meter(), meter);
    b.MeterNumber = 4712;
    EXPECT_EQ(b.Meter(), nullptr);
    // The reading found its meter a moment ago, yet gives null once no lookup is installed. That
    // shows the meter is not remembered, and that a missing lookup is not an error here.
    lumo::readings::InstallMeterLookup(nullptr);
    EXPECT_EQ(a.Meter(), nullptr);
}

TEST_F(MeterDataWithMeters, RowIsReadInTheMetersZoneOrFailsWithoutAMeter)
{
    const auto meter = AddMeter(4711, 3);
    meter->SetMtrClkTimezone(QStringLiteral("America/New_York"));
    lumo::test::MeterDataTableFixture table;
    MeterData reading = lumo::test::FilledMeterReading(MeterData::ModelV4, 1);
    reading.MeterNumber = 4711;
    reading.SetMeterId(42);  // no loaded meter has this row Id: found by number instead
    table.Save(reading);

    MeterData read;
    read.Operator_Convert(table.Select(reading.Id()));
    EXPECT_EQ(read.MeterDate.toMSecsSinceEpoch(), reading.MeterDate.toMSecsSinceEpoch());
    // The meter gives its offset in hours, possibly with a fraction, hence the rounding to whole
    // seconds. On 5 March New York is still on winter time: -5 * 3600 = -18000.
    EXPECT_EQ(read.MeterDate.offsetFromUtc(), qRound(meter->GMTOffsetAtDate(reading.MeterDate) * 3600));
    // Only the meter's date is moved to the meter's zone. The computer's date keeps the offset it
    // was stored with.
    EXPECT_EQ(read.ComputerDate.offsetFromUtc(), reading.ComputerDate.offsetFromUtc());

    // The row is unchanged and was readable a moment ago, so emptying the list is the only cause
    // of the failure. The local pointer still holds the meter, but reading goes through the
    // lookup.
    meters->Meters.clear();
    try {
        MeterData orphan;
        orphan.Operator_Convert(table.Select(reading.Id()));
        ADD_FAILURE() << "read without a meter";
    } catch (const lumo::core::NilObjectException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No meter returned for id 42 or # 4711, MeterData:%1.").arg(reading.Id()));
    }
}

// A stored reading shows the meter's clock as it read at that moment, whatever the season in
// which it is looked at: loaded, localized and exported alike, across both daylight-saving
// changes of the meter's zone and in a zone with a half-hour offset.
TEST_F(MeterDataWithMeters, StoredReadingsKeepTheMetersClockOfTheirOwnMoment)
{
    struct Case {
        const char* zone;
        QDateTime utc;
        const char* wall;  // the meter's clock then
        int offsetMinutes;
    };
    const auto utc = [](int month, int day, int hour, int minute) {
        return QDateTime(QDate(2024, month, day), QTime(hour, minute), Qt::UTC);
    };
    // The wall time is the UTC time plus the offset: 13:00 - 300 minutes = 08:00, and 00:00 + 630
    // minutes = 10:30. In the autumn pair, 05:30 and 06:30 UTC both show 01:30, so only the
    // offsets -240 and -300 tell those two readings apart.
    const Case cases[] = {
        {"America/New_York", utc(1, 10, 13, 0), "2024-01-10 08:00:00", -300},
        {"America/New_York", utc(7, 1, 12, 0), "2024-07-01 08:00:00", -240},
        {"America/New_York", utc(3, 10, 6, 59), "2024-03-10 01:59:00", -300},  // last minute before spring
        {"America/New_York", utc(3, 10, 7, 0), "2024-03-10 03:00:00", -240},
        {"America/New_York", utc(11, 3, 5, 30), "2024-11-03 01:30:00", -240},  // the autumn hour, twice
        {"America/New_York", utc(11, 3, 6, 30), "2024-11-03 01:30:00", -300},
        {"Asia/Kolkata", utc(7, 1, 2, 30), "2024-07-01 08:00:00", 330},
        {"Australia/Adelaide", utc(1, 10, 0, 0), "2024-01-10 10:30:00", 630},
        {"Australia/Adelaide", utc(7, 1, 0, 0), "2024-07-01 09:30:00", 570},
    };
    const auto meter = AddMeter(4711, 3);
    // Setting the meter's clock by hand makes the result independent of the day on which the test
    // runs.
    lumo::core::ManualClock clock;
    meter->SetClock(&clock);
    lumo::test::MeterDataTableFixture table;
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const auto localizedCell = MeterData::Resolve(QStringLiteral("Meter Date (Localized)"));
    // Looks at the same readings from January and from July 2026. Using the offset of the current
    // day would fail in one of the passes: the reading of 12:00 UTC on 1 July would show 07:00 in
    // New York when looked at in January, instead of 08:00.
    for (const QDateTime& now : {utc(1, 15, 12, 0).addYears(2), utc(7, 15, 12, 0).addYears(2)}) {
        clock.SetNow(now);
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 at %2, looked at %3")
                             .arg(QLatin1String(c.zone), c.utc.toString(Qt::ISODate), now.toString(Qt::ISODate))
                             .toStdString());
            meter->SetMtrClkTimezone(QString::fromLatin1(c.zone));
            // Stops here if the zone name was not taken over, since the checks that follow would
            // then fail for a reason that has nothing to do with the reading.
            ASSERT_EQ(meter->MtrClkTimezone(), QString::fromLatin1(c.zone));
            MeterData reading = lumo::test::FilledMeterReading(MeterData::ModelV4, 1);
            reading.MeterNumber = 4711;
            reading.SetMeterId(3);
            reading.MeterDate = c.utc;
            table.Save(reading);

            MeterData loaded;
            loaded.Operator_Convert(table.Select(reading.Id()));
            EXPECT_EQ(loaded.MeterDate.toMSecsSinceEpoch(), c.utc.toMSecsSinceEpoch());
            EXPECT_EQ(loaded.MeterDate.offsetFromUtc(), c.offsetMinutes * 60);
            EXPECT_EQ(loaded.MeterDate.toString(format), QLatin1String(c.wall));
            for (const char* key : {"Meter Date", "Meter Date (Localized)", "Local Date (Localized)"}) {
                const QDateTime value = loaded.Value(QString::fromLatin1(key)).toDateTime();
                // Text and instant are both needed. A date with the right wall time but the wrong
                // offset would pass this check and fail the next.
                EXPECT_EQ(value.toString(format), QLatin1String(c.wall)) << key;
                EXPECT_EQ(value.toMSecsSinceEpoch(), c.utc.toMSecsSinceEpoch()) << key;
            }
            EXPECT_EQ(loaded.ExportableValue(localizedCell), QLatin1String(c.wall));
        }
    }
}

TEST_F(MeterDataWithMeters, PulseValuesFollowTheMetersSettings)
{
    const auto meter = AddMeter(10, 1);
    meter->Pulse1Settings.PulseValue = 1;
    meter->Pulse1Settings.ConversionFactor = 3.785411784;
    MeterData r;
    r.MeterNumber = 10;
    r.Pulse1Ratio = 1000;
    r.Pulse1Count = 3;
    // Count times ratio times pulse value: 3 * 1000 * 1 = 3000. The converted amount multiplies
    // that by the factor: 3000 * 3.785411784 = 11356.235352.
    EXPECT_EQ(r.Pulse1Amount(), 3000.0);
    EXPECT_NEAR(r.Pulse1Converted(), 11356.235352, 1e-6);

    meter->Pulse2Settings.PulseValue = 1;
    r.Pulse2Ratio = 1;
    r.Pulse2Count = 12.9;
    // The resettable count drops the fraction, 12.9 to 12, and the resettable amount is built on
    // that whole count. The plain amount keeps 12.9.
    EXPECT_EQ(r.Pulse2ResettableCount(), 12);
    EXPECT_EQ(r.Pulse2ResettableAmount(), 12.0);
    EXPECT_EQ(r.Pulse2Amount(), 12.9);
    // Subtracting more than was counted stops at zero: 12 - 20 gives 0, not -8. A negative
    // subtract count, tried next, is ignored and not added, so the result is 12 and not 17.
    meter->Pulse2SubtractCount = 20;
    EXPECT_EQ(r.Pulse2ResettableCount(), 0);
    meter->Pulse2SubtractCount = -5;
    EXPECT_EQ(r.Pulse2ResettableCount(), 12);

    r.MeterNumber = 11;  // no longer loaded
    // The reading still holds its raw counts of 3 and 12.9, but without a meter there are no
    // settings to apply, so the derived values are 0 and nothing throws.
    for (double v : {r.Pulse1Amount(), r.Pulse1Converted(), r.Pulse1ResettableAmount(), r.Pulse1ResettableConverted(),
                     r.Pulse2Amount(), r.Pulse2Converted(), r.Pulse2ResettableAmount(), r.Pulse2ResettableConverted(),
                     r.Pulse3Amount(), r.Pulse3Converted(), r.Pulse3ResettableAmount(), r.Pulse3ResettableConverted()})
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(r.Pulse1ResettableCount() + r.Pulse2ResettableCount() + r.Pulse3ResettableCount(), 0);
}

TEST_F(MeterDataWithMeters, ValueKeysThatNeedTheMeter)
{
    const auto meter = AddMeter(20, 2);
    meter->SetMtrClkTimezone(QStringLiteral("Asia/Kolkata"));
    meter->Pulse1Settings.PulseValue = 0.5;
    meter->Pulse1Settings.ConversionFactor = 3.785;
    meter->Pulse1Settings.OutputUnit = QStringLiteral("Liter");
    meter->Pulse1SubtractCount = 30;
    MeterData r = lumo::test::FilledMeterReading(MeterData::ModelV4, 2);
    r.MeterNumber = 20;
    r.Pulse1Count = 100;
    r.Pulse1Ratio = 10;
    // The numbers behind these keys: 100 * 10 * 0.5 = 500 and 500 * 3.785 = 1892.5. For the
    // resettable ones, 100 - 30 = 70 counts, 70 * 10 * 0.5 = 350 and 350 * 3.785 = 1324.75.
    EXPECT_EQ(r.Value(QStringLiteral("Pulse 1 Value")), QVariant(500.0));
    EXPECT_EQ(r.Value(QStringLiteral("Pulse 1 Converted")), QVariant(1892.5));
    EXPECT_EQ(r.Value(QStringLiteral("Pulse 1 Resettable Count")), QVariant(qint64(70)));
    EXPECT_EQ(r.Value(QStringLiteral("Pulse 1 Resettable Amount")), QVariant(350.0));
    EXPECT_EQ(r.Value(QStringLiteral("Pulse 1 Resettable Converted")), QVariant(1324.75));
    EXPECT_EQ(r.Value(QStringLiteral("Meter Name")), QVariant(QStringLiteral("Meter 20")));
    EXPECT_EQ(r.Value(QStringLiteral("Meter Number")), QVariant(qint64(20)));
    EXPECT_EQ(r.Value(QStringLiteral("Meter Date")).toDateTime().offsetFromUtc(), 5 * 3600 + 1800);
    const QDateTime localized = r.Value(QStringLiteral("Meter Date (Localized)")).toDateTime();
    // Comparing two QDateTime values compares their instants and not their offsets, so the
    // half-hour offset, 19800 seconds, is checked separately.
    EXPECT_EQ(localized, r.Value(QStringLiteral("Local Date (Localized)")).toDateTime());
    EXPECT_EQ(localized.offsetFromUtc(), 5 * 3600 + 1800);
    EXPECT_EQ(localized.toMSecsSinceEpoch(), r.MeterDate.toMSecsSinceEpoch());

    // Same units: the converted amount is the amount, and no resettable converted value exists.
    meter->Pulse1Settings.OutputUnit = meter->Pulse1Settings.InputUnit;
    EXPECT_EQ(r.Value(QStringLiteral("Pulse 1 Converted")), QVariant(500.0));
    EXPECT_THROW(r.Value(QStringLiteral("Pulse 1 Resettable Converted")), lumo::readings::KeyNotFoundException);
    EXPECT_THROW(r.Value(QStringLiteral("Frequency")), lumo::readings::KeyNotFoundException);
    // The shown texts of keys no rule answers are the caller's fallback (the data pane leaves them out).
    EXPECT_EQ(r.HumanValue(QStringLiteral("Pulse 1 Resettable Converted"), QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(r.HumanValue(QStringLiteral("Frequency"), QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(r.HumanValue(QStringLiteral("Meter Name"), QStringLiteral("-")), QStringLiteral("Meter 20"));
}
