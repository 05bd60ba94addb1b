/*
 * Checks the number and text helpers: pattern formatting, number reading, padding and cutting, hex
 * dumps, integer lists, and the words for booleans and exceptions. Pattern formatting is checked
 * twice, against literal texts and against ReferenceFormat, a plain restatement of the rules, over
 * some two thousand values in three locales. The default locale is state shared by the whole
 * process: ScopedLocale changes it for a block, and the expected texts outside such blocks count
 * on US English separators.
 */
#include "core/util/IntegerExtensions.h"
#include "core/util/NumberPattern.h"
#include "core/util/StringExtensions.h"
#include "core/util/StringUtils.h"

#include "support/QtPrinters.h"

#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace lumo::core {
namespace {

using NumberPattern::SeparatorMode;

// Sets the default locale for the test's lifetime.
struct ScopedLocale {
    // A QLocale made without arguments takes the default of that moment, so the scope has to begin
    // before the call under test.
    explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    // Sets US English, not the locale found at the start: an inner scope's end would also undo an
    // outer one.
    ~ScopedLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST(NumberPatternTest, PatternsInFixedMode)
{
    struct Case {
        double value;
        const char* pattern;
        const char* expected;
    };
    // The sign is judged after rounding: -0.001 with "-0.00" is "0.00", without a minus. "+0"
    // writes a plus for 5 and a minus for -5, and a comma anywhere, even last as in "-0,", turns
    // on grouping.
    const Case cases[] = {
        {42.6, "-0", "43"},       {-3, "-0", "-3"},         {7, "0000", "0007"},     {2, "0.00", "2.00"},
        {1234567.891, "#,##0.00", "1,234,567.89"},          {3.14159, "0.00", "3.14"}, {12345, "0", "12345"},
        {2.5, "0.##", "2.5"},     {-0.001, "-0.00", "0.00"}, {5, "+0", "+5"},         {-5, "+0", "-5"},
        {1.5, "-0.00000", "1.50000"}, {1000, "-0,", "1,000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberPattern::Format(c.value, c.pattern, SeparatorMode::Fixed), c.expected) << c.pattern;
    EXPECT_EQ(NumberPattern::Format(std::nan(""), "0.00", SeparatorMode::Fixed), "NaN");

    ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(NumberPattern::Format(1234567.891, "#,##0.00", SeparatorMode::Locale), "1.234.567,89");
    EXPECT_EQ(NumberPattern::Format(1234567.891, "#,##0.00", SeparatorMode::Fixed), "1,234,567.89");
    // Still under the German default: this call writes a point all the same.
    EXPECT_EQ(DoubleExtensions::DoubleToString(3.14159, "0.00"), "3.14");
}

// The straightforward text-by-text form of the pattern rules: what Format must agree with.
QString ReferenceFormat(double value, const QString& pattern, SeparatorMode mode)
{
    // NaN and the infinities leave before the pattern is looked at, so they get no padding,
    // grouping or plus sign.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    const QLocale locale;
    const QString decimalSeparator = mode == SeparatorMode::Fixed ? QStringLiteral(".") : locale.decimalPoint();
    const QString groupSeparator = mode == SeparatorMode::Fixed ? QStringLiteral(",") : locale.groupSeparator();

    const qsizetype point = pattern.indexOf(QLatin1Char('.'));
    const QString integerPattern = point < 0 ? pattern : pattern.left(point);
    const QString decimalPattern = point < 0 ? QString() : pattern.mid(point + 1);
    // Both kinds of place set the precision to round to; they differ later, when trailing zeros
    // are dropped. "0.0#" rounds to two decimals.
    const qsizetype decimals = decimalPattern.count(QLatin1Char('0')) + decimalPattern.count(QLatin1Char('#'));
    const qsizetype minimumIntegerDigits = integerPattern.count(QLatin1Char('0'));
    const bool grouping = pattern.contains(QLatin1Char(','));

    // Round half away from zero at the number of decimals, through the decimal text of the value.
    QString digits = QString::number(std::fabs(value), 'f', int(decimals));
    {
        // 2.675 is stored slightly below its decimal value, so its text at two decimals would be
        // 2.67. Scaled it becomes 267.5, which rounds to 268 and gives 2.68.
        const double scaled = std::fabs(value) * std::pow(10.0, double(decimals));
        const double rounded = std::round(scaled);
        // From 1e15 on the text made directly from the value stays. That also covers a scaling
        // that overflows: the largest double times 100 is infinite and fails this test.
        if (std::fabs(rounded) < 1e15)
            digits = QString::number(rounded / std::pow(10.0, double(decimals)), 'f', int(decimals));
    }
    QString integerDigits = decimals > 0 ? digits.left(digits.indexOf(QLatin1Char('.'))) : digits;
    QString fraction = decimals > 0 ? digits.mid(digits.indexOf(QLatin1Char('.')) + 1) : QString();
    // Looks at the rounded digits, not at the value, so that a small negative number that rounds
    // to zero loses its minus.
    const bool isZero = integerDigits.count(QLatin1Char('0')) == integerDigits.size()
                        && fraction.count(QLatin1Char('0')) == fraction.size();
    const bool negative = value < 0 && !isZero;

    // Padding comes before grouping, so the added zeros are counted in the groups of three.
    while (integerDigits.size() < minimumIntegerDigits)
        integerDigits.prepend(QLatin1Char('0'));
    if (integerDigits == QStringLiteral("0") && minimumIntegerDigits == 0 && !fraction.isEmpty())
        integerDigits.clear();  // "#.00" writes .50
    if (grouping) {
        // Goes from the right, so an insertion doesn't shift the places still to come. Stopping
        // above 0 keeps a separator from the front: 123456 gets one at 3 and none at 0, giving
        // 123,456.
        for (qsizetype i = integerDigits.size() - 3; i > 0; i -= 3)
            integerDigits.insert(i, groupSeparator);
    }
    // Trailing zero decimals at "#" positions are left out.
    for (qsizetype i = decimalPattern.size() - 1, kept = fraction.size(); i >= 0 && kept > 0; --i) {
        // Characters other than "0" and "#" are passed over. With "0.0#+", 2.5 has the fraction
        // "50": the plus is skipped, "#" drops the zero, and "0" ends the loop, leaving "5".
        const QChar c = decimalPattern.at(i);
        if (c == QLatin1Char('0'))
            break;
        if (c == QLatin1Char('#')) {
            if (fraction.endsWith(QLatin1Char('0'))) {
                fraction.chop(1);
                --kept;
            } else {
                break;
            }
        }
    }
    QString number = integerDigits;
    // The separator depends on the pattern's point, not on decimals being left: 7 with "0.##" is
    // "7.".
    if (point >= 0)
        number += decimalSeparator + fraction;
    if (number.isEmpty())
        number = QStringLiteral("0");

    // Signs stand where the pattern puts them: before or after the digits.
    const qsizetype minus = pattern.indexOf(QLatin1Char('-'));
    const qsizetype plus = pattern.indexOf(QLatin1Char('+'));
    const qsizetype signAt = minus >= 0 ? minus : plus;
    QString sign;
    // A negative number gets its minus even if the pattern names no sign. A plus in the pattern
    // goes before zero too, as zero is not negative.
    if (negative)
        sign = QStringLiteral("-");
    else if (plus >= 0)
        sign = QStringLiteral("+");
    if (sign.isEmpty())
        return number;
    const qsizetype firstDigit = pattern.indexOf(QRegularExpression(QStringLiteral("[0#.,]")));
    // A sign goes behind the number if it stands after the first digit place, point or comma: -5
    // with "0-" is "5-". A pattern without a sign falls through to the front.
    if (signAt >= 0 && firstDigit >= 0 && signAt > firstDigit)
        return number + sign;
    return sign + number;
}

TEST(NumberPatternTest, AgreesWithTheTextByTextRulesOnAwkwardValues)
{
    // Includes patterns with signs at the end, none or only a point. In "-9999999999" the 9s are
    // not digit places, so it asks for no padding and no decimals.
    const char* const patterns[] = {"0.00", "-0.00", "-0", "-0.0", "-0,", "-0,.0#", "-0.", "-0.00000", "#.00",
                                    "#,##0.00", "0.##", "+0", "0-", "0.0#+", "0000", "#", "-0,.00", "-9999999999", "#.##", "", "."};
    std::vector<double> values{0.0, -0.0, 0.5, -0.5, 0.005, -0.005, 0.125, 2.675, 1.005, 1234567.891, -1234567.891,
                               999.995, 0.049999, 1e15, 999999999999999.0, 1e16, -1e20, 123456789012.345,
                               5e-324, 1.7976931348623157e308, 0.1 + 0.2, 1e-7, -42.6, 7, 1000, 0.001,
                               std::nan(""), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    // The fixed seed draws the same numbers on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-1, 1);
    // Powers up to 16 put values on both sides of the 1e15 limit in ReferenceFormat.
    std::uniform_int_distribution<int> exponent(-8, 16);
    for (int i = 0; i < 2000; ++i)
        values.push_back(spread(random) * std::pow(10.0, exponent(random)));
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::French, QLocale::France)}) {
        ScopedLocale scoped(locale);
        for (const char* pattern : patterns) {
            // The bytes of a pattern read once are the fixed mode's text, after what `out` held.
            const NumberPattern::FixedPattern once{QString::fromLatin1(pattern)};
            for (double value : values) {
                for (SeparatorMode mode : {SeparatorMode::Fixed, SeparatorMode::Locale})
                    ASSERT_EQ(NumberPattern::Format(value, pattern, mode), ReferenceFormat(value, pattern, mode))
                        << pattern << " " << qPrintable(QString::number(value, 'g', 17)) << " "
                        << qPrintable(locale.name());
                QByteArray out("x");
                once.Append(out, value);
                // toLatin1 loses nothing: the fixed mode's text is digits, signs, point, comma, or
                // the words NaN and INF.
                ASSERT_EQ(out, "x" + ReferenceFormat(value, pattern, SeparatorMode::Fixed).toLatin1()) << pattern;
            }
        }
    }
}

TEST(NumberPatternTest, WholeNumbersWithoutAPatternKeepTheirFifteenDigitText)
{
    std::mt19937_64 random(11);
    std::vector<double> values{0.0, -0.0, 1, -1, 2190, 1e14, -1e14, 999999999999999.0, 1e15, -1e15, 1e16, 2.5, -0.5};
    // Draws whole numbers from -1e15 to just below 1e15, all of which a double holds exactly. At
    // 1e15 the fifteen-digit form changes to an exponent, 1e+15, so the listed values stand on
    // both sides of that change.
    for (int i = 0; i < 5000; ++i)
        values.push_back(double(qint64(random() % 2000000000000000ULL) - 1000000000000000LL));
    for (double value : values)
        EXPECT_EQ(DoubleExtensions::DoubleToString(value), QString::number(value, 'g', 15))
            << qPrintable(QString::number(value, 'g', 17));
}

TEST(NumberPatternTest, NumberReading)
{
    struct Case {
        const char* text;
        double value;
        qint64 integer;
    };
    // Reading takes the number at the start and stops at what doesn't belong to it, so the comma
    // ends "1,234" at 1. Text with no number there is 0, and the integer form cuts toward zero:
    // -7.9 gives -7.
    const Case cases[] = {{"12abc", 12, 12}, {"abc", 0, 0}, {"", 0, 0}, {"-7.9", -7.9, -7}, {"1,234", 1, 1},
                          {"3.9", 3.9, 3}, {"+4", 4, 4}, {"5.", 5, 5}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(StringExtensions::StringToDouble(c.text), c.value) << c.text;
        EXPECT_EQ(StringExtensions::StringToInteger(c.text), c.integer) << c.text;
    }
}

TEST(StringExtensionsTest, TestsCutsAndPadding)
{
    using namespace StringExtensions;
    EXPECT_FALSE(IsEmailAddressValid("a@b"));
    // The check is a loose one: a point and an @ are enough here, while "a@b" has no point and is
    // refused.
    EXPECT_TRUE(IsEmailAddressValid(".@"));
    EXPECT_FALSE(IsEmailAddressValid(""));
    EXPECT_EQ(PadLeft("7", 3, "0"), "007");
    // The whole pad is put in once for each missing character: two are missing, so "ab" comes
    // twice and the result is longer than the width of 3.
    EXPECT_EQ(PadLeft("7", 3, "ab"), "abab7");
    EXPECT_EQ(PadLeft("1234", 3, "0"), "1234");
    EXPECT_EQ(PadLeft("7", 3, ""), "7");
    EXPECT_EQ(Quote(""), "\"\"");
    // The start is compared without regard to case.
    EXPECT_TRUE(StringStartsWith("Notification_Meter", "NOTIFICATION"));
    EXPECT_FALSE(StringEndsWith("ab", "xab"));
    EXPECT_TRUE(StringEndsWith("ab", ""));
    EXPECT_EQ(RemoveInvalidFileNameCharacters("Meter: 12:3"), "Meter 123");
    // A count at or past the length empties the text, and zero or a negative count leaves it as it
    // is.
    for (const auto& [count, expected] : std::vector<std::pair<qint64, QString>>{{1, "ab"}, {3, ""}, {5, ""}, {0, "abc"}, {-1, "abc"}}) {
        EXPECT_EQ(TrimRight("abc", count), expected);
        EXPECT_EQ(StringUtils::Chop("abc", count), expected);
    }
}

TEST(StringExtensionsTest, HexDumps)
{
    using namespace StringExtensions;
    EXPECT_EQ(ToHex(QByteArray("\x01\xAB\xFF", 3)), "01ABFF");
    EXPECT_EQ(ToHex(QString()), "");
    EXPECT_EQ(ToHexSpaced(QByteArray("\x01\x02\x03", 3)), "01 02 03 ");
    const QByteArray sixteen(16, '\x11');
    const QString line = ToHexSpaced(sixteen);
    // Each byte takes three characters, two digits and a space, but after the sixteenth a line
    // break stands in for the space: 48 characters with 15 spaces.
    EXPECT_EQ(line.size(), 16 * 3);
    EXPECT_TRUE(line.endsWith("11\n"));
    EXPECT_EQ(line.count(' '), 15);
    EXPECT_EQ(ToHexSpaced(sixteen + QByteArray(1, '\x22')), line + "22 ");
    EXPECT_EQ(ToHexSpaced(QByteArray()), "");
}

TEST(StringUtilsTest, NumbersListsAndControlCharacters)
{
    using namespace StringUtils;
    // A negative count of decimals is an upper limit, with trailing zeros and a bare point left
    // out; a positive one is exact, so 2 with 1 is "2.0" below.
    EXPECT_EQ(DoubleToString(2.5, -3, false), "2.5");
    EXPECT_EQ(DoubleToString(2, -3, false), "2");
    EXPECT_EQ(DoubleToString(0, -3, false), "0");
    EXPECT_EQ(DoubleToString(2.6, 0, false), "3");
    EXPECT_EQ(DoubleToString(2, 1, false), "2.0");
    EXPECT_EQ(DoubleToString(1000, -2, true), "1,000");
    EXPECT_EQ(DoubleToString(1234.5, -2, true), "1,234.5");
    EXPECT_EQ(DoubleToString(0.126, -2, false), "0.13");
    {
        ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(DoubleToString(1000, -2, false), "1000");
        EXPECT_EQ(DoubleToString(2.5, 2, false), "2,50");
        // The fixed mode (numbers of files) keeps "." and "," whatever the settings.
        const auto fixed = NumberPattern::SeparatorMode::Fixed;
        EXPECT_EQ(DoubleToString(2.5, -3, false, fixed), "2.5");
        EXPECT_EQ(DoubleToString(2.0, -3, false, fixed), "2");
        EXPECT_EQ(DoubleToString(-10.505, -2, false, fixed), "-10.51");
        EXPECT_EQ(DoubleToString(1234.5, -2, true, fixed), "1,234.5");
        EXPECT_EQ(DoubleToString(2.5, 2, false, fixed), "2.50");
    }
    EXPECT_EQ(JoinFromInts({1, -2, 3}, ","), "1,-2,3");
    EXPECT_EQ(JoinFromInts({}, ","), "");
    // 9007199254740993 is 2^53 + 1, which a double can't hold; a way through double would end in
    // 992.
    EXPECT_EQ(JoinFromInts({9007199254740993LL, std::numeric_limits<qint64>::min()}, ","),
              "9007199254740993,-9223372036854775808");  // beyond 2^53
    // An empty or unreadable piece becomes 0 and keeps its place, so positions still match the
    // text. An empty text, though, gives no elements, not a single 0.
    EXPECT_EQ(SplitToInt("1,2,,x,4", ","), QList<qint64>({1, 2, 0, 0, 4}));
    EXPECT_TRUE(SplitToInt("", ",").isEmpty());
    EXPECT_EQ(SplitToInt(JoinFromInts({5, -6}, ";"), ";"), QList<qint64>({5, -6}));
    EXPECT_EQ(ReplaceControlCharacters("a\tb\n", "_"), "a_b_");
    // 0x7F stays, although tab and line feed are taken out.
    EXPECT_EQ(ReplaceControlCharacters("a\tb\n\x7f", ""), "ab\x7f");

    const QString alphabet = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    EXPECT_EQ(Random(0, alphabet), "");
    const QString drawn = Random(20, alphabet);
    // Checked first and fatally, since the loop below would pass on an empty text.
    ASSERT_EQ(drawn.size(), 20);
    for (const QChar c : drawn)
        EXPECT_TRUE(alphabet.contains(c));
}

TEST(IntegerExtensionsTest, WrapTextsAndBooleans)
{
    qint64 value = std::numeric_limits<qint64>::max();
    // Signed overflow is undefined in C++, so the wrap from the largest to the smallest value must
    // be made by Increase and can't be left to a plain signed addition.
    IntegerExtensions::Increase(value, 1);
    EXPECT_EQ(value, std::numeric_limits<qint64>::min());
    EXPECT_EQ(IntegerExtensions::IntegerToString(qint64(-5)), "-5");
    EXPECT_EQ(IntegerExtensions::IntegerToString(quint64(0)), "0");
    EXPECT_EQ(DoubleExtensions::DoubleToString(std::nan(""), "0"), "NaN");
    EXPECT_EQ(DoubleExtensions::DoubleToString(-0.25), "-0.25");
    EXPECT_EQ(BooleanExtensions::ToStringOpenClosed(false), "Closed");
    EXPECT_EQ(BooleanExtensions::ToStringOnOff(true), "On");
    EXPECT_EQ(BooleanExtensions::ToStringForwardReverse(false), "Reverse");
    // A null pointer is allowed and has a text of its own.
    EXPECT_EQ(RuntimeExceptionExtensions::ExceptionType(nullptr), "Unknown Exception");
    const InvalidArgumentException failure("x");
    // The type's name is told in full, its namespaces joined by points in place of "::".
    EXPECT_EQ(RuntimeExceptionExtensions::ExceptionType(&failure), "lumo.core.InvalidArgumentException");
}

}  // namespace
}  // namespace lumo::core
