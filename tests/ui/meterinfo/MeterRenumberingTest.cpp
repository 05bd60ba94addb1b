#include "MeterInfoFixture.h"

#include "core/tasks/WorkCarrier.h"
#include "support/MainThreadPlans.h"
#include "support/StatementSteps.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/ProgressSheet.h"
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

namespace lumo::ui::meterinfo::test {
namespace {

using lumo::test::Dialogs;

class MeterRenumbering : public MeterInfoFixture {
protected:
    // The window on a stored meter with readings, its new number typed, saved: the renumbering's
    // statement is held under way until `release`.
    controls::ProgressSheet* SaveUnderHeldStatement(WindowMeterInfo*& window)
    {
        window = WindowMeterInfo::Present(mMeter, WindowMeterInfo::Setup);
        EXPECT_TRUE(Idle(window));
        ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
        setup.ComboBoxMeterNumber->lineEdit()->selectAll();
        setup.ComboBoxMeterNumber->lineEdit()->insert(QStringLiteral("10000901"));
        Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to change the meter number?"));
        window->Save(false);
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return mHeld.load(); }));
        return window->findChild<controls::ProgressSheet*>(QStringLiteral("RenumberProgress"));
    }
    qint64 ReadingsUnder(qint64 number)
    {
        return lumo::test::AsTestsOwn([&] { return qint64(Database->NumberOfReadsForMeterNumber(number)); });
    }

    void SetUp() override
    {
        MeterInfoFixture::SetUp();
        mMeter = StoredLocal(10000900, 11);
        mMeter->LatestMeterData = std::make_shared<readings::MeterData>(mMeter->PersistentObjectInterface_Id());
        StoreReadings(mMeter, 40);
        mHold.emplace(Database->DatabaseFile(), [this](const QByteArray& statement) {
            if (!statement.startsWith("UPDATE Meter SET"))
                return;
            mHeld = true;
            while (!mRelease)
                QThread::msleep(1);
        });
    }
    void TearDown() override
    {
        mRelease = true;
        CloseWindows();
        mHold.reset();
        MeterInfoFixture::TearDown();
    }

    std::shared_ptr<meters::Meter> mMeter;
    std::optional<lumo::test::StatementSteps> mHold;
    std::atomic<bool> mHeld{false};
    std::atomic<bool> mRelease{false};
};

// Every way out of the renumbering's sheet is Cancel: the meter keeps its number on the row and
// on every reading, the window stays open with the meter held paused; a Save that goes through
// then moves all of them and closes the window.
TEST_F(MeterRenumbering, EveryWayOutOfTheSheetIsCancelAndLeavesTheMeterAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(controls::ProgressSheet&)> leave;
    };
    const Case cases[] = {
        {"Cancel", [](controls::ProgressSheet& sheet) { sheet.CancelButton->click(); }},
        {"Return on the focused Cancel",
         [](controls::ProgressSheet& sheet) {
             ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
             // The focus comes with the window's activation, as the platform tells it.
             ASSERT_TRUE(lumo::test::WaitUntil([&sheet] { return sheet.focusWidget() == sheet.CancelButton; }))
                 << "the sheet opens with the focus on Cancel";
             QTest::keyClick(sheet.CancelButton, Qt::Key_Return);
         }},
        {"Escape", [](controls::ProgressSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"Ctrl+W", [](controls::ProgressSheet& sheet) { QTest::keySequence(&sheet, QKeySequence::Close); }},
        {"close box", [](controls::ProgressSheet& sheet) { sheet.close(); }},
        {"quit", [](controls::ProgressSheet&) { core::WorkCarrier::StopAll(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mHeld = false;
        mRelease = false;
        WindowMeterInfo* window = nullptr;
        controls::ProgressSheet* sheet = SaveUnderHeldStatement(window);
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(Manager->IsMeterPaused(10000900));
        const core::WorkHandle work = sheet->Work();
        c.leave(*sheet);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return work.IsCancelled(); }));
        mRelease = true;
        ASSERT_TRUE(lumo::test::WaitUntil(
            [&] { return !window->findChild<controls::ProgressSheet*>(QStringLiteral("RenumberProgress")); }));
        Dialogs().VerifyAllUsed();
        EXPECT_EQ(WindowMeterInfo::OpenWindows().size(), 1u);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(Manager->ReturnMeterById(mMeter->PersistentObjectInterface_Id()), mMeter);
        EXPECT_EQ(mMeter->Number(), 10000900);
        EXPECT_EQ(Database->LookupMeterIDForNumber(10000900), mMeter->PersistentObjectInterface_Id());
        EXPECT_EQ(ReadingsUnder(10000900), 40);
        EXPECT_EQ(ReadingsUnder(10000901), 0);
        EXPECT_TRUE(Manager->IsMeterPaused(10000900));
        CloseWindows();
    }

    WindowMeterInfo* window = nullptr;
    mHeld = false;
    mRelease = false;
    ASSERT_TRUE(SaveUnderHeldStatement(window));
    mRelease = true;
    ASSERT_TRUE(lumo::test::WaitUntil([] { return WindowMeterInfo::OpenWindows().empty(); }));
    const auto renumbered = Manager->ReturnMeterByMeterNumber(10000901);
    ASSERT_TRUE(renumbered);
    EXPECT_EQ(renumbered->PersistentObjectInterface_Id(), mMeter->PersistentObjectInterface_Id());
    EXPECT_EQ(ReadingsUnder(10000901), 40);
    EXPECT_EQ(ReadingsUnder(10000900), 0);
    EXPECT_FALSE(Manager->IsMeterPaused(10000900));
    EXPECT_FALSE(Manager->IsMeterPaused(10000901));
}

// Two renumberings in one run, then a third window: it opens on the meter as stored now, its
// Meter Number box holding the one stored number, and OK with nothing touched changes nothing.
TEST_F(MeterRenumbering, ANewWindowAfterTwoRenumberingsShowsTheStoredNumberOnly)
{
    mRelease = true;
    const qint64 id = mMeter->PersistentObjectInterface_Id();
    for (const qint64 number : {10000901, 10000900}) {
        SCOPED_TRACE(number);
        const auto meter = Manager->ReturnMeterById(id);
        ASSERT_TRUE(meter);
        // Read in between, as the meter is every few seconds: its newest reading is of its number.
        auto reading = std::make_shared<readings::MeterData>(id);
        reading->MeterNumber = meter->Number();
        meter->LatestMeterData = reading;
        WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
        ASSERT_TRUE(Idle(window));
        QCoreApplication::processEvents();
        ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
        setup.ComboBoxMeterNumber->lineEdit()->selectAll();
        setup.ComboBoxMeterNumber->lineEdit()->insert(QString::number(number));
        Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to change the meter number?"));
        window->Save(false);
        ASSERT_TRUE(lumo::test::WaitUntil([] { return WindowMeterInfo::OpenWindows().empty(); }));
        Dialogs().VerifyAllUsed();
        EXPECT_EQ(ReadingsUnder(number), 40);
    }
    const auto meter = Manager->ReturnMeterById(id);
    ASSERT_TRUE(meter);
    ASSERT_EQ(meter->Number(), 10000900);
    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    QCoreApplication::processEvents();
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    EXPECT_EQ(setup.ComboBoxMeterNumber->currentText(), QStringLiteral("10000900"));
    EXPECT_EQ(setup.ComboBoxMeterNumber->count(), 1);
    // OK with nothing touched: no question, no renumbering.
    mHeld = false;
    window->Save(false);
    ASSERT_TRUE(lumo::test::WaitUntil([] { return WindowMeterInfo::OpenWindows().empty(); }));
    storage::StorageWorkers::WaitForIdle();
    Dialogs().VerifyAllUsed();
    EXPECT_FALSE(mHeld.load()) << "the row was renumbered again";
    EXPECT_EQ(Database->LookupMeterIDForNumber(10000900), id);
    EXPECT_EQ(ReadingsUnder(10000900), 40);
    EXPECT_EQ(ReadingsUnder(10000901), 0);
    ASSERT_TRUE(Manager->ReturnMeterById(id));
    EXPECT_EQ(Manager->ReturnMeterById(id)->Number(), 10000900);
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
