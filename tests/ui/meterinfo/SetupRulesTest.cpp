// The Setup panel's rules, as tables of cases without a window.
#include "ui/meterinfo/SetupRules.h"

#include "support/QtPrinters.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

namespace lumo::ui::meterinfo::test {
namespace {

TEST(SetupRules, ReadIntervalRowsStartAtTheShortestAllowedInterval)
{
    struct Case {
        qint64 minimum;
        QStringList texts;
        QList<qint64> tags;
    } cases[] = {
        {1,
         {"Disabled", "Every 1 Second", "Every 5 Seconds", "Every 10 Seconds", "Every 30 Seconds", "Every 1 Minute",
          "Every 5 Minutes", "Every 15 Minutes", "Every 30 Minutes", "Every 1 Hour", "Every 12 Hours", "Every 24 Hours"},
         {-1, 1, 5, 10, 30, 60, 300, 900, 1800, 3600, 43200, 86400}},
        {60,
         {"Disabled", "Every 1 Minutes", "Every 5 Minutes", "Every 15 Minutes", "Every 30 Minutes", "Every 1 Hour",
          "Every 12 Hours", "Every 24 Hours"},
         {-1, 60, 300, 900, 1800, 3600, 43200, 86400}},
        {7, {"Disabled", "Every 7 Seconds", "Every 10 Seconds", "Every 30 Seconds"}, {-1, 7, 10, 30}},
        {90, {"Disabled", "Every 1 Minutes", "Every 5 Minutes"}, {-1, 90, 300}},
        {86400, {"Disabled", "Every 24 Hours"}, {-1, 86400}},
        {100000, {"Disabled", "Every 27 Hours"}, {-1, 100000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum);
        const auto rows = SetupRules::ReadIntervalRows(c.minimum);
        QStringList texts;
        QList<qint64> tags;
        for (const auto& row : rows) {
            texts << row.text;
            tags << row.seconds;
        }
        EXPECT_EQ(texts.mid(0, c.texts.size()), c.texts);
        EXPECT_EQ(tags.mid(0, c.tags.size()), c.tags);
        if (c.minimum == 1 || c.minimum == 60 || c.minimum >= 86400) {
            EXPECT_EQ(texts.size(), c.texts.size());
        }
    }
}

TEST(SetupRules, UserKeysHoldLettersAndDigitsWithAtLeastOneLetter)
{
    EXPECT_EQ(SetupRules::RemoveInvalidApiKeyChars(QStringLiteral(" Ab-12_c\tÄ9 ")), QStringLiteral("Ab12c9"));
    for (const char* good : {"a", "Ab12", "1b"})
        EXPECT_TRUE(SetupRules::IsAcceptableApiKey(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "1234", "ab-12", "ab 12"})
        EXPECT_FALSE(SetupRules::IsAcceptableApiKey(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(SetupRules::MaskedKey(QStringLiteral("Secret12")).contains(QStringLiteral("Secret")));
}

TEST(SetupRules, NumberTemplateExplanationNamesTheTemplates)
{
    const QString lead =
        QStringLiteral("Please use the meter number that is laser etched onto the face of the meter under the LCD screen.");
    EXPECT_EQ(SetupRules::NumberTemplatesExplanation(QStringLiteral("M"), {}), lead);
    EXPECT_EQ(SetupRules::NumberTemplatesExplanation(QStringLiteral("M"), {"0003********"}),
              lead + QStringLiteral(" M meter numbers look like 0003********."));
    EXPECT_EQ(SetupRules::NumberTemplatesExplanation(QStringLiteral("M"), {"a", "b"}),
              lead + QStringLiteral(" M meter numbers look like a or b."));
    EXPECT_EQ(SetupRules::NumberTemplatesExplanation(QStringLiteral("M"), {"a", "b", "c"}),
              lead + QStringLiteral(" M meter numbers look like a, b, or c."));
    EXPECT_EQ(SetupRules::ValidMeterNumber(QStringLiteral("2147483647")), 2147483647);
    EXPECT_EQ(SetupRules::ValidMeterNumber(QStringLiteral("2147483648")), 0);
    EXPECT_EQ(SetupRules::ValidMeterNumber(QStringLiteral("abc")), 0);
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
