#include "core/util/IntegerExtensions.h"

#include "core/trace/Logog.h"
#include "core/util/NumberPattern.h"

#include <cmath>

namespace lumo::core::IntegerExtensions {

void Increase(qint64& variable, qint64 amount)
{
    variable = qint64(quint64(variable) + quint64(amount));
}

QString IntegerToString(qint64 value)
{
    return QString::number(value);  // the pattern "-0" in fixed mode, exact for every 64-bit value
}

QString IntegerToString(quint64 value)
{
    return QString::number(value);
}

}  // namespace lumo::core::IntegerExtensions

namespace lumo::core::DoubleExtensions {

QString DoubleToString(double value, const QString& pattern)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (pattern.isEmpty()) {
        // A whole number below 10^15 has the same 15-digit text as its integer: written as one,
        // which is many times quicker.
        if (value == std::trunc(value) && std::fabs(value) < 1e15 && !(value == 0 && std::signbit(value)))
            return QString::number(qint64(value));
        return QString::number(value, 'g', 15);
    }
    return NumberPattern::Format(value, pattern, NumberPattern::SeparatorMode::Fixed);
}

}  // namespace lumo::core::DoubleExtensions

namespace lumo::core::BooleanExtensions {
QString ToStringForwardReverse(bool value) { return value ? QStringLiteral("Forward") : QStringLiteral("Reverse"); }
QString ToStringOnOff(bool value) { return value ? QStringLiteral("On") : QStringLiteral("Off"); }
QString ToStringOpenClosed(bool value) { return value ? QStringLiteral("Open") : QStringLiteral("Closed"); }
}  // namespace lumo::core::BooleanExtensions

namespace lumo::core::RuntimeExceptionExtensions {
QString ExceptionType(const std::exception* exception)
{
    const QString name = Logog::Type(exception);
    return name.isEmpty() ? QStringLiteral("Unknown Exception") : name;
}
}  // namespace lumo::core::RuntimeExceptionExtensions
