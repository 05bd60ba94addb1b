// The WattVision upload of a meter read over TCP from the meter simulator, its readings stored in
// a real database file, the uploads going to a local HTTPS stand-in for the service.
#include "cloud/WattVisionObserver.h"

#include "FakeGateway.h"

#include "core/http/CURLConnection.h"
#include "core/util/Clock.h"
#include "meters/MeterDatabaseFixture.h"
#include "meters/MeterModule.h"
#include "meters/RemoteMeter.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "protocol/ProtocolFactory.h"
#include "readings/MeterData.h"
#include "simulator/MeterSimulator.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lumo::cloud {
namespace {

// Given to both the simulated and the configured meter. It does not fit in 32 bits, so it has to
// stay a qint64.
constexpr qint64 kNumber = 400000000021;

class WattVisionOfReads : public meters::test::MeterDatabaseFixture {
protected:
    void SetUp() override
    {
        // The base goes first because it provides the Store that is installed on the next line.
        MeterDatabaseFixture::SetUp();
        meters::MeterStore::Install(Store);
        protocol::ProtocolFactory::InstallDefault();
        core::CURLConnection::SetCertificateAuthorityFile(mGateway.CaFile());
        preferences::NativePreferenceKeys::WattVisionHost.Set(preferences::NativeStore(), mGateway.Host());
        mGateway.Answer("/api/v0.2/elec", 200, "{}");
        mSimulated = mSimulator.AddMeter({4, 1, kNumber, 0});
        // The port is known only once the simulator has started; the meter below is created with
        // it, and 0 ends the set-up.
        const quint16 port = mSimulator.StartTcp();
        ASSERT_NE(port, 0);
        mClock.Advance(1'000'000'000);
        mClock.SetNow(QDateTime::currentDateTimeUtc()); // the simulated meter's clock is the computer's
        mMeter = meters::RemoteMeterV3::Create(QStringLiteral("Shop"), kNumber, 12, QStringLiteral("127.0.0.1"), port, 2);
        mMeter->SetClock(&mClock);
        mMeter->WattVisionData = {QStringLiteral("sensor-1"), QStringLiteral("api-2"), QStringLiteral("secret-3")};
        Store->Save(*mMeter);
        mMeter->SubjectInterface_RegisterObserver(mObserver);
    }
    void TearDown() override
    {
        // The global registrations are taken back before the base tears down, so none of them
        // still refers to its store.
        core::CURLConnection::SetCertificateAuthorityFile(QString());
        meters::MeterProtocolFactory::Install(nullptr);
        meters::MeterStore::Install(nullptr);
        MeterDatabaseFixture::TearDown();
    }

    test::FakeGateway mGateway;
    simulator::MeterSimulator mSimulator;
    std::shared_ptr<simulator::SimulatedMeter> mSimulated;
    core::ManualClock mClock;
    std::shared_ptr<meters::Meter> mMeter;
    std::shared_ptr<WattVisionObserver> mObserver = std::make_shared<WattVisionObserver>();
};

// Each read comes more than the uploads' spacing after the one before: every read is uploaded
// once, with the reading just read and stored, never the one before it.
TEST_F(WattVisionOfReads, EachUploadCarriesTheReadingJustRead)
{
    constexpr int kReads = 4;
    QList<double> stored;
    for (int i = 0; i < kReads; ++i) {
        SCOPED_TRACE(i);
        auto values = mSimulated->Values();
        // The rounds read 1010, 1020, 1030 and 1040 kWh. Uploading the reading before would
        // therefore show as 10000 watt-hours too few.
        values.KilowattHour = 1000.0 + 10.0 * (i + 1);
        mSimulated->SetValues(values);
        mClock.AdvanceSeconds(11);
        // Keeps the old reading alive, so the new one cannot get the same address and the pointer
        // comparison below stays meaningful.
        const auto before = mMeter->LatestMeterData;
        mMeter->ReadMeter();
        // The read ends and the upload arrives independently, so all three conditions are needed:
        // the meter is idle, it has a new reading, and this round's request is in.
        ASSERT_TRUE(lumo::test::WaitUntil([&] {
            return mMeter->Status() == meters::MeterModule::StatusIdle && mMeter->LatestMeterData != before &&
                   mGateway.Requests().size() >= std::size_t(i + 1);
        }));
        // A positive id shows that the reading was stored in the database.
        ASSERT_GT(mMeter->LatestMeterData->PersistentObjectInterface_Id(), 0);
        // Noted for the comparison at the end: the upload is measured against the forward energy,
        // while the next line checks the total against the simulator.
        stored << mMeter->LatestMeterData->ForwardKilowattHour();
        EXPECT_DOUBLE_EQ(mMeter->LatestMeterData->KilowattHour, values.KilowattHour);
    }
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return mGateway.Requests().size() > std::size_t(kReads); }, 300));
    const auto requests = mGateway.Requests();
    ASSERT_EQ(requests.size(), std::size_t(kReads));
    // Each round waited for its own upload, so request i belongs to read i. A stored 1010 kWh must
    // have gone out as 1010000 watt-hours.
    for (int i = 0; i < kReads; ++i)
        EXPECT_DOUBLE_EQ(nlohmann::json::parse(requests[std::size_t(i)].Body).at("watthours").get<double>(),
                         stored[i] * 1000.0)
            << "upload " << i;
}

}  // namespace
}  // namespace lumo::cloud
