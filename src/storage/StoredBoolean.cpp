/*
 * Reads a database value as a Boolean: null first, then by its numeric type, and last as text
 * holding a word or a number.
 */
#include "storage/StoredBoolean.h"

namespace lumo::storage {

bool StoredBoolean(const QVariant& value)
{
    if (value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong() != 0;
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    // "0.0" parses to zero and reads false, "2" reads true; "yes" does not parse and reads false.
    bool number = false;
    const double numeric = text.toDouble(&number);
    return number && numeric != 0.0;
}

} // namespace lumo::storage
