// The end of every test ends the processes it left running, before its home goes: a process that
// went on would write into the home after it has gone.
#include "support/TestEnvironment.h"

#include <QProcess>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// A command line without the program's folder: the detached process is started by its full path.
QString WithoutFolder(const QString& commandLine)
{
    return commandLine.section(QLatin1Char('/'), -1);
}

// Whether `command` runs (started, not only forked: the shell's copy has the shell's command line).
bool Runs(const QString& command)
{
    for (const auto& descendant : lumo::test::RunningDescendants())
        if (WithoutFolder(descendant.commandLine) == command)
            return true;
    return false;
}

TEST(ProcessesLeftRunning, EachOneFailsTheTestAndIsEndedAlsoWhenItsParentHasGone)
{
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("301")}));
    // A child's own child, orphaned as its parent ends at once.
    QProcess parent;
    parent.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("(sleep 302 &); exit 0")});
    ASSERT_TRUE(parent.waitForFinished(lumo::test::kHangGuardMs));
    // A child with a child of its own, both running.
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("sh"),
                                        {QStringLiteral("-c"), QStringLiteral("sleep 303 & wait")}));
    ASSERT_TRUE(lumo::test::WaitUntil([] {
        return Runs(QStringLiteral("sleep 301")) && Runs(QStringLiteral("sleep 302")) &&
               Runs(QStringLiteral("sleep 303"));
    }));

    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        lumo::test::EndRunningDescendants();
    }
    ASSERT_EQ(failures.size(), 4);
    QStringList told;
    for (int i = 0; i < failures.size(); ++i) {
        EXPECT_TRUE(failures.GetTestPartResult(i).nonfatally_failed());
        told << WithoutFolder(QString::fromUtf8(failures.GetTestPartResult(i).message())
                                  .section(QStringLiteral("running: "), 1));
    }
    told.sort();
    EXPECT_EQ(told, QStringList({QStringLiteral("sh -c sleep 303 & wait"), QStringLiteral("sleep 301"),
                                 QStringLiteral("sleep 302"), QStringLiteral("sleep 303")}));
    EXPECT_TRUE(lumo::test::RunningDescendants().empty());
}

TEST(ProcessesLeftRunning, AProcessThatEndedIsNoFailure)
{
    QProcess child;
    child.start(QStringLiteral("true"), {});
    ASSERT_TRUE(child.waitForFinished(lumo::test::kHangGuardMs));
    EXPECT_TRUE(lumo::test::RunningDescendants().empty());
}

} // namespace
