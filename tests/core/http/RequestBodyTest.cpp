#include "core/http/RequestBody.h"

#include "core/http/CurlBodyFeed.h"
#include "support/TestText.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumo::core {
namespace {


// A reading of `body` read to its end `room` bytes at a time.
QByteArray ReadWhole(const BodySource& body, qint64 room, qint64* size = nullptr)
{
    QString failure;
    const auto reading = body.Open(&failure);
    EXPECT_TRUE(reading) << failure.toStdString();
    if (!reading)
        return {};
    if (size)
        *size = reading->Size();
    QByteArray whole;
    QByteArray piece(room, Qt::Uninitialized);
    for (int guard = 0; guard < 100000000; ++guard) {
        const qint64 got = reading->Read(piece.data(), room);
        EXPECT_GE(got, 0);
        if (got <= 0)
            break;
        EXPECT_LE(got, room);
        whole.append(piece.constData(), got);
    }
    return whole;
}

// Each body gives its bytes whole, whatever the room of each read, and says their number before
// the first: Base64 around every length of a last group (0, 1 and 2 bytes over) and around the
// pieces it encodes at a time, bodies joined, empty ones among them.
TEST(RequestBodyTest, EveryBodyGivesItsBytesWholeInPiecesOfAnySize)
{
    const qint64 piece = 3 * 16 * 1024; // what a Base64 reading encodes at a time
    struct Case {
        const char* label;
        BodySourcePtr body;
        QByteArray expected;
    };
    std::vector<Case> cases{
        {"no bytes", BytesBody({}), {}},
        {"bytes", BytesBody("abc"), "abc"},
    };
    for (const qint64 size : std::initializer_list<qint64>{0, 1, 2, 3, 4, 5, piece - 1, piece, piece + 1,
                                                           piece + 2, 3 * piece, (1 << 20) + 2}) {
        const QByteArray bytes = test::EveryByteValue(size);
        cases.push_back({"Base64", Base64Body(BytesBody(bytes)), bytes.toBase64()});
    }
    const QByteArray large = test::EveryByteValue(piece * 2 + 1);
    cases.push_back({"joined",
                     JoinedBody({BytesBody("{\"data\":\""), Base64Body(BytesBody(large)), BytesBody({}),
                                 BytesBody("\"}")}),
                     "{\"data\":\"" + large.toBase64() + "\"}"});
    cases.push_back({"Base64 of joined",
                     Base64Body(JoinedBody({BytesBody("ab"), Base64Body(BytesBody(large))})),
                     ("ab" + large.toBase64()).toBase64()});
    cases.push_back({"nothing joined", JoinedBody({}), {}});
    for (const Case& c : cases) {
        for (const qint64 room : {qint64(1), qint64(7), qint64(65536), qint64(1 << 21)}) {
            if (room == 1 && c.expected.size() > 200000)
                continue;
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(c.expected.size()) + " bytes read " +
                         std::to_string(room) + " at a time");
            qint64 size = -1;
            const QByteArray read = ReadWhole(*c.body, room, &size);
            EXPECT_EQ(size, c.expected.size());
            EXPECT_TRUE(read == c.expected)
                << read.left(64).toHex().toStdString() << " / " << c.expected.left(64).toHex().toStdString();
        }
    }
}

// A file's body is the file as it is when a reading opens; one that cannot be opened is refused
// with the system's reason, and so is a body joined with it.
TEST(RequestBodyTest, AFileIsReadAsItIsWhenAReadingOpens)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("body.bin"));
    const BodySourcePtr body = FileBody(path);
    QString failure;
    EXPECT_FALSE(body->Open(&failure));
    EXPECT_FALSE(failure.isEmpty());
    failure.clear();
    EXPECT_FALSE(JoinedBody({BytesBody("x"), body})->Open(&failure));
    EXPECT_FALSE(failure.isEmpty());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray bytes = test::EveryByteValue(70000);
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    EXPECT_TRUE(ReadWhole(*body, 4096) == bytes);
}

// A body whose bytes stop being had after its reading opened (a file on a disk that went away):
// its first bytes, then the failure, however the reads fall.
class FailingAfter final : public BodySource {
public:
    explicit FailingAfter(QByteArray first) : mFirst(BytesBody(std::move(first))) {}
    std::unique_ptr<BodyReading> Open(QString* failure) const override
    {
        return std::make_unique<Reading>(mFirst->Open(failure));
    }

private:
    class Reading final : public BodyReading {
    public:
        explicit Reading(std::unique_ptr<BodyReading> first) : mFirst(std::move(first)) {}
        qint64 Size() const override { return mFirst->Size() + 100; }
        qint64 Read(char* into, qint64 room) override
        {
            const qint64 got = mFirst->Read(into, room);
            return got == 0 ? -1 : got;
        }

    private:
        const std::unique_ptr<BodyReading> mFirst;
    };
    const BodySourcePtr mFirst;
};

// A part whose bytes cannot be had after it opened fails the whole reading, wherever the part
// stands among the others and whether or not it gave bytes first: never a body that ends early
// as though whole, nor one that goes on with the next part.
TEST(RequestBodyTest, APartThatFailsAfterOpeningFailsTheJoinedReading)
{
    const struct {
        const char* what;
        BodySourcePtr body;
    } cases[] = {
        {"the second part, at once", JoinedBody({BytesBody("first"), std::make_shared<FailingAfter>(""), BytesBody("last")})},
        {"the second part, after some bytes",
         JoinedBody({BytesBody("first"), std::make_shared<FailingAfter>("some"), BytesBody("last")})},
        {"the last part", JoinedBody({BytesBody("first"), std::make_shared<FailingAfter>("some")})},
        {"inside Base64", Base64Body(JoinedBody({BytesBody("first"), std::make_shared<FailingAfter>("some")}))},
    };
    for (const auto& c : cases) {
        for (const qint64 piece : {qint64(1), qint64(3), qint64(65536)}) {
            SCOPED_TRACE(std::string(c.what) + ", read " + std::to_string(piece) + " at a time");
            QByteArray read;
            QString failure;
            EXPECT_FALSE(ReadEachPiece(*c.body, piece,
                                       [&read](QByteArrayView bytes) {
                                           read += bytes.toByteArray();
                                           return true;
                                       },
                                       &failure))
                << "read whole: " << read.toStdString();
            EXPECT_EQ(failure, QStringLiteral("the body's bytes could not be read"));
            EXPECT_FALSE(read.contains("last"));
        }
    }
}

// libcurl rewinds a body it sends again to its start: the feed then gives the body from its first
// byte, and refuses any other place.
TEST(RequestBodyTest, AFeedRewoundGivesTheBodyAgainFromItsStart)
{
    const QByteArray bytes = test::EveryByteValue(200000);
    BodyFeed feed(Base64Body(BytesBody(bytes)));
    ASSERT_TRUE(feed.Open(nullptr));
    EXPECT_EQ(feed.Size(), bytes.toBase64().size());
    const auto readAll = [&feed] {
        QByteArray whole;
        char piece[1000];
        for (size_t got; (got = BodyFeed::Read(piece, 1, sizeof piece, &feed)) > 0;)
            whole.append(piece, qsizetype(got));
        return whole;
    };
    char start[300];
    ASSERT_EQ(BodyFeed::Read(start, 1, sizeof start, &feed), sizeof start);
    EXPECT_EQ(BodyFeed::Seek(&feed, 10, SEEK_SET), CURL_SEEKFUNC_CANTSEEK);
    EXPECT_EQ(BodyFeed::Seek(&feed, 0, SEEK_END), CURL_SEEKFUNC_CANTSEEK);
    ASSERT_EQ(BodyFeed::Seek(&feed, 0, SEEK_SET), CURL_SEEKFUNC_OK);
    EXPECT_TRUE(readAll() == bytes.toBase64());
}

} // namespace
} // namespace lumo::core
