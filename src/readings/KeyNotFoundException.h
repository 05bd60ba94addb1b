#pragma once

#include "core/util/RuntimeException.h"

namespace lumo::readings {

// A display key that no rule of a meter reading's value lookup answers.
class KeyNotFoundException : public core::RuntimeException {
public:
    explicit KeyNotFoundException(const QString& message, int errorNumber = 0,
                                  std::source_location where = std::source_location::current())
        : core::RuntimeException(message, errorNumber, where)
    {
    }
    QString TypeName() const override { return QStringLiteral("KeyNotFoundException"); }
};

}  // namespace lumo::readings
