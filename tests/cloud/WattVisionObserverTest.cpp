/*
 * Tests the observer that uploads a meter's newest reading when the meter reports a successful
 * read. The fixture gives a meter a reading and account data, registers the observer with it and
 * points the service host at a local gateway. Tests notify the meter's observers directly, so no
 * meter is really read, and then check the requests at the gateway and the outcomes posted to the
 * notification centre. A manual clock lets them step through the ten-second spacing without
 * waiting for it.
 */
#include "cloud/WattVisionObserver.h"

#include "FakeGateway.h"

#include "core/http/CURLConnection.h"
#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/NotificationReceiver.h"
#include "core/notify/Notifications.h"
#include "core/util/Clock.h"
#include "meters/NimboMeter.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "readings/MeterData.h"

#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lumo::cloud {
namespace {

namespace Names = core::NotificationNames;

class Posts final : public core::NotificationReceiver {
public:
    Posts()
    {
        auto& center = core::NotificationCenterSingleton::NotificationManager();
        center.AddReceiver(this, QString(Names::Notification_WattVisionObserver_SuccessPost));
        center.AddReceiver(this, QString(Names::Notification_WattVisionObserver_ErrorPost));
    }
    ~Posts() override { core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this); }
    void Notify(const core::Notification& notification) override
    {
        // Name and data are appended together, so the last entries of the two lists describe the
        // same post.
        Posted << notification.Name();
        Data << *notification.Data();
    }
    QStringList Posted;
    QList<QVariantList> Data;
};

class WattVisionObserverTest : public testing::Test {
protected:
    void SetUp() override
    {
        core::CURLConnection::SetCertificateAuthorityFile(mGateway.CaFile());
        preferences::NativePreferenceKeys::WattVisionHost.Set(preferences::NativeStore(), mGateway.Host());
        mGateway.Answer("/api/v0.2/elec", 200, "{}");
        mClock.Advance(1'000'000'000);
        // Month, day, hour, minute and second all have one digit, so the expected time text also
        // proves the zero padding.
        mClock.SetNow(QDateTime(QDate(2024, 3, 5), QTime(7, 4, 9), Qt::UTC));
        mMeter = meters::NimboMeterV3::Create(QStringLiteral("Shop"), 300, 12, QStringLiteral("k"), 60, 60, QString());
        mMeter->SetClock(&mClock);
        mMeter->WattVisionData = {QStringLiteral("sensor-1"), QStringLiteral("api-2"), QStringLiteral("secret-3")};
        auto reading = std::make_shared<readings::MeterData>(0);
        reading->MeterModel = readings::MeterData::ModelV4;
        reading->Power1 = 500;
        reading->Power2 = 300;
        reading->Power3 = 200;
        reading->CurrentDirectionL1Forward = true;
        reading->CurrentDirectionL2Forward = true;
        // The third phase runs backwards and counts as negative: 500 + 300 - 200 gives the 600
        // watts expected in the upload.
        reading->CurrentDirectionL3Forward = false;
        reading->KilowattHour = 1234.5;
        // The upload takes the net energy in watt-hours: (1234.5 - 34.5) * 1000 = 1200000.
        reading->ReverseKilowattHour = 34.5;
        mMeter->LatestMeterData = reading;
        mMeter->SubjectInterface_RegisterObserver(mObserver);
    }
    void TearDown() override { core::CURLConnection::SetCertificateAuthorityFile(QString()); }

    void ReadSucceeded() { Tell(Names::Notification_Meter_SuccessReadRegularData); }
    // Tells the observer the notification of the class that `name` names, posted under `name` as
    // written.
    void Tell(const QString& name)
    {
        mMeter->SubjectInterface_NotifyObservers(*core::Notifications::Make(name, nullptr));
    }
    // Waits for `count` uploads to have arrived and their outcomes to have been posted.
    bool Uploads(std::size_t count)
    {
        // A request reaches the gateway before its outcome is posted, so waiting for requests
        // alone could read the posts too early. Surplus uploads also satisfy the condition; tests
        // that forbid them watch for them separately.
        return lumo::test::WaitUntil([&] { return mGateway.Requests().size() >= count && std::size_t(mPosts.Posted.size()) >= count; });
    }

    lumo::test::TestApplication mApp;
    test::FakeGateway mGateway;
    core::ManualClock mClock;
    std::shared_ptr<meters::NimboMeterV3> mMeter;
    std::shared_ptr<WattVisionObserver> mObserver = std::make_shared<WattVisionObserver>();
    Posts mPosts;
};

TEST_F(WattVisionObserverTest, NewestReadingGoesUpAsJson)
{
    ReadSucceeded();
    ASSERT_TRUE(Uploads(1));
    const auto request = mGateway.Requests().front();
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Target, "/api/v0.2/elec");
    EXPECT_EQ(request.ContentType, "application/json");
    const auto body = nlohmann::json::parse(request.Body);
    EXPECT_EQ(body.at("sensor_id"), "sensor-1");
    EXPECT_EQ(body.at("api_id"), "api-2");
    EXPECT_EQ(body.at("api_key"), "secret-3");
    EXPECT_EQ(body.at("time"), "2024-03-05T07:04:09");
    EXPECT_DOUBLE_EQ(body.at("watts").get<double>(), 600);
    EXPECT_DOUBLE_EQ(body.at("watthours").get<double>(), 1200000);
    EXPECT_EQ(mPosts.Posted, QStringList{QString(Names::Notification_WattVisionObserver_SuccessPost)});
    EXPECT_EQ(mPosts.Data[0], (QVariantList{quint64(300), QString()}));
}

// The observer knows a read by the notification's class: one posted under its name in other
// letters is a read (the centre's names ignore letter case), a plain notification that merely
// carries the name is none.
TEST_F(WattVisionObserverTest, AReadIsKnownByItsClassNotByItsName)
{
    Tell(QString(Names::Notification_Meter_SuccessReadRegularData).toUpper());
    ASSERT_TRUE(Uploads(1));
    mClock.AdvanceSeconds(10); // past the spacing
    mMeter->SubjectInterface_NotifyObservers(
        core::Notification(QString(Names::Notification_Meter_SuccessReadRegularData)));
    // The spacing is over, so the silence can only come from the notification's class. Absence has
    // no event to wait for, hence the fixed watch of 300 ms.
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return mGateway.Requests().size() > 1; }, 300));
    EXPECT_EQ(mGateway.Requests().size(), 1u);
}

TEST_F(WattVisionObserverTest, AtMostOneUploadEveryTenSeconds)
{
    ReadSucceeded();
    ASSERT_TRUE(Uploads(1));
    // The read at 9.9 s is held back and does not restart the spacing. The one at 10.0 s goes up,
    // so the limit itself already counts as enough.
    mClock.AdvanceSeconds(9.9);
    ReadSucceeded();
    // Other news of the meter neither upload nor restart the spacing.
    Tell(Names::Notification_Meter_ErrorCommunicationProtocol);
    Tell(Names::Notification_Meter_Busy);
    mClock.AdvanceSeconds(0.1);
    ReadSucceeded();
    ASSERT_TRUE(Uploads(2));
    // Catches an upload that the read at 9.9 s might have set off late.
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return mGateway.Requests().size() > 2; }, 300));

    // Settings incomplete: nothing is sent, but the spacing still runs.
    mMeter->WattVisionData.SecretKey.clear();
    // Counted from the second upload: the read at 10 s lacks the secret and sends nothing but
    // starts a new spacing, the one at 15 s falls within it, and the one at 20 s is uploaded.
    mClock.AdvanceSeconds(10);
    ReadSucceeded();
    // Restored before the next read, so that only the spacing can hold that one back.
    mMeter->WattVisionData.SecretKey = QStringLiteral("secret-3");
    mClock.AdvanceSeconds(5);
    ReadSucceeded();
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return mGateway.Requests().size() > 2; }, 300));
    mClock.AdvanceSeconds(5);
    ReadSucceeded();
    ASSERT_TRUE(Uploads(3));

    // No reading: nothing.
    mMeter->LatestMeterData.reset();
    // Well past the spacing, which leaves the absent reading as the only reason for silence.
    mClock.AdvanceSeconds(20);
    ReadSucceeded();
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return mGateway.Requests().size() > 3; }, 300));
    EXPECT_EQ(mGateway.Requests().size(), 3u);
}

TEST_F(WattVisionObserverTest, RefusalsAreErrorsWithTheServicesText)
{
    const struct {
        int Status;
        const char* Body;
    } cases[] = {{400, "sensor unknown"}, {401, "bad key"}, {500, "oops"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Status);
        mGateway.Answer("/api/v0.2/elec", c.Status, c.Body);
        // Posts pile up over the cases, so each case counts from where the one before it ended.
        const auto before = mPosts.Posted.size();
        // Each case is an upload attempt of its own and needs the spacing left by the former one
        // to be over.
        mClock.AdvanceSeconds(10);
        ReadSucceeded();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return mPosts.Posted.size() == before + 1; }));
        EXPECT_EQ(mPosts.Posted.back(), QString(Names::Notification_WattVisionObserver_ErrorPost));
        // The post carries the meter's number and the body of the reply word for word, such as
        // "bad key" for the 401.
        EXPECT_EQ(mPosts.Data.back(), (QVariantList{quint64(300), QString::fromLatin1(c.Body)}));
    }

    // The service cannot be reached: nothing is posted.
    preferences::NativePreferenceKeys::WattVisionHost.Set(preferences::NativeStore(), QStringLiteral("127.0.0.1:1"));
    const auto before = mPosts.Posted.size();
    mClock.AdvanceSeconds(10);
    ReadSucceeded();
    // The recorder listens for success and error alike, so an unchanged count rules out both. The
    // watch is longer here to give the failing transfer time to end.
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return mPosts.Posted.size() != before; }, 1000));
}

}  // namespace
}  // namespace lumo::cloud
