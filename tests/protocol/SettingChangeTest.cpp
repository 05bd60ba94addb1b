// Password checks and setting changes over real transports (a pseudo-terminal and a 127.0.0.1
// TCP connection) to the meter simulator. The expected frames are written here from the meters'
// frame layouts, not from the program's encoders, and compared byte for byte with what the
// simulator received.
#include "protocol/ChangeProtocol.h"
#include "protocol/ProtocolFactory.h"
#include "protocol/TimeoutTimer.h"
#include "protocol/VerifyPasswordProtocol.h"
#include "protocol/ZTowerFrames.h"

#include "ProtocolTestSupport.h"
#include "SimulatorFixture.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/NotificationReceiver.h"
#include "core/notify/Notifications.h"
#include "core/util/Clock.h"
#include "meters/FakeMeterProtocols.h"
#include "meters/LocalMeter.h"
#include "meters/MeterManager.h"
#include "meters/NimboMeter.h"
#include "meters/ResetMaxDemandTimer.h"
#include "meters/TimeOfUseData.h"
#include "simulator/MeterSimulator.h"
#include "support/TestEnvironment.h"
#include "ztower/LocalMeterZTower.h"

#include <QDir>

#include <gtest/gtest.h>

namespace lumo::protocol {
namespace {

using simulator::SimulatedFault;
using simulator::SimulatedMeter;
using test::Sealed;
namespace Names = core::NotificationNames;

// ---- frames as the meters' layouts define them

QByteArray WriteFrame(int generation, const char* reg, const QByteArray& value)
{
    return Sealed(generation, QByteArray("W1\x02") + reg + "(" + value + ")\x03");
}

QByteArray PasswordFrame(int generation, const char* digits)
{
    return Sealed(generation, QByteArray("P1\x02(") + digits + ")\x03");
}

QByteArray StartFrame(const SimulatedMeter::Config& config)
{
    return "/?" + QByteArray::number(config.Number).rightJustified(12, '0') + (config.Generation >= 4 ? "00" : "") +
           "!\r\n";
}

const QByteArray kStop("\x01" "B0\x03u", 5);

std::shared_ptr<meters::Schedule> MakeSchedule(std::initializer_list<std::array<int, 3>> periods)
{
    auto schedule = std::make_shared<meters::Schedule>();
    for (const auto& p : periods)
        schedule->TimeOfUse.push_back(std::make_shared<meters::TimeOfUse>(QTime(p[0], p[1]), p[2]));
    return schedule;
}

std::shared_ptr<meters::Season> MakeSeason(int month, int day, int schedule)
{
    auto season = std::make_shared<meters::Season>();
    season->Date = QDate(2026, month, day);
    season->ScheduleId = schedule;
    return season;
}

std::vector<std::shared_ptr<meters::HolidayDate>> MakeHolidays(std::initializer_list<std::pair<int, int>> dates)
{
    std::vector<std::shared_ptr<meters::HolidayDate>> holidays;
    for (const auto& [month, day] : dates) {
        auto holiday = std::make_shared<meters::HolidayDate>();
        holiday->Month = month;
        holiday->Day = day;
        holidays.push_back(holiday);
    }
    while (holidays.size() < 20)
        holidays.push_back(std::make_shared<meters::HolidayDate>());
    return holidays;
}

// A change run as a settings panel runs it: its own protocol object from the factory, the stop
// frame and unbinding on either ending, the result posted as the meter would post it.
void RunPanelChange(meters::Meter& meter, const meters::MeterChange& change, qint64 password)
{
    static std::shared_ptr<meters::MeterProtocol> protocol;  // lives until the next change
    protocol = meters::MeterProtocolFactory::Installed()->Change(meter.shared_from_this());
    meters::MeterProtocol* p = protocol.get();
    const qint64 number = meter.Number();
    QObject::connect(p, &meters::MeterProtocol::Success, p, [p, number] {
        p->SendStopCommand();
        p->Destructor();
        core::NotificationCenterSingleton::NotificationManager().Post(
            std::make_shared<core::Notifications::Meter_SuccessChange>(number));
    });
    QObject::connect(p, &meters::MeterProtocol::Error, p, [p, number](qint64 kind, qint64 n, QString message) {
        p->Destructor();
        core::NotificationCenterSingleton::NotificationManager().Post(
            std::make_shared<core::Notifications::Meter_ErrorCommunicationProtocol>(number, kind, n, message));
    });
    protocol->SendChange(change, password);
}

// One change as the meter object starts it, and the write frame the meter must receive.
struct ChangeCase {
    const char* What;
    int FromGeneration;  // the generations that have the register
    std::function<void(meters::Meter&, qint64 password)> Start;
    std::function<QByteArray(int generation)> Expected;
    std::function<void(const SimulatedMeter&)> Check;  // the simulated meter took it (optional)
};

const QDateTime kClock(QDate(2026, 3, 8), QTime(14, 7, 9));  // a Sunday

std::vector<ChangeCase> Changes()
{
    using M = meters::Meter;
    auto value = [](meters::MeterChange::Kind kind, qint64 v, qint64 second = 0) {
        meters::MeterChange change;
        change.What = kind;
        change.Value = v;
        change.SecondValue = second;
        return change;
    };
    auto viaChange = [](meters::MeterChange change) {
        // Changes the meter object has no operation of its own for: a change protocol of the
        // program's factory, run the way the settings panels run theirs.
        return [change](M& meter, qint64 password) { RunPanelChange(meter, change, password); };
    };
    meters::MeterChange lcd = value(meters::MeterChange::LcdDisplay, 0);
    lcd.DisplayItems = {1, 12, 7};
    return {
        {"CT ratio", 2, [](M& m, qint64 pw) { m.ChangeCTRatio(250, pw); },
         [](int g) { return WriteFrame(g, g == 2 ? "0090" : "00D0", "0250"); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Values().CTRatio, 250); }},
        {"clock", 2, [](M& m, qint64 pw) { m.ChangeDateAndTime(kClock, pw); },
         [](int g) { return WriteFrame(g, "0060", "26030801140709"); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Register("60"), "26030801140709"); }},
        {"demand period", 2, [](M& m, qint64 pw) { m.ChangeDemandPeriod(3, pw); },
         [](int g) { return WriteFrame(g, "0050", "3"); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Values().MaxDemandPeriod, 3); }},
        {"maximum demand reset now", 2, [](M& m, qint64 pw) { m.ChangeResetDemandPeriod(999, pw); },
         [](int g) { return WriteFrame(g, "0040", "000000"); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Values().MaxDemand, 0); }},
        {"pulse ratio 1", 2, [](M& m, qint64 pw) { m.ChangePulseRatio1(12, pw); },
         [](int g) { return WriteFrame(g, "00A0", "0012"); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Values().PulseRatio[0], 12); }},
        {"pulse ratio 2", 2, [](M& m, qint64 pw) { m.ChangePulseRatio2(345, pw); },
         [](int g) { return WriteFrame(g, "00A1", "0345"); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Values().PulseRatio[1], 345); }},
        {"pulse ratio 3", 2, [](M& m, qint64 pw) { m.ChangePulseRatio3(9999, pw); },
         [](int g) { return WriteFrame(g, "00A2", "9999"); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Values().PulseRatio[2], 9999); }},
        {"schedule 1", 2,
         [](M& m, qint64 pw) { m.ChangeTimeOfUseSchedule(1, MakeSchedule({{0, 0, 1}, {7, 30, 2}, {12, 5, 3}, {22, 45, 4}}), pw); },
         [](int g) { return WriteFrame(g, "0070", "000001073002120503224504" + QByteArray(24, '0')); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Register("70").left(24), "000001073002120503224504"); }},
        {"schedule 6", 2,
         [](M& m, qint64 pw) { m.ChangeTimeOfUseSchedule(6, MakeSchedule({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}), pw); },
         [](int g) { return WriteFrame(g, "0075", "010203040506070809101112" + QByteArray(24, '0')); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Register("75").left(24), "010203040506070809101112"); }},
        {"seasons", 2,
         [](M& m, qint64 pw) {
             m.ChangeTimeOfUseSeasons({MakeSeason(1, 1, 1), MakeSeason(4, 15, 2), MakeSeason(7, 1, 3), MakeSeason(10, 31, 4)}, pw);
         },
         [](int g) { return WriteFrame(g, "0080", "010101041502070103103104" + QByteArray(24, '0')); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Register("80").left(24), "010101041502070103103104"); }},
        {"holidays", 3, [](M& m, qint64 pw) { m.ChangeTimeOfUseHolidays(MakeHolidays({{1, 1}, {7, 4}, {12, 25}}), pw); },
         [](int g) { return WriteFrame(g, "00B0", "010107041225" + QByteArray(68, '0')); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Register("B0").left(12), "010107041225"); }},
        {"weekend and holiday schedules", 3, [](M& m, qint64 pw) { m.ChangeTimeOfUseSchedules(1, 2, pw); },
         [](int g) { return WriteFrame(g, "00C0", "0102"); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Register("C0"), "0102"); }},
        {"automatic maximum-demand reset", 4, [](M& m, qint64 pw) { m.ChangeResetDemandPeriod(2, pw); },
         [](int g) { return WriteFrame(g, "00D5", "2"); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Values().AutoResetMaxDemand, 2); }},
        {"pulse output ratio", 4, viaChange(value(meters::MeterChange::PulseOutputRatio, 640)),
         [](int g) { return WriteFrame(g, "00D4", "0640"); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Values().PulseOutputRatio, 640); }},
        {"relay 1 on for 10 s", 4, viaChange(value(meters::MeterChange::Relay1, 10, 1)),
         [](int g) { return WriteFrame(g, "0081", "10010"); },
         [](const SimulatedMeter& s) { EXPECT_TRUE(s.Values().Output[0]); }},
        {"relay 2 off at once", 4, viaChange(value(meters::MeterChange::Relay2, 0, 0)),
         [](int g) { return WriteFrame(g, "0082", "00000"); },
         [](const SimulatedMeter& s) { EXPECT_FALSE(s.Values().Output[1]); }},
        {"display items", 4, viaChange(lcd),
         [](int g) { return WriteFrame(g, "00D2", "011207" + QByteArray(74, '0')); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Register("D2").left(6), "011207"); }},
        {"resettable energy", 4, viaChange(value(meters::MeterChange::ResetResettableEnergy, 0)),
         [](int g) { return WriteFrame(g, "00D3", ""); },
         [](const SimulatedMeter& s) { EXPECT_EQ(s.Values().ResettableKilowattHour, 0); }},
    };
}

// The meters: the password is the meter's own; the simulated meter has the same.
const SimulatedMeter::Config kSettingMeters[] = {
    {2, 1, 400000000002, 1234}, {3, 0, 400000000003, 0}, {4, 0, 400000000004, 87654321},
};

class SettingChangeTest : public test::SimulatorFixture {
protected:
    SettingChangeTest() : SimulatorFixture(kSettingMeters) {}
};

// The end of a job as the meter posts it: success, or the error's kind and message.
struct JobEnd {
    bool Done = false;
    bool Success = false;
    qint64 Kind = 0;
    QString Message;
};

JobEnd RunJob(const std::function<void()>& start)
{
    meters::test::RecordingReceiver posts({Names::Notification_Meter_SuccessChange, Names::Notification_Verify_Success,
                                           Names::Notification_Meter_ErrorCommunicationProtocol});
    start();
    JobEnd end;
    lumo::test::WaitUntil([&] { return !posts.Names.isEmpty(); });
    if (posts.Names.isEmpty())
        return end;
    end.Done = true;
    end.Success = posts.Names.front() != Names::Notification_Meter_ErrorCommunicationProtocol;
    if (!end.Success) {
        end.Kind = posts.Data.front().value(1).toLongLong();
        end.Message = posts.Data.front().value(3).toString();
    }
    return end;
}

TEST_F(SettingChangeTest, EveryChangeOfEveryGenerationIsWrittenByteForByteOverTcpAndPseudoTerminal)
{
    // Where the frames of the exchanges so far end: a frame after them comes before the next
    // exchange's mark, or among its frames.
    qsizetype ended = -1;
    for (const bool overTcp : {true, false}) {
        for (const auto& config : kSettingMeters) {
            const auto simulated = Simulator.FindMeter(config.Number);
            const QByteArray password = QByteArray::number(config.Password).rightJustified(8, '0');
            for (const ChangeCase& change : Changes()) {
                if (config.Generation < change.FromGeneration)
                    continue;
                SCOPED_TRACE(QStringLiteral("%1 on v.%2 over %3")
                                 .arg(QLatin1String(change.What))
                                 .arg(config.Generation)
                                 .arg(overTcp ? "TCP" : "pty")
                                 .toStdString());
                auto meter = MeterFor(config, overTcp);
                meter->SetPassword(config.Password);
                const qsizetype mark = Simulator.ReceivedFrames().size();
                if (ended >= 0) {
                    EXPECT_EQ(mark, ended) << "a frame after the exchange before";
                }
                const JobEnd end = RunJob([&] { change.Start(*meter, meter->Password()); });
                ASSERT_TRUE(end.Done);
                EXPECT_TRUE(end.Success) << end.Kind << " " << end.Message.toStdString();
                // The protocol's stop frame after the acknowledgement, then the listener's own.
                const QList<QByteArray> frames = FramesOnceCome(mark, 5);
                ASSERT_EQ(frames.size(), 5);
                ended = mark + 5;
                EXPECT_EQ(frames[0], StartFrame(config));
                EXPECT_EQ(frames[1], PasswordFrame(config.Generation, password));
                EXPECT_EQ(frames[2], change.Expected(config.Generation)) << frames[2].toHex(' ').toStdString();
                EXPECT_EQ(frames[3], kStop);
                EXPECT_EQ(frames[4], kStop);
                if (change.Check)
                    change.Check(*simulated);
                EXPECT_EQ(meter->Status(), 0);
            }
        }
    }
    // After the last exchange: a short wait, which a busy machine can only make pass.
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return Simulator.ReceivedFrames().size() > ended; }, 150));
}

// Writes a generation does not have, and values that do not fit, end at once with a message
// that says why; nothing reaches the line and no dialog opens.
TEST_F(SettingChangeTest, UnsupportedWritesFailAtOnceWithAClearMessageAndSendNothing)
{
    struct Case {
        int Meter;
        std::function<void(meters::Meter&)> Start;
        const char* Message;
    };
    const Case cases[] = {
        {0, [](meters::Meter& m) { m.ChangeTimeOfUseHolidays(MakeHolidays({{1, 1}}), 1234); },
         "Holiday Command Is Not Possible For This Version"},
        {0, [](meters::Meter& m) { m.ChangeTimeOfUseSchedules(1, 2, 1234); }, "Holiday Command Is Not Possible For This Version"},
        {1, [](meters::Meter& m) {
             meters::MeterChange relay;
             relay.What = meters::MeterChange::Relay1;
             relay.Value = 5;
             relay.SecondValue = 1;
             RunPanelChange(m, relay, 0);
         },
         "Relay 1 cannot be changed on this meter."},
        {1, [](meters::Meter& m) { m.ChangeCTRatio(12345, 0); }, "12345"},
        {1, [](meters::Meter& m) { m.ChangeTimeOfUseSeasons({}, 0); }, "No setting was given to change."},
        // A new password too long for the field: refused without naming it.
        {1, [](meters::Meter& m) { m.ChangePassword(123456789, 0); }, "The password does not fit"},
    };
    for (const Case& c : cases) {
        const auto& config = kSettingMeters[c.Meter];
        auto meter = MeterFor(config, true);
        const qsizetype mark = Simulator.ReceivedFrames().size();
        const JobEnd end = RunJob([&] { c.Start(*meter); });
        ASSERT_TRUE(end.Done);
        EXPECT_FALSE(end.Success);
        EXPECT_EQ(end.Kind, CommunicationProtocol::BadMeterChangeData);
        EXPECT_TRUE(end.Message.contains(QLatin1String(c.Message))) << end.Message.toStdString();
        EXPECT_FALSE(end.Message.contains(QLatin1String("123456789")));
        EXPECT_TRUE(FramesSince(mark).isEmpty());
        EXPECT_EQ(meter->Status(), 0);
    }
}

TEST_F(SettingChangeTest, RefusalsSilenceAndOddAnswers)
{
    const auto& config = kSettingMeters[1];  // v.3, password 0
    const auto simulated = Simulator.FindMeter(config.Number);

    // A wrong password: error 3, and no write frame.
    {
        auto meter = MeterFor(config, true);
        const qsizetype mark = Simulator.ReceivedFrames().size();
        const JobEnd end = RunJob([&] { meter->ChangeCTRatio(300, 77); });
        ASSERT_TRUE(end.Done);
        EXPECT_EQ(end.Kind, CommunicationProtocol::InvalidPassword);
        const auto frames = FramesSince(mark, 3);
        ASSERT_GE(frames.size(), 2);
        EXPECT_EQ(frames[1], PasswordFrame(3, "00000077"));
        for (const QByteArray& frame : frames)
            EXPECT_FALSE(frame.startsWith("\x01W1"));
        EXPECT_EQ(frames.back(), kStop);
    }
    // The meter refuses the write with NAK: error 6 naming the byte.
    {
        SimulatedFault nak;
        nak.Replies = 1;
        nak.OnlyRequest = 'W';
        nak.Nak = true;
        simulated->SetFault(nak);
        const qint64 before = simulated->Values().CTRatio;
        auto meter = MeterFor(config, false);
        const JobEnd end = RunJob([&] { meter->ChangeCTRatio(300, 0); });
        ASSERT_TRUE(end.Done);
        EXPECT_EQ(end.Kind, CommunicationProtocol::BadMeterChangeData);
        EXPECT_EQ(end.Message, "Buffer starts with 15, should be 06");
        EXPECT_EQ(simulated->Values().CTRatio, before);
    }
    // ACK with more bytes after it, in pieces: only the first byte counts.
    {
        SimulatedFault chatty;
        chatty.Replies = 2;
        chatty.ExtraBytes = 3;
        chatty.ChunkSize = 1;
        chatty.ChunkGapMs = 20;
        chatty.OnlyRequest = 'W';
        simulated->SetFault(chatty);
        auto meter = MeterFor(config, true);
        const JobEnd end = RunJob([&] { meter->ChangeDemandPeriod(2, 0); });
        ASSERT_TRUE(end.Done);
        EXPECT_TRUE(end.Success);
        simulated->SetFault({});
    }
    // No answer to the password frame: the serial time-out (5 s) ends it.
    {
        SimulatedFault silent;
        silent.Replies = 1;
        silent.OnlyRequest = 'P';
        silent.Silent = true;
        simulated->SetFault(silent);
        auto meter = MeterFor(config, false);
        const JobEnd end = RunJob([&] { meter->ChangePulseRatio1(5, 0); });
        ASSERT_TRUE(end.Done);
        EXPECT_EQ(end.Kind, CommunicationProtocol::Timeout);
        EXPECT_EQ(meter->Status(), 0);
    }
    // A short regular reply, then silence: the time-out, and no password frame is sent.
    {
        SimulatedFault shortReply;
        shortReply.Replies = 1;
        shortReply.OnlyRequest = 'A';
        shortReply.ShortReply = 200;
        simulated->SetFault(shortReply);
        auto meter = MeterFor(config, false);
        const qsizetype mark = Simulator.ReceivedFrames().size();
        const JobEnd end = RunJob([&] { meter->VerifyPassword(0); });
        ASSERT_TRUE(end.Done);
        EXPECT_EQ(end.Kind, CommunicationProtocol::Timeout);
        const auto frames = FramesSince(mark);
        ASSERT_EQ(frames.size(), 1);
        EXPECT_EQ(frames[0], StartFrame(config));
    }
}

TEST_F(SettingChangeTest, PasswordCheckAndPendingValuesOfOneProtocolObject)
{
    const auto& config = kSettingMeters[2];  // v.4, password 87654321
    auto meter = MeterFor(config, true);
    ChangeProtocol protocol(meter);
    int successes = 0;
    QList<qint64> errors;
    QObject::connect(&protocol, &meters::MeterProtocol::Success, [&] { ++successes; });
    QObject::connect(&protocol, &meters::MeterProtocol::Error, [&](qint64 kind, qint64, QString) { errors.append(kind); });

    // Two values pending before the password is accepted: only the higher one is written. (The
    // meter does not answer the first start frame, so that the two starts do not collide.)
    SimulatedFault silentOnce;
    silentOnce.Replies = 1;
    silentOnce.OnlyRequest = 'A';
    silentOnce.Silent = true;
    Simulator.FindMeter(config.Number)->SetFault(silentOnce);
    const qsizetype mark = Simulator.ReceivedFrames().size();
    protocol.ChangePulseRatio2(77, config.Password);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Simulator.ReceivedFrames().size() > mark; }));
    protocol.ChangeCTRatio(42, config.Password);  // restarts from the start frame
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return successes + errors.size() > 0; }));
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return successes + errors.size() > 1; }, 200));
    EXPECT_EQ(successes, 1);
    EXPECT_TRUE(errors.isEmpty());
    const auto frames = FramesSince(mark, 5);
    EXPECT_EQ(frames.count(WriteFrame(4, "00D0", "0042")), 1);
    for (const QByteArray& frame : frames)
        EXPECT_FALSE(frame.contains("00A1("));
    // After the success nothing is pending: the next change writes its value and nothing else.
    const qsizetype mark2 = Simulator.ReceivedFrames().size();
    protocol.ChangePulseRatio3(8, config.Password);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return successes == 2; }));
    const auto frames2 = FramesSince(mark2, 4);
    ASSERT_GE(frames2.size(), 3);
    EXPECT_EQ(frames2[2], WriteFrame(4, "00A2", "0008"));
}

// Whether a change may have reached the meter (what the number's write asks of an ending without
// the meter's answer): only once its write frame went out on the open line. A password never
// answered, or a line that goes away as the password is accepted (the adapter unplugged: the port
// closes and cannot be opened again for the write), keeps the write from the meter; a write the
// meter answered, or one it left unanswered, may have reached it. Only a NAK to the write is the
// meter's refusal; a garbled answer is not. Over the pseudo-terminal, each ended by its time-out
// where the meter stays silent.
TEST_F(SettingChangeTest, AChangeHasReachedTheMeterOnlyOnceItsWriteWentOutOnTheOpenLine)
{
    struct Case {
        const char* name;
        char silentOn;          // the request the meter leaves unanswered; 0 none
        bool closeWhenAccepted; // the line goes away as the password's acceptance comes in
        bool reached;
        QByteArray answer = {}; // the write's answer in place of ACK; "N" NAK
        bool refused = false;   // the answer was the meter's refusal
    };
    const Case cases[] = {
        {"the write answered", 0, false, true},
        {"the write unanswered", 'W', false, true},
        {"the password unanswered", 'P', false, false},
        {"the line gone as the password is accepted", 0, true, false},
        {"the write refused", 0, false, true, "N", true},
        {"the write answered garbled", 0, false, true, QByteArray("\x02ZZZ\x03"), false},
    };
    const auto& config = kSettingMeters[1]; // v.3, password 0
    const auto simulated = Simulator.FindMeter(config.Number);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedFault fault;
        fault.Replies = c.silentOn ? 1 : 0;
        fault.OnlyRequest = c.silentOn;
        fault.Silent = c.silentOn != 0;
        if (!c.answer.isEmpty()) {
            fault.Replies = 1;
            fault.OnlyRequest = 'W';
            fault.Nak = c.answer == "N";
            fault.Answer = fault.Nak ? QByteArray() : c.answer;
        }
        simulated->SetFault(fault);
        auto meter = MeterFor(config, false);
        // The acceptance of the password is posted as it is taken in, before the write is made.
        struct Closer final : core::NotificationReceiver {
            void Notify(const core::Notification& notification) override
            {
                const auto* raw = notification.As<core::Notifications::Meter_RawCommand>();
                if (Armed && raw && !raw->IsSending() && raw->Command().trimmed() == QLatin1String("06")) {
                    Armed = false;
                    Closed = true;
                    static_cast<meters::LocalMeter&>(*Meter).SetSerialPortPath(QDir::homePath() +
                                                                                 QStringLiteral("/unplugged"));
                    Meter->SocketClose();
                }
            }
            std::shared_ptr<meters::Meter> Meter;
            bool Armed = false;
            bool Closed = false;
        } closer;
        closer.Meter = meter;
        closer.Armed = c.closeWhenAccepted;
        core::NotificationCenterSingleton::NotificationManager().AddReceiver(&closer,
                                                                            Names::Notification_Meter_RawCommand);
        ChangeProtocol protocol(meter);
        bool ended = false;
        QObject::connect(&protocol, &meters::MeterProtocol::Success, [&] { ended = true; });
        QObject::connect(&protocol, &meters::MeterProtocol::Error, [&] { ended = true; });
        const qsizetype mark = Simulator.ReceivedFrames().size();
        protocol.ChangeDemandPeriod(2, config.Password);
        const auto received = [&](const char* start) {
            const QList<QByteArray> frames = Simulator.ReceivedFrames().mid(mark);
            return std::any_of(frames.cbegin(), frames.cend(),
                               [start](const QByteArray& frame) { return frame.startsWith(start); });
        };
        if (c.silentOn || c.closeWhenAccepted) {
            // Its time-out has come: the meter has what it will get.
            ASSERT_TRUE(lumo::test::WaitUntil([&] {
                return c.closeWhenAccepted ? closer.Closed : received(c.silentOn == 'W' ? "\x01W1" : "\x01P1");
            }));
            QCoreApplication::processEvents();
            if (!ended)
                protocol.iTimeoutable_Timeout();
        }
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return ended; }));
        core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(&closer);
        EXPECT_EQ(protocol.ChangeMayHaveReachedMeter(), c.reached);
        EXPECT_EQ(protocol.ChangeRefused(), c.refused);
        if (!c.reached) {
            EXPECT_FALSE(received("\x01W1"));
        }
        protocol.Destructor();
        meter->SocketClose();
        test::WaitUntilConversationsEnded(Simulator);
    }
    simulated->SetFault({});
}

// The password and the new password never reach the raw-frame view in the clear.
TEST_F(SettingChangeTest, PasswordsAreMaskedInRawFramePosts)
{
    const auto& config = kSettingMeters[2];
    auto meter = MeterFor(config, true);
    meter->SetPassword(config.Password);
    meters::test::RecordingReceiver raw({Names::Notification_Meter_RawCommand});
    const JobEnd end = RunJob([&] { meter->ChangePassword(13572468, meter->Password()); });
    ASSERT_TRUE(end.Done);
    ASSERT_TRUE(end.Success);
    EXPECT_EQ(Simulator.FindMeter(config.Number)->Settings().Password, 13572468);
    ASSERT_FALSE(raw.Data.empty());
    const QString oldHex = QString::fromLatin1(QByteArray("87654321").toHex(' ').toUpper());
    const QString newHex = QString::fromLatin1(QByteArray("13572468").toHex(' ').toUpper());
    bool sawMask = false;
    for (const QVariantList& post : raw.Data) {
        const QString text = post.value(2).toString().replace('\n', ' ');
        EXPECT_FALSE(text.contains(oldHex)) << text.toStdString();
        EXPECT_FALSE(text.contains(newHex)) << text.toStdString();
        sawMask = sawMask || text.contains(QLatin1String("**"));
    }
    EXPECT_TRUE(sawMask);
    // Back to the password the other tests expect.
    meter->SetPassword(13572468);
    ASSERT_TRUE(RunJob([&] { meter->ChangePassword(config.Password, meter->Password()); }).Success);
}

TEST_F(SettingChangeTest, CloudMetersEndWithAClearResultInsteadOfStayingBusy)
{
    auto meter = meters::NimboMeterV3::Create("Cloud", 500000000007, 11, "key", 60, 60, "server.invalid");
    const JobEnd check = RunJob([&] { meter->VerifyPassword(0); });
    ASSERT_TRUE(check.Done);
    EXPECT_EQ(check.Kind, CommunicationProtocol::BadMeterChangeData);
    EXPECT_TRUE(check.Message.contains(QLatin1String("Nimbo")));
    EXPECT_EQ(meter->Status(), 0);
    const JobEnd change = RunJob([&] { meter->ChangeCTRatio(100, 0); });
    ASSERT_TRUE(change.Done);
    EXPECT_FALSE(change.Success);
    EXPECT_EQ(meter->Status(), 0);
}

// The program's own jobs: the daily clock set and the daily maximum-demand reset run through
// the meter manager's tick and reach the simulated meter.
TEST_F(SettingChangeTest, TheManagersClockSetAndMaximumDemandResetReachTheMeter)
{
    meters::MeterStore::Install(Store);
    const auto& config = kSettingMeters[0];  // v.2 over the pseudo-terminal, password 1234
    auto meter = MeterFor(config, false);
    meter->NeedsDailyClockSet = true;
    meter->SetPassword(config.Password);
    meter->SetTimerInterval(-1);
    Store->Save(*meter);
    meter->StoreSecrets();
    core::ManualClock clock(QDateTime(QDate(2026, 4, 1), QTime(8, 15), Qt::UTC));
    meters::MeterManager manager(Store, &clock);
    ASSERT_EQ(manager.Count(), 1);
    auto managed = manager.ReturnMeterAtIndex(0);
    managed->SetTimerInterval(-1);
    managed->SetPassword(config.Password);
    managed->SetResetMaxDemandOnThisHour(9);

    const qsizetype mark = Simulator.ReceivedFrames().size();
    manager.Handler_Timer_Action();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !manager.IsJobInProgress(); }));
    ASSERT_TRUE(managed->LastClockSet.has_value());
    const auto frames = FramesSince(mark, 3);
    ASSERT_GE(frames.size(), 3);
    EXPECT_TRUE(frames[2].startsWith(QByteArray("\x01W1\x02" "0060(")));
    EXPECT_EQ(Simulator.FindMeter(config.Number)->Register("60"), frames[2].mid(9, 14));

    // At 09:00 (the computer's own clock) the reset series fires and the reset is due.
    auto simulated = Simulator.FindMeter(config.Number);
    auto values = simulated->Values();
    values.MaxDemand = 321.5;
    simulated->SetValues(values);
    clock.SetNow(QDateTime(QDate(2026, 4, 1), QTime(9, 0, 0), Qt::LocalTime));
    managed->MaxDemandResetTimer()->Tick();
    ASSERT_TRUE(managed->MaxDemandResetTimer()->IsDue());
    const qsizetype mark2 = Simulator.ReceivedFrames().size();
    manager.Handler_Timer_Action();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !manager.IsJobInProgress(); }));
    const auto frames2 = FramesSince(mark2, 3);
    ASSERT_GE(frames2.size(), 3);
    EXPECT_EQ(frames2[2], WriteFrame(2, "0040", "000000"));
    EXPECT_EQ(simulated->Values().MaxDemand, 0);
    meters::MeterStore::Install(nullptr);
}

}  // namespace
}  // namespace lumo::protocol

namespace lumo::protocol {
namespace {

// A zTower request frame as the device's frame table has it: 0x43, the 5-byte serial number,
// opcode, body length, body, CRC-16 low byte first.
QByteArray ZTowerRequest(quint64 serial, int opcode, const QByteArray& body)
{
    QByteArray frame(1, '\x43');
    for (int shift = 32; shift >= 0; shift -= 8)
        frame += static_cast<char>((serial >> shift) & 0xFF);
    frame += static_cast<char>(opcode);
    frame += static_cast<char>(body.size());
    frame += body;
    const quint16 crc = simulator::SimulatedZTower::Crc(frame);
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

QByteArray BigEndian(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A zTower device: the password check is a Set Password command whose old and new passwords are
// the password under test, and the device's response code decides (132, Bad Password: error 3).
// A change of its password or serial number carries the meter's stored password; a refusal names
// the response code. No stop frame ever reaches the device.
TEST_F(SettingChangeTest, ZTowerPasswordCheckAndChangesTakeTheDevicesResponseCode)
{
    ztower::InstallZTowerServices();
    constexpr quint64 serial = 0x12345678AB;
    const auto device = Simulator.AddZTower({serial, 4242});
    auto meter = ztower::LocalMeterZTower::Create(QStringLiteral("Tower"), serial, 14, Pty, 8, {}, 60);
    const QByteArray read = ZTowerRequest(serial, 8, {});
    auto setPassword = [](quint32 old, quint32 fresh) {
        return ZTowerRequest(serial, 3, BigEndian(old, 4) + BigEndian(fresh, 4));
    };
    struct Case {
        const char* What;
        qint64 StoredPassword;
        std::function<void(meters::Meter&)> Start;
        qint64 Kind;  // 0: success
        const char* Message;
        QList<QByteArray> Frames;
    };
    const Case cases[] = {
        {"right password", -1, [](meters::Meter& m) { m.VerifyPassword(4242); }, 0, "", {read, setPassword(4242, 4242)}},
        {"wrong password", -1, [](meters::Meter& m) { m.VerifyPassword(4243); }, CommunicationProtocol::InvalidPassword, "",
         {read, setPassword(4243, 4243)}},
        // Checked with the right password, written with the stored one, which the device refuses.
        {"write refused", 1111, [](meters::Meter& m) { m.ChangePassword(777, 4242); }, CommunicationProtocol::BadMeterChangeData,
         "zTower response code = 84, should be 00", {read, setPassword(4242, 4242), setPassword(1111, 777)}},
        {"new password", 4242, [](meters::Meter& m) { m.ChangePassword(777, 4242); }, 0, "",
         {read, setPassword(4242, 4242), setPassword(4242, 777)}},
        {"new serial number", 777, [](meters::Meter& m) { m.ChangeMeterNumber(0x12345678AC, 777); }, 0, "",
         {read, setPassword(777, 777), ZTowerRequest(serial, 4, BigEndian(777, 4) + BigEndian(0x12345678AC, 5))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        meter->SetPassword(c.StoredPassword);
        const qsizetype mark = Simulator.ReceivedFrames().size();
        const JobEnd end = RunJob([&] { c.Start(*meter); });
        ASSERT_TRUE(end.Done);
        EXPECT_EQ(end.Success, c.Kind == 0);
        EXPECT_EQ(end.Kind, c.Kind);
        EXPECT_EQ(end.Message, QLatin1String(c.Message));
        EXPECT_EQ(FramesSince(mark, c.Frames.size()), c.Frames);
        EXPECT_EQ(meter->Status(), 0);
    }
    EXPECT_EQ(device->Serial(), 0x12345678ACu);
    ZTowerFrames::Install(nullptr);
}

}  // namespace
}  // namespace lumo::protocol
