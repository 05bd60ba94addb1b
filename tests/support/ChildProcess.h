#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace lumo::test {

// For a test whose work changes its process for good (the program's end stops the keychain for
// the rest of the process): the test runs itself again in a child process of the test executable,
// with the environment variable `role` set to "1" there. True in the child, which then does the
// test's work; in the parent it runs the child, fails the test with the child's output unless the
// child passed, and is false.
inline bool RunsInAChild(const char* role)
{
    if (qEnvironmentVariable(role) == QLatin1String("1"))
        return true;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(role), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    // The bound only keeps a child that hangs from holding up the run.
    const bool ended = child.waitForStarted(60000) && child.waitForFinished(110000);
    if (!ended) {
        child.kill();
        child.waitForFinished(60000);
    }
    const QByteArray output = child.readAll();
    EXPECT_TRUE(ended) << "the child did not end\n" << output.toStdString();
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << "the child ran no test\n" << output.toStdString();
    return false;
}

}  // namespace lumo::test
