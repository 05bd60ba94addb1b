/*
 * Drives the cloud client against a local fake gateway and checks both ends of a request: what the
 * gateway received and which signal the client emitted. The fixture points the protocol's host and
 * the CA file at that gateway and puts a secret store in memory in place. A recorder listens for
 * the raw command and monitor notifications, so the tests can also compare how a request is
 * announced inside the application. Replies arrive asynchronously, so each test waits on a signal
 * spy before it reads what was recorded.
 */
#include "cloud/NimboV3Functionality.h"

#include "FakeGateway.h"

#include "cloud/CloudSettings.h"
#include "cloud/NimboDataMonitorWindow.h"
#include "core/http/CURLConnection.h"
#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/NotificationReceiver.h"
#include "platform/SecretStore.h"
#include "protocol/CommandNimbo.h"

#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace lumo::cloud {
namespace {

// Every notification of the names it listens to, in order.
class Recorder final : public core::NotificationReceiver {
public:
    // Adds itself once per name, while the destructor withdraws with a single call that gives no
    // name.
    explicit Recorder(const QStringList& names)
    {
        for (const auto& name : names)
            core::NotificationCenterSingleton::NotificationManager().AddReceiver(this, name);
    }
    ~Recorder() override { core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this); }
    void Notify(const core::Notification& notification) override
    {
        // Both lists grow by one per notification, with an empty list standing in for absent data,
        // so an index into one fits the other.
        Names << notification.Name();
        Data << (notification.Data() ? *notification.Data() : QVariantList());
    }
    QStringList Names;
    QList<QVariantList> Data;
};

class NimboV3FunctionalityTest : public testing::Test {
protected:
    void SetUp() override
    {
        core::CURLConnection::SetCertificateAuthorityFile(mGateway.CaFile());
        protocol::CommandNimboV3::SetGatewayApiHost(mGateway.Host());
        // A new store for each test keeps a password saved by one test from reaching the next. The
        // first test relies on this: it sets no password, yet expects a particular one in the
        // body.
        platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
    }
    // Host and CA file are set through static functions and so outlive the fixture. They are set
    // again here so that later tests do not keep the values of a gateway that is gone.
    void TearDown() override
    {
        protocol::CommandNimboV3::SetGatewayApiHost(QString());
        core::CURLConnection::SetCertificateAuthorityFile(QString());
    }

    // Members are destroyed in reverse order: the recorder leaves the notification centre first,
    // and the application goes last.
    lumo::test::TestApplication mApp;
    test::FakeGateway mGateway;
    Recorder mRecorder{{QString(core::NotificationNames::Notification_Meter_RawCommand),
                        QString::fromLatin1(NimboDataMonitorWindow::NotificationName)}};
};

TEST_F(NimboV3FunctionalityTest, RelayCommandGoesOutAsJsonWithTheAccessPassword)
{
    mGateway.Answer("/setMeter", 200, R"({"ok":true})");
    NimboV3Functionality client;
    QSignalSpy success(&client, &NimboV3Functionality::Success);
    // The counter is static and other requests in the same process may have moved it, so the test
    // compares with the value read here instead of a fixed number.
    const qint64 before = NimboDataMonitorWindow::LastTransactionNumber();
    // The key holds characters with a meaning in a query. Unescaped, `k&y=1` would be read as key
    // `k` plus a parameter `y`; the target below must therefore show `k%26y%3D1`.
    client.ChangeRelay(300, QStringLiteral("k&y=1"), 1, true, 10);
    // Checked before any waiting: the name is set during the call itself, with the relay number 1
    // as its last character.
    EXPECT_EQ(client.FunctionUsed(), QStringLiteral("V3ChangeRelay1"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return success.size() == 1; }));
    EXPECT_EQ(success[0], (QVariantList{QStringLiteral("V3ChangeRelay1"), QStringLiteral(R"({"ok":true})")}));

    const auto requests = mGateway.Requests();
    // An ASSERT, because the lines below index the first request and must not run on an empty
    // list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Target, "/setMeter?key=k%26y%3D1&meter=300");
    EXPECT_EQ(requests[0].ContentType, "text/json");
    // The arguments 1, true and 10 become Relay_1, Closed and Duration 10. The body is compared as
    // text, so the order of the JSON keys counts too.
    EXPECT_EQ(requests[0].Body,
              R"({"Command":"RelayDurationSet","Settings":[{"RelayDurationSet":{"Access_Password":"61835247",)"
              R"("Relay":"Relay_1","Duration":10,"Status":"Closed","Client":"lumo"}}]})");

    // Raw command and monitor line: sent, the URL with its key masked, a new transaction.
    ASSERT_EQ(mRecorder.Names.size(), 2);
    EXPECT_EQ(mRecorder.Data[0][0].toLongLong(), 300);
    EXPECT_TRUE(mRecorder.Data[0][1].toBool());
    // The whole escaped key gives way to four asterisks, so neither its text nor its length shows.
    const QString shown = QStringLiteral("https://%1/setMeter?key=****&meter=300").arg(mGateway.Host());
    EXPECT_EQ(mRecorder.Data[0][2].toString(), shown);
    EXPECT_EQ(mRecorder.Data[1][2].toString(), QStringLiteral("Post: ") + shown);
    EXPECT_EQ(mRecorder.Data[1][1].toDouble(), 0.0);
    EXPECT_EQ(mRecorder.Data[1][4].toLongLong(), before + 1);
}

TEST_F(NimboV3FunctionalityTest, RelayCommandVariants)
{
    // The body can be built without a client or a stored password: relay 2 gives Relay_2, false
    // gives Open, and a duration of 0 is still written out.
    EXPECT_EQ(NimboV3Functionality::RelayCommand(2, false, 0, QStringLiteral("12345678")).dump(),
              R"({"Command":"RelayDurationSet","Settings":[{"RelayDurationSet":{"Access_Password":"12345678",)"
              R"("Relay":"Relay_2","Duration":0,"Status":"Open","Client":"lumo"}}]})");
    // The access password is a setting kept in the secret store.
    QString error;
    // A password of four characters is refused with an error text, and the one in force stays as
    // it was.
    EXPECT_FALSE(CloudSettings::SetAccessPassword(QStringLiteral("1234"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(CloudSettings::AccessPassword(), QStringLiteral("61835247"));
    ASSERT_TRUE(CloudSettings::SetAccessPassword(QStringLiteral("87654321")));
    EXPECT_EQ(CloudSettings::AccessPassword(), QStringLiteral("87654321"));
    // Reading the store directly shows that the setter wrote the password there and did not merely
    // remember it.
    EXPECT_EQ(platform::Secrets().Read(QString::fromLatin1(CloudSettings::AccessPasswordSecretKey)),
              QStringLiteral("87654321"));

    mGateway.Answer("/setMeter", 200, "{}");
    NimboV3Functionality client;
    QSignalSpy success(&client, &NimboV3Functionality::Success);
    client.ChangeRelay(300, QStringLiteral("key"), 2, false, 0);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return success.size() == 1; }));
    EXPECT_EQ(success[0][0].toString(), QStringLiteral("V3ChangeRelay2"));
    // The body carries the password just saved, not the one in force when the test began.
    EXPECT_NE(mGateway.Requests().at(0).Body.find(R"("Access_Password":"87654321")"), std::string::npos);
}

TEST_F(NimboV3FunctionalityTest, SettingsReadIsAGetInTheGatewaysParameterOrder)
{
    mGateway.Answer("/readMeter", 200, R"({"readMeter":{"ReadSet":[]}})");
    NimboV3Functionality client;
    QSignalSpy success(&client, &NimboV3Functionality::Success);
    client.RequestMeterSettings(300, QStringLiteral("key1"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return success.size() == 1; }));
    EXPECT_EQ(success[0][0].toString(), QStringLiteral("V3RequestMeterSettings"));
    const auto requests = mGateway.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Target, "/readMeter?key=key1&meters=300&cnt=1&format=json&timezone=GMT");
    EXPECT_TRUE(requests[0].Body.empty());
    EXPECT_TRUE(requests[0].ContentType.empty());
    ASSERT_EQ(mRecorder.Names.size(), 2);
    // The monitor text starts with "Post: " even though this request is a GET.
    EXPECT_TRUE(mRecorder.Data[1][2].toString().startsWith(QStringLiteral("Post: https://")));
    EXPECT_FALSE(mRecorder.Data[1][2].toString().contains(QStringLiteral("key1")));
}

TEST_F(NimboV3FunctionalityTest, FailuresEndTheRequestOnce)
{
    NimboV3Functionality client;
    QSignalSpy success(&client, &NimboV3Functionality::Success);
    QSignalSpy errors(&client, &NimboV3Functionality::Error);
    QSignalSpy timeouts(&client, &NimboV3Functionality::Timeout);

    // An error status is an error, never a success.
    mGateway.Answer("/setMeter", 500, R"({"error":"down"})");
    client.ChangeRelay(300, QStringLiteral("key"), 1, true, 5);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return errors.size() == 1; }));
    // Error carries a number and the function's name; here the number is the HTTP status.
    EXPECT_EQ(errors[0], (QVariantList{qint64(500), QStringLiteral("V3ChangeRelay1")}));

    // No reply within five seconds: one time-out, and the late reply is dropped.
    mGateway.Answer("/readMeter", 200, "{}", 6500);
    EXPECT_EQ(NimboV3Functionality::TimeoutMilliseconds, 5000);
    // Taken before the request, since the 500 reply is already counted. The delayed reply leaves
    // after 6500 ms, 1500 ms after the time-out.
    const int answered = mGateway.Answered();
    client.RequestMeterSettings(300, QStringLiteral("key"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return timeouts.size() == 1; }));
    EXPECT_EQ(timeouts[0][0].toString(), QStringLiteral("V3RequestMeterSettings"));
    // The late reply goes out; what the client makes of it comes a moment later (a short wait,
    // which a busy machine can only make pass).
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return mGateway.Answered() > answered; }));
    // The 500 above already makes the sum 1, so a late success or error would raise it to 2.
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return success.size() + errors.size() > 1; }, 300));
    EXPECT_EQ(success.size(), 0);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(timeouts.size(), 1);

    // Nobody listens: the transfer's code, and no time-out after it.
    protocol::CommandNimboV3::SetGatewayApiHost(QStringLiteral("127.0.0.1:1"));
    // The same client is used again after an error and a time-out: an ended request does not block
    // the next one.
    client.ChangeRelay(300, QStringLiteral("key"), 2, true, 5);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return errors.size() == 2; }));
    // With no HTTP reply the number is libcurl's own code; 7 means that the connection failed.
    EXPECT_EQ(errors[1], (QVariantList{qint64(7), QStringLiteral("V3ChangeRelay2")}));
    // Its time-out is stopped with it: none can follow.
    EXPECT_FALSE(client.IsPending());
    EXPECT_EQ(timeouts.size(), 1);
}

}  // namespace
}  // namespace lumo::cloud
