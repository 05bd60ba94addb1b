#include "support/LocalHttpServer.h"

#include "support/SpawnedProgram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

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

namespace {
// A listening socket on 127.0.0.1 at a port the system chooses; -1 when none could be had.
int ListenOnLoopback(int* port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(socket, 16) != 0) {
        if (socket >= 0)
            ::close(socket);
        return -1;
    }
    socklen_t length = sizeof(address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return socket;
}

int ConnectToLoopback(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return socket;
    if (socket >= 0)
        ::close(socket);
    return -1;
}

// Sends all of `data`; false when the peer has gone.
bool SendAll(int socket, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}
} // namespace

WireRecorder::WireRecorder(int port) : mTarget(port)
{
    mListener = ListenOnLoopback(&mPort);
    if (mListener < 0 || ::pipe2(mWake, O_CLOEXEC) != 0)
        throw std::runtime_error("the wire recorder could not listen");
    mAccepting = std::thread([this] { Accept(); });
}

WireRecorder::~WireRecorder()
{
    const char stop = 1;
    (void)!::write(mWake[1], &stop, 1);
    mAccepting.join(); // it joins the connections' threads
    for (const int fd : {mListener, mWake[0], mWake[1]})
        ::close(fd);
}

QString WireRecorder::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(mPort);
}

std::vector<QByteArray> WireRecorder::Sent() const
{
    std::lock_guard lock(mMutex);
    return mSent;
}

QByteArray WireRecorder::WithoutBoundary(const QByteArray& request)
{
    static const QByteArray named = "boundary=";
    const qsizetype headers = request.indexOf("\r\n\r\n");
    const qsizetype at = request.left(headers).indexOf(named);
    if (at < 0)
        return request;
    const qsizetype start = at + named.size();
    const QByteArray boundary = request.mid(start, request.indexOf("\r\n", start) - start);
    return QByteArray(request).replace(boundary, "BOUNDARY");
}

void WireRecorder::Accept()
{
    for (;;) {
        pollfd waits[] = {{mListener, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN))
            break;
        const int client = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        size_t index = 0;
        {
            std::lock_guard lock(mMutex);
            index = mSent.size();
            mSent.emplace_back();
        }
        mPassing.emplace_back([this, client, index] { Pass(client, index); });
    }
    for (std::thread& passing : mPassing)
        passing.join();
}

void WireRecorder::Pass(int client, size_t index)
{
    const int server = ConnectToLoopback(mTarget);
    bool clientOpen = server >= 0;
    bool serverOpen = server >= 0;
    std::vector<char> buffer(64 * 1024);
    while (clientOpen || serverOpen) {
        pollfd waits[] = {{clientOpen ? client : -1, POLLIN, 0},
                          {serverOpen ? server : -1, POLLIN, 0},
                          {mWake[0], POLLIN, 0}};
        if (::poll(waits, 3, -1) < 0 || (waits[2].revents & POLLIN))
            break;
        if (waits[0].revents) {
            const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
            if (got > 0) {
                {
                    std::lock_guard lock(mMutex);
                    mSent[index].append(buffer.data(), qsizetype(got));
                }
                clientOpen = SendAll(server, buffer.data(), got);
            } else {
                clientOpen = false;
            }
            if (!clientOpen)
                ::shutdown(server, SHUT_WR);
        }
        if (waits[1].revents) {
            const ssize_t got = ::recv(server, buffer.data(), buffer.size(), 0);
            serverOpen = got > 0 && SendAll(client, buffer.data(), got);
            if (!serverOpen)
                ::shutdown(client, SHUT_WR);
        }
    }
    if (server >= 0)
        ::close(server);
    ::close(client);
}

}  // namespace lumo::test
