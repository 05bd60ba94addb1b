#include "ui/meterinfo/PulseEditorRules.h"

#include "core/util/NumberPattern.h"

#include <QLocale>

#include <cmath>

namespace lumo::ui::meterinfo::PulseEditorRules {

namespace VolumeUnits = meters::VolumeConversion;

namespace {

const struct {
    const char* Name;
    qint64 Value;
} kUnits[] = {
    {"US Gallon", VolumeUnits::USGallons},     {"US Quart", VolumeUnits::USQuarts},
    {"US Pint", VolumeUnits::USPints},         {"Liter", VolumeUnits::Liters},
    {"Milliliter", VolumeUnits::Milliliters},  {"Cubic Meter", VolumeUnits::CubicMeters},
    {"Cubic Foot", VolumeUnits::CubicFeet},    {"Cubic Inch", VolumeUnits::CubicInches},
    {"CCF", VolumeUnits::CCF},
};

const struct {
    const char* Name;
    const char* Unit;
    double PulseValue;
} kTemplates[] = {
    {"Flow Meter A", "Cubic Foot", 1},     {"Flow Meter B", "Cubic Foot", 1},     {"Flow Meter C", "Cubic Foot", 0.1},
    {"Flow Meter D", "Cubic Foot", 0.1},   {"Flow Meter E", "Cubic Foot", 0.01},  {"Flow Meter F", "Cubic Foot", 0.01},
    {"Flow Meter G", "Cubic Foot", 0.01},  {"Flow Meter H", "Cubic Meter", 0.01}, {"Flow Meter I", "Cubic Foot", 0.1},
    {"Flow Meter J", "Cubic Meter", 0.01}, {"Flow Meter K", "Cubic Foot", 0.1},   {"Flow Meter L", "Cubic Meter", 0.01},
    {"Flow Meter M", "Cubic Foot", 0.1},   {"Flow Meter N", "Cubic Foot", 0.01},
};

const QString kIncrement = QStringLiteral("1 Travex Pulse Increment = ");

}  // namespace

QStringList UnitRows()
{
    QStringList rows;
    for (const auto& unit : kUnits)
        rows << QString::fromLatin1(unit.Name);
    return rows;
}

std::optional<qint64> UnitOf(const QString& name)
{
    for (const auto& unit : kUnits)
        if (name.compare(QLatin1String(unit.Name), Qt::CaseInsensitive) == 0)
            return unit.Value;
    if (name.compare(QLatin1String("100 Cubic Feet"), Qt::CaseInsensitive) == 0)
        return VolumeUnits::CCF;
    return std::nullopt;
}

QStringList TemplateRows()
{
    QStringList rows;
    for (const auto& row : kTemplates)
        rows << QString::fromLatin1(row.Name);
    rows << QStringLiteral("Custom");
    return rows;
}

std::optional<Template> TemplateAt(int row)
{
    if (row < 0 || row >= static_cast<int>(std::size(kTemplates)))
        return std::nullopt;
    const auto& chosen = kTemplates[row];
    return Template{QString::fromLatin1(chosen.Name), QString::fromLatin1(chosen.Unit), chosen.PulseValue};
}

int TemplateRowOf(const QString& templateName)
{
    const QStringList rows = TemplateRows();
    for (int row = 0; row < rows.size(); ++row)
        if (rows.at(row).compare(templateName, Qt::CaseInsensitive) == 0)
            return row;
    return static_cast<int>(rows.size()) - 1;
}

QString FormatNumber(double value)
{
    using core::NumberPattern::SeparatorMode;
    if (std::floor(value) == value)
        return core::NumberPattern::Format(value, QStringLiteral("-0,"), SeparatorMode::Locale);
    return core::NumberPattern::Format(value, QStringLiteral("-0,.0#######"), SeparatorMode::Locale);
}

double ReadNumber(const QString& text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text, &ok);
    return ok ? value : 0.0;
}

QString RatioText(double ratio)
{
    return core::NumberPattern::Format(ratio, QStringLiteral("###0"), core::NumberPattern::SeparatorMode::Locale);
}

bool RatioAccepted(const QString& text)
{
    return core::NumberPattern::ReadNumber(text) > 0;
}

std::pair<qint64, qint64> Units(const meters::MeterPulseSettings& settings)
{
    const std::optional<qint64> input = UnitOf(settings.InputUnit);
    if (!input)
        return {VolumeUnits::CubicFeet, VolumeUnits::CubicFeet};
    return {*input, UnitOf(settings.OutputUnit).value_or(VolumeUnits::CubicFeet)};
}

double ConversionFactor(const meters::MeterPulseSettings& settings)
{
    const auto [input, output] = Units(settings);
    return VolumeUnits::Convert(1.0, input, output);
}

QString ConvertToCaption(const QString& inputUnit)
{
    return QStringLiteral("1 ") + inputUnit + QStringLiteral(" =");
}

AmountTexts Amounts(const meters::MeterPulseSettings& settings, const QString& pulseValueText,
                    const QString& ratioText)
{
    const auto [input, output] = Units(settings);
    const qint64 ratio = static_cast<qint64>(std::trunc(ReadNumber(ratioText)));
    return {kIncrement + VolumeUnits::AbbreviatedString(ReadNumber(pulseValueText), input) + QStringLiteral(" x ") +
                ratioText + QStringLiteral(" = ") + VolumeUnits::UnitString(settings.InputAmount(1.0, ratio), input),
            kIncrement + VolumeUnits::UnitString(settings.OutputAmount(1.0, ratio), output)};
}

}  // namespace lumo::ui::meterinfo::PulseEditorRules
