#pragma once

#include "meters/MeterPulseSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

// The rules of the pulse input editor, kept apart from its widgets: the unit names and their
// values, the flow meter templates, how numbers are read and shown, the conversion factor and
// the two texts of what one pulse-count increment is worth. Pure functions; any thread.
namespace lumo::ui::meterinfo::PulseEditorRules {

// The nine unit rows of the unit selectors, in their order.
QStringList UnitRows();
// The unit value of a unit name (letter case ignored; "100 Cubic Feet" is CCF); none when the
// name is not one of the nine.
std::optional<qint64> UnitOf(const QString& name);

// A flow meter template: the unit of both selectors and the worth of one pulse.
struct Template {
    QString Name;
    QString Unit;
    double PulseValue = 0;
};
// The template rows of the menu: the fourteen flow meters, then "Custom".
QStringList TemplateRows();
// The template of a menu row; none for "Custom" or a row outside the menu.
std::optional<Template> TemplateAt(int row);
// The menu row of a stored template name (letter case ignored); "Custom" for any other name.
int TemplateRowOf(const QString& templateName);

// A whole number with grouping, else up to eight decimals, in the user's locale.
QString FormatNumber(double value);
// A number as the user's locale writes it (grouping included); 0 for text that is not one.
double ReadNumber(const QString& text);
// The ratio as the ratio field shows it: whole, without grouping.
QString RatioText(double ratio);
// A ratio text the field keeps; any other (empty, 0, not a number) becomes "1".
bool RatioAccepted(const QString& text);

// The input and output units of the settings: an unknown input unit makes both cubic feet, an
// unknown output unit makes the output cubic feet.
std::pair<qint64, qint64> Units(const meters::MeterPulseSettings& settings);
// The factor that turns one input unit into output units.
double ConversionFactor(const meters::MeterPulseSettings& settings);
// "1 US Gallon =": the caption of the conversion factor.
QString ConvertToCaption(const QString& inputUnit);

// The two texts of one pulse-count increment: "1 Travex Pulse Increment = 1 gal x 1000 = 1000 US
// Gallons" (the pulse value as typed, times the ratio as typed) and the converted amount.
struct AmountTexts {
    QString Actual;
    QString Converted;
};
AmountTexts Amounts(const meters::MeterPulseSettings& settings, const QString& pulseValueText,
                    const QString& ratioText);

}  // namespace lumo::ui::meterinfo::PulseEditorRules
