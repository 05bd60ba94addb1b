#include "ui/meterinfo/MeterInfoServices.h"

#include "meters/MeterManager.h"
#include "meters/NimboMeter.h"
#include "platform/MainThread.h"

#include <QMetaObject>

namespace lumo::ui::meterinfo {

namespace {
std::weak_ptr<meters::MeterManager>& ManagerSlot()
{
    static std::weak_ptr<meters::MeterManager> manager;
    return manager;
}
MeterInfoServices::LookupFactory& LookupSlot()
{
    static MeterInfoServices::LookupFactory factory;
    return factory;
}
MeterInfoServices::GatewayCommandFactory& GatewayCommandSlot()
{
    static MeterInfoServices::GatewayCommandFactory factory;
    return factory;
}
MeterInfoServices::BulkChooser& ChooserSlot()
{
    static MeterInfoServices::BulkChooser chooser;
    return chooser;
}
}  // namespace

NimboMeterLookup::~NimboMeterLookup() = default;
NimboGatewayCommand::~NimboGatewayCommand() = default;

void MeterInfoServices::InstallMeterManager(std::weak_ptr<meters::MeterManager> manager)
{
    ManagerSlot() = std::move(manager);
}

std::shared_ptr<meters::MeterManager> MeterInfoServices::Manager()
{
    return ManagerSlot().lock();
}

void MeterInfoServices::SaveMeter(const std::shared_ptr<meters::Meter>& meter,
                                  std::function<void(const QString& failure)> told, QObject* context)
{
    const auto manager = Manager();
    if (!manager)
        return;
    try {
        manager->SaveMeter(meter, told, context);
    } catch (const std::exception& failure) {
        if (told)
            told(QString::fromUtf8(failure.what()));
    }
}

void MeterInfoServices::InstallLookup(LookupFactory factory)
{
    LookupSlot() = std::move(factory);
}

std::unique_ptr<NimboMeterLookup> MeterInfoServices::MakeLookup(QObject* parent)
{
    if (LookupSlot()) {
        if (auto lookup = LookupSlot()(parent))
            return lookup;
    }
    return std::make_unique<UnreachableNimboMeterLookup>(parent);
}

void MeterInfoServices::InstallGatewayCommand(GatewayCommandFactory factory)
{
    GatewayCommandSlot() = std::move(factory);
}

std::unique_ptr<NimboGatewayCommand> MeterInfoServices::MakeGatewayCommand(QObject* parent)
{
    return GatewayCommandSlot() ? GatewayCommandSlot()(parent) : nullptr;
}

void MeterInfoServices::InstallBulkChooser(BulkChooser chooser)
{
    ChooserSlot() = std::move(chooser);
}

NimboMeterList MeterInfoServices::ChooseBulkMeters(QWidget* parent, const NimboMeterList& found)
{
    if (!ChooserSlot())
        return {};
    return ChooserSlot()(parent, found);
}

QString UnreachableNimboMeterLookup::Message()
{
    return QStringLiteral("socket error: the Nimbo gateway cannot be reached");
}

void UnreachableNimboMeterLookup::LookupMeters(const QString&)
{
    platform::MainThread::Post([this] { emit Error(Meters, Message()); }, this);
}

void UnreachableNimboMeterLookup::LookupInterval(qint64 meterNumber, const QString&)
{
    const auto manager = MeterInfoServices::Manager();
    if (!manager || !manager->DoesMeterNumberExist(meterNumber))
        return;  // only a stored meter is asked about
    platform::MainThread::Post([this] { emit Error(Interval, Message()); }, this);
}

}  // namespace lumo::ui::meterinfo
