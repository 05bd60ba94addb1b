#include "ui/tools/hexinspector/WindowHexInspector.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "core/util/StringExtensions.h"
#include "meters/LocalMeter.h"
#include "meters/MeterModel.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "protocol/CommunicationProtocol.h"
#include "support/HeldFlushes.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/tools/hexinspector/HexLogReport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QToolButton>

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::ui::tools {
namespace {

using Meters = std::vector<std::shared_ptr<meters::Meter>>;

std::string Text(const QString& text)
{
    return text.toStdString();
}

void PostFrame(qint64 number, bool sending, const QString& text)
{
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::Meter_RawCommand>(number, sending, text));
    QCoreApplication::processEvents();
}

class HexInspectorWindow : public ::testing::Test {
protected:
    void TearDown() override
    {
        delete WindowHexInspector::Existing();
        WindowHexInspector::InstallServices({});
    }
    // The shared window over `meters`, with a diagnostic window that records what it is given.
    WindowHexInspector* Open(Meters meters, bool withReport = true)
    {
        WindowHexInspector::Services services;
        services.meters = [meters] { return meters; };
        if (withReport) {
            services.canReportProblem = [] { return true; };
            services.reportProblem = [this](const QString& text) { Reports << text; };
        }
        WindowHexInspector::InstallServices(std::move(services));
        return WindowHexInspector::Show(nullptr);
    }
    static int RowOf(WindowHexInspector& window, const QString& name)
    {
        for (int row = 0; row < window.ListboxMeters->RowCount(); ++row)
            if (window.ListboxMeters->Cell(row, 0) == name)
                return row;
        return -1;
    }

    lumo::test::TestApplication App;
    QStringList Reports;
};

// On a screen that holds it the window opens at its design size; on one shorter than it (a
// 1920x1080 screen at scale 2: 960x540 points) it opens as tall as the screen, its log shorter and
// every button below the log whole in the window.
TEST_F(HexInspectorWindow, OnAShortScreenItIsAsTallAsTheScreenWithItsButtonsInIt)
{
    const struct {
        const char* label;
        QRect available;
        bool cut;
    } screens[] = {
        {"a screen that holds it", QRect(0, 0, 1920, 1080), false},
        {"a 960x540 screen", QRect(0, 0, 960, 540), true},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.label);
        WindowHexInspector* window = Open({});
        window->FitTo(screen.available);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, lumo::test::kHangGuardMs));
        QCoreApplication::processEvents();
        if (!screen.cut) {
            EXPECT_EQ(window->size(), QSize(800, 700));
        } else {
            EXPECT_EQ(window->frameGeometry().height(), screen.available.height());
        }
        const QRect log(window->TextAreaHexData->mapTo(window, QPoint()), window->TextAreaHexData->size());
        for (QWidget* button : std::initializer_list<QWidget*>{
                 window->PushButtonClear, window->PushButtonCopy, window->PushButtonToggleRecording,
                 window->InterpretData, window->ButtonReportAProblem, window->ButtonExport}) {
            const QRect place(button->mapTo(window, QPoint()), button->size());
            EXPECT_TRUE(window->rect().contains(place)) << button->objectName().toStdString() << " at "
                                                        << testing::PrintToString(place);
            EXPECT_GE(place.top(), log.bottom()) << button->objectName().toStdString() << " below the log";
        }
        EXPECT_GE(log.height(), 100) << "the log keeps room";
        delete window;
    }
}

// Escape (unused by the focused list) and Ctrl+W close the window.
TEST_F(HexInspectorWindow, EscapeAndCtrlWCloseIt)
{
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_W, Qt::ControlModifier}}) {
        QPointer<WindowHexInspector> window = Open({});
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, lumo::test::kHangGuardMs));
        window->ListboxMeters->setFocus();
        QTest::keyClick(window->ListboxMeters, key, modifiers);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window || !window->isVisible(); }, lumo::test::kHangGuardMs)) << key;
    }
}

TEST_F(HexInspectorWindow, ListsTheMetersByNameAndOffersInterpretationByKind)
{
    auto v4 = meters::LocalMeterV3::Create(QStringLiteral("Barn"), 300000017, 12,
                                           QStringLiteral("/dev/lumo-absent"), 60);
    auto v3 = meters::LocalMeterV3::Create(QStringLiteral("Attic"), 10000005, 11,
                                           QStringLiteral("/dev/lumo-absent"), -1);
    auto remote = meters::RemoteMeterV3::Create(QStringLiteral("Dairy"), 300000018, 12,
                                                QStringLiteral("10.0.0.9"), 4001, 900);
    auto v2 = meters::LocalMeterV2::Create(QStringLiteral("Cellar"), 3093, 1,
                                           QStringLiteral("/dev/lumo-absent"), 60);
    auto cloud = meters::NimboMeterV3::Create(QStringLiteral("Eaves"), 300000019, 13, QStringLiteral("key"),
                                              60, 60, QString());
    cloud->Server = QStringLiteral("gateway.example");
    WindowHexInspector* window = Open({v4, v3, remote, v2, cloud});
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Hex Inspector"));
    EXPECT_EQ(window->InterpretData->text(), QStringLiteral("[Interpret v.3/4/5 serial data]"));
    ASSERT_EQ(window->ListboxMeters->RowCount(), 5);
    EXPECT_EQ(window->ListboxMeters->Cell(0, 0), QStringLiteral("Attic"));
    EXPECT_EQ(window->ListboxMeters->Cell(4, 0), QStringLiteral("Eaves"));
    EXPECT_FALSE(window->IsMeterSelected()); // more than one meter: none chosen

    struct Case {
        const char* Name;
        bool Offered;
        const char* Number;
        const char* Port;
        const char* PortValue;
        const char* Second;
        const char* SecondValue;
        const char* Interval;
    };
    const Case cases[] = {
        {"Barn", true, "300000017", "Port:", "", "Baud:", "9600", "60"},
        {"Attic", true, "10000005", "Port:", "", "Baud:", "9600", "-1"},
        {"Dairy", false, "300000018", "Tessio Port:", "4001", "Tessio Address:", "10.0.0.9", "900"},
        {"Cellar", false, "3093", "Port:", "", "Baud:", "1200", "60"},
        {"Eaves", false, "300000019", "", "", "Address:", "gateway.example", "60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        window->TextAreaHexData->SetText(QStringLiteral("left over"));
        window->ListboxMeters->SetListIndex(RowOf(*window, QLatin1String(c.Name)));
        EXPECT_EQ(window->InterpretData->isEnabled(), c.Offered);
        EXPECT_EQ(window->InterpretData->Value(), c.Offered);
        EXPECT_EQ(Text(window->LabelMeterNumberValue->text()), c.Number);
        EXPECT_EQ(Text(window->LabelPort->text()), c.Port);
        EXPECT_EQ(Text(window->LabelPortValue->text()), c.PortValue);
        EXPECT_EQ(Text(window->LabelAddressOrBaud->text()), c.Second);
        EXPECT_EQ(Text(window->LabelAddressOrBaudValue->text()), c.SecondValue);
        EXPECT_EQ(Text(window->LabelReadInterval->text()), c.Interval);
        const auto model = meters::MeterModel::ReturnModel(window->ReturnSelectedMeter()->Model());
        EXPECT_EQ(window->LabelMeterModelValue->text(), model ? model->Name() : QString());
        EXPECT_TRUE(window->Log().isEmpty());
    }
    EXPECT_EQ(HexLogReport::BaudText(8), QStringLiteral("9600"));
    EXPECT_EQ(HexLogReport::BaudText(15), QStringLiteral("230400"));
    EXPECT_EQ(HexLogReport::BaudText(11), QStringLiteral("28800"));
}

TEST_F(HexInspectorWindow, LogsTheSelectedMetersFramesAsWholeRecords)
{
    auto local =
        meters::LocalMeterV3::Create(QStringLiteral("A"), 17, 12, QStringLiteral("/dev/lumo-absent"), 60);
    auto twin =
        meters::RemoteMeterV3::Create(QStringLiteral("B"), 17, 12, QStringLiteral("10.0.0.9"), 4001, 60);
    auto other =
        meters::LocalMeterV3::Create(QStringLiteral("C"), 99, 11, QStringLiteral("/dev/lumo-absent"), 60);
    WindowHexInspector* window = Open({local, twin, other});
    PostFrame(17, true, QStringLiteral("01 42 30 03 75 ")); // nothing selected: dropped
    window->ListboxMeters->SetListIndex(0);
    const QString stop = QStringLiteral("01 42 30 03 75 ");
    PostFrame(17, true, stop);
    PostFrame(99, true, stop);
    const QString sixteen = core::StringExtensions::ToHexSpaced(QByteArray(16, '\x06'));
    PostFrame(17, false, sixteen);
    EXPECT_EQ(Text(window->Log()),
              Text(QStringLiteral("Send\n01 42 30 03 75 \n[Stop communication with meter# ]\n\n"
                                  "Receive\n") +
                   sixteen + QStringLiteral("\n[Unknown response]\n\n")));
    window->ClearLog();
    window->InterpretData->click();
    PostFrame(17, true, stop);
    EXPECT_EQ(window->Log(), QStringLiteral("Send\n01 42 30 03 75 \n\n"));
    window->InterpretData->click();

    // Recording off drops frames for good; on again logs what comes next.
    window->PushButtonToggleRecording->click();
    EXPECT_EQ(window->PushButtonToggleRecording->text(), QStringLiteral("Start Recording"));
    PostFrame(17, false, QStringLiteral("06 "));
    window->PushButtonToggleRecording->click();
    EXPECT_EQ(window->PushButtonToggleRecording->text(), QStringLiteral("Stop Recording"));
    PostFrame(17, false, QStringLiteral("15 "));
    EXPECT_EQ(window->Log(), QStringLiteral("Send\n01 42 30 03 75 \n\nReceive\n15 \n[Unknown response]\n\n"));

    window->PushButtonCopy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), window->Log());

    // Another meter of the same number: the log starts again, its frames are logged uninterpreted,
    // and the interpreter remembers what it saw.
    PostFrame(17, true,
              core::StringExtensions::ToHexSpaced(QByteArray("/?000000000017"
                                                             "00!\r\n")));
    window->ListboxMeters->SetListIndex(1);
    EXPECT_TRUE(window->Log().isEmpty());
    EXPECT_FALSE(window->InterpretData->isEnabled());
    PostFrame(17, false, QStringLiteral("06 "));
    EXPECT_EQ(window->Log(), QStringLiteral("Receive\n06 \n\n"));
    EXPECT_EQ(window->Interpreter().InterpretLastCommand, QStringLiteral("Request Data A"));
    window->PushButtonClear->click();
    EXPECT_TRUE(window->Log().isEmpty());
}

TEST_F(HexInspectorWindow, ShowSelectsTheMeterAndAReopenedWindowStartsAfresh)
{
    auto only =
        meters::LocalMeterV3::Create(QStringLiteral("Only"), 17, 12, QStringLiteral("/dev/lumo-absent"), 60);
    WindowHexInspector* window = Open({only});
    EXPECT_EQ(window->ReturnSelectedMeter(), only); // the one meter is chosen at once
    window->ListboxMeters->SetListIndex(-1);
    EXPECT_EQ(WindowHexInspector::Show(only), window);
    EXPECT_EQ(window->ReturnSelectedMeter(), only);
    auto stranger =
        meters::LocalMeterV3::Create(QStringLiteral("New"), 18, 12, QStringLiteral("/dev/lumo-absent"), 60);
    window->ListboxMeters->SetListIndex(-1);
    WindowHexInspector::Show(stranger);
    EXPECT_FALSE(window->IsMeterSelected());

    window->ListboxMeters->SetListIndex(0);
    window->PushButtonToggleRecording->click();
    PostFrame(17, true, QStringLiteral("01 42 30 03 75 "));
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(WindowHexInspector::Existing(), nullptr);
    window = WindowHexInspector::Show(nullptr);
    EXPECT_TRUE(window->IsRecording());
    EXPECT_TRUE(window->Interpreter().InterpretLastCommand.isEmpty());
    EXPECT_TRUE(window->Log().isEmpty());
    EXPECT_EQ(window->PushButtonToggleRecording->text(), QStringLiteral("Stop Recording"));
}

TEST_F(HexInspectorWindow, ExportWritesTheDetailsAndTheLogUnderAFreeName)
{
    auto v2 =
        meters::LocalMeterV2::Create(QStringLiteral("Pump"), 42, 1, QStringLiteral("/dev/lumo-absent"), 60);
    auto remote =
        meters::RemoteMeterV3::Create(QStringLiteral("Shed"), 43, 11, QStringLiteral("10.0.0.9"), 4001, 60);
    WindowHexInspector* window = Open({v2, remote});
    lumo::test::Dialogs().ExpectMessage(QStringLiteral("Please select a meter before you export."));
    window->ButtonExport->click();

    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    ASSERT_TRUE(QDir().mkpath(desktop));
    EXPECT_EQ(QFileInfo(HexLogReport::SuggestedExportFile(desktop, *v2)).fileName(),
              QStringLiteral("Meter 42 Hex Log.txt"));
    for (const char* name : {"Meter 42 Hex Log.txt", "Meter 42 Hex Log 1.txt"}) {
        QFile taken(QDir(desktop).filePath(QLatin1String(name)));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(QFileInfo(HexLogReport::SuggestedExportFile(desktop, *v2)).fileName(),
              QStringLiteral("Meter 42 Hex Log 2.txt"));

    window->ListboxMeters->SetListIndex(0);
    const QString model =
        meters::MeterModel::ReturnModel(1) ? meters::MeterModel::ReturnModel(1)->Name() : QString();
    const QString file = QDir(desktop).filePath(QStringLiteral("chosen.txt"));
    const auto written = [&file] {
        QFile read(file);
        return read.open(QIODevice::ReadOnly) ? QString::fromUtf8(read.readAll()) : QString();
    };
    const QString empty = QStringLiteral("Meter Number: 42\nMeter Model: ") + model +
                          QStringLiteral("\nBaud: 1200\nPort: \n\n");
    {
        // Saved beside the window: it turns while the file's flush to the disk is held.
        lumo::test::HeldFlushes held(desktop);
        lumo::test::Dialogs().ExpectSaveFile(file);
        window->ButtonExport->click(); // an empty log
        EXPECT_TRUE(held.WindowTurnsWhileHeld()) << "the window's thread stood still while the log was saved";
        EXPECT_EQ(held.BegunOnMainThread(), 0);
    }
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return written() == empty; })) << Text(written());

    PostFrame(42, true, QStringLiteral("01 42 30 03 75 "));
    lumo::test::Dialogs().ExpectSaveFile(QString()); // cancelled: nothing written
    window->ButtonExport->click();
    window->ListboxMeters->SetListIndex(1);
    PostFrame(43, false, QStringLiteral("06 "));
    lumo::test::Dialogs().ExpectSaveFile(file);
    window->ButtonExport->click();
    const QString shed =
        QStringLiteral("Meter Number: 43\nMeter Model: ") +
        (meters::MeterModel::ReturnModel(11) ? meters::MeterModel::ReturnModel(11)->Name() : QString()) +
        QStringLiteral("\nTessio Address: 10.0.0.9\nTessio Port: 4001\n\nReceive\n06 \n\n");
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return written() == shed; })) << Text(written());

    // A save that fails is told with the system's reason, once it has ended.
    lumo::test::Dialogs().ExpectSaveFile(QDir(desktop).filePath(QString(300, QLatin1Char('n'))));
    lumo::test::Dialogs().ExpectMessage(QStringLiteral("The hex log could not be saved\nFile name too long"));
    window->ButtonExport->click();
    EXPECT_TRUE(lumo::test::WaitUntil([] { return lumo::test::Dialogs().Shown().size() == 2; }));
}

TEST_F(HexInspectorWindow, ProblemReportCarriesTheLogAndNoPassword)
{
    auto meter =
        meters::LocalMeterV3::Create(QStringLiteral("Barn"), 17, 12, QStringLiteral("/dev/lumo-absent"), -1);
    auto other =
        meters::LocalMeterV3::Create(QStringLiteral("Byre"), 18, 12, QStringLiteral("/dev/lumo-absent"), 60);
    WindowHexInspector* window = Open({meter, other});
    window->ButtonReportAProblem->click(); // no meter: version and system only
    ASSERT_EQ(Reports.size(), 1);
    EXPECT_TRUE(Reports[0].startsWith(QStringLiteral("\n\n\n\nLumo Version: ")));
    EXPECT_TRUE(Reports[0].endsWith(QStringLiteral("\n")));
    EXPECT_FALSE(Reports[0].contains(QStringLiteral("Meter Number")));

    window->ListboxMeters->SetListIndex(0);
    // The password frame as the protocol layer posts it, and the meter's acknowledgement.
    const QByteArray check = QByteArray("\x01P1\x02(12345678)\x03") + "\x11\x22";
    PostFrame(17, true, protocol::CommunicationProtocol::MaskedFrameText(check, false));
    PostFrame(17, false, QStringLiteral("06 "));
    EXPECT_TRUE(window->Log().contains(QStringLiteral("[Check Password for meter#  is (masked)]")));
    EXPECT_TRUE(window->Log().contains(QStringLiteral("[Check Password accepted for meter# ]")));
    window->ButtonReportAProblem->click();
    ASSERT_EQ(Reports.size(), 2);
    const QString report = Reports[1];
    EXPECT_TRUE(report.contains(QStringLiteral("\nMeter Number: 17\n"))) << Text(report);
    EXPECT_TRUE(report.contains(QStringLiteral("\nRead Interval: -1\n\n") + window->Log())) << Text(report);
    EXPECT_FALSE(report.contains(QStringLiteral("Latest Read:")));
    for (const QString& text : {window->Log(), report}) {
        EXPECT_FALSE(text.contains(QStringLiteral("12345678")));
        EXPECT_FALSE(text.contains(QStringLiteral("31 32 33 34 35 36 37 38")));
        EXPECT_FALSE(text.contains(QStringLiteral("11 22")));
    }
}

TEST_F(HexInspectorWindow, WithoutADiagnosticWindowTheReportButtonIsOff)
{
    WindowHexInspector* window = Open({}, false);
    EXPECT_FALSE(window->ButtonReportAProblem->isEnabled());
    lumo::test::Dialogs().ExpectMessage(QStringLiteral("Problem reports cannot be sent"));
    window->ButtonReportAProblem_Action();
    EXPECT_EQ(window->ListboxMeters->RowCount(), 0);
    PostFrame(1, true, QStringLiteral("01 "));
    EXPECT_TRUE(window->Log().isEmpty());
}

} // namespace
} // namespace lumo::ui::tools
