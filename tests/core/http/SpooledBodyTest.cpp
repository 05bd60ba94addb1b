#include "core/http/SpooledBody.h"

#include "core/util/FileErrors.h"
#include "core/util/OwnFileNames.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "support/TestText.h"
#include "support/UnnamedFilesRefused.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace lumo::core {
namespace {

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Every byte of a reading of `body`, `room` at a time; empty with a failure noted when a read fails.
QByteArray ReadBack(const BodySource& body, qint64 room)
{
    const auto reading = body.Open(nullptr);
    if (!reading)
        return "no reading";
    QByteArray whole;
    QByteArray piece(room, Qt::Uninitialized);
    for (;;) {
        const qint64 got = reading->Read(piece.data(), room);
        if (got < 0)
            return "a read failed";
        if (got == 0)
            return whole;
        whole.append(piece.constData(), got);
    }
}

// Bytes written in pieces of every size come back whole to readings of any room on several threads
// at once, each from its own place, while the folder shows no file of them; a start again drops
// what came before. The file goes once the last holder, a reading that outlived its body, lets it
// go. The same where the file system has no files of no name: the name of ours is gone as soon as
// the file is open.
TEST(SpooledBody, TheBytesComeBackWholeToEveryReadingAndGoWithTheLastHolder)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "files of no name" : "no files of no name");
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        std::unique_ptr<test::UnnamedFilesRefused> refused;
        if (!unnamed)
            refused = std::make_unique<test::UnnamedFilesRefused>(folder.path());
        QString failure;
        auto spool = SpooledBody::Create(folder.path(), &failure);
        ASSERT_TRUE(spool) << failure.toStdString();
        if (refused) {
            EXPECT_EQ(refused->Refused(), 1);
        }
        EXPECT_EQ(Entries(folder.path()), QStringList());

        ASSERT_TRUE(spool->Write("dropped"));
        ASSERT_TRUE(spool->StartAgain());
        QByteArray expected;
        for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(65536), qsizetype((1 << 20) + 3)}) {
            const QByteArray piece = test::EveryByteValue(size);
            ASSERT_TRUE(spool->Write(piece));
            expected += piece;
        }
        EXPECT_EQ(spool->Size(), expected.size());
        EXPECT_EQ(Entries(folder.path()), QStringList());
        EXPECT_EQ(test::OpenFilesIn(folder.path()).size(), 1);

        BodySourcePtr body = spool->Finish();
        ASSERT_TRUE(body);
        EXPECT_FALSE(spool->Write("more")) << "a finished spool takes no more";
        spool.reset();

        std::vector<QByteArray> read(4);
        std::vector<std::thread> readers;
        const qint64 rooms[] = {7, 4096, 65536, 1 << 21};
        for (std::size_t i = 0; i < read.size(); ++i)
            readers.emplace_back([&, i] { read[i] = ReadBack(*body, rooms[i]); });
        for (std::thread& reader : readers)
            reader.join();
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_TRUE(read[i] == expected) << "room " << rooms[i] << ": " << read[i].size() << " bytes";

        auto outliving = body->Open(nullptr);
        ASSERT_TRUE(outliving);
        EXPECT_EQ(outliving->Size(), expected.size());
        body.reset();
        QByteArray first(16, Qt::Uninitialized);
        ASSERT_EQ(ReadFully(*outliving, first.data(), first.size()), first.size());
        EXPECT_TRUE(first == expected.left(16));
        EXPECT_EQ(test::OpenFilesIn(folder.path()).size(), 1);
        outliving.reset();
        EXPECT_EQ(test::OpenFilesIn(folder.path()), QStringList());
        EXPECT_EQ(Entries(folder.path()), QStringList());
    }
}

// A folder that is not there and a disk that is full are told in the system's words, and a spool
// that refused a piece takes no more.
TEST(SpooledBody, AMissingFolderAndAFullDiskAreToldInTheSystemsWords)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString failure;
    EXPECT_FALSE(SpooledBody::Create(folder.filePath(QStringLiteral("gone")), &failure));
    EXPECT_EQ(failure, FileErrors::SystemReason(ENOENT));

    const QString small = folder.filePath(QStringLiteral("small"));
    QDir().mkpath(small);
    test::SmallDisk disk(small, 1);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
    const auto spool = SpooledBody::Create(small, &failure);
    ASSERT_TRUE(spool) << failure.toStdString();
    ASSERT_GT(disk.Fill(), 0);
    EXPECT_FALSE(spool->Write(test::EveryByteValue(1 << 16)));
    EXPECT_EQ(spool->Failure(), FileErrors::SystemReason(ENOSPC));
    disk.Empty();
    EXPECT_FALSE(spool->Write("x")) << "what was refused is not made up for";
}

// The next start takes only the spools of our own form in the folder: not a file of another form
// or with another name before it, a folder or a link of that form.
TEST(SpooledBody, TheNextStartRemovesOnlySpoolsOfOurOwnForm)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString ours = OwnFileNames::Beside(folder.filePath(QStringLiteral("Spool")), QStringLiteral(".spool"));
    const QStringList others{QStringLiteral("Spool.spool"), QStringLiteral(".Spool.lumo-0123.spool"),
                             QStringLiteral(".Report.lumo-0123456789abcdef.spool"),
                             QStringLiteral(".Spool.lumo-0123456789abcdef.saving")};
    QStringList planted = others;
    planted << QFileInfo(ours).fileName();
    for (const QString& name : planted) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString ourFolder = OwnFileNames::Beside(folder.filePath(QStringLiteral("Spool")), QStringLiteral(".spool"));
    ASSERT_TRUE(QDir().mkdir(ourFolder));
    const QString ourLink = OwnFileNames::Beside(folder.filePath(QStringLiteral("Spool")), QStringLiteral(".spool"));
    ASSERT_TRUE(QFile::link(folder.filePath(others.at(0)), ourLink));

    EXPECT_EQ(SpooledBody::RemoveLeftovers(folder.path()), QStringList{ours});
    QStringList left = others;
    left << QFileInfo(ourFolder).fileName() << QFileInfo(ourLink).fileName();
    left.sort();
    QStringList entries = Entries(folder.path());
    entries.sort();
    EXPECT_EQ(entries, left);
}

} // namespace
} // namespace lumo::core
