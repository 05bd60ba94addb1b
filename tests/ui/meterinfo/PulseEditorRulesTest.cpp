// The pulse input editor's rules without a window: unit names, templates, number texts, the
// ratio field's check, the conversion factor and the two amount texts.
#include "ui/meterinfo/PulseEditorRules.h"

#include <gtest/gtest.h>

namespace lumo::ui::meterinfo::test {
namespace {

namespace PulseRules = PulseEditorRules;
namespace VolumeUnits = meters::VolumeConversion;

// Builds settings from plain values. The texts are read as UTF-8, and the template and pulse names
// keep their defaults, as no rule tested with these settings is checked against them.
meters::MeterPulseSettings Settings(const char* input, const char* output, double pulseValue, double factor)
{
    meters::MeterPulseSettings settings;
    settings.InputUnit = QString::fromUtf8(input);
    settings.OutputUnit = QString::fromUtf8(output);
    settings.PulseValue = pulseValue;
    settings.ConversionFactor = factor;
    return settings;
}

TEST(PulseEditorRules, UnitNames)
{
    // Comparing the whole list fixes the order of the rows as well as their spelling.
    EXPECT_EQ(PulseRules::UnitRows(), (QStringList{"US Gallon", "US Quart", "US Pint", "Liter", "Milliliter", "Cubic Meter",
                                              "Cubic Foot", "Cubic Inch", "CCF"}));
    // Names match in any case but must match whole: " Liter" fails on its leading space and "Cubic
    // Feet" on its plural. "100 Cubic Feet" is a second name for CCF that the rows above don't
    // offer, so a text can be valid without being a row.
    const struct {
        const char* name;
        std::optional<qint64> unit;
    } cases[] = {
        {"US Gallon", VolumeUnits::USGallons},    {"us gallon", VolumeUnits::USGallons},
        {"US Quart", VolumeUnits::USQuarts},      {"US Pint", VolumeUnits::USPints},
        {"LITER", VolumeUnits::Liters},           {"Milliliter", VolumeUnits::Milliliters},
        {"Cubic Meter", VolumeUnits::CubicMeters}, {"cubic FOOT", VolumeUnits::CubicFeet},
        {"Cubic Inch", VolumeUnits::CubicInches}, {"ccf", VolumeUnits::CCF},
        {"100 Cubic Feet", VolumeUnits::CCF},     {"100 cubic feet", VolumeUnits::CCF},
        {"gallons", std::nullopt},                {"", std::nullopt},
        {" Liter", std::nullopt},                 {"Cubic Feet", std::nullopt},
    };
    for (const auto& row : cases)
        EXPECT_EQ(PulseRules::UnitOf(QString::fromUtf8(row.name)), row.unit) << row.name;
}

TEST(PulseEditorRules, Templates)
{
    const QStringList rows = PulseRules::TemplateRows();
    // Fourteen templates at rows 0 to 13, then "Custom" at row 14. The assertion stops the test
    // before first() and last() could run on an empty list.
    ASSERT_EQ(rows.size(), 15);
    EXPECT_EQ(rows.first(), QStringLiteral("Flow Meter A"));
    EXPECT_EQ(rows.last(), QStringLiteral("Custom"));
    // "Custom" has a row but no template behind it, so row 14 gives nothing, just like the indexes
    // -1 and 15 outside the list.
    const struct {
        int row;
        const char* name;  // nullptr: no template
        const char* unit;
        double pulseValue;
    } cases[] = {
        {0, "Flow Meter A", "Cubic Foot", 1},     {2, "Flow Meter C", "Cubic Foot", 0.1},
        {6, "Flow Meter G", "Cubic Foot", 0.01},  {7, "Flow Meter H", "Cubic Meter", 0.01},
        {11, "Flow Meter L", "Cubic Meter", 0.01}, {13, "Flow Meter N", "Cubic Foot", 0.01},
        {14, nullptr, nullptr, 0},                {-1, nullptr, nullptr, 0},
        {15, nullptr, nullptr, 0},
    };
    for (const auto& row : cases) {
        const std::optional<PulseRules::Template> chosen = PulseRules::TemplateAt(row.row);
        // Must be an assertion: once it holds, a chosen template means that the expected texts
        // below aren't null pointers.
        ASSERT_EQ(chosen.has_value(), row.name != nullptr) << row.row;
        if (!chosen)
            continue;
        EXPECT_EQ(chosen->Name, QString::fromLatin1(row.name));
        EXPECT_EQ(chosen->Unit, QString::fromLatin1(row.unit));
        EXPECT_DOUBLE_EQ(chosen->PulseValue, row.pulseValue);
    }
    // The way back from a stored name to its row ignores case and needs the full name. What isn't
    // found, be it empty, unknown or only the beginning "Flow Meter", falls to row 14, "Custom".
    const struct {
        const char* stored;
        int row;
    } stored[] = {{"Flow Meter A", 0}, {"flow meter h", 7}, {"Flow Meter N", 13}, {"Custom", 14},
                  {"", 14},            {"Flow Meter Z", 14}, {"Flow Meter", 14}};
    for (const auto& row : stored)
        EXPECT_EQ(PulseRules::TemplateRowOf(QString::fromLatin1(row.stored)), row.row) << row.stored;
}

TEST(PulseEditorRules, NumberTextsAndTheRatioField)
{
    // Thousands are grouped and decimals stop at eight, so 3.785411784 becomes 3.78541178. A value
    // too small for eight decimals shows as "0.0", while a true zero shows as "0".
    const struct {
        double value;
        const char* text;
    } formats[] = {{1, "1"},          {1000, "1,000"},     {-2, "-2"},       {0.1, "0.1"},
                   {1234.5, "1,234.5"}, {3.785411784, "3.78541178"}, {0, "0"}, {0.000000001, "0.0"}};
    for (const auto& row : formats)
        EXPECT_EQ(PulseRules::FormatNumber(row.value), QString::fromLatin1(row.text)) << row.value;

    // Reading accepts the grouping that formatting writes. Text that isn't a number as a whole
    // gives 0: "12abc" doesn't read as 12.
    const struct {
        const char* text;
        double value;
    } reads[] = {{"1", 1}, {"1,000", 1000}, {"0.25", 0.25}, {"", 0}, {"abc", 0}, {"12abc", 0}, {"-3", -3}};
    for (const auto& row : reads)
        EXPECT_DOUBLE_EQ(PulseRules::ReadNumber(QString::fromLatin1(row.text)), row.value) << row.text;

    // The ratio is shown whole and without grouping, unlike FormatNumber, which turns 1000 into
    // "1,000".
    EXPECT_EQ(PulseRules::RatioText(250.4), QStringLiteral("250"));
    EXPECT_EQ(PulseRules::RatioText(1000), QStringLiteral("1000"));
    // The value decides, not the length: "0000" is refused because it is zero.
    const struct {
        const char* text;
        bool accepted;
    } ratios[] = {{"1", true}, {"9999", true}, {"0", false}, {"", false}, {"0000", false}, {"x", false}};
    for (const auto& row : ratios)
        EXPECT_EQ(PulseRules::RatioAccepted(QString::fromLatin1(row.text)), row.accepted) << row.text;
}

TEST(PulseEditorRules, ConversionFactor)
{
    // The factor comes from the two unit names. Every row passes a stored factor of 1, yet gallons
    // to liters gives 3.785411784. An unknown input also sets the output aside: "gallons" to
    // "Liter" gives 1, not the liters in a cubic foot.
    const struct {
        const char* input;
        const char* output;
        double factor;
    } cases[] = {
        {"US Gallon", "US Gallon", 1},
        {"US Gallon", "Liter", 3.785411784},
        {"Cubic Meter", "Liter", 1000},
        {"CCF", "Cubic Foot", 100},
        {"gallons", "Liter", 1},                 // an unknown input: cubic feet to cubic feet
        {"Cubic Meter", "barrels", 35.314666721488585},  // an unknown output: cubic feet
    };
    for (const auto& row : cases)
        EXPECT_NEAR(PulseRules::ConversionFactor(Settings(row.input, row.output, 1, 1)), row.factor, 1e-9)
            << row.input << " -> " << row.output;
    EXPECT_EQ(PulseRules::ConvertToCaption(QStringLiteral("US Gallon")), QStringLiteral("1 US Gallon ="));
}

TEST(PulseEditorRules, AmountTexts)
{
    // Actual is pulse value times whole ratio, and Converted is that times the factor: 1 x 1000 x
    // 3.78541178 = 3785.41178, shown with three decimals as 3785.412. For the typed ratio 2.9 the
    // sum uses 2, so 2 x 2 = 4.
    const struct {
        meters::MeterPulseSettings settings;
        const char* pulseValue;
        const char* ratio;
        const char* actual;
        const char* converted;
    } cases[] = {
        {Settings("US Gallon", "US Gallon", 1, 1), "1", "1000",
         "1 Travex Pulse Increment = 1 gal x 1000 = 1000 US Gallons", "1 Travex Pulse Increment = 1000 US Gallons"},
        {Settings("Cubic Foot", "Cubic Foot", 0.1, 1), "0.1", "1000",
         "1 Travex Pulse Increment = 0.1ft³ x 1000 = 100 Cubic Feet", "1 Travex Pulse Increment = 100 Cubic Feet"},
        {Settings("US Gallon", "Liter", 1, 3.78541178), "1", "1000",
         "1 Travex Pulse Increment = 1 gal x 1000 = 1000 US Gallons", "1 Travex Pulse Increment = 3785.412 Liters"},
        // The ratio's fraction is dropped from the amounts, kept in the text as typed.
        {Settings("Liter", "Liter", 2, 1), "2", "2.9", "1 Travex Pulse Increment = 2l x 2.9 = 4 Liters",
         "1 Travex Pulse Increment = 4 Liters"},
        // An unknown input unit shows both amounts in cubic feet.
        {Settings("gallons", "Liter", 1, 1), "1", "10", "1 Travex Pulse Increment = 1ft³ x 10 = 10 Cubic Feet",
         "1 Travex Pulse Increment = 10 Cubic Feet"},
    };
    for (const auto& row : cases) {
        // The ratio is handed over only as text, so its number has to be read from what was typed.
        const PulseRules::AmountTexts texts =
            PulseRules::Amounts(row.settings, QString::fromUtf8(row.pulseValue), QString::fromUtf8(row.ratio));
        // The expected texts hold the character ³, which takes two bytes in UTF-8. Reading them as
        // Latin-1 would make two characters of it and the comparison would fail.
        EXPECT_EQ(texts.Actual, QString::fromUtf8(row.actual)) << row.ratio;
        EXPECT_EQ(texts.Converted, QString::fromUtf8(row.converted)) << row.ratio;
    }
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
