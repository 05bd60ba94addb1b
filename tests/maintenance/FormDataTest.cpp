#include "maintenance/FormData.h"

#include "core/util/RuntimeException.h"
#include "support/Gunzip.h"
#include "support/TestStop.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumo::maintenance {
namespace {

using test::Gunzip;

TEST(FormData, RendersPartsAndDropsOnlyTrueDuplicates)
{
    FormData empty;
    const QByteArray b = empty.Boundary().toLatin1();
    EXPECT_EQ(empty.StringValue(), "--" + b + "\r\n\r\n--" + b + "--");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-zA-Z]{20}$")).match(empty.Boundary()).hasMatch());
    EXPECT_NE(FormData().Boundary(), empty.Boundary());

    FormData form;
    const QByteArray f = form.Boundary().toLatin1();
    form.Append(QStringLiteral("version"), QStringLiteral("2"));
    EXPECT_EQ(form.StringValue(), "--" + f + "\r\nContent-Disposition: form-data; name=\"version\"\r\n\r\n2\r\n--" + f + "--");
    form.Append(QStringLiteral("version"), QStringLiteral("2"));  // same key and content: dropped
    form.Append(QStringLiteral("version"), QStringLiteral("3"));  // same key, other content: kept
    ASSERT_EQ(form.Values().size(), 2u);
    EXPECT_EQ(form.Values()[1].Value(), "3");

    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    form.Append(QStringLiteral("screenshot0"), picture);
    const FormDataValue& part = form.Values().back();
    EXPECT_EQ(part.FileName(), QStringLiteral("Picture.png"));
    EXPECT_TRUE((part.Headers() + part.Value())
                    .startsWith("Content-Disposition: form-data; name=\"screenshot0\"; "
                                "filename=\"Picture.png\"\r\nContent-Type: image/png\r\n\r\n\x89PNG"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(part.Value(), "PNG"));
    EXPECT_EQ(back.size(), QSize(4, 3));

    // A file already compressed is compressed once more and named twice over.
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("log.gz"));
    QFile out(log);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("line one\nline two\n");
    out.close();
    form.AppendFile(QStringLiteral("log"), log);
    EXPECT_EQ(form.Values().back().FileName(), QStringLiteral("log.gz.gz"));
    EXPECT_EQ(form.Values().back().ContentType(), QStringLiteral("application/x-gzip"));
    EXPECT_EQ(Gunzip(form.Values().back().Value()), "line one\nline two\n");
    // An unreadable file adds nothing.
    EXPECT_THROW(form.AppendFile(QStringLiteral("gone"), dir.filePath(QStringLiteral("absent"))), core::RuntimeException);
    EXPECT_EQ(form.Values().size(), 4u);
}

// The streamed compression goes piece by piece: a body of several pieces unpacks to itself as one
// member, and a stop from its progress ends it.
TEST(FormData, TheStreamedGzipUnpacksToItsInputAndStops)
{
    QByteArray input;
    for (int i = 0; input.size() < 3 * 1024 * 1024 + 17; ++i)
        input += QByteArray::number(quint64(i) * 2654435761u % 1000003) + ',';
    QBuffer in(&input);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray packed;
    QBuffer out(&packed);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    std::vector<double> told;
    EXPECT_TRUE(FormData::Gzip(in, out, 9,
                               {core::WorkStop::Never(), [&](double percent) { told.push_back(percent); }}));
    int members = 0;
    EXPECT_EQ(Gunzip(packed, &members), input);
    EXPECT_EQ(members, 1);
    ASSERT_GE(told.size(), 4u);
    EXPECT_DOUBLE_EQ(told.back(), 100.0);
    EXPECT_EQ(FormData::Gzip(input), packed);

    in.seek(0);
    QByteArray cut;
    QBuffer stopped(&cut);
    ASSERT_TRUE(stopped.open(QIODevice::WriteOnly));
    const test::TestStop stop([] { return true; });
    EXPECT_FALSE(FormData::Gzip(in, stopped, 9, {stop}));
    EXPECT_LT(in.pos(), input.size());
}

// The pieces are compressed side by side: whatever the number of threads, the same bytes, one
// member that `gzip -d` reads; the sizes around a piece's edge and an empty input each unpack to
// themselves, and a piece refers back into the one before it.
TEST(FormData, ThePiecesCompressedSideBySideAreOneStream)
{
    constexpr qsizetype kPiece = 1024 * 1024;
    QByteArray random(kPiece + 4096, Qt::Uninitialized);
    quint64 state = 88172645463325252ull;
    for (char& byte : random) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = char(state);
    }
    const struct {
        const char* name;
        QByteArray input;
    } cases[] = {
        {"empty", {}},
        {"one byte", "x"},
        {"one piece less one", QByteArray(kPiece - 1, 'a')},
        {"one piece", QByteArray(kPiece, 'b')},
        {"one piece and one", QByteArray(kPiece + 1, 'c')},
        {"random, several pieces", random + random + random},
        {"a block repeated over several pieces", random.left(16384).repeated(200)},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        QByteArray first;
        for (const int threads : {1, 2, 5}) {
            QByteArray source = input;
            QBuffer in(&source);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            QByteArray packed;
            QBuffer out(&packed);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_TRUE(FormData::Gzip(in, out, 9, {}, threads));
            int members = 0;
            EXPECT_EQ(Gunzip(packed, &members), input) << threads;
            EXPECT_EQ(members, 1) << threads;
            if (threads == 1)
                first = packed;
            EXPECT_EQ(packed, first) << threads;
        }
        // Each piece starts with the end of the one before it: the block is paid for once, not
        // once a piece.
        if (QByteArray(name).startsWith("a block")) {
            EXPECT_LT(first.size(), 3 * 16384);
        }
    }
}

}  // namespace
}  // namespace lumo::maintenance
