// The meter settings window over a real database: adding a meter of each kind, editing, a change
// of number with readings present, cancelling, the toolbar by kind, the processing state.
#include "MeterInfoFixture.h"
#include "SimulatedMeterFixture.h"
#include "support/AccessibilityProbes.h"
#include "support/ChildProcess.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"
#include "support/SilentKeychain.h"
#include "support/VirtualDisplay.h"

#include "protocol/ProtocolFactory.h"
#include "simulator/MeterSimulator.h"

#include "meters/MeterModel.h"
#include "ui/controls/AccessibleControls.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabPanelController.h"
#include "ui/controls/WindowMenuWindow.h"
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/controls/pickers/TimePicker.h"
#include "ui/meterinfo/ContainerControlMeterInfoPulse.h"
#include "ui/meterinfo/ContainerControlMeterInfoRates.h"
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"
#include "ui/meterinfo/ContainerControlMeterInfoWaitForCommandToFinish.h"
#include "ui/meterinfo/ContainerControlMeterInfoWattVision.h"
#include "ui/meterinfo/PulseEditor.h"
#include "ui/meterinfo/TouSchedStartTimeContainer.h"

#include "platform/SecretOutcome.h"
#include "platform/SecretStore.h"
#include "platform/gui/WidgetDialogService.h"
#include "platform/gui/WindowPlacement.h"

#include <QAccessible>
#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace lumo::ui::meterinfo::test {
namespace {

using platform::DialogResult;
using lumo::test::Dialogs;

// Types the text into the number box as a user does.
void TypeNumber(ContainerControlMeterInfoSetup& setup, const QString& text)
{
    setup.ComboBoxMeterNumber->lineEdit()->selectAll();
    setup.ComboBoxMeterNumber->lineEdit()->insert(text);
}

// A serial v.3 meter with a reading: the window offers it every panel of a meter.
std::shared_ptr<meters::Meter> MeterWithEveryPanel()
{
    auto meter = std::shared_ptr<meters::Meter>(
        meters::LocalMeterV3::Create(QStringLiteral("c"), 550000002, 13, QStringLiteral("/dev/ttyS1"), 60));
    meter->LatestMeterData = std::make_shared<readings::MeterData>(1);
    meter->LatestMeterData->MeterModel = 13;
    return meter;
}

class MeterInfoWindow : public MeterInfoFixture {};

struct NewMeterCase {
    const char* label;
    qint64 tab;
    const char* model;
    qint64 number;
    qint64 type;
    bool askTemplates;  // a model without number templates asks before going on
};

TEST_F(MeterInfoWindow, AddsAMeterOfEachConnectionKindAndStoresItsSettings)
{
    const NewMeterCase cases[] = {
        {"serial v.3", 0, "Vantrel-Travex v.3", 10000123, meters::Meter::TypeLocalMeterV3, false},
        {"serial v.2", 0, "Vantrel-M2 v.2", 4567, meters::Meter::TypeLocalMeterV2, true},
        {"Tessio v.4", 1, "Vantrel-Travex Pulse v.4", 300000084, meters::Meter::TypeRemoteMeterV3, false},
        {"Tessio v.2", 1, "Vantrel-M7 v.2", 3093, meters::Meter::TypeRemoteMeterV2, true},
    };
    for (const NewMeterCase& c : cases) {
        SCOPED_TRACE(c.label);
        WindowMeterInfo* window = WindowMeterInfo::Present();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Add New Meter"));
        EXPECT_FALSE(window->ToolbarVisible());
        EXPECT_TRUE(window->ExportBtn->isHidden());
        EXPECT_FALSE(window->ImportBtn->isHidden());
        EXPECT_EQ(window->ContentHeight(), 455);
        ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
        setup.SwitchToSettingsTab(c.tab);
        setup.PopupMenuMeterModel->SelectValue(QString::fromLatin1(c.model));
        TypeNumber(setup, QString::number(c.number));
        setup.TextFieldMeterName->SetText(QStringLiteral("Meter ") + QString::fromLatin1(c.label));
        setup.PopupMenuReadInterval->SelectValueBasedOnRowTag(QVariant::fromValue<qint64>(900));
        if (c.tab == 0) {
            setup.PopupMenuLocalSerialPort->AddValueWithRowTag(QStringLiteral("ttyUSB7"), QStringLiteral("/dev/ttyUSB7"));
            setup.PopupMenuLocalSerialPort->SelectValue(QStringLiteral("ttyUSB7"));
        } else {
            setup.TextFieldRemoteMeterAddress->SetText(QStringLiteral("10.1.2.3"));
            setup.NumberFieldRemoteMeterPort->SetValue(50132);
        }
        setup.ShowTimezoneInUI(QStringLiteral("America/Chicago"));
        if (c.askTemplates)
            Dialogs().ExpectMessage(QStringLiteral("Meter number is not valid for the selected meter model"),
                                    DialogResult::Alternate);  // "Continue Without Changes"
        window->OKCancelControl1->ActionButton->click();
        Dialogs().VerifyAllUsed();
        EXPECT_TRUE(WindowMeterInfo::OpenWindows().empty());
        CloseWindows();
        EXPECT_EQ(preferences::NativePreferenceKeys::LastTimezone.Get(preferences::NativeStore()), QStringLiteral("America/Chicago"));
    }
    // What was stored, as a fresh load reads it.
    storage::StorageWorkers::WaitForIdle();
    meters::MeterManager reloaded(Store);
    for (const NewMeterCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto meter = reloaded.ReturnMeterByMeterNumber(c.number);
        ASSERT_TRUE(meter);
        EXPECT_EQ(meter->Type(), c.type);
        EXPECT_EQ(meter->Name(), QStringLiteral("Meter ") + QString::fromLatin1(c.label));
        EXPECT_EQ(meters::MeterModel::ReturnModel(meter->Model())->Name(), QString::fromLatin1(c.model));
        EXPECT_EQ(meter->TimerInterval(), 900);
        EXPECT_EQ(meter->MtrClkTimezone(), QStringLiteral("America/Chicago"));
        EXPECT_EQ(meter->SortOrder(), 999);
        EXPECT_EQ(meter->GroupID(), 0);
        if (c.tab == 0) {
            EXPECT_EQ(std::dynamic_pointer_cast<meters::LocalMeter>(meter)->SerialPortPath(), QStringLiteral("/dev/ttyUSB7"));
        } else {
            auto remote = std::dynamic_pointer_cast<meters::RemoteMeter>(meter);
            EXPECT_EQ(remote->Address(), QStringLiteral("10.1.2.3"));
            EXPECT_EQ(remote->Port(), 50132);
        }
    }
}

// A cloud lookup client answering from a list, as the gateway would.
class ListedLookup final : public NimboMeterLookup {
public:
    ListedLookup(QObject* parent, NimboMeterList meters) : NimboMeterLookup(parent), mMeters(std::move(meters)) {}
    void LookupMeters(const QString& key) override
    {
        Keys << key;
        NimboMeterList found;
        for (const auto& meter : mMeters)
            found.push_back(meters::NimboMeterV2::Create(meter->Name(), meter->Number(), meter->Model(), key,
                                                         meter->TimerInterval(), meter->MinReadInterval(), QString()));
        QMetaObject::invokeMethod(this, [this, found] { emit MetersFound(found); }, Qt::QueuedConnection);
    }
    void LookupInterval(qint64, const QString&) override {}
    inline static QStringList Keys;

private:
    NimboMeterList mMeters;
};

std::shared_ptr<meters::NimboMeter> Found(qint64 number)
{
    return meters::NimboMeterV2::Create(QStringLiteral("Meter #") + QString::number(number), number, 11, QString(), 60,
                                        60, QString());
}

TEST_F(MeterInfoWindow, AddsACloudMeterFromItsUserKeyOfferingOnlyNewMeters)
{
    StoredLocal(10000200, 11);  // a meter the program already has
    ListedLookup::Keys.clear();
    MeterInfoServices::InstallLookup([](QObject* parent) {
        return std::make_unique<ListedLookup>(parent, NimboMeterList{Found(10000300), Found(10000100), Found(10000200)});
    });
    WindowMeterInfo* window = WindowMeterInfo::Present();
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    setup.SwitchToSettingsTab(2);
    EXPECT_FALSE(window->OKCancelControl1->ActionButtonEnabled());
    EXPECT_FALSE(setup.ComboBoxMeterNumber->isEnabled());
    // A pasted key, with characters a key cannot hold, is cleaned and looked up after a pause.
    setup.ComboBoxNimboMeterApiKey->lineEdit()->insert(QStringLiteral("Ab12-Cd34 Ef56"));
    EXPECT_EQ(setup.ComboBoxNimboMeterApiKey->currentText(), QStringLiteral("Ab12Cd34Ef56"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return setup.ComboBoxMeterNumber->count() > 0 && Idle(window); }));
    EXPECT_EQ(ListedLookup::Keys, QStringList{QStringLiteral("Ab12Cd34Ef56")});
    ASSERT_EQ(setup.ComboBoxMeterNumber->count(), 2);
    EXPECT_EQ(setup.ComboBoxMeterNumber->itemText(0), QStringLiteral("10000100"));
    EXPECT_EQ(setup.ComboBoxMeterNumber->itemText(1), QStringLiteral("10000300"));
    EXPECT_EQ(setup.MeterNumber(), 10000100);
    EXPECT_EQ(setup.TextFieldMeterName->Text(), QStringLiteral("Meter #10000100"));
    EXPECT_EQ(setup.PopupMenuMeterModel->RowCount(), 1);
    EXPECT_EQ(setup.PopupMenuReadInterval->ReturnSelectedRowTagValue().toLongLong(), 60);
    EXPECT_TRUE(window->OKCancelControl1->ActionButtonEnabled());
    window->Save(false);
    // Held once its row is stored on the write lane.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Manager->ReturnMeterByMeterNumber(10000100) != nullptr; }));
    const auto meter = std::dynamic_pointer_cast<meters::NimboMeter>(Manager->ReturnMeterByMeterNumber(10000100));
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->ApiKey(), QStringLiteral("Ab12Cd34Ef56"));
    EXPECT_EQ(meter->MtrClkTimezone(), QStringLiteral("GMT"));
    EXPECT_EQ(meter->TimerInterval(), 60);
    EXPECT_EQ(meter->ReadsToPull, 1000);
}

TEST_F(MeterInfoWindow, AKeyLookupWithoutTheCloudClientReportsTheGatewayUnreachable)
{
    WindowMeterInfo* window = WindowMeterInfo::Present();
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    setup.SwitchToSettingsTab(2);
    Dialogs().ExpectMessage(QStringLiteral("Incorrect User Key: socket error"));
    const auto shown = Dialogs().Shown().size();
    setup.ComboBoxNimboMeterApiKey->lineEdit()->insert(QStringLiteral("Ab12Cd34Ef56"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Dialogs().Shown().size() > shown; }));
    ASSERT_TRUE(Idle(window));
    EXPECT_FALSE(window->OKCancelControl1->ActionButtonEnabled());
    EXPECT_EQ(setup.ComboBoxNimboMeterApiKey->currentText(), QStringLiteral("Ab12Cd34Ef56"));
}

TEST_F(MeterInfoWindow, EditingCarriesTheStoredIdentityOverAndCancelChangesNothing)
{
    auto meter = StoredLocal(10000200, 11, QStringLiteral("America/Chicago"));
    meter->SetGroupID(0);
    meter->SetSortOrder(4);
    meter->WattVisionData = {QStringLiteral("sensor 9"), QStringLiteral("api 9"), QStringLiteral("secret 9")};
    meter->LatestMeterData = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
    const qint64 id = meter->PersistentObjectInterface_Id();

    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    EXPECT_TRUE(Manager->IsMeterPaused(10000200));
    ASSERT_TRUE(Idle(window));
    window->Cancel();
    EXPECT_FALSE(Manager->IsMeterPaused(10000200));
    CloseWindows();

    window = WindowMeterInfo::Present(meter, WindowMeterInfo::WattVision);
    ASSERT_TRUE(Idle(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Edit Meter Kitchen"));
    EXPECT_TRUE(window->ImportBtn->isHidden());
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    EXPECT_EQ(setup.MeterNumber(), 10000200);
    EXPECT_EQ(setup.TabPanelLocalOrRemote->Value(), 0);
    EXPECT_EQ(setup.PopupMenuLocalSerialPort->ReturnSelectedRowTagValue().toString(), QStringLiteral("/dev/ttyS7"));
    EXPECT_EQ(meter->MtrClkTimezone(), QStringLiteral("America/Chicago"));
    EXPECT_EQ(setup.CountryMenu->List(setup.CountryMenu->ListIndex()), QStringLiteral("United States"));
    EXPECT_EQ(setup.TimezoneMenu->List(setup.TimezoneMenu->ListIndex()), QStringLiteral("America/Chicago"));
    EXPECT_EQ(window->ContainerControlMeterInfoWattVision1->txtSecretKey->Text(), QStringLiteral("secret 9"));
    EXPECT_EQ(window->ContainerControlMeterInfoWattVision1->txtSecretKey->echoMode(), QLineEdit::Password)
        << "the upload key is not shown";
    // The requested panel comes up once the toolbar shows.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return window->CurrentPanel() == window->ContainerControlMeterInfoWattVision1; }));
    EXPECT_EQ(window->PressedToolbarItem(), QStringLiteral("ToolItemWattVision"));
    setup.TextFieldMeterName->SetText(QStringLiteral("Pantry"));
    window->ContainerControlMeterInfoWattVision1->txtApiID->SetText(QStringLiteral(" api 10 "));
    meter->UnPause();  // reading on its timer, as a stored meter does in the program
    ASSERT_TRUE(meter->IsReadTimerActive());
    window->Save(false);
    storage::StorageWorkers::WaitForIdle();
    EXPECT_FALSE(meter->IsReadTimerActive()) << "the object the window was opened for reads no more";

    const auto saved = Manager->ReturnMeterById(id);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved, meter);
    EXPECT_EQ(saved->Name(), QStringLiteral("Pantry"));
    EXPECT_EQ(saved->SortOrder(), 4);
    EXPECT_EQ(saved->WattVisionData.ApiID, QStringLiteral(" api 10 "));
    EXPECT_EQ(saved->WattVisionData.SecretKey, QStringLiteral("secret 9"));
    EXPECT_EQ(saved->LatestMeterData, meter->LatestMeterData);
    EXPECT_FALSE(Manager->IsMeterPaused(10000200));
    EXPECT_EQ(Manager->Count(), 1);
}

// An edit that no part of the program takes to save (the meter manager has gone) still ends the
// window's wait: OK closes it.
TEST_F(MeterInfoWindow, ASaveNobodyTookClosesTheWindow)
{
    auto meter = StoredLocal(10000201, 11);
    meter->LatestMeterData = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
    MeterInfoServices::InstallMeterManager({});
    const QPointer<WindowMeterInfo> window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    window->ContainerControlMeterInfoSetup1->TextFieldMeterName->SetText(QStringLiteral("Pantry"));
    window->Save(false);
    // Closed, it goes (hidden, it would wait for the save).
    EXPECT_TRUE(lumo::test::WaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !window;
    })) << "the window waits for a save that nobody took";
    CloseWindows();
    MeterInfoServices::InstallMeterManager(Manager);
}

// A cloud key typed in the settings window (the WattVision key) that a keychain which is installed
// but never answers did not store: once the keychain's time limit has passed the user is told that
// it was not stored, why and what to do, in the words of every secret the user saves. In a child
// process: the keychain's call stays open for the rest of its process.
TEST_F(MeterInfoWindow, AKeyAKeychainThatNeverAnswersDidNotStoreIsTold)
{
    if (!lumo::test::RunsInAChild("LUMO_METER_WINDOW_SILENT_KEYCHAIN_CHILD"))
        return;
    auto meter = StoredLocal(10000260, 11);  // its secrets kept before the keychain falls silent
    meter->LatestMeterData = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
    lumo::test::SilentKeychainBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no session bus of the test's own";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
    platform::InstallSecretStore(std::make_shared<platform::RetryingSecretStore>(
        std::make_shared<platform::KeychainSecretStore>(QStringLiteral("Vantrel Lumo Tests"))));
    // As the program tells it.
    QObject::connect(Manager.get(), &meters::MeterManager::SecretsNotStored, Manager.get(),
                     [](const QString& reason, bool moving) {
                         meters::MeterManager::TellSecretsNotStored(reason, moving);
                     });

    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::WattVision);
    ASSERT_TRUE(Idle(window));
    window->ContainerControlMeterInfoWattVision1->txtSecretKey->SetText(QStringLiteral("new upload key"));
    const platform::MessageRequest words = platform::SecretNotStoredRequest(platform::NoAnswerError());
    Dialogs().ExpectMessage(words.explanation);
    window->Save(false);
    ASSERT_TRUE(lumo::test::WaitUntil([] { return !Dialogs().Shown().isEmpty(); }, 60000));
    EXPECT_EQ(Dialogs().Shown(), QStringList{words.message + QLatin1Char('\n') + words.explanation});
    EXPECT_GT(bus.Questions(), 0) << "the keychain was asked";
    const auto saved = Manager->ReturnMeterById(meter->PersistentObjectInterface_Id());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->WattVisionData.SecretKey, QStringLiteral("new upload key")) << "held while the program runs";
    EXPECT_FALSE(saved->SecretsConfirmed());
    Dialogs().VerifyAllUsed();
    platform::StopKeychain();
}

// Edit Meter... > OK, with the database refusing the change: the refusal is told over the window with
// the engine's reason, the window shows again with what was typed and keeps the meter paused, and
// the manager and the lists keep the stored meter (as it reads). Once the database takes it, OK
// stores it.
TEST_F(MeterInfoWindow, ARefusedEditIsToldTheListsKeepTheStoredMeterAndTheWindowWhatWasTyped)
{
    auto meter = StoredLocal(10000210, 11);
    meter->LatestMeterData = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
    const qint64 id = meter->PersistentObjectInterface_Id();
    const QPointer<WindowMeterInfo> window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    setup.TextFieldMeterName->SetText(QStringLiteral("Pantry"));
    meter->UnPause(); // reading on its timer, as a stored meter does in the program
    Refuse(QStringLiteral("UPDATE ON Meter"), QStringLiteral("no changes here"));
    Dialogs().ExpectMessage(
        QStringLiteral("The meter could not be saved.\nThe database refused it: no changes "
                       "here.\n\nThe meter keeps its stored settings. The window keeps what "
                       "you entered"));
    window->Save(false);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return window && window->isVisible(); }));
    Dialogs().VerifyAllUsed();
    EXPECT_EQ(setup.TextFieldMeterName->Text(), QStringLiteral("Pantry"));
    EXPECT_EQ(Manager->ReturnMeterById(id), meter);
    EXPECT_EQ(Manager->ReturnMeterByMeterNumber(10000210)->Name(), QStringLiteral("Kitchen"));
    EXPECT_TRUE(meter->IsReadTimerActive());
    EXPECT_TRUE(Manager->IsMeterPaused(10000210));
    EXPECT_EQ(MeterRows(QStringLiteral("Name = 'Kitchen'")), 1);
    EXPECT_EQ(App.Failures(), QStringList());

    AcceptAgain();
    window->Save(false);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !window || !window->isVisible(); }));
    lumo::test::WaitForSavedRows();
    EXPECT_EQ(Manager->ReturnMeterById(id)->Name(), QStringLiteral("Pantry"));
    EXPECT_EQ(MeterRows(QStringLiteral("Name = 'Pantry'")), 1);
    EXPECT_FALSE(Manager->IsMeterPaused(10000210));
}

TEST_F(MeterInfoWindow, ChangingTheNumberKeepsTheRowAndEveryReading)
{
    auto meter = StoredLocal(10000300, 11);
    meter->LatestMeterData = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
    const qint64 id = meter->PersistentObjectInterface_Id();
    StoreReadings(meter, 5);

    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    TypeNumber(*window->ContainerControlMeterInfoSetup1, QStringLiteral("10000301"));
    Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to change the meter number?"), DialogResult::Cancel);
    window->Save(false);  // "No": nothing changes
    EXPECT_EQ(Dialogs().Shown().last(), QStringLiteral("Are you sure you want to change the meter number?\n"
                                                       "The meter keeps its stored readings under the new number."));
    EXPECT_EQ(WindowMeterInfo::OpenWindows().size(), 1u);
    Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to change the meter number?"));
    window->Save(false);
    // The readings move beside the window; it closes once they have.
    ASSERT_TRUE(lumo::test::WaitUntil([] { return WindowMeterInfo::OpenWindows().empty(); }));

    EXPECT_FALSE(Manager->ReturnMeterByMeterNumber(10000300));
    const auto renumbered = Manager->ReturnMeterByMeterNumber(10000301);
    ASSERT_TRUE(renumbered);
    EXPECT_EQ(renumbered->PersistentObjectInterface_Id(), id);
    EXPECT_EQ(Database->NumberOfReadsForMeter(id), 5u);
    EXPECT_EQ(lumo::test::AsTestsOwn([&] { return Database->NumberOfReadsForMeterNumber(10000301); }), 5u);
    EXPECT_EQ(lumo::test::AsTestsOwn([&] { return Database->NumberOfReadsForMeterNumber(10000300); }), 0u);
    EXPECT_EQ(Database->LookupMeterIDForNumber(10000301), id);
    EXPECT_FALSE(Manager->IsMeterPaused(10000300));
    EXPECT_FALSE(Manager->IsMeterPaused(10000301));
    // And a fresh load still finds it with its readings.
    meters::MeterManager reloaded(Store);
    EXPECT_EQ(reloaded.Count(), 1);
    EXPECT_TRUE(reloaded.ReturnMeterByMeterNumber(10000301));
}

// Meters > Remove Meter while the meter's settings window is open: the window goes as Cancel
// does, as the removal begins, and nothing it shows is stored; the removal goes to its end.
// Another meter's removal leaves the window as it is.
TEST_F(MeterInfoWindow, AWindowWhoseMeterIsRemovedGoesAsCancelDoes)
{
    auto meter = StoredLocal(10000401, 11);
    auto other = StoredLocal(10000402, 11);
    meter->LatestMeterData = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
    StoreReadings(meter, 5);
    const qint64 id = meter->PersistentObjectInterface_Id();
    const auto rows = [this](const char* sql, qint64 value) {
        return lumo::test::AsTestsOwn(
            [&] { return Database->SQLSelect(QString::fromLatin1(sql), {value})->FieldAt(1).toLongLong(); });
    };
    const QPointer<WindowMeterInfo> window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    window->ContainerControlMeterInfoSetup1->TextFieldMeterName->SetText(QStringLiteral("Pantry"));

    ASSERT_TRUE(lumo::test::RemoveMeterAndWait(*Manager, other->Number()));
    EXPECT_TRUE(window && window->isVisible());

    QSignalSpy deleted(Manager.get(), &meters::MeterManager::MeterDeleted);
    Manager->DeleteMeter(meter);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !window || !window->isVisible(); }));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return deleted.count() > 0; }));
    EXPECT_TRUE(deleted.front().at(1).toBool());
    lumo::test::WaitForSavedRows();
    EXPECT_EQ(Manager->Count(), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Meter WHERE Id = ?", id), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM MeterData WHERE MeterId = ?", id), 0);
    EXPECT_FALSE(Manager->IsMeterPaused(10000401));
    Dialogs().VerifyAllUsed();
}

// A keychain that could not be read at the start gives the meters stand-ins (no password, no key),
// which no save may write over what the keychain holds: neither the save of an edit, whose meter is
// the window's new object, nor a renumbering's.
TEST_F(MeterInfoWindow, AnEditNeverWritesItsStandInsOverSecretsTheKeychainDidNotGiveAtTheStart)
{
    auto keychain = std::make_shared<platform::MemorySecretStore>();
    platform::InstallSecretStore(std::make_shared<platform::RetryingSecretStore>(keychain));
    auto meter = StoredLocal(10000250, 11);
    meter->SetPassword(4321);
    meter->WattVisionData = {QStringLiteral("sensor"), QStringLiteral("api"), QStringLiteral("wv-key")};
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
    const qint64 id = meter->PersistentObjectInterface_Id();
    const QString password = meters::Meter::SecretKey(QStringLiteral("Password"), id);
    const QString wattVision = meters::Meter::SecretKey(QStringLiteral("WattVisionSecretKey"), id);
    ASSERT_EQ(keychain->Read(password), QStringLiteral("4321"));

    // A start while the keychain is locked; it is unlocked before the edits.
    keychain->Refuse(QStringLiteral("The keychain is locked"));
    Manager = std::make_shared<meters::MeterManager>(Store);
    MeterInfoServices::InstallMeterManager(Manager);
    keychain->Refuse(QString());
    auto loaded = Manager->ReturnMeterById(id);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->Password(), -1);
    loaded->LatestMeterData = std::make_shared<readings::MeterData>(id);

    WindowMeterInfo* window = WindowMeterInfo::Present(loaded, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    window->ContainerControlMeterInfoSetup1->TextFieldMeterName->SetText(QStringLiteral("Pantry"));
    window->Save(false);
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    ASSERT_EQ(Manager->ReturnMeterById(id)->Name(), QStringLiteral("Pantry"));
    EXPECT_EQ(keychain->Read(password), QStringLiteral("4321"));
    EXPECT_EQ(keychain->Read(wattVision), QStringLiteral("wv-key"));
    CloseWindows();

    window = WindowMeterInfo::Present(Manager->ReturnMeterById(id), WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    TypeNumber(*window->ContainerControlMeterInfoSetup1, QStringLiteral("10000251"));
    Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to change the meter number?"));
    window->Save(false);
    ASSERT_TRUE(lumo::test::WaitUntil([] { return WindowMeterInfo::OpenWindows().empty(); }));
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Manager->ReturnMeterByMeterNumber(10000251));
    EXPECT_EQ(keychain->Read(password), QStringLiteral("4321"));
    EXPECT_EQ(keychain->Read(wattVision), QStringLiteral("wv-key"));
}

TEST_F(MeterInfoWindow, SaveChecksRefuseWithTheirReasons)
{
    StoredLocal(10000400, 11);
    WindowMeterInfo* window = WindowMeterInfo::Present();
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    setup.PopupMenuMeterModel->SetListIndex(-1);
    Dialogs().ExpectMessage(QStringLiteral("No meter model selected"));
    window->Save(false);
    setup.PopupMenuMeterModel->SelectValue(QStringLiteral("Vantrel-Travex v.3"));
    TypeNumber(setup, QStringLiteral("10000400"));
    Dialogs().ExpectMessage(QStringLiteral("Meter already exists"));
    window->Save(false);
    TypeNumber(setup, QStringLiteral("77"));
    Dialogs().ExpectMessage(QStringLiteral("Meter number is not valid for the selected meter model"));
    window->Save(false);
    TypeNumber(setup, QStringLiteral("10000401"));
    setup.ShowTimezoneInUI(QString());
    Dialogs().ExpectMessage(QStringLiteral("No time zone selected"));
    window->Save(false);
    EXPECT_EQ(WindowMeterInfo::OpenWindows().size(), 1u);
    EXPECT_EQ(Manager->Count(), 1);
    // The cloud tab: a key of digits only is refused.
    window->Cancel();
}

// What a user types and leaves, with real keys: the number is checked when the box is left, never
// at each key; a name, a number and a Tessio port that cannot be stored keep the window open.
class MeterInfoTyping : public MeterInfoFixture {
protected:
    ContainerControlMeterInfoSetup& Open()
    {
        Window = WindowMeterInfo::Present();
        QApplication::setActiveWindow(Window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(Window, lumo::test::kHangGuardMs));
        return *Window->ContainerControlMeterInfoSetup1;
    }
    // Clicks into the box, selects its text and types over it.
    static void TypeOver(QLineEdit* edit, const QString& text)
    {
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }
    WindowMeterInfo* Window = nullptr;
};

TEST_F(MeterInfoTyping, TheNumberIsCheckedWhenTheBoxIsLeftNotAtEachKey)
{
    ContainerControlMeterInfoSetup& setup = Open();
    QLineEdit* number = setup.ComboBoxMeterNumber->lineEdit();
    // Letters, an empty box and leading zeros while typing: no question.
    TypeOver(number, QStringLiteral("a"));
    QTest::keyClick(number, Qt::Key_Backspace);
    TypeOver(number, QStringLiteral("0000100"));
    Dialogs().VerifyAllUsed();
    QTest::keyClick(number, Qt::Key_Tab);
    EXPECT_FALSE(number->hasFocus());
    EXPECT_EQ(setup.TextFieldMeterName->Text(), QStringLiteral("Meter 0000100"));
    // An invalid number left behind is questioned once, and names nothing.
    setup.TextFieldMeterName->SetText(QStringLiteral("Default Name"));
    TypeOver(number, QStringLiteral("a"));
    Dialogs().ExpectMessage(QStringLiteral("a is not valid! Please ensure it is between 1 and 2147483647"));
    QTest::keyClick(number, Qt::Key_Tab);
    Dialogs().VerifyAllUsed();
    EXPECT_EQ(setup.TextFieldMeterName->Text(), QStringLiteral("Default Name"));
    // An empty box left asks nothing.
    TypeOver(number, QString());
    QTest::keyClick(number, Qt::Key_Tab);
    Dialogs().VerifyAllUsed();
}

TEST_F(MeterInfoTyping, WhatCannotBeStoredKeepsTheWindowOpen)
{
    struct Case {
        const char* label;
        qint64 tab;
        const char* name;
        const char* number;
        const char* port;  // typed into the Tessio port
        const char* refusal;
    };
    const Case cases[] = {
        {"empty number", 0, "Kitchen", "", "", "Please enter the meter number"},
        {"letters", 0, "Kitchen", "abc", "", "abc is not valid! Please ensure it is between 1 and 2147483647"},
        {"zero", 0, "Kitchen", "0", "", "0 is not valid! Please ensure it is between 1 and 2147483647"},
        {"empty name", 0, "", "10000123", "", "No meter name"},
        {"blank name", 0, "   ", "10000123", "", "No meter name"},
        {"port with letters", 1, "Kitchen", "10000123", "7x0y000", "70000 is not a port. Please enter a port between 1 and 65535."},
        {"port 0", 1, "Kitchen", "10000123", "0", "Tessio port is not valid"},
        {"empty port", 1, "Kitchen", "10000123", "", "Tessio port is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ContainerControlMeterInfoSetup& setup = Open();
        setup.SwitchToSettingsTab(c.tab);
        setup.PopupMenuLocalSerialPort->AddValueWithRowTag(QStringLiteral("ttyUSB7"), QStringLiteral("/dev/ttyUSB7"));
        setup.PopupMenuLocalSerialPort->SelectValue(QStringLiteral("ttyUSB7"));
        TypeOver(setup.TextFieldMeterName, QString::fromLatin1(c.name));
        TypeOver(setup.ComboBoxMeterNumber->lineEdit(), QString::fromLatin1(c.number));
        if (c.tab == 1)
            TypeOver(setup.NumberFieldRemoteMeterPort, QString::fromLatin1(c.port));
        setup.ShowTimezoneInUI(QStringLiteral("America/Chicago"));
        Dialogs().ExpectMessage(QString::fromLatin1(c.refusal));
        QTest::keyClick(setup.TextFieldMeterName, Qt::Key_Return);  // the window's OK
        Dialogs().VerifyAllUsed();
        EXPECT_EQ(WindowMeterInfo::OpenWindows().size(), 1u);
        CloseWindows();
    }
    storage::StorageWorkers::WaitForIdle();
    EXPECT_EQ(meters::MeterManager(Store).Count(), 0);
}

// A stray Return on "Close without saving your changes?" keeps the typing: "Keep Editing" is the
// question's default button.
TEST_F(MeterInfoTyping, ReturnOnTheDiscardQuestionKeepsEditing)
{
    platform::WidgetDialogService widgets;
    platform::InstallDialogService(&widgets);
    ContainerControlMeterInfoSetup& setup = Open();
    QLineEdit* name = setup.TextFieldMeterName;
    TypeOver(name, QStringLiteral("Barn"));
    QString asked, byDefault;
    QTimer::singleShot(0, Window, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        asked = box->text();
        byDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::keyClick(name, Qt::Key_Escape);
    platform::InstallDialogService(&Dialogs());
    EXPECT_EQ(asked, QStringLiteral("Close without saving your changes?"));
    EXPECT_EQ(byDefault, QStringLiteral("Keep Editing"));
    ASSERT_EQ(WindowMeterInfo::OpenWindows().size(), 1u);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(name->text(), QStringLiteral("Barn"));
    Window->OKCancelControl1->CancelButton->click();
    EXPECT_TRUE(WindowMeterInfo::OpenWindows().empty());
}

// Tab crosses the bottom row as it reads: Import Settings, Cancel, then OK; the help button beside
// Import Settings takes no focus.
TEST_F(MeterInfoTyping, TabCrossesTheBottomRowInItsScreenOrder)
{
    Open();
    QWidget* help = Window->findChild<QWidget*>(QStringLiteral("info_meter_export_import"));
    ASSERT_TRUE(help);
    const QList<QWidget*> screen{Window->ImportBtn, help, Window->OKCancelControl1->CancelButton,
                                 Window->OKCancelControl1->ActionButton};
    for (qsizetype i = 1; i < screen.size(); ++i)  // left to right on the screen
        EXPECT_LT(screen[i - 1]->mapTo(Window, QPoint()).x(), screen[i]->mapTo(Window, QPoint()).x()) << i;
    const QList<QWidget*> row{Window->ImportBtn, Window->OKCancelControl1->CancelButton,
                              Window->OKCancelControl1->ActionButton};
    Window->ImportBtn->setFocus(Qt::TabFocusReason);
    QStringList reached, wanted;
    for (qsizetype i = 1; i < row.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)"));
        wanted << row[i]->objectName();
    }
    EXPECT_EQ(reached, wanted);
    Window->OKCancelControl1->CancelButton->click();
}

// Escape on "not valid for the selected meter model" is the safe answer: the window stays, nothing
// is stored. Only "Continue Without Changes" goes on.
TEST_F(MeterInfoTyping, EscapeOnTheModelCheckStoresNothing)
{
    platform::WidgetDialogService widgets;
    platform::InstallDialogService(&widgets);
    ContainerControlMeterInfoSetup& setup = Open();
    setup.PopupMenuMeterModel->SelectValue(QStringLiteral("Vantrel-M2 v.2"));
    setup.PopupMenuLocalSerialPort->AddValueWithRowTag(QStringLiteral("ttyUSB7"), QStringLiteral("/dev/ttyUSB7"));
    setup.PopupMenuLocalSerialPort->SelectValue(QStringLiteral("ttyUSB7"));
    TypeOver(setup.ComboBoxMeterNumber->lineEdit(), QStringLiteral("4567"));
    setup.ShowTimezoneInUI(QStringLiteral("America/Chicago"));
    QString asked;
    QTimer::singleShot(0, Window, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        asked = box->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    Window->OKCancelControl1->ActionButton->click();
    platform::InstallDialogService(&Dialogs());
    EXPECT_EQ(asked, QStringLiteral("Meter number is not valid for the selected meter model"));
    EXPECT_EQ(WindowMeterInfo::OpenWindows().size(), 1u);
    EXPECT_EQ(Manager->Count(), 0);
    Dialogs().ExpectMessage(QStringLiteral("Meter number is not valid"), DialogResult::Alternate);
    Window->OKCancelControl1->ActionButton->click();
    EXPECT_TRUE(WindowMeterInfo::OpenWindows().empty());
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return Manager->ReturnMeterByMeterNumber(4567) != nullptr; }));
}

// The simulator's own meters, typed into the number box as it prints them, each bring up the model
// of their generation (the road a new user takes without a meter).
TEST_F(MeterInfoTyping, TheSimulatorsDefaultMetersFitTheirModels)
{
    const QStringList models = {QString(), QString(), QStringLiteral("Vantrel-M1 v.2"),
                                QStringLiteral("Vantrel-Travex v.3"), QStringLiteral("Vantrel-Travex Pulse v.4"),
                                QStringLiteral("Vantrel-Travex HV v.5")};
    for (const QString& meter : simulator::MeterSimulator::DefaultMeters()) {
        SCOPED_TRACE(meter.toStdString());
        const QStringList parts = meter.split(QLatin1Char(':'));
        const int generation = parts[0].mid(1).toInt();
        const QString number = generation == 2 ? parts[2] : parts[1];
        ContainerControlMeterInfoSetup& setup = Open();
        if (generation == 2)
            setup.PopupMenuMeterModel->SelectValue(models[generation]);
        TypeOver(setup.ComboBoxMeterNumber->lineEdit(), QStringLiteral("%1").arg(number.toLongLong(), 12, 10, QLatin1Char('0')));
        QTest::keyClick(setup.ComboBoxMeterNumber->lineEdit(), Qt::Key_Tab);
        EXPECT_EQ(setup.PopupMenuMeterModel->currentText(), models[generation]);
        const auto model = meters::MeterModel::ReturnModel(setup.PopupMenuMeterModel->ReturnSelectedRowTagValue().toLongLong());
        ASSERT_TRUE(model);
        EXPECT_TRUE(generation == 2 || model->ValidateMeterNumber(number.toLongLong()));
        CloseWindows();
    }
}

// Whether each settings window had its place as it showed: a place given after the window shows
// races with the one the window manager gives it.
class PlacedAsItShows final : public QObject {
public:
    PlacedAsItShows() { qApp->installEventFilter(this); }
    ~PlacedAsItShows() override { qApp->removeEventFilter(this); }
    int shown = 0;
    int placed = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<WindowMeterInfo*>(watched)) {
            ++shown;
            placed += static_cast<QWidget*>(watched)->testAttribute(Qt::WA_Moved) ? 1 : 0;
        }
        return false;
    }
};

TEST_F(MeterInfoTyping, TheWindowOpensInTheMiddleOfTheMainScreen)
{
    PlacedAsItShows placing;
    Open();
    EXPECT_EQ(placing.shown, 1);
    EXPECT_EQ(placing.placed, 1) << "placed before it shows, not moved after the window manager placed it";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((Window->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    // A window taller than the screen keeps its title bar on it.
    EXPECT_EQ(platform::CenteredRect(QSize(400, 2000), QRect(0, 20, 800, 600)), QRect(200, 20, 400, 2000));
}

// Under a window manager on a real X server (the test entries MeterInfoOnAWindowManager@scale1
// and @scale2 run it under Xvfb and openbox, at scale factors 1 and 2): a settings window opened
// and closed ten times, two meters in turn, each time opens with its whole frame, title bar and
// close box among it, inside the screen's usable area, in its middle, and stays there.
class MeterInfoOnAWindowManager : public MeterInfoFixture {};

TEST_F(MeterInfoOnAWindowManager, ASettingsWindowOpensWholeOnTheScreenEveryTime)
{
    if (const QString missing = lumo::test::WindowManagerMissing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const int half = QGuiApplication::primaryScreen()->devicePixelRatio() > 1 ? 1 : 0;
    // A window in the screen's top left quarter, as the main window may be: the window manager's
    // own choice for a window it places (the middle of the free room) is then not the middle.
    QWidget other;
    other.setGeometry(QRect(available.topLeft() + QPoint(0, 30), available.size() / 2));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, lumo::test::kHangGuardMs));
    const std::shared_ptr<meters::Meter> meters[] = {StoredLocal(10000900, 11), StoredLocal(10000902, 11)};
    for (const auto& meter : meters)
        meter->LatestMeterData = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        PlacedAsItShows placing;
        const QPointer<WindowMeterInfo> window =
            WindowMeterInfo::Present(meters[round % 2], WindowMeterInfo::Setup);
        EXPECT_EQ(placing.shown, 1);
        EXPECT_EQ(placing.placed, 1) << "placed before it shows";
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, lumo::test::kHangGuardMs));
        // Framed: the window manager has put its decorations around it.
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !lumo::test::FrameOf(*window).isNull(); }));
        const auto inside = [&] { return available.contains(lumo::test::FrameOf(*window)); };
        EXPECT_TRUE(inside()) << "frame " << lumo::test::FrameOf(*window).x() << ","
                              << lumo::test::FrameOf(*window).y() << " "
                              << lumo::test::FrameOf(*window).width() << "x"
                              << lumo::test::FrameOf(*window).height() << " on " << available.width() << "x"
                              << available.height();
        EXPECT_TRUE(lumo::test::StaysFalse([&] { return !inside(); }, 300)) << "it stays where it opened";
        // In the middle by its frame (as it was known before the window manager framed it).
        const QPoint off = lumo::test::FrameOf(*window).center() - available.center();
        EXPECT_LE(std::abs(off.x()), 1 + half) << off.x() << "," << off.y();
        EXPECT_LE(std::abs(off.y()), 3 + half) << off.x() << "," << off.y();
        window->Cancel();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !window || !window->isVisible(); }));
        CloseWindows();
    }
}

// Tab follows the reading order: the connection tabs at the top, each page row by row (the Tessio
// address above its port), the form below; the help buttons take no focus. The window opens on the
// name.
TEST_F(MeterInfoTyping, TabFollowsTheReadingOrderOnEveryConnectionTab)
{
    ContainerControlMeterInfoSetup& setup = Open();
    const auto focused = [] {
        QWidget* widget = QApplication::focusWidget();
        // The number box's text field stands for the box.
        if (widget && qobject_cast<QComboBox*>(widget->parentWidget()))
            widget = widget->parentWidget();
        return widget;
    };
    EXPECT_EQ(focused(), setup.TextFieldMeterName);
    const QList<QWidget*> form{setup.TextFieldMeterName, setup.ComboBoxMeterNumber, setup.PopupMenuMeterModel,
                               setup.PopupMenuReadInterval, setup.CountryMenu};
    struct Page {
        int tab;
        QList<QWidget*> controls;
    };
    for (const Page& page : {Page{0, {setup.PopupMenuLocalSerialPort}},
                             Page{1, {setup.TextFieldRemoteMeterAddress, setup.NumberFieldRemoteMeterPort}},
                             Page{2,
                                  {setup.ComboBoxNimboMeterApiKey, setup.FindAllNimboMetersButton,
                                   setup.RadioNimboMeterReadsToPull[0]}}}) {
        SCOPED_TRACE(page.tab);
        setup.SwitchToSettingsTab(page.tab);
        setup.TabPanelLocalOrRemote->Header()->setFocus(Qt::TabFocusReason);
        // A cloud meter's name and model come from the cloud: on the Nimbo page the form below
        // offers other controls, so only the page's own order is asked there.
        const QList<QWidget*> expected = page.tab == 2 ? page.controls : page.controls + form;
        QStringList reached, wanted;
        for (QWidget* control : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << (focused() ? focused()->objectName() : QStringLiteral("(none)"));
            wanted << control->objectName();
        }
        EXPECT_EQ(reached, wanted);
        // Back again: Shift+Tab from the page's last control returns through it to the tabs.
        page.controls.last()->setFocus(Qt::TabFocusReason);
        for (qsizetype i = 1; i < page.controls.size(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(focused(), page.controls.first());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(focused(), setup.TabPanelLocalOrRemote->Header());
    }
}

// No panel's Tab goes back up to a control above in the same column, on any page of its tabs;
// and the schedule's periods are reached tariff then start time, period after period.
TEST_F(MeterInfoTyping, NoPanelsTabGoesBackUpAColumn)
{
    Open();
    for (MeterInfoContainer* panel : Window->Containers()) {
        SCOPED_TRACE(panel->objectName().toStdString());
        auto check = [&] {
            QWidget* previous = nullptr;
            QRect previousPlace;
            QWidget* widget = panel;
            for (int guard = 0; guard < 10000; ++guard) {
                widget = widget->nextInFocusChain();
                if (widget == panel)
                    break;
                if (!panel->isAncestorOf(widget) || !(widget->focusPolicy() & Qt::TabFocus) ||
                    !widget->isVisibleTo(panel) || !widget->isEnabledTo(panel) || widget->focusProxy())
                    continue;
                const QRect place(widget->mapTo(panel, QPoint()), widget->size());
                const bool sameColumn =
                    place.left() < previousPlace.right() && previousPlace.left() < place.right();
                if (previous && sameColumn && place.bottom() < previousPlace.top())
                    ADD_FAILURE() << previous->objectName().toStdString() << " at " << previousPlace.top()
                                  << " then " << widget->objectName().toStdString() << " "
                                  << widget->accessibleName().toStdString() << " at " << place.top();
                previous = widget;
                previousPlace = place;
            }
        };
        check();
        for (QStackedWidget* pages : panel->findChildren<QStackedWidget*>()) {
            const int shown = pages->currentIndex();
            for (int page = 0; page < pages->count(); ++page) {
                SCOPED_TRACE(page);
                pages->setCurrentIndex(page);
                check();
            }
            pages->setCurrentIndex(shown);
        }
    }

    auto& rates = *static_cast<ContainerControlMeterInfoRates*>(Window->ContainerControlMeterInfoRates1);
    const auto nextStop = [](QWidget* from) {
        QWidget* next = from->nextInFocusChain();
        while (next != from && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        return next;
    };
    for (int period = 0; period < 4; ++period) {
        SCOPED_TRACE(period);
        QWidget* start = rates.TouSchedStartTimeContainer1->TimeDigitPicker[period]->Picker();
        EXPECT_EQ(nextStop(rates.PopupMenuTimeOfUseRate[period]), start);
        if (period < 3) {
            EXPECT_EQ(nextStop(start), rates.PopupMenuTimeOfUseRate[period + 1]);
        }
    }
}

TEST_F(MeterInfoTyping, EachListIsLabelledForScreenReaders)
{
    // On Linux a list reads as the item it shows; its caption reaches a screen reader as the
    // label that names it.
    ContainerControlMeterInfoSetup& setup = Open();
    const std::vector<std::pair<QWidget*, QString>> lists = {
        {setup.PopupMenuMeterModel, "Meter Model:"},       {setup.ComboBoxMeterNumber, "Meter Number:"},
        {setup.PopupMenuReadInterval, "Read Interval:"},   {setup.CountryMenu, "Country:"},
        {setup.TimezoneMenu, "Time Zone:"},                {setup.PopupMenuPreconfigured, "Preconfigured:"},
        {setup.PopupMenuLocalSerialPort, "Serial Port:"}, {setup.ComboBoxNimboMeterApiKey, "User Key:"}};
    for (const auto& [list, caption] : lists) {
        SCOPED_TRACE(caption.toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
        ASSERT_TRUE(accessible);
        QStringList labels;
        for (const auto& [other, relation] : accessible->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        EXPECT_EQ(labels, QStringList{caption});
    }
    auto* overflow = setup.window()->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(overflow->accessibleName(), QStringLiteral("More Toolbar Items")) << "the toolbar's overflow button";
}

// Every panel's lists, not the Setup panel's alone, carry a caption as their label: the text on
// their row, or for a list that only a group's title or a column heading names, that name, on a
// label that adds no text to the panel.
TEST_F(MeterInfoTyping, EveryPanelsListsAreLabelledForScreenReaders)
{
    Open();
    EXPECT_GT(Window->findChildren<QComboBox*>().size(), 20);
    EXPECT_EQ(lumo::test::ListsWithoutACaption(*Window), QStringList());
    EXPECT_EQ(lumo::test::FieldsWithoutAName(*Window), QStringList());
    // Every panel as it shows: no Tab stop without a name (the view the panels scroll in is none).
    for (MeterInfoContainer* panel : Window->Containers()) {
        SCOPED_TRACE(panel->objectName().toStdString());
        Window->UserInterface_ShowContainerControl(panel);
        EXPECT_EQ(lumo::test::UnnamedTabStops(*Window), QStringList());
    }

    const std::vector<std::pair<QString, QString>> unshown = {
        {"PopupMenuDemandPeriod", "Demand Period"},
        {"popResetMaxDemand", "Reset Maximum Demand"},
        {"PopupMenuCTRatio", "CT Ratio"},
        {"popPulseOutputRatio", "Pulse Output Ratio"},
        {"adjustSign", "Adjustment sign"},
        {"bitrates", "Baud rate"},
        {"PopupMenuHolidayDay0", "Holiday 1 day"},
        {"PopupMenuSeasonsMonth2", "Season 3 start month"},
        {"PopupMenuTimeOfUseRate1", "Period 2 tariff"}};
    for (const auto& [name, caption] : unshown) {
        SCOPED_TRACE(name.toStdString());
        auto* list = Window->findChild<QComboBox*>(name);
        ASSERT_TRUE(list);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
        ASSERT_TRUE(accessible);
        const auto relations = accessible->relations(QAccessible::Label);
        ASSERT_EQ(relations.size(), 1);
        EXPECT_EQ(relations.first().first->text(QAccessible::Name), caption);
        auto* label = qobject_cast<QLabel*>(relations.first().first->object());
        ASSERT_TRUE(label);
        EXPECT_FALSE(label->isVisibleTo(Window));
    }
    // The group's title names the list in it when the form gave the list no name.
    auto* demand = Window->findChild<QComboBox*>("PopupMenuDemandPeriod");
    auto* group = qobject_cast<controls::LumoGroupBox*>(demand->parentWidget());
    ASSERT_TRUE(group);
    auto* nameless = new controls::PopupMenuBase(group);
    controls::AccessibleControls::LabelListsByTheirCaptions(*Window);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(nameless);
    ASSERT_TRUE(accessible);
    const auto relations = accessible->relations(QAccessible::Label);
    ASSERT_EQ(relations.size(), 1);
    EXPECT_EQ(relations.first().first->text(QAccessible::Name), group->Caption);
    // Labelling again adds nothing to a list already labelled.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(demand)->relations(QAccessible::Label).size(), 1);
}

// A screen reader reads the lists one types into by their names, the typed text as their value,
// and their own text fields by the same names; the view the panels scroll in is no Tab stop and
// carries the shown panel's name.
TEST_F(MeterInfoTyping, TypedListsAndThePanelViewAreReadByTheirNames)
{
    ContainerControlMeterInfoSetup& setup = Open();
    setup.ComboBoxMeterNumber->lineEdit()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(setup.ComboBoxMeterNumber->lineEdit(), QStringLiteral("10012345"));
    QAccessibleInterface* number = QAccessible::queryAccessibleInterface(setup.ComboBoxMeterNumber);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->role(), QAccessible::ComboBox);
    EXPECT_EQ(number->text(QAccessible::Name), QStringLiteral("Meter Number"));
    EXPECT_EQ(number->text(QAccessible::Value), QStringLiteral("10012345"));
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(setup.ComboBoxMeterNumber->lineEdit());
    ASSERT_TRUE(line);
    EXPECT_EQ(number->indexOfChild(line), 1);
    EXPECT_EQ(line->text(QAccessible::Name), QStringLiteral("Meter Number"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(setup.ComboBoxNimboMeterApiKey->lineEdit())
                  ->text(QAccessible::Name),
              QStringLiteral("User Key"));

    auto* pulse = static_cast<ContainerControlMeterInfoPulse*>(Window->ContainerControlMeterInfoPulse1);
    for (const auto& [selector, name] : std::vector<std::pair<QComboBox*, QString>>{
             {pulse->Editor[0]->InputUnitSelector, "Pulse value unit"},
             {pulse->Editor[0]->OutputUnitSelector, "Converted unit"}}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(selector->currentText(), QStringLiteral("US Gallon"));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(selector->lineEdit())->text(QAccessible::Name), name);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(selector)->text(QAccessible::Value),
                  QStringLiteral("US Gallon"));
    }

    auto* view = Window->findChild<QScrollArea*>(QStringLiteral("PanelView"));
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view)->text(QAccessible::Name), QStringLiteral("Setup"));
    Window->UserInterface_ShowContainerControl(pulse);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view)->text(QAccessible::Name), QStringLiteral("Pulse"));
}

// The simulator's pseudo-terminal, named in LUMO_SERIAL_PORTS, is offered as a serial port and is
// what the added meter stores; a named path that is no device is not offered.
TEST_F(MeterInfoTyping, TheSerialPortListOffersANamedPseudoTerminal)
{
    simulator::MeterSimulator simulator;
    const QString pty = simulator.StartPseudoTerminal();
    ASSERT_FALSE(pty.isEmpty());
    qputenv("LUMO_SERIAL_PORTS", (pty + QStringLiteral(":/nonexistent/ttyX")).toLocal8Bit());
    ContainerControlMeterInfoSetup& setup = Open();
    qunsetenv("LUMO_SERIAL_PORTS");
    EXPECT_TRUE(setup.PopupMenuLocalSerialPort->HasRowTag(pty));
    EXPECT_FALSE(setup.PopupMenuLocalSerialPort->HasRowTag(QStringLiteral("/nonexistent/ttyX")));
    // The user picks it with the keyboard: it is the last row.
    setup.PopupMenuLocalSerialPort->setFocus();
    QTest::keyClick(setup.PopupMenuLocalSerialPort, Qt::Key_End);
    EXPECT_EQ(setup.PopupMenuLocalSerialPort->ReturnSelectedRowTagValue().toString(), pty);
    TypeOver(setup.ComboBoxMeterNumber->lineEdit(), QStringLiteral("000010012345"));
    setup.ShowTimezoneInUI(QStringLiteral("America/Chicago"));
    Window->OKCancelControl1->ActionButton->click();
    EXPECT_TRUE(WindowMeterInfo::OpenWindows().empty());
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Manager->ReturnMeterByMeterNumber(10012345) != nullptr; }));
    const auto meter = std::dynamic_pointer_cast<meters::LocalMeter>(Manager->ReturnMeterByMeterNumber(10012345));
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->SerialPortPath(), pty);
}

// Every text of a panel shows whole: no label is narrower or lower than its text needs, and no
// label overlaps a control it does not belong to.
void ExpectEveryTextWhole(QWidget& panel)
{
    for (QLabel* label : panel.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&panel) || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        } else {
            EXPECT_GE(label->width(), label->sizeHint().width());
            EXPECT_GE(label->height(), label->fontMetrics().height());
        }
        const QRect place(label->mapTo(&panel, QPoint()), label->size());
        for (QWidget* control : panel.findChildren<QWidget*>()) {
            if (control == label || !control->isVisibleTo(&panel) || qobject_cast<QLabel*>(control) ||
                control->isAncestorOf(label) || label->isAncestorOf(control) ||
                control->focusPolicy() == Qt::NoFocus)
                continue;
            const QRect other(control->mapTo(&panel, QPoint()), control->size());
            EXPECT_FALSE(place.intersects(other)) << "overlaps " << control->objectName().toStdString();
        }
    }
}

TEST_F(MeterInfoTyping, TheSetupAndWattVisionPanelsShowEveryTextWhole)
{
    ContainerControlMeterInfoSetup& setup = Open();
    for (const qint64 tab : {0, 1, 2}) {
        SCOPED_TRACE(tab);
        setup.SwitchToSettingsTab(tab);
        QCoreApplication::processEvents();
        ExpectEveryTextWhole(setup);
    }
    ContainerControlMeterInfoWattVision wattVision;
    wattVision.show();
    QCoreApplication::processEvents();
    ExpectEveryTextWhole(wattVision);
    // The steps end above the Sensor ID row.
    for (QLabel* label : wattVision.findChildren<QLabel*>()) {
        if (label->parentWidget() != &wattVision) {
            EXPECT_LE(label->mapTo(&wattVision, QPoint(0, label->height())).y(), wattVision.txtSensorId->y())
                << label->objectName().toStdString();
        }
    }
}

// The WattVision fields are named on the accessibility bus by the caption beside each, and Tab
// goes down them as they show (the help button on the first field's row after it).
TEST_F(MeterInfoTyping, TheWattVisionFieldsAreNamedByTheirCaptions)
{
    ContainerControlMeterInfoWattVision wattVision;
    wattVision.show();
    QApplication::setActiveWindow(&wattVision);
    const std::vector<std::pair<QWidget*, QString>> fields = {{wattVision.txtSensorId, "Sensor ID:"},
                                                              {wattVision.txtApiID, "API ID:"},
                                                              {wattVision.txtSecretKey, "API KEY:"}};
    fields.front().first->setFocus(Qt::TabFocusReason);
    for (const auto& [field, caption] : fields) {
        SCOPED_TRACE(caption.toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), caption);
        EXPECT_EQ(QApplication::focusWidget(), field);
        // The help button beside the sensor takes no focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

// The model follows a number only while a meter is added and the user has not chosen a model.
TEST_F(MeterInfoTyping, TheModelFollowsTheNumberOnlyUntilChosen)
{
    ContainerControlMeterInfoSetup& setup = Open();
    QLineEdit* number = setup.ComboBoxMeterNumber->lineEdit();
    TypeOver(number, QStringLiteral("300000084"));
    EXPECT_EQ(setup.PopupMenuMeterModel->currentText(), QStringLiteral("Vantrel-Travex Pulse v.4"));
    QTest::keyClick(setup.PopupMenuMeterModel, Qt::Key_Up);  // the user's own choice
    const QString chosen = setup.PopupMenuMeterModel->currentText();
    EXPECT_EQ(chosen, QStringLiteral("Vantrel-Travex v.3"));
    TypeOver(number, QStringLiteral("300000085"));
    QTest::keyClick(number, Qt::Key_Tab);
    EXPECT_EQ(setup.PopupMenuMeterModel->currentText(), chosen);
    CloseWindows();
    // An edited v.3 meter keeps its model when a digit of its number changes.
    auto meter = StoredLocal(10000200, 11);
    meter->LatestMeterData = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
    Window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(Window));
    QApplication::setActiveWindow(Window);
    ContainerControlMeterInfoSetup& edit = *Window->ContainerControlMeterInfoSetup1;
    TypeOver(edit.ComboBoxMeterNumber->lineEdit(), QStringLiteral("300000200"));
    QTest::keyClick(edit.ComboBoxMeterNumber->lineEdit(), Qt::Key_Tab);
    EXPECT_EQ(edit.PopupMenuMeterModel->currentText(), QStringLiteral("Vantrel-Travex v.3"));
}

TEST_F(MeterInfoWindow, EditingShowsTheConnectionOfTheMetersKind)
{
    struct Case {
        const char* label;
        std::function<std::shared_ptr<meters::Meter>()> make;
        qint64 tab;
    };
    const Case cases[] = {
        {"serial", [] { return std::shared_ptr<meters::Meter>(meters::LocalMeterV3::Create(QStringLiteral("a"), 300000011, 12, QStringLiteral("/dev/ttyS7"), 60)); }, 0},
        {"Tessio", [] { return std::shared_ptr<meters::Meter>(meters::RemoteMeterV3::Create(QStringLiteral("b"), 350012345, 12, QStringLiteral("127.0.0.1"), 34213, 1)); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto meter = c.make();
        meter->LatestMeterData = std::make_shared<readings::MeterData>(1);
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
        WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
        ASSERT_TRUE(Idle(window));
        QCoreApplication::processEvents();
        ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
        EXPECT_EQ(setup.TabPanelLocalOrRemote->Value(), c.tab);
        EXPECT_EQ(setup.TabPanelLocalOrRemotePanels->currentIndex(), c.tab);
        // A stored meter keeps its kind of connection: the cloud tab is not offered.
        EXPECT_FALSE(setup.TabPanelLocalOrRemote->GetHeadingEnable(QStringLiteral("Nimbo")));
        EXPECT_TRUE(window->ToolbarVisible());
        if (c.tab == 1) {
            EXPECT_EQ(setup.TextFieldRemoteMeterAddress->Text(), QStringLiteral("127.0.0.1"));
            EXPECT_EQ(setup.NumberFieldRemoteMeterPort->Value(), 34213);
        }
        window->Cancel();
        CloseWindows();
    }
}

TEST_F(MeterInfoWindow, EditingAMeterWithoutAReadingReadsItsLatestDataFromTheMeter)
{
    protocol::ProtocolFactory::InstallDefault();
    simulator::MeterSimulator simulated;
    simulated.AddMeter({4, 0, 350012345, 0});
    const quint16 port = simulated.StartTcp();
    ASSERT_NE(port, 0);
    auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Simulated"), 350012345, 12, QStringLiteral("127.0.0.1"), port, 60);
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
    ASSERT_FALSE(meter->LatestMeterData);

    // The protocol reports its end from inside its own reply handling; the window lets it go only after.
    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !window->UserInterface_IsUIProcessing(); }));
    ASSERT_TRUE(meter->LatestMeterData);
    EXPECT_EQ(meter->LatestMeterData->MeterNumber, 350012345);
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return window->ToolbarVisible(); }));
    window->Cancel();
    CloseWindows();
    meters::MeterProtocolFactory::Install(nullptr);
}

// What the meter receives of the window's latest-data read: the request (A alone for a v.3, A then
// B for a v.4), then one stop frame, and nothing more once the window is idle.
TEST_F(MeterInfoWindow, TheLatestDataReadSendsItsRequestsThenOneStopFrame)
{
    protocol::ProtocolFactory::InstallDefault();
    const struct {
        const char* label;
        int generation;
        qint64 model;
        qint64 number;
        QList<QByteArray> requestTails; // after "/?" and the 12-digit number
    } cases[] = {{"v.3, request A", 3, 11, 350012346, {"!\r\n"}},
                 {"v.4, requests A and B", 4, 12, 400012347, {"00!\r\n", "01!\r\n"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        simulator::MeterSimulator simulated;
        simulated.AddMeter({c.generation, 0, c.number, 0});
        const quint16 port = simulated.StartTcp();
        ASSERT_NE(port, 0);
        auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Simulated"), c.number, c.model,
                                                   QStringLiteral("127.0.0.1"), port, 60);
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
        WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !window->UserInterface_IsUIProcessing(); }));
        ASSERT_TRUE(meter->LatestMeterData);
        const QByteArray stop("\x01"
                              "B0\x03u",
                              5);
        ASSERT_TRUE(lumo::test::WaitUntil(
            [&] {
                const QList<QByteArray> sent = simulated.ReceivedFrames();
                return !sent.isEmpty() && sent.last() == stop;
            }));
        const qsizetype seen = simulated.ReceivedFrames().size();
        lumo::test::StaysFalse([&] { return simulated.ReceivedFrames().size() > seen; }, 300); // anything more would come now
        QList<QByteArray> expected;
        for (const QByteArray& tail : c.requestTails)
            expected << "/?" + QByteArray::number(c.number).rightJustified(12, '0') + tail;
        expected << stop;
        EXPECT_EQ(simulated.ReceivedFrames(), expected);
        window->Cancel();
        CloseWindows();
    }
    meters::MeterProtocolFactory::Install(nullptr);
}

TEST_F(MeterInfoWindow, ToolbarOffersThePanelsOfTheMetersKind)
{
    struct Case {
        const char* label;
        std::function<std::shared_ptr<meters::Meter>()> make;
        QStringList items;
    };
    const Case cases[] = {
        {"M7 serial", [] { return std::shared_ptr<meters::Meter>(meters::LocalMeterV2::Create(QStringLiteral("a"), 3093, 9, QStringLiteral("/dev/ttyS1"), 60)); },
         {"ToolItemSetup", "ToolItemGeneral", "ToolItemAdvanced", "ToolItemPulse", "ToolItemRates", "ToolItemData", "ToolItemWattVision"}},
        {"v.3 Tessio", [] { return std::shared_ptr<meters::Meter>(meters::RemoteMeterV3::Create(QStringLiteral("b"), 10000001, 11, QStringLiteral("h"), 1, 60)); },
         {"ToolItemSetup", "ToolItemGeneral", "ToolItemAdvanced", "ToolItemRates", "ToolItemData", "ToolItemWattVision"}},
        {"v.5 serial", [] { return std::shared_ptr<meters::Meter>(meters::LocalMeterV3::Create(QStringLiteral("c"), 550000001, 13, QStringLiteral("/dev/ttyS1"), 60)); },
         {"ToolItemSetup", "ToolItemGeneral", "ToolItemAdvanced", "ToolItemPulse", "ToolItemRelay", "ToolItemRates", "ToolItemData", "ToolItemWattVision"}},
        {"cloud older v.3", [] { return std::shared_ptr<meters::Meter>(meters::NimboMeterV2::Create(QStringLiteral("d"), 10000002, 11, QStringLiteral("k1"), 60, 60, QString())); },
         {"ToolItemSetup", "ToolItemWattVision"}},
        {"cloud newer v.4", [] { return std::shared_ptr<meters::Meter>(meters::NimboMeterV3::Create(QStringLiteral("e"), 300000001, 12, QStringLiteral("k1"), 60, 60, QString())); },
         {"ToolItemSetup", "ToolItemPulse", "ToolItemRelay", "ToolItemRates", "ToolItemWattVision"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto meter = c.make();
        meter->LatestMeterData = std::make_shared<readings::MeterData>(1);
        WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Dout);
        ASSERT_TRUE(Idle(window));
        EXPECT_EQ(window->ToolbarItemNames(), c.items);
        // The General panel loses its resettable-kWh group (94 points) on serial and TCP meters
        // other than v.4 and v.5. Its groups show whole, the last one's frame above the panel's end.
        const bool reduced = !meter->IsV4() && !meter->IsV5() && !std::dynamic_pointer_cast<meters::NimboMeter>(meter);
        QWidget* general = window->ContainerControlMeterInfoGeneral1;
        EXPECT_EQ(general->height(), reduced ? 506 : 600);
        int lowest = 0;
        for (auto* group : general->findChildren<controls::LumoGroupBox*>())
            if (group->isVisibleTo(general))
                lowest = std::max(lowest, group->geometry().bottom());
        EXPECT_LT(lowest, general->height() - 1);
        window->Cancel();
        CloseWindows();
    }
}

// True once the window's image as the platform holds it shows what a fresh rendering of its body
// shows: the repaint of a switch has reached it.
bool RepaintedAsFresh(WindowMeterInfo* window)
{
    const QRect body = window->centralWidget()->geometry();
    return lumo::test::WaitUntil([&] {
        auto* shown = dynamic_cast<QImage*>(window->backingStore()->paintDevice());
        return shown && shown->copy(body) == window->grab().toImage().convertToFormat(shown->format()).copy(body);
    });
}

// What the window shows after each switch of panel is what the panel draws: no pixels of the
// panel shown before stay on the screen (the window's image as the platform holds it, compared
// with a fresh rendering of the window).
TEST_F(MeterInfoWindow, EachPanelReplacesThePixelsOfThePanelBefore)
{
    WindowMeterInfo* window = WindowMeterInfo::Present(MeterWithEveryPanel(), WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, lumo::test::kHangGuardMs));
    for (const char* item : {"ToolItemGeneral", "ToolItemAdvanced", "ToolItemPulse", "ToolItemRelay",
                             "ToolItemWattVision", "ToolItemSetup", "ToolItemRelay", "ToolItemPulse"}) {
        SCOPED_TRACE(item);
        window->ClickToolbarItem(QString::fromLatin1(item));
        ASSERT_TRUE(Idle(window));
        EXPECT_TRUE(RepaintedAsFresh(window));
    }
    auto* pulse = dynamic_cast<ContainerControlMeterInfoPulse*>(window->ContainerControlMeterInfoPulse1);
    for (int page : {1, 2, 0, 2}) {
        SCOPED_TRACE(page);
        pulse->LumoTabPanelController1->SetValue(page);
        EXPECT_TRUE(RepaintedAsFresh(window));
    }
    window->Cancel();
}

TEST_F(MeterInfoWindow, AToolbarButtonToggledByAssistiveTechnologyShowsItsPanel)
{
    WindowMeterInfo* window = WindowMeterInfo::Present(MeterWithEveryPanel(), WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    const auto press = [&](const QString& item, bool withMouse) {
        QAction* action = nullptr;
        for (QAction* each : window->WindowMeterInfoToolbar1->actions())
            if (each->objectName() == item)
                action = each;
        QWidget* button = window->WindowMeterInfoToolbar1->widgetForAction(action);
        ASSERT_TRUE(button);
        if (withMouse) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
        // What a screen reader's "toggle" does: the button changes state, nothing triggers it.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(accessible && accessible->actionInterface());
        const QStringList actions = accessible->actionInterface()->actionNames();
        ASSERT_FALSE(actions.isEmpty());
        accessible->actionInterface()->doAction(actions.first());
    };
    struct Step {
        QString item;
        MeterInfoContainer* panel;
        bool withMouse;
    };
    const Step steps[] = {{QStringLiteral("ToolItemWattVision"), window->ContainerControlMeterInfoWattVision1, false},
                          {QStringLiteral("ToolItemSetup"), window->ContainerControlMeterInfoSetup1, false},
                          {QStringLiteral("ToolItemWattVision"), window->ContainerControlMeterInfoWattVision1, true},
                          {QStringLiteral("ToolItemWattVision"), window->ContainerControlMeterInfoWattVision1, true}};
    for (const auto& [item, panel, withMouse] : steps) {
        SCOPED_TRACE(item.toStdString() + (withMouse ? " by mouse" : " by toggle"));
        press(item, withMouse);
        ASSERT_TRUE(Idle(window));
        EXPECT_EQ(window->CurrentPanel(), panel);
        // One button down: the panel's.
        QStringList down;
        for (QAction* action : window->WindowMeterInfoToolbar1->actions())
            if (action->isChecked())
                down << action->objectName();
        EXPECT_EQ(down, QStringList(item));
    }
    window->Cancel();
}

TEST_F(MeterInfoWindow, ATallerPanelKeepsOKAndCancelOnTheScreen)
{
    WindowMeterInfo* window = WindowMeterInfo::Present(MeterWithEveryPanel(), WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, lumo::test::kHangGuardMs));
    const QRect screen = window->screen()->availableGeometry();
    // The user moved the short window down to the bottom of the screen.
    window->move(window->x(), screen.bottom() - window->frameGeometry().height() - 10);
    const int shortHeight = window->height();
    window->ClickToolbarItem(QStringLiteral("ToolItemGeneral"));
    ASSERT_TRUE(Idle(window));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return window->height() > shortHeight; }));
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return window->frameGeometry().bottom() <= screen.bottom(); }))
        << window->frameGeometry().bottom() << " " << screen.bottom();
    EXPECT_GE(window->frameGeometry().top(), screen.top());
    // Moved up only as far as needed, and never above the top of the screen.
    EXPECT_EQ(platform::KeptOnScreenRect(QRect(10, 500, 100, 200), QRect(0, 20, 800, 600)), QRect(10, 420, 100, 200));
    EXPECT_EQ(platform::KeptOnScreenRect(QRect(10, 100, 100, 900), QRect(0, 20, 800, 600)), QRect(10, 20, 100, 900));
    window->Cancel();
}

TEST_F(MeterInfoWindow, AFailedLatestDataReadLeavesSetupAndAdvanced)
{
    // No meter protocols here: the read ends in a connection error.
    auto meter = StoredLocal(10000500, 11);
    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::General);
    EXPECT_TRUE(window->UserInterface_IsUIProcessing());
    EXPECT_FALSE(window->OKCancelControl1->isEnabled());
    Dialogs().ExpectMessage(QStringLiteral("Unable To Read Latest Meter Data"));
    ASSERT_TRUE(Idle(window));
    EXPECT_TRUE(window->ToolbarVisible());
    EXPECT_EQ(window->ToolbarItemNames(), (QStringList{QStringLiteral("ToolItemSetup"), QStringLiteral("ToolItemAdvanced")}));
    EXPECT_EQ(window->CurrentPanel(), window->ContainerControlMeterInfoSetup1);
    EXPECT_TRUE(window->OKCancelControl1->isEnabled());
    window->Cancel();
}

TEST_F(MeterInfoWindow, TheWaitOverlayShowsTheCallersMessageAndCancelGivesThePanelBack)
{
    WindowMeterInfo* window = WindowMeterInfo::Present();
    auto* overlay = window->ContainerControlMeterInfoWaitForCommandToFinish1;
    window->UserInterface_SetUIToProcessing(true, QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(window->CurrentPanel(), overlay);
    EXPECT_EQ(overlay->WaitMessageLbl->text(), QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(window->ContentHeight(), 1 + 395 + 54);
    EXPECT_EQ(window->LabelStatus->text(), QStringLiteral("Please Wait..."));
    window->Save(false);  // ignored while processing
    window->Cancel();
    EXPECT_EQ(WindowMeterInfo::OpenWindows().size(), 1u);
    overlay->PushButton1->click();
    EXPECT_EQ(window->CurrentPanel(), window->ContainerControlMeterInfoSetup1);
    EXPECT_EQ(overlay->WaitMessageLbl->text(), QStringLiteral("Please Wait, Communicating With Meter..."));
    window->UserInterface_SetUIToProcessing(true, QString());
    EXPECT_EQ(overlay->WaitMessageLbl->text(), QStringLiteral("Please Wait, Communicating With Meter..."));
    // Escape anywhere in the window is the overlay's Cancel, not the window's (which is off).
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(window->CurrentPanel(), window->ContainerControlMeterInfoSetup1);
    EXPECT_EQ(WindowMeterInfo::OpenWindows().size(), 1u);
    window->UserInterface_SetUIToProcessing(true, QString());
    overlay->resize(601, 395);
    EXPECT_EQ(overlay->PushButton1->x(), 260);
    window->UserInterface_SetUIToProcessing(false, QString());
    window->Cancel();
}

TEST_F(MeterInfoWindow, OpeningASecondWindowCancelsTheFirst)
{
    auto first = StoredLocal(10000601, 11);
    auto second = StoredLocal(10000602, 11);
    first->LatestMeterData = std::make_shared<readings::MeterData>(1);
    second->LatestMeterData = std::make_shared<readings::MeterData>(2);
    WindowMeterInfo* one = WindowMeterInfo::Present(first, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(one));
    WindowMeterInfo* two = WindowMeterInfo::Present(second, WindowMeterInfo::Setup);
    QCoreApplication::processEvents();
    const auto open = WindowMeterInfo::OpenWindows();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open.front(), two);
    EXPECT_FALSE(Manager->IsMeterPaused(10000601));
    EXPECT_TRUE(Manager->IsMeterPaused(10000602));
    ASSERT_TRUE(Idle(two));
    two->Cancel();
}

// Picking a zone for a serial meter's clock on the Setup panel asks whether to set the clock when the
// zone's offset differs; "Fix Now" takes the zone and opens General, "Ignore" keeps the meter's zone.
// The same offset, or a cloud meter, asks nothing (the scripted dialogs fail on an unexpected question).
TEST_F(MeterInfoWindow, AZoneThatMovesTheClockAsksBeforeTheClockIsSet)
{
    const struct {
        const char* label;
        bool cloud;
        const char* chosen;
        std::optional<platform::DialogResult> answer;  // none: no question
        const char* zoneAfter;
        bool general;
    } cases[] = {
        {"another offset, fixed now", false, "Asia/Kolkata", platform::DialogResult::Action, "Asia/Kolkata", true},
        {"another offset, ignored", false, "Asia/Kolkata", platform::DialogResult::Cancel, "America/New_York", false},
        {"the same offset", false, "America/Toronto", std::nullopt, "America/New_York", false},
        {"a cloud meter", true, "Asia/Kolkata", std::nullopt, "America/New_York", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::shared_ptr<meters::Meter> meter =
            c.cloud ? std::shared_ptr<meters::Meter>(meters::NimboMeterV3::Create(QStringLiteral("Cloud"), 300000001, 12,
                                                                                 QStringLiteral("k1"), 60, 60, QString()))
                    : StoredLocal(10000600, 11, QStringLiteral("America/New_York"));
        meter->SetMtrClkTimezone(QStringLiteral("America/New_York"));
        meter->LatestMeterData = std::make_shared<readings::MeterData>(1);
        WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
        ASSERT_TRUE(Idle(window));
        ASSERT_EQ(window->CurrentPanel(), window->ContainerControlMeterInfoSetup1);
        window->ContainerControlMeterInfoSetup1->NowFullyVisible = true;
        if (c.answer)
            Dialogs().ExpectMessage(QStringLiteral("will need to be adjusted with the change in timezone from "
                                                   "America/New_York to ") + QString::fromLatin1(c.chosen),
                                    *c.answer);
        emit window->ContainerControlMeterInfoSetup1->TimezoneSelected(QString::fromLatin1(c.chosen),
                                                                       QString::fromLatin1(c.chosen));
        Dialogs().VerifyAllUsed();
        EXPECT_EQ(meter->MtrClkTimezone(), QString::fromLatin1(c.zoneAfter));
        EXPECT_EQ(window->CurrentPanel() == window->ContainerControlMeterInfoGeneral1, c.general);
        window->Cancel();
        CloseWindows();
    }
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test

namespace lumo::ui::meterinfo::test {
namespace {

using lumo::test::Dialogs;

// The ways a user leaves the meter settings window, each with what it does to the edits and to
// the paused meter, against a simulated meter that the meter manager reads over TCP.
class MeterInfoWaysOut : public SimulatedMeterFixture {
protected:
    enum class Way { Escape, CancelButton, CtrlW, TitleBarClose };

    MeterInfoWaysOut() : SimulatedMeterFixture(QStringLiteral("Shed"), 400012398, 24680) {}

    QPointer<WindowMeterInfo> Open(const std::shared_ptr<meters::Meter>& meter)
    {
        Window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
        EXPECT_TRUE(WaitIdle());
        QPointer<WindowMeterInfo> window = Window;
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, lumo::test::kHangGuardMs));
        return window;
    }
    static void Leave(WindowMeterInfo* window, Way way)
    {
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        switch (way) {
        case Way::Escape:
            QTest::keyClick(focus, Qt::Key_Escape);
            break;
        case Way::CancelButton:
            QTest::mouseClick(window->OKCancelControl1->CancelButton, Qt::LeftButton);
            break;
        case Way::CtrlW:
            QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
            break;
        case Way::TitleBarClose: {
            // What the window manager's close button sends to the window.
            QCloseEvent close;
            QCoreApplication::sendEvent(window->windowHandle(), &close);
            break;
        }
        }
        QCoreApplication::processEvents();
    }
    static bool Gone(const QPointer<WindowMeterInfo>& window)
    {
        return lumo::test::WaitUntil([&] { return !window || !window->isVisible(); });
    }
    // True when the meter manager's next round reads the simulated meter.
    bool ReadByTheManager(const std::shared_ptr<meters::Meter>& meter)
    {
        meter->SetTimerInterval(60); // due again at once
        if (!lumo::test::WaitUntil([&] { return meter->BasedOnTimerIntervalIsReadyToRead; }))
            return false;
        const qsizetype mark = SettledMark();
        Manager->Handler_Timer_Action();
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return !Manager->IsJobInProgress(); }));
        return !FramesSince(mark).isEmpty();
    }
};

// Every way out closes the window a user has only looked at, and the meter is read again. After
// typing, each way but Cancel asks first: "Keep Editing" keeps the window, the typing and the
// pause; "Discard Changes" closes it and the meter is read again.
TEST_F(MeterInfoWaysOut, EachWayOutResumesTheMeterAndAsksBeforeTypingIsLost)
{
    const struct {
        const char* label;
        Way way;
        bool asks;
    } cases[] = {{"Escape", Way::Escape, true},
                 {"Cancel", Way::CancelButton, false},
                 {"Ctrl+W", Way::CtrlW, true},
                 {"title bar close", Way::TitleBarClose, true}};
    auto meter = Stored(true, 24680);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QPointer<WindowMeterInfo> window = Open(meter);
        ASSERT_TRUE(window);
        EXPECT_FALSE(ReadByTheManager(meter)) << "paused while the window shows";
        Leave(window, c.way);
        ASSERT_TRUE(Gone(window));
        Dialogs().VerifyAllUsed();
        EXPECT_FALSE(Manager->IsMeterPaused(meter->Number()));
        EXPECT_TRUE(ReadByTheManager(meter));
        CloseWindows();

        window = Open(meter);
        ASSERT_TRUE(window);
        QLineEdit* name = window->ContainerControlMeterInfoSetup1->TextFieldMeterName;
        name->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(name, QStringLiteral(" 2"));
        const QString typed = name->text();
        if (c.asks) {
            Dialogs().ExpectMessage(QStringLiteral("Close without saving your changes?"),
                                    DialogResult::Cancel);
            Leave(window, c.way);
            Dialogs().VerifyAllUsed();
            ASSERT_TRUE(window);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(name->text(), typed);
            EXPECT_TRUE(Manager->IsMeterPaused(meter->Number()));
            EXPECT_FALSE(ReadByTheManager(meter));
            Dialogs().ExpectMessage(QStringLiteral("Close without saving your changes?"),
                                    DialogResult::Action);
        }
        Leave(window, c.way);
        Dialogs().VerifyAllUsed();
        ASSERT_TRUE(Gone(window));
        EXPECT_FALSE(Manager->IsMeterPaused(meter->Number()));
        EXPECT_TRUE(ReadByTheManager(meter));
        EXPECT_EQ(Manager->ReturnMeterByMeterNumber(meter->Number())->Name(), QStringLiteral("Shed"));
        CloseWindows();
    }
}

// While the window talks to the meter, Ctrl+W and the title bar's close leave it open, as Cancel
// does; once the exchange is over they close it and the meter is read again.
TEST_F(MeterInfoWaysOut, ClosingWaitsWhileTheWindowTalksToTheMeter)
{
    auto meter = Stored(true, 24680);
    for (const Way way : {Way::CtrlW, Way::TitleBarClose}) {
        QPointer<WindowMeterInfo> window = Open(meter);
        ASSERT_TRUE(window);
        window->UserInterface_SetUIToProcessing(true, QString());
        Leave(window, way);
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(Manager->IsMeterPaused(meter->Number()));
        window->UserInterface_SetUIToProcessing(false, QString());
        Leave(window, way);
        ASSERT_TRUE(Gone(window));
        EXPECT_TRUE(ReadByTheManager(meter));
        CloseWindows();
    }
}

// A quit closes the window even while it talks to the meter: the quit goes on, the window does not
// hold it silently.
TEST_F(MeterInfoWaysOut, AQuitClosesTheWindowWhileItTalksToTheMeter)
{
    auto meter = Stored(true, 24680);
    QPointer<WindowMeterInfo> window = Open(meter);
    ASSERT_TRUE(window);
    window->UserInterface_SetUIToProcessing(true, QString());
    EXPECT_TRUE(controls::WindowMenuWindow::CloseOthersForQuit(nullptr));
    EXPECT_TRUE(Gone(window));
    Dialogs().VerifyAllUsed();
}

// Once the program is ending (a termination, as at logout), typed changes are not asked about:
// the window closes at once, and nothing holds the end.
TEST_F(MeterInfoWaysOut, ATerminationClosesTheWindowWithTypedChangesWithoutAsking)
{
    auto meter = Stored(true, 24680);
    QPointer<WindowMeterInfo> window = Open(meter);
    ASSERT_TRUE(window);
    QLineEdit* name = window->ContainerControlMeterInfoSetup1->TextFieldMeterName;
    name->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(name, QStringLiteral(" 2"));
    App.QuitTheApp();  // the shutdown has begun
    EXPECT_TRUE(window->close());  // the scripted dialogs fail the test on any question
    EXPECT_TRUE(Gone(window));
    Dialogs().VerifyAllUsed();
}

} // namespace
} // namespace lumo::ui::meterinfo::test
