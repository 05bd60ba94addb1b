// Frames of simulated meters read through the program's own protocols over a pseudo-terminal,
// logged and explained by the hex inspector, which follows what the meter manager does to its
// meters while it is open.
#include "ui/tools/hexinspector/WindowHexInspector.h"

#include "core/util/IntegerExtensions.h"
#include "meters/LocalMeter.h"
#include "meters/MeterDatabaseFixture.h"
#include "meters/MeterManager.h"
#include "meters/MeterProtocol.h"
#include "protocol/HexFrameInterpreter.h"
#include "protocol/ProtocolFactory.h"
#include "simulator/MeterSimulator.h"
#include "support/SavedMeters.h"
#include "support/TestEnvironment.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ztower/LocalMeterZTower.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumo::ui::tools {
namespace {

using core::DoubleExtensions::DoubleToString;

constexpr qint64 kPassword = 12345678;
constexpr quint64 kTowerSerial = 0x12345678AB;

// Waits for the window's bracketed explanation that begins with `start`; returns it without
// brackets (empty when it did not come).
QString Explained(const WindowHexInspector& window, const QString& start)
{
    QString found;
    lumo::test::WaitUntil([&] {
        for (const QString& line : window.Log().split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1Char('[') + start)) {
                found = line.mid(1, line.size() - 2);
                return true;
            }
        return false;
    });
    return found;
}

// A real meter database, the program's protocols and the simulator with a meter of each model and
// a zTower device on one pseudo-terminal; the shared window lists the four.
class HexInspectorSimulatorTest : public meters::test::MeterDatabaseFixture {
protected:
    void SetUp() override
    {
        MeterDatabaseFixture::SetUp();
        meters::MeterStore::Install(Store);
        protocol::ProtocolFactory::InstallDefault();
        ztower::InstallZTowerServices();
        for (int generation : {3, 4, 5})
            Simulator.AddMeter({generation, 0, 700000000000 + generation, kPassword});
        Simulator.AddZTower({kTowerSerial, 4242});
        Pty = Simulator.StartPseudoTerminal();
        ASSERT_FALSE(Pty.isEmpty());
        for (int generation : {3, 4, 5}) {
            Meters.push_back(meters::LocalMeterV3::Create(QStringLiteral("v.%1").arg(generation),
                                                          700000000000 + generation, 10 + generation - 2, Pty,
                                                          60));
        }
        Meters.push_back(
            ztower::LocalMeterZTower::Create(QStringLiteral("zTower"), kTowerSerial, 14, Pty, 8, {}, 60));
        for (const auto& meter : Meters)
            Store->Save(*meter);
        WindowHexInspector::Services services;
        services.meters = [this] { return Meters; };
        WindowHexInspector::InstallServices(std::move(services));
        Window = WindowHexInspector::Show(nullptr);
    }
    void TearDown() override
    {
        delete WindowHexInspector::Existing();
        WindowHexInspector::InstallServices({});
        Meters.clear();
        meters::MeterProtocolFactory::Install(nullptr);
        meters::MeterStore::Install(nullptr);
        MeterDatabaseFixture::TearDown();
    }
    // Selects the meter in the window's list (the log starts afresh).
    void Select(const std::shared_ptr<meters::Meter>& meter)
    {
        WindowHexInspector::Show(meter);
        ASSERT_EQ(Window->ReturnSelectedMeter(), meter);
    }
    QString Explained(const QString& start) { return tools::Explained(*Window, start); }
    // After the exchange's end: a line that should not come is waited for a moment, which a busy
    // machine can only make pass.
    void ExpectNothingUnexplained()
    {
        const auto unexplained = [this] {
            const QString log = Window->Log();
            for (const char* bad : {"Unknown", "Malformed", "unscaled"})
                if (log.contains(QLatin1String(bad), Qt::CaseInsensitive))
                    return true;
            return false;
        };
        lumo::test::StaysFalse(unexplained, 200);
        const QString log = Window->Log();
        for (const char* bad : {"Unknown", "Malformed", "unscaled"})
            EXPECT_FALSE(log.contains(QLatin1String(bad), Qt::CaseInsensitive)) << bad << " in\n"
                                                                                << log.toStdString();
        // The password's characters are nowhere in the log, neither as bytes nor as text.
        EXPECT_FALSE(log.contains(QStringLiteral("31 32 33 34 35 36 37 38")));
        EXPECT_FALSE(log.contains(QStringLiteral("12345678")));
    }

    simulator::MeterSimulator Simulator;
    QString Pty;
    std::vector<std::shared_ptr<meters::Meter>> Meters;
    WindowHexInspector* Window = nullptr;
};

// Each model's regular read and password check, frame by frame, with the values the simulated
// meter sent.
TEST_F(HexInspectorSimulatorTest, ReadsAndPasswordChecksOfEachModelAreExplained)
{
    for (int generation : {3, 4, 5}) {
        SCOPED_TRACE(generation);
        const auto meter = Meters[std::size_t(generation - 3)];
        const QString number = QString::number(meter->Number());
        Select(meter);
        EXPECT_TRUE(Window->InterpretData->Value());
        const auto simulated = Simulator.FindMeter(meter->Number());
        meter->ReadMeter();
        ASSERT_FALSE(Explained(QStringLiteral("Stop communication with meter# ") + number).isEmpty())
            << Window->Log().toStdString();
        const auto sent = simulated->SentTo('A');
        if (generation == 3) {
            EXPECT_FALSE(Explained(QStringLiteral("Request Data from meter# ") + number).isEmpty());
            const QString data = Explained(QStringLiteral("Data, Model: "));
            EXPECT_TRUE(data.contains(
                QStringLiteral(", Meter_Address: ") + number + QStringLiteral(", kWh_Tot: ") +
                DoubleToString(sent.KilowattHour, QStringLiteral("-0.0")) + QStringLiteral(", ")))
                << data.toStdString();
            EXPECT_TRUE(data.contains(QStringLiteral(", RMS_Volts_Ln_1: ") +
                                      DoubleToString(sent.Voltage[0], QStringLiteral("-0.0")) +
                                      QStringLiteral(", ")))
                << data.toStdString();
        } else {
            EXPECT_FALSE(Explained(QStringLiteral("Request Data A from meter# ") + number).isEmpty());
            EXPECT_FALSE(Explained(QStringLiteral("Request Data B from meter# ") + number).isEmpty());
            const QString format = sent.DecimalPlaces == 2   ? QStringLiteral("-0.00")
                                   : sent.DecimalPlaces == 1 ? QStringLiteral("-0.0")
                                                             : QStringLiteral("-0");
            const QString a = Explained(QStringLiteral("Data A, Model: "));
            EXPECT_TRUE(a.contains(QStringLiteral(", kWh_Tot: ") + DoubleToString(sent.KilowattHour, format) +
                                   QStringLiteral(", ")))
                << a.toStdString();
            EXPECT_TRUE(a.contains(QStringLiteral(", Line_Freq: ") +
                                   DoubleToString(sent.Frequency, QStringLiteral("-0.00"))))
                << a.toStdString();
            const auto sentB = simulated->SentTo('B');
            const QString b = Explained(QStringLiteral("Data B, Model: "));
            EXPECT_TRUE(b.contains(QStringLiteral(", kWh_Tariff_1: ") +
                                   DoubleToString(sentB.KilowattHourT[0], format) + QStringLiteral(", ")))
                << b.toStdString();
        }
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == 0; }));
        meter->VerifyPassword(kPassword);
        EXPECT_EQ(Explained(QStringLiteral("Check Password accepted")),
                  QStringLiteral("Check Password accepted for meter# ") + number);
        EXPECT_FALSE(
            Explained(QStringLiteral("Check Password for meter# ") + number + QStringLiteral(" is (masked)"))
                .isEmpty());
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == 0; }));
        ExpectNothingUnexplained();
    }
}

// The time-of-use, six-month and clock exchanges of a v.4 meter.
TEST_F(HexInspectorSimulatorTest, TimeOfUseSixMonthAndClockExchangesAreExplained)
{
    const auto meter = Meters[1];
    const QString number = QString::number(meter->Number());
    const auto simulated = Simulator.FindMeter(meter->Number());
    simulated->SetRegister("B0", "1225"
                                 "0704" +
                                     QByteArray(72, '0'));
    simulated->SetRegister("C0", "0102");
    Select(meter);
    meter->ReadMeter(); // the scale comes with Data A
    ASSERT_FALSE(Explained(QStringLiteral("Data B, ")).isEmpty());
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == 0; }));

    meter->ReadMeterTimeOfUseSchedule();
    EXPECT_FALSE(Explained(QStringLiteral("Read Schedule Tariffs for meter# ") + number +
                           QStringLiteral("  Range 1 - 4"))
                     .isEmpty());
    EXPECT_FALSE(Explained(QStringLiteral("Schedule Tariffs;  Schedule 1:  Period 1 ")).isEmpty());
    EXPECT_FALSE(Explained(QStringLiteral("Schedule Tariffs;  Schedule 5:  Period 1 ")).isEmpty());
    const QString holidays = Explained(QStringLiteral("Holiday Dates, "));
    EXPECT_TRUE(holidays.startsWith(QStringLiteral("Holiday Dates, 25/12, 4/7, 0/0, ")))
        << holidays.toStdString();
    EXPECT_TRUE(holidays.endsWith(QStringLiteral("; Weekend schedule 1; Holiday schedule 2")))
        << holidays.toStdString();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == 0 && meter->LatestTimeOfUse; }));

    meter->ReadMeterSixMonthData();
    const QString months = Explained(QStringLiteral("6 Months (kWh Total), Month 1: Total = "));
    EXPECT_FALSE(months.isEmpty()) << Window->Log().toStdString();
    EXPECT_TRUE(months.contains(QStringLiteral(", Month 6: Total = ")));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == 0; }));

    meter->ChangeDateAndTime(QDateTime(QDate(2024, 5, 6), QTime(13, 45), Qt::UTC), kPassword);
    const QString time =
        Explained(QStringLiteral("Set Time for meter# ") + number + QStringLiteral(" to Mon, 2024-05-06 "));
    EXPECT_FALSE(time.isEmpty()) << Window->Log().toStdString();
    EXPECT_FALSE(Explained(QStringLiteral("Set Time accepted for meter# ") + number).isEmpty());
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == 0; }));
    ExpectNothingUnexplained();
}

// The zTower device's frames go to its own decoder.
TEST_F(HexInspectorSimulatorTest, ZTowerFramesAreExplainedByTheDevicesDecoder)
{
    const auto tower = Meters[3];
    Select(tower);
    EXPECT_TRUE(Window->InterpretData->isEnabled());
    EXPECT_TRUE(Window->InterpretData->Value());
    EXPECT_EQ(Window->LabelAddressOrBaudValue->text(), QStringLiteral("9600"));
    tower->ReadMeter();
    ASSERT_TRUE(
        lumo::test::WaitUntil([&] { return Window->Log().count(QStringLiteral("Receive\n")) >= 2; }))
        << Window->Log().toStdString();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return tower->Status() == 0; }));
    const QStringList lines = Window->Log().split(QLatin1Char('\n'));
    int explained = 0;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1Char('[')))
            continue;
        ++explained;
        EXPECT_FALSE(line.contains(QStringLiteral("malformed"), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("CRC error"))) << line.toStdString();
    }
    EXPECT_GE(explained, 4);
    EXPECT_TRUE(Window->Interpreter().InterpretLastCommand.isEmpty());
}

// The hex inspector over the program's meter manager and a real database, with v.4 meters on the
// simulator's pseudo-terminal.
class HexInspectorFollowing : public meters::test::MeterDatabaseFixture {
protected:
    void SetUp() override
    {
        MeterDatabaseFixture::SetUp();
        meters::MeterStore::Install(Store);
        protocol::ProtocolFactory::InstallDefault();
        Pty = Simulator.StartPseudoTerminal();
        ASSERT_FALSE(Pty.isEmpty());
        Manager = std::make_shared<meters::MeterManager>(Store);
        WindowHexInspector::Services services;
        services.meters = [this] { return Manager->Meters(); };
        services.manager = Manager;
        WindowHexInspector::InstallServices(std::move(services));
    }
    void TearDown() override
    {
        delete WindowHexInspector::Existing();
        WindowHexInspector::InstallServices({});
        Manager.reset();
        meters::MeterProtocolFactory::Install(nullptr);
        meters::MeterStore::Install(nullptr);
        MeterDatabaseFixture::TearDown();
    }
    // A stored v.4 meter on the pseudo-terminal, and its simulated meter.
    std::shared_ptr<meters::Meter> AddMeter(const QString& name, qint64 number)
    {
        Simulator.AddMeter({4, 0, number, kPassword});
        auto meter = meters::LocalMeterV3::Create(name, number, 12, Pty, 60);
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
        return Manager->ReturnMeterByMeterNumber(number);
    }
    // A read of the meter, its frames explained in the log of the selected meter.
    void Read(const std::shared_ptr<meters::Meter>& meter, WindowHexInspector& window)
    {
        ASSERT_TRUE(meter);
        meter->ReadMeter();
        EXPECT_FALSE(Explained(window, QStringLiteral("Data B, Model: ")).isEmpty())
            << window.Log().toStdString();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == 0; }));
    }
    static int RowOf(const WindowHexInspector& window, const QString& name)
    {
        for (int row = 0; row < window.ListboxMeters->RowCount(); ++row)
            if (window.ListboxMeters->Cell(row, 0) == name)
                return row;
        return -1;
    }

    simulator::MeterSimulator Simulator;
    QString Pty;
    std::shared_ptr<meters::MeterManager> Manager;
};

// A meter in the open window's list renumbered by each road, or removed: its row shows it as the
// manager holds it now, and the log of the selected meter goes on under its new number, explained;
// a removed meter leaves the list as its removal begins, its log kept.
TEST_F(HexInspectorFollowing, ARowFollowsItsMetersRenumberingAndRemoval)
{
    enum class Road { SetupPanel, TakenNumber, Removed };
    struct Case {
        const char* name;
        Road road;
        const char* nameAfter; // the row's name afterwards; none when it has left the list
    };
    const Case cases[] = {
        // The settings window's Setup page: OK with a new number (and here a new name) holds the
        // window's new object for the row.
        {"the Setup panel's OK", Road::SetupPanel, "Byre"},
        // Advanced > Set meter number, and the manager's own moves (at a start, after a late
        // answer): the held object takes the number.
        {"a number the meter took", Road::TakenNumber, "Barn"},
        {"removed", Road::Removed, nullptr},
    };
    ASSERT_TRUE(AddMeter(QStringLiteral("Attic"), 700000000500));
    qint64 round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const qint64 oldNumber = 700000000500 + round;
        const qint64 newNumber = 7100 + round;
        // Each round's meter is removed at its end.
        const auto barn = AddMeter(QStringLiteral("Barn"), oldNumber);
        ASSERT_TRUE(barn);
        QPointer<WindowHexInspector> window = WindowHexInspector::Show(barn);
        ASSERT_TRUE(window->ReturnSelectedMeter() == barn);
        Read(barn, *window);
        const QString before = window->Log();
        ASSERT_TRUE(before.contains(QStringLiteral("Request Data A from meter# %1").arg(oldNumber)));

        switch (c.road) {
        case Road::SetupPanel:
        case Road::TakenNumber: {
            QSignalSpy renumbered(Manager.get(), &meters::MeterManager::MeterRenumbered);
            if (c.road == Road::SetupPanel)
                Manager->RenumberMeter(
                    barn, newNumber,
                    meters::LocalMeterV3::Create(QStringLiteral("Byre"), newNumber, 12, Pty, 60));
            else
                Manager->RenumberToTakenNumber(barn, newNumber);
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return renumbered.count() > 0; }));
            ASSERT_TRUE(renumbered.front().at(3).toBool())
                << renumbered.front().at(4).toString().toStdString();
            break;
        }
        case Road::Removed: {
            QSignalSpy deleted(Manager.get(), &meters::MeterManager::MeterDeleted);
            Manager->DeleteMeter(barn);
            // Gone from the list at once, before the removal of its readings has ended.
            EXPECT_EQ(RowOf(*window, QStringLiteral("Barn")), -1);
            EXPECT_EQ(window->LabelMeterNumberValue->text(), QString());
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return deleted.count() > 0; }));
            break;
        }
        }
        QCoreApplication::processEvents();
        ASSERT_TRUE(window);
        // The other meter stays as it was.
        EXPECT_GE(RowOf(*window, QStringLiteral("Attic")), 0);
        if (!c.nameAfter) {
            EXPECT_EQ(window->ListboxMeters->RowCount(), 1);
            EXPECT_EQ(RowOf(*window, QStringLiteral("Barn")), -1);
            EXPECT_FALSE(window->IsMeterSelected());
            EXPECT_EQ(window->LabelMeterNumberValue->text(), QString());
            EXPECT_EQ(window->LabelMeterModelValue->text(), QString());
            EXPECT_EQ(window->LabelPortValue->text(), QString());
            // What was logged stays for Copy and a problem report.
            EXPECT_EQ(window->Log(), before);
            delete window;
            continue;
        }
        const auto held = Manager->ReturnMeterByMeterNumber(newNumber);
        ASSERT_TRUE(held);
        EXPECT_EQ(window->ListboxMeters->RowCount(), 2);
        EXPECT_EQ(window->ListboxMeters->ListIndex(), RowOf(*window, QString::fromLatin1(c.nameAfter)));
        EXPECT_TRUE(window->ReturnSelectedMeter() == held);
        EXPECT_EQ(window->LabelMeterNumberValue->text(), QString::number(newNumber));
        EXPECT_EQ(window->LabelPortValue->text(), Pty);
        EXPECT_TRUE(window->InterpretData->isEnabled());
        EXPECT_TRUE(window->InterpretData->Value());
        // Its log goes on: the frames of the meter under its new number come after those before.
        const QString kept = window->Log();
        EXPECT_EQ(kept, before);
        Simulator.FindMeter(oldNumber)->ApplyWrite("10",
                                                   QByteArray::number(newNumber).rightJustified(12, '0'));
        Read(held, *window);
        EXPECT_FALSE(
            Explained(*window, QStringLiteral("Request Data A from meter# %1").arg(newNumber)).isEmpty())
            << window->Log().toStdString();
        EXPECT_TRUE(window->Log().startsWith(kept));
        // The main window's Help > Hex Inspector with the meter it lists chooses that row.
        window->ListboxMeters->SetListIndex(RowOf(*window, QStringLiteral("Attic")));
        WindowHexInspector::Show(held);
        EXPECT_TRUE(window->ReturnSelectedMeter() == held);
        delete window;
        ASSERT_TRUE(lumo::test::RemoveMeterAndWait(*Manager, newNumber));
    }
}

} // namespace
} // namespace lumo::ui::tools
