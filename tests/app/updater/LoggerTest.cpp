/*
 * Runs the updater's log through one life in a temporary folder: messages before it is turned on,
 * stamped lines while it is on, a new run, a refused path and no path at all. The logger's state
 * is static, so the test resets it at both ends and the steps build on each other in order. What
 * was logged is judged by reading the file back through a second handle while the logger still
 * holds its own.
 */
#include "app/updater/Logger.h"

#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace lumo::app {
namespace {

QStringList Lines(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(UpdaterLog, WritesStampedLinesOnlyWhenOnAndStartsAfreshEachRun)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Vantrel-Lumo_LogFile.txt"));
    Logger::Reset();
    // With this mask a plainly created file would come out as 0644, so the 0600 below must come
    // from the logger itself.
    const test::ScopedUmask umask(022);
    ASSERT_TRUE(Logger::SetLogFile(file));
    EXPECT_EQ(test::ModeOf(file), 0600);
    Logger::Log(QStringLiteral("before turning on"));  // dropped
    Logger::TurnOn();
    // The stamp has no milliseconds, so the lower bound below is cut to the whole second:
    // 10:00:00.700 becomes 10:00:00.
    const QDateTime before = QDateTime::currentDateTime();
    Logger::Log(QStringLiteral("Download started: ünïcode"));
    Logger::LogDoesFileExist(std::nullopt);
    Logger::LogDoesFileExist(file);
    Logger::LogDoesFileExist(dir.filePath(QStringLiteral("absent.zip")));
    Logger::Log(QStringLiteral("two\nlines"));
    const QStringList lines = Lines(file);  // flushed: readable before anything closes the file
    // One download line, three file lines and two from the message with a line break; the message
    // logged before TurnOn is missing.
    ASSERT_EQ(lines.size(), 6) << lines.join(QLatin1Char('|')).toStdString();
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} "));
    // The sixth line continues the fifth message and has no stamp of its own.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(stamp.match(lines[i]).hasMatch()) << lines[i].toStdString();
    // Local time, year-month-day.
    const QDateTime written = QDateTime::fromString(lines[0].left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(written.isValid());
    // Written between `before` and now, to the second.
    EXPECT_GE(written, before.addMSecs(-before.time().msec()));
    EXPECT_LE(written, QDateTime::currentDateTime());
    // The stamp takes 19 characters and a blank, so the text starts at 20.
    EXPECT_EQ(lines[0].mid(20), QStringLiteral("Download started: ünïcode"));
    EXPECT_EQ(lines[1].mid(20), QStringLiteral("File is nil"));
    EXPECT_EQ(lines[2].mid(20), QStringLiteral("File: %1 - Exists").arg(file));
    EXPECT_EQ(lines[3].mid(20), QStringLiteral("File: %1 - Does Not Exist").arg(dir.filePath(QStringLiteral("absent.zip"))));
    EXPECT_EQ(lines[4].mid(20), QStringLiteral("two"));
    EXPECT_EQ(lines[5], QStringLiteral("lines"));

    // The next run's file starts empty; a folder that cannot hold it is refused.
    ASSERT_TRUE(Logger::SetLogFile(file));
    EXPECT_TRUE(Lines(file).isEmpty());
    EXPECT_FALSE(Logger::SetLogFile(dir.filePath(QStringLiteral("no/such/folder/log.txt"))));
    Logger::Log(QStringLiteral("nowhere"));
    // A refused path also lets go of the earlier file: the message does not fall back into it.
    EXPECT_TRUE(Lines(file).isEmpty());
    Logger::Reset();
    // Before a log file is set nothing is written either.
    Logger::TurnOn();
    Logger::Log(QStringLiteral("no file yet"));
    Logger::Reset();
}

}  // namespace
}  // namespace lumo::app
