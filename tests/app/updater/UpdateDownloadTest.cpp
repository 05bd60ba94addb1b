// The download, check and unpacking of an update against a local HTTPS server.
#include "app/updater/AutoUpdateJVQSocket.h"

#include "app/updater/Logger.h"
#include "core/http/CURLConnection.h"
#include "core/tasks/WorkCarrier.h"
#include "core/util/FolderHelpers.h"
#include "support/LocalHttpServer.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace lumo::app {
namespace {

// A zip archive holding "<executable>.app/Contents/version.txt", as the update server publishes it.
QByteArray MakeArchive(const QString& bundleName)
{
    // Needs the zip program. It runs inside the temporary folder so that the entry names start at
    // the bundle and not at the folder's full path. If zip cannot run, the result is empty, which
    // SetUp asserts against.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(bundleName + "/Contents");
    QFile version(dir.filePath(bundleName + "/Contents/version.txt"));
    version.open(QIODevice::WriteOnly);
    version.write("9.9.9\n");
    version.close();
    QProcess zip;
    zip.setWorkingDirectory(dir.path());
    zip.start("zip", {"-q", "-r", "update.zip", bundleName});
    zip.waitForFinished(lumo::test::kHangGuardMs);
    QFile archive(dir.filePath("update.zip"));
    archive.open(QIODevice::ReadOnly);
    return archive.readAll();
}

// The form sha256sum prints: 64 hex digits, two blanks and the file name.
std::string Sha256Line(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString() + "  update.zip\n";
}

// Serves one archive and its checksum to the updater's single shared socket. The handlers look at
// the fields when a request arrives, so a test bends the server's behaviour by setting fields
// before it starts the download. Since the socket, the logger and the certificate setting outlive
// a test, TearDown has to put them back.
class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Archive and checksum are made before the server starts, as its handlers read them from
        // other threads.
        Archive = MakeArchive(core::AppHelper::NameWithExtension());
        ASSERT_FALSE(Archive.isEmpty());
        Checksum = Sha256Line(Archive);
        Server.Server().Get("/mac64.zip", [this](const httplib::Request&, httplib::Response& response) {
            response.status = ArchiveStatus;
            if (Cut) {
                // Announces the whole archive, sends half of it and hangs up.
                const size_t half = size_t(Archive.size() / 2);
                // The first call, at offset 0, writes half; the next comes with offset equal to
                // half and returns false, which drops the connection. For an archive of 200 bytes
                // the client is promised 200 and gets 100.
                response.set_content_provider(size_t(Archive.size()), "application/zip",
                                              [this, half](size_t offset, size_t, httplib::DataSink& sink) {
                                                  if (offset >= half)
                                                      return false;
                                                  sink.write(Archive.constData(), half);
                                                  return true;
                                              });
                return;
            }
            if (Slow) {
                // Sends the same 16 bytes every 50 ms with no length announced, so the transfer
                // never completes by itself and a test can act in the middle of it.
                response.set_chunked_content_provider("application/zip", [this](size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    sink.write(Archive.constData(), 16);
                    ++SlowChunks;
                    return !StopServing.load();
                });
                return;
            }
            response.set_content(Archive.toStdString(), "application/zip");
        });
        // The checksum is fetched from the archive's own address with ".sha256" added.
        Server.Server().Get("/mac64.zip.sha256", [this](const httplib::Request&, httplib::Response& response) {
            response.status = ChecksumStatus;
            response.set_content(Checksum, "text/plain");
        });
        Server.Start();
        // Without this the client would not accept the certificate of the local server.
        core::CURLConnection::SetCertificateAuthorityFile(Server.CaFile());
        Logger::Reset();
        Logger::TurnOn();
        LogFile = LogDir.filePath("Vantrel-Lumo_LogFile.txt");
        ASSERT_TRUE(Logger::SetLogFile(LogFile));
    }
    void TearDown() override
    {
        // Ends the slow reply, which would otherwise go on for as long as the client stays
        // connected.
        StopServing = true;
        // A download still running would reach into the next test through the shared socket.
        Socket().Cancel();
        // The stall test lowers this limit to 500.
        Socket().SetStallMilliseconds(60'000);
        Logger::Reset();
        core::CURLConnection::SetCertificateAuthorityFile({});
    }
    static AutoUpdateJVQSocket& Socket() { return AutoUpdateJVQSocket::GetInstance(); }
    UpdateInformation Information(const QString& address) const
    {
        // The version comes first, then the notes, then the address. The blanks around the address
        // are deliberate: the downloads here succeed only if it is trimmed.
        return UpdateInformation("9.9.9\nNotes\n " + address + " \n\n\n\n\n");
    }
    bool RunToEnd(const QString& address)
    {
        Socket().PerformUpdate(Information(address), true);
        // True means that the download ended in time, not that it succeeded; callers ask IsError
        // for that.
        return test::WaitUntil([] { return !Socket().IsRunning(); });
    }
    QString Log() const
    {
        QFile in(LogFile);
        in.open(QIODevice::ReadOnly);
        return QString::fromUtf8(in.readAll());
    }

public:
    // Public because the case table's lambdas reach these through an UpdateDownload&, and a
    // derived test class may not use protected members through a reference to its base.
    QTemporaryDir LogDir;
    QString LogFile;
    QByteArray Archive;
    std::string Checksum;
    int ArchiveStatus = 200;
    int ChecksumStatus = 200;
    bool Cut = false;
    bool Slow = false;
    // Atomic, as a handler's thread counts here while the test's thread waits for the count.
    std::atomic<int> SlowChunks{0};
    std::atomic<bool> StopServing{false};
    // Last, so that it goes first: its handlers' threads end before what they use goes.
    test::LocalHttpServer Server{true};
};

TEST_F(UpdateDownload, AVerifiedArchiveIsUnpackedAndNothingIsStarted)
{
    // A leftover of an earlier attempt goes first.
    QFile leftover(AutoUpdateJVQSocket::DownloadedFile());
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("old");
    leftover.close();

    ASSERT_TRUE(RunToEnd(Server.BaseUrl() + "/mac64.zip"));
    EXPECT_TRUE(QFileInfo::exists(AutoUpdateJVQSocket::NewApplication() + "/Contents/version.txt"));
    QFile kept(AutoUpdateJVQSocket::DownloadedFile());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The whole new archive, so the "old" written above is neither kept nor added to.
    EXPECT_EQ(kept.readAll(), Archive);
    // No launcher here: the update stays unpacked, nothing is handed over, and the user is told.
    EXPECT_TRUE(Socket().IsError());
    EXPECT_FALSE(Socket().IsFinished());
    // The error came after the transfer was complete, so the fraction stays at 1; a failed
    // download puts it back to 0.
    EXPECT_DOUBLE_EQ(Socket().PercentComplete(), 1.0);
    EXPECT_TRUE(Socket().ErrorText().contains("cannot be installed automatically"));

    const QString log = Log();
    // The log shows the steps that the end state cannot. The first 64 characters of the checksum
    // line are the digest without the file name.
    for (const QString& line : {QString("Deleting: ") + AutoUpdateJVQSocket::DownloadedFile(),
                                QString("Checksum verified: ") + QString::fromStdString(Checksum.substr(0, 64)),
                                QString("Unzip "),
                                QString("File: ") + AutoUpdateJVQSocket::NewApplication() + " - Exists",
                                QString("No update launcher on this platform: ")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
}

TEST_F(UpdateDownload, ABadArchiveOrChecksumIsNeverUnpacked)
{
    // Each case spoils one thing and names the line expected in the log and the text the user
    // sees. The user's text tells a mismatch from a failed download, while the log also tells an
    // error status from a broken transfer: the cut archive had already been answered with 200, so
    // it ends as a download error.
    struct Case {
        const char* name;
        std::function<void(UpdateDownload&)> arrange;
        const char* address;
        const char* logLine;
        const char* userText;
    } cases[] = {
        {"wrong checksum", [](UpdateDownload& t) { t.Checksum = std::string(64, 'a') + "  update.zip\n"; },
         "/mac64.zip", "AutoUpdateJVQ checksum mismatch: expected aaaa", "damaged or not the published one"},
        {"no checksum file", [](UpdateDownload& t) { t.ChecksumStatus = 404; }, "/mac64.zip",
         "AutoUpdateJVQ download status 404", "could not be downloaded"},
        {"checksum that is not one", [](UpdateDownload& t) { t.Checksum = "<html>not here</html>"; }, "/mac64.zip",
         "AutoUpdateJVQ found no SHA-256 in", "could not be downloaded"},
        {"error status for the archive", [](UpdateDownload& t) { t.ArchiveStatus = 500; }, "/mac64.zip",
         "AutoUpdateJVQ download status 500", "could not be downloaded"},
        {"cut archive", [](UpdateDownload& t) { t.Cut = true; }, "/mac64.zip", "AutoUpdateJVQ download error ",
         "could not be downloaded"},
        {"unknown file", [](UpdateDownload&) {}, "/missing.zip", "AutoUpdateJVQ download status 404",
         "could not be downloaded"},
    };
    for (Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The fixture is set up once for the whole table, so what an earlier case spoiled is
        // mended before the next one is arranged.
        Checksum = Sha256Line(Archive);
        ArchiveStatus = ChecksumStatus = 200;
        Cut = false;
        QDir(AutoUpdateJVQSocket::UnzipFolder()).removeRecursively();
        test.arrange(*this);
        ASSERT_TRUE(RunToEnd(Server.BaseUrl() + test.address));
        EXPECT_TRUE(Socket().IsError());
        // Also 0 for the wrong checksum, where the archive itself arrived whole.
        EXPECT_DOUBLE_EQ(Socket().PercentComplete(), 0.0);
        EXPECT_TRUE(Socket().ErrorText().contains(test.userText)) << Socket().ErrorText().toStdString();
        // A failed attempt leaves no archive behind, so nothing can later take it for a good one.
        EXPECT_FALSE(QFileInfo::exists(AutoUpdateJVQSocket::DownloadedFile()));
        EXPECT_FALSE(QFileInfo::exists(AutoUpdateJVQSocket::NewApplication()));
        EXPECT_TRUE(Log().contains(test.logLine)) << Log().toStdString();
    }
    // Only HTTPS is fetched.
    ASSERT_TRUE(RunToEnd("http://127.0.0.1:1/mac64.zip"));
    EXPECT_TRUE(Socket().IsError());
    EXPECT_TRUE(Log().contains("AutoUpdateJVQ refuses an address that is not HTTPS: http://127.0.0.1:1/mac64.zip"));
}

TEST_F(UpdateDownload, CancelStopsTheTransferAndAStalledOneFails)
{
    Slow = true;
    Socket().PerformUpdate(Information(Server.BaseUrl() + "/mac64.zip"), true);
    // Mid-transfer (the size is not announced, so the fraction stays 0).
    ASSERT_TRUE(test::WaitUntil([this] { return SlowChunks > 1; }));
    EXPECT_TRUE(Socket().IsRunning());
    Socket().Cancel();
    // No waiting here: Cancel has to leave the socket stopped by the time it returns. Being
    // cancelled is not an error either.
    EXPECT_FALSE(Socket().IsRunning());
    EXPECT_FALSE(Socket().IsError());
    EXPECT_DOUBLE_EQ(Socket().PercentComplete(), 0.0);
    // At 50 ms a chunk, about six more would arrive in this time; none may bring the download back
    // to life.
    EXPECT_TRUE(test::StaysFalse([] { return Socket().IsRunning(); }, 300));
    EXPECT_FALSE(QFileInfo::exists(AutoUpdateJVQSocket::DownloadedFile()));
    EXPECT_FALSE(QFileInfo::exists(AutoUpdateJVQSocket::NewApplication()));

    // A server that accepts and never answers ends at the stall limit.
    test::SilentServer silent;
    // Short, so that the test does not sit out the usual limit. The same socket is used again,
    // which shows that a cancelled one can start anew.
    Socket().SetStallMilliseconds(500);
    // The address passes the HTTPS check, and the connection is then left without an answer.
    ASSERT_TRUE(RunToEnd(QString("https://127.0.0.1:%1/mac64.zip").arg(silent.Port())));
    EXPECT_TRUE(Socket().IsError());
    EXPECT_TRUE(Log().contains("AutoUpdateJVQ download error ")) << Log().toStdString();
}

// The download is one work of the carrier, as a window follows it: the quit's stop of every work
// stops it too, and what it had downloaded goes with it.
TEST_F(UpdateDownload, TheQuitStopsTheDownloadAsItStopsEveryWork)
{
    Slow = true;
    const core::WorkHandle work = Socket().PerformUpdate(Information(Server.BaseUrl() + "/mac64.zip"), true);
    ASSERT_TRUE(test::WaitUntil([this] { return SlowChunks > 1; }));
    EXPECT_TRUE(work.IsRunning());
    // The partial file is on disk by now, so its absence after the stop proves that it was
    // removed.
    EXPECT_TRUE(QFileInfo::exists(AutoUpdateJVQSocket::DownloadedFile()));
    // True means the work ended within the time a quit allows.
    EXPECT_TRUE(core::WorkCarrier::StopAll(core::WorkCarrier::kQuitWaitMilliseconds));
    EXPECT_FALSE(work.IsRunning());
    EXPECT_FALSE(QFileInfo::exists(AutoUpdateJVQSocket::DownloadedFile()));
    // The work has ended, but the socket may learn of it a little later, so its state is waited
    // for, unlike after Cancel.
    ASSERT_TRUE(test::WaitUntil([] { return !Socket().IsRunning(); }));
    // A download stopped by the quit has not failed, so there is nothing to tell the user.
    EXPECT_FALSE(Socket().IsError()) << Socket().ErrorText().toStdString();
}

}  // namespace
}  // namespace lumo::app
