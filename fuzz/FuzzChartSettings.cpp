// libFuzzer target for the chart settings JSON a meter row stores ("ChartSettings"), read as the
// meter manager loads its meters: a row of each kind, saved by the meter store into a database
// on a temporary file, gets the input as its chart settings. The first input byte picks the row.
// Damaged settings never cost the meter, and what the meter writes back is a JSON object.
#include "FuzzSupport.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/LocalMeter.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "storage/DatabaseRecord.h"
#include "storage/LumoDatabase.h"
#include "ztower/LocalMeterZTower.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace lumo;

namespace {

// One saved row of each kind: local v.2 and v.3, remote v.3, cloud v.3, zTower.
const storage::RecordSet& Rows()
{
    static QTemporaryDir folder;
    static const storage::RecordSet rows = [] {
        auto* database = storage::LumoDatabase::GetInstance(true);
        database->Initialize(folder.path() + QStringLiteral("/fuzz.db"));
        meters::DatabaseMeterStore store(*database);
        const std::shared_ptr<meters::Meter> made[] = {
            meters::LocalMeterV2::Create(QStringLiteral("V2"), 4711, 3, QStringLiteral("/dev/ttyS1"), 300),
            meters::LocalMeterV3::Create(QStringLiteral("V3"), 4712, 11, QStringLiteral("/dev/ttyS2"), 60),
            meters::RemoteMeterV3::Create(QStringLiteral("Remote"), 4713, 11, QStringLiteral("10.0.0.5"), 4660, 60),
            meters::NimboMeterV3::Create(QStringLiteral("Cloud"), 300, 12, QStringLiteral("key"), 900, 60, QString()),
            ztower::LocalMeterZTower::Create(QStringLiteral("Z"), 4714, meters::MeterModule::ModelZTower,
                                             QStringLiteral("/dev/ttyS3"), 8, QString(), 60)};
        for (const auto& meter : made)
            store.Save(*meter);
        return store.MeterRows();
    }();
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzz::EnsureApplication();
    storage::RecordSet row = Rows();
    if (row.RecordCount() == 0)
        __builtin_trap();  // the rows were not saved
    row.MoveFirst();
    for (int i = data[0] % row.RecordCount(); i > 0; --i)
        row.MoveNext();
    row.SetField(QStringLiteral("ChartSettings"),
                 QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    const auto meter = meters::Meter::CreateMeter(row);
    if (!meter)
        __builtin_trap();  // damaged chart settings never cost the meter
    const QString written = meter->ToDatabaseRecord().Value(QStringLiteral("ChartSettings")).toString();
    if (!QJsonDocument::fromJson(written.toUtf8()).isObject())
        __builtin_trap();
    return 0;
}
