#include "core/tasks/StopFlag.h"

#include <gtest/gtest.h>

namespace lumo::core {
namespace {

// The stop of the e-mail sends keeps WorkStop's contract: asked, it is seen and it interrupts
// what set an interrupt; an interrupt set once it was asked is refused; cleared, new work goes on.
TEST(StopFlag, AskInterruptsAndClearLetsNewWorkGoOn)
{
    StopFlag stop;
    EXPECT_FALSE(stop.IsCancelled());
    int interrupted = 0;
    ASSERT_TRUE(stop.SetInterrupt([&] { ++interrupted; }));
    stop.Ask();
    EXPECT_TRUE(stop.IsCancelled());
    EXPECT_EQ(interrupted, 1);
    EXPECT_FALSE(stop.SetInterrupt([&] { ++interrupted; }));
    EXPECT_TRUE(stop.SetInterrupt({})) << "clearing an interrupt is always taken";
    stop.Ask();
    EXPECT_EQ(interrupted, 1) << "a cleared interrupt is not called";

    stop.Clear();
    EXPECT_FALSE(stop.IsCancelled());
    EXPECT_TRUE(stop.SetInterrupt([&] { ++interrupted; }));
}

} // namespace
} // namespace lumo::core
