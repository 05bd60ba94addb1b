/*
 * Converts database cells held in QVariant to plain C++ values, and counters and booleans back to
 * cells. The numeric and boolean readers first switch on the most frequent types, then handle
 * null, the other numeric types and finally text. For them a null cell reads as zero or false,
 * while a cell that cannot be converted throws an exception naming the column. Byte reading builds
 * on integer reading, and counters are delegated to storage::CounterCell.
 */
#include "readings/MeterDataCells.h"

#include "core/util/RuntimeException.h"
#include "storage/CounterCell.h"

#include <QByteArray>

#include <cmath>
#include <optional>

namespace lumo::readings::MeterDataCells {

namespace {

// Being [[noreturn]], it can end a reader that has no value left to return. The cell text is cut
// to 64 characters to keep the message short.
[[noreturn]] void BadCell(const QVariant& cell, const char* column)
{
    throw core::TypeMismatchException(QStringLiteral("Column %1 holds a value of the wrong kind: %2")
                                          .arg(QString::fromLatin1(column), cell.toString().left(64)));
}

// Covers both a QVariant without a type and one that has a type but holds a null.
bool IsNull(const QVariant& cell) { return !cell.isValid() || cell.isNull(); }

bool IsIntegerType(const QVariant& cell)
{
    switch (cell.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool IsUnsignedType(const QVariant& cell)
{
    switch (cell.typeId()) {
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool IsRealType(const QVariant& cell)
{
    return cell.typeId() == QMetaType::Double || cell.typeId() == QMetaType::Float;
}

// Text that SQLite left as text in a numeric column: accepted only when it is a number.
std::optional<double> NumericText(const QVariant& cell)
{
    if (cell.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const double value = cell.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Parses without going through double, which keeps every digit: "9007199254740993" would come back
// from a double as 9007199254740992.
std::optional<qint64> IntegerText(const QVariant& cell)
{
    if (cell.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const qint64 value = cell.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

qint64 TruncateToInteger(double value, const QVariant& cell, const char* column)
{
    // Converting a double outside the qint64 range is undefined behaviour, so it is refused first,
    // as are NaN and infinity. The limits are 2^63 and -2^63: the upper one does not fit and is
    // excluded, the lower one fits and is allowed.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        BadCell(cell, column);
    return qint64(std::trunc(value));
}

}  // namespace

double ToDouble(const QVariant& cell, const char* column)
{
    // The kinds a page of readings holds, told by one look at the type.
    switch (cell.typeId()) {
    case QMetaType::Double:
        // Reads the stored value in place; the case label has already proved the type that the
        // cast needs.
        return *static_cast<const double*>(cell.constData());
    case QMetaType::LongLong:
        return double(*static_cast<const qint64*>(cell.constData()));
    case QMetaType::UnknownType:
        return 0.0;
    default:
        break;
    }
    if (IsNull(cell))
        return 0.0;
    if (IsRealType(cell) || IsIntegerType(cell) || IsUnsignedType(cell))
        return cell.toDouble();
    // Empty text is not a number, so unless the cell is null it ends in the exception and not as
    // 0.
    if (const auto value = NumericText(cell))
        return *value;
    BadCell(cell, column);
}

qint64 ToInteger(const QVariant& cell, const char* column)
{
    switch (cell.typeId()) {
    case QMetaType::LongLong:
        return *static_cast<const qint64*>(cell.constData());
    case QMetaType::UnknownType:
        return 0;
    default:
        break;
    }
    if (IsNull(cell))
        return 0;
    if (IsIntegerType(cell) || IsUnsignedType(cell))
        return cell.toLongLong();
    if (IsRealType(cell))
        return TruncateToInteger(cell.toDouble(), cell, column);
    // Integer text must be tried before numeric text to stay exact. "12.7" fails here, parses as a
    // double below and is cut towards zero to 12; "-12.7" gives -12.
    if (const auto value = IntegerText(cell))
        return *value;
    if (const auto value = NumericText(cell))
        return TruncateToInteger(*value, cell, column);
    BadCell(cell, column);
}

bool ToBoolean(const QVariant& cell, const char* column)
{
    switch (cell.typeId()) {
    case QMetaType::LongLong:
        return *static_cast<const qint64*>(cell.constData()) != 0;
    case QMetaType::UnknownType:
        return false;
    default:
        break;
    }
    if (IsNull(cell))
        return false;
    if (IsIntegerType(cell) || IsUnsignedType(cell))
        return cell.toLongLong() != 0;
    if (IsRealType(cell))
        return cell.toDouble() != 0.0;
    // Accepts true and false in any letter case, then numbers, so "0.0" is false and "2" is true.
    // Empty text counts as false here, unlike in the numeric readers; other words throw.
    if (cell.typeId() == QMetaType::QString) {
        const QString text = cell.toString().trimmed();
        if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0 || text.isEmpty())
            return false;
        if (const auto value = NumericText(cell))
            return *value != 0.0;
    }
    BadCell(cell, column);
}

// Takes no column name because it never reports a bad cell. Byte arrays are decoded as UTF-8,
// other types use QVariant's own text form.
QString ToText(const QVariant& cell)
{
    switch (cell.typeId()) {
    case QMetaType::QString:
        return *static_cast<const QString*>(cell.constData());
    case QMetaType::UnknownType:
        return {};
    default:
        break;
    }
    if (IsNull(cell))
        return {};
    if (cell.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(cell.toByteArray());
    return cell.toString();
}

quint8 ToByte(const QVariant& cell, const char* column)
{
    // Keeps the low eight bits instead of rejecting larger values: 300 becomes 44 and -1 becomes
    // 255.
    return quint8(quint64(ToInteger(cell, column)) & 0xFFu);
}

quint64 ToCounter(const QVariant& cell, const char* column)
{
    // An empty result from CounterCell means the cell holds no counter, and that becomes the
    // exception.
    if (const auto value = storage::CounterCell::Read(cell))
        return *value;
    BadCell(cell, column);
}

QVariant FromCounter(quint64 value, bool realColumn)
{
    return storage::CounterCell::Write(value, realColumn);
}

QVariant FromBoolean(bool value)
{
    // Stored as a qint64 of 1 or 0, the type that ToBoolean checks first.
    return QVariant(qint64(value ? 1 : 0));
}

}  // namespace lumo::readings::MeterDataCells
