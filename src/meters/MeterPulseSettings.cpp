/*
 * Reads and writes pulse settings as JSON, scales pulse counts into amounts, and converts and
 * prints volumes. FromString and ToString use the same six members, so text written by one is
 * accepted by the other. Volume conversion goes through cubic meters, with a unit given as its row
 * index, 0 to 8, in one fixed table.
 */
#include "meters/MeterPulseSettings.h"

#include "core/util/RuntimeException.h"

#include <QLocale>

#include <nlohmann/json.hpp>

#include <array>

namespace lumo::meters {

namespace {

// A value that is not a string is taken as its JSON text: 5 gives "5" and null gives "null". Only
// a missing member throws.
QString TakeText(const nlohmann::json& object, const char* member)
{
    if (!object.contains(member))
        throw core::UnsupportedFormatException(QStringLiteral("Missing member %1").arg(QLatin1String(member)));
    const auto& value = object.at(member);
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

double TakeNumber(const nlohmann::json& object, const char* member)
{
    if (!object.contains(member))
        throw core::UnsupportedFormatException(QStringLiteral("Missing member %1").arg(QLatin1String(member)));
    const auto& value = object.at(member);
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double number = QString::fromStdString(value.get<std::string>()).toDouble(&ok);
        if (ok)
            return number;
    }
    throw core::UnsupportedFormatException(QStringLiteral("Member %1 is not a number").arg(QLatin1String(member)));
}

// At most three decimals, trailing zeros and a trailing point dropped, no grouping.
QString FormatAmount(double value)
{
    QString text = QString::number(value, 'f', 3);
    // 100 goes from "100.000" to "100." and stops at the point, which keeps the zeros of the whole
    // part.
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A small negative such as -0.0004 rounds to "-0.000" and would otherwise print as "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

// Input is the cubic meters in one unit, Output the units in one cubic meter.
struct UnitRow {
    double Input;
    double Output;
    const char* Singular;
    const char* Plural;
    const char* Abbreviation;
};

const std::array<UnitRow, 9>& Units()
{
    // The row order is the unit numbering: add new rows at the end, or existing numbers change
    // meaning.
    static const std::array<UnitRow, 9> units{{
        {0.028316846592000004, 35.314666721488585, "Cubic Foot", "Cubic Feet", "ft\u00B3"},
        {1.6387064000000003e-05, 61023.744094732276, "Cubic Inch", "Cubic Inches", "in\u00B3"},
        {1, 1, "Cubic Meter", "Cubic Meters", "m\u00B3"},
        {0.000473176473, 2113.376418865187, "US Pint", "US Pints", "pt"},
        {0.000946352946, 1056.6882094325936, "US Quart", "US Quarts", "qt"},
        {0.003785411784, 264.1720523581484, "US Gallon", "US Gallons", " gal"},
        {0.000001, 1000000, "Milliliter", "Milliliters", "ml"},
        {0.001, 1000, "Liter", "Liters", "l"},
        {2.8316846592000005, 0.35314666721488586, "CCF", "CCF", "CCF"},
    }};
    return units;
}

const UnitRow* UnitOf(qint64 unit)
{
    // The sign is tested before the cast to size_t, which would turn a negative number into a huge
    // index.
    return unit >= 0 && unit < qint64(Units().size()) ? &Units()[size_t(unit)] : nullptr;
}

}  // namespace

MeterPulseSettings MeterPulseSettings::FromString(const QString& text)
{
    MeterPulseSettings settings;
    // Blanks whatever a new object starts with, so empty text yields empty settings.
    settings.PulseName.clear();
    settings.PulseValue = 0;
    settings.InputUnit.clear();
    settings.OutputUnit.clear();
    settings.ConversionFactor = 0;
    settings.TemplateName.clear();
    if (text.isEmpty())
        return settings;
    nlohmann::json object;
    try {
        // Text of spaces alone is not empty above; it is trimmed to nothing here, fails to parse
        // and throws.
        object = nlohmann::json::parse(text.trimmed().toStdString());
    } catch (const nlohmann::json::exception& failure) {
        throw core::UnsupportedFormatException(QString::fromUtf8(failure.what()));
    }
    if (!object.is_object())
        throw core::UnsupportedFormatException(QStringLiteral("The pulse settings are not a JSON object"));
    settings.ConversionFactor = TakeNumber(object, "ConversionFactor");
    settings.InputUnit = TakeText(object, "InputUnit");
    settings.OutputUnit = TakeText(object, "OutputUnit");
    settings.PulseName = TakeText(object, "PulseName");
    settings.PulseValue = TakeNumber(object, "PulseValue");
    settings.TemplateName = TakeText(object, "TemplateName");
    return settings;
}

double MeterPulseSettings::InputAmount(double count, qint64 ratio) const
{
    // With PulseValue 0.5, ratio 10 and count 4 this gives 20; OutputAmount with a factor of 2
    // gives 40.
    return PulseValue * double(ratio) * count;
}

double MeterPulseSettings::OutputAmount(double count, qint64 ratio) const
{
    return PulseValue * double(ratio) * count * ConversionFactor;
}

QString MeterPulseSettings::ToString() const
{
    // ordered_json writes members in the order they are set, so moving a line changes the text.
    nlohmann::ordered_json object;
    object["ConversionFactor"] = ConversionFactor;
    object["InputUnit"] = InputUnit.toStdString();
    object["OutputUnit"] = OutputUnit.toStdString();
    object["PulseName"] = PulseName.toStdString();
    object["PulseValue"] = PulseValue;
    object["TemplateName"] = TemplateName.toStdString();
    return QString::fromStdString(object.dump());
}

bool MeterPulseSettings::HasConversion() const
{
    // Compares the unit names only, ignoring case; the factor plays no part.
    return InputUnit.compare(OutputUnit, Qt::CaseInsensitive) != 0;
}

namespace VolumeConversion {

double InputFactor(qint64 unit)
{
    const UnitRow* row = UnitOf(unit);
    // An unknown unit gives 0, which makes Convert return 0 for a finite value.
    return row ? row->Input : 0.0;
}

double OutputFactor(qint64 unit)
{
    const UnitRow* row = UnitOf(unit);
    return row ? row->Output : 0.0;
}

double Convert(double value, qint64 from, qint64 to)
{
    // Avoids rounding through two factors; it also returns the value unchanged for an unknown unit
    // equal on both sides.
    if (from == to)
        return value;
    // 2 US gallons (5) to liters (7): 0.003785411784 * 2 * 1000 = 7.570823568.
    return InputFactor(from) * value * OutputFactor(to);
}

QString UnitString(double value, qint64 unit)
{
    const UnitRow* row = UnitOf(unit);
    const QString name = row ? QString::fromUtf8(value == 1.0 ? row->Singular : row->Plural) : QString();
    return FormatAmount(value) + QLatin1Char(' ') + name;
}

QString AbbreviatedString(double value, qint64 unit)
{
    const UnitRow* row = UnitOf(unit);
    // Adds no space of its own; an unknown unit leaves the bare number.
    return FormatAmount(value) + (row ? QString::fromUtf8(row->Abbreviation) : QString());
}

}  // namespace VolumeConversion

}  // namespace lumo::meters
