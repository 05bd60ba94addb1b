#pragma once

#include "support/SpawnedProgram.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace lumo::test {

// Runs the running test again in a child process of the test executable, with the environment
// variable `role` set to `value` there, and answers what the child wrote (its standard output and
// error); fails the test unless the child passed. The child is started as a SpawnedProgram, so
// that ThreadSanitizer keeps checking the parent's starting thread.
inline QByteArray RunTestInAChild(const char* role, const QString& value)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    SpawnedProgram child(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=%1.%2")
             .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))},
        SpawnedProgram::Errors::WithOutput, {QString::fromLatin1(role) + QLatin1Char('=') + value});
    // Its output is read as it comes, so that a full pipe never holds it up. The bound only keeps
    // a child that hangs from holding up the run.
    QByteArray output;
    const QDeadlineTimer bound(110000);
    bool ended = false;
    while (child.Started() && !(ended = !child.Running()) && !bound.hasExpired()) {
        output += child.ReadAvailable();
        QThread::msleep(5);
    }
    output += child.ReadAvailable();
    EXPECT_TRUE(child.Started()) << "the child did not start";
    EXPECT_TRUE(ended) << "the child did not end\n" << output.toStdString();
    EXPECT_EQ(child.ExitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << "the child ran no test\n" << output.toStdString();
    return output;
}

// For a test whose work changes its process for good (the program's end stops the keychain for
// the rest of the process): the test runs itself again in a child process (RunTestInAChild), with
// `role` set to "1" there. True in the child, which then does the test's work; in the parent it
// runs the child, and is false.
inline bool RunsInAChild(const char* role)
{
    if (qEnvironmentVariable(role) == QLatin1String("1"))
        return true;
    RunTestInAChild(role, QStringLiteral("1"));
    return false;
}

}  // namespace lumo::test
