#pragma once

#include "core/util/RuntimeException.h"

#include <QString>

#include <exception>

namespace lumo::core::IntegerExtensions {
// Adds with 64-bit two's-complement wrap-around.
void Increase(qint64& variable, qint64 amount);
QString IntegerToString(qint64 value);
QString IntegerToString(quint64 value);
}  // namespace lumo::core::IntegerExtensions

namespace lumo::core::DoubleExtensions {
// Fixed-mode pattern formatting; an empty pattern gives the short general form. NaN gives "NaN".
QString DoubleToString(double value, const QString& pattern = {});
}  // namespace lumo::core::DoubleExtensions

namespace lumo::core::BooleanExtensions {
QString ToStringForwardReverse(bool value);
QString ToStringOnOff(bool value);
QString ToStringOpenClosed(bool value);
}  // namespace lumo::core::BooleanExtensions

namespace lumo::core::RuntimeExceptionExtensions {
// The exception's full class name ("lumo.core.IOException"); "Unknown Exception" without one.
QString ExceptionType(const std::exception* exception);
}  // namespace lumo::core::RuntimeExceptionExtensions
