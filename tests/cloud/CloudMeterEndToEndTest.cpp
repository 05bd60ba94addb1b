/*
 * Takes a cloud meter from lookup to stored readings against a fake gateway, using the global
 * settings and factories the program uses. The fixture writes the gateway's address and
 * certificate into the preferences and has CloudServices apply them. The test then looks the meter
 * up by key, saves it and reads it twice, waiting for each step's effect because the work goes on
 * in the background. At the end it checks the requests the gateway received.
 */
#include "cloud/CloudServices.h"
#include "cloud/NimboMeterLookup.h"

#include "CloudDatabaseFixture.h"
#include "FakeGateway.h"

#include "core/http/CURLConnection.h"
#include "meters/NimboMeter.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "protocol/CommandNimbo.h"
#include "protocol/ProtocolFactory.h"
#include "readings/MeterData.h"

#include "support/SavedMeters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace lumo::cloud {
namespace {

// The reads come out in the order given, and the tests give them newest first, as the gateway
// does. Stamps are written as JSON texts and energies as numbers.
std::string ReadReply(const std::vector<std::pair<std::string, double>>& reads)
{
    std::string data;
    for (const auto& [stamp, kwh] : reads)
        data += (data.empty() ? "" : ",") + std::string(R"({"Time_Stamp_UTC_ms":")") + stamp +
                R"(","Good":1,"PT.TOT":)" + std::to_string(kwh) + R"(,"P.L1":100,"ST.PDIR":1})";
    return R"({"readMeter":{"ReadSet":[{"Meter":300,"Protocol":"v4","Nimbo_Version":"Nimbo3","Good_Reads":)" +
           std::to_string(reads.size()) + R"(,"ReadData":[)" + data + "]}]}}";
}

// A cloud meter found through the gateway, added, and read as the running program reads it.
class CloudMeterEndToEndTest : public test::CloudDatabaseFixture {
protected:
    void SetUp() override
    {
        CloudDatabaseFixture::SetUp();
        protocol::ProtocolFactory::InstallDefault();
        // The settings as a user (or an installer) would give them.
        meters::MeterPreferences::Installed().SetValue(QStringLiteral("DefaultNimboServer"), mGateway.Host());
        preferences::NativePreferenceKeys::CertificateAuthorityFile.Set(preferences::NativeStore(), mGateway.CaFile());
        preferences::NativePreferenceKeys::WattVisionHost.Set(preferences::NativeStore(), mGateway.Host());
        // Comes after the three settings, since it puts into force what they hold at this moment.
        CloudServices::ApplySettings();
    }
    void TearDown() override
    {
        // These are global and would point later tests at a gateway that is gone, so they are
        // cleared before the database closes.
        meters::MeterProtocolFactory::Install(nullptr);
        protocol::CommandNimboV3::SetGatewayApiHost(QString());
        core::CURLConnection::SetCertificateAuthorityFile(QString());
        CloudDatabaseFixture::TearDown();
    }

    CloudServices mServices;
    test::FakeGateway mGateway;
};

TEST_F(CloudMeterEndToEndTest, LookedUpAddedAndRead)
{
    // Nothing in the test sets this host directly; it got here from the preference through
    // ApplySettings.
    EXPECT_EQ(protocol::CommandNimboV3::GatewayApiHost(), mGateway.Host());
    mGateway.Answer("/meterAuth", 200, R"([{"meter":300,"ver":"v4","interval":60000}])");
    // Used up in order: the lookup's own request takes the first answer, which holds no readings,
    // and the two ReadMeter calls take the others.
    mGateway.Answer("/readMeter", {{200, R"({"readMeter":{"ReadSet":[{"Meter":300,"Nimbo_Version":"Nimbo3"}]}})"},
                                   {200, ReadReply({{"1700000120000", 12.5}, {"1700000060000", 12.0}})},
                                   {200, ReadReply({{"1700000180000", 13.0}, {"1700000120000", 12.5}})}});
    mGateway.Answer("/api/v0.2/elec", 200, "{}");

    NimboMeterLookup lookup;
    NimboMeterList found;
    QObject::connect(&lookup, &NimboMeterLookup::MetersFound, &lookup, [&](NimboMeterList meters) { found = meters; });
    lookup.LookupMeters(QStringLiteral("Key42"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !found.isEmpty(); }));
    auto meter = found.front();
    ASSERT_EQ(meter->Type(), meters::Meter::TypeNimboMeterV3);
    // Set before the save, so the meter has its WattVision account when the first reading arrives.
    meter->WattVisionData = {QStringLiteral("s1"), QStringLiteral("a1"), QStringLiteral("w1")};
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
    ASSERT_GT(meter->PersistentObjectInterface_Id(), 0);

    // First read: everything the gateway holds, no "since".
    meter->ReadMeter();
    // Both rows and the idle status are waited for, so that the second read does not start while
    // the first is still under way.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return ReadingCount(meter->PersistentObjectInterface_Id()) == 2 &&
                                                   meter->LatestMeterData && meter->Status() == 0; }));
    EXPECT_EQ(meter->LatestMeterData->Sequence, 1700000120000ull);
    // The newer read less the older one: 12.5 - 12.0.
    EXPECT_DOUBLE_EQ(meter->LatestMeterData->DeltaTotalKilowattHour, 0.5);

    // Second read: since the newest reading; the read already held is not stored twice.
    meter->ReadMeter();
    // The second reply repeats 1700000120000. Two rows and one new read make 3; storing the repeat
    // would make 4.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return ReadingCount(meter->PersistentObjectInterface_Id()) == 3 &&
                                                   meter->LatestMeterData->Sequence == 1700000180000ull; }));

    std::vector<std::string> reads;
    for (const auto& request : mGateway.Requests()) {
        // The lookup also asks /readMeter, but without an alias, so this leaves the two real
        // reads.
        if (request.Path == "/readMeter" && request.Params.count("alias"))
            reads.push_back(request.Target);
    }
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], "/readMeter?key=Key42&cnt=1000&format=json&timezone=UTC&meters=300&alias=details");
    // The "since" is the Sequence of the newest reading held, in milliseconds and with every
    // digit.
    EXPECT_EQ(reads[1], "/readMeter?key=Key42&cnt=1000&format=json&timezone=UTC&meters=300&alias=details"
                        "&since=1700000120000");
    // The meter's WattVision uploader sent the first read (the second came within ten seconds).
    EXPECT_TRUE(lumo::test::WaitUntil([&] {
        // Counted afresh at each try, because the upload arrives some time after the reading is
        // stored.
        int n = 0;
        for (const auto& request : mGateway.Requests())
            n += request.Path == "/api/v0.2/elec";
        return n == 1;
    }));
}

}  // namespace
}  // namespace lumo::cloud
