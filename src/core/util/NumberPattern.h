#pragma once

#include "core/util/ByteWriter.h"

#include <QByteArray>
#include <QString>

// The number patterns ("0", "#", ".", ",", "-", "+") that every part of the system formats
// numbers with, and the number reading of a text. Any thread.
namespace lumo::core::NumberPattern {

// Fixed: "." decimal and "," grouping separators. Locale: those of the user's number settings
// (QLocale()).
enum class SeparatorMode { Fixed, Locale };

// Writes `value` with `pattern`: decimals from the "0"/"#" positions after ".", at least as many
// integer digits as "0" positions before it, grouping in threes when the pattern holds ",", a
// sign where "-" (negative only) or "+" (always) stands. Halfway values round away from zero; a
// negative value under a pattern without a sign character is written with a leading minus; a
// value that rounds to zero has no minus sign. NaN gives "NaN", infinities "INF"/"-INF".
QString Format(double value, const QString& pattern, SeparatorMode mode);

// A pattern read once, for writing many numbers with it in fixed mode: Append writes the bytes
// of Format(value, pattern, SeparatorMode::Fixed) (ASCII) without making a text per number.
class FixedPattern {
public:
    explicit FixedPattern(const QString& pattern);
    void Append(QByteArray& out, double value) const;
    void Append(ByteWriter& out, double value) const;
    // The same, then trailing zero decimals and a trailing "." left out (at most N decimals).
    void AppendTrimmed(QByteArray& out, double value) const;
    void AppendTrimmed(ByteWriter& out, double value) const;

private:
    qsizetype mPoint = -1;          // place of the first "."
    int mDecimals = 0;              // "0" and "#" after it
    int mOptionalDecimals = 0;      // "#" after the last "0" after it: trailing zeros left out
    int mMinimumIntegerDigits = 0;  // "0" before it
    bool mGrouping = false;         // a "," anywhere
    bool mPlus = false;             // a "+" anywhere
    bool mSignAfterDigits = false;  // the sign character stands after the first digit place
    friend QString Format(double, const QString&, SeparatorMode);
};

// The longest leading decimal number (optional sign, digits, optional "." and digits) of the
// text; 0 when the text does not begin with a number. Leading white space is not skipped.
double ReadNumber(const QString& text);

}  // namespace lumo::core::NumberPattern
