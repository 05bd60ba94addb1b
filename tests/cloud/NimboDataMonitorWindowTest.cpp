#include "cloud/NimboDataMonitorWindow.h"

#include "app/shell/MenuDispatcher.h"
#include "cloud/CloudServices.h"
#include "core/notify/NotificationCenter.h"
#include "meters/NimboMeter.h"
#include "protocol/CloudMonitor.h"
#include "ui/controls/Listbox.h"

#include "support/HeldFlushes.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

namespace lumo::cloud {
namespace {

class NimboDataMonitorWindowTest : public testing::Test {
protected:
    void TearDown() override
    {
        delete NimboDataMonitorWindow::Instance();
        QCoreApplication::processEvents();
    }
    // One event reported; notifications posted on the main thread arrive before this returns.
    static void Report(qint64& transaction, const QString& text, double elapsed = 0,
                       const std::shared_ptr<meters::Meter>& meter = nullptr)
    {
        NimboDataMonitorWindow::MonitorData(transaction, meter, text, elapsed);
    }
    static QStringList Column(NimboDataMonitorWindow& window, int column)
    {
        QStringList cells;
        for (int row = 0; row < window.List().RowCount(); ++row)
            cells << window.List().Cell(row, column);
        return cells;
    }

    lumo::test::TestApplication mApp;
};

TEST_F(NimboDataMonitorWindowTest, EventsJoinTheirTransaction)
{
    // Reported while no window is open: numbered, and lost.
    qint64 lost = 0;
    Report(lost, QStringLiteral("Send: nowhere"));
    EXPECT_EQ(lost, NimboDataMonitorWindow::LastTransactionNumber());

    NimboDataMonitorWindow* window = NimboDataMonitorWindow::Reveal();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Nimbo Data Monitor"));
    EXPECT_EQ(window->List().RowCount(), 0);
    EXPECT_FALSE(window->ExportButton()->isEnabled());
    EXPECT_FALSE(window->ClearButton()->isEnabled());

    auto meter = meters::NimboMeterV2::Create(QStringLiteral("Barn"), 300, 12, QStringLiteral("k"), 60, 60, QString());
    qint64 first = 0;
    qint64 second = 0;
    Report(first, QStringLiteral("Send: https://h/readMeter?key=SECRET&cnt=1"), 0, meter);
    Report(second, QStringLiteral("Send: two"));
    Report(first, QStringLiteral("Received: 10 bytes"), 1'234'567, meter);
    Report(second, QStringLiteral("Error: 7"), 2'000'000);
    Report(second, QStringLiteral("Error: again"), -5);
    EXPECT_EQ(second, first + 1);
    EXPECT_GT(first, lost);

    EXPECT_EQ(Column(*window, 2), (QStringList{QStringLiteral("Send: https://h/readMeter?key=****&cnt=1"),
                                               QStringLiteral("Received: 10 bytes"), QStringLiteral("Send: two"),
                                               QStringLiteral("Error: 7"), QStringLiteral("Error: again")}));
    EXPECT_EQ(Column(*window, 1), (QStringList{QString(), QStringLiteral("1.23"), QString(), QStringLiteral("2.00"), QString()}));
    EXPECT_EQ(Column(*window, 3), (QStringList{QStringLiteral("300"), QStringLiteral("300"), QStringLiteral("Unknown"),
                                               QStringLiteral("Unknown"), QStringLiteral("Unknown")}));
    EXPECT_EQ(window->List().CellHelpTag(0, 3), QStringLiteral("Barn"));
    EXPECT_EQ(window->List().CellHelpTag(2, 3), QStringLiteral("Unknown"));
    EXPECT_EQ(window->List().CellHelpTag(1, 2), QStringLiteral("Received: 10 bytes"));
    EXPECT_EQ(window->List().RowTag(1).toLongLong(), first);
    EXPECT_EQ(window->List().ListIndex(), -1) << "no row stays selected";
    EXPECT_TRUE(window->ExportButton()->isEnabled());
    EXPECT_TRUE(window->ClearButton()->isEnabled());

    // Rows of one transaction share a shade; the next transaction has the other one.
    window->show();
    QCoreApplication::processEvents();
    QImage image = window->List().viewport()->grab().toImage();
    const auto shade = [&](int row) { return image.pixelColor(window->List().visualRect(window->List().Model().index(row, 0)).topLeft() + QPoint(2, 2)); };
    EXPECT_EQ(shade(0), shade(1));
    EXPECT_NE(shade(1), shade(2));
    const QColor light = first % 2 == 0 ? QColor(0xDD, 0xDD, 0xDD) : QColor(0xEE, 0xEE, 0xEE);
    EXPECT_EQ(shade(0), light);

    // Other notifications are not rows.
    core::NotificationCenterSingleton::NotificationManager().Post(QStringLiteral("SomethingElse"), {1, 2, 3, 4, 5});
    EXPECT_EQ(window->List().RowCount(), 5);

    // Clear keeps the numbering.
    window->ClearData();
    EXPECT_EQ(window->List().RowCount(), 0);
    EXPECT_FALSE(window->ClearButton()->isEnabled());
    qint64 third = 0;
    Report(third, QStringLiteral("Send: three"));
    EXPECT_EQ(third, second + 1);

    // Closing discards the rows; the next window starts empty, the numbers go on.
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(NimboDataMonitorWindow::Instance(), nullptr);
    window = NimboDataMonitorWindow::Reveal();
    EXPECT_EQ(window->List().RowCount(), 0);
    qint64 fourth = 0;
    Report(fourth, QStringLiteral("Send: four"));
    EXPECT_EQ(fourth, third + 1);
    EXPECT_EQ(window->List().RowCount(), 1);
}

TEST_F(NimboDataMonitorWindowTest, CopyAndExport)
{
    NimboDataMonitorWindow* window = NimboDataMonitorWindow::Reveal();
    EXPECT_EQ(window->CopyText(), QStringLiteral("Time\tElapsed (sec)\tEvent\tMeter"));

    qint64 transaction = 0;
    Report(transaction, QStringLiteral("Received: {\n\"a\":1\r\n}"), 500'000);
    // Edit > Copy, handled by the window: line breaks inside cells removed.
    window->CopyTheData();
    const QString time = window->List().Cell(0, 0);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Time\tElapsed (sec)\tEvent\tMeter\n") + time + QStringLiteral("\t0.50\tReceived: {\"a\":1}\tUnknown"));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("NimboData.txt"));
    lumo::test::Dialogs().ExpectSaveFile(QString());  // cancelled: no file
    window->ExportButton()->click();
    EXPECT_FALSE(QFile::exists(path));

    {
        // Saved beside the window: it turns while the file's flush to the disk is held.
        lumo::test::HeldFlushes held(folder.path());
        lumo::test::Dialogs().ExpectSaveFile(path);
        window->ExportButton()->click();
        EXPECT_TRUE(held.WindowTurnsWhileHeld())
            << "the window's thread stood still while the list was exported";
        EXPECT_EQ(held.BegunOnMainThread(), 0);
    }
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return QFile::exists(path); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A release version writes no version line; cells as they are, every line ended.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("Time\tElapsed (sec)\tEvent\tMeter\n") + time +
                  QStringLiteral("\t0.50\tReceived: {\n\"a\":1\r\n}\tUnknown\n"));

    // A save that fails is told with the system's reason, once it has ended.
    lumo::test::Dialogs().ExpectSaveFile(folder.filePath(QString(300, QLatin1Char('n'))));
    lumo::test::Dialogs().ExpectMessage(
        QStringLiteral("The list could not be exported.\nFile name too long"));
    const qsizetype shown = lumo::test::Dialogs().Shown().size();
    window->ExportButton()->click();
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return lumo::test::Dialogs().Shown().size() == shown + 1; }));

    // A beta version names itself first.
    mApp.mShortVersion = QStringLiteral("2.4b3");
    EXPECT_TRUE(window->ExportText().startsWith(QStringLiteral("Version: 2.4b3, Platform: Unknown\nTime\t")));
    lumo::test::Dialogs().VerifyAllUsed();
}

TEST_F(NimboDataMonitorWindowTest, ProtocolsReportThroughTheInstalledMonitorAndTheHelpMenuOpensIt)
{
    {
        CloudServices services;
        EXPECT_TRUE(app::MenuDispatcher::Instance().Choose(QStringLiteral("HelpNimboDataMonitor")));
        NimboDataMonitorWindow* window = NimboDataMonitorWindow::Instance();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        qint64 transaction = 0;
        protocol::CloudMonitor::Monitor(transaction, nullptr, QStringLiteral("Send: via the protocols"), 0);
        EXPECT_NE(transaction, 0);
        ASSERT_EQ(window->List().RowCount(), 1);
        EXPECT_EQ(window->List().Cell(0, 2), QStringLiteral("Send: via the protocols"));
    }
    // Taken down again with the services.
    EXPECT_EQ(NimboDataMonitorWindow::Instance(), nullptr);
    EXPECT_FALSE(app::MenuDispatcher::Instance().HasApplicationHandler(QStringLiteral("HelpNimboDataMonitor")));
    qint64 transaction = 0;
    protocol::CloudMonitor::Monitor(transaction, nullptr, QStringLiteral("dropped"), 0);
    EXPECT_EQ(transaction, 0);
}

}  // namespace
}  // namespace lumo::cloud
