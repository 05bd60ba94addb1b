#pragma once

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <thread>

namespace lumo::test {

// An HTTP or HTTPS server on 127.0.0.1 at a port chosen at run time, for tests of web clients.
// Add handlers through Server() before Start(); it stops when it goes, once its handlers have
// ended: an owner declares it after what the handlers use, so that it goes first. For HTTPS a throw-away
// certificate for 127.0.0.1 is made with openssl; CaFile() names it so clients can trust it.
class LocalHttpServer {
public:
    explicit LocalHttpServer(bool https = false);
    ~LocalHttpServer();

    httplib::Server& Server() { return *mServer; }
    void Start();
    int Port() const { return mPort; }
    // "http://127.0.0.1:port" or "https://127.0.0.1:port".
    QString BaseUrl() const;
    QString CaFile() const { return mCaFile; }

private:
    QTemporaryDir mFolder;
    QString mCaFile;
    bool mHttps;
    std::unique_ptr<httplib::Server> mServer;
    std::thread mThread;
    int mPort = 0;
};

// A TCP port on 127.0.0.1 that accepts connections and never answers.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    int Port() const { return mPort; }

private:
    int mSocket = -1;
    int mPort = 0;
};

}  // namespace lumo::test
