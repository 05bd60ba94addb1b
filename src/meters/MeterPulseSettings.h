#pragma once

#include <QString>

namespace lumo::meters {

// Naming, units and conversion of one pulse input. Its text form (ToString) is a compact JSON
// object with the members "ConversionFactor", "InputUnit", "OutputUnit", "PulseName",
// "PulseValue", "TemplateName" in that order; it is the stored form of the meter columns
// Pulse1Settings to Pulse3Settings.
class MeterPulseSettings final {
public:
    MeterPulseSettings() = default;
    explicit MeterPulseSettings(const QString& name) : PulseName(name) {}
    static MeterPulseSettings CreateDefault(const QString& name) { return MeterPulseSettings(name); }

    // From the text form, starting from zero numbers and empty texts. An empty text sets nothing;
    // a text that is not a JSON object, or lacks a member, throws UnsupportedFormatException after
    // the members before the missing one were taken.
    static MeterPulseSettings FromString(const QString& text);

    double InputAmount(double count, qint64 ratio) const;
    double OutputAmount(double count, qint64 ratio) const;
    QString ToString() const;
    // True when the units differ (letter case ignored).
    bool HasConversion() const;

    QString PulseName = QStringLiteral("Unnamed Pulse");
    double PulseValue = 1.0;
    QString InputUnit = QStringLiteral("US Gallon");
    QString OutputUnit = QStringLiteral("US Gallon");
    double ConversionFactor = 1.0;
    QString TemplateName = QStringLiteral("Custom");
};

// Volume units of pulse inputs: factors through the cubic meter, names and abbreviations.
namespace VolumeConversion {
enum Units : qint64 {
    CubicFeet = 0,
    CubicInches = 1,
    CubicMeters = 2,
    USPints = 3,
    USQuarts = 4,
    USGallons = 5,
    Milliliters = 6,
    Liters = 7,
    CCF = 8,
};
double InputFactor(qint64 unit);   // cubic meters in one unit; 0 outside the enumeration
double OutputFactor(qint64 unit);  // units in one cubic meter; 0 outside the enumeration
double Convert(double value, qint64 from, qint64 to);
QString UnitString(double value, qint64 unit);
QString AbbreviatedString(double value, qint64 unit);
}  // namespace VolumeConversion

}  // namespace lumo::meters
