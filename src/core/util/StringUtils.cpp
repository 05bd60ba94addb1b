/*
 * Cuts, formats, joins, splits and randomly builds texts, returning new values and leaving the
 * arguments alone. DoubleToString trims what NumberPattern gives for a pattern built here;
 * JoinFromInts and SplitToInt turn integer lists into text and back. Only Random keeps state
 * between calls.
 */
#include "core/util/StringUtils.h"

#include "core/util/NumberPattern.h"
#include "core/util/StringExtensions.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <mutex>
#include <random>

namespace lumo::core::StringUtils {

// A count of the whole length or more gives an empty text, zero or less the text unchanged;
// "abcde" with 2 gives "abc".
QString Chop(const QString& text, qint64 count)
{
    if (text.size() - count <= 0)
        return {};
    if (count <= 0)
        return text;
    return text.left(text.size() - count);
}

QString DoubleToString(double value, qint64 decimals, bool grouping)
{
    return DoubleToString(value, decimals, grouping, NumberPattern::SeparatorMode::Locale);
}

QString DoubleToString(double value, qint64 decimals, bool grouping, NumberPattern::SeparatorMode mode)
{
    QString pattern = grouping ? QStringLiteral("-0,.") : QStringLiteral("-0.");
    pattern += QString(qAbs(decimals), QLatin1Char('0'));
    QString text = NumberPattern::Format(value, pattern, mode);
    const QString separator =
        mode == NumberPattern::SeparatorMode::Locale ? QLocale().decimalPoint() : QStringLiteral(".");
    // With decimals -3, "1.500" becomes "1.5", and "2.000" becomes "2." and loses its separator
    // below. Without a separator the zeros belong to the whole number, as in "100".
    if (decimals < 0 && text.contains(separator)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
    }
    if (text.endsWith(separator))
        text.chop(separator.size());
    return text;
}

QString JoinFromInts(const QList<qint64>& values, const QString& separator)
{
    QStringList texts;
    for (qint64 value : values)
        texts << QString::number(value);  // every digit: no trip through a double
    return texts.join(separator);
}

QString Random(qint64 count, const QString& alphabet)
{
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    if (count <= 0 || alphabet.isEmpty())
        return {};
    QString result;
    result.reserve(count);
    // Each draw changes the shared generator, so the lock covers the loop.
    std::lock_guard lock(mutex);
    std::uniform_int_distribution<qsizetype> pick(1, alphabet.size());
    for (qint64 i = 0; i < count; ++i)
        result += alphabet.at(pick(generator) - 1);
    return result;
}

QString ReplaceControlCharacters(const QString& text, const QString& replacement)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        // Tabs and line breaks count too; an empty replacement drops them.
        if (c.unicode() < 32)
            result += replacement;
        else
            result += c;
    }
    return result;
}

QList<qint64> SplitToInt(const QString& text, const QString& separator)
{
    QList<qint64> values;
    // Splitting an empty text would give one empty piece, and so one value instead of none.
    if (text.isEmpty())
        return values;
    for (const QString& piece : text.split(separator))
        values << StringExtensions::StringToInteger(piece);
    return values;
}

}  // namespace lumo::core::StringUtils
