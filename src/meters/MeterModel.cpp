#include "meters/MeterModel.h"

#include <QMap>

#include <atomic>
#include <mutex>

namespace lumo::meters {

namespace {

using Table = QMap<qint64, std::shared_ptr<const MeterModel>>;

// Published once complete; readers never see a half-built table.
std::atomic<const Table*> gTable{nullptr};
std::once_flag gTableOnce;

std::shared_ptr<const MeterModel> Row(const QString& name, qint64 version, qint64 model,
                                      const QStringList& templates = {})
{
    auto row = std::make_shared<MeterModel>(name, version, model);
    row->AddNumberTemplates(templates);
    return row;
}

const Table& TheTable()
{
    MeterModel::Initialize();
    return *gTable.load(std::memory_order_acquire);
}

}  // namespace

MeterModel::MeterModel(QString name, qint64 version, qint64 model)
    : mName(std::move(name)), mVersion(version), mModel(model)
{
}

void MeterModel::AddNumberTemplates(const QStringList& templates)
{
    for (const QString& numberTemplate : templates)
        if (!mTemplates.contains(numberTemplate))
            mTemplates.append(numberTemplate);
}

bool MeterModel::ValidateMeterNumber(qint64 number) const
{
    if (number < 1000)
        return false;
    for (const QString& numberTemplate : mTemplates) {
        bool lowOk = false;
        bool highOk = false;
        const qint64 low = QString(numberTemplate).replace(QLatin1Char('*'), QLatin1Char('0')).toLongLong(&lowOk);
        const qint64 high = QString(numberTemplate).replace(QLatin1Char('*'), QLatin1Char('9')).toLongLong(&highOk);
        if (lowOk && highOk && low <= number && number <= high)
            return true;
    }
    return false;
}

void MeterModel::Initialize()
{
    std::call_once(gTableOnce, [] {
        auto* table = new Table;  // lives for the process
        auto add = [table](const std::shared_ptr<const MeterModel>& row) { table->insert(row->Model(), row); };
        add(Row(QStringLiteral("Unknown"), 0, MeterModule::ModelUnknown));
        add(Row(QStringLiteral("Vantrel-M1 v.2"), 2, MeterModule::ModelM1V2));
        add(Row(QStringLiteral("Vantrel-M2 v.2"), 2, MeterModule::ModelM2V2));
        add(Row(QStringLiteral("Vantrel-M3 v.2"), 2, MeterModule::ModelM3V2));
        add(Row(QStringLiteral("Vantrel-M4 v.2"), 2, MeterModule::ModelM4V2));
        add(Row(QStringLiteral("Vantrel-M5 v.2"), 2, MeterModule::ModelM5V2));
        add(Row(QStringLiteral("Vantrel-M6 v.2"), 2, MeterModule::ModelM6V2));
        add(Row(QStringLiteral("Vantrel-M7 v.2"), 2, MeterModule::ModelM7V2));
        add(Row(QStringLiteral("Vantrel-M8 v.2"), 2, MeterModule::ModelM8V2));
        add(Row(QStringLiteral("Vantrel-Travex v.3"), 3, MeterModule::ModelTravexV3,
                {QStringLiteral("00001*******"), QStringLiteral("0000000*****")}));
        add(Row(QStringLiteral("Vantrel-Travex Pulse v.4"), 3, MeterModule::ModelTravexPulseV4,
                {QStringLiteral("0003********")}));
        add(Row(QStringLiteral("Vantrel-Travex HV v.5"), 3, MeterModule::ModelTravexHVV5,
                {QStringLiteral("00055*******")}));
        gTable.store(table, std::memory_order_release);
    });
}

std::shared_ptr<const MeterModel> MeterModel::ReturnModel(qint64 model)
{
    return TheTable().value(model);
}

std::shared_ptr<const MeterModel> MeterModel::ModelFromNumber(qint64 number)
{
    for (const auto& row : TheTable())
        if (row->ValidateMeterNumber(number))
            return row;
    return nullptr;
}

qint64 MeterModel::ModelFromName(const QString& name)
{
    for (const auto& row : TheTable())
        if (row->Name().compare(name, Qt::CaseInsensitive) == 0)
            return row->Model();
    return 0;
}

std::vector<std::shared_ptr<const MeterModel>> MeterModel::ReturnAllModels()
{
    const Table& table = TheTable();
    return {table.begin(), table.end()};
}

}  // namespace lumo::meters
