// The zTower meter kind: its row, its pin names, and its scheduled read from the simulated device
// over a real pseudo-terminal into a real SQLite file; the simulated device over TCP.
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"
#include "ztower/PinCommand.h"
#include "ztower/ReadCommands.h"
#include "ztower/SystemCommands.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/NotificationReceiver.h"
#include "meters/LocalMeter.h"
#include "meters/LumoSerial.h"
#include "meters/MeterModule.h"
#include "meters/MeterDatabaseFixture.h"
#include "meters/MeterProtocol.h"
#include "protocol/ProtocolFactory.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "readings/PinSubstitutions.h"
#include "simulator/MeterSimulator.h"
#include "storage/RecordSet.h"
#include "support/TestText.h"
#include "support/TestEnvironment.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

namespace lumo::ztower {
namespace {

constexpr auto Fixed = lumo::core::NumberPattern::SeparatorMode::Fixed;

using lumo::test::Text;

TEST(ZTowerSubstitutionTest, DefaultsStoreNothingAndEditedEntriesRoundTrip)
{
    NameAndScaleSubstitution set;
    EXPECT_EQ(set.substitutions().size(), 20);
    EXPECT_EQ(Text(set.substitutions().front()->keyName), "Analog Input 1");
    EXPECT_EQ(Text(set.substitutions().back()->keyName), "Din[4] Lifetime count");
    EXPECT_TRUE(set.serialised().isEmpty());

    NameAndScaleSubstitution edited(QStringLiteral("Analog Input 2$$Tank$$2.5$$-0.5$$ft$$0||Digital Input 1$$Door$$0"));
    EXPECT_EQ(Text(edited.TitleForKey(QStringLiteral("Analog Input 2"))), "Tank");
    EXPECT_DOUBLE_EQ(edited.ScaleForKey(QStringLiteral("Analog Input 2"), 1.0, 0), 2.0);
    EXPECT_EQ(Text(edited.UnitsForKey(QStringLiteral("Analog Input 2"))), "ft");
    EXPECT_EQ(Text(edited.TitleForKey(QStringLiteral("Din[1] Total High"))), "Door total pulse High");
    EXPECT_EQ(Text(edited.TitleForKey(QStringLiteral("Din[2] Previous Low"))), "Digital Input 2 previous pulse Low");
    EXPECT_EQ(Text(edited.KeyForTitle(QStringLiteral("Door"))), "Digital Input 1");
    const NameAndScaleSubstitution reloaded(edited.serialised());
    EXPECT_EQ(reloaded.serialised(), edited.serialised());
    EXPECT_EQ(NameAndScaleSubstitution(edited).serialised(), edited.serialised());

    struct Case {
        const char* Stored;
        const char* Key;
        double Scaled;  // ScaleForKey(key, 0.5, 2048)
        const char* Units;
        bool WrittenBack;
    };
    const Case cases[] = {
        {"Analog Input 1$$Analog Input 1$$1$$0$$Vdd$$0", "Analog Input 1", 0.5, "Vdd", false},
        {"Analog Input 1$$Analog Input 1$$1$$0$$Vdd$$1", "Analog Input 1", 2048, "Raw", true},
        {"Analog Input 1$$Analog Input 1$$1$$0$$$$0", "Analog Input 1", 0.5, "", false},
        {"Analog Input 3$$Level", "Analog Input 3", 0.5, "", true},
        {"Analog Input 4$$Level$$0", "Analog Input 4", 0.5, "", true},
        {"Analog Input 5$$Level$$3$$1", "Analog Input 5", 2.5, "", true},
        {"Analog Input 6$$Level$$0$$0$$V$$0", "Analog Input 6", 0.5, "V", true},
        {"Analog Input 7$$Level$$abc$$x$$V$$0", "Analog Input 7", 0.5, "V", true},
        {"Extra Key$$Named$$10$$-2$$m$$0", "Extra Key", 3, "m", true},
        {"no separators", "", 0.5, "", false},
        {"||  ||", "Analog Input 1", 0.5, "Vdd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        NameAndScaleSubstitution s(QString::fromUtf8(c.Stored));
        EXPECT_DOUBLE_EQ(s.ScaleForKey(QString::fromUtf8(c.Key), 0.5, 2048), c.Scaled);
        EXPECT_EQ(Text(s.UnitsForKey(QString::fromUtf8(c.Key))), c.Units);
        EXPECT_EQ(!s.serialised().isEmpty(), c.WrittenBack);
    }
    NameAndScaleSubstitution scaled(QStringLiteral("Analog Input 1$$A1$$10$$-2$$m$$0"));
    EXPECT_EQ(Text(scaled.FormattedForKey(QStringLiteral("Analog Input 1"), 0.5, 2048, -999, Fixed)), "3");
    EXPECT_DOUBLE_EQ(scaled.UnScaleForKey(QStringLiteral("Analog Input 1"), 3), 0.5);
    EXPECT_EQ(Text(set.FormattedForKey(QStringLiteral("Analog Input 1"), 2048 / 4095.0, 2048, -999, Fixed)), "0.5");
    EXPECT_EQ(Text(set.FormattedForKey(QStringLiteral("No Key"), 1.23456, 0, -2, Fixed)), "1.23");
}

// Names and units holding the stored text's separators read back exactly as the user typed them.
TEST(ZTowerSubstitutionTest, SeparatorsInsideNamesAndUnitsRoundTrip)
{
    const QString names[] = {QStringLiteral("Tank $$ A"),  QStringLiteral("In||Out"),    QStringLiteral("Cost $"),
                             QStringLiteral("back\\slash"), QStringLiteral("$|$|\\$$||"), QStringLiteral("Zoë ⚡"),
                             QStringLiteral("$/kWh"),       QStringLiteral("|a|b|"),      QStringLiteral("ends\\"),
                             QStringLiteral("a\\$b"),       QStringLiteral("$")};
    for (const QString& name : names) {
        SCOPED_TRACE(Text(name));
        NameAndScaleSubstitution set;
        auto entries = set.substitutions();
        entries[1]->translatedName = name;  // Analog Input 2
        entries[1]->units = name;
        entries[9]->translatedName = name;  // Digital Input 2
        set.setSubstitutions(entries);
        const NameAndScaleSubstitution reloaded(set.serialised());
        EXPECT_EQ(Text(reloaded.TitleForKey(QStringLiteral("Analog Input 2"))), Text(name));
        EXPECT_EQ(Text(reloaded.UnitsForKey(QStringLiteral("Analog Input 2"))), Text(name));
        EXPECT_EQ(Text(reloaded.TitleForKey(QStringLiteral("Digital Input 2"))), Text(name));
        EXPECT_EQ(reloaded.substitutions().size(), 20);
    }
}

// A text that the plain stored form can carry is written exactly so: no escape characters that
// another reader of the column would show.
TEST(ZTowerSubstitutionTest, TextsWithoutSeparatorsAreStoredAsTheyAre)
{
    NameAndScaleSubstitution set;
    auto entries = set.substitutions();
    entries[1]->translatedName = QStringLiteral("US$ cost");  // Analog Input 2
    entries[1]->units = QStringLiteral("$/kWh");
    entries[9]->translatedName = QStringLiteral("C:\\Pump|1");  // Digital Input 2
    set.setSubstitutions(entries);
    EXPECT_EQ(Text(set.serialised()),
              "Analog Input 2$$US$ cost$$1$$0$$$/kWh$$0||Digital Input 2$$C:\\Pump|1$$0");
    entries[9]->translatedName = QStringLiteral("Cost $");  // would run into the separator
    set.setSubstitutions(entries);
    EXPECT_TRUE(set.serialised().endsWith(QStringLiteral("Digital Input 2$$Cost \\$$$0")));
}

// The stored numbers are written with the user's decimal point; under a decimal comma the
// scaling must come back as it was, and a text written under the other convention reads too.
TEST(ZTowerSubstitutionTest, ScalingReadsBackUnderADecimalComma)
{
    const QLocale saved;
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::C)}) {
        SCOPED_TRACE(Text(locale.name()));
        QLocale::setDefault(locale);
        NameAndScaleSubstitution set(QStringLiteral("Analog Input 2$$Tank$$2.5$$-0.5$$ft$$0"));
        const NameAndScaleSubstitution reloaded(set.serialised());
        EXPECT_DOUBLE_EQ(reloaded.ScaleForKey(QStringLiteral("Analog Input 2"), 1, 0), 2.0);
        const NameAndScaleSubstitution comma(QStringLiteral("Analog Input 2$$Tank$$2,5$$-0,5$$ft$$0"));
        EXPECT_DOUBLE_EQ(comma.ScaleForKey(QStringLiteral("Analog Input 2"), 1, 0), 2.0);
        EXPECT_DOUBLE_EQ(comma.UnScaleForKey(QStringLiteral("Analog Input 2"), 2), 1.0);
    }
    QLocale::setDefault(saved);
}

// The meter manager's look-up of the running program, over the test's one meter.
class OneMeterLookup final : public readings::MeterLookup {
public:
    explicit OneMeterLookup(std::shared_ptr<meters::Meter> meter) : mMeter(std::move(meter)) {}
    std::shared_ptr<meters::Meter> ReturnMeterById(qint64 rowId) const override
    {
        return mMeter->PersistentObjectInterface_Id() == rowId ? mMeter : nullptr;
    }
    std::shared_ptr<meters::Meter> ReturnMeterByMeterNumber(qint64 number) const override
    {
        return mMeter->Number() == number ? mMeter : nullptr;
    }

private:
    std::shared_ptr<meters::Meter> mMeter;
};

class ZTowerMeterTest : public meters::test::MeterDatabaseFixture {
protected:
    void SetUp() override
    {
        MeterDatabaseFixture::SetUp();
        meters::MeterStore::Install(Store);
        protocol::ProtocolFactory::InstallDefault();
        InstallZTowerServices();
        Device = Simulator.AddZTower({kSerial, kPassword});
        Pty = Simulator.StartPseudoTerminal();
        ASSERT_FALSE(Pty.isEmpty());
    }
    void TearDown() override
    {
        readings::InstallMeterLookup(nullptr);
        meters::MeterProtocolFactory::Install(nullptr);
        meters::MeterStore::Install(nullptr);
        MeterDatabaseFixture::TearDown();
    }
    std::shared_ptr<meters::Meter> SavedAndReloaded(const QString& substitutions)
    {
        auto meter = LocalMeterZTower::Create(QStringLiteral("Tower"), kSerial, 14, Pty, 8, substitutions, 60);
        Store->Save(*meter);
        auto rows = Database->SQLSelect(QStringLiteral("SELECT * FROM Meter WHERE Id = ?"),
                                        {meter->PersistentObjectInterface_Id()});
        if (!rows || rows->RecordCount() != 1)
            return nullptr;
        return meters::Meter::CreateMeter(*rows);
    }

    static constexpr quint64 kSerial = 0x12345678AB;
    static constexpr quint32 kPassword = 4242;
    simulator::MeterSimulator Simulator;
    std::shared_ptr<simulator::SimulatedZTower> Device;
    QString Pty;
};

TEST_F(ZTowerMeterTest, RowOfTypeEightKeepsItsPortSpeedAndNames)
{
    const auto meter = SavedAndReloaded(QStringLiteral("Digital Input 3$$Pump$$0"));
    ASSERT_TRUE(meter);
    auto* zTower = dynamic_cast<LocalMeterZTower*>(meter.get());
    ASSERT_TRUE(zTower);
    EXPECT_EQ(meter->Type(), 8);
    EXPECT_TRUE(meter->IsZTower());
    EXPECT_EQ(Text(zTower->GetSerialPortPath()), Text(Pty));
    EXPECT_EQ(zTower->BaudRate, 8);
    EXPECT_EQ(Column(meter->PersistentObjectInterface_Id(), QStringLiteral("Type")).toLongLong(), 8);
    EXPECT_EQ(Text(Column(meter->PersistentObjectInterface_Id(), QStringLiteral("Substitutions")).toString()),
              "Digital Input 3$$Pump$$0");
    // The reading texts reach the names through the installed lookup; other meters have none.
    const auto names = readings::SubstitutionsFor(*meter);
    ASSERT_TRUE(names);
    EXPECT_EQ(Text(names->TitleForKey(QStringLiteral("Din[3] Total Low"))), "Pump total pulse Low");
    const auto other = meters::LocalMeterV3::Create(QStringLiteral("M"), 1, 12, Pty, 60);
    EXPECT_FALSE(readings::SubstitutionsFor(*other));
    // A replaced set is what the next save writes.
    zTower->SetSubstitutions(std::make_shared<NameAndScaleSubstitution>(QStringLiteral("Analog Input 8$$Probe$$0")));
    Store->Save(*meter);
    EXPECT_EQ(Text(Column(meter->PersistentObjectInterface_Id(), QStringLiteral("Substitutions")).toString()),
              "Analog Input 8$$Probe$$0");
    // The line settings: 8 data bits, no parity, 1 stop bit at the stored speed.
    EXPECT_TRUE(meter->Initialize());
    auto* port = dynamic_cast<meters::LocalMeter*>(meter.get())->CurrentPort();
    ASSERT_TRUE(port);
    meter->SocketClose();
}

// The meter reads itself as the meter manager's tick asks it to: Read A then Read B over the
// pseudo-terminal, one reading stored field by field in the zTower columns of the file.
TEST_F(ZTowerMeterTest, ScheduledReadStoresEveryFieldAsSent)
{
    const auto meter = SavedAndReloaded({});
    ASSERT_TRUE(meter);
    readings::InstallMeterLookup(std::make_shared<OneMeterLookup>(meter));
    // The meter's zone is UTC: the device clock is set to UTC wall time, as a user would set it
    // (a clock hours off would rightly warn on the first reading).
    Device->SetClockOffsetSeconds(-QDateTime::currentDateTime().offsetFromUtc());
    const simulator::ZTowerState sent = Device->State();
    meter->ReadMeter();
    ASSERT_TRUE(lumo::test::WaitUntil(
        [&] { return meter->Status() == 0 && Store->ReturnLatestMeterData(meter) != nullptr; }));
    storage::StorageWorkers::WaitForIdle();
    EXPECT_EQ(Device->RepliesSent(), 2);  // Read A, then Read B until one has succeeded
    const auto frames = Simulator.ReceivedFrames();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0], CommandReadA(kSerial).GetCommandAsBytes());
    EXPECT_EQ(frames[1], CommandReadB(kSerial).GetCommandAsBytes());

    const auto stored = Store->ReturnLatestMeterData(meter);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->MeterModel, 14);
    EXPECT_EQ(stored->MeterNumber, static_cast<qint64>(kSerial));
    ASSERT_EQ(stored->Ain.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(stored->Ain[i], sent.Analog[i]) << i;
    EXPECT_EQ(stored->Din, std::vector<quint8>(sent.DinLevel.begin(), sent.DinLevel.end()));
    EXPECT_EQ(stored->Dout, std::vector<quint8>(sent.DoutLevel.begin(), sent.DoutLevel.end()));
    auto same = [](const std::vector<quint64>& got, const std::array<quint64, 4>& want) {
        return got == std::vector<quint64>(want.begin(), want.end());
    };
    EXPECT_TRUE(same(stored->DinCurrentLevelMSec, sent.DinCurrentLevelMSec));
    EXPECT_TRUE(same(stored->DinPreviousHiMs, sent.DinPreviousHiMs));
    EXPECT_TRUE(same(stored->DinPreviousLoMs, sent.DinPreviousLoMs));
    EXPECT_TRUE(same(stored->DinResettablePulseCount, sent.DinResettableCount));
    EXPECT_TRUE(same(stored->DinLifetimePulseCount, sent.DinLifetimeCount));  // a 64-bit count, exact
    EXPECT_TRUE(same(stored->DinTotalHiSec, sent.DinTotalHiSec));
    EXPECT_TRUE(same(stored->DinTotalLoSec, sent.DinTotalLoSec));
    EXPECT_EQ(stored->LifetimeMSec, sent.LifetimeMSec);
    EXPECT_EQ(Text(stored->Firmware), "113");
    EXPECT_EQ(stored->Checksum, stored->ChecksumCalculated);
    EXPECT_EQ(stored->Checksum.size(), 4);
    // The device clock's wall time, at the offset of the meter's zone.
    const QDateTime clock = Device->LastClockSent();
    const QDateTime wall = stored->MeterDate.toOffsetFromUtc(static_cast<int>(meter->GMTOffset() * 3600));
    EXPECT_EQ(wall.date(), clock.date());
    EXPECT_EQ(wall.time().toString().toStdString(), clock.time().toString().toStdString());
    EXPECT_EQ(stored->DayOfWeek, wall.date().dayOfWeek() % 7 + 1);

    // The row in the file: the reused columns, as the reading record maps them.
    const auto row = Database->SQLSelect(QStringLiteral("SELECT * FROM MeterData WHERE Id = ?"), {stored->Id()});
    ASSERT_TRUE(row && row->RecordCount() == 1);
    EXPECT_EQ(row->Field(QStringLiteral("Cos1")).toDouble(), sent.Analog[0]);
    EXPECT_EQ(row->Field(QStringLiteral("KilowattHourT2")).toDouble(), sent.Analog[7]);
    EXPECT_EQ(row->Field(QStringLiteral("Power3")).toInt(), sent.DinLevel[2]);
    EXPECT_EQ(row->Field(QStringLiteral("ReverseKilowattHourT2")).toInt(), sent.DoutLevel[1]);
    EXPECT_EQ(row->Field(QStringLiteral("DinTotalLoSec4")).toLongLong(), 86400);
    EXPECT_EQ(row->Field(QStringLiteral("MeterModel")).toInt(), 14);

    // The meter's read rule resets its count whenever readings are saved, so the next read is
    // again Read A then Read B.
    meter->ReadMeter();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Device->RepliesSent() == 4 && meter->Status() == 0; }))
        << Device->RepliesSent() << " replies, status " << meter->Status();
    EXPECT_EQ(Simulator.ReceivedFrames().back(), CommandReadB(kSerial).GetCommandAsBytes());
    storage::StorageWorkers::WaitForIdle();
}

// A reply that is not the answer to this meter's request is never stored: another device's
// serial number, a bad CRC, an error reply without a body.
TEST_F(ZTowerMeterTest, RepliesThatDoNotAnswerTheRequestAreRefused)
{
    const auto meter = SavedAndReloaded({});
    ASSERT_TRUE(meter);
    struct Case {
        const char* What;
        simulator::SimulatedFault Fault;
    };
    auto fault = [](auto change) {
        simulator::SimulatedFault f;
        f.Replies = 1;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"another serial number", fault([](auto& f) { f.WrongModelCode = true; })},
        {"bad CRC", fault([](auto& f) { f.BadCheck = true; })},
        {"a byte too many", fault([](auto& f) { f.ExtraBytes = 1; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Device->SetFault(c.Fault);
        const int before = Device->RepliesSent();
        meter->ReadMeter();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return Device->RepliesSent() > before && meter->Status() == 0; }));
        storage::StorageWorkers::WaitForIdle();
        EXPECT_FALSE(Store->ReturnLatestMeterData(meter));
    }
}

// The simulated device over TCP: pin writes reach it byte for byte and its replies are recognised.
TEST(ZTowerSimulatorTest, PinCommandsOverTcpReachTheDeviceByteForByte)
{
    lumo::test::TestApplication app;
    simulator::MeterSimulator simulator;
    const quint64 serial = 77;
    const quint32 password = 1234;
    auto device = simulator.AddZTower({serial, password});
    const quint16 port = simulator.StartTcp();
    ASSERT_NE(port, 0);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(socket.waitForConnected(lumo::test::kHangGuardMs));
    auto exchange = [&](const Command& request) -> std::unique_ptr<Command> {
        socket.write(request.GetCommandAsBytes());
        QByteArray received;
        lumo::test::WaitUntil(
            [&] {
                received += socket.readAll();
                return Command::BufferState(received) != -1;
            });
        EXPECT_EQ(Command::BufferState(received), 0);
        return Command::GetCommandFromIncomingMessageBytes(received);
    };
    const PinCommand setLevel(48, serial, password, {2, 1, 0});
    auto reply = exchange(setLevel);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->responseCode(), 0);
    EXPECT_EQ(device->LastRequestBody(48), setLevel.GetBody());
    EXPECT_EQ(device->State().DoutLevel[2], 1);
    const PinCommand wave(52, serial, password, {1, 10, 5, 3, 1});
    reply = exchange(wave);
    EXPECT_EQ(reply->responseCode(), 0);
    EXPECT_EQ(device->LastRequestBody(52), wave.GetBody());
    reply = exchange(PinCommand(53, serial, 0, {1}));
    auto* waveform = dynamic_cast<PinCommand*>(reply.get());
    ASSERT_TRUE(waveform && waveform->decoded());
    EXPECT_EQ(waveform->Value("HiSec"), 10u);
    EXPECT_EQ(waveform->Value("WaveCycles"), 3u);
    // A watch set, then read back with the same rule and action.
    const PinCommand watch(38, serial, password, {3, 1, 60, 70, 2, 0, 5, 6, 7, 0, 1, 0});
    EXPECT_EQ(exchange(watch)->responseCode(), 0);
    reply = exchange(PinCommand(39, serial, 0, {3}));
    auto* readBack = dynamic_cast<PinCommand*>(reply.get());
    ASSERT_TRUE(readBack && readBack->decoded());
    EXPECT_EQ(readBack->Value("MinFalseSec"), 70u);
    EXPECT_EQ(readBack->Value("WaveCycles"), 7u);
    // A wrong password and a pin the device has not.
    EXPECT_EQ(exchange(PinCommand(48, serial, password + 1, {2, 0, 0}))->responseCode(), 132);
    EXPECT_EQ(exchange(PinCommand(49, serial, 0, {9}))->responseCode(), 133);
    EXPECT_EQ(exchange(PinCommand(41, serial, 0, {0}))->responseCode(), 145);
    // Read A over TCP too.
    reply = exchange(CommandReadA(serial));
    auto* readA = dynamic_cast<CommandReadA*>(reply.get());
    ASSERT_TRUE(readA && readA->decoded());
    EXPECT_EQ(readA->DOLevels[2], 1);
    EXPECT_EQ(readA->DOWaveOwnerID[1], 17);
}

}  // namespace
}  // namespace lumo::ztower

namespace lumo::ztower {
namespace {

class BaudRateChanges final : public core::NotificationReceiver {
public:
    BaudRateChanges()
    {
        core::NotificationCenterSingleton::NotificationManager().AddReceiver(
            this, QString(core::NotificationNames::BaudRateChange));
    }
    ~BaudRateChanges() override { core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this); }
    void Notify(const core::Notification&) override { ++Count; }
    int Count = 0;
};

// The device's line is 8 data bits, no parity, 1 stop bit at the meter's speed (never the meters'
// 7-E-1), and every port object that gets those settings is announced with "BaudRateChange".
TEST(ZTowerPortTest, EachPortIsEightNoParityOneStopAtTheMetersSpeedAndAnnounced)
{
    lumo::test::TestApplication app;
    BaudRateChanges changes;
    auto tower = LocalMeterZTower::Create(QStringLiteral("Tower"), 42, meters::MeterModule::ModelZTower,
                                          QStringLiteral("/dev/does-not-exist-lumo"), 12, QString(), 60);
    ASSERT_TRUE(tower->CurrentPort());
    EXPECT_EQ(tower->CurrentPort()->RequestedSettings(), (meters::LumoSerial::Settings{12, 3, 0, 0}));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return changes.Count >= 1; }));
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return changes.Count > 1; }, 50));
    EXPECT_EQ(changes.Count, 1);
    auto meter = meters::LocalMeterV3::Create(QStringLiteral("Meter"), 43, 11, QStringLiteral("/dev/does-not-exist-lumo"), 60);
    EXPECT_EQ(meter->CurrentPort()->RequestedSettings().DataBitsIndex, 2) << "meters keep their own line";
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return changes.Count > 1; }, 50)) << "only the device's port is announced";
    EXPECT_EQ(changes.Count, 1);
}

}  // namespace
}  // namespace lumo::ztower
