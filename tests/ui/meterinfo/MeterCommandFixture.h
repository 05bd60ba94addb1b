#pragma once

// The meter settings window's command pages against the meter simulator: the frames a meter must
// receive, a button pressed with its outcome's message answered, and the frames received since.
#include "MeterInfoFixture.h"

#include "protocol/ProtocolFactory.h"
#include "protocol/ProtocolTestSupport.h"
#include "simulator/MeterSimulator.h"

#include <QAbstractButton>

#include <functional>

namespace lumo::ui::meterinfo::test {

inline QByteArray WriteFrame(int generation, const char* reg, const QByteArray& value)
{
    return protocol::test::Sealed(generation, QByteArray("W1\x02") + reg + "(" + value + ")\x03");
}
inline QByteArray PasswordFrame(int generation, qint64 password)
{
    return protocol::test::Sealed(generation,
                                  "P1\x02(" + QByteArray::number(password).rightJustified(8, '0') + ")\x03");
}
inline QByteArray StartFrame(int generation, qint64 number)
{
    return "/?" + QByteArray::number(number).rightJustified(12, '0') + (generation >= 4 ? "00" : "") + "!\r\n";
}
inline const QByteArray kStop("\x01" "B0\x03u", 5);

class MeterCommandFixture : public MeterInfoFixture {
protected:
    void SetUp() override
    {
        MeterInfoFixture::SetUp();
        protocol::ProtocolFactory::InstallDefault();
    }
    void TearDown() override
    {
        MeterInfoFixture::TearDown();
        meters::MeterProtocolFactory::Install(nullptr);
    }
    // Presses the button with the outcome's message answered, and waits for the window to be idle.
    void Press(QAbstractButton* button, const QString& message)
    {
        lumo::test::Dialogs().ExpectMessage(message);
        Mark = Simulator.ReceivedFrames().size();
        const qsizetype shown = lumo::test::Dialogs().Shown().size();
        button->click();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !Window->UserInterface_IsUIProcessing(); }));
        // A result told after work beside the window (a new number reaching the readings).
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return lumo::test::Dialogs().Shown().size() > shown; }));
        lumo::test::Dialogs().VerifyAllUsed();
        // The stop frame may reach the meter just after the window is idle again; a busy machine
        // would otherwise leave it to the next exchange's frames. (Not every exchange ends in one.)
        protocol::test::WaitUntilConversationsEnded(Simulator);
    }
    // The frames since Mark (none of an exchange before it that came late).
    QList<QByteArray> Frames() const { return protocol::test::WithoutLateStops(Simulator.ReceivedFrames().mid(Mark)); }
    // The start frame, the password check, the write and the stop frame, byte for byte.
    void ExpectWrite(int generation, qint64 number, const char* reg, const QByteArray& value, qint64 password = 1357)
    {
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return Frames().size() >= 4; }));
        const QList<QByteArray> frames = Frames();
        EXPECT_EQ(frames.value(0), StartFrame(generation, number));
        EXPECT_EQ(frames.value(1), PasswordFrame(generation, password));
        EXPECT_EQ(frames.value(2), WriteFrame(generation, reg, value)) << frames.value(2).toStdString();
        EXPECT_EQ(frames.value(3), kStop);
    }

    // For a look under a real display (a test run with "-platform xcb"): LUMO_SEE_SECONDS holds the
    // window open on the page of that toolbar item, picked again once the window is on the screen
    // (a click before that paints Setup), after `arrange`.
    static bool LookRequested() { return qEnvironmentVariableIntValue("LUMO_SEE_SECONDS") > 0; }
    void HoldForALook(const QString& toolItem, const std::function<void()>& arrange)
    {
        Window->activateWindow();
        lumo::test::WaitUntil([] { return false; }, 3000);
        Window->ClickToolbarItem(toolItem);
        arrange();
        lumo::test::WaitUntil([] { return false; }, qEnvironmentVariableIntValue("LUMO_SEE_SECONDS") * 1000);
    }

    simulator::MeterSimulator Simulator;
    std::shared_ptr<simulator::SimulatedMeter> Simulated;
    std::shared_ptr<meters::Meter> Meter;
    WindowMeterInfo* Window = nullptr;
    qsizetype Mark = 0;
};

}  // namespace lumo::ui::meterinfo::test
