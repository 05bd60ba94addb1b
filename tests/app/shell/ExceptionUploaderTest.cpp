/*
 * Runs the uploader against a real HTTPS server on the loopback address and checks what was sent
 * and which files remain. A test writes reports into the fixture's folder, calls Serve, then Make,
 * then Begin, and waits for a signal before it looks at the results. Serve has to come before
 * Make, because the URL needs the port that is known only once the server has started. Requests
 * are recorded on the server's threads, so mReceived is touched only under mMutex.
 */
#include "app/shell/ExceptionUploader.h"
#include "core/http/CURLConnection.h"
#include "support/TestEnvironment.h"
#include "app/shell/LocalHttpsServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <mutex>

using namespace lumo;
using app::ExceptionUploader;

namespace {

struct Received {
    std::string data, hash, version;
};

class UploaderTest : public testing::Test {
protected:
    void SetUp() override { core::CURLConnection::SetCertificateAuthorityFile(mServer.CaFile()); }
    // The certificate file sits in the server's temporary folder and goes with the fixture, so the
    // setting must not outlast the test.
    void TearDown() override { core::CURLConnection::SetCertificateAuthorityFile(QString()); }
    void Write(const QString& name, const QByteArray& content)
    {
        QFile file(mDir.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray Report(const QString& id, int padding = 0)
    {
        return QString("{\n  \"lumocrash\": \"%1\",\n  \"notes\": \"%2\"\n}\n").arg(id, QString(padding, 'x')).toUtf8();
    }
    QStringList Files() const { return QDir(mDir.path()).entryList(QDir::Files | QDir::Hidden); }
    void Serve(std::function<void(const httplib::Request&, httplib::Response&)> handler)
    {
        mServer.Server().Post("/diagnostics/v0/exceptions.php", [this, handler](const httplib::Request& req,
                                                                                httplib::Response& res) {
            {
                // Recorded before the handler answers, so a client that has its reply can count on
                // the entry being there. The lock ends before the handler runs.
                std::lock_guard lock(mMutex);
                mReceived.push_back({req.get_file_value("data").content, req.get_file_value("hash").content,
                                     req.get_file_value("version").content});
            }
            handler(req, res);
        });
        mServer.Start();
    }
    std::unique_ptr<ExceptionUploader> Make()
    {
        auto uploader = std::make_unique<ExceptionUploader>(mDir.path(), "2.3.1");
        uploader->SetURL(mServer.Url("/diagnostics/v0/exceptions.php"));
        uploader->SetStallSeconds(2);
        return uploader;
    }

    QTemporaryDir mDir;
    std::mutex mMutex;
    std::vector<Received> mReceived;
    // Last, so that it goes first: its handlers' threads end before what they use goes.
    test::LocalHttpsServer mServer;
};

}  // namespace

TEST_F(UploaderTest, AcceptedReportsAreSentOneByOneAndDeleted)
{
    Write("a.json", Report("id-a"));
    Write("b.JSON", Report("id-b"));
    // These three are never sent: one is blank, one isn't JSON and one is JSON without
    // "lumocrash". The uploader still deletes them, as the file list below shows.
    Write("c.json", "  \n ");
    Write("d.json", "not json");
    Write("e.json", "{\"other\": 1}");
    Write("notes.txt", "keep me");
    Write(".hidden", "keep me too");
    Serve([](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    auto uploader = Make();
    // The spy is attached before Begin so that it can't miss an early signal.
    QSignalSpy idle(uploader.get(), &ExceptionUploader::Idle);
    uploader->Begin();
    ASSERT_TRUE(test::WaitUntil([&] { return idle.count() == 1; }));
    EXPECT_FALSE(uploader->Uploading());
    EXPECT_EQ(Files(), (QStringList{".hidden", "notes.txt"}));
    std::lock_guard lock(mMutex);
    ASSERT_EQ(mReceived.size(), 2u);
    const QByteArray content = Report("id-a");
    // b.JSON goes first although a.json was written before it, so id-a is the second request.
    EXPECT_EQ(mReceived[1].data, content.toStdString());
    // The hash covers the upload key followed by the file's bytes, in upper-case hex.
    EXPECT_EQ(mReceived[1].hash, QCryptographicHash::hash(ExceptionUploader::kDefaultUploadKey.toUtf8() + content,
                                                          QCryptographicHash::Md5)
                                     .toHex()
                                     .toUpper()
                                     .toStdString());
    EXPECT_EQ(mReceived[1].version, "2.3.1");
}

TEST_F(UploaderTest, ServerErrorKeepsTheFileAndStopsTheRun)
{
    // A body above curl's 100-continue threshold: the server answers an interim 100, then 500.
    Write("a.json", Report("id-a"));
    Write("b.json", Report("id-b", 2 * 1024 * 1024));
    Serve([](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    auto uploader = Make();
    QSignalSpy httpError(uploader.get(), &ExceptionUploader::HTTPError);
    uploader->Begin();
    ASSERT_TRUE(test::WaitUntil([&] { return httpError.count() == 1; }));
    EXPECT_EQ(httpError.at(0).at(0).toInt(), 500);
    EXPECT_EQ(Files(), (QStringList{"a.json", "b.json"}));
    std::lock_guard lock(mMutex);
    // One request for two files: the 500 ended the run before a.json was tried.
    ASSERT_EQ(mReceived.size(), 1u);
    EXPECT_EQ(mReceived[0].data.size(), size_t(Report("id-b", 2 * 1024 * 1024).size()));
}

TEST_F(UploaderTest, SilentServerEndsAsTransferErrorAndKeepsTheFile)
{
    Write("a.json", Report("id-a"));
    QTcpServer silent;
    // Connections are taken but nothing answers the TLS handshake, so the transfer has to end by
    // the stall limit of one second set below. Make() isn't used because the fixture's server was
    // never started and has no port.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto uploader = std::make_unique<ExceptionUploader>(mDir.path(), "2.3.1");
    uploader->SetURL(QString("https://127.0.0.1:%1/x").arg(silent.serverPort()));
    uploader->SetStallSeconds(1);
    QSignalSpy error(uploader.get(), &ExceptionUploader::Error);
    uploader->Begin();
    ASSERT_TRUE(test::WaitUntil([&] { return error.count() == 1; }));
    EXPECT_FALSE(uploader->Uploading());
    EXPECT_EQ(Files(), QStringList{"a.json"});
}

TEST_F(UploaderTest, MissingFolderDoesNothing)
{
    ExceptionUploader uploader(mDir.path() + "/none", "2.3.1");
    uploader.Begin();
    EXPECT_FALSE(uploader.Uploading());
}
