// The real-time chart's rules as tables: menu rows, the two-classification rule, menu layout,
// axis ranges and steps, value labels and the power-factor scale.
#include "ui/main/dashboard/RealTimeChartRules.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <limits>

#include <gtest/gtest.h>

namespace lumo::ui::main {
namespace {

namespace Rules = RealTimeChartRules;

// Keeps the rows' order, so an index into the result is also the row's place in its menu. The
// tests below compare positions on that ground.
QStringList Keys(const QList<Rules::Row>& rows)
{
    QStringList keys;
    for (const auto& row : rows)
        keys << row.Key;
    return keys;
}

TEST(RealTimeChartRules, MenuRowsByMeterKind)
{
    EXPECT_EQ(Rules::MenuRows(Rules::MeterKind::ZTower).size(), 9);
    EXPECT_EQ(Rules::MenuRows(Rules::MeterKind::V4OrV5).size(), 15);
    EXPECT_EQ(Rules::MenuRows(Rules::MeterKind::Other).size(), 14);
    EXPECT_EQ(Rules::MenuRows(Rules::MeterKind::None).size(), 14);
    const auto v5 = Keys(Rules::MenuRows(Rules::MeterKind::V4OrV5));
    // Were "Power 3 (Watts 3)" missing, its index of -1 would turn this into a check for place 0;
    // the next check, that "Off" stands first, rules that out.
    EXPECT_EQ(v5.indexOf(QStringLiteral("Total Net Watts")),
              v5.indexOf(QStringLiteral("Power 3 (Watts 3)")) + 1);
    EXPECT_EQ(v5.first(), QStringLiteral("Off"));
    // The second argument turns a key into the title to show. One key is renamed here and the rest
    // come back as they are; the row's Key must stay unchanged, because the choices are matched by
    // key and not by title.
    const auto tower = Rules::MenuRows(Rules::MeterKind::ZTower, [](const QString& key) {
        return key == QStringLiteral("Analog Input 1") ? QStringLiteral("Tank level") : key;
    });
    EXPECT_EQ(tower[1].Title, QStringLiteral("Tank level"));
    EXPECT_EQ(tower[1].Key, QStringLiteral("Analog Input 1"));
}

TEST(RealTimeChartRules, ChoicesSpanAtMostTwoClassifications)
{
    const auto rows = Rules::MenuRows(Rules::MeterKind::Other);
    const QString off = QStringLiteral("Off");
    const QString power = QStringLiteral("Total Power (Watts)");
    const QString volt1 = QStringLiteral("Voltage 1");
    const QString volt2 = QStringLiteral("Voltage 2");
    const QString amps = QStringLiteral("Current 1 (Amps 1)");
    struct Case {
        std::array<QString, 4> chosen;
        // The first menu in order that isn't "Off" gives the left class, the next different class
        // goes right, and 0 means that the side is unused. With "Off", "Voltage 1" and "Total
        // Power (Watts)" chosen, voltage (2) is left and power (1) right.
        qint64 left, right;
        // A row taken by one menu drops out of the others, but "Off" never does. In the fourth
        // case "Off", power and voltage make 8 rows together: menu 0 loses the two taken elsewhere
        // (6), menu 3 loses all three (5), and menu 2, free to change class, has 14 - 2 = 12.
        std::array<int, 4> offered; // rows per menu
        // Current is the third class of these cases, so its row shows whether a menu may still
        // leave the two classes in use. A menu that alone holds its class may, since its change
        // would free that class.
        std::array<bool, 4> offersAmps;
    };
    const std::vector<Case> cases{
        {{off, off, off, off}, 0, 0, {14, 14, 14, 14}, {true, true, true, true}},
        {{power, off, off, off}, 1, 0, {14, 13, 13, 13}, {true, true, true, true}},
        // Power and voltage: the free menus offer only those two classes.
        {{power, volt1, off, off}, 1, 2, {13, 13, 6, 6}, {true, true, false, false}},
        // Voltage shared by menus 0 and 1: they stay within voltage and power; menu 2 alone in power.
        {{volt1, volt2, power, off}, 2, 1, {6, 6, 12, 5}, {false, false, true, false}},
        {{off, volt1, power, off}, 2, 1, {6, 13, 13, 6}, {false, true, true, false}},
    };
    for (const Case& c : cases) {
        const auto menus = Rules::SetupMenus(rows, c.chosen);
        EXPECT_EQ(menus.LeftClass, c.left) << c.chosen[0].toStdString();
        EXPECT_EQ(menus.RightClass, c.right);
        for (size_t i = 0; i < 4; ++i) {
            const auto keys = Keys(menus.Offered[i]);
            EXPECT_EQ(keys.size(), c.offered[i])
                << i << " " << c.chosen[0].toStdString() << "/" << c.chosen[1].toStdString();
            EXPECT_EQ(keys.contains(amps), c.offersAmps[i]) << i;
            EXPECT_EQ(keys.first(), off);
            // Selected counts within the menu's own shortened list, not within `rows`, so the two
            // must be read together.
            EXPECT_EQ(keys.at(menus.Selected[i]), c.chosen[i].isEmpty() ? off : c.chosen[i]);
        }
    }
    // The same key stored twice: once menu 0 has taken it, menu 1 no longer offers it, so its
    // selection by tag finds nothing and the menu reads "Off".
    const auto afterFirst = Rules::SetupMenus(rows, {power, off, off, off});
    EXPECT_FALSE(Keys(afterFirst.Offered[1]).contains(power));
}

TEST(RealTimeChartRules, MenuPlaces)
{
    struct Case {
        int width;
        std::array<int, 4> lefts, widths;
    };
    // The cases follow from margins of 20 and gaps of 12. Width 598 leaves 598 - 40 - 36 = 522,
    // which is 4 * 130 + 2, so the first two menus get one pixel more; 599 gives it to three. At
    // 876 each menu reaches its greatest width of 200, and at 1000 the block of 836 is centred:
    // (1000 - 836) / 2 = 82.
    for (const Case& c : std::vector<Case>{{598, {20, 163, 306, 448}, {131, 131, 130, 130}},
                                           {599, {20, 163, 306, 449}, {131, 131, 131, 130}},
                                           {876, {20, 232, 444, 656}, {200, 200, 200, 200}},
                                           {1000, {82, 294, 506, 718}, {200, 200, 200, 200}}}) {
        const auto places = Rules::PositionMenus(c.width);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(places[i].Left, c.lefts[i]) << c.width << " " << i;
            EXPECT_EQ(places[i].Width, c.widths[i]) << c.width << " " << i;
        }
    }
    // A window narrower than its margins and gaps leaves less than nothing to share out (40 - 76),
    // and the widths must still not go negative.
    for (const auto& place : Rules::PositionMenus(40))
        EXPECT_GE(place.Width, 0);
}

TEST(RealTimeChartRules, AxisRanges)
{
    struct Case {
        bool left, right;
        qint64 leftClass, rightClass;
        double min, max, newMin, newMax;
        qint64 ticks;
    };
    // With `left` set the range widens to whole steps and the ticks count both ends: 1250 to 1730
    // becomes 1200 to 1800 in steps of 100, 7 ticks; -350 to 1200 becomes -400 to 1200 in steps of
    // 200, 9 ticks. Without it the limits stay as given, with 0 ticks. Two exceptions hold on
    // either side: an empty range at 0 opens to 0 to 1, and class 4 has the fixed range 0 to 2.
    for (const Case& c : std::vector<Case>{{true, false, 1, 0, 1250, 1730, 1200, 1800, 7},
                                           {true, false, 1, 0, 0, 7.3, 0, 8, 9},
                                           {true, false, 1, 0, -350, 1200, -400, 1200, 9},
                                           {true, false, 1, 0, 0, 0, 0, 1, 0},
                                           {false, false, 0, 0, 0, 0, 0, 1, 0},
                                           {true, false, 1, 0, 0, 1e7, 0, 1e7, 11},
                                           {true, false, 4, 0, 0.3, 0.9, 0, 2, 5},
                                           {false, true, 1, 4, 0.3, 0.9, 0, 2, 0},
                                           {false, false, 1, 4, 5, 9, 5, 9, 0},
                                           {false, true, 1, 2, 101, 103, 101, 103, 0}}) {
        const auto range = Rules::CustomRange(c.left, c.right, c.leftClass, c.rightClass, c.min, c.max);
        EXPECT_NEAR(range.Min, c.newMin, 1e-9) << c.min << " " << c.max;
        EXPECT_NEAR(range.Max, c.newMax, 1e-9) << c.min << " " << c.max;
        EXPECT_EQ(range.Ticks, c.ticks) << c.min << " " << c.max;
    }
}

// A stored count is brought into the 64-bit range before it is converted: 2^63 itself is past
// the largest 64-bit integer, and its conversion would be undefined.
TEST(RealTimeChartRules, AStoredReadsCountIsKeptInsideTheWholeNumbers)
{
    constexpr qint64 kMost = std::numeric_limits<qint64>::max();
    constexpr qint64 kLeast = std::numeric_limits<qint64>::min();
    // Takes the number through the JSON parser, so that the limits are also tried on a value read
    // from a document and not only on one built from a C++ number.
    const auto stored = [](const char* json) {
        return QJsonDocument::fromJson(QByteArray("{\"n\": ") + json + "}")
            .object()
            .value(QStringLiteral("n"));
    };
    const struct {
        const char* name;
        QJsonValue value;
        // Values past either end give that end, fractions are cut towards zero and numeric text is
        // read as a number. NaN compares false with both limits, so limiting alone would not catch
        // it; it gives 0, as null and other text do. 9223372036854774784 is 2^63 - 1024, one step
        // of a double below the limit, and must come through exactly.
        qint64 count;
    } cases[] = {
        {"100", 100, 100},
        {"2^63", 9223372036854775808.0, kMost},
        {"2^63 as stored text", stored("9223372036854775808"), kMost},
        {"the largest double below 2^63", 9223372036854774784.0, 9223372036854774784},
        {"-2^63", -9223372036854775808.0, kLeast},
        {"-2^63 as stored text", stored("-9223372036854775808"), kLeast},
        {"1e300", 1e300, kMost},
        {"-1e300", -1e300, kLeast},
        {"infinity", std::numeric_limits<double>::infinity(), kMost},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
        {"12.9", 12.9, 12},
        {"-12.9", -12.9, -12},
        {"a number as text", QStringLiteral("250"), 250},
        {"text", QStringLiteral("many"), 0},
        {"null", QJsonValue(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::StoredReadsCount(c.value), c.count);
    }
}

TEST(RealTimeChartRules, LabelsAndPowerFactor)
{
    // The first argument is the class and picks the unit. The flag asks for the short form, whole
    // watts and one decimal for volts; without it the value keeps its decimals but no trailing
    // zero.
    EXPECT_EQ(Rules::ValueLabel(1, 1200, false, {}), QStringLiteral("1200 Watts"));
    EXPECT_EQ(Rules::ValueLabel(1, 1234.56, true, {}), QStringLiteral("1235 Watts"));
    EXPECT_EQ(Rules::ValueLabel(2, 121.75, false, {}), QStringLiteral("121.75 Volts"));
    EXPECT_EQ(Rules::ValueLabel(2, 121.75, true, {}), QStringLiteral("121.8 Volts"));
    EXPECT_EQ(Rules::ValueLabel(3, 5.10, false, {}), QStringLiteral("5.1 Amps"));
    // Class 0 has no unit, so the label is the bare text handed in.
    EXPECT_EQ(Rules::ValueLabel(0, 5, false, QStringLiteral("5")), QStringLiteral("5"));

    struct Format {
        double value;
        const char* text;
    };
    // The scale runs from 0 to 2 with 1 in the middle: below 1 a value is shown as it is with "L",
    // above 1 as 2 minus itself with "C", so 1.15 reads "C0.85". The letter goes when the result
    // is 1.00, as for 0.999 after rounding, or 0.00, as for values off the scale.
    for (const Format& f : std::vector<Format>{{0.85, "L0.85"},
                                               {1.15, "C0.85"},
                                               {0.999, "1.00"},
                                               {2.4, "0.00"},
                                               {-0.3, "0.00"},
                                               {1.5, "C0.50"},
                                               {0.5, "L0.50"},
                                               {0, "0.00"}})
        EXPECT_EQ(Rules::FormatPowerFactorValue(f.value), QString::fromLatin1(f.text)) << f.value;
    struct Parse {
        const char* text;
        double value;
    };
    // Parsing mirrors the "C" side back: "C0.85" is 2 - 0.85 = 1.15, and a lone "C" counts as 2 -
    // 0. A number without a letter is taken as it stands, like one with "L", and the letter may be
    // small.
    for (const Parse& p : std::vector<Parse>{
             {"L0.85", 0.85}, {"C0.85", 1.15}, {"0.85", 0.85}, {"1.00", 1}, {"C", 2}, {"", 0}, {"l0.5", 0.5}})
        EXPECT_NEAR(Rules::ParsePowerFactorValue(QString::fromLatin1(p.text)), p.value, 1e-12) << p.text;
    // Both ends are left out because 0.00 and 1.00 carry no letter and could not return the text
    // they came from. The "C" half also shows that the subtraction from 2, inexact in binary,
    // never shifts a hundredth.
    for (int hundredths = 1; hundredths < 100; ++hundredths) {
        const QString l = QStringLiteral("L0.%1").arg(hundredths, 2, 10, QLatin1Char('0'));
        const QString c = QStringLiteral("C0.%1").arg(hundredths, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(Rules::FormatPowerFactorValue(Rules::ParsePowerFactorValue(l)), l);
        EXPECT_EQ(Rules::FormatPowerFactorValue(Rules::ParsePowerFactorValue(c)), c);
    }
}

TEST(RealTimeChartRules, TimeLabelsShowTheStoredWallClock)
{
    // 2026-03-08 14:05:09 UTC, stored as the wall clock of a zone 5 hours behind: 09:05:09.
    const qint64 unixMs = QDateTime(QDate(2026, 3, 8), QTime(14, 5, 9), Qt::UTC).toMSecsSinceEpoch();
    // The offset goes into the number itself, 5 * 3600 seconds less here, so TimeLabel gets no
    // zone and must not apply the computer's own.
    const double seconds = Rules::ChartSeconds(unixMs, -5);
    const QString label = Rules::TimeLabel(seconds);
    EXPECT_TRUE(label.startsWith(QStringLiteral("Sun "))) << label.toStdString();
    EXPECT_TRUE(label.endsWith(QStringLiteral(" 9:05:09"))) << label.toStdString();
    // Chart seconds are not Unix seconds: at the Unix epoch, with no offset, the count already
    // stands at 2082844800.
    EXPECT_EQ(Rules::ChartSeconds(0, 0), 2082844800.0);
}

} // namespace
} // namespace lumo::ui::main
