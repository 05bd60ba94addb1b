#include "meters/LocalMeter.h"
#include "meters/MeterExt.h"

#include <gtest/gtest.h>

using namespace lumo::meters;

TEST(MeterListHelpers, NumbersTextAndComparison)
{
    EXPECT_EQ(MeterExt::MeterNumbersAsStr({}), "[]");
    auto five = LocalMeterV3::Create("A", 5, 11, QString(), -1);
    auto seven = LocalMeterV3::Create("B", 7, 11, QString(), -1);
    auto negative = LocalMeterV3::Create("C", -3, 11, QString(), -1);
    EXPECT_EQ(MeterExt::MeterNumbersAsStr({five, seven}), "[5, 7]");
    EXPECT_EQ(MeterExt::MeterNumbersAsStr({negative}), "[-3]");
    EXPECT_EQ(MeterExt::MeterNumCompare(*five, *seven), -1);
    EXPECT_EQ(MeterExt::MeterNumCompare(*seven, *five), 1);
    EXPECT_EQ(MeterExt::MeterNumCompare(*five, *LocalMeterV2::Create("D", 5, 1, QString(), -1)), 0);
}
