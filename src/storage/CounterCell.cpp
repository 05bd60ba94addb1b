/*
 * Turns an unsigned 64-bit counter into a database cell and back, so that Read returns the value
 * Write was given, whichever form Write chose.
 */
#include "storage/CounterCell.h"

#include <QByteArray>
#include <QtEndian>

#include <cmath>

namespace lumo::storage::CounterCell {

namespace {

constexpr qint64 kExactDoubleLimit = qint64(1) << 53;

std::optional<quint64> Truncated(double value)
{
    // The upper bound is excluded because 2^63 does not fit a qint64, while -2^63 does; converting
    // a double outside that range is undefined.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return std::nullopt;
    return quint64(qint64(std::trunc(value)));
}

}  // namespace

QVariant Write(quint64 value, bool realColumn)
{
    const qint64 bits = qint64(value);
    // 2^64-1 has the signed form -1 and stays an integer even in a real column; 2^53+1 becomes a
    // blob there.
    if (!realColumn || (bits <= kExactDoubleLimit && bits >= -kExactDoubleLimit))
        return QVariant(bits);
    QByteArray bytes(8, '\0');
    qToBigEndian<quint64>(value, bytes.data());
    return QVariant(bytes);
}

std::optional<quint64> Read(const QVariant& cell)
{
    if (!cell.isValid() || cell.isNull())
        return 0;
    switch (cell.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = cell.toByteArray();
        if (bytes.size() != 8)
            return std::nullopt;
        return qFromBigEndian<quint64>(bytes.constData());
    }
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return cell.toULongLong();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Bool:
        return quint64(cell.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return Truncated(cell.toDouble());
    case QMetaType::QString: {
        const QString text = cell.toString().trimmed();
        bool ok = false;
        // Parsed as an integer first, because a double would round digits beyond 2^53; "-1" gives
        // 2^64-1, while "9223372036854775808" fails here and is then out of range as a double.
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return quint64(whole);
        const double number = text.toDouble(&ok);
        return ok ? Truncated(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace lumo::storage::CounterCell
