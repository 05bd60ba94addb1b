#pragma once

#include <QStringView>

namespace lumo::preferences {

// Reading numbers the way stored preference texts hold them.
class NumberText final {
public:
    // The decimal number at the start of `text` (after any blanks): an optional sign, digits, an
    // optional full stop with a fraction and an optional exponent. Reading stops at the first
    // character that does not fit; a text that begins with no number reads as 0.
    static double LeadingNumber(QStringView text);
    // The leading number truncated toward zero. A plain whole number within the 64-bit range is
    // read exactly; others go through a double (and saturate at the 64-bit limits).
    static qint64 LeadingInteger(QStringView text);
};

}  // namespace lumo::preferences
