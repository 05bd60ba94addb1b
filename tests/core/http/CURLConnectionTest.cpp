#include "core/http/CURLConnection.h"

#include "core/tasks/WorkCarrier.h"
#include "core/util/RuntimeException.h"

#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace lumo::core {
namespace {

// What the server saw of one request.
struct Seen {
    std::string method, contentType, body;
    std::map<std::string, std::string> fields;  // multipart parts
    bool multipart = false;
};

// Every event of a connection, in order.
struct EventLog {
    EventLog(const EventLog&) = delete;
    explicit EventLog(CURLConnection& connection)
    {
        QObject::connect(&connection, &CURLConnection::Connected, &context, [this] { events << "Connected"; });
        QObject::connect(&connection, &CURLConnection::PageReceived, &context, [this](const QString& url, qint64 status, const QByteArray& body) {
            events << QStringLiteral("Page %1 %2").arg(status).arg(QString::fromUtf8(body));
            lastUrl = url;
            mainThread = mainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        QObject::connect(&connection, &CURLConnection::Error, &context, [this](qint64 code) { events << QStringLiteral("Error %1").arg(code); });
        QObject::connect(&connection, &CURLConnection::DownloadComplete, &context, [this](const QString&, qint64 status, const QString& file) {
            events << QStringLiteral("Download %1 %2").arg(status).arg(file);
        });
        QObject::connect(&connection, &CURLConnection::ReceiveProgress, &context, [this](qint64 received, qint64) { progress << received; });
    }
    bool Ended() const
    {
        for (const QString& e : events)
            if (!e.startsWith("Connected"))
                return true;
        return false;
    }
    QStringList Finals() const
    {
        QStringList finals = events;
        finals.removeAll("Connected");
        return finals;
    }
    QObject context;  // the connections end with the log
    QStringList events;
    QList<qint64> progress;
    QString lastUrl;
    bool mainThread = true;
};

class CURLConnectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto& s = server.Server();
        s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mMutex);
            Seen seen;
            seen.method = req.method;
            seen.contentType = req.get_header_value("Content-Type");
            seen.body = req.body;
            seen.multipart = req.is_multipart_form_data();
            for (const auto& [name, file] : req.files)
                seen.fields[name] = file.content;
            requests.push_back(seen);
            res.set_content("ok", "text/plain");
        };
        s.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard lock(mMutex);
            logged.emplace_back(req.method, req.get_header_value("Content-Type"));
        });
        s.Get("/echo", record);
        s.Post("/echo", record);
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                if (offset == 0)
                    ++slowBegun;
                if (offset >= 4 * 4096) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                const std::string chunk(4096, 'z');
                sink.write(chunk.data(), chunk.size());
                return true;
            });
        });
        // A body of n bytes, sent in pieces without announcing its length, or announced first.
        s.Get("/sized", [](const httplib::Request& req, httplib::Response& res) {
            const size_t size = std::stoul(req.get_param_value("n"));
            auto provide = [size](size_t offset, size_t, httplib::DataSink& sink) {
                const std::string piece(std::min<size_t>(size - offset, 16 * 1024), 'b');
                return sink.write(piece.data(), piece.size());
            };
            if (req.has_param("announce"))
                res.set_content_provider(size, "application/octet-stream", provide);
            else
                res.set_chunked_content_provider("application/octet-stream", [size, provide](size_t offset, httplib::DataSink& sink) {
                    if (offset >= size) {
                        sink.done();
                        return true;
                    }
                    return provide(offset, 0, sink);
                });
        });
        // A body that never ends (it stops at 1 GiB, so that a client without a limit cannot take
        // the machine with it). Each reply's end records how much of it the client took.
        s.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
            auto sent = std::make_shared<size_t>(0);
            res.set_chunked_content_provider(
                "application/octet-stream",
                [sent](size_t offset, httplib::DataSink& sink) {
                    if (offset >= (size_t(1) << 30)) {
                        sink.done();
                        return true;
                    }
                    const std::string piece(64 * 1024, 'e');
                    if (!sink.write(piece.data(), piece.size()))
                        return false;
                    *sent = offset + piece.size();
                    return true;
                },
                [this, sent](bool) {
                    std::lock_guard lock(mMutex);
                    endlessSent.push_back(qint64(*sent));
                });
        });
        server.Start();
    }

    Seen LastRequest()
    {
        std::lock_guard lock(mMutex);
        return requests.empty() ? Seen{} : requests.back();
    }
    size_t RequestCount()
    {
        std::lock_guard lock(mMutex);
        return requests.size();
    }
    QString Url(const char* path) const { return server.BaseUrl() + path; }
    size_t LoggedCount()
    {
        std::lock_guard lock(mMutex);
        return logged.size();
    }

    std::mutex mMutex;
    std::vector<Seen> requests;
    std::vector<std::pair<std::string, std::string>> logged;  // method and content type of every request
    std::vector<qint64> endlessSent; // the bytes of each ended "/endless" reply the client took
    std::atomic<int> slowBegun{0};    // "/slow" replies whose first piece is on its way
    // Last, so that it goes first: its handlers' threads end before what they use goes.
    test::LocalHttpServer server;
};

TEST_F(CURLConnectionTest, PagesArriveOnTheMainThreadWithTheirStatus)
{
    CURLConnection connection;
    EventLog log(connection);
    connection.Get(Url("/hello"));
    EXPECT_EQ(log.events, QStringList({"Connected"}));
    ASSERT_TRUE(test::WaitUntil([&] { return log.Ended(); }));
    EXPECT_EQ(log.Finals(), QStringList({"Page 200 hi"}));
    EXPECT_EQ(log.lastUrl, Url("/hello"));
    EXPECT_TRUE(log.mainThread);
    EXPECT_EQ(LastRequest().method, "");  // /hello is not recorded

    struct Case {
        const char* path;
        const char* expected;
    };
    for (const Case& c : {Case{"/missing", "Page 404 not here"}, Case{"/moved", "Page 302 "}}) {
        EventLog each(connection);
        connection.Get(Url(c.path));
        ASSERT_TRUE(test::WaitUntil([&] { return each.Ended(); }));
        EXPECT_EQ(each.Finals(), QStringList({c.expected}));
    }
    EXPECT_EQ(connection.LastError(), 0);
}

TEST_F(CURLConnectionTest, RequestStateChoosesGetFormPostOrRawBody)
{
    CURLConnection connection;
    auto send = [&] {
        EventLog log(connection);
        connection.Get(Url("/echo"));
        EXPECT_TRUE(test::WaitUntil([&] { return log.Ended(); }));
        return LastRequest();
    };
    EXPECT_EQ(send().method, "GET");

    // An empty form still goes out as a multipart POST (which this server answers with 400).
    connection.SetFormData();
    send();
    {
        std::lock_guard lock(mMutex);
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back().first, "POST");
        EXPECT_EQ(logged.back().second.rfind("multipart/form-data", 0), 0u);
    }
    Seen seen;

    connection.SetFormData({{"message", "a+b%20c"}, {"hash", "1"}, {"message", "second"}});
    seen = send();
    EXPECT_TRUE(seen.multipart);
    EXPECT_EQ(seen.fields, (std::map<std::string, std::string>{{"message", "second"}, {"hash", "1"}}));

    // A form-encoded body is split into fields, nothing decoded.
    connection.SetRequestContent("a=1&b=2&x=1=2&abc&&", "application/x-www-form-urlencoded");
    seen = send();
    EXPECT_EQ(seen.fields, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"x", "1=2"}, {"", ""}}));

    // JSON and multipart bodies go out as they are, with their type.
    const QByteArray json = R"({"a":1,"b":"x=y&z"})";
    for (const char* type : {"application/json", "text/json"}) {
        connection.SetRequestContent(json, type);
        seen = send();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.body, json.toStdString()) << type;
        EXPECT_EQ(seen.contentType, type);
    }
    connection.SetRequestContent(json, "application/json");
    connection.SetFormData({{"ignored", "1"}});  // the raw body stays and wins
    seen = send();
    EXPECT_EQ(seen.body, json.toStdString());
    EXPECT_FALSE(seen.multipart);
    connection.SetRequestContent({}, "application/json");  // back to plain GETs
    EXPECT_EQ(send().method, "GET");
}

TEST_F(CURLConnectionTest, MultipartBodyWithItsBoundaryIsPostedAsItIs)
{
    CURLConnection connection;
    const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\nhello & goodbye\r\n--XyZ--\r\n";
    connection.SetRequestContent(body, "multipart/form-data, boundary=XyZ");
    EventLog log(connection);
    connection.Post(Url("/echo"));
    ASSERT_TRUE(test::WaitUntil([&] { return log.Ended(); }));
    const Seen seen = LastRequest();
    EXPECT_TRUE(seen.multipart);
    EXPECT_EQ(seen.fields, (std::map<std::string, std::string>{{"comment", "hello & goodbye"}}));
}

// A form whose fields are made of pieces goes out as the same bytes as the form of their texts
// (but for the boundary, which every request chooses anew), small or larger than what libcurl
// announces with "Expect: 100-continue"; a field whose body cannot be read fails the request
// before anything is sent.
TEST_F(CURLConnectionTest, AFormFieldMadeOfPiecesGoesOutAsItsTextWould)
{
    test::WireRecorder wire(server.Port());
    QByteArray large;
    for (int i = 0; large.size() < 2 * 1024 * 1024 + 1; ++i)
        large += QByteArray::number(i * 7919) + ',';
    const struct {
        const char* label;
        QByteArray value;
    } cases[] = {{"empty", {}}, {"short", "a+b%20c & d"}, {"large", large}};
    CURLConnection connection;
    const auto post = [&] {
        EventLog log(connection);
        connection.Post(wire.BaseUrl() + QStringLiteral("/echo"));
        EXPECT_TRUE(test::WaitUntil([&] { return log.Ended(); }));
        EXPECT_EQ(log.Finals(), QStringList({"Page 200 ok"}));
        return test::WireRecorder::WithoutBoundary(wire.Sent().back());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QByteArray encoded = c.value.toBase64();
        connection.SetFormData({{"message", QString::fromLatin1(encoded)}, {"hash", "0A1B"}});
        const QByteArray asText = post();
        connection.SetFormParts({{"message", {}, Base64Body(BytesBody(c.value))}, {"hash", "0A1B", nullptr}});
        const QByteArray asPieces = post();
        EXPECT_TRUE(asPieces == asText) << asPieces.left(400).toStdString() << "\n----\n"
                                        << asText.left(400).toStdString();
        EXPECT_TRUE(asText.contains(encoded));
        EXPECT_EQ(LastRequest().fields.at("message"), encoded.toStdString());
    }

    QTemporaryDir dir;
    connection.SetFormParts({{"message", {}, FileBody(dir.filePath(QStringLiteral("gone.bin")))}});
    const size_t before = wire.Sent().size();
    EventLog gone(connection);
    connection.Post(wire.BaseUrl() + QStringLiteral("/echo"));
    ASSERT_TRUE(test::WaitUntil([&] { return gone.Ended(); }));
    EXPECT_EQ(gone.Finals(), QStringList({"Error 26"}));
    EXPECT_EQ(wire.Sent().size(), before);
}

// A body from a file goes out byte for byte, read as it goes, with its sending reported; a file
// that is gone by then fails the request with libcurl's read error, and other request content
// ends the file's use.
TEST_F(CURLConnectionTest, ARequestBodyFromAFileIsPostedAsItIs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("body.bin"));
    QByteArray body;
    for (int i = 0; body.size() < 3 * 1024 * 1024 + 5; ++i)
        body += QByteArray::number(i) + (i % 7 == 0 ? '\0' : ';');
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(body), body.size());
    file.close();

    CURLConnection connection;
    QList<QPair<qint64, qint64>> sending;
    QObject context;
    QObject::connect(&connection, &CURLConnection::SendProgress, &context, [&](qint64 sent, qint64 left) {
        sending.append({sent, left});
    });
    connection.SetRequestFile(path, QStringLiteral("application/octet-stream"));
    EventLog log(connection);
    connection.Post(Url("/echo"));
    ASSERT_TRUE(test::WaitUntil([&] { return log.Ended(); }));
    EXPECT_EQ(log.Finals(), QStringList({"Page 200 ok"}));
    Seen seen = LastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.contentType, "application/octet-stream");
    EXPECT_TRUE(seen.body == body.toStdString()) << seen.body.size() << " bytes arrived";
    ASSERT_FALSE(sending.isEmpty());
    for (const auto& [sent, left] : sending)
        EXPECT_EQ(sent + left, body.size());
    EXPECT_EQ(sending.back().second, 0);

    ASSERT_TRUE(QFile::remove(path));
    const size_t before = RequestCount();
    EventLog gone(connection);
    connection.Post(Url("/echo"));
    ASSERT_TRUE(test::WaitUntil([&] { return gone.Ended(); }));
    EXPECT_EQ(gone.Finals(), QStringList({"Error 26"}));
    EXPECT_EQ(RequestCount(), before);

    connection.SetRequestContent({}, QStringLiteral("application/json"));
    EventLog plain(connection);
    connection.Get(Url("/echo"));
    ASSERT_TRUE(test::WaitUntil([&] { return plain.Ended(); }));
    EXPECT_EQ(LastRequest().method, "GET");
}

TEST_F(CURLConnectionTest, OnlyTheLatestRequestReportsAndDisconnectAborts)
{
    CURLConnection connection;
    EventLog log(connection);
    connection.Get(Url("/slow"));
    connection.Get(Url("/hello"));
    ASSERT_TRUE(test::WaitUntil([&] { return log.Ended(); }));
    // The superseded reply would report by the time its last piece comes: a short wait, which a
    // busy machine can only make pass.
    EXPECT_TRUE(test::StaysFalse([&] { return log.Finals().size() > 1; }, 900));
    EXPECT_EQ(log.Finals(), QStringList({"Page 200 hi"}));

    EventLog second(connection);
    const int begun = slowBegun;
    connection.Get(Url("/slow"));
    ASSERT_TRUE(test::WaitUntil([&] { return slowBegun > begun; }));  // under way
    connection.Disconnect();
    ASSERT_TRUE(test::WaitUntil([&] { return second.Ended(); }));
    EXPECT_EQ(second.Finals(), QStringList({"Error 42"}));

    EventLog third(connection);
    connection.Get(Url("/slow"));
    connection.Disconnect();
    connection.Get(Url("/hello"));
    ASSERT_TRUE(test::WaitUntil([&] { return third.Ended(); }));
    EXPECT_TRUE(test::StaysFalse([&] { return third.Finals().size() > 1; }, 300));
    EXPECT_EQ(third.Finals(), QStringList({"Page 200 hi"}));

    // A download under way ends as a page does.
    QTemporaryDir dir;
    EventLog download(connection);
    const int downloading = slowBegun;
    const size_t served = LoggedCount();
    connection.Get(Url("/slow"), dir.filePath("slow.bin"));
    ASSERT_TRUE(test::WaitUntil([&] { return slowBegun > downloading; }));
    connection.Disconnect();
    ASSERT_TRUE(test::WaitUntil([&] { return download.Ended(); }));
    EXPECT_EQ(download.Finals(), QStringList({"Error 42"}));
    // The server has ended the reply that was cut off before the test ends.
    EXPECT_TRUE(test::WaitUntil([&] { return LoggedCount() > served; }));
}

// A transfer is a work of the carrier: the quit's stop of every work ends a page and a file
// transfer under way (libcurl's abort), and their owner hears it as for a Disconnect.
TEST_F(CURLConnectionTest, TheQuitStopsTransfersAsItStopsEveryWork)
{
    QTemporaryDir dir;
    CURLConnection connection;
    EventLog log(connection);
    const int begun = slowBegun;
    connection.Get(Url("/slow"));
    connection.Get(Url("/slow"), dir.filePath("slow.txt"));
    ASSERT_TRUE(test::WaitUntil([&] { return slowBegun >= begun + 2; }));
    EXPECT_GE(WorkCarrier::RunningCount(), 2);
    EXPECT_TRUE(WorkCarrier::StopAll(WorkCarrier::kQuitWaitMilliseconds));
    ASSERT_TRUE(test::WaitUntil([&] { return log.Finals().size() == 2; }));
    EXPECT_EQ(log.Finals(), QStringList({"Error 42", "Error 42"}));
}

TEST_F(CURLConnectionTest, ProgressFilesAndUncreatableTargets)
{
    QTemporaryDir dir;
    CURLConnection connection;
    EventLog log(connection);
    const QString file = dir.filePath("download.bin");
    connection.Get(Url("/slow"), file);
    ASSERT_TRUE(test::WaitUntil([&] { return log.Ended(); }));
    EXPECT_EQ(log.Finals(), QStringList({"Download 0 " + file}));
    EXPECT_EQ(QFileInfo(file).size(), 4 * 4096);
    ASSERT_GE(log.progress.size(), 2);
    for (qsizetype i = 1; i < log.progress.size(); ++i)
        EXPECT_GT(log.progress[i], log.progress[i - 1]);
    EXPECT_GT(log.progress.first(), 0);

    const size_t before = RequestCount();
    EventLog failing(connection);
    connection.Get(Url("/echo"), dir.filePath("no/such/folder/file.bin"));
    ASSERT_TRUE(test::WaitUntil([&] { return failing.Ended(); }));
    EXPECT_EQ(failing.Finals(), QStringList({"Error 23"}));
    EXPECT_EQ(RequestCount(), before);

    // A second download on the same connection reports its own end, once.
    EventLog second(connection);
    const QString again = dir.filePath("again.txt");
    connection.Get(Url("/hello"), again);
    ASSERT_TRUE(test::WaitUntil([&] { return second.Ended(); }));
    QFile downloaded(again);
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), "hi");
    EXPECT_TRUE(test::StaysFalse([&] { return second.Finals().size() > 1; }, 250));
    EXPECT_EQ(second.Finals(), QStringList({"Download 0 " + again}));
}

TEST_F(CURLConnectionTest, SynchronousPagesAndTimeouts)
{
    CURLConnection connection;
    EXPECT_EQ(connection.Get(Url("/hello"), 5), "hi");
    EXPECT_EQ(connection.Get(Url("/missing"), 0), "not here");

    // A server that takes the request and never answers: the call ends at its time limit (28).
    test::SilentServer silent;
    EXPECT_EQ(connection.Get(QStringLiteral("http://127.0.0.1:%1/").arg(silent.Port()), 1), "");
    EXPECT_EQ(connection.LastError(), 28);

    EventLog log(connection);
    connection.Get(QStringLiteral("http://no-such-host.invalid/"));
    ASSERT_TRUE(test::WaitUntil([&] { return log.Ended(); }));
    EXPECT_EQ(log.Finals(), QStringList({"Error 6"}));
}

// A reply may be as long as its request's limit and not a byte longer: past it the transfer ends
// with "maximum file size exceeded" (63), in every form of request, whether or not the server
// announced the length, and an endless reply ends there too: the client takes no more of it than
// its limit and what the sockets' buffers hold on the way (a few megabytes), not the gigabyte a
// client without a limit would read.
TEST_F(CURLConnectionTest, RepliesPastTheirLimitEndTheTransferAndLeaveNothingBehind)
{
    constexpr qint64 kLimit = 256 * 1024;
    struct Case {
        std::string path;
        bool delivered;
    };
    const std::string limit = std::to_string(kLimit);
    const std::string over = std::to_string(kLimit + 1);
    const std::vector<Case> cases = {
        {"/sized?n=" + limit, true},
        {"/sized?announce=1&n=" + limit, true},
        {"/sized?n=" + over, false},
        {"/sized?announce=1&n=" + over, false},
        {"/endless", false},
    };
    // Far above the sockets' buffers on the way, far below the 1 GiB of the whole reply.
    constexpr qint64 kTakenBeyondTheLimit = 64 * 1024 * 1024;
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString url = Url(c.path.c_str());
        CURLConnection connection;
        connection.SetReplyLimit(kLimit);
        QStringList ends;
        QObject context;
        QObject::connect(&connection, &CURLConnection::PageReceived, &context,
                         [&](const QString&, qint64 status, const QByteArray& body) {
                             ends << QStringLiteral("Page %1 of %2 bytes").arg(status).arg(body.size());
                         });
        QObject::connect(&connection, &CURLConnection::Error, &context,
                         [&](qint64 code) { ends << QStringLiteral("Error %1").arg(code); });
        connection.Get(url);
        ASSERT_TRUE(test::WaitUntil([&] { return !ends.isEmpty(); }));
        EXPECT_EQ(ends, QStringList(c.delivered ? QStringLiteral("Page 200 of %1 bytes").arg(kLimit)
                                                : QStringLiteral("Error 63")));

        EXPECT_EQ(connection.Get(url, 20).size(), c.delivered ? kLimit : 0);
        EXPECT_EQ(connection.LastError(), c.delivered ? 0 : 63);

        const QString file = dir.filePath(QStringLiteral("reply.bin"));
        EventLog download(connection);
        connection.Get(url, file);
        ASSERT_TRUE(test::WaitUntil([&] { return download.Ended(); }));
        EXPECT_EQ(download.Finals(),
                  QStringList(c.delivered ? "Download 0 " + file : QStringLiteral("Error 63")));
        EXPECT_EQ(QFile::exists(file), c.delivered) << "a cut-off file is removed";
        QFile::remove(file);
    }

    // Without a limit of its own a connection still has one.
    CURLConnection connection;
    EXPECT_TRUE(connection.Get(Url("/endless"), 60).isEmpty());
    EXPECT_EQ(connection.LastError(), 63);

    // Each endless reply (three with the set limit, one with the default) ended early.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            std::lock_guard lock(mMutex);
            return endlessSent.size() == 4;
        }));
    std::lock_guard lock(mMutex);
    std::sort(endlessSent.begin(), endlessSent.end()); // the replies may end in any order
    for (size_t index = 0; index < endlessSent.size(); ++index) {
        const qint64 ownLimit = index < 3 ? kLimit : ReplyLimits::kDefault;
        EXPECT_GT(endlessSent[index], ownLimit) << index;
        EXPECT_LT(endlessSent[index], ownLimit + kTakenBeyondTheLimit) << index;
    }
}

TEST_F(CURLConnectionTest, HandlersMayFailOrStartTheNextRequest)
{
    CURLConnection connection;
    int pages = 0;
    QObject::connect(&connection, &CURLConnection::PageReceived, &connection, [&](const QString& url, qint64, const QByteArray&) {
        ++pages;
        if (url.endsWith("/hello"))
            connection.Get(Url("/missing"));
        else
            throw IOException("handler failed");  // discarded by the client
    });
    connection.Get(Url("/hello"));
    ASSERT_TRUE(test::WaitUntil([&] { return pages == 2; }));
    EXPECT_TRUE(test::StaysFalse([&] { return pages > 2; }, 300));
}

TEST(CURLConnectionHttpsTest, VerifiesPeersAgainstTheConfiguredAuthority)
{
    test::LocalHttpServer server(true);
    server.Server().Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    server.Server().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    server.Start();

    CURLConnection connection;
    CURLConnection::SetCertificateAuthorityFile(QString());
    EXPECT_EQ(connection.Get(server.BaseUrl() + "/hello", 5), "");
    EXPECT_EQ(connection.LastError(), 60);  // the throw-away certificate is not trusted by the system

    CURLConnection::SetCertificateAuthorityFile(server.CaFile());
    EXPECT_EQ(connection.Get(server.BaseUrl() + "/hello", 5), "secure");

    // A large body makes libcurl ask for "100 Continue" first; the status reported is the final one.
    EventLog log(connection);
    connection.SetRequestContent(QByteArray(2 * 1024 * 1024, 'j'), "application/json");
    connection.Post(server.BaseUrl() + "/upload");
    ASSERT_TRUE(test::WaitUntil([&] { return log.Ended(); }));
    EXPECT_EQ(log.Finals(), QStringList({QStringLiteral("Page 200 %1").arg(2 * 1024 * 1024)}));
    CURLConnection::SetCertificateAuthorityFile(QString());
}

}  // namespace
}  // namespace lumo::core
