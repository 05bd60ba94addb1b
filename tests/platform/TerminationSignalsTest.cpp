#include "platform/TerminationSignals.h"

#include "support/TestEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

using lumo::platform::TerminationSignals;

// Each request to end arrives in the event loop as its signal number, in order, and the
// process goes on running.
TEST(TerminationSignals, EachSignalReachesTheEventLoopInOrder)
{
    TerminationSignals termination;
    ASSERT_TRUE(termination.IsActive());
    QSignalSpy requested(&termination, &TerminationSignals::Requested);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(SIGHUP), 0);
    ASSERT_EQ(std::raise(SIGINT), 0);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return requested.count() == 3; }));
    EXPECT_EQ(requested.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(requested.at(1).at(0).toInt(), SIGHUP);
    EXPECT_EQ(requested.at(2).at(0).toInt(), SIGINT);

    // Only one object owns the handlers at a time.
    TerminationSignals second;
    EXPECT_FALSE(second.IsActive());
}
