// The byte sizes the windows show, in each window's own words.
#include "core/util/ByteSizeText.h"

#include <gtest/gtest.h>

namespace lumo::core {
namespace {

TEST(ByteSizeText, EachStyleStepsAndRoundsAsItsWindowShows)
{
    const struct {
        ByteSizeStyle style;
        double bytes;
        const char* text;
    } cases[] = {
        // The database manager's list: steps of 1000, up to TB.
        {ByteSizeStyle::Decimal, 0, "0.00 B"},
        {ByteSizeStyle::Decimal, 999, "999.00 B"},
        {ByteSizeStyle::Decimal, 1000, "1.00 KB"},
        {ByteSizeStyle::Decimal, 1234567, "1.23 MB"},
        {ByteSizeStyle::Decimal, 999999, "1000.00 KB"},
        {ByteSizeStyle::Decimal, 1e15, "1000.00 TB"},
        // The history's attachment links: steps of 1024, whole, up to GB.
        {ByteSizeStyle::BinaryCompact, 0, "0b"},
        {ByteSizeStyle::BinaryCompact, 1023, "1023b"},
        {ByteSizeStyle::BinaryCompact, 1024, "1KB"},
        {ByteSizeStyle::BinaryCompact, 1535, "1KB"},
        {ByteSizeStyle::BinaryCompact, 1536, "2KB"},
        {ByteSizeStyle::BinaryCompact, 1048575, "1024KB"},
        {ByteSizeStyle::BinaryCompact, 1048576, "1MB"},
        {ByteSizeStyle::BinaryCompact, 2.0 * 1024 * 1024 * 1024 * 1024, "2048GB"},
        // The diagnostic upload's progress: steps of 1024, whole bytes and KB, up to GB.
        {ByteSizeStyle::BinaryBytesWord, 0, "0 bytes"},
        {ByteSizeStyle::BinaryBytesWord, 1023, "1023 bytes"},
        {ByteSizeStyle::BinaryBytesWord, 1024, "1 KB"},
        {ByteSizeStyle::BinaryBytesWord, 1600, "2 KB"},
        {ByteSizeStyle::BinaryBytesWord, 1048575, "1024 KB"},
        {ByteSizeStyle::BinaryBytesWord, 1048576, "1.00 MB"},
        {ByteSizeStyle::BinaryBytesWord, 1073741824, "1.00 GB"},
        {ByteSizeStyle::BinaryBytesWord, 5368709120, "5.00 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ByteSizeText(c.bytes, c.style), QString::fromLatin1(c.text)) << c.bytes;
}

} // namespace
} // namespace lumo::core
