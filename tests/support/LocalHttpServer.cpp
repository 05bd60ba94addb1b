#include "support/LocalHttpServer.h"

#include "support/SpawnedProgram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace lumo::test {

LocalHttpServer::LocalHttpServer(bool https) : mHttps(https)
{
    if (!https) {
        mServer = std::make_unique<httplib::Server>();
        return;
    }
    const QString key = mFolder.filePath(QStringLiteral("key.pem"));
    mCaFile = mFolder.filePath(QStringLiteral("cert.pem"));
    SpawnedProgram openssl(QStringLiteral("openssl"),
                           {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                            QStringLiteral("-out"), mCaFile, QStringLiteral("-days"), QStringLiteral("1"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                            QStringLiteral("subjectAltName=IP:127.0.0.1")});
    openssl.CloseInput();
    if (!openssl.WaitForExit(60000) || openssl.ExitCode() != 0)
        throw std::runtime_error("openssl could not make a test certificate");
    mServer = std::make_unique<httplib::SSLServer>(mCaFile.toLocal8Bit().constData(), key.toLocal8Bit().constData());
}

LocalHttpServer::~LocalHttpServer()
{
    mServer->stop();
    if (mThread.joinable())
        mThread.join();
}

void LocalHttpServer::Start()
{
    mPort = mServer->bind_to_any_port("127.0.0.1");
    if (mPort <= 0)
        throw std::runtime_error("the test server could not bind");
    mThread = std::thread([this] { mServer->listen_after_bind(); });
    while (!mServer->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QString LocalHttpServer::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(mHttps ? QStringLiteral("https") : QStringLiteral("http")).arg(mPort);
}

SilentServer::SilentServer()
{
    mSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (mSocket < 0 || ::bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(mSocket, 8) != 0)
        throw std::runtime_error("the silent server could not listen");
    socklen_t length = sizeof(address);
    ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
}

SilentServer::~SilentServer()
{
    if (mSocket >= 0)
        ::close(mSocket);
}

}  // namespace lumo::test
