/*
 * Reads the number at the start of a text and ignores what follows it. ScanNumber finds where the
 * number lies, and both public methods convert just that piece.
 */
#include "preferences/NumberText.h"

#include <QString>

#include <cmath>
#include <limits>

namespace lumo::preferences {

namespace {

struct Scan {
    qsizetype start = 0;      // first character of the number (the sign, if any)
    qsizetype end = 0;        // one past its last character
    bool wholeOnly = true;    // no fraction and no exponent
    bool any = false;         // at least one digit
};

// Each optional part is tried with an index of its own and taken only when it holds digits, so
// "12e+" ends after 12. A full stop needs a digit on either side: "5." and ".5" are numbers, "."
// is none.
Scan ScanNumber(QStringView text)
{
    Scan scan;
    qsizetype at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    scan.start = at;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        ++at;
    qsizetype digits = 0;
    // isDigit also accepts the digits of other scripts, so the bound of 128 keeps to 0 to 9.
    while (at < text.size() && text[at].isDigit() && text[at].unicode() < 128) {
        ++at;
        ++digits;
    }
    if (at < text.size() && text[at] == u'.') {
        qsizetype fraction = at + 1;
        qsizetype fractionDigits = 0;
        while (fraction < text.size() && text[fraction].unicode() < 128 && text[fraction].isDigit()) {
            ++fraction;
            ++fractionDigits;
        }
        if (digits + fractionDigits > 0) {
            digits += fractionDigits;
            at = fraction;
            scan.wholeOnly = false;
        }
    }
    if (digits == 0) {
        scan.end = scan.start;
        return scan;
    }
    scan.any = true;
    if (at < text.size() && (text[at] == u'e' || text[at] == u'E')) {
        qsizetype exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == u'+' || text[exponent] == u'-'))
            ++exponent;
        qsizetype exponentDigits = 0;
        while (exponent < text.size() && text[exponent].unicode() < 128 && text[exponent].isDigit()) {
            ++exponent;
            ++exponentDigits;
        }
        if (exponentDigits > 0) {
            at = exponent;
            scan.wholeOnly = false;
        }
    }
    scan.end = at;
    return scan;
}

}  // namespace

double NumberText::LeadingNumber(QStringView text)
{
    const Scan scan = ScanNumber(text);
    if (!scan.any)
        return 0.0;
    bool ok = false;
    const double value = text.mid(scan.start, scan.end - scan.start).toString().toDouble(&ok);
    // A number too large for a double fails the conversion and reads as 0, not as infinity.
    return ok ? value : 0.0;
}

qint64 NumberText::LeadingInteger(QStringView text)
{
    const Scan scan = ScanNumber(text);
    if (!scan.any)
        return 0;
    const QString piece = text.mid(scan.start, scan.end - scan.start).toString();
    // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 would come back
    // changed. Whole numbers past 64 bits fail here and go on to the saturating path.
    if (scan.wholeOnly) {
        bool ok = false;
        const qint64 exact = piece.toLongLong(&ok);
        if (ok)
            return exact;
    }
    const double value = std::trunc(LeadingNumber(text));
    if (std::isnan(value))
        return 0;
    // As a double this limit rounds up to 2^63, one more than the largest qint64, so equality must
    // saturate too: casting 2^63 is undefined.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

}  // namespace lumo::preferences
