/*
 * Checks that new UUIDs are random ones of version 4, written in upper case, and that reading a
 * text back gives an equal value. Reading accepts either letter case and the null value, and
 * throws for other forms.
 */
#include "core/util/JVQUUID.h"
#include "core/util/RuntimeException.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace lumo::core {
namespace {

TEST(JVQUUIDTest, NewUuidsAreVersion4AndRoundTrip)
{
    const JVQUUID uuid;
    const QString text = uuid.StringValue();
    ASSERT_EQ(text.size(), 36);
    EXPECT_EQ(text, text.toUpper());
    for (int i : {8, 13, 18, 23})
        EXPECT_EQ(text.at(i), QLatin1Char('-'));
    // The first digit of the third group is the version. The first digit of the fourth holds the
    // variant, whose leading bits 10 allow only 8, 9, A and B.
    EXPECT_EQ(text.at(14), QLatin1Char('4'));
    EXPECT_TRUE(QStringLiteral("89AB").contains(text.at(19)));
    EXPECT_EQ(JVQUUID::FromString(text).Operator_Compare(uuid), 0);
    EXPECT_NE(JVQUUID(), JVQUUID());
}

TEST(JVQUUIDTest, NullAndCaseAndComparison)
{
    const QString nullText = "00000000-0000-0000-0000-000000000000";
    for (const QString& text : {QString(), nullText}) {
        // Null is the one exception to the version 4 rule: it is accepted and not refused.
        const JVQUUID null = JVQUUID::FromString(text);
        EXPECT_TRUE(null.IsNull());
        EXPECT_EQ(null.StringValue(), nullText);
        EXPECT_EQ(null.Operator_Compare(JVQUUID::CreateNull()), 0);
    }
    const QString lower = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
    const JVQUUID parsed = JVQUUID::FromString(lower);
    EXPECT_EQ(parsed.StringValue(), lower.toUpper());
    EXPECT_EQ(parsed.Operator_Compare(JVQUUID::FromString(lower.toUpper())), 0);
    // A null pointer sorts before any UUID, and the null UUID before a new one.
    EXPECT_EQ(parsed.Operator_Compare(nullptr), 1);
    EXPECT_EQ(JVQUUID::CreateNull().Operator_Compare(JVQUUID()), -1);
    EXPECT_EQ(QString("x") + parsed, "x" + lower.toUpper());
    EXPECT_EQ(parsed + QString("y"), lower.toUpper() + "y");
}

TEST(JVQUUIDTest, RejectsAnythingButVersion4Text)
{
    // Each text breaks one rule of a UUID that the test above accepts. Nothing is trimmed or
    // repaired first.
    const QStringList bad = {
        "1b4e28ba-2fa1-11d2-883f-0016d3cca427",    // version 1
        "{1b4e28ba-2fa1-41d2-883f-0016d3cca427}",  // braces
        "1b4e28ba2fa141d2883f0016d3cca427",        // no hyphens
        "1b4e28ba-2fa1-41d2-c83f-0016d3cca427",    // other variant
        " 1b4e28ba-2fa1-41d2-883f-0016d3cca427",   // blank
        "1b4e28ba-2fa1-41d2-883f-0016d3cca42",     // short
    };
    for (const QString& text : bad)
        EXPECT_THROW(JVQUUID::FromString(text), UnsupportedOperationException) << text.toStdString();
}

}  // namespace
}  // namespace lumo::core
