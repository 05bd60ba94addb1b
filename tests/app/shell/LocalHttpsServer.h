/*
 * Serves HTTPS to a test client from a background thread. The constructor makes a self-signed
 * certificate with the openssl program, so the certificate itself is what the client trusts. Start
 * then picks a free port and returns once the server is running, and only after that does Url give
 * a usable address.
 */
#pragma once

#define CPPHTTPLIB_OPENSSL_SUPPORT
#include "support/TestEnvironment.h"

#include <httplib.h>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace lumo::test {

// An HTTPS server on 127.0.0.1 with a certificate made for the test; CaFile() is the file a
// client must trust. Handlers are set on Server() before Start().
class LocalHttpsServer {
public:
    LocalHttpsServer()
    {
        const QString cert = mDir.path() + "/cert.pem";
        const QString key = mDir.path() + "/key.pem";
        QProcess openssl;
        // The client connects by IP address, so that address has to stand in subjectAltName;
        // -nodes leaves the key without a passphrase.
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                  "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        EXPECT_TRUE(openssl.waitForFinished(lumo::test::kHangGuardMs));
        EXPECT_EQ(openssl.exitCode(), 0);
        mCaFile = cert;
        mServer = std::make_unique<httplib::SSLServer>(cert.toStdString().c_str(), key.toStdString().c_str());
    }
    ~LocalHttpsServer()
    {
        mServer->stop();
        // A test that never called Start has no thread to join.
        if (mThread.joinable())
            mThread.join();
    }

    httplib::SSLServer& Server() { return *mServer; }
    void Start()
    {
        mPort = mServer->bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer->listen_after_bind(); });
        while (!mServer->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QString Url(const QString& path) const { return QString("https://127.0.0.1:%1%2").arg(mPort).arg(path); }
    QString CaFile() const { return mCaFile; }

private:
    QTemporaryDir mDir;
    QString mCaFile;
    std::unique_ptr<httplib::SSLServer> mServer;
    std::thread mThread;
    int mPort = 0;
};

}  // namespace lumo::test
