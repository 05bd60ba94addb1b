#pragma once

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <QString>
#include <QTemporaryDir>

#include <QByteArray>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// A TCP port on 127.0.0.1 that passes each connection on to another port of 127.0.0.1 (a
// LocalHttpServer over HTTP, which answers) and keeps the bytes each client sent, as they were on
// the wire: a request's line, its headers and its body. A request's bytes are all kept by the time
// its answer reaches the client.
class WireRecorder {
public:
    explicit WireRecorder(int port);
    ~WireRecorder();
    WireRecorder(const WireRecorder&) = delete;
    WireRecorder& operator=(const WireRecorder&) = delete;

    // "http://127.0.0.1:port".
    QString BaseUrl() const;
    // What the client of each connection sent, in the order the connections came.
    std::vector<QByteArray> Sent() const;
    // `request` with the boundary its Content-Type header names (a multipart body's, which a
    // client chooses at random) written as "BOUNDARY" wherever it stands.
    static QByteArray WithoutBoundary(const QByteArray& request);

private:
    void Accept();
    void Pass(int client, size_t index);

    int mTarget = 0;
    int mListener = -1;
    int mPort = 0;
    int mWake[2] = {-1, -1}; // written at the end: every thread stops
    std::thread mAccepting;
    std::vector<std::thread> mPassing; // the accepting thread's
    mutable std::mutex mMutex;
    std::vector<QByteArray> mSent;
};

}  // namespace lumo::test
