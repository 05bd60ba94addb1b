#include "cloud/NimboMeterLookup.h"

#include "FakeGateway.h"

#include "core/http/CURLConnection.h"
#include "meters/MeterPreferences.h"
#include "meters/NimboMeter.h"
#include "protocol/CommandNimbo.h"
#include "readings/MeterLookup.h"

#include "support/MetersByNumber.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

namespace lumo::cloud {
namespace {

class NimboMeterLookupTest : public testing::Test {
protected:
    void SetUp() override
    {
        core::CURLConnection::SetCertificateAuthorityFile(mGateway.CaFile());
        protocol::CommandNimboV3::SetGatewayApiHost(mGateway.Host());
        meters::MeterPreferences::Install(std::make_shared<meters::MemoryMeterPreferences>());
        readings::InstallMeterLookup(mMeters);
    }
    void TearDown() override
    {
        readings::InstallMeterLookup(nullptr);
        protocol::CommandNimboV3::SetGatewayApiHost(QString());
        core::CURLConnection::SetCertificateAuthorityFile(QString());
    }

    // Runs one meter lookup to its end: the meters found, or the error text.
    struct Outcome {
        bool Found = false;
        NimboMeterList Meters;
        qint64 Method = -1;
        QString Message;
    };
    Outcome Lookup(NimboMeterLookup& lookup, const QString& key)
    {
        Outcome outcome;
        int endings = 0;
        auto found = QObject::connect(&lookup, &NimboMeterLookup::MetersFound, &lookup, [&](NimboMeterList meters) {
            outcome.Found = true;
            outcome.Meters = meters;
            ++endings;
        });
        auto failed = QObject::connect(&lookup, &NimboMeterLookup::Error, &lookup, [&](qint64 method, QString message) {
            outcome.Method = method;
            outcome.Message = message;
            ++endings;
        });
        lookup.LookupMeters(key);
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return endings > 0; }));
        EXPECT_TRUE(lumo::test::StaysFalse([&] { return endings > 1; }, 100));  // a second ending would show here
        EXPECT_EQ(endings, 1);
        QObject::disconnect(found);
        QObject::disconnect(failed);
        return outcome;
    }

    static std::string Generation(const std::string& version)
    {
        return R"({"readMeter":{"ReadSet":[{"Meter":300,"Nimbo_Version":")" + version + R"("}]}})";
    }

    test::FakeGateway mGateway;
    std::shared_ptr<lumo::test::MetersByNumber> mMeters = std::make_shared<lumo::test::MetersByNumber>();
};

TEST_F(NimboMeterLookupTest, MetersOfAKeyComeWithTheirGenerationModelAndInterval)
{
    mGateway.Answer("/meterAuth", 200,
                    R"([{"meter":300,"ver":"v4","interval":900000},
                        {"meter":301,"ver":"V5","interval":1500},
                        {"meter":"302","ver":"v9","interval":999},
                        {"meter":303,"ver":"v3","interval":60000}])");
    // Generations in turn: Nimbo3, an empty set, stray bytes before the object, a failure status.
    mGateway.Answer("/readMeter", {{200, Generation("Nimbo3")},
                                   {200, R"({"readMeter":{"ReadSet":[]}})"},
                                   {200, "\r\n" + Generation("nimbo3")},
                                   {500, "gateway down"}});
    NimboMeterLookup lookup;
    const Outcome outcome = Lookup(lookup, QStringLiteral("AbC123"));
    ASSERT_TRUE(outcome.Found) << outcome.Message.toStdString();
    ASSERT_EQ(outcome.Meters.size(), 4);

    struct Expected {
        qint64 Number;
        qint64 Model;
        qint64 Interval;
        qint64 Type;
    };
    const Expected expected[] = {{300, 12, 900, meters::Meter::TypeNimboMeterV3},
                                 {301, 13, 1, meters::Meter::TypeNimboMeterV2},
                                 {302, 0, 0, meters::Meter::TypeNimboMeterV3},
                                 {303, 11, 60, meters::Meter::TypeNimboMeterV2}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& meter = outcome.Meters[i];
        EXPECT_EQ(meter->Number(), expected[i].Number);
        EXPECT_EQ(meter->Name(), QStringLiteral("Meter #%1").arg(expected[i].Number));
        EXPECT_EQ(meter->Model(), expected[i].Model);
        EXPECT_EQ(meter->TimerInterval(), expected[i].Interval);
        EXPECT_EQ(meter->MinReadInterval(), expected[i].Interval);
        EXPECT_EQ(meter->Type(), expected[i].Type);
        EXPECT_EQ(meter->ApiKey(), QStringLiteral("AbC123"));
        EXPECT_EQ(meter->MtrClkTimezone(), QStringLiteral("GMT"));
        EXPECT_EQ(meter->Server, meters::NimboMeter::DefaultServer());
        EXPECT_EQ(meter->PersistentObjectInterface_Id(), 0) << "found meters are not saved";
    }

    const auto requests = mGateway.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].Target, "/meterAuth?key=AbC123");
    EXPECT_EQ(requests[1].Target, "/readMeter?key=AbC123&cnt=1&format=json&timezone=GMT&meters=300");
    EXPECT_EQ(requests[4].Target, "/readMeter?key=AbC123&cnt=1&format=json&timezone=GMT&meters=303");
}

TEST_F(NimboMeterLookupTest, KeyIsEncodedSoItCannotChangeTheRequest)
{
    mGateway.Answer("/meterAuth", 200, R"([{"meter":7,"ver":"v4","interval":60000}])");
    mGateway.Answer("/readMeter", 200, Generation("Nimbo2"));
    NimboMeterLookup lookup;
    const QString key = QStringLiteral("a b&meters=1#/x");
    const Outcome outcome = Lookup(lookup, key);
    ASSERT_EQ(outcome.Meters.size(), 1);
    EXPECT_EQ(outcome.Meters[0]->ApiKey(), key);
    const auto requests = mGateway.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Path, "/meterAuth");
    EXPECT_EQ(requests[0].Params.count("key"), 1u);
    EXPECT_EQ(requests[0].Params.find("key")->second, key.toStdString());
    EXPECT_EQ(requests[1].Params.count("meters"), 1u);
    EXPECT_EQ(requests[1].Params.find("meters")->second, "7");
}

TEST_F(NimboMeterLookupTest, SlowGenerationQueryGivesGenerationTwoWithoutBlockingTheWindow)
{
    mGateway.Answer("/meterAuth", 200, R"([{"meter":300,"ver":"v4","interval":900000}])");
    mGateway.Answer("/readMeter", 200, Generation("Nimbo3"), 7000);
    NimboMeterLookup lookup;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
    ticker.start(100);
    // The generation's own limit ends the query before the answer comes: generation two.
    EXPECT_EQ(NimboMeterLookup::GenerationTimeoutSeconds, 5);
    const Outcome outcome = Lookup(lookup, QStringLiteral("key1"));
    ASSERT_EQ(outcome.Meters.size(), 1);
    EXPECT_EQ(outcome.Meters[0]->Type(), meters::Meter::TypeNimboMeterV2);
    // A loop held by the query would deliver one tick at most when it was let go.
    EXPECT_GE(ticks, 3) << "the event loop kept running while the gateway was asked";
}

TEST_F(NimboMeterLookupTest, FailuresEndTheLookupWithAnError)
{
    struct Case {
        const char* Name;
        int Status;
        std::string Body;
        bool Found;
        QString Message;  // empty: any text
    };
    const Case cases[] = {
        {"empty list", 200, "[]", true, {}},
        {"created", 201, "[]", true, {}},
        {"refused with text", 202, R"({"error":"Invalid key"})", false, QStringLiteral("Invalid key")},
        {"refused without text", 403, "{}", false, QStringLiteral("unknown")},
        {"html page", 200, "<html><body>Down</body></html>", false, {}},
        {"object, not a list", 200, R"({"meter":1})", false, {}},
    };
    NimboMeterLookup lookup;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        mGateway.Answer("/meterAuth", c.Status, c.Body);
        const Outcome outcome = Lookup(lookup, QStringLiteral("key1"));
        EXPECT_EQ(outcome.Found, c.Found);
        if (c.Found) {
            EXPECT_TRUE(outcome.Meters.isEmpty());
            continue;
        }
        EXPECT_EQ(outcome.Method, NimboMeterLookup::MethodMeters);
        if (!c.Message.isEmpty())
            EXPECT_EQ(outcome.Message, c.Message);
        else
            EXPECT_FALSE(outcome.Message.isEmpty());
        EXPECT_EQ(lookup.CurrentMethod(), NimboMeterLookup::MethodNone);
    }

    // Nobody listens on the port: the transfer's own result code.
    protocol::CommandNimboV3::SetGatewayApiHost(QStringLiteral("127.0.0.1:1"));
    const Outcome outcome = Lookup(lookup, QStringLiteral("key1"));
    EXPECT_EQ(outcome.Method, NimboMeterLookup::MethodMeters);
    EXPECT_EQ(outcome.Message, QStringLiteral("socket error 7"));
}

TEST_F(NimboMeterLookupTest, PeerWithAnUntrustedCertificateIsRefused)
{
    mGateway.Answer("/meterAuth", 200, "[]");
    core::CURLConnection::SetCertificateAuthorityFile(QString());  // the system's CAs only
    NimboMeterLookup lookup;
    const Outcome outcome = Lookup(lookup, QStringLiteral("key1"));
    EXPECT_FALSE(outcome.Found);
    EXPECT_TRUE(outcome.Message.startsWith(QStringLiteral("socket error "))) << outcome.Message.toStdString();
    EXPECT_TRUE(mGateway.Requests().empty());
}

TEST_F(NimboMeterLookupTest, RedirectIsNeverFollowedSoTheKeyStaysWithTheGateway)
{
    test::FakeGateway elsewhere;
    elsewhere.Answer("/meterAuth", 200, "[]");
    mGateway.Answer("/meterAuth", {{302, "{}", 0, "https://" + elsewhere.Host().toStdString() + "/meterAuth?key=AbC"}});
    NimboMeterLookup lookup;
    const Outcome outcome = Lookup(lookup, QStringLiteral("AbC"));
    EXPECT_FALSE(outcome.Found);
    EXPECT_EQ(outcome.Message, QStringLiteral("unknown"));
    EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST_F(NimboMeterLookupTest, IntervalOfAConfiguredMeterFromItsServer)
{
    auto meter = meters::NimboMeterV2::Create(QStringLiteral("Barn"), 300, 12, QStringLiteral("k/1"), 900, 900,
                                              QString());
    meter->SetMtrClkTimezone(QStringLiteral("America/Chicago"));
    mMeters->Meters.push_back(meter);
    mGateway.Answer("/readMeter", 200,
                    R"({"readMeter":{"ReadSet":[{"Meter":300,"Protocol":"v4","Interval":900000},
                                                {"Meter":301,"Interval":60000},
                                                {"Meter":"302","Protocol":"v5","Interval":"120000"}]}})");
    NimboMeterLookup lookup;
    QSignalSpy intervals(&lookup, &NimboMeterLookup::IntervalReceived);
    QSignalSpy errors(&lookup, &NimboMeterLookup::Error);

    // No configured meter with that number: nothing at all.
    lookup.LookupInterval(999, NimboMeterLookup::KeyTypeV4, QStringLiteral("k"));
    EXPECT_EQ(lookup.CurrentMethod(), NimboMeterLookup::MethodNone);

    lookup.LookupInterval(*meter);
    EXPECT_EQ(lookup.CurrentMethod(), NimboMeterLookup::MethodInterval);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return intervals.size() == 2; }));
    EXPECT_EQ(intervals[0], (QVariantList{qint64(300), qint64(900000)}));
    EXPECT_EQ(intervals[1], (QVariantList{qint64(302), qint64(120000)}));
    EXPECT_TRUE(errors.isEmpty());
    auto requests = mGateway.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Target, "/readMeter?key=k%2F1&meters=300&format=json&tz=America%2FChicago");

    // The meter's override server takes the request; the gateway host here cannot answer.
    mGateway.ClearRequests();
    meters::MeterPreferences::Installed().SetValue(QStringLiteral("OverrideNimboServer300"), true);
    meters::MeterPreferences::Installed().SetValue(QStringLiteral("OverrideNimboServerAddress300"), mGateway.Host());
    protocol::CommandNimboV3::SetGatewayApiHost(QStringLiteral("127.0.0.1:1"));
    lookup.LookupInterval(300, NimboMeterLookup::KeyTypeV4, QStringLiteral("k2"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return intervals.size() == 4; }));
    requests = mGateway.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Target, "/readMeter?key=k2&meters=300&format=json&tz=America%2FChicago");
    EXPECT_TRUE(errors.isEmpty());
}

// A gateway that takes the connection and never answers ends both requests at their time limit.
TEST_F(NimboMeterLookupTest, ASilentGatewayEndsTheRequestAtItsTimeLimit)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    protocol::CommandNimboV3::SetGatewayApiHost(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
    auto meter = meters::NimboMeterV2::Create(QStringLiteral("Barn"), 300, 12, QStringLiteral("k"), 900, 900, QString());
    mMeters->Meters.push_back(meter);
    NimboMeterLookup lookup;
    lookup.SetTimeLimitSeconds(1);
    const Outcome outcome = Lookup(lookup, QStringLiteral("k"));
    EXPECT_FALSE(outcome.Found);
    EXPECT_EQ(outcome.Method, NimboMeterLookup::MethodMeters);
    EXPECT_EQ(outcome.Message, QStringLiteral("The gateway did not answer within 1 seconds."));

    QSignalSpy errors(&lookup, &NimboMeterLookup::Error);
    lookup.LookupInterval(*meter);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return errors.size() > 1; }, 300));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][0].toLongLong(), qint64(NimboMeterLookup::MethodInterval));
    EXPECT_EQ(lookup.CurrentMethod(), NimboMeterLookup::MethodNone);
}

TEST_F(NimboMeterLookupTest, GenerationFromReplyBodies)
{
    const struct {
        QByteArray Body;
        QString Generation;
    } cases[] = {
        {R"({"readMeter":{"ReadSet":[{"Nimbo_Version":"Nimbo3"}]}})", QStringLiteral("Nimbo3")},
        {R"(ok{"readMeter":{"ReadSet":[{"Nimbo_Version":"Nimbo3"}]}})", QStringLiteral("Nimbo3")},
        {"", QStringLiteral("Nimbo2")},
        {"not json", QStringLiteral("Nimbo2")},
        {R"({"readMeter":{}})", QStringLiteral("Nimbo2")},
        {R"({"readMeter":{"ReadSet":[{}]}})", QStringLiteral("Nimbo2")},
        {R"({"readMeter":{"ReadSet":"x"}})", QStringLiteral("Nimbo2")},
        {R"([1,2])", QStringLiteral("Nimbo2")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NimboMeterLookup::GenerationFromReply(c.Body), c.Generation) << c.Body.toStdString();
}

}  // namespace
}  // namespace lumo::cloud
