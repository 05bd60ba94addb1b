// The Advanced panel's rules as tables, without a window: the number and password checks, the
// CT and pulse output ratio rows, the LCD items and their count, the result messages, and the
// meter the discovery talks through.
#include "ui/meterinfo/AdvancedPanelRules.h"

#include "support/TestApplication.h"

#include "meters/LocalMeter.h"
#include "meters/MeterModule.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "ztower/LocalMeterZTower.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumo::ui::meterinfo::test {
namespace {

namespace Rules = AdvancedPanelRules;
namespace MeterModule = meters::MeterModule;

TEST(AdvancedPanelRules, NumberAndPasswordFields)
{
    // 2147483647 is the largest signed 32-bit number, and the case after it is one past.
    // 400000000021 is refused as input although a meter can already have such a number, as one in
    // the discovery test below does; hence the 64-bit type.
    const struct {
        qint64 number;
        bool valid;
    } numbers[] = {{0, false}, {-5, false}, {1, true}, {400000000021, false}, {2147483647, true}, {2147483648, false}};
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(Rules::MeterNumberValid(c.number), c.valid);
        // The hint is empty exactly when the number is valid, so its text alone can tell whether
        // there is something to show.
        EXPECT_EQ(Rules::MeterNumberHint(c.valid).isEmpty(), c.valid);
    }
    EXPECT_EQ(Rules::MeterNumberHint(false), QStringLiteral("Valid meter numbers are between 1 and 2147483647"));

    // Only a filled field made of digits alone counts. "0" and "00000000" count too, so a password
    // of zero must not be mistaken for an empty field; a sign, a letter, a space or a point rules
    // the text out.
    const struct {
        const char* text;
        bool typed;
    } passwords[] = {{"", false}, {"0", true}, {"00000000", true}, {"12345678", true},
                     {"-1", false}, {"12a4", false}, {" 12", false}, {"1.5", false}};
    for (const auto& c : passwords) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Rules::PasswordTyped(QString::fromLatin1(c.text)), c.typed);
    }
}

TEST(AdvancedPanelRules, ANumberIsTakenOnlyByAnotherStoredMeter)
{
    // Stored meters: this one (1234) and another (5678).
    const auto stored = [](qint64 number) { return number == 1234 || number == 5678; };
    const struct {
        qint64 typed;
        bool taken;
    } cases[] = {{1234, false}, {5678, true}, {42, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Rules::NumberTakenByAnotherMeter(c.typed, 1234, stored), c.taken);
    }
}

TEST(AdvancedPanelRules, CtRatioRowsByModel)
{
    // For the 26.6mA lists a row's value is the primary current itself. Model 8 stores 60000
    // divided by the current instead, so 5000 A is 12, and its extra first row "5A : 5A" is stored
    // as 0. A 0 there is a real choice, not a missing one.
    const struct {
        qint64 model;
        int count;
        const char* first;
        qint64 firstValue;
        const char* last;
        qint64 lastValue;
    } cases[] = {
        {MeterModule::ModelTravexV3, 12, "100A : 26.6mA", 100, "5000A : 26.6mA", 5000},
        {MeterModule::ModelTravexPulseV4, 12, "100A : 26.6mA", 100, "5000A : 26.6mA", 5000},
        {MeterModule::ModelTravexHVV5, 12, "100A : 26.6mA", 100, "5000A : 26.6mA", 5000},
        {8, 13, "5A : 5A", 0, "5000A : 5A", 12},  // the 5 A secondary: 60000 over the primary
        {MeterModule::ModelM1V2, 0, "", 0, "", 0},
        {MeterModule::ModelUnknown, 0, "", 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const auto rows = Rules::CTRatioRows(c.model);
        // Ends the test on a wrong count, because front() and back() below must not be called on
        // an empty list; the models without rows leave the loop just after.
        ASSERT_EQ(int(rows.size()), c.count);
        if (rows.empty())
            continue;
        EXPECT_EQ(rows.front().Text, QString::fromLatin1(c.first));
        EXPECT_EQ(rows.front().Value, c.firstValue);
        EXPECT_EQ(rows.back().Text, QString::fromLatin1(c.last));
        EXPECT_EQ(rows.back().Value, c.lastValue);
    }
    // Row 3 follows 5 A, 100 A and 200 A: 60000 / 400 = 150.
    EXPECT_EQ(Rules::CTRatioRows(8)[3].Value, 150);  // 400 A
    EXPECT_TRUE(Rules::IsVersion3(MeterModule::ModelTravexV3));
    EXPECT_FALSE(Rules::IsVersion3(8));
}

TEST(AdvancedPanelRules, PulseOutputRowsAndTheNearestChoice)
{
    // The pulse list depends on the CT ratio, and so does its unit: 600, 1200, 1500 and 3000 count
    // per 3 kWh. A ratio outside the table, such as 0 or 250, has no rows at all.
    const struct {
        qint64 ctRatio;
        int count;
        const char* first;
        const char* last;
    } lists[] = {
        {100, 21, "1600 imp/kWh", "1 imp/kWh"},    {200, 18, "800 imp/kWh", "1 imp/kWh"},
        {400, 15, "400 imp/kWh", "1 imp/kWh"},     {600, 18, "800 imp/3 kWh", "1 imp/3 kWh"},
        {800, 12, "200 imp/kWh", "1 imp/kWh"},     {1000, 12, "160 imp/kWh", "1 imp/kWh"},
        {1200, 15, "400 imp/3 kWh", "1 imp/3 kWh"}, {1500, 13, "320 imp/3 kWh", "1 imp/3 kWh"},
        {2000, 10, "80 imp/kWh", "1 imp/kWh"},     {3000, 12, "160 imp/3 kWh", "1 imp/3 kWh"},
        {4000, 8, "40 imp/kWh", "1 imp/kWh"},      {5000, 6, "32 imp/kWh", "1 imp/kWh"},
        {0, 0, "", ""},                             {250, 0, "", ""},
    };
    for (const auto& c : lists) {
        SCOPED_TRACE(c.ctRatio);
        const auto rows = Rules::PulseOutputRatioRows(c.ctRatio);
        ASSERT_EQ(int(rows.size()), c.count);
        if (rows.empty())
            continue;
        EXPECT_EQ(rows.front().Text, QString::fromLatin1(c.first));
        EXPECT_EQ(rows.back().Text, QString::fromLatin1(c.last));
        EXPECT_EQ(rows.back().Value, 1);
        // Each value is compared with the one before it, so equal neighbours fail too.
        // NearestRatio's answer to a tie rests on this order: the first of two equally near rows
        // is the larger.
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_LT(rows[i].Value, rows[i - 1].Value);  // largest first
    }

    const auto rows = Rules::PulseOutputRatioRows(4000);  // 40 20 10 8 5 4 2 1
    // The smallest distance wins: 16 is 4 from 20 and 6 from 10, so 20. 30 is 10 from both 40 and
    // 20, and 3 is 1 from both 4 and 2; both take the larger. A reference beyond the list, such as
    // 1000, ends at its nearest end.
    const struct {
        qint64 reference, chosen;
    } nearest[] = {
        {8, 8}, {7, 8}, {16, 20}, {30, 40}, {1000, 40},
        {6, 5},   // 1 from 5, 2 from 8
        {9, 10},  // 10 and 8 are equally near: the first, the larger
        {3, 4},
        {-1, 1},  // no row chosen before: the smallest
    };
    for (const auto& c : nearest) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(Rules::NearestRatio(rows, c.reference), c.chosen);
    }
    // Without rows there is nothing to choose, and 0 cannot be confused with a choice, since the
    // lists above end at 1.
    EXPECT_EQ(Rules::NearestRatio({}, 8), 0);
}

TEST(AdvancedPanelRules, LcdItemsAndTheirCount)
{
    // The index starts at 0 and the number in the caption at 1, so the last of the 42 items is
    // index 41. An index outside the list gives an empty caption.
    const struct {
        int index;
        const char* caption;
    } captions[] = {{0, "1. Total kWh"},
                    {12, "13. Cos\u0398 L1 (Power Factor)"},
                    {37, "38. Total KVARh (Reactive Total kWh)"},
                    {41, "42. Maximum Demand"},
                    {42, ""},
                    {-1, ""}};
    for (const auto& c : captions) {
        SCOPED_TRACE(c.index);
        // The theta takes two bytes in the UTF-8 literal; read as Latin-1, as the other texts here
        // are, it would become two wrong characters.
        EXPECT_EQ(Rules::LcdItemCaption(c.index), QString::fromUtf8(c.caption));
    }
    // The limit is 40 items, and the text says how many to uncheck. With 42 items in all the
    // excess is never more than two, so two texts cover it. The double space in them is part of
    // the comparison.
    const struct {
        std::size_t count;
        const char* error;
    } counts[] = {{0, ""},
                  {1, ""},
                  {40, ""},
                  {41, "Warning, Too Many Values Selected.  Please Uncheck One Value"},
                  {42, "Warning, Too Many Values Selected.  Please Uncheck Two Values"}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(Rules::LcdSelectionError(c.count), QString::fromLatin1(c.error));
    }
}

TEST(AdvancedPanelRules, ResultMessages)
{
    // The messages are looked up by the name of the command, without regard to case, as the second
    // row shows. The discovery has no success text here because its message carries the number
    // found and is built by DiscoveredMessage. A name outside the table gives empty texts, not a
    // general failure.
    const struct {
        const char* source;
        const char* success;
        const char* failure;
    } cases[] = {
        {"SocketChangeCTRatio", "CT Ratio Changed Successfully", "Unable To Change The CT Ratio, Please Try Again"},
        {"socketchangectratio", "CT Ratio Changed Successfully", "Unable To Change The CT Ratio, Please Try Again"},
        {"SocketChangeLcdDisplay", "LCD Display Changed Successfully",
         "Unable To Change The LCD Display, Please Try Again"},
        {"SocketChangeMeterNumber", "Meter Number Changed Successfully",
         "Unable To Change The Meter Number, Please Try Again"},
        {"SocketChangePassword", "Password Changed Successfully", "Unable To Change The Password, Please Try Again"},
        {"SocketChangePulseOutputRatio", "Pulse Output Ratio Changed Successfully",
         "Unable To Change The Pulse Output Ratio, Please Try Again"},
        {"SocketDiscoverMeterNumber", "", "Unable To Discover The Meter Number, Please Try Again"},
        {"SocketChangeDemandPeriod", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Rules::SuccessMessage(QString::fromLatin1(c.source)), QString::fromLatin1(c.success));
        EXPECT_EQ(Rules::FailureMessage(QString::fromLatin1(c.source)), QString::fromLatin1(c.failure));
    }
    // The number is written out in full, without grouping, and may be larger than 32 bits.
    EXPECT_EQ(Rules::DiscoveredMessage(400000000021), QStringLiteral("Meter Number (400000000021) discovered successfully"));
    EXPECT_EQ(Rules::InvalidPasswordMessage(), QStringLiteral("Invalid Password, Please Try Again"));
}

TEST(AdvancedPanelRules, TheDiscoveryTalksThroughACopyOnTheSameLine)
{
    // Declared first, so it is destroyed last and outlives the meters made below.
    lumo::test::TestApplication app;
    const qint64 wildcard = 999999999999;
    const struct {
        const char* name;
        // A function and not a finished meter, so that each meter is made within its own round.
        // The common return type also lets the factories of different classes share one table.
        std::function<std::shared_ptr<meters::Meter>()> make;
    } cases[] = {
        {"serial v.2",
         [] {
             auto meter = meters::LocalMeterV2::Create(QStringLiteral("A"), 100000123, MeterModule::ModelM1V2,
                                                       QStringLiteral("/dev/ttyUSB3"), 60);
             // The two serial cases set different values, 12 here and 10 below, so no single fixed
             // value in the copy could match both.
             meter->BaudRate = 12;
             return meter;
         }},
        {"serial v.3",
         [] {
             auto meter = meters::LocalMeterV3::Create(QStringLiteral("B"), 300000000012, MeterModule::ModelTravexV3,
                                                       QStringLiteral("/dev/ttyS1"), 60);
             meter->BaudRate = 10;
             return meter;
         }},
        {"TCP v.2",
         [] {
             return meters::RemoteMeterV2::Create(QStringLiteral("C"), 100000124, MeterModule::ModelM2V2,
                                                  QStringLiteral("10.0.0.7"), 50001, 60);
         }},
        {"TCP v.3",
         [] {
             return meters::RemoteMeterV3::Create(QStringLiteral("D"), 400000000021, MeterModule::ModelTravexPulseV4,
                                                  QStringLiteral("meter.example"), 50002, 60);
         }},
        {"zTower",
         [] {
             return ztower::LocalMeterZTower::Create(QStringLiteral("Z"), 77, MeterModule::ModelUnknown,
                                                     QStringLiteral("/dev/ttyACM0"), 13, QString(), 60);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<meters::Meter> meter = c.make();
        // Turned away from what Create left, so that a copy merely created anew, with the flag
        // never carried over, fails the comparison below. The time zone is set for the same
        // reason.
        meter->IsChecksumEnabled = !meter->IsChecksumEnabled;
        meter->SetMtrClkTimezone(QStringLiteral("Asia/Kolkata"));
        const std::shared_ptr<meters::Meter> copy = Rules::WildcardCopy(*meter, wildcard);
        ASSERT_TRUE(copy);
        // The copy must be an object of its own, because it takes the wildcard number while the
        // meter goes on under its real one.
        EXPECT_NE(copy, meter);
        EXPECT_EQ(copy->Type(), meter->Type());
        EXPECT_EQ(copy->Number(), wildcard);
        EXPECT_EQ(meter->Number() == wildcard, false);  // the meter keeps its own
        EXPECT_EQ(copy->Model(), meter->Model());
        EXPECT_EQ(copy->Name(), meter->Name());
        EXPECT_EQ(copy->IsChecksumEnabled, meter->IsChecksumEnabled);
        EXPECT_EQ(copy->MtrClkTimezone(), QStringLiteral("Asia/Kolkata"));
        // The copy exists for the discovery alone; a running timer would give it regular reads of
        // its own beside the meter's.
        EXPECT_FALSE(copy->IsReadTimerActive());
        // The base class does not tell which line a meter uses, so the cast picks the checks: path
        // and baud setting for a serial meter, address and port for a TCP one. The copy is cast as
        // well and tested before use, since a copy of another class would give null.
        if (const auto* local = dynamic_cast<const meters::LocalMeter*>(meter.get())) {
            const auto* copied = dynamic_cast<const meters::LocalMeter*>(copy.get());
            ASSERT_TRUE(copied);
            EXPECT_EQ(copied->SerialPortPath(), local->SerialPortPath());
            EXPECT_EQ(copied->BaudRate, local->BaudRate);
        }
        if (const auto* remote = dynamic_cast<const meters::RemoteMeter*>(meter.get())) {
            const auto* copied = dynamic_cast<const meters::RemoteMeter*>(copy.get());
            ASSERT_TRUE(copied);
            EXPECT_EQ(copied->Address(), remote->Address());
            EXPECT_EQ(copied->Port(), remote->Port());
        }
    }
    // A cloud meter has no line to talk through.
    const auto cloud = meters::NimboMeterV3::Create(QStringLiteral("N"), 300000042, MeterModule::ModelTravexV3,
                                                    QStringLiteral("key"), 60, 60, QString());
    // The answer is a null pointer, which a caller has to test for before it starts a discovery.
    EXPECT_FALSE(Rules::WildcardCopy(*cloud, wildcard));
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
