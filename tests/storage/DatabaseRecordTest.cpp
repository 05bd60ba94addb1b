#include "storage/DatabaseRecord.h"

#include <gtest/gtest.h>

namespace lumo::storage::test {
namespace {

// A column set twice under names that differ in letter case keeps its first place and name and
// takes the later value; look-ups ignore letter case.
TEST(DatabaseRecord, ColumnsAreFoundWhateverTheirLetterCase)
{
    struct Case {
        const char* label;
        std::vector<std::pair<QString, QVariant>> assigned;
        std::vector<std::pair<QString, QVariant>> expected;
    } cases[] = {
        {"distinct", {{"Id", 1}, {"MeterId", 2}}, {{"Id", 1}, {"MeterId", 2}}},
        {"same name again", {{"Id", 1}, {"MeterId", 2}, {"Id", 3}}, {{"Id", 3}, {"MeterId", 2}}},
        {"other letter case", {{"MeterNumber", 7}, {"Date", "d"}, {"METERNUMBER", 8}, {"meternumber", 9}},
         {{"MeterNumber", 9}, {"Date", "d"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DatabaseRecord record;
        for (const auto& [name, value] : c.assigned)
            record.SetColumn(name, value);
        EXPECT_EQ(record.Columns(), c.expected);
        for (const auto& [name, value] : c.expected) {
            EXPECT_TRUE(record.HasColumn(name.toLower()));
            EXPECT_EQ(record.Value(name.toUpper()), value);
        }
        EXPECT_FALSE(record.HasColumn(QStringLiteral("Missing")));
        EXPECT_FALSE(record.Value(QStringLiteral("Missing")).isValid());
    }
}

}  // namespace
}  // namespace lumo::storage::test
