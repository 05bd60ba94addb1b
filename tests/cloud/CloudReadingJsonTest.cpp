/*
 * Checks how a gateway reply in JSON becomes meter readings: which key fills which field, how
 * coded values are decoded, which reads are dropped and which error ends a reply without readings.
 * Read and Reply build the text, and Convert passes it through a real read protocol to
 * CloudReadingJson and collects the signal that ends it. The meter is saved in the database first,
 * because the readings carry its id and are compared with its latest reading.
 */
#include "cloud/CloudReadingJson.h"

#include "CloudDatabaseFixture.h"

#include "meters/NimboMeter.h"
#include "protocol/ReadRegularDataProtocol.h"
#include "readings/MeterData.h"

#include "support/QtPrinters.h"
#include "support/SavedMeters.h"

#include <gtest/gtest.h>

namespace lumo::cloud {
namespace {

using readings::MeterData;
using Protocol = protocol::CommunicationProtocol;

// One read of the gateway's "ReadData", newest first in the reply.
std::string Read(const std::string& stamp, const std::string& extra = R"("Good":1)")
{
    // The stamp goes in unquoted, so a caller can pass a number or a text with its own quotes. An
    // empty extra leaves a read with nothing but its stamp.
    return R"({"Time_Stamp_UTC_ms":)" + stamp + (extra.empty() ? "" : "," + extra) + "}";
}

// The set holds the members beside "ReadData". Its default announces one good read, because with
// no count above zero the reads are not looked at.
std::string Reply(const std::vector<std::string>& reads, const std::string& set = R"("Meter":300,"Protocol":"v4","Good_Reads":1,"Bad_Reads":0)")
{
    std::string data;
    for (const auto& read : reads)
        data += (data.empty() ? "" : ",") + read;
    return R"({"readMeter":{"ReadSet":[{)" + set + R"(,"ReadData":[)" + data + "]}]}}";
}

// Registers the converter for the protocol and keeps one saved meter, number 300, that the replies
// have to match.
class CloudReadingJsonTest : public test::CloudDatabaseFixture {
protected:
    void SetUp() override
    {
        CloudDatabaseFixture::SetUp();
        // The protocol hands its JSON to whatever is registered here. The registration is static,
        // so TearDown clears it for the tests that follow.
        protocol::ReadRegularDataProtocol::SetJsonProcessor(&CloudReadingJson::ProcessJsonData);
        mMeter = meters::NimboMeterV3::Create(QStringLiteral("Roof"), 300, 12, QStringLiteral("key"), 60, 60, QString());
        // A zone away from UTC on purpose: a date wrongly turned into the meter's own time would
        // show as 13:40 instead of 18:40 in the time stamp test.
        mMeter->SetMtrClkTimezone(QStringLiteral("America/Chicago"));
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, mMeter));
        ASSERT_GT(mMeter->PersistentObjectInterface_Id(), 0);
    }
    void TearDown() override
    {
        protocol::ReadRegularDataProtocol::SetJsonProcessor(nullptr);
        CloudDatabaseFixture::TearDown();
    }

    // What a conversion signalled. Endings counts success and error together, so a reply that ends
    // twice, or not at all, is noticed.
    struct Outcome {
        qint64 Error = 0;  // 0: success
        QList<std::shared_ptr<MeterData>> Readings;
        int Endings = 0;
    };
    // Converts one reply on a read protocol of the meter, as a reply of the gateway would be.
    Outcome Convert(const std::string& text)
    {
        Outcome outcome;
        protocol::ReadRegularDataProtocol protocol(mMeter);
        // The protocol is also the context object, so the connections, which hold references to
        // the local outcome, end with it.
        QObject::connect(&protocol, &meters::MeterProtocol::ReadSuccess, &protocol,
                         [&](QList<std::shared_ptr<MeterData>> readings) {
                             outcome.Readings = readings;
                             ++outcome.Endings;
                         });
        QObject::connect(&protocol, &meters::MeterProtocol::Error, &protocol, [&](qint64 kind, qint64, QString) {
            outcome.Error = kind;
            ++outcome.Endings;
        });
        // Set to a busy state first, so that the idle status below must come from the conversion.
        mMeter->SetStatus(meters::MeterModule::StatusDataArriving);
        protocol.ProcessJsonData(QByteArray::fromStdString(text));
        // The signals arrive during the call above, with no event loop in between, and exactly one
        // of the two may come.
        EXPECT_EQ(outcome.Endings, 1);
        EXPECT_EQ(mMeter->Status(), meters::MeterModule::StatusIdle);
        return outcome;
    }
    std::shared_ptr<MeterData> One(const std::string& extra, const std::string& set = R"("Meter":300,"Protocol":"v4","Good_Reads":1)")
    {
        const Outcome outcome = Convert(Reply({Read("1589308800999", extra)}, set));
        EXPECT_EQ(outcome.Error, 0);
        // Without exactly one reading the caller gets a blank one, so its checks fail one by one
        // instead of following a missing pointer.
        return outcome.Readings.size() == 1 ? outcome.Readings.front() : std::make_shared<MeterData>();
    }

    std::shared_ptr<meters::NimboMeterV3> mMeter;
};

TEST_F(CloudReadingJsonTest, EveryValueKeyReachesItsField)
{
    // Every member a distinct value, some as texts holding numbers.
    const std::string values =
        R"("Good":1,"FWVER.METER":"1.23","PT.TOT":1001.5,"PT.T1":1.1,"PT.T2":"2.2","PT.T3":3.3,"PT.T4":4.4,)"
        R"("PT.L1":5.5,"PT.L2":6.5,"PT.L3":7.5,"PT_REV.TOT":8.5,"PT_REV.T1":9.1,"PT_REV.T2":9.2,"PT_REV.T3":9.3,)"
        R"("PT_REV.T4":9.4,"PT_REV.L1":10.1,"PT_REV.L2":10.2,"PT_REV.L3":10.3,"PT.RST":11.5,"PT_REV.RST":12.5,)"
        R"("PT_REACT.TOT":13.5,"V.L1":120.1,"V.L2":120.2,"V.L3":120.3,"I.L1":1.01,"I.L2":1.02,"I.L3":1.03,)"
        R"("P.L1":101,"P.L2":"102","P.L3":103,"P.TOT":150,"P_REACT.L1":21.1,"P_REACT.L2":21.2,"P_REACT.L3":21.3,)"
        R"("P_REACT.TOT":21.4,"PF.L1":95,"PF.L2":105,"PF.L3":100,"FREQ.P":59.97,"P.MAX":777.5,"ENUM.PMAXPD":2,)"
        R"("ENUM.PMAXAUTORST":3,"ENUM.PTSCALE":1,"RAT.CT":200,"RAT.CF":800,"RAT.P1":11,"RAT.P2":12,"RAT.P3":13,)"
        R"("PC.P1":123,"PC.P2":"9007199254740993","PC.P3":125,"ST.PC":5,"ST.PDIR":6,"ST.OUT":2)";
    // "V5" here and "v4" in the default set: the model comes from the set's Protocol, not from the
    // read.
    const auto r = One(values, R"("Meter":300,"Protocol":"V5","Good_Reads":1)");
    EXPECT_EQ(r->MeterNumber, 300);
    EXPECT_EQ(r->MeterModel, MeterData::ModelV5);
    EXPECT_EQ(r->MeterId(), mMeter->PersistentObjectInterface_Id());
    EXPECT_EQ(r->Firmware, QStringLiteral("1.23"));
    EXPECT_DOUBLE_EQ(r->KilowattHour, 1001.5);
    EXPECT_DOUBLE_EQ(r->KilowattHourT1, 1.1);
    EXPECT_DOUBLE_EQ(r->KilowattHourT2, 2.2);
    EXPECT_DOUBLE_EQ(r->KilowattHourT3, 3.3);
    EXPECT_DOUBLE_EQ(r->KilowattHourT4, 4.4);
    EXPECT_DOUBLE_EQ(r->KilowattHourL1, 5.5);
    EXPECT_DOUBLE_EQ(r->KilowattHourL2, 6.5);
    EXPECT_DOUBLE_EQ(r->KilowattHourL3, 7.5);
    EXPECT_DOUBLE_EQ(r->ReverseKilowattHour, 8.5);
    EXPECT_DOUBLE_EQ(r->ReverseKilowattHourT1, 9.1);
    EXPECT_DOUBLE_EQ(r->ReverseKilowattHourT2, 9.2);
    EXPECT_DOUBLE_EQ(r->ReverseKilowattHourT3, 9.3);
    EXPECT_DOUBLE_EQ(r->ReverseKilowattHourT4, 9.4);
    EXPECT_DOUBLE_EQ(r->ReverseKilowattHourL1, 10.1);
    EXPECT_DOUBLE_EQ(r->ReverseKilowattHourL2, 10.2);
    EXPECT_DOUBLE_EQ(r->ReverseKilowattHourL3, 10.3);
    EXPECT_DOUBLE_EQ(r->ResettableKilowattHour, 11.5);
    EXPECT_DOUBLE_EQ(r->ResettableReverseKilowattHour, 12.5);
    EXPECT_DOUBLE_EQ(r->ReactiveKilowattHour, 13.5);
    EXPECT_DOUBLE_EQ(r->Voltage1, 120.1);
    EXPECT_DOUBLE_EQ(r->Voltage2, 120.2);
    EXPECT_DOUBLE_EQ(r->Voltage3, 120.3);
    EXPECT_DOUBLE_EQ(r->Current1, 1.01);
    EXPECT_DOUBLE_EQ(r->Current2, 1.02);
    EXPECT_DOUBLE_EQ(r->Current3, 1.03);
    EXPECT_EQ(r->Power1, 101);
    EXPECT_EQ(r->Power2, 102);
    EXPECT_EQ(r->Power3, 103);
    // The total power goes to the fourth power field, after the three lines.
    EXPECT_EQ(r->Power4, 150);
    EXPECT_DOUBLE_EQ(r->ReactivePowerL1, 21.1);
    EXPECT_DOUBLE_EQ(r->ReactivePowerL2, 21.2);
    EXPECT_DOUBLE_EQ(r->ReactivePowerL3, 21.3);
    EXPECT_DOUBLE_EQ(r->TotalReactivePower, 21.4);
    // 95 lies below 100 and gives 95 / 100 with "L"; 105 lies above it and gives (200 - 105) /
    // 100, the same 0.95 but with "C"; 100 itself is 1 without a sign.
    EXPECT_DOUBLE_EQ(r->Cos1, 0.95);
    EXPECT_EQ(r->Cos1Sign, QStringLiteral("L"));
    EXPECT_DOUBLE_EQ(r->Cos2, 0.95);
    EXPECT_EQ(r->Cos2Sign, QStringLiteral("C"));
    EXPECT_DOUBLE_EQ(r->Cos3, 1.0);
    EXPECT_EQ(r->Cos3Sign, QString());
    EXPECT_DOUBLE_EQ(r->Frequency, 59.97);
    EXPECT_DOUBLE_EQ(r->MaxDemand, 777.5);
    EXPECT_EQ(r->MaxDemandPeriod, 2);
    EXPECT_EQ(r->AutoResetMaxDemand, 3);
    EXPECT_EQ(r->DecimalPlaces, 1);
    EXPECT_EQ(r->CTRatio, 200);
    EXPECT_EQ(r->PulseOutputRatio, 800);
    EXPECT_EQ(r->Pulse1Ratio, 11);
    EXPECT_EQ(r->Pulse2Ratio, 12);
    EXPECT_EQ(r->Pulse3Ratio, 13);
    EXPECT_DOUBLE_EQ(r->Pulse1Count, 123.0);
    // This number is 2^53 + 1, which a double cannot hold, so the expected literal is rounded in
    // the same way as the count. The time stamps, by contrast, have to stay exact.
    EXPECT_DOUBLE_EQ(r->Pulse2Count, 9007199254740993.0);
    EXPECT_DOUBLE_EQ(r->Pulse3Count, 125.0);
    // ST.PC 5 (binary 101): the bits of inputs 1 and 3 are set (low), that of input 2 clear (high).
    EXPECT_FALSE(r->PulseInput1Hi);
    EXPECT_TRUE(r->PulseInput2Hi);
    EXPECT_FALSE(r->PulseInput3Hi);
    // ST.PDIR 6 is a code, not a set of bits: only L2 runs forward.
    EXPECT_FALSE(r->CurrentDirectionL1Forward);
    EXPECT_TRUE(r->CurrentDirectionL2Forward);
    EXPECT_FALSE(r->CurrentDirectionL3Forward);
    // ST.OUT counts from 1, so 2 stands for output 1 off and output 2 on.
    EXPECT_FALSE(r->Output1On);
    EXPECT_TRUE(r->Output2On);
    // Untouched by the conversion.
    EXPECT_EQ(r->DayOfWeek, 0);
    EXPECT_EQ(r->Pulse4Ratio, 0);
    EXPECT_TRUE(r->Checksum.isEmpty());
}

TEST_F(CloudReadingJsonTest, MissingKeysReadAsZero)
{
    const auto r = One(R"("Good":1)", R"("Meter":300,"Good_Reads":1)");
    EXPECT_EQ(r->MeterModel, MeterData::ModelV4) << "a missing Protocol means v.4";
    EXPECT_EQ(r->Firmware, QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(r->KilowattHour, 0);
    EXPECT_DOUBLE_EQ(r->Cos1, 0);
    EXPECT_EQ(r->Cos1Sign, QStringLiteral("L"));
    // A missing key counts as 0, and what 0 means depends on the code. For ST.PC no bit is set, so
    // the three inputs are high; ST.PDIR and ST.OUT start at 1, so 0 is outside them and leaves
    // everything false.
    EXPECT_TRUE(r->PulseInput1Hi && r->PulseInput2Hi && r->PulseInput3Hi);
    EXPECT_FALSE(r->CurrentDirectionL1Forward || r->CurrentDirectionL2Forward || r->CurrentDirectionL3Forward);
    EXPECT_FALSE(r->Output1On || r->Output2On);
}

TEST_F(CloudReadingJsonTest, CodedValuesFollowTheirTables)
{
    // Below 100 the factor is X / 100 with "L", above it (200 - X) / 100 with "C", and at exactly
    // 100 and 200 there is no sign. Values past 200 are not clamped: 250 gives (200 - 250) / 100 =
    // -0.5.
    struct PowerFactor {
        double X, Factor;
        const char* Sign;
    } factors[] = {{95, 0.95, "L"}, {0, 0, "L"}, {100, 1, ""}, {105, 0.95, "C"}, {150, 0.5, "C"}, {200, 0, ""}, {250, -0.5, "C"}};
    for (const auto& c : factors) {
        SCOPED_TRACE(c.X);
        const auto r = One(R"("Good":1,"PF.L2":)" + std::to_string(c.X));
        EXPECT_DOUBLE_EQ(r->Cos2, c.Factor);
        EXPECT_EQ(r->Cos2Sign, QString::fromLatin1(c.Sign));
    }
    // The row is the value itself, read as three bits where a set bit means low: 4 is input 1, 2
    // is input 2 and 1 is input 3. So 3 makes inputs 2 and 3 low and gives {1, 0, 0}.
    const bool pulse[8][3] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 1, 1}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int v = 0; v < 8; ++v) {
        SCOPED_TRACE(v);
        const auto r = One(R"("Good":1,"ST.PC":)" + std::to_string(v));
        EXPECT_EQ(r->PulseInput1Hi, pulse[v][0]);
        EXPECT_EQ(r->PulseInput2Hi, pulse[v][1]);
        EXPECT_EQ(r->PulseInput3Hi, pulse[v][2]);
    }
    // One past the end of each table. Here the pulse inputs come out low, the opposite of a
    // missing key.
    const auto outOfRange = One(R"("Good":1,"ST.PC":8,"ST.PDIR":9,"ST.OUT":5)");
    EXPECT_FALSE(outOfRange->PulseInput1Hi || outOfRange->PulseInput2Hi || outOfRange->PulseInput3Hi);
    EXPECT_FALSE(outOfRange->CurrentDirectionL1Forward || outOfRange->CurrentDirectionL2Forward ||
                 outOfRange->CurrentDirectionL3Forward);
    EXPECT_FALSE(outOfRange->Output1On || outOfRange->Output2On);
    // Codes run from 1, hence the v - 1. The rows do not count down in binary: code 4 is {0, 1, 1}
    // and code 5 is {1, 0, 0}, the reverse of the pulse table's order, so this cannot be replaced
    // by a bit test.
    const bool direction[8][3] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int v = 1; v <= 8; ++v) {
        SCOPED_TRACE(v);
        const auto r = One(R"("Good":1,"ST.PDIR":)" + std::to_string(v));
        EXPECT_EQ(r->CurrentDirectionL1Forward, direction[v - 1][0]);
        EXPECT_EQ(r->CurrentDirectionL2Forward, direction[v - 1][1]);
        EXPECT_EQ(r->CurrentDirectionL3Forward, direction[v - 1][2]);
    }
    // Here v - 1 does read as two bits, output 1 being the higher: code 3 gives 2, binary 10, so
    // only output 1 is on.
    const bool outputs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int v = 1; v <= 4; ++v) {
        SCOPED_TRACE(v);
        // Sent as a text this time; the codes above were numbers.
        const auto r = One(R"("Good":1,"ST.OUT":")" + std::to_string(v) + "\"");
        EXPECT_EQ(r->Output1On, outputs[v - 1][0]);
        EXPECT_EQ(r->Output2On, outputs[v - 1][1]);
    }
}

TEST_F(CloudReadingJsonTest, TimeStampKeepsEveryDigitAndCutsTheMilliseconds)
{
    // 18:40:00.999 UTC on 12 May 2020, as a number and as a text.
    for (const std::string stamp : {"1589308800999", "\"1589308800999\""}) {
        SCOPED_TRACE(stamp);
        const Outcome outcome = Convert(Reply({Read(stamp)}));
        ASSERT_EQ(outcome.Readings.size(), 1);
        const auto& r = outcome.Readings.front();
        // The sequence keeps the milliseconds, while the date below drops them: 1589308800999
        // becomes 1589308800 seconds, not rounded up to the next.
        EXPECT_EQ(r->Sequence, 1589308800999ull);
        EXPECT_EQ(r->MeterDate, QDateTime(QDate(2020, 5, 12), QTime(18, 40, 0), Qt::UTC));
        EXPECT_EQ(r->MeterDate.offsetFromUtc(), 0);
        EXPECT_EQ(r->ComputerDate, r->MeterDate);
    }
    // Beyond a double's exact integers.
    const Outcome big = Convert(Reply({Read("9007199254740993")}));
    ASSERT_EQ(big.Readings.size(), 1);
    // Again 2^53 + 1. Had the stamp passed through a double, it would end in 992.
    EXPECT_EQ(big.Readings.front()->Sequence, 9007199254740993ull);
    EXPECT_EQ(big.Readings.front()->MeterDate.toSecsSinceEpoch(), 9007199254740ll);
    // No time stamp at all.
    const Outcome none = Convert(Reply({R"({"Good":1})"}));
    // The read still counts as a reading, with sequence 0 and the date at the start of the epoch.
    ASSERT_EQ(none.Readings.size(), 1);
    EXPECT_EQ(none.Readings.front()->Sequence, 0u);
    EXPECT_EQ(none.Readings.front()->MeterDate, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST_F(CloudReadingJsonTest, ReadsComeOldestFirstWithoutRepeatsAndWithTheirDifferences)
{
    // The meter's newest stored reading.
    MeterData stored(mMeter->PersistentObjectInterface_Id());
    stored.MeterNumber = 300;
    stored.KilowattHour = 100;
    stored.Sequence = 1000;
    stored.MeterDate = QDateTime::fromSecsSinceEpoch(1, Qt::UTC);
    Database->SavePersistentObject(&stored);
    // The same reading is held by the meter in memory and stored in the database, as it would be
    // after an earlier read.
    mMeter->LatestMeterData = std::make_shared<MeterData>(stored);

    // Newest first: 4000 twice (the one nearer the end is kept), 3000, 2000, the stored 1000.
    const Outcome outcome = Convert(Reply({Read("4000", R"("Good":1,"PT.TOT":130,"P.TOT":1)"),
                                           Read("3000", R"("Good":1,"PT.TOT":125)"),
                                           Read("4000", R"("Good":1,"PT.TOT":120,"P.TOT":2)"),
                                           Read("2000", R"("Good":1,"PT.TOT":110)"),
                                           Read("1000", R"("Good":1,"PT.TOT":100)")}));
    ASSERT_EQ(outcome.Error, 0);
    // Five reads less the stored 1000 and one of the two 4000s. The list is the reply walked from
    // its end and is not sorted by stamp, which is why 4000 comes before 3000.
    ASSERT_EQ(outcome.Readings.size(), 3);
    EXPECT_EQ(outcome.Readings[0]->Sequence, 2000u);
    EXPECT_EQ(outcome.Readings[1]->Sequence, 4000u);
    // P.TOT differs between the two 4000s, so 2 proves that the copy nearer the end was kept.
    EXPECT_EQ(outcome.Readings[1]->Power4, 2);
    EXPECT_EQ(outcome.Readings[2]->Sequence, 3000u);
    // Differences follow the list, the first one taken from the stored reading: 110 - 100, then
    // 120 - 110, then 125 - 120.
    EXPECT_DOUBLE_EQ(outcome.Readings[0]->DeltaTotalKilowattHour, 10);
    EXPECT_DOUBLE_EQ(outcome.Readings[1]->DeltaTotalKilowattHour, 10);
    EXPECT_DOUBLE_EQ(outcome.Readings[2]->DeltaTotalKilowattHour, 5);

    // Only the read already held: nothing new.
    EXPECT_EQ(Convert(Reply({Read("1000")})).Error, Protocol::NimboNoNewData);
}

TEST_F(CloudReadingJsonTest, QualityDecidesWhichReadsCount)
{
    // "Good" decides alone when it holds a number, as a text too: above 0 is good, so 2 passes and
    // -1 does not. If it is missing or "xxx" in either case, IntervalQoS decides instead. A read
    // with neither is bad.
    struct Case {
        const char* Quality;
        bool Good;
    } cases[] = {
        {R"("Good":0,"IntervalQoS":1)", false}, {R"("IntervalQoS":1)", true}, {"", false},
        {R"("Good":"xxx","IntervalQoS":1)", true}, {R"("Good":"XXX","IntervalQoS":0)", false},
        {R"("Good":"1")", true}, {R"("Good":2)", true}, {R"("Good":-1)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Quality);
        const Outcome outcome = Convert(Reply({Read("5000", c.Quality)}));
        // Reads that are present but bad end in their own error, distinct from a reply with
        // nothing new.
        EXPECT_EQ(outcome.Error, c.Good ? qint64(0) : qint64(Protocol::NimboCannotReadMeter));
        EXPECT_EQ(outcome.Readings.size(), c.Good ? 1 : 0);
    }
    // Good and bad mixed: only the good ones.
    const Outcome mixed = Convert(Reply({Read("6000", R"("Good":0)"), Read("5000", R"("Good":1)")}));
    ASSERT_EQ(mixed.Readings.size(), 1);
    EXPECT_EQ(mixed.Readings.front()->Sequence, 5000u);
}

TEST_F(CloudReadingJsonTest, RepliesThatHoldNoReadingEndInTheirError)
{
    // A wrong structure gives BadMeterResponse, while a sound reply with an empty set or no count
    // above zero gives NimboNoNewData. The counts only open the door: with Bad_Reads 1 alone the
    // read is still judged by its own "Good" and accepted, hence the error 0. Number 301 is
    // refused because the protocol reads meter 300.
    struct Case {
        const char* Name;
        std::string Text;
        qint64 Error;
    } cases[] = {
        {"not json", "<html>gateway</html>", Protocol::BadMeterResponse},
        {"empty", "", Protocol::BadMeterResponse},
        {"no readMeter", R"({"other":1})", Protocol::BadMeterResponse},
        {"ReadSet not a list", R"({"readMeter":{"ReadSet":{}}})", Protocol::BadMeterResponse},
        {"ReadData not a list", R"({"readMeter":{"ReadSet":[{"Meter":300,"Good_Reads":1,"ReadData":5}]}})",
         Protocol::BadMeterResponse},
        {"empty ReadSet", R"({"readMeter":{"ReadSet":[]}})", Protocol::NimboNoNewData},
        {"no counts", Reply({Read("7000")}, R"("Meter":300)"), Protocol::NimboNoNewData},
        {"zero counts", Reply({Read("7000")}, R"("Meter":300,"Good_Reads":0,"Bad_Reads":"0")"), Protocol::NimboNoNewData},
        {"bad reads only counted", Reply({Read("7000")}, R"("Meter":300,"Bad_Reads":1)"), 0},
        {"another meter", Reply({Read("7000")}, R"("Meter":301,"Good_Reads":1)"), Protocol::NimboDatabaseBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Convert(c.Text).Error, c.Error);
    }
}

TEST_F(CloudReadingJsonTest, TabsInPlaceOfCommasAreRepaired)
{
    // Two tabs stand where the comma after "Good":0 belongs, which is not valid JSON. The damage
    // is in the bad read, yet without the repair the whole reply, and the good read with it, would
    // be lost.
    const std::string text = "{\"readMeter\":{\"ReadSet\":[{\"Meter\":300,\"Good_Reads\":1,\"Bad_Reads\":1,\r\n"
                             "\"ReadData\":[\r\n"
                             "  {\"Time_Stamp_UTC_ms\":9000,\"Good\":0\t\t\"PT.TOT\":1},\r\n"
                             "{\"Time_Stamp_UTC_ms\":8000,\"Good\":1,\"PT.TOT\":2}]}]}}";
    const Outcome outcome = Convert(text);
    ASSERT_EQ(outcome.Error, 0);
    // The repaired read has "Good" 0 and is dropped, so only 8000 is left.
    ASSERT_EQ(outcome.Readings.size(), 1);
    EXPECT_EQ(outcome.Readings.front()->Sequence, 8000u);

    // A carriage return and the white space around it become one line feed, and two tabs become a
    // comma. The single tab in "keep\tthis" and the blank before a lone line feed stay as they
    // are.
    EXPECT_EQ(CloudReadingJson::MassageBadData(QStringLiteral("a\r\n \t\"good\":0\t\tx \rkeep\tthis \nz")),
              QStringLiteral("a\n\"good\":0,x\nkeep\tthis \nz"));
}

}  // namespace
}  // namespace lumo::cloud
