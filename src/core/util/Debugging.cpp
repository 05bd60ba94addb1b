/*
 * Turns a list of variants into one line of text for the debug log. Log hands its values to
 * VariantArrayToString, which asks PieceOf for the text of each value and joins the pieces from
 * left to right. PieceOf tests for nil first, then the built-in types, then Date, and last any
 * type that converts to a string, so an earlier test wins over a later one. No state is kept
 * between calls.
 */
#include "core/util/Debugging.h"

#include "core/util/Date.h"
#include "core/util/NumberPattern.h"
#include "core/util/StringExtensions.h"

#include <QColor>
#include <QDateTime>
#include <QDebug>

namespace lumo::core::Debugging {

QString Hex(quint64 value, qint64 width)
{
    QString text = QString::number(value, 16).toUpper();
    // `width` is a minimum: Hex(10, 2) gives "0A", while Hex(256, 2) stays "100".
    while (text.size() < width)
        text.prepend(QLatin1Char('0'));
    return text;
}

void Log(const QVariantList& values)
{
#ifndef NDEBUG
    qDebug().noquote() << VariantArrayToString(QStringLiteral(" "), values);
#else
    Q_UNUSED(values);
#endif
}

namespace {
QString PieceOf(const QVariant& value)
{
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return QStringLiteral("NIL");
    // Limited to pointer types, because isNull is also true for a null QString, which should come
    // out as empty text and not as NIL.
    if ((value.metaType().flags() & (QMetaType::IsPointer | QMetaType::PointerToQObject)) && value.isNull())
        return QStringLiteral("NIL");
    switch (value.typeId()) {
    case QMetaType::Int:
        return NumberPattern::Format(value.toInt(), QStringLiteral("-0"), NumberPattern::SeparatorMode::Locale);
    case QMetaType::Float:
    case QMetaType::Double:
        return NumberPattern::Format(value.toDouble(), QStringLiteral("-0.00000"), NumberPattern::SeparatorMode::Locale);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QColor: {
        // Our colours carry opacity; the text carries the transparency byte (255 - opacity).
        const QColor color = value.value<QColor>();
        QString text = QStringLiteral("&c") + Hex(quint64(color.red()), 2) + Hex(quint64(color.green()), 2)
                       + Hex(quint64(color.blue()), 2);
        // Opaque red gives "&cFF0000"; with alpha 127 the transparency is 255 - 127 = 128, giving
        // "&cFF000080".
        const int transparency = 255 - color.alpha();
        if (transparency != 0)
            text += Hex(quint64(transparency), 2);
        return text;
    }
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        return Date::FromDateTime(dateTime).SQLDateTime();
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    default:
        break;
    }
    // Date gets its type id at run time, so it cannot be a case label above.
    if (value.metaType() == QMetaType::fromType<Date>())
        return value.value<Date>().SQLDateTime();
    if (value.canConvert<QString>())
        return value.toString();
    return QStringLiteral("<") + QString::fromLatin1(value.typeName()) + QStringLiteral(">");
}
}  // namespace

QString VariantArrayToString(const QString& separator, const QVariantList& values)
{
    QString result;
    for (const QVariant& value : values) {
        const QString piece = PieceOf(value);
        // Empty pieces leave no gap of their own: "a", "", "b" joined by a space grows as "a", "a
        // ", "a b".
        if (result.isEmpty())
            result = piece;
        else if (StringExtensions::StringEndsWith(result, separator) || StringExtensions::StringStartsWith(piece, separator))
            result += piece;
        else
            result += separator + piece;
    }
    return result;
}

}  // namespace lumo::core::Debugging
