/*
 * Builds the two Nimbo meter kinds and writes their settings to the meter's row. Both kinds share
 * the base class's constructor and column code, and differ here only in the type Create returns.
 * The server host is settled at construction, and that value is what later goes into the row.
 */
#include "meters/NimboMeter.h"

#include "meters/MeterPreferences.h"

namespace lumo::meters {

QString NimboMeter::DefaultServer()
{
    return MeterPreferences::Installed()
        .Value(QStringLiteral("DefaultNimboServer"), QStringLiteral("api.nimbo.vantrel.com"))
        .toString();
}

NimboMeter::NimboMeter(const QString& name, qint64 number, qint64 model, const QString& apiKey,
                       qint64 interval, qint64 minReadInterval, const QString& server)
    : Meter(name, number, model, interval), mApiKey(apiKey), mMinReadInterval(minReadInterval)
{
    // An empty argument takes the setting as it is now; changing the setting later does not move a
    // meter already built.
    Server = server.isEmpty() ? DefaultServer() : server;
}

void NimboMeter::AddKindColumns(storage::DatabaseRecord& record) const
{
    // Without confirmation the new record gets no ApiKey column from here, rather than the key
    // itself.
    if (SecretsConfirmed())
        record.SetColumn(QStringLiteral("ApiKey"), QString());  // a secret of the meter
    record.SetColumn(QStringLiteral("MinReadInterval"), mMinReadInterval);
    record.SetColumn(QStringLiteral("NimboServer"), Server);
}

void NimboMeter::UpdateKindColumns(storage::RecordSet& recordSet) const
{
    if (SecretsConfirmed())
        recordSet.SetField(QStringLiteral("ApiKey"), QString());  // else the row keeps its copy
    recordSet.SetField(QStringLiteral("MinReadInterval"), mMinReadInterval);
    recordSet.SetField(QStringLiteral("NimboServer"), Server);
    // This kind uses no port or remote address, so values the row held before are blanked.
    recordSet.SetField(QStringLiteral("SerialPortPath"), QString());
    recordSet.SetField(QStringLiteral("RemoteAddress"), QString());
    recordSet.SetField(QStringLiteral("RemotePort"), 0);
}

std::shared_ptr<NimboMeterV2> NimboMeterV2::Create(const QString& name, qint64 number, qint64 model,
                                                   const QString& apiKey, qint64 interval,
                                                   qint64 minReadInterval, const QString& server)
{
    // The constructor is protected, out of reach of std::make_shared, hence the plain new.
    return std::shared_ptr<NimboMeterV2>(
        new NimboMeterV2(name, number, model, apiKey, interval, minReadInterval, server));
}

std::shared_ptr<NimboMeterV3> NimboMeterV3::Create(const QString& name, qint64 number, qint64 model,
                                                   const QString& apiKey, qint64 interval,
                                                   qint64 minReadInterval, const QString& server)
{
    return std::shared_ptr<NimboMeterV3>(
        new NimboMeterV3(name, number, model, apiKey, interval, minReadInterval, server));
}

}  // namespace lumo::meters
