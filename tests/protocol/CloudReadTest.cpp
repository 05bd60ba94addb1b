#include "protocol/ReadRegularDataProtocol.h"
#include "protocol/TimeoutTimer.h"

#include "core/http/CURLConnection.h"
#include "meters/NimboMeter.h"
#include "readings/MeterData.h"

#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>

namespace lumo::protocol {
namespace {

// A cloud meter's read goes to its gateway over HTTPS with the key encoded into the path, and
// the reply is handed to the installed JSON parser, which ends the read.
class CloudReadTest : public testing::Test {
protected:
    void SetUp() override
    {
        mServer.Server().Get(R"(/readMeter/v4/meters/(\d+)/.*)", [this](const httplib::Request& request,
                                                                         httplib::Response& response) {
            {
                std::lock_guard lock(mMutex);
                mPaths.push_back(QString::fromStdString(request.path));
            }
            response.status = mStatus;
            response.set_content(mBody, "application/json");
        });
        mServer.Start();
        core::CURLConnection::SetCertificateAuthorityFile(mServer.CaFile());
        mMeter = meters::NimboMeterV2::Create(QStringLiteral("Cloud"), 300001234, 12, QStringLiteral("k/y&1 2"), 60,
                                              60, QStringLiteral("127.0.0.1:%1").arg(mServer.Port()));
    }

    void TearDown() override
    {
        ReadRegularDataProtocol::SetJsonProcessor(nullptr);
        core::CURLConnection::SetCertificateAuthorityFile(QString());
    }

    struct Ending {
        qint64 Kind = 0;  // 0 after success
        qint64 Number = 0;
        QString Message;
        int Count = 0;
    };
    // Runs one read to its end; returns the error kind, or 0 after success.
    qint64 Read(QList<std::shared_ptr<readings::MeterData>>* received = nullptr)
    {
        return ReadToEnd(received).Kind;
    }
    Ending ReadToEnd(QList<std::shared_ptr<readings::MeterData>>* received = nullptr)
    {
        ReadRegularDataProtocol protocol(mMeter);
        EXPECT_EQ(protocol.TimeoutTimer()->PeriodMilliseconds(), 15000);
        bool ended = false;
        Ending ending;
        QObject::connect(&protocol, &meters::MeterProtocol::ReadSuccess, &protocol,
                         [&](QList<std::shared_ptr<readings::MeterData>> readings) {
                             if (received)
                                 *received = readings;
                             ended = true;
                             ++ending.Count;
                         });
        QObject::connect(&protocol, &meters::MeterProtocol::Error, &protocol,
                         [&](qint64 errorKind, qint64 number, QString message) {
                             ending.Kind = errorKind;
                             ending.Number = number;
                             ending.Message = message;
                             ended = true;
                             ++ending.Count;
                         });
        protocol.SendCommand();
        EXPECT_TRUE(test::WaitUntil([&] { return ended; }));
        EXPECT_TRUE(test::StaysFalse([&] { return ending.Count > 1; }, 200));  // a second ending would show here
        EXPECT_EQ(ending.Count, 1);
        return ending;
    }

    QStringList Paths()
    {
        std::lock_guard lock(mMutex);
        return mPaths;
    }

    std::mutex mMutex;
    QStringList mPaths;
    int mStatus = 200;
    std::string mBody = R"({"readMeter":{}})";
    std::shared_ptr<meters::NimboMeterV2> mMeter;
    // Last, so that it goes first: its handlers' threads end before what they use goes.
    test::LocalHttpServer mServer{true};
};

TEST_F(CloudReadTest, ReplyGoesToTheJsonParserWhichEndsTheRead)
{
    QByteArray seen;
    ReadRegularDataProtocol::SetJsonProcessor([&](ReadRegularDataProtocol& protocol, const QByteArray& text) {
        seen = text;
        auto reading = std::make_shared<readings::MeterData>(0);
        reading->KilowattHour = 12.5;
        protocol.ReportReadings({reading});
    });

    QList<std::shared_ptr<readings::MeterData>> received;
    EXPECT_EQ(Read(&received), 0);
    ASSERT_EQ(received.size(), 1);
    EXPECT_DOUBLE_EQ(received.front()->KilowattHour, 12.5);
    EXPECT_EQ(seen, QByteArray(R"({"readMeter":{}})"));
    ASSERT_EQ(Paths().size(), 1);
    // The key arrives whole (the server sees the path decoded): "/", "&" and " " were encoded, so
    // they neither cut the request line nor change the path.
    EXPECT_TRUE(Paths().front().endsWith(QStringLiteral("/key/k/y&1 2/alias/details"))) << Paths().front().toStdString();
    EXPECT_TRUE(Paths().front().startsWith(QStringLiteral("/readMeter/v4/meters/300001234/")));
}

TEST_F(CloudReadTest, FailuresEndTheReadWithAnError)
{
    // No parser installed: a reply cannot be read.
    EXPECT_EQ(Read(), CommunicationProtocol::BadMeterResponse);

    ReadRegularDataProtocol::SetJsonProcessor([](ReadRegularDataProtocol& protocol, const QByteArray&) {
        protocol.ReportReadings({});
    });
    // A gateway that does not answer the request's path.
    mMeter = meters::NimboMeterV2::Create(QStringLiteral("Cloud"), 300001234, 12, QStringLiteral("key"), 60, 60,
                                          QStringLiteral("127.0.0.1:1"));
    EXPECT_NE(Read(), 0);
}

TEST_F(CloudReadTest, StatusOtherThan200IsAnInvalidKeyCarryingTheStatus)
{
    bool parsed = false;
    ReadRegularDataProtocol::SetJsonProcessor([&](ReadRegularDataProtocol& protocol, const QByteArray&) {
        parsed = true;
        protocol.ReportReadings({});
    });
    for (const int status : {401, 404, 500, 503}) {
        SCOPED_TRACE(status);
        mStatus = status;
        const Ending ending = ReadToEnd();
        EXPECT_EQ(ending.Kind, CommunicationProtocol::NimboInvalidUserKey);
        EXPECT_EQ(ending.Number, status);
        EXPECT_EQ(ending.Message, QStringLiteral("Invalid nimbo api key"));
        EXPECT_EQ(mMeter->Status(), 0);
    }
    EXPECT_FALSE(parsed) << "the body of a refused request is never parsed";
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(CommunicationProtocol::NimboInvalidUserKey, mMeter.get()),
              QStringLiteral("Invalid Vantrel Nimbo User Key"));
}

TEST_F(CloudReadTest, GatewayThatNeverAnswersTimesOutAfterFifteenSeconds)
{
    ReadRegularDataProtocol::SetJsonProcessor([](ReadRegularDataProtocol& protocol, const QByteArray&) {
        protocol.ReportReadings({});
    });
    // Accepts the connection and says nothing: the TLS handshake never ends.
    test::SilentServer silent;
    // A number of its own: the count of reads to ask for next is kept per meter number.
    mMeter = meters::NimboMeterV2::Create(QStringLiteral("Cloud"), 300009876, 12, QStringLiteral("key"), 60, 60,
                                          QStringLiteral("127.0.0.1:%1").arg(silent.Port()));
    mMeter->ReadsToPull = 3;
    const Ending ending = ReadToEnd(nullptr);
    EXPECT_EQ(ending.Kind, CommunicationProtocol::Timeout);
    EXPECT_EQ(mMeter->Status(), 0);
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(CommunicationProtocol::Timeout, mMeter.get()),
              QStringLiteral("No Response - Check Your Nimbo User Key and Meter Number (attempted 3 reads)"));
}

}  // namespace
}  // namespace lumo::protocol
