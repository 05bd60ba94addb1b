#include "meters/Meter.h"

#include "core/util/RuntimeException.h"
#include "meters/LocalMeter.h"
#include "meters/MeterModel.h"
#include "meters/MeterPreferences.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "platform/SecretOutcome.h"
#include "platform/SecretStore.h"
#include "storage/DatabaseRecord.h"
#include "storage/LumoDatabase.h"
#include "ztower/LocalMeterZTower.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>


// The meter's row of table "Meter" (loading by CreateMeter, writing by the persistence
// operations) and its secrets in the secret store.

namespace lumo::meters {

namespace {
// The legacy scrambling of passwords in the rows of older databases.
constexpr qint64 kPasswordScramble = 7'340'611;

// No secret: an empty key, or no password known (-1), which a store that keeps none reads back
// as. A key of "-1" is a key.
bool NoSecret(const char* what, const QString& value)
{
    return value.isEmpty() || (qstrcmp(what, "Password") == 0 && value == QLatin1String("-1"));
}
}  // namespace

// ---------------------------------------------------------------- secrets

qint64 Meter::ObfuscatePassword(qint64 password)
{
    return qint64(quint64(password) + quint64(kPasswordScramble));
}

qint64 Meter::UnObfuscatePassword(qint64 stored)
{
    return qint64(quint64(stored) - quint64(kPasswordScramble));
}

QString Meter::LegacySecretKey(const QString& what, qint64 rowId)
{
    return QStringLiteral("Meter %1 %2").arg(rowId).arg(what);
}

QString Meter::SecretKey(const QString& what, qint64 rowId)
{
    const QString database = storage::LumoDatabase::DatabaseIdStr();
    if (database.isEmpty())
        return LegacySecretKey(what, rowId);
    return QStringLiteral("Database %1 ").arg(database) + LegacySecretKey(what, rowId);
}

bool Meter::StoreSecrets(QString* error)
{
    QString reason;
    bool ok = false;
    if (mId <= 0) {
        reason = QStringLiteral("The meter has not been saved yet");
    } else {
        auto& secrets = platform::Secrets();
        auto put = [&](const char* what, const QString& value) {
            // Secrets that could not be read at load: memory holds a stand-in (no password, no
            // key), never written over what the keychain may hold. A value the user gave since
            // is written.
            if (mSecretsUnreadable && NoSecret(what, value))
                return true;
            const QString key = SecretKey(QLatin1String(what), mId);
            // What the store already keeps as it is, is not written again: the keychain writes
            // its file to the disk at each change, and a save (an edit, a renumbering) waits for
            // that. A secret held in memory only (refused before) is not kept yet.
            if (!secrets.HeldInMemory(key)) {
                QString unread;
                const std::optional<QString> kept = secrets.Read(key, &unread);
                const bool unchanged = kept ? kept == value : NoSecret(what, value);
                if (unread.isEmpty() && unchanged)
                    return true;
            }
            QString failure;
            const bool done = value.isEmpty() ? secrets.Remove(key, &failure) : secrets.Write(key, value, &failure);
            if (!done && reason.isEmpty())
                reason = failure.isEmpty() ? QStringLiteral("The keychain refused") : failure;
            return done;
        };
        ok = put("Password", QString::number(mPassword));
        ok = put("WattVisionSecretKey", WattVisionData.SecretKey) && ok;
        ok = put("ApiKey", ApiKeySecret()) && ok;
        const QString legacy = LegacySecretKey(QStringLiteral("Password"), mId);
        if (ok && mSecretsUnderLegacyKeys && SecretKey(QStringLiteral("Password"), mId) != legacy) {
            for (const char* what : {"Password", "WattVisionSecretKey", "ApiKey"})
                secrets.Remove(LegacySecretKey(QLatin1String(what), mId));
            mSecretsUnderLegacyKeys = false;
        }
    }
    ++mSecretsTicket;
    mSecretsConfirmed = ok;
    if (error)
        *error = reason;
    return ok;
}

void Meter::TakeSecretsStateOf(const Meter& before)
{
    mPasswordMoved = before.mPasswordMoved;
    mSecretsConfirmed = before.mSecretsConfirmed;
    mSecretsUnreadable = before.mSecretsUnreadable;
    mSecretsUnderLegacyKeys = before.mSecretsUnderLegacyKeys;
}

bool Meter::SecretsCanBeStoredLater(bool newRow) const
{
    return mId > 0 && (newRow || mSecretsConfirmed) && !mSecretsUnreadable && !mSecretsUnderLegacyKeys;
}

void Meter::StoreSecretsLater(std::function<void(const QString& refusal)> refused)
{
    const auto secret = [](const char* what, const QString& value) {
        return NoSecret(what, value) ? std::optional<QString>() : value;
    };
    const std::pair<const char*, std::optional<QString>> secrets[] = {
        {"Password", secret("Password", QString::number(mPassword))},
        {"WattVisionSecretKey", secret("WattVisionSecretKey", WattVisionData.SecretKey)},
        {"ApiKey", secret("ApiKey", ApiKeySecret())},
    };
    platform::SecretChanges changes;
    for (const auto& [what, value] : secrets)
        changes.emplace_back(SecretKey(QLatin1String(what), mId), value);
    // The outcome is the meter's once the store has answered all three (or has not in its time
    // limit), unless a later store of its secrets has begun meanwhile; a failure is told also when
    // this object has gone by then (a settings window's save replaces it).
    const quint64 ticket = ++mSecretsTicket;
    const QPointer<Meter> self(this);
    platform::KeepSecretsTold(QCoreApplication::instance(), changes, [self, ticket, refused](const QString& failure) {
        if (self && self->mSecretsTicket == ticket)
            self->mSecretsConfirmed = failure.isEmpty();
        if (!failure.isEmpty() && refused)
            refused(failure);
    });
}

void Meter::RemoveSecrets(qint64 rowId)
{
    // Nothing waits for the store: the keychain writes its file to the disk at each removal. Row
    // Ids are never given again, so no later secret takes these keys.
    auto& secrets = platform::Secrets();
    for (const char* what : {"Password", "WattVisionSecretKey", "ApiKey"}) {
        secrets.KeepLater(SecretKey(QLatin1String(what), rowId), std::nullopt);
        secrets.KeepLater(LegacySecretKey(QLatin1String(what), rowId), std::nullopt);
    }
}

// ---------------------------------------------------------------- table "Meter"

void Meter::WriteCommonColumns(storage::DatabaseRecord& record, bool update) const
{
    record.SetColumn(QStringLiteral("Name"), mName);
    record.SetColumn(QStringLiteral("Number"), Number());
    record.SetColumn(QStringLiteral("TimerInterval"), mTimerInterval);
    record.SetColumn(QStringLiteral("Model"), mModel);
    // The password and the WattVision key are secrets of the meter (StoreSecrets): the row keeps
    // no copy once the secret store has confirmed them, and until then keeps what it holds.
    if (mSecretsConfirmed) {
        if (update)
            record.SetColumn(QStringLiteral("Password"), QVariant());
        record.SetColumn(QStringLiteral("WattVisionSecretKey"), QString());
    } else if (!update && WattVisionData.SecretKey.isEmpty()) {
        // A new row of a meter without a WattVision key holds empty text, as the other two.
        record.SetColumn(QStringLiteral("WattVisionSecretKey"), QString());
    }
    record.SetColumn(QStringLiteral("ResetMaxDemandOnThisHour"), mResetMaxDemandOnThisHour);
    record.SetColumn(QStringLiteral("WattVisionHouseID"), WattVisionData.SensorID);
    record.SetColumn(QStringLiteral("WattVisionApiID"), WattVisionData.ApiID);
    record.SetColumn(QStringLiteral("IsChecksumEnabled"), IsChecksumEnabled);
    if (mGroupID > 0)
        record.SetColumn(QStringLiteral("GroupID"), mGroupID);
    else if (update)
        record.SetColumn(QStringLiteral("GroupID"), QVariant());
    record.SetColumn(QStringLiteral("Sort"), mSortOrder);
    record.SetColumn(QStringLiteral("Type"), Type());
    record.SetColumn(QStringLiteral("Timezone"), Timezone());
    record.SetColumn(QStringLiteral("Pulse1Settings"), Pulse1Settings.ToString());
    record.SetColumn(QStringLiteral("Pulse2Settings"), Pulse2Settings.ToString());
    record.SetColumn(QStringLiteral("Pulse3Settings"), Pulse3Settings.ToString());
    record.SetColumn(QStringLiteral("Pulse1SubtractCount"), Pulse1SubtractCount);
    record.SetColumn(QStringLiteral("Pulse2SubtractCount"), Pulse2SubtractCount);
    record.SetColumn(QStringLiteral("Pulse3SubtractCount"), Pulse3SubtractCount);
    record.SetColumn(QStringLiteral("NeedsDailyClockSet"), NeedsDailyClockSet);
    if (LastClockSet && LastClockSet->isValid())
        record.SetColumn(QStringLiteral("LastClockSetDate"), LastClockSet->date().toString(Qt::ISODate));
    else if (update)
        record.SetColumn(QStringLiteral("LastClockSetDate"), QVariant());
    record.SetColumn(QStringLiteral("ReadsToPull"), ReadsToPull);
    record.SetColumn(QStringLiteral("ChartSettings"),
                     QString::fromUtf8(QJsonDocument(ChartSettings).toJson(QJsonDocument::Compact)));
}

void Meter::AddKindColumns(storage::DatabaseRecord&) const {}

void Meter::UpdateKindColumns(storage::RecordSet&) const {}

storage::DatabaseRecord Meter::ToDatabaseRecord() const
{
    storage::DatabaseRecord record;
    WriteCommonColumns(record, false);
    AddKindColumns(record);
    return record;
}

void Meter::FromRecordSet(const storage::RecordSet&)
{
    throw core::UnsupportedOperationException(QStringLiteral("Use The Shared Method CreateMeter instead"));
}

void Meter::PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const
{
    storage::DatabaseRecord record;
    WriteCommonColumns(record, true);
    // The number is the key the readings, reports and triggers refer to: assigned, even to the
    // value the row holds, it has the engine look through every reading for the ones to carry
    // along. It is written only when it changes (a renumber writes it beside the window).
    const QString number = QStringLiteral("Number");
    const bool numberKept = recordSet.RecordCount() > 0 && !recordSet.AtBOF() && !recordSet.AtEOF() &&
                            recordSet.HasColumn(number) && !recordSet.Field(number).isNull() &&
                            recordSet.Field(number).toLongLong() == Number();
    for (const auto& [name, value] : record.Columns())
        if (!numberKept || name.compare(number, Qt::CaseInsensitive) != 0)
            recordSet.SetField(name, value);
    UpdateKindColumns(recordSet);
}

bool Meter::RowHoldsSecrets(const storage::RecordSet& row)
{
    if (row.RecordCount() == 0 || row.AtEOF() || row.AtBOF())
        return false;
    const auto cell = [&row](const char* column) {
        const QString name = QLatin1String(column);
        return row.HasColumn(name) ? row.Field(name) : QVariant();
    };
    return !cell("Password").isNull() || !cell("WattVisionSecretKey").toString().isEmpty() ||
           !cell("ApiKey").toString().isEmpty();
}

std::shared_ptr<Meter> Meter::CreateMeter(const storage::RecordSet& row)
{
    try {
        if (row.RecordCount() == 0 || row.AtEOF() || row.AtBOF())
            return nullptr;
        auto need = [&row](const char* column) {
            const QString name = QLatin1String(column);
            if (!row.HasColumn(name))
                throw core::InvalidArgumentException(QStringLiteral("Missing column ") + name);
            return row.Field(name);
        };
        const qint64 id = need("Id").toLongLong();
        const QString name = need("Name").toString();
        const qint64 number = need("Number").toLongLong();
        const qint64 model = need("Model").toLongLong();
        const qint64 interval = need("TimerInterval").toLongLong();
        const QString serialPortPath = need("SerialPortPath").toString();
        const qint64 serialPortBaudRate = need("SerialPortBaudRate").toLongLong();
        const QString remoteAddress = need("RemoteAddress").toString();
        const qint64 remotePort = need("RemotePort").toLongLong();
        const QString apiKeyColumn = need("ApiKey").toString();
        const QVariant passwordColumn = need("Password");
        // NULL: no daily reset (not midnight); an hour stored as 0 is midnight.
        const QVariant resetColumn = need("ResetMaxDemandOnThisHour");
        const qint64 resetHour = resetColumn.isNull() ? -1 : resetColumn.toLongLong();
        const qint64 groupId = need("GroupID").toLongLong();
        const qint64 sort = need("Sort").toLongLong();
        qint64 type = need("Type").toLongLong();
        const QString timezone = need("Timezone").toString();
        QJsonObject chartSettings;
        {
            const QJsonDocument document = QJsonDocument::fromJson(need("ChartSettings").toString().toUtf8());
            if (document.isObject())
                chartSettings = document.object();
        }
        const auto modelRow = MeterModel::ReturnModel(model);
        // The zTower device's model has no row of its own; a zTower row loads with it, or with
        // any model the table knows, as its kind says.
        const bool zTowerModel = type == TypeLocalMeterZTower && model == MeterModule::ModelZTower;
        if (!modelRow && !zTowerModel)
            return nullptr;
        const qint64 version = modelRow ? modelRow->Version() : 0;
        const QString houseId = need("WattVisionHouseID").toString();
        const QString apiId = need("WattVisionApiID").toString();
        const QString secretKeyColumn = need("WattVisionSecretKey").toString();
        const bool checksum = need("IsChecksumEnabled").toBool();

        if (type == TypeMeter) {
            if (!serialPortPath.isEmpty())
                type = version == 2 ? qint64(TypeLocalMeterV2) : version == 3 ? qint64(TypeLocalMeterV3) : -1;
            else if (remoteAddress.isEmpty())
                type = TypeNimboMeterV2;
            else
                type = version == 2 ? qint64(TypeRemoteMeterV2) : version == 3 ? qint64(TypeRemoteMeterV3) : -1;
        }

        bool secretsInRow = false;
        bool unreadable = false;
        bool underLegacyKeys = false;
        // A secret under the database's own key, else under the earlier key (moved on the next
        // store); nothing when neither holds one. A store that cannot be read marks the secrets
        // unreadable, so that nothing is written over them.
        auto readSecret = [&](const char* what) -> std::optional<QString> {
            if (id <= 0)
                return std::nullopt;
            auto& secrets = platform::Secrets();
            QString error;
            std::optional<QString> value = secrets.Read(SecretKey(QLatin1String(what), id), &error);
            if (!value && error.isEmpty() && SecretKey(QLatin1String(what), id) != LegacySecretKey(QLatin1String(what), id)) {
                value = secrets.Read(LegacySecretKey(QLatin1String(what), id), &error);
                if (value)
                    underLegacyKeys = true;
            }
            if (!error.isEmpty())
                unreadable = true;
            return value;
        };
        QString apiKey;
        std::shared_ptr<Meter> meter;
        switch (type) {
        case TypeLocalMeterV2: meter = LocalMeterV2::Create(name, number, model, serialPortPath, interval); break;
        case TypeLocalMeterV3: meter = LocalMeterV3::Create(name, number, model, serialPortPath, interval); break;
        case TypeRemoteMeterV2:
            meter = RemoteMeterV2::Create(name, number, model, remoteAddress, remotePort, interval);
            break;
        case TypeRemoteMeterV3:
            meter = RemoteMeterV3::Create(name, number, model, remoteAddress, remotePort, interval);
            break;
        case TypeNimboMeterV2:
        case TypeNimboMeterV3: {
            const qint64 minReadInterval = need("MinReadInterval").toLongLong();
            QString server = need("NimboServer").toString();
            const QString digits = QString::number(number);
            auto& preferences = MeterPreferences::Installed();
            if (preferences.Value(QStringLiteral("OverrideNimboServer") + digits, false).toBool())
                server = preferences
                             .Value(QStringLiteral("OverrideNimboServerAddress") + digits, NimboMeter::DefaultServer())
                             .toString();
            if (!apiKeyColumn.isEmpty()) {
                apiKey = apiKeyColumn;
                secretsInRow = true;
            } else {
                apiKey = readSecret("ApiKey").value_or(QString());
            }
            if (type == TypeNimboMeterV2)
                meter = NimboMeterV2::Create(name, number, model, apiKey, interval, minReadInterval, server);
            else
                meter = NimboMeterV3::Create(name, number, model, apiKey, interval, minReadInterval, server);
            break;
        }
        case TypeLocalMeterZTower:
            meter = ztower::LocalMeterZTower::Create(name, number, model, serialPortPath, serialPortBaudRate,
                                                     need("Substitutions").toString(), interval);
            break;
        default:
            // 5 and anything unknown: no meter.
            return nullptr;
        }
        (void)serialPortBaudRate;

        meter->IsChecksumEnabled = checksum;
        meter->mId = id;
        meter->mGroupID = groupId;
        meter->mSortOrder = sort;
        meter->mTimezone = timezone;
        if (!passwordColumn.isNull()) {
            meter->mPassword = UnObfuscatePassword(passwordColumn.toLongLong());
            secretsInRow = true;
        } else {
            bool ok = false;
            const std::optional<QString> stored = readSecret("Password");
            const qint64 password = stored ? stored->toLongLong(&ok) : 0;
            meter->mPassword = ok ? password : -1;
        }
        meter->SetResetMaxDemandOnThisHour(resetHour);
        meter->WattVisionData.SensorID = houseId;
        meter->WattVisionData.ApiID = apiId;
        if (!secretKeyColumn.isEmpty()) {
            meter->WattVisionData.SecretKey = secretKeyColumn;
            secretsInRow = true;
        } else {
            meter->WattVisionData.SecretKey = readSecret("WattVisionSecretKey").value_or(QString());
        }
        meter->Pulse1Settings = MeterPulseSettings::FromString(need("Pulse1Settings").toString());
        meter->Pulse2Settings = MeterPulseSettings::FromString(need("Pulse2Settings").toString());
        meter->Pulse3Settings = MeterPulseSettings::FromString(need("Pulse3Settings").toString());
        meter->Pulse1SubtractCount = need("Pulse1SubtractCount").toLongLong();
        meter->Pulse2SubtractCount = need("Pulse2SubtractCount").toLongLong();
        meter->Pulse3SubtractCount = need("Pulse3SubtractCount").toLongLong();
        meter->NeedsDailyClockSet = need("NeedsDailyClockSet").toBool();
        const QString lastClockSet = need("LastClockSetDate").toString();
        if (!lastClockSet.isEmpty()) {
            const QDate date = QDate::fromString(lastClockSet.left(10), Qt::ISODate);
            if (date.isValid())
                meter->LastClockSet = date.startOfDay();
        }
        meter->ReadsToPull = need("ReadsToPull").toLongLong();
        meter->ChartSettings = chartSettings;
        meter->mPasswordMoved = secretsInRow;
        meter->mSecretsUnreadable = unreadable && !secretsInRow;
        meter->mSecretsUnderLegacyKeys = underLegacyKeys;
        // The row's secret columns are cleared by a save only once the store holds them.
        meter->mSecretsConfirmed = !secretsInRow && !unreadable && !underLegacyKeys;
        meter->SetTimerInterval(meter->mTimerInterval);
        return meter;
    } catch (const core::RuntimeException&) {
        return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace lumo::meters
