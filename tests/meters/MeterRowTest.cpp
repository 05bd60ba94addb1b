#include "MeterDatabaseFixture.h"

#include "meters/LocalMeter.h"
#include "meters/MeterManager.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "meters/ResetMaxDemandTimer.h"
#include "platform/SecretOutcome.h"
#include "platform/SecretStore.h"
#include "support/ChildProcess.h"
#include "support/MemoryBackedSecretStore.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/SilentKeychain.h"
#include "support/TestEnvironment.h"
#include "ztower/LocalMeterZTower.h"

#include <QJsonObject>
#include <QSignalSpy>

using namespace lumo;
using namespace lumo::meters;
using namespace lumo::meters::test;

namespace {

class MeterRows : public MeterDatabaseFixture {
protected:
    std::shared_ptr<Meter> LoadRow(qint64 id)
    {
        storage::RecordSet rows = Store->MeterRows();
        for (rows.MoveFirst(); !rows.AtEOF(); rows.MoveNext())
            if (rows.IntegerValue("Id") == id)
                return Meter::CreateMeter(rows);
        return nullptr;
    }
    // Inserts a raw row the way an older version or an import would; returns its Id.
    qint64 InsertRaw(const QString& columns, const QVariantList& values)
    {
        QStringList marks;
        for (int i = 0; i < values.size(); ++i)
            marks << "?";
        Database->SQLExecute("INSERT INTO Meter (" + columns + ") VALUES (" + marks.join(",") + ")", values);
        EXPECT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
        return Database->LastRowID();
    }
};

TEST_F(MeterRows, EveryFieldSurvivesSaveAndLoad)
{
    auto meter = LocalMeterV2::Create("Shed", 4711, 3, "/dev/ttyUSB-unplugged", 300);
    meter->SetPassword(-1);
    meter->SetSortOrder(4);
    meter->SetMtrClkTimezone("America/Chicago");
    meter->NeedsDailyClockSet = true;
    meter->LastClockSet = QDateTime(QDate(2026, 2, 3), QTime(17, 45));
    meter->Pulse2Settings.OutputUnit = "Liter";
    meter->Pulse2Settings.ConversionFactor = 3.785411784;
    meter->Pulse3SubtractCount = 12;
    meter->ReadsToPull = 1;
    meter->IsChecksumEnabled = false;
    meter->ChartSettings = QJsonObject{{"color", "red"}};
    meter->WattVisionData = {"house", "api", "very-secret"};
    meter->SetResetMaxDemandOnThisHour(12);
    Store->Save(*meter);
    ASSERT_GT(meter->PersistentObjectInterface_Id(), 0);
    ASSERT_TRUE(meter->StoreSecrets());
    const qint64 id = meter->PersistentObjectInterface_Id();

    // The row holds no secret, keeps the configured port and the speed index by the range rule.
    EXPECT_TRUE(Column(id, "Password").isNull());
    EXPECT_EQ(Column(id, "WattVisionSecretKey").toString(), QString());
    EXPECT_EQ(Column(id, "SerialPortPath").toString(), "/dev/ttyUSB-unplugged");
    EXPECT_EQ(Column(id, "SerialPortBaudRate").toLongLong(), 8);
    EXPECT_EQ(meter->BaudRate, 8);
    EXPECT_TRUE(Column(id, "GroupID").isNull());
    EXPECT_EQ(Column(id, "LastClockSetDate").toString(), "2026-02-03");
    EXPECT_EQ(Column(id, "Type").toLongLong(), Meter::TypeLocalMeterV2);

    auto back = LoadRow(id);
    ASSERT_TRUE(back);
    auto* local = dynamic_cast<LocalMeterV2*>(back.get());
    ASSERT_TRUE(local);
    EXPECT_EQ(back->Name(), "Shed");
    EXPECT_EQ(back->Number(), 4711);
    EXPECT_EQ(back->Model(), 3);
    EXPECT_EQ(back->TimerInterval(), 300);
    EXPECT_EQ(back->Password(), -1);
    EXPECT_EQ(back->SortOrder(), 4);
    EXPECT_EQ(back->GroupID(), 0);
    EXPECT_EQ(back->MtrClkTimezone(), "America/Chicago");
    EXPECT_TRUE(back->NeedsDailyClockSet);
    ASSERT_TRUE(back->LastClockSet.has_value());
    EXPECT_EQ(*back->LastClockSet, QDate(2026, 2, 3).startOfDay());
    EXPECT_EQ(back->Pulse2Settings.ToString(), meter->Pulse2Settings.ToString());
    EXPECT_EQ(back->Pulse3SubtractCount, 12);
    EXPECT_EQ(back->ReadsToPull, 1);
    EXPECT_FALSE(back->IsChecksumEnabled);
    EXPECT_EQ(back->ChartSettings.value("color").toString(), "red");
    EXPECT_EQ(back->WattVisionData.SecretKey, "very-secret");
    EXPECT_EQ(back->ResetMaxDemandOnThisHour(), 12);
    EXPECT_EQ(local->SerialPortPath(), "/dev/ttyUSB-unplugged");
    EXPECT_FALSE(back->SecretsFoundInRow());

    for (qint64 password : {0ll, 1234ll, 99999999ll}) {
        meter->SetPassword(password);
        Store->Save(*meter);
        meter->StoreSecrets();
        EXPECT_EQ(LoadRow(id)->Password(), password);
    }
}

TEST_F(MeterRows, SpeedIndexOutsideItsRangeIsStoredAs9600)
{
    struct Case {
        qint64 Speed;
        qint64 StoredByMeter;
        qint64 StoredByZTower;
    };
    const Case cases[] = {{2, 8, 8}, {7, 8, 8}, {8, 8, 8}, {14, 14, 14}, {15, 8, 15}, {16, 8, 8}};
    qint64 number = 900;
    for (const Case& c : cases) {
        auto meter = LocalMeterV3::Create("V3", ++number, 11, "/dev/ttyS9", 60);
        meter->BaudRate = c.Speed;
        Store->Save(*meter);
        EXPECT_EQ(Column(meter->PersistentObjectInterface_Id(), "SerialPortBaudRate").toLongLong(), c.StoredByMeter)
            << c.Speed;
        EXPECT_EQ(meter->BaudRate, c.StoredByMeter) << c.Speed;

        auto zTower = ztower::LocalMeterZTower::Create("Z", ++number, MeterModule::ModelZTower, "/dev/ttyS9", c.Speed,
                                                       QString(), 60);
        Store->Save(*zTower);
        const qint64 id = zTower->PersistentObjectInterface_Id();
        EXPECT_EQ(Column(id, "SerialPortBaudRate").toLongLong(), c.StoredByZTower) << c.Speed;
        // An update applies the same rule, and the row reads back as stored.
        zTower->BaudRate = c.Speed;
        Store->Save(*zTower);
        EXPECT_EQ(Column(id, "SerialPortBaudRate").toLongLong(), c.StoredByZTower) << c.Speed;
        EXPECT_EQ(dynamic_cast<LocalMeter&>(*LoadRow(id)).BaudRate, c.StoredByZTower) << c.Speed;
    }
}

TEST_F(MeterRows, KindsClearEachOthersColumns)
{
    auto local = LocalMeterV3::Create("A", 100, 11, "/dev/ttyS9", 60);
    Store->Save(*local);
    const qint64 id = local->PersistentObjectInterface_Id();
    auto remote = RemoteMeterV3::Create("A", 100, 11, "10.0.0.5", 4660, 60);
    remote->SetPersistentObjectInterface_Id(id);
    Store->Save(*remote);
    EXPECT_EQ(Column(id, "SerialPortPath").toString(), QString());
    EXPECT_EQ(Column(id, "ApiKey").toString(), QString());
    EXPECT_EQ(Column(id, "NimboServer").toString(), QString());
    EXPECT_EQ(Column(id, "Type").toLongLong(), Meter::TypeRemoteMeterV3);
    EXPECT_EQ(Column(id, "SerialPortBaudRate").toLongLong(), 8);
    auto back = LoadRow(id);
    ASSERT_TRUE(dynamic_cast<RemoteMeterV3*>(back.get()));
    // A new meter without a WattVision account: its row holds the three columns, empty.
    for (const char* column : {"WattVisionHouseID", "WattVisionApiID", "WattVisionSecretKey"}) {
        EXPECT_FALSE(Column(id, column).isNull()) << column;
        EXPECT_EQ(Column(id, column).toString(), QString()) << column;
    }
    EXPECT_EQ(dynamic_cast<RemoteMeter*>(back.get())->Address(), "10.0.0.5");

    // Cloud meters: the API key goes to the secret store, the row keeps none.
    auto cloud = NimboMeterV3::Create("C", 200, 11, "api-key-123", 900, 300, "gw.example");
    Store->Save(*cloud);
    cloud->StoreSecrets();
    const qint64 cloudId = cloud->PersistentObjectInterface_Id();
    EXPECT_EQ(Column(cloudId, "ApiKey").toString(), QString());
    auto cloudBack = LoadRow(cloudId);
    auto* nimbo = dynamic_cast<NimboMeterV3*>(cloudBack.get());
    ASSERT_TRUE(nimbo);
    EXPECT_EQ(nimbo->ApiKey(), "api-key-123");
    EXPECT_EQ(nimbo->Server, "gw.example");
    EXPECT_EQ(nimbo->MinReadInterval(), 300);

    // A server override of the preferences wins for that meter number only.
    MeterPreferences::Installed().SetValue("OverrideNimboServer200", true);
    MeterPreferences::Installed().SetValue("OverrideNimboServerAddress200", "override.example");
    EXPECT_EQ(dynamic_cast<NimboMeter*>(LoadRow(cloudId).get())->Server, "override.example");
}

TEST_F(MeterRows, LegacyRowsTakeTheirKindFromTheirColumns)
{
    struct Case {
        QString SerialPath;
        QString Address;
        qint64 Model;
        qint64 Type;  // -1: no meter
    };
    const Case cases[] = {
        {"/dev/ttyS1", "", 2, Meter::TypeLocalMeterV2},  {"/dev/ttyS1", "", 11, Meter::TypeLocalMeterV3},
        {"/dev/ttyS1", "", 0, -1},                       {"", "", 0, Meter::TypeNimboMeterV2},
        {"", "", 12, Meter::TypeNimboMeterV2},           {"", "10.1.1.1", 4, Meter::TypeRemoteMeterV2},
        {"", "10.1.1.1", 13, Meter::TypeRemoteMeterV3},  {"", "10.1.1.1", 0, -1},
    };
    qint64 number = 500;
    for (const Case& c : cases) {
        const qint64 id = InsertRaw("Name, Number, Model, TimerInterval, SerialPortPath, RemoteAddress, Type",
                                    {"L", ++number, c.Model, 60, c.SerialPath, c.Address, 0});
        auto meter = LoadRow(id);
        EXPECT_EQ(meter ? meter->Type() : -1, c.Type) << c.SerialPath.toStdString() << c.Model;
        if (meter && c.Model != 12) {  // a v.2/v.3 meter with no reset hour stored: no daily reset
            EXPECT_EQ(meter->ResetMaxDemandOnThisHour(), -1);
            EXPECT_FALSE(meter->MaxDemandResetTimer()->IsOn());
        }
    }
    // An hour stored as 0 is midnight.
    auto midnight = LoadRow(InsertRaw("Name, Number, Model, Type, ResetMaxDemandOnThisHour", {"Mid", ++number, 11, 2, 0}));
    ASSERT_TRUE(midnight);
    EXPECT_EQ(midnight->ResetMaxDemandOnThisHour(), 0);
    EXPECT_TRUE(midnight->MaxDemandResetTimer()->IsOn());
    for (qint64 type : {5, 9, -1}) {
        const qint64 id = InsertRaw("Name, Number, Model, Type", {"T", ++number, 11, type});
        EXPECT_FALSE(LoadRow(id)) << type;
    }
    EXPECT_FALSE(LoadRow(InsertRaw("Name, Number, Model, Type", {"M7", ++number, 7, 2})));
    // Type 8 is the zTower kind, whatever model of the model table the row holds (the zTower
    // model has no row of its own, and loads too); a model the table lacks loads nothing.
    for (qint64 model : {14, 11, 0}) {
        auto zTower = LoadRow(InsertRaw("Name, Number, Model, Type, SerialPortPath, SerialPortBaudRate",
                                        {"Z", ++number, model, 8, "/dev/ttyZ", 10}));
        ASSERT_TRUE(zTower) << model;
        EXPECT_EQ(zTower->Type(), Meter::TypeLocalMeterZTower);
        EXPECT_EQ(zTower->Model(), model);
        EXPECT_EQ(dynamic_cast<LocalMeter&>(*zTower).BaudRate, 10);
    }
    EXPECT_FALSE(LoadRow(InsertRaw("Name, Number, Model, Type", {"Z7", ++number, 7, 8})));
    EXPECT_FALSE(LoadRow(InsertRaw("Name, Number, Model, Type, Pulse1Settings", {"P", ++number, 11, 2, "{bad"})));

    const qint64 odd = InsertRaw("Name, Number, Model, Type, ChartSettings, Pulse1Settings, Timezone, ResetMaxDemandOnThisHour",
                                 {"O", ++number, 11, 2, "not json", "", "", -1});
    auto meter = LoadRow(odd);
    ASSERT_TRUE(meter);
    EXPECT_TRUE(meter->ChartSettings.isEmpty());
    EXPECT_EQ(meter->Pulse1Settings.PulseValue, 0);
    EXPECT_TRUE(meter->Pulse1Settings.PulseName.isEmpty());
    EXPECT_EQ(meter->MtrClkTimezone(), QString());
    EXPECT_FALSE(meter->MaxDemandResetTimer()->IsOn());
    EXPECT_FALSE(meter->LastClockSet.has_value());
}

TEST_F(MeterRows, ScrambledPasswordOfAnOlderRowIsFound)
{
    const qint64 id = InsertRaw("Name, Number, Model, Type, Password, WattVisionSecretKey",
                                {"Old", 8080, 11, 2, Meter::ObfuscatePassword(2468), "wv-key"});
    auto meter = LoadRow(id);
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->Password(), 2468);
    EXPECT_EQ(meter->WattVisionData.SecretKey, "wv-key");
    EXPECT_TRUE(meter->SecretsFoundInRow());
    // Unknown secret: no valid password.
    const qint64 bare = InsertRaw("Name, Number, Model, Type", {"New", 8081, 11, 2});
    EXPECT_EQ(LoadRow(bare)->Password(), -1);
}

// A secret store that can be told to refuse writes or reads, over one in memory.
class FlakySecretStore final : public lumo::test::MemoryBackedSecretStore {
public:
    bool Write(const QString& key, const QString& secret, QString* error = nullptr) override
    {
        return !Refused(RefuseWrites, "The keychain is locked", error) && Inner.Write(key, secret, error);
    }
    std::optional<QString> Read(const QString& key, QString* error = nullptr) override
    {
        if (Refused(RefuseReads, "No keychain service", error))
            return std::nullopt;
        return Inner.Read(key, error);
    }
    bool Remove(const QString& key, QString* error = nullptr) override
    {
        return !Refused(RefuseWrites, "The keychain is locked", error) && Inner.Remove(key, error);
    }
    bool RefuseWrites = false;
    bool RefuseReads = false;

private:
    static bool Refused(bool refuse, const char* reason, QString* error)
    {
        if (refuse && error)
            *error = QString::fromLatin1(reason);
        return refuse;
    }
};

TEST_F(MeterRows, SecretsAreNamedByDatabaseAndMovedFromEarlierNames)
{
    const QString database = storage::LumoDatabase::DatabaseIdStr();
    ASSERT_FALSE(database.isEmpty());
    auto meter = LocalMeterV3::Create("Named", 910, 11, "/dev/ttyS1", 60);
    meter->SetPassword(4321);
    Store->Save(*meter);
    ASSERT_TRUE(meter->StoreSecrets());
    const qint64 id = meter->PersistentObjectInterface_Id();
    EXPECT_EQ(Meter::SecretKey("Password", id), QString("Database %1 Meter %2 Password").arg(database).arg(id));
    EXPECT_EQ(platform::Secrets().Read(Meter::SecretKey("Password", id)), QString("4321"));
    // Another database file with a meter of the same row Id finds nothing of this one's.
    storage::LumoDatabase::SetDatabaseIdStr("another-database");
    EXPECT_EQ(LoadRow(id)->Password(), -1);
    storage::LumoDatabase::SetDatabaseIdStr(database);

    // A secret kept under the earlier name (no database part) is found and moved once.
    auto old = LocalMeterV3::Create("Older", 911, 11, "/dev/ttyS2", 60);
    Store->Save(*old);
    const qint64 oldId = old->PersistentObjectInterface_Id();
    platform::Secrets().Write(Meter::LegacySecretKey("Password", oldId), "2468");
    auto loaded = LoadRow(oldId);
    EXPECT_EQ(loaded->Password(), 2468);
    EXPECT_TRUE(loaded->SecretsUnderLegacyKeys());
    MeterManager manager(Store);
    EXPECT_EQ(platform::Secrets().Read(Meter::SecretKey("Password", oldId)), QString("2468"));
    EXPECT_FALSE(platform::Secrets().Read(Meter::LegacySecretKey("Password", oldId)).has_value());
    EXPECT_FALSE(LoadRow(oldId)->SecretsUnderLegacyKeys());
}

// The move before the start-up backup asks the keychain only about the rows that hold secrets
// of their own; the meter manager's load then moves what older key names hold.
TEST_F(MeterRows, TheMoveBeforeTheBackupAsksTheKeychainOnlyForRowsWithSecrets)
{
    class CountingStore final : public lumo::test::MemoryBackedSecretStore {
    public:
        std::optional<QString> Read(const QString& key, QString* error = nullptr) override
        {
            Asked << key;
            return Inner.Read(key, error);
        }
        QStringList Asked;
    };
    auto store = std::make_shared<CountingStore>();
    platform::InstallSecretStore(store);
    const qint64 inRow = InsertRaw("Name, Number, Model, Type, Password", {"Row", 8090, 11, 2,
                                                                          Meter::ObfuscatePassword(1357)});
    const qint64 legacy = InsertRaw("Name, Number, Model, Type", {"Legacy", 8091, 11, 2});
    ASSERT_TRUE(store->Write(Meter::LegacySecretKey("Password", legacy), "9753"));
    const qint64 clean = InsertRaw("Name, Number, Model, Type", {"Clean", 8092, 11, 2});

    EXPECT_EQ(MeterManager::MoveSecretsToSecretStore(*Store), QString());
    EXPECT_EQ(store->Inner.Read(Meter::SecretKey("Password", inRow)), QString("1357"));
    EXPECT_FALSE(LoadRow(inRow)->SecretsFoundInRow());
    for (const QString& key : store->Asked) {
        EXPECT_FALSE(key.endsWith(QString("Meter %1 Password").arg(legacy))) << key.toStdString();
        EXPECT_FALSE(key.endsWith(QString("Meter %1 Password").arg(clean))) << key.toStdString();
    }
    EXPECT_FALSE(store->Asked.isEmpty());

    MeterManager manager(Store);
    EXPECT_EQ(store->Inner.Read(Meter::SecretKey("Password", legacy)), QString("9753"));
    EXPECT_FALSE(store->Inner.Read(Meter::LegacySecretKey("Password", legacy)).has_value());
    EXPECT_EQ(manager.ReturnMeterById(legacy)->Password(), 9753);
    EXPECT_EQ(manager.ReturnMeterById(clean)->Password(), -1);
}

// The keychain took a row's secret but the row could not be saved without it: the row still
// holds it, so that is told with the database's reason, not taken for a move; the next start
// moves it out.
TEST_F(MeterRows, ARowThatCouldNotForgetItsSecretIsToldAndMovedAtTheNextStart)
{
    auto store = std::make_shared<lumo::test::MemoryBackedSecretStore>();
    platform::InstallSecretStore(store);
    const qint64 id = InsertRaw("Name, Number, Model, Type, Password",
                                {"Row", 8095, 11, 2, Meter::ObfuscatePassword(1357)});
    Database->SQLExecute("CREATE TEMP TRIGGER refuse_meter_saves BEFORE UPDATE ON Meter "
                         "BEGIN SELECT RAISE(ABORT, 'the meter table refuses changes'); END");
    ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();

    const QString told = MeterManager::MoveSecretsToSecretStore(*Store);
    EXPECT_TRUE(told.contains("the meter table refuses changes")) << told.toStdString();
    EXPECT_EQ(store->Inner.Read(Meter::SecretKey("Password", id)), QString("1357"));
    EXPECT_EQ(Column(id, "Password").toLongLong(), Meter::ObfuscatePassword(1357));
    {
        // The keychain has it: the manager's load tells no refusal of the keychain.
        MeterManager manager(Store);
        QSignalSpy reports(&manager, &MeterManager::SecretsNotStored);
        QCoreApplication::processEvents();
        EXPECT_EQ(reports.size(), 0);
        EXPECT_EQ(manager.ReturnMeterById(id)->Password(), 1357);
        EXPECT_EQ(Column(id, "Password").toLongLong(), Meter::ObfuscatePassword(1357));
    }

    Database->SQLExecute("DROP TRIGGER temp.refuse_meter_saves");
    EXPECT_EQ(MeterManager::MoveSecretsToSecretStore(*Store), QString());
    EXPECT_TRUE(Column(id, "Password").isNull());
    EXPECT_EQ(LoadRow(id)->Password(), 1357);
}

TEST_F(MeterRows, ASaveNeverDropsASecretTheKeychainRefused)
{
    auto flaky = std::make_shared<FlakySecretStore>();
    platform::InstallSecretStore(flaky);
    const qint64 id = InsertRaw("Name, Number, Model, Type, Password, WattVisionSecretKey",
                                {"Old", 920, 11, 2, Meter::ObfuscatePassword(1357), "wv-key"});
    const qint64 cloudId = InsertRaw("Name, Number, Model, Type, ApiKey", {"Cloud", 921, 11, 7, "api-key"});
    flaky->RefuseWrites = true;
    auto manager = std::make_unique<MeterManager>(Store);
    QSignalSpy reports(manager.get(), &MeterManager::SecretsNotStored);
    auto meter = manager->ReturnMeterById(id);
    ASSERT_TRUE(meter);
    // The row keeps its secrets through the load and through later saves (a clock set's save).
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(*manager, meter));
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(*manager, manager->ReturnMeterById(cloudId)));
    EXPECT_EQ(Column(id, "Password").toLongLong(), Meter::ObfuscatePassword(1357));
    EXPECT_EQ(Column(id, "WattVisionSecretKey").toString(), "wv-key");
    EXPECT_EQ(Column(cloudId, "ApiKey").toString(), "api-key");
    QCoreApplication::processEvents();
    ASSERT_EQ(reports.size(), 1);  // once, however often it failed
    EXPECT_EQ(reports.at(0).at(0).toString(), "The keychain is locked");

    // Once the keychain takes them, the next save moves them out of the row.
    flaky->RefuseWrites = false;
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(*manager, meter));
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(*manager, manager->ReturnMeterById(cloudId)));
    EXPECT_TRUE(Column(id, "Password").isNull());
    EXPECT_EQ(Column(id, "WattVisionSecretKey").toString(), QString());
    EXPECT_EQ(Column(cloudId, "ApiKey").toString(), QString());
    EXPECT_EQ(LoadRow(id)->Password(), 1357);
    EXPECT_EQ(dynamic_cast<NimboMeter*>(LoadRow(cloudId).get())->ApiKey(), "api-key");

    // A keychain that cannot be read at load is never overwritten with the stand-in values.
    flaky->RefuseReads = true;
    manager = std::make_unique<MeterManager>(Store);
    auto unread = manager->ReturnMeterById(id);
    EXPECT_EQ(unread->Password(), -1);
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(*manager, unread));
    flaky->RefuseReads = false;
    EXPECT_EQ(LoadRow(id)->Password(), 1357);
}

// The keychain writes its file to the disk at each change, and a save waits for it: a save asks the
// store to write or remove only what it does not keep as it is.
TEST_F(MeterRows, ASaveChangesOnlyTheSecretsTheStoreDoesNotKeepAsTheyAre)
{
    class CountingStore final : public lumo::test::MemoryBackedSecretStore {
    public:
        bool Write(const QString& key, const QString& secret, QString* error = nullptr) override
        {
            Changed << "write " + key;
            return Inner.Write(key, secret, error);
        }
        std::optional<QString> Read(const QString& key, QString* error = nullptr) override
        {
            if (RefuseReads) {
                *error = QStringLiteral("No keychain service");
                return std::nullopt;
            }
            return Inner.Read(key, error);
        }
        bool Remove(const QString& key, QString* error = nullptr) override
        {
            Changed << "remove " + key;
            return Inner.Remove(key, error);
        }
        bool HeldInMemory(const QString& key) override { return Held.contains(key); }
        QStringList Changed;
        QStringList Held;
        bool RefuseReads = false;
    };
    auto store = std::make_shared<CountingStore>();
    platform::InstallSecretStore(store);
    auto meter = LocalMeterV3::Create("Barn", 930, 11, "/dev/ttyS1", 60);
    meter->SetPassword(4321);
    meter->WattVisionData = {"house", "api", "wv-key"};
    Store->Save(*meter);
    const qint64 id = meter->PersistentObjectInterface_Id();
    const QString password = Meter::SecretKey("Password", id);
    const QString wattVision = Meter::SecretKey("WattVisionSecretKey", id);
    const QString apiKey = Meter::SecretKey("ApiKey", id);

    const struct {
        const char* what;
        std::function<void()> change;
        QStringList changed;
    } saves[] = {
        {"the first save", [] {}, {"write " + password, "write " + wattVision}},
        {"nothing changed", [] {}, {}},
        {"a new password, the key taken away",
         [&] {
             meter->SetPassword(1111);
             meter->WattVisionData.SecretKey.clear();
         },
         {"write " + password, "remove " + wattVision}},
        {"a password held in memory only", [&] { store->Held = {password}; }, {"write " + password}},
        {"a store that cannot be read",
         [&] {
             store->Held.clear();
             store->RefuseReads = true;
         },
         {"write " + password, "remove " + wattVision, "remove " + apiKey}},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.what);
        save.change();
        store->Changed.clear();
        EXPECT_TRUE(meter->StoreSecrets());
        EXPECT_TRUE(meter->SecretsConfirmed());
        EXPECT_EQ(store->Changed, save.changed);
    }
    EXPECT_EQ(store->Inner.Read(password), QString("1111"));
    EXPECT_FALSE(store->Inner.Read(wattVision).has_value());

    // No password known is what a store that keeps none reads back as.
    auto unknown = LocalMeterV3::Create("Unknown", 931, 11, "/dev/ttyS2", 60);
    unknown->SetPassword(-1);
    Store->Save(*unknown);
    store->RefuseReads = false;
    store->Changed.clear();
    EXPECT_TRUE(unknown->StoreSecrets());
    EXPECT_EQ(store->Changed, QStringList());
    EXPECT_EQ(LoadRow(unknown->PersistentObjectInterface_Id())->Password(), -1);
}

// The keychain writes its file to the disk at each change. A meter's save leaves its secrets to
// the store without waiting for its answer where the row holds no copy of them (a new meter's, or
// once the store has confirmed them), and learns the outcome when the store answers, told again
// when the same secrets are refused again after the store had them; so does its removal.
TEST_F(MeterRows, AMetersSecretsGoWithoutTheWindowWaitingForTheStore)
{
    auto store = std::make_shared<lumo::test::AnsweringLaterSecretStore>();
    platform::InstallSecretStore(store);
    MeterManager manager(Store);
    QSignalSpy refused(&manager, &MeterManager::SecretsNotStored);
    const auto heldKeys = [&store] {
        QStringList keys;
        for (const auto& change : store->Held)
            keys << change.key + "=" + change.secret.value_or("none");
        return keys;
    };

    // A new meter.
    auto meter = LocalMeterV3::Create("Gone", 940, 11, "/dev/ttyS1", 60);
    meter->SetPassword(2468);
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, meter));
    const qint64 id = meter->PersistentObjectInterface_Id();
    const QString password = Meter::SecretKey("Password", id);
    const QString wattVision = Meter::SecretKey("WattVisionSecretKey", id);
    const QString apiKey = Meter::SecretKey("ApiKey", id);
    EXPECT_EQ(store->Waited, QStringList());
    EXPECT_EQ(heldKeys(), QStringList({password + "=2468", wattVision + "=none", apiKey + "=none"}));
    EXPECT_FALSE(meter->SecretsConfirmed()) << "the store has not answered yet";
    store->AnswerHeld(true);
    EXPECT_TRUE(meter->SecretsConfirmed());
    EXPECT_EQ(store->Inner.Read(password), QString("2468"));

    // A changed password that the store refuses: told with its reason once it answers.
    meter->SetPassword(1357);
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, meter));
    EXPECT_EQ(store->Waited, QStringList());
    store->AnswerHeld(false, "The keychain is locked");
    EXPECT_FALSE(meter->SecretsConfirmed());
    QCoreApplication::processEvents();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.at(0).at(0).toString(), "The keychain is locked");

    // Unconfirmed, the row keeps what it holds until the store has them: that save waits.
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, meter));
    EXPECT_TRUE(store->Waited.contains("write " + password)) << store->Waited.join(", ").toStdString();
    EXPECT_TRUE(store->Held.empty());
    EXPECT_TRUE(meter->SecretsConfirmed());
    EXPECT_EQ(store->Inner.Read(password), QString("1357"));

    // The same secrets refused again once the store had them: told again.
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, meter));
    store->AnswerHeld(false, "The keychain is locked");
    QCoreApplication::processEvents();
    EXPECT_EQ(refused.size(), 2) << "refused, stored, then refused again was not told";
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, meter));
    EXPECT_TRUE(meter->SecretsConfirmed());

    // Of two saves, the outcome of the later one counts, whichever answer comes last.
    store->Waited.clear();
    meter->SetPassword(1111);
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, meter));
    auto earlier = std::move(store->Held);
    store->Held.clear();
    meter->SetPassword(2222);
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, meter));
    store->AnswerHeld(true);
    for (auto& change : earlier)
        change.answer(false, "The keychain is locked");
    EXPECT_TRUE(meter->SecretsConfirmed());
    EXPECT_EQ(store->Waited, QStringList());
    EXPECT_EQ(store->Inner.Read(password), QString("2222"));

    // No password known (-1) is none kept; a key of "-1" is a key like any other.
    meter->SetPassword(-1);
    meter->WattVisionData.SecretKey = "-1";
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, meter));
    EXPECT_EQ(heldKeys(), QStringList({password + "=none", wattVision + "=-1", apiKey + "=none"}));
    store->AnswerHeld(true);
    EXPECT_FALSE(store->Inner.Read(password).has_value());
    EXPECT_EQ(store->Inner.Read(wattVision), QString("-1"));

    // The removal.
    ASSERT_TRUE(lumo::test::RemoveMeterAndWait(manager, 940));
    EXPECT_EQ(store->Waited, QStringList());
    EXPECT_TRUE(heldKeys().contains(password + "=none")) << heldKeys().join(", ").toStdString();
    store->AnswerHeld(true);
    EXPECT_FALSE(store->Inner.Read(password).has_value());
}

}  // namespace

namespace {

// The store a meter's secrets go through: in memory, and the system keychain (a private Secret
// Service when the tests run through scripts/with-keyring) which answers a missing entry with its
// own "not found" code. A meter must load, change and reload the same over both.
class MeterSecretsOverStores : public MeterRows, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        MeterRows::SetUp();
        if (QString::fromLatin1(GetParam()) == QLatin1String("Keychain")) {
            if (qgetenv("LUMO_KEYRING") != "1")
                GTEST_SKIP() << "no private Secret Service (run through scripts/with-keyring)";
            // Each run its own service name, so earlier runs leave nothing behind to find.
            platform::InstallSecretStore(std::make_shared<platform::KeychainSecretStore>(
                QStringLiteral("Vantrel Lumo Tests ") + QString::number(QDateTime::currentMSecsSinceEpoch())));
        }
    }
};

TEST_P(MeterSecretsOverStores, APasswordChangeSurvivesARestart)
{
    // A serial meter without a WattVision key and a cloud meter: entries the store never held.
    auto local = LocalMeterV3::Create("Barn", 930, 11, "/dev/ttyS3", 60);
    auto cloud = NimboMeterV3::Create("Cloud", 931, 11, "api-931", 60, 60, QString());
    {
        MeterManager manager(Store);
        ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, local));
        ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, cloud));
    }
    for (const qint64 password : {qint64(1111), qint64(2222)}) {
        MeterManager manager(Store);  // a start
        QSignalSpy refused(&manager, &MeterManager::SecretsNotStored);
        auto meter = manager.ReturnMeterById(local->PersistentObjectInterface_Id());
        ASSERT_TRUE(meter);
        meter->SetPassword(password);
        ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, meter));
        ASSERT_TRUE(lumo::test::SaveMeterAndWait(
            manager, manager.ReturnMeterById(cloud->PersistentObjectInterface_Id())));
        QCoreApplication::processEvents();
        EXPECT_EQ(refused.size(), 0) << refused.value(0).value(0).toString().toStdString();
        EXPECT_EQ(LoadRow(meter->PersistentObjectInterface_Id())->Password(), password);
    }
    MeterManager restarted(Store);
    EXPECT_EQ(restarted.ReturnMeterById(local->PersistentObjectInterface_Id())->Password(), 2222);
    EXPECT_EQ(dynamic_cast<NimboMeter*>(restarted.ReturnMeterById(cloud->PersistentObjectInterface_Id()).get())->ApiKey(),
              "api-931");
    EXPECT_TRUE(Column(local->PersistentObjectInterface_Id(), "Password").isNull());
}

TEST_P(MeterSecretsOverStores, APasswordUnderTheOlderKeyNameIsFound)
{
    auto old = LocalMeterV3::Create("Older", 932, 11, "/dev/ttyS4", 60);
    Store->Save(*old);
    const qint64 id = old->PersistentObjectInterface_Id();
    ASSERT_EQ(Meter::LegacySecretKey("Password", id), QString("Meter %1 Password").arg(id));
    ASSERT_TRUE(platform::Secrets().Write(Meter::LegacySecretKey("Password", id), "8642"));
    MeterManager manager(Store);
    EXPECT_EQ(manager.ReturnMeterById(id)->Password(), 8642);
    EXPECT_EQ(platform::Secrets().Read(Meter::SecretKey("Password", id)), QString("8642"));
    EXPECT_FALSE(platform::Secrets().Read(Meter::LegacySecretKey("Password", id)).has_value());
}

// Without a keychain a changed password is never written into the row in a form that unscrambles:
// it is held in memory, and written to the keychain once the keychain answers again.
TEST_F(MeterRows, APasswordTheKeychainRefusedIsWrittenWhenItComesBack)
{
    auto keychain = std::make_shared<platform::MemorySecretStore>();
    auto store = std::make_shared<platform::RetryingSecretStore>(keychain);
    platform::InstallSecretStore(store);
    auto meter = LocalMeterV3::Create("Pump", 940, 11, "/dev/ttyS5", 60);
    meter->SetPassword(1234);
    {
        MeterManager manager(Store);
        ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, meter));
    }
    const qint64 id = meter->PersistentObjectInterface_Id();
    keychain->Refuse(QStringLiteral("No keychain service"));
    {
        MeterManager manager(Store);
        QSignalSpy refused(&manager, &MeterManager::SecretsNotStored);
        auto loaded = manager.ReturnMeterById(id);
        ASSERT_TRUE(loaded);
        loaded->SetPassword(5678);
        ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, loaded));
        QCoreApplication::processEvents();
        ASSERT_EQ(refused.size(), 1);
        EXPECT_TRUE(Column(id, "Password").isNull());
        EXPECT_EQ(LoadRow(id)->Password(), 5678) << "held while the program runs";
    }
    keychain->Refuse(QString());
    EXPECT_EQ(store->RetryPending(), 0);
    platform::InstallSecretStore(keychain);  // a restart: only the keychain remains
    MeterManager restarted(Store);
    EXPECT_EQ(restarted.ReturnMeterById(id)->Password(), 5678);
}

INSTANTIATE_TEST_SUITE_P(Stores, MeterSecretsOverStores, ::testing::Values("Memory", "Keychain"));

}  // namespace

namespace {

// A secret typed in a meter's settings (its password, a WattVision key, a Nimbo key) that a
// keychain which is installed but never answers did not store is told at each save, with the
// keychain's silence as the reason, in the words of every secret the user saves. In a child
// process: the keychain's call stays open for the rest of its process.
TEST_F(MeterRows, ASecretAKeychainThatNeverAnswersDidNotStoreIsToldAtEachSave)
{
    if (!lumo::test::RunsInAChild("LUMO_METER_SILENT_KEYCHAIN_CHILD"))
        return;
    lumo::test::SilentKeychainBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no session bus of the test's own";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
    platform::InstallSecretStore(std::make_shared<platform::RetryingSecretStore>(
        std::make_shared<platform::KeychainSecretStore>(QStringLiteral("Vantrel Lumo Tests"))));
    MeterManager manager(Store);
    QSignalSpy told(&manager, &MeterManager::SecretsNotStored);

    auto password = LocalMeterV3::Create("Pump", 950, 11, "/dev/ttyS6", 60);
    password->SetPassword(2468);
    auto wattVision = LocalMeterV3::Create("Barn", 951, 11, "/dev/ttyS7", 60);
    wattVision->WattVisionData.SecretKey = "wv-key";
    auto nimbo = NimboMeterV3::Create("Cloud", 952, 11, "api-952", 60, 60, QString());
    const std::pair<const char*, std::shared_ptr<Meter>> cases[] = {
        {"a meter's password", password}, {"a WattVision key", wattVision}, {"a Nimbo key", nimbo}};
    int saves = 0;
    for (const auto& [name, meter] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, meter));
        ++saves;
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return told.size() == saves; }, 60000));
        EXPECT_EQ(told.last().value(0).toString().toStdString(), platform::NoAnswerError().toStdString());
        EXPECT_FALSE(told.last().value(1).toBool()) << "typed, not moved from an older row";
        EXPECT_FALSE(meter->SecretsConfirmed());
    }
    // Told again at the next save, not once per run.
    password->SetPassword(1357);
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(manager, password));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return told.size() == saves + 1; }, 60000));
    EXPECT_EQ(told.last().value(0).toString(), platform::NoAnswerError());
    EXPECT_GT(bus.Questions(), 0) << "the keychain was asked";

    // In the words the e-mail page uses too: not stored, why, and what to do.
    const platform::MessageRequest words = platform::SecretNotStoredRequest(platform::NoAnswerError());
    lumo::test::Dialogs().ExpectMessage(words.explanation);
    MeterManager::TellSecretsNotStored(platform::NoAnswerError(), false);
    ASSERT_TRUE(lumo::test::WaitUntil([] { return !lumo::test::Dialogs().Shown().isEmpty(); }));
    EXPECT_EQ(lumo::test::Dialogs().Shown().last(), words.message + QLatin1Char('\n') + words.explanation);
    lumo::test::Dialogs().VerifyAllUsed();
    platform::StopKeychain();
}

}  // namespace
